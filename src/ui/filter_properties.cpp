#include "ui/filter_properties.h"

#include "common/xml_helpers.h"
#include "platform/prompts.h"

namespace qmx {

FilterProperties::FilterProperties(TableWizard& wizard, int editedIndex)
    : m_wizard(wizard), m_editedIndex(editedIndex >= 0 && editedIndex < wizard.filters().size() ? editedIndex : -1)
{
    if (m_editedIndex < 0)
        return;
    const WizardFilter& filter = wizard.filters().at(m_editedIndex);
    m_text = filter.text;
    m_type = filter.type;
}

bool FilterProperties::btnValidateFilterClick()
{
    // A blank condition would be written as "()" into the sync statement, or, as the first
    // filter, switch all the table's filters off there.
    if (trimBlanks(m_text).isEmpty()) {
        m_wizard.environment().prompts.message(PromptKind::Error, QStringLiteral("Validation Error"),
                                               QStringLiteral("The filter is empty: enter the condition the rows "
                                                              "must meet"));
        return false;
    }
    ValidationCandidate test;
    test.validationWhereClause = m_text;
    return m_wizard.ValidateFilter(TqmValidationOptions::qmValidateJoins | TqmValidationOptions::qmValidateFilters,
                                   test);
}

void FilterProperties::apply()
{
    m_wizard.storeFilter(m_editedIndex, {QString(), trimBlanks(m_text), m_type});
}

}  // namespace qmx

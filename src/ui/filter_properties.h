#pragma once

#include "ui/table_wizard.h"

#include <QString>

namespace qmx {

// The filter dialog without its window: a condition and whether it is joined by AND or OR. A
// filter is kept only once the wizard's test query runs with it.
class FilterProperties {
public:
    static inline const QStringList FilterTypes{QStringLiteral("AND"), QStringLiteral("OR")};

    // Edits the wizard's filter at the index, or makes a new one ("AND") for -1.
    FilterProperties(TableWizard& wizard, int editedIndex);

    const QString& text() const { return m_text; }
    void setText(const QString& text) { m_text = text; }
    const QString& filterType() const { return m_type; }
    void setFilterType(const QString& type) { m_type = type; }

    // Tests the joins with this filter alone; true when the dialog may close with OK.
    bool btnValidateFilterClick();
    // Puts the filter into the wizard's list.
    void apply();

private:
    TableWizard& m_wizard;
    int m_editedIndex;
    QString m_text;
    QString m_type = FilterTypes.first();
};

}  // namespace qmx

/*
 * Keeps a private copy of the table definitions and applies the user's edits to it. The table
 * model and the mapping model hold elements of that same copy, so an edit to an element is visible
 * to both, but their cached test results are not renewed by it. Each accepted edit therefore sets
 * the unsaved flag and has the affected rows tested again.
 */
#include "ui/datasource_editor.h"

#include "common/xml_helpers.h"
#include "dao/dao_base.h"
#include "platform/prompts.h"
#include "sync/configuration_tests.h"
#include "ui/table_document_save.h"

namespace qmx {
namespace {

// Runs while m_document is initialised, ahead of m_tables, whose constructor already tests the
// tables. The deep clone is needed because a plain QDomDocument copy would share its nodes with
// the owner's document.
QDomDocument reloadedCopy(const QDomDocument& tables, TQuillSyncDAOBase& dao)
{
    dao.reloadTables();
    return tables.cloneNode(true).toDocument();
}

}  // namespace

DatasourceEditor::DatasourceEditor(const QDomDocument& tables, FieldDefinitions fieldDefinitions,
                                   DatasourceEnvironment environment)
    : m_env(std::move(environment)),
      m_document(reloadedCopy(tables, m_env.dao)),
      m_fieldDefinitions(std::move(fieldDefinitions)),
      m_tables(m_document, m_env.tests),
      m_mappings(m_fieldDefinitions, m_env.tests)
{
    loadTableDetails(m_document.documentElement().firstChildElement(QStringLiteral("TABLE")));
}

QString DatasourceEditor::shownTableName() const
{
    return XMLAttribAsStringLiteral(m_mappings.table(), QStringLiteral("NAME"), {});
}

void DatasourceEditor::loadTableDetails(const QDomElement& table)
{
    m_mappings.setTable(table);
}

bool DatasourceEditor::EditFieldMapping(const QModelIndex& mappingRow, const QString& source)
{
    QDomElement mapping = m_mappings.element(mappingRow);
    if (mapping.isNull())
        return false;
    const QDomElement table = m_mappings.table();
    const std::optional<QString> trimmed = runningFieldSource(m_env.prompts, source, [&](const QString& expression) {
        return m_env.tests.ValidateTableConfiguration(table, expression, {});
    });
    // Without a value the source was not accepted, and mapping, flag and rows stay as they were.
    if (!trimmed)
        return false;
    m_unsavedChanges = true;
    mapping.removeAttribute(QStringLiteral("STATE"));
    SetElementContent(mapping, *trimmed);
    // The row is rebuilt from the element, so this has to follow the new content. The table may be
    // missing from the list, being hidden for instance; indexOf then gives an invalid index, which
    // retest ignores.
    m_mappings.mappingChanged(mappingRow);
    m_tables.retest(m_tables.indexOf(table));
    return true;
}

QString DatasourceEditor::fieldDescription(const QModelIndex& mappingRow) const
{
    const QDomElement definition = m_mappings.fieldDefinition(m_mappings.element(mappingRow));
    const QString description = XMLAttribAsStringLiteral(definition, QStringLiteral("DESCRIPTION"), {});
    return description.isEmpty() ? QStringLiteral("No description") : description;
}

bool DatasourceEditor::EditTableProperties(const QModelIndex& tableRow)
{
    const QDomElement table = m_tables.element(tableRow);
    // Calling an empty std::function would throw, so the wizard's presence is checked before it is
    // run.
    if (table.isNull() || !canEditTableProperties())
        return false;
    const bool finished = m_env.editTableProperties(table);
    if (finished) {
        m_unsavedChanges = true;
        m_tables.retest(tableRow);
    }
    // Makes this table the shown one and rebuilds its rows, as the wizard works in place and the
    // old rows may hold outdated elements.
    loadTableDetails(table);
    return finished;
}

QStringList GetTables(const TQuillSyncDAOBase& dao)
{
    QStringList tables;
    for (const QString& name : dao.TableList()) {
        if (!TQuillSyncDAOBase::isInternalTableName(name))
            tables.append(name);
    }
    return tables;
}

}  // namespace qmx

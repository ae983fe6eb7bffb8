#pragma once

#include "ui/datasource_models.h"
#include "ui/field_definitions.h"

#include <QDomDocument>
#include <QStringList>
#include <functional>

namespace qmx {

class ConfigurationTests;
class MappingColumnCatalogue;
class Prompts;
class TQuillSyncDAOBase;

// What the data-source window works with.
struct DatasourceEnvironment {
    TQuillSyncDAOBase& dao;
    // The one-row test queries of tables, mappings and source expressions.
    ConfigurationTests& tests;
    // The columns the field dialog offers for a mapping's source.
    const MappingColumnCatalogue& columns;
    Prompts& prompts;
    // The table wizard: edits the TABLE of the window's copy in place and returns true when the
    // user finished it. Empty while there is none: tables then cannot be configured.
    std::function<bool(QDomElement table)> editTableProperties;
};

// The data-source window without its widgets: a copy of the table-definition document with its
// tree of tables and the mapping list of the shown table. Every accepted edit changes the copy
// only; the owner decides what becomes of it once the window closes.
class DatasourceEditor {
public:
    // Makes the facade read the database's table list again, and shows the document's first
    // TABLE, listed or not.
    DatasourceEditor(const QDomDocument& tables, FieldDefinitions fieldDefinitions, DatasourceEnvironment environment);

    const DatasourceEnvironment& environment() const { return m_env; }
    const QDomDocument& document() const { return m_document; }
    // Set by every accepted edit.
    bool bUnsavedChanges() const { return m_unsavedChanges; }
    DatasourceTableModel& tables() { return m_tables; }
    DatasourceMappingModel& mappings() { return m_mappings; }
    // NAME of the shown table, as stored.
    QString shownTableName() const;

    // Shows the table's mappings.
    void loadTableDetails(const QDomElement& table);
    // A new source for a mapping of the shown table, kept only when its one-row test runs (the
    // database's words are shown otherwise). The mapping loses its STATE; its row and its table
    // are tested again.
    bool EditFieldMapping(const QModelIndex& mapping, const QString& source);
    // The DESCRIPTION of the mapping's remote field, "No description" when it has none.
    QString fieldDescription(const QModelIndex& mapping) const;
    bool canEditTableProperties() const { return bool(m_env.editTableProperties); }
    // Runs the table wizard on the table; true when it was finished (the table is tested again).
    // The table's mappings are shown afterwards in any case.
    bool EditTableProperties(const QModelIndex& table);

private:
    DatasourceEnvironment m_env;
    QDomDocument m_document;
    FieldDefinitions m_fieldDefinitions;
    DatasourceTableModel m_tables;
    DatasourceMappingModel m_mappings;
    bool m_unsavedChanges = false;
};

// The database's table names as the facade last read them, in its order, without the program's
// own tables.
QStringList GetTables(const TQuillSyncDAOBase& dao);

}  // namespace qmx

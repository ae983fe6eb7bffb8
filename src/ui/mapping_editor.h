#pragma once

#include "config/table_revert.h"
#include "dao/dao_types.h"
#include "ui/table_mapping_model.h"

#include <QDate>
#include <QDomDocument>
#include <QStringList>
#include <functional>
#include <optional>

namespace qmx {

class MappingColumnCatalogue;
class ProfileDocumentStore;
class Prompts;

// What the mapping editor works with.
struct MappingEditorEnvironment {
    // Loads the definition files that revert and import read.
    ProfileDocumentStore& store;
    Prompts& prompts;
    // Asks a Yes/No question; true for Yes.
    std::function<bool(const QString& caption, const QString& text)> confirm;
    // Runs the one-row test query of the select list over the table as edited: true when it
    // ran. Raises QmxException with the database's words when it does not run.
    std::function<bool(const QDomElement& table, const QString& selectList)> testSource;
    // Saves the document at once as Tables.XML with a new MTIME and a backup; false, after
    // telling the user why, when it was not saved.
    std::function<bool()> save;
    // Today, local time (for the CREATED and MODIFIED stamps).
    std::function<QDate()> today;
    // The one-row queries that give the tree its images.
    TableMappingModel::Tests tests;
    // The POS columns the field dialog offers.
    const MappingColumnCatalogue& columns;
    // Drops the named table's cache table; false when it could not.
    std::function<bool(const QString& table)> dropCacheTable;
    TQuillDBType databaseType;
};

// Adds, edits, deletes, reverts and imports field mappings in the program's table-definition
// document, the one every configuration window edits, and saves each change at once, so no
// window's save can undo another's. Every source the user gives runs as a one-row test query
// first and is kept only when it runs.
class MappingEditor {
public:
    MappingEditor(const QDomDocument& tables, MappingEditorEnvironment environment);

    TableMappingModel& model() { return m_model; }
    const MappingEditorEnvironment& environment() const { return m_env; }
    const QDomDocument& document() const { return m_document; }
    // A dialog changed the document through one of the model's elements: saves it at once.
    bool saveChange() { return m_env.save(); }

    // A new mapping of the table (or of a mapping's table). The name keeps only its letters,
    // digits and "_", lower-cased. Invalid, after telling the user why, when the name or
    // source is empty, the source does not run, or the table has no MAPPINGS.
    QModelIndex addMapping(const QModelIndex& table, const QString& typedName, const QString& source);
    // A new source for the mapping; false, with the mapping unchanged, when it does not run.
    bool editMapping(const QModelIndex& mapping, const QString& source);
    // Whether the table's DEFINITION joins the named table (compared without regard to case).
    static bool tableIsJoined(const QDomElement& table, const QString& joinedTable);
    // The product-attribute fields a mapping of the table may read; nullopt, after telling the
    // user why, when the table is not joined to the product-attribute table or they cannot be read.
    std::optional<QStringList> kexFields(const QModelIndex& table);
    // Deletes the mapping after the user confirms; a primary-key or required mapping is refused.
    bool deleteMapping(const QModelIndex& mapping);
    // The mapping's source from the first same-named mapping of the same-named table in the
    // definitions file, after the user confirms; false when there is none or the file does not load.
    bool revertMapping(const QModelIndex& mapping, const QString& definitionsFile);
    // The question that confirms a table revert with the options.
    static QString revertQuestion(TqmRevertOptionSet options);
    // The table, or the parts chosen, from the definitions file, after the user confirms.
    bool revertTable(const QModelIndex& table, const QString& definitionsFile, TqmRevertOptionSet options);
    // The whole table from a table-mapping file, after the user confirms. Importing the
    // product-image table drops its cache table once the import is saved, so every image
    // goes again.
    bool importTable(const QModelIndex& table, const QString& mappingFile);

private:
    // Runs the test; false (after showing the database's words when it has any) unless it ran.
    bool sourceRuns(const QDomElement& table, const QString& source);
    void stamp(QDomElement element, bool created) const;

    MappingEditorEnvironment m_env;
    QDomDocument m_document;
    TableMappingModel m_model;
};

}  // namespace qmx

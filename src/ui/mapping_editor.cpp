/*
 * Applies user changes to the field mappings of the shared table-definition document. Each
 * operation follows one path: check the row or input, ask or test, change the DOM element, tell
 * the tree model, then save. Everything that can refuse comes before the first change to the
 * document, so a refused operation leaves nothing to undo. Adding and editing run the source as a
 * test query, while reverting and importing take their content from a definitions file. Within
 * these operations only importTable looks at the result of the save, to decide whether the cache
 * table is dropped.
 */
#include "ui/mapping_editor.h"

#include "common/qmx_consts.h"
#include "common/sync_funcs.h"
#include "common/xml_helpers.h"
#include "config/profile_document_store.h"
#include "platform/exception.h"
#include "platform/prompts.h"
#include "ui/mapping_editor_columns.h"
#include "ui/table_document_save.h"

namespace qmx {
namespace {

const QString kName = QStringLiteral("NAME");
const QString kTarget = QStringLiteral("TARGET");

QString tableName(const QDomElement& table)
{
    return XMLAttribAsStringLiteral(table, kName, {});
}

// The remote field name a typed mapping name stands for: trimmed, lower-cased, and with every
// character but letters, digits and "_" removed (blanks, quotes and brackets among them).
QString remoteFieldName(const QString& typed)
{
    return SanitizeRemoteFieldName(trimBlanks(typed).toLower());
}

}  // namespace

// A QDomDocument copy refers to the same tree, so edits made here show in the caller's document
// too. The model is built from m_document and m_env, so both must stay declared before it in the
// class.
MappingEditor::MappingEditor(const QDomDocument& tables, MappingEditorEnvironment environment)
    : m_env(std::move(environment)),
      m_document(tables),
      m_model(m_document, m_env.tests)
{
}

// The whole text of a JOIN element has to equal the name apart from case: "ITEM" matches "Item",
// but "dbo.Item" does not.
bool MappingEditor::tableIsJoined(const QDomElement& table, const QString& joinedTable)
{
    const QString join = QStringLiteral("JOIN");
    for (QDomElement element = definitionOf(table).firstChildElement(join);
         !element.isNull(); element = element.nextSiblingElement(join)) {
        if (element.text().compare(joinedTable, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Accepts a table row or one of its mapping rows, since tableOf leads both to the table. An empty
// list is a successful read of a table without columns; only nullopt means refusal or failure.
std::optional<QStringList> MappingEditor::kexFields(const QModelIndex& tableRow)
{
    if (!tableIsJoined(m_model.element(m_model.tableOf(tableRow)), MappingColumnCatalogue::kexTable())) {
        m_env.prompts.message(PromptKind::Error, QStringLiteral("Error"),
                              QStringLiteral("You cannot add any Kex Fields to this table."));
        return std::nullopt;
    }
    try {
        return m_env.columns.kexFields();
    } catch (const std::exception& e) {
        m_env.prompts.message(PromptKind::Error, QStringLiteral("Error"),
                              QStringLiteral("The product-attribute fields cannot be read: ") + exceptionMessage(e));
        return std::nullopt;
    }
}

// A new element gets both dates, an edited one only MODIFIED, so its CREATED date survives. The
// element is passed by value, but a QDomElement is a handle to its node, so the attributes land in
// the document.
void MappingEditor::stamp(QDomElement element, bool created) const
{
    const QString today = m_env.today().toString(QStringLiteral("yyyyMMdd"));
    if (created)
        SetXMLAttribAsString(element, QStringLiteral("CREATED"), today);
    SetXMLAttribAsString(element, QStringLiteral("MODIFIED"), today);
}

// The test is passed on as a callable rather than run here, so an exception from the database
// arises inside sourceExpressionRuns, which has the prompts to report it.
bool MappingEditor::sourceRuns(const QDomElement& table, const QString& source)
{
    return sourceExpressionRuns(m_env.prompts, [&] { return m_env.testSource(table, source); });
}

QModelIndex MappingEditor::addMapping(const QModelIndex& tableRow, const QString& typedName, const QString& source)
{
    const QModelIndex tableIndex = m_model.tableOf(tableRow);
    QDomElement table = m_model.element(tableIndex);
    // A typed " Item Name (2) " becomes "itemname2".
    const QString target = remoteFieldName(typedName);
    const QString trimmedSource = trimBlanks(source);
    // Checked after the clean-up, so a name made up only of blanks or punctuation is refused as
    // empty. When both values are empty, the message speaks of the name.
    if (target.isEmpty() || trimmedSource.isEmpty()) {
        m_env.prompts.message(PromptKind::Error, QStringLiteral("Error"),
                              target.isEmpty() ? QStringLiteral("You must enter a field name")
                                               : QStringLiteral("You must enter a field source"),
                              true);
        return {};
    }
    QDomElement mappings = table.firstChildElement(QStringLiteral("MAPPINGS"));
    // MAPPINGS is looked for first, so no query runs when there is nowhere to put the mapping.
    if (mappings.isNull() || !sourceRuns(table, trimmedSource))
        return {};
    QDomElement mapping = m_document.createElement(QStringLiteral("MAPPING"));
    SetXMLAttribAsString(mapping, kTarget, target);
    stamp(mapping, true);
    mapping.appendChild(m_document.createTextNode(trimmedSource));
    // The element joins the document before the model is told, so the model is handed a node that
    // already has its place among the mappings. Saving comes last, when document and tree agree.
    mappings.appendChild(mapping);
    const QModelIndex added = m_model.mappingAppended(tableIndex, mapping);
    m_env.save();
    return added;
}

// The new source is tested against the table that owns the mapping, and the mapping is touched
// only when a running source comes back.
bool MappingEditor::editMapping(const QModelIndex& mappingRow, const QString& source)
{
    if (!m_model.isMapping(mappingRow))
        return false;
    const QDomElement table = m_model.element(mappingRow.parent());
    const std::optional<QString> trimmedSource = runningFieldSource(
        m_env.prompts, source, [&](const QString& expression) { return m_env.testSource(table, expression); });
    if (!trimmedSource)
        return false;
    QDomElement mapping = m_model.element(mappingRow);
    // The stamp keeps CREATED and renews MODIFIED.
    stamp(mapping, false);
    SetElementContent(mapping, *trimmedSource);
    m_model.mappingChanged(mappingRow);
    m_env.save();
    return true;
}

bool MappingEditor::deleteMapping(const QModelIndex& mappingRow)
{
    // The row is checked before the question is put, so the user is not asked about a row that is
    // no mapping. The key and required checks follow only after a Yes.
    if (!m_model.isMapping(mappingRow)
        || !m_env.confirm(QStringLiteral("Confirm Delete"),
                          QStringLiteral("Deleting a field may cause undesirable results - you should only do this if "
                                         "you know what you're doing! Delete anyway?")))
        return false;
    const QDomElement mapping = m_model.element(mappingRow);
    const QDomElement table = m_model.element(mappingRow.parent());
    // The key is compared exactly as stored: a case difference does not protect the mapping.
    const QString primaryKey = definitionOf(table).firstChildElement(QStringLiteral("PRIMARYKEY")).text();
    const bool primary = XMLAttribAsStringLiteral(mapping, kTarget, {}) == primaryKey;
    // A mapping without a REQUIRED attribute counts as not required. For one that is both key and
    // required, the message names the primary key.
    if (primary || XMLAttribAsBool(mapping, QStringLiteral("REQUIRED"), false)) {
        m_env.prompts.message(PromptKind::Error, QStringLiteral("Unable to Delete Field"),
                              primary ? QStringLiteral("This is the primary key for the table. Primary fields cannot be deleted!")
                                      : QStringLiteral("This is a required field and cannot be deleted!"),
                              true);
        return false;
    }
    // No DOM call is made here; taking the mapping out is left to the model.
    m_model.removeMapping(mappingRow);
    m_env.save();
    return true;
}

// Only the source text is copied from the reference; the mapping's attributes, its MODIFIED date
// included, stay as they are. The file is loaded after the confirmation and before any change, so
// a failed load leaves the mapping alone.
bool MappingEditor::revertMapping(const QModelIndex& mappingRow, const QString& definitionsFile)
{
    if (!m_model.isMapping(mappingRow)
        || !m_env.confirm(QStringLiteral("Revert Field"),
                          QStringLiteral("Are you sure you wish to revert this field mapping to the factory default ?")))
        return false;
    const std::optional<QDomDocument> reference =
        LoadReferenceTables(m_env.store, definitionsFile, QStringLiteral("Default Table"));
    if (!reference)
        return false;
    QDomElement mapping = m_model.element(mappingRow);
    const QString name = tableName(m_model.element(mappingRow.parent()));
    const QString target = XMLAttribAsStringLiteral(mapping, kTarget, {});
    // Table and target names are compared without regard to case. If a table of the right name
    // lacks the target, the search goes on to later tables of the same name.
    for (QDomElement table = firstReferenceTable(*reference); !table.isNull(); table = table.nextSiblingElement(QStringLiteral("TABLE"))) {
        if (tableName(table).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        for (QDomElement candidate = table.firstChildElement(QStringLiteral("MAPPINGS")).firstChildElement(QStringLiteral("MAPPING"));
             !candidate.isNull(); candidate = candidate.nextSiblingElement(QStringLiteral("MAPPING"))) {
            if (XMLAttribAsStringLiteral(candidate, kTarget, {}).compare(target, Qt::CaseInsensitive) == 0) {
                SetElementContent(mapping, candidate.text());
                m_model.mappingChanged(mappingRow);
                m_env.save();
                return true;
            }
        }
    }
    // No reference mapping matched, so nothing was changed and nothing is saved.
    return false;
}

QString MappingEditor::revertQuestion(TqmRevertOptionSet options)
{
    const bool definition = options.testFlag(qmRevertTableDefinition);
    const bool mappings = options.testFlag(qmRevertFieldMappings);
    QString question;
    // Choosing both parts is worded like a full revert, so the other branch never has to join two
    // names.
    if (options.testFlag(qmRevertAll) || (definition && mappings)) {
        question = QStringLiteral("This will revert the table and all its field mappings to their default state. ");
    } else {
        question = QStringLiteral("This will revert the ");
        if (definition)
            question += QStringLiteral("Table Definition and ");
        if (mappings)
            question += QStringLiteral("Field Mappings and ");
        // Removes the trailing " and ", which is five characters long: "This will revert the Field
        // Mappings and " becomes "This will revert the Field Mappings".
        question.chop(5);
        question += QStringLiteral(" to their default state. ");
    }
    return question + QStringLiteral("\n\nAre you sure you want to do this?");
}

// The conditions run from left to right, so the file is read only for a table row and after a Yes.
// RevertTable gets the prompts here, whereas importTable passes none and shows a message of its
// own.
bool MappingEditor::revertTable(const QModelIndex& tableRow, const QString& definitionsFile, TqmRevertOptionSet options)
{
    if (!m_model.isTable(tableRow) || !m_env.confirm(QStringLiteral("Confirm Revert Table"), revertQuestion(options))
        || !RevertTable(m_env.store, definitionsFile, QStringLiteral("Default Table"), m_model.element(tableRow), options,
                        &m_env.prompts))
        return false;
    // The revert worked on the table's element directly, behind the model's back, so the model has
    // to be rebuilt from the document.
    m_model.refresh();
    m_env.save();
    return true;
}

bool MappingEditor::importTable(const QModelIndex& tableRow, const QString& mappingFile)
{
    if (!m_model.isTable(tableRow)
        || !m_env.confirm(QStringLiteral("Confirm Import"),
                          QStringLiteral("WARNING! This will overwrite the selected table configuration! This cannot be "
                                         "reversed!\n\nAre you sure you wish to continue?")))
        return false;
    if (!RevertTable(m_env.store, mappingFile, QStringLiteral("Table mapping file"), m_model.element(tableRow),
                     qmRevertAll, nullptr)) {
        m_env.prompts.message(PromptKind::Error, QStringLiteral("Data Error"),
                              QStringLiteral("Unable to load table data - data is missing or corrupt"));
        return false;
    }
    m_env.prompts.message(PromptKind::Information, QStringLiteral("Import Table Configuration"),
                          QStringLiteral("Import of configuration data was successful!"));
    // Read before the refresh, while the row index still leads to the imported table.
    const QString name = tableName(m_model.element(tableRow));
    m_model.refresh();
    // Only a saved import changes what the cache stands for; a failed drop is logged by it.
    if (m_env.save() && name.toUpper() == QStringLiteral("PRODUCTIMAGES"))
        m_env.dropCacheTable(name);
    return true;
}

}  // namespace qmx

/*
 * Puts a table, or chosen parts of it, back to the state of a reference document. RevertTable
 * loads the file, takes its first TABLE and lets RevertTableByNode search from there for the same
 * name. Reference nodes are cloned and the reference stays unchanged, while the given table is
 * edited in place within its own document.
 */
#include "config/table_revert.h"

#include "common/sync_funcs.h"
#include "common/xml_helpers.h"
#include "config/profile_document_store.h"
#include "platform/prompts.h"

#include <QDomDocument>

namespace qmx {
namespace {

const QString kTable = QStringLiteral("TABLE");
const QString kName = QStringLiteral("NAME");
const QString kEnabled = QStringLiteral("ENABLED");

void replaceChild(QDomElement table, const QDomElement& reference, const QString& tag)
{
    // The current child goes even when the reference has none, so the table then ends up without
    // that tag. A replacement is appended last, so its place among the siblings can change.
    const QDomElement current = table.firstChildElement(tag);
    if (!current.isNull())
        table.removeChild(current);
    const QDomElement replacement = reference.firstChildElement(tag);
    if (!replacement.isNull())
        table.appendChild(replacement.cloneNode(true));
}

}  // namespace

bool RevertTableByNode(QDomElement table, QDomElement referenceTable, TqmRevertOptionSet options)
{
    if (table.isNull())
        return false;
    const QString name = XMLAttribAsStringLiteral(table, kName, QString());
    // Read before anything is replaced, since the copy brings the reference's own ENABLED. A table
    // without the attribute counts as enabled.
    const bool enabled = XMLAttribAsBool(table, kEnabled, true);
    // The search covers the given element and its later siblings; earlier ones are not looked at.
    for (QDomElement reference = referenceTable; !reference.isNull(); reference = reference.nextSiblingElement(kTable)) {
        if (XMLAttribAsStringLiteral(reference, kName, QString()).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (options.testFlag(qmRevertAll)) {
            QDomElement copy = reference.cloneNode(true).toElement();
            SetXMLAttribAsString(copy, kEnabled, enabled ? QStringLiteral("1") : QStringLiteral("0"));
            QDomNode parent = table.parentNode();
            // Inserting before removing keeps the table's place among its siblings. The table
            // needs a parent for this, and afterwards the caller's handle refers to the detached
            // old element, so the new one has to be looked up again.
            parent.insertBefore(copy, table);
            parent.removeChild(table);
            return true;
        }
        if (options.testFlag(qmRevertTableDefinition))
            replaceChild(table, reference, kDefinitionTag);
        if (options.testFlag(qmRevertFieldMappings))
            replaceChild(table, reference, QStringLiteral("MAPPINGS"));
        // True means that a table of this name was found, even when the options select no part and
        // nothing changed.
        return true;
    }
    return false;
}

std::optional<QDomDocument> LoadReferenceTables(ProfileDocumentStore& store, const QString& fileName,
                                                const QString& title)
{
    QDomDocument reference;
    if (!store.LoadXmlFromFile(reference, title, fileName, false, false))
        return std::nullopt;
    return reference;
}

QDomElement firstReferenceTable(const QDomDocument& reference)
{
    const QDomElement root = reference.documentElement();
    // A root that is itself a TABLE has no sibling elements, so the search then sees just this
    // one.
    return root.tagName() == kTable ? root : root.firstChildElement(kTable);
}

bool RevertTable(ProfileDocumentStore& store, const QString& fileName, const QString& title, QDomElement table,
                 TqmRevertOptionSet options, Prompts* prompts)
{
    const std::optional<QDomDocument> reference = LoadReferenceTables(store, fileName, title);
    if (!reference) {
        if (prompts)
            prompts->message(PromptKind::Error, QStringLiteral("Data Error"),
                             QStringLiteral("Unable to load table data - it is missing or corrupt"));
        return false;
    }
    return RevertTableByNode(table, firstReferenceTable(*reference), options);
}

}  // namespace qmx

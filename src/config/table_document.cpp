/*
 * Finds elements by name in the table-definition document and returns them as live handles, so
 * edits through them change the document. Missing levels give null elements, which the next lookup
 * accepts.
 */
#include "config/table_document.h"

#include "common/sync_funcs.h"
#include "common/xml_helpers.h"

namespace qmx {

QDomElement getTableDefinition(const QDomDocument& document, const QString& tableName)
{
    const QDomElement root = document.documentElement();
    if (root.tagName() != u"TABLES")
        return QDomElement();
    return findTableElement(root, tableName);
}

QDomElement getFieldMapping(const QDomElement& table, const QString& target)
{
    return childNamed(table.firstChildElement(QStringLiteral("MAPPINGS")), QStringLiteral("MAPPING"),
                      QStringLiteral("TARGET"), target);
}

QDomElement getTableStatistics(QDomElement table)
{
    if (table.isNull())
        return QDomElement();
    QDomElement statistics = table.firstChildElement(QStringLiteral("STATISTICS"));
    // The table is passed by value but shares its node, so this lookup can add an element to the
    // caller's document.
    if (statistics.isNull())
        statistics = table.appendChild(table.ownerDocument().createElement(QStringLiteral("STATISTICS"))).toElement();
    return statistics;
}

}  // namespace qmx

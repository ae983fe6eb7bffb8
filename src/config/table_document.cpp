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
    const QString wanted = upperCaseAscii(target);
    const QDomElement mappings = table.firstChildElement(QStringLiteral("MAPPINGS"));
    for (QDomElement mapping = mappings.firstChildElement(QStringLiteral("MAPPING")); !mapping.isNull();
         mapping = mapping.nextSiblingElement(QStringLiteral("MAPPING"))) {
        if (XMLAttribAsString(mapping, QStringLiteral("TARGET"), QString()) == wanted)
            return mapping;
    }
    return QDomElement();
}

QDomElement getTableStatistics(QDomElement table)
{
    if (table.isNull())
        return QDomElement();
    QDomElement statistics = table.firstChildElement(QStringLiteral("STATISTICS"));
    if (statistics.isNull())
        statistics = table.appendChild(table.ownerDocument().createElement(QStringLiteral("STATISTICS"))).toElement();
    return statistics;
}

}  // namespace qmx

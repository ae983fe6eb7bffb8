#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QString>

namespace qmx {

// Lookups in the table-definition document (root TABLES; TABLE elements with DEFINITION,
// MAPPINGS and STATISTICS). Names and targets compare without regard to case.

// The TABLE whose NAME equals the name, or null when the document, its TABLES root or a
// match is missing.
QDomElement getTableDefinition(const QDomDocument& document, const QString& tableName);
// The table's first MAPPINGS/MAPPING whose TARGET equals the target, or null.
QDomElement getFieldMapping(const QDomElement& table, const QString& target);
// The table's STATISTICS element, created empty and appended when missing; null for a null
// table.
QDomElement getTableStatistics(QDomElement table);

}  // namespace qmx

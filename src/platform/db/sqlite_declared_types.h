#pragma once

#include <QStringList>

class QSqlQuery;

namespace qmx::db {

// The declared type of each result column of an executed SQLite query, as SQLite reports it
// for the column's origin (empty for a computed column). Empty when the query is no SQLite
// statement.
QStringList sqliteDeclaredTypes(const QSqlQuery& query);

}  // namespace qmx::db

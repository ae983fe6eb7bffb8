#include "platform/db/sqlite_declared_types.h"

#include <QSqlQuery>
#include <QSqlResult>
#include <QVariant>
#include <sqlite3.h>

namespace qmx::db {

// Qt's SQLite driver maps declared types to a few Qt types and loses the rest ("bigint",
// "datetime" and "bit" all become text), so the types are read from the statement itself.
// This needs the driver to use the same SQLite library as this program (the system one).
QStringList sqliteDeclaredTypes(const QSqlQuery& query)
{
    const QVariant handle = query.result() ? query.result()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0)
        return {};
    sqlite3_stmt* statement = *static_cast<sqlite3_stmt* const*>(handle.constData());
    if (!statement)
        return {};
    QStringList types;
    const int count = sqlite3_column_count(statement);
    for (int i = 0; i < count; ++i)
        types.append(QString::fromUtf8(sqlite3_column_decltype(statement, i)));
    return types;
}

}  // namespace qmx::db

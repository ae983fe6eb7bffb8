/*
 * Maps a Qt driver name to its back end by exact, case-sensitive comparison, so "qsqlite" gives
 * nothing; both MySQL driver names share one value.
 */
#include "platform/db/backend.h"

namespace qmx::db {

std::optional<Backend> backendForDriver(const QString& driverName)
{
    if (driverName == QLatin1String("QSQLITE"))
        return Backend::SQLite;
    if (driverName == QLatin1String("QMYSQL") || driverName == QLatin1String("QMARIADB"))
        return Backend::MySQL;
    if (driverName == QLatin1String("QODBC"))
        return Backend::Odbc;
    return std::nullopt;
}

}  // namespace qmx::db

#include "platform/db/sqlite_file_moved.h"

#include <QSqlDriver>
#include <QVariant>
#include <sqlite3.h>

namespace qmx::db {

bool sqliteFileHasMoved(const QSqlDatabase& database)
{
    if (!database.isOpen() || !database.driver())
        return false;
    const QVariant handle = database.driver()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return false;
    sqlite3* const connection = *static_cast<sqlite3* const*>(handle.constData());
    // The VFS compares the file it holds open with what its path names now.
    int moved = 0;
    return connection
        && sqlite3_file_control(connection, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved != 0;
}

}  // namespace qmx::db

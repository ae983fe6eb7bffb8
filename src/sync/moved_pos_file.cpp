#include "sync/moved_pos_file.h"

#include "platform/db/connection.h"
#include "platform/db/sqlite_file_moved.h"

#include <QDir>

namespace qmx {

std::optional<QString> movedPosFile(const db::Connection& connection)
{
    if (!connection.isOpen() || connection.backend() != db::Backend::SQLite
        || !db::sqliteFileHasMoved(connection.database()))
        return std::nullopt;
    return QStringLiteral("The POS database file %1 was moved or deleted while Qmx Sync had it open; nothing is "
                          "written to it any more, as nobody would read it again. Put the file back at %1 (or "
                          "restore it from a backup) and restart Qmx Sync, which then opens it again.")
        .arg(QDir::toNativeSeparators(connection.database().databaseName()));
}

}  // namespace qmx

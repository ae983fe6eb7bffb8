#pragma once

#include <QSqlDatabase>

namespace qmx::db {

// Whether the file an open SQLite database works on is no longer the file at its path: renamed,
// deleted or replaced by another file. The connection goes on reading the file it opened and,
// unless SQLite refuses the write, writing it, though nobody opens that file again. False for
// other drivers and where SQLite cannot tell.
bool sqliteFileHasMoved(const QSqlDatabase& database);

}  // namespace qmx::db

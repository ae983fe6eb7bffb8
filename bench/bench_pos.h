#pragma once

#include <QDir>

namespace qmx::db {
class Connection;
}

namespace qmx::bench {

// Opens the POS database: DIR/pos.db, or a new database on the private MariaDB server.
void openPos(db::Connection& connection, bool mariadb, const QDir& out);

}  // namespace qmx::bench

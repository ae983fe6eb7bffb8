/*
 * Gives a benchmark a fresh POS database: on MariaDB through the test harness, on SQLite from a
 * pos.db deleted first, so no earlier rows remain.
 */
#include "bench_pos.h"

#include "cache_world.h"

#include "platform/db/connection.h"

#include <QFile>

namespace qmx::bench {

void openPos(db::Connection& connection, bool mariadb, const QDir& out)
{
    if (mariadb) {
        test::openPosDatabase(connection, test::PosBackend::MariaDB);
        return;
    }
    const QString path = out.filePath(QStringLiteral("pos.db"));
    QFile::remove(path);
    connection.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + path);
    connection.open();
}

}  // namespace qmx::bench

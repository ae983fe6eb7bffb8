#pragma once

#include <QSqlDatabase>
#include <QString>
#include <optional>

namespace qmx {

// Why the program cannot work on an open SQLite database - locked by another program, not a
// database (or damaged), read-only, deleted or moved while open - as one sentence naming the file;
// nullopt when it can.
// One read and one write that is rolled back, each waiting at most waitMs for a lock, so a
// long lock held elsewhere costs this much instead of a full lock wait for every statement.
// The connection's own lock wait applies again afterwards.
std::optional<QString> sqliteFileProblem(const QSqlDatabase& database, int waitMs);

}  // namespace qmx

#include "shell/sqlite_file_probe.h"

#include "platform/db/sqlite_file_moved.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace qmx {
namespace {

// SQLite's primary result codes; the driver reports them, or extended ones built on them.
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
constexpr int kSqliteReadOnly = 8;
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;
// Extended: the file was unlinked or renamed under the open connection. SQLite refuses to write
// it, which the primary code alone would call read-only.
constexpr int kSqliteReadOnlyDbMoved = kSqliteReadOnly | (4 << 8);
const QString kMoved = QStringLiteral("it was deleted or moved while it was open");

QString causeOf(const QSqlError& error)
{
    bool numeric = false;
    const int extendedCode = error.nativeErrorCode().toInt(&numeric);
    const QString driverText = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    if (!numeric)
        return driverText;
    if (extendedCode == kSqliteReadOnlyDbMoved)
        return QStringLiteral("%1 (%2)").arg(kMoved, driverText);
    switch (extendedCode & 0xff) {
    case kSqliteBusy:
    case kSqliteLocked:
        return QStringLiteral("it is locked by another program (%1)").arg(driverText);
    case kSqliteCorrupt:
    case kSqliteNotADatabase:
        return QStringLiteral("it is not an SQLite database or it is damaged (%1)").arg(driverText);
    case kSqliteReadOnly:
        return QStringLiteral("it is read-only (%1)").arg(driverText);
    default:
        return driverText;
    }
}

// One statement's first value, or its error.
struct Outcome {
    qint64 value = 0;
    std::optional<QSqlError> error;
};

Outcome run(const QSqlDatabase& database, const QString& statement)
{
    QSqlQuery query(database);
    if (!query.exec(statement))
        return {0, query.lastError()};
    return {query.next() ? query.value(0).toLongLong() : 0, std::nullopt};
}

QString problemOf(const QSqlDatabase& database, const QString& cause)
{
    return QStringLiteral("The POS database %1 cannot be used: %2")
        .arg(QDir::toNativeSeparators(database.databaseName()), cause);
}

}  // namespace

std::optional<QString> sqliteFileProblem(const QSqlDatabase& database, int waitMs)
{
    // A write-ahead log takes writes to a file moved away, which the probe's write cannot tell.
    if (db::sqliteFileHasMoved(database))
        return problemOf(database, kMoved);
    const qint64 ownWait = run(database, QStringLiteral("PRAGMA busy_timeout")).value;
    run(database, QStringLiteral("PRAGMA busy_timeout = %1").arg(waitMs));
    // Reading the catalogue finds a lock that keeps readers out and a file that is no database.
    Outcome outcome = run(database, QStringLiteral("SELECT count(*) FROM sqlite_master"));
    if (!outcome.error) {
        // A write of the version number the file already has, rolled back: finds a lock that
        // keeps writers out and a file that cannot be written.
        const qint64 version = run(database, QStringLiteral("PRAGMA user_version")).value;
        outcome = run(database, QStringLiteral("BEGIN IMMEDIATE"));
        if (!outcome.error) {
            outcome = run(database, QStringLiteral("PRAGMA user_version = %1").arg(version));
            run(database, QStringLiteral("ROLLBACK"));
        }
    }
    run(database, QStringLiteral("PRAGMA busy_timeout = %1").arg(ownWait));
    if (!outcome.error)
        return std::nullopt;
    return problemOf(database, causeOf(*outcome.error));
}

}  // namespace qmx

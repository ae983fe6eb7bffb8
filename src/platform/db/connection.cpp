#include "platform/db/connection.h"

#include "platform/db/connection_string.h"
#include "platform/db/database_error.h"
#include "platform/db/sqlite_cursor.h"
#include "platform/db/statement.h"

#include <QAtomicInt>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <mysql.h>
#include <sqlite3.h>
#include <utility>

namespace qmx::db {
namespace {
QAtomicInt g_connectionCount;

QString joinOptions(const QStringList& options)
{
    QStringList present;
    for (const QString& option : options) {
        if (!option.isEmpty())
            present.append(option);
    }
    return present.join(QLatin1Char(';'));
}

// The longest lock wait MySQL takes (lock_wait_timeout's ceiling), for a wait without end.
constexpr int kLongestLockWait = 31536000;

QString timeoutOptions(Backend backend, const ConnectionSettings& settings, int commandTimeout)
{
    const auto option = [](const char* name, int seconds) {
        return seconds > 0 ? QStringLiteral("%1=%2").arg(QLatin1String(name)).arg(seconds) : QString();
    };
    const int wait = settings.timeoutSeconds;
    const int read = settings.readTimeoutSeconds;
    switch (backend) {
    case Backend::SQLite:
        return commandTimeout > 0 ? QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(qint64(commandTimeout) * 1000)
                                  : QString();
    case Backend::MySQL:
        return joinOptions({option("MYSQL_OPT_CONNECT_TIMEOUT", wait), option("MYSQL_OPT_READ_TIMEOUT", read),
                            option("MYSQL_OPT_WRITE_TIMEOUT", wait)});
    case Backend::Odbc:
        return joinOptions({option("SQL_ATTR_LOGIN_TIMEOUT", wait), option("SQL_ATTR_CONNECTION_TIMEOUT", read)});
    }
    return {};
}

// Table locks (LOCK TABLES, a schema change) and row locks each have their own limit.
QString mySqlLockWaits(int seconds)
{
    const int wait = seconds > 0 ? std::min(seconds, kLongestLockWait) : kLongestLockWait;
    return QStringLiteral("SET SESSION lock_wait_timeout = %1, innodb_lock_wait_timeout = %1").arg(wait);
}

// The MySQL dialect escapes backslashes in string literals and quotes texts with '"' as well
// as "'"; a server running with NO_BACKSLASH_ESCAPES would keep backslashes doubled (a picture
// path would arrive with "\\"), one with ANSI_QUOTES would read "text" as a name. The session
// leaves both modes, and every combined mode that holds ANSI_QUOTES (the server lists a combined
// mode beside its parts), so one reading of a statement holds on every server.
QString mySqlSessionMode()
{
    QString modes = QStringLiteral("CONCAT(',', @@SESSION.sql_mode, ',')");
    for (const char* mode : {"NO_BACKSLASH_ESCAPES", "ANSI_QUOTES", "ANSI", "DB2", "MAXDB", "MSSQL", "ORACLE",
                             "POSTGRESQL"})
        modes = QStringLiteral("REPLACE(%1, ',%2,', ',')").arg(modes, QLatin1String(mode));
    return QStringLiteral("SET SESSION sql_mode = TRIM(BOTH ',' FROM %1)").arg(modes);
}

// What the error names as the database: never the password.
QString describeTarget(const ConnectionTarget& target)
{
    if (target.driver == QLatin1String("QODBC"))
        return maskConnectionString(target.databaseName);
    if (target.driver == QLatin1String("QMYSQL")) {
        QString where = target.hostName.isEmpty() ? QStringLiteral("localhost") : target.hostName;
        if (target.port > 0)
            where += QLatin1Char(':') + QString::number(target.port);
        return QStringLiteral("\"%1\" on %2 as \"%3\"").arg(target.databaseName, where, target.userName);
    }
    return QStringLiteral("\"%1\"").arg(target.databaseName);
}
}  // namespace

Connection::Connection(ConnectionSettings settings)
    : m_settings(std::move(settings)),
      m_commandTimeout(m_settings.timeoutSeconds),
      m_name(QStringLiteral("qmx-db-%1").arg(g_connectionCount.fetchAndAddRelaxed(1) + 1))
{
}

Connection::~Connection()
{
    try {
        close();
    } catch (const EDatabaseError&) {
        // The rollback failed; the database undoes the transaction when the link goes.
    }
}

void Connection::setConnectionString(const QString& connectionString)
{
    if (isOpen())
        throw EDatabaseError(QStringLiteral("The connection string cannot change while the connection is open"));
    m_connectionString = connectionString;
}

void Connection::open()
{
    if (isOpen())
        return;
    const ConnectionTarget target = mapConnectionString(m_connectionString, m_settings.sqlServerOdbcDriver);
    const std::optional<Backend> backend = backendForDriver(target.driver);
    if (!backend || !QSqlDatabase::isDriverAvailable(target.driver))
        throw EDatabaseError(QStringLiteral("The Qt SQL driver %1 is not installed, so the database %2 cannot be "
                                            "opened").arg(target.driver, describeTarget(target)));
    const QString databaseName =
        *backend == Backend::Odbc ? qtOdbcDatabaseName(target.databaseName) : target.databaseName;
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(target.driver, m_name);
        db.setDatabaseName(databaseName);
        db.setHostName(target.hostName);
        db.setPort(target.port);
        db.setUserName(target.userName);
        db.setPassword(target.password);
        // Found rows, not changed ones: a batch update that writes a value a row already has
        // still finds its row.
        db.setConnectOptions(joinOptions({target.options, timeoutOptions(*backend, m_settings, m_commandTimeout),
                                          *backend == Backend::MySQL ? QStringLiteral("CLIENT_FOUND_ROWS")
                                                                     : QString()}));
        if (!db.open()) {
            failure = driverMessage(db.lastError());
        } else if (*backend == Backend::MySQL) {
            QSqlQuery mode(db);
            if (!mode.exec(mySqlSessionMode()))
                failure = QStringLiteral("the session's SQL mode cannot be set: ") + driverMessage(mode.lastError());
            else if (!mode.exec(mySqlLockWaits(m_commandTimeout)))
                failure = QStringLiteral("the session's lock-wait limits cannot be set: ") + driverMessage(mode.lastError());
        }
    }
    if (!failure.isEmpty()) {
        QSqlDatabase::removeDatabase(m_name);
        throw EDatabaseError(QStringLiteral("Cannot open the database %1: %2").arg(describeTarget(target), failure));
    }
    m_backend = *backend;
    m_inTransaction = false;
}

void Connection::setCommandTimeout(int seconds)
{
    m_commandTimeout = std::max(seconds, 0);
    if (isOpen())
        applyCommandTimeout();
}

void Connection::applyCommandTimeout()
{
    applyLockWait(m_commandTimeout);
}

void Connection::applyLockWait(int seconds)
{
    switch (m_backend) {
    case Backend::SQLite: {
        const QVariant handle = database().driver()->handle();
        if (qstrcmp(handle.typeName(), "sqlite3*") == 0)
            sqlite3_busy_timeout(*static_cast<sqlite3* const*>(handle.constData()), seconds * 1000);
        return;
    }
    case Backend::MySQL:
        runStatement(*this, mySqlLockWaits(seconds), {});
        return;
    case Backend::Odbc:
        // Each statement takes the command time-out when it is made.
        return;
    }
}

bool Connection::databaseInTransaction() const
{
    const QVariant handle = database().driver()->handle();
    switch (m_backend) {
    case Backend::SQLite:
        if (qstrcmp(handle.typeName(), "sqlite3*") == 0)
            return sqlite3_get_autocommit(*static_cast<sqlite3* const*>(handle.constData())) == 0;
        return true;
    case Backend::MySQL: {
        // The server tells its transaction's state with every answer but an error, so the status
        // after a refused statement is the one before it: a statement it answers now brings it up
        // to date. One it cannot answer (a lost link) leaves the commit to fail in its own words.
        MYSQL* mysql = mySqlHandle();
        if (!mysql || !QSqlQuery(database()).exec(QStringLiteral("DO 0")))
            return true;
        return (mysql->server_status & SERVER_STATUS_IN_TRANS) != 0;
    }
    case Backend::Odbc:
        return true;
    }
    return true;
}

void Connection::close()
{
    for (SqliteCursor* cursor : std::exchange(m_sqliteCursors, {}))
        cursor->release();
    if (!QSqlDatabase::contains(m_name))
        return;
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (m_inTransaction && !db.rollback())
            failure = driverMessage(db.lastError());
        db.close();
    }
    m_inTransaction = false;
    QSqlDatabase::removeDatabase(m_name);
    if (!failure.isEmpty())
        throw EDatabaseError(QStringLiteral("Rolling back the open transaction failed: ") + failure);
}

bool Connection::isOpen() const
{
    return QSqlDatabase::contains(m_name) && database().isOpen();
}

QSqlDatabase Connection::database() const
{
    return QSqlDatabase::database(m_name, false);
}

MYSQL* Connection::mySqlHandle() const
{
    if (m_backend != Backend::MySQL)
        return nullptr;
    const QVariant handle = database().driver()->handle();
    // Qt's driver hands out its MYSQL*, named as the compiler names the struct behind it.
    if (qstrcmp(handle.typeName(), "MYSQL*") != 0 && qstrcmp(handle.typeName(), "st_mysql*") != 0)
        return nullptr;
    return *static_cast<MYSQL* const*>(handle.constData());
}

void Connection::requireOpen(const char* step) const
{
    if (!isOpen())
        throw EDatabaseError(QStringLiteral("Cannot %1: the connection is not open").arg(QLatin1String(step)));
}

QStringList Connection::tableNames() const
{
    requireOpen("list the tables");
    // Qt's own table list answers a locked file or a lost server with no tables at all, so the
    // catalogues that can say why are read directly (the queries Qt's drivers run).
    QString catalogue;
    switch (m_backend) {
    case Backend::SQLite:
        catalogue = QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' "
                                   "UNION ALL SELECT name FROM sqlite_temp_master WHERE type='table'");
        break;
    case Backend::MySQL:
        catalogue = QStringLiteral("SELECT table_name FROM information_schema.tables "
                                   "WHERE table_schema = DATABASE() AND table_type = 'BASE TABLE'");
        break;
    case Backend::Odbc:
        return database().tables(QSql::Tables);
    }
    QStringList names;
    QSqlQuery query = runStatement(*this, catalogue, {});
    while (query.next())
        names.append(query.value(0).toString());
    // SQLite lists its own bookkeeping tables among the user's.
    if (m_backend == Backend::SQLite)
        names.removeIf([](const QString& name) { return name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive); });
    return names;
}

void Connection::beginTransaction()
{
    requireOpen("begin a transaction");
    if (m_inTransaction)
        throw EDatabaseError(QStringLiteral("A transaction is already running on this connection"));
    QSqlDatabase db = database();
    if (!db.transaction())
        throw EDatabaseError(QStringLiteral("Cannot begin a transaction: ") + driverMessage(db.lastError()));
    m_inTransaction = true;
}

void Connection::commitTransaction()
{
    requireOpen("commit");
    if (!m_inTransaction)
        throw EDatabaseError(QStringLiteral("There is no transaction to commit"));
    if (!databaseInTransaction()) {
        m_inTransaction = false;
        throw EDatabaseError(QStringLiteral("Cannot commit the transaction: the database has rolled it back, so "
                                            "nothing of it was written"));
    }
    QSqlDatabase db = database();
    if (!db.commit())
        throw EDatabaseError(QStringLiteral("Cannot commit the transaction: ") + driverMessage(db.lastError()));
    m_inTransaction = false;
}

void Connection::rollbackTransaction()
{
    requireOpen("roll back");
    if (!m_inTransaction)
        throw EDatabaseError(QStringLiteral("There is no transaction to roll back"));
    m_inTransaction = false;
    // A statement the database refused may have ended the whole transaction already (a
    // trigger's RAISE(ROLLBACK) on SQLite, a deadlock on MySQL): what it undid stays undone.
    if (!databaseInTransaction())
        return;
    QSqlDatabase db = database();
    const bool ok = db.rollback();
    if (!ok)
        throw EDatabaseError(QStringLiteral("Cannot roll back the transaction: ") + driverMessage(db.lastError()));
}

NoLockWait::NoLockWait(Connection& connection) : m_connection(connection)
{
    m_connection.requireOpen("run a statement without waiting");
    // The least each back end takes: MySQL waits at least a second, ODBC's query time-out of 0
    // would wait without end.
    const int wait = m_connection.backend() == Backend::SQLite ? 0 : 1;
    m_connection.applyLockWait(wait);
    m_saved = std::exchange(m_connection.m_commandTimeout, wait);
}

NoLockWait::~NoLockWait()
{
    m_connection.m_commandTimeout = m_saved;
    if (!m_connection.isOpen())
        return;
    try {
        m_connection.applyCommandTimeout();
    } catch (const EDatabaseError&) {
        // Reported as raised; the next open sets the time-out again.
    }
}

Transaction::Transaction(Connection& connection) : m_connection(connection)
{
    m_connection.beginTransaction();
}

Transaction::~Transaction()
{
    if (m_done || !m_connection.inTransaction())
        return;
    try {
        m_connection.rollbackTransaction();
    } catch (const EDatabaseError&) {
        // Already reported as raised; a destructor must not raise.
    }
}

void Transaction::commit()
{
    m_connection.commitTransaction();
    m_done = true;
}

}  // namespace qmx::db

#include "platform/db/connection.h"

#include "platform/db/connection_string.h"
#include "platform/db/database_error.h"
#include "platform/db/sqlite_cursor.h"
#include "platform/call_thread.h"
#include "platform/db/statement.h"
#include "platform/db/statement_timeout.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <mysql.h>
#include <sqlite3.h>
#include <thread>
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

// SQLite's wait for a lock another connection holds, in place of its own busy time-out: the
// same limit, but it stops at once when the call is cancelled, and tells whether it waited at
// all (SQLite refuses some statements at once, where waiting could never end).
struct Connection::SqliteLockWait {
    explicit SqliteLockWait(const Connection& owner) : connection(owner) {}

    static int wait(void* context, int attempt)
    {
        static constexpr std::chrono::milliseconds kStep(10);
        auto* self = static_cast<SqliteLockWait*>(context);
        const auto now = std::chrono::steady_clock::now();
        if (attempt == 0)
            self->since = now;
        const auto spent = now - self->since;
        if (self->connection.m_interrupted || spent >= self->limit)
            return 0;
        self->waited = true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kStep, self->limit - spent));
        return 1;
    }

    const Connection& connection;
    std::chrono::milliseconds limit{0};
    std::chrono::steady_clock::time_point since;
    std::atomic<bool> waited = false;
};

namespace {
sqlite3* sqliteHandleOf(const QSqlDatabase& db)
{
    const QVariant handle = db.driver()->handle();
    return qstrcmp(handle.typeName(), "sqlite3*") == 0 ? *static_cast<sqlite3* const*>(handle.constData()) : nullptr;
}

bool onEventThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

// Asks the server to end the statement a connection runs, on a connection of its own made
// with the same login: the client waiting for the answer cannot send anything itself.
void killRunningQuery(MYSQL* running)
{
    MYSQL* killer = mysql_init(nullptr);
    if (!killer)
        return;
    const unsigned int seconds = 5;
    mysql_options(killer, MYSQL_OPT_CONNECT_TIMEOUT, &seconds);
    mysql_options(killer, MYSQL_OPT_READ_TIMEOUT, &seconds);
    if (mysql_real_connect(killer, running->host, running->user, running->passwd, nullptr, running->port,
                           running->unix_socket, 0)) {
        const QByteArray kill = "KILL QUERY " + QByteArray::number(qulonglong(mysql_thread_id(running)));
        mysql_real_query(killer, kill.constData(), static_cast<unsigned long>(kill.size()));
    }
    mysql_close(killer);
}
}  // namespace

Connection::Connection(ConnectionSettings settings)
    : m_settings(std::move(settings)),
      m_commandTimeout(m_settings.timeoutSeconds),
      m_name(QStringLiteral("qmx-db-%1").arg(g_connectionCount.fetchAndAddRelaxed(1) + 1)),
      m_sqliteLockWait(std::make_unique<SqliteLockWait>(*this))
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
        // A server that does not answer keeps the login waiting for its time-out.
        runCall([&] {
            if (!db.open()) {
                failure = driverMessage(db.lastError());
            } else if (*backend == Backend::MySQL) {
                QSqlQuery mode(db);
                if (!mode.exec(mySqlSessionMode()))
                    failure = QStringLiteral("the session's SQL mode cannot be set: ") + driverMessage(mode.lastError());
                else if (!mode.exec(mySqlLockWaits(m_commandTimeout)))
                    failure = QStringLiteral("the session's lock-wait limits cannot be set: ")
                              + driverMessage(mode.lastError());
            }
        });
        if (failure.isEmpty())
            m_database = db;
    }
    if (!failure.isEmpty()) {
        QSqlDatabase::removeDatabase(m_name);
        throw EDatabaseError(QStringLiteral("Cannot open the database %1: %2").arg(describeTarget(target), failure));
    }
    m_backend = *backend;
    m_inTransaction = false;
    if (m_backend == Backend::SQLite)
        applyLockWait(m_commandTimeout);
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
    case Backend::SQLite:
        if (sqlite3* handle = sqliteHandleOf(m_database)) {
            m_sqliteLockWait->limit = std::chrono::seconds(seconds);
            sqlite3_busy_handler(handle, &SqliteLockWait::wait, m_sqliteLockWait.get());
        }
        return;
    case Backend::MySQL: {
        // Also after a lock was waited for: the limit a NoLockWait lowered must come back.
        QSqlQuery query(m_database);
        bool ok = false;
        runCall([&] { ok = query.exec(mySqlLockWaits(seconds)); });
        if (!ok)
            throw EDatabaseError(statementErrorText(query.lastError(), mySqlLockWaits(seconds)));
        return;
    }
    case Backend::Odbc:
        // Each statement takes the command time-out when it is made.
        return;
    }
}

bool Connection::databaseInTransaction() const
{
    switch (m_backend) {
    case Backend::SQLite:
        if (sqlite3* handle = sqliteHandleOf(m_database))
            return sqlite3_get_autocommit(handle) == 0;
        return true;
    case Backend::MySQL: {
        // The server tells its transaction's state with every answer but an error, so the status
        // after a refused statement is the one before it: a statement it answers now brings it up
        // to date. One it cannot answer (a lost link) leaves the commit to fail in its own words.
        MYSQL* mysql = mySqlHandle();
        if (!mysql)
            return true;
        QSqlQuery query(m_database);
        bool answered = false;
        runCall([&] { answered = query.exec(QStringLiteral("DO 0")); });
        if (!answered)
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
        QSqlDatabase db = std::exchange(m_database, QSqlDatabase());
        if (!db.isValid())
            db = QSqlDatabase::database(m_name, false);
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
    return m_database.isValid() && m_database.isOpen();
}

QSqlDatabase Connection::database() const
{
    return m_database;
}

MYSQL* Connection::mySqlHandle() const
{
    if (m_backend != Backend::MySQL)
        return nullptr;
    const QVariant handle = m_database.driver()->handle();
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
    bool begun = false;
    waitFor([&] { begun = db.transaction(); });
    if (!begun)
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
    bool committed = false;
    QSqlError error;
    waitFor([&] {
        if (m_backend == Backend::SQLite) {
            // Qt's driver leaves SQLite's code of a refused COMMIT out of its error.
            QSqlQuery commit(db);
            committed = commit.exec(QStringLiteral("COMMIT"));
            error = commit.lastError();
        } else {
            committed = db.commit();
            error = db.lastError();
        }
    });
    if (committed) {
        m_inTransaction = false;
        return;
    }
    // A commit that finds the database locked leaves the transaction open for its rollback.
    const QString text = QStringLiteral("Cannot commit the transaction: ");
    if (gaveUp(*this, error))
        raiseTimedOut(text + lockFailureText(*this, error, QStringLiteral("COMMIT")));
    throw EDatabaseError(text + driverMessage(error));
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
    bool ok = false;
    runCall([&] { ok = db.rollback(); });
    if (!ok)
        throw EDatabaseError(QStringLiteral("Cannot roll back the transaction: ") + driverMessage(db.lastError()));
}

void Connection::runCall(const std::function<void()>& call) const
{
    if (m_calling)
        throw EDatabaseError(QStringLiteral("A statement cannot run while another one on the same database connection "
                                            "is still waiting for the database"));
    m_calling = true;
    const auto idle = qScopeGuard([this] { m_calling = false; });
    m_sqliteLockWait->waited = false;
    if (!onEventThread()) {
        call();
        return;
    }
    // Long enough that a statement which meets no wait ends inside it, short enough that
    // nobody sees the window stop.
    static constexpr std::chrono::milliseconds kQuietWait(50);
    if (!m_callThread)
        m_callThread = std::make_unique<CallThread>(kQuietWait);
    m_callThread->run(call);
}

void Connection::waitFor(const std::function<void()>& call) const
{
    if (m_lockGivenUp)
        throw EStatementTimedOut(*m_lockGivenUp);
    runCall(call);
}

void Connection::waitForLocksOnce(bool on)
{
    m_lockWaitsOnce = on;
    m_lockGivenUp.reset();
    m_interrupted = false;
}

void Connection::noteTimedOut(const QString& text) const
{
    if (m_lockWaitsOnce && !m_lockGivenUp && m_noLockWaits == 0)
        m_lockGivenUp = QStringLiteral("Not run, as the database gave up earlier in this run: ") + text;
}

void Connection::raiseTimedOut(const QString& text) const
{
    noteTimedOut(text);
    throw EStatementTimedOut(text);
}

void Connection::interrupt()
{
    m_interrupted = true;
    if (!isOpen())
        return;
    switch (m_backend) {
    case Backend::SQLite:
        if (sqlite3* handle = sqliteHandleOf(m_database))
            sqlite3_interrupt(handle);
        return;
    case Backend::MySQL:
        if (MYSQL* running = mySqlHandle(); running && m_calling)
            killRunningQuery(running);
        return;
    case Backend::Odbc:
        return;
    }
}

bool Connection::lastCallWaitedForLock() const
{
    return m_backend != Backend::SQLite || m_sqliteLockWait->waited;
}

NoLockWait::NoLockWait(Connection& connection) : m_connection(connection)
{
    m_connection.requireOpen("run a statement without waiting");
    // The least each back end takes: MySQL waits at least a second, ODBC's query time-out of 0
    // would wait without end.
    const int wait = m_connection.backend() == Backend::SQLite ? 0 : 1;
    m_connection.applyLockWait(wait);
    m_saved = std::exchange(m_connection.m_commandTimeout, wait);
    ++m_connection.m_noLockWaits;
}

NoLockWait::~NoLockWait()
{
    --m_connection.m_noLockWaits;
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

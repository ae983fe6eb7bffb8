#pragma once

#include "platform/db/backend.h"
#include "platform/db/connection_target.h"
#include "platform/db/sql_syntax.h"

#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

struct st_mysql;

namespace qmx {
class CallThread;
}

namespace qmx::db {

class SqliteCursor;

struct ConnectionSettings {
    // The ODBC driver that serves SQL Server connection strings.
    QString sqlServerOdbcDriver = kDefaultSqlServerOdbcDriver;
    // Seconds to wait for the server to take the login or a statement, and the first command
    // time-out (Connection::setCommandTimeout); 0 waits without end.
    int timeoutSeconds = 30;
    // Seconds to wait for a statement's answer (MySQL, ODBC). The sync statements read whole
    // shop tables for minutes; a client that gives up early leaves them running on the server.
    // 0 waits without end.
    int readTimeoutSeconds = 3600;
};

// A database connection opened from a stored ADO connection string (mapped to a Qt driver by
// mapConnectionString). Commands and datasets work on it while it is open; they must not
// outlive it. User-interface thread only, like every QSqlDatabase.
class Connection {
public:
    explicit Connection(ConnectionSettings settings = {});
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The stored text, kept as it is. Raises EDatabaseError while the connection is open.
    void setConnectionString(const QString& connectionString);
    const QString& connectionString() const { return m_connectionString; }
    const ConnectionSettings& settings() const { return m_settings; }

    // Raises EDatabaseError when the string names no reachable back end or the database
    // refuses; the message shows the target without its password. Opening an open
    // connection does nothing.
    void open();
    // Rolls back a transaction still running.
    void close();
    bool isOpen() const;

    // Seconds a statement may wait for a lock another session holds (SQLite's busy time-out,
    // MySQL's lock-wait limits), so a locked table holds the program up no longer than that;
    // 0 waits without end. It starts as the settings' timeoutSeconds and holds for every
    // statement, on the open connection at once and after every open. Raises EDatabaseError
    // when the open connection refuses it.
    void setCommandTimeout(int seconds);
    int commandTimeout() const { return m_commandTimeout; }

    // The back end of the open connection.
    Backend backend() const { return m_backend; }
    // How the database reads a statement's text, for the ":Name" places that an ODBC statement
    // turns into '?' (named_places): SQL Server's until the program's plugin for the database
    // sets its own. It holds until set again, across close and open.
    void setSqlSyntax(const SqlSyntax& syntax) { m_sqlSyntax = syntax; }
    const SqlSyntax& sqlSyntax() const { return m_sqlSyntax; }
    // The database's tables, system tables left out. Raises EDatabaseError when SQLite or MySQL
    // cannot read its catalogue (ODBC's table list cannot tell a failure from no tables).
    QStringList tableNames() const;

    // One transaction at a time; each step raises EDatabaseError when the database refuses.
    void beginTransaction();
    void commitTransaction();
    void rollbackTransaction();
    bool inTransaction() const { return m_inTransaction; }
    // The transaction begun here has been ended by the database itself, all of it undone (a
    // trigger's RAISE(ROLLBACK) on SQLite, a deadlock on MySQL).
    bool transactionLost() const { return m_inTransaction && isOpen() && !databaseInTransaction(); }

    // The Qt connection behind it, for commands and datasets.
    QSqlDatabase database() const;
    // The MySQL client's handle of the open connection; null on other back ends.
    st_mysql* mySqlHandle() const;

    // Runs one call that may wait for the database (preparing or running a statement, a
    // commit). On the user-interface thread it runs on the connection's own thread while the
    // window keeps turning (CallThread), elsewhere at once. Raises EDatabaseError when a call is
    // still under way on the connection (an event handled during its wait wants a statement),
    // and EStatementTimedOut with the first time-out's words once a lock has been waited for
    // (waitForLocksOnce). The call must raise nothing of the program's own.
    void waitFor(const std::function<void()>& call) const;

    // Begins (or ends) a stretch in which a lock is waited for once: after the first statement
    // that gives up on a lock or is cancelled, every later call gives up at once with the same
    // cause, until the next call of this. A run of the program's steps is such a stretch. A
    // statement under NoLockWait, which never waits, holds nothing back.
    void waitForLocksOnce(bool on);
    // Raises EStatementTimedOut with the words, which hold the later calls back while waits are
    // held to one.
    [[noreturn]] void raiseTimedOut(const QString& text) const;
    // Marks a statement that gave up with those words without raising (its caller reports it).
    void noteTimedOut(const QString& text) const;

    // Ends the call under way from the user-interface thread (Cancel): SQLite stops waiting
    // and stops the statement, MySQL's server is asked to end it. Until the next
    // waitForLocksOnce no statement waits for a lock, and a failure reads as cancelled.
    void interrupt();
    bool interrupted() const { return m_interrupted; }
    // Whether the last call waited for a lock before it gave up (SQLite: a refusal at once
    // comes without a wait).
    bool lastCallWaitedForLock() const;

private:
    friend class SqliteCursor;
    friend class NoLockWait;
    struct SqliteLockWait;
    // waitFor without the hold: for the open and for the calls that let a transaction end or
    // put the lock wait back, which run even after a lock was waited for.
    void runCall(const std::function<void()>& call) const;
    void requireOpen(const char* step) const;
    // The command time-out on the open connection (opening sets it for a new one).
    void applyCommandTimeout();
    // Seconds a statement of the open connection waits for a lock; 0 on SQLite gives up at once.
    void applyLockWait(int seconds);
    // Whether the database still holds the transaction begun on it, as it tells (true where
    // it cannot tell).
    bool databaseInTransaction() const;

    ConnectionSettings m_settings;
    int m_commandTimeout;
    // Statements read past Qt's driver: closed before the database, which SQLite does not
    // close while a statement is open (Qt would let go of the handle with the file still open).
    QSet<SqliteCursor*> m_sqliteCursors;
    QString m_connectionString;
    QString m_name;
    Backend m_backend = Backend::SQLite;
    SqlSyntax m_sqlSyntax;
    bool m_inTransaction = false;
    // The open connection's Qt handle, usable on the call thread (a lookup by name is not).
    QSqlDatabase m_database;
    mutable std::unique_ptr<CallThread> m_callThread;  // from the first call on
    mutable bool m_calling = false;
    bool m_lockWaitsOnce = false;
    mutable std::optional<QString> m_lockGivenUp;
    std::atomic<bool> m_interrupted = false;
    // NoLockWaits alive: their statements never wait, so their refusals hold nothing back.
    int m_noLockWaits = 0;
    std::unique_ptr<SqliteLockWait> m_sqliteLockWait;
};

// While it lives, statements on the open connection do not wait for a lock another session
// holds: SQLite gives up at once, MySQL and ODBC (whose least waits are a second) after a
// second. The command time-out holds again after it.
class NoLockWait {
public:
    explicit NoLockWait(Connection& connection);
    ~NoLockWait();
    NoLockWait(const NoLockWait&) = delete;
    NoLockWait& operator=(const NoLockWait&) = delete;

private:
    Connection& m_connection;
    int m_saved = 0;
};

// Rolls its transaction back on destruction unless commit() ran first.
class Transaction {
public:
    explicit Transaction(Connection& connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    Connection& m_connection;
    bool m_done = false;
};

}  // namespace qmx::db

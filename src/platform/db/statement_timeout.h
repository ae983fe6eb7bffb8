#pragma once

#include "platform/db/backend.h"

#include <QString>

class QSqlError;

namespace qmx::db {

class Connection;

// Whether the database's own error code says a statement gave up on a lock another session
// holds: SQLite's SQLITE_BUSY (its wait ran out, or it could not wait) and SQLITE_LOCKED,
// MySQL's ER_LOCK_WAIT_TIMEOUT (lock_wait_timeout or innodb_lock_wait_timeout) and
// ER_LOCK_DEADLOCK (the server ended the transaction to break a deadlock). Whatever else the
// step meant to write would only meet the lock again.
bool isLockFailure(Backend backend, int errorCode);
// Whether a failed statement on the connection gave up: a lock failure, or any failure after the
// connection was interrupted (Cancel).
bool gaveUp(const Connection& connection, int errorCode);
bool gaveUp(const Connection& connection, const QSqlError& error);

// "The statement timed out after N seconds waiting for a lock: <message> (statement: ...)".
QString lockWaitTimeoutText(int seconds, const QString& databaseMessage, const QString& statement);
// "The statement timed out after N seconds: <message> (statement: ...)", for a driver that
// says only that the time ran out, not what the statement was waiting for.
QString commandTimeoutText(int seconds, const QString& databaseMessage, const QString& statement);

// The words for a statement on the connection that gave up (gaveUp), as the connection saw it: cancelled, refused at once without a wait, ended to break a
// deadlock, or timed out after the command time-out.
QString lockFailureText(const Connection& connection, int errorCode, const QString& databaseMessage,
                        const QString& statement);
QString lockFailureText(const Connection& connection, const QSqlError& error, const QString& statement);

// The words for a failed statement on the connection: statementErrorText, or lockFailureText
// when it gave up.
QString statementFailureText(const Connection& connection, const QSqlError& error, const QString& statement);

// Raises what a failed statement of the connection's client library said: EStatementTimedOut
// through the connection (Connection::raiseTimedOut) when it gave up, else EDatabaseError; "<what>: " leads the words when what is given.
[[noreturn]] void raiseStatementFailure(const Connection& connection, int errorCode, const QString& databaseMessage,
                                        const QString& statement, const QString& what = {});

}  // namespace qmx::db

#pragma once

#include "platform/db/backend.h"

#include <QString>

class QSqlError;

namespace qmx::db {

class Connection;

// Whether the database's own error code says a statement gave up waiting for a lock another
// session holds: SQLite's SQLITE_BUSY (its busy time-out ran out), MySQL's ER_LOCK_WAIT_TIMEOUT
// (lock_wait_timeout or innodb_lock_wait_timeout).
bool isLockWaitTimeout(Backend backend, int errorCode);

// "The statement timed out after N seconds waiting for a lock: <message> (statement: ...)".
QString lockWaitTimeoutText(int seconds, const QString& databaseMessage, const QString& statement);
// "The statement timed out after N seconds: <message> (statement: ...)", for a driver that
// says only that the time ran out, not what the statement was waiting for.
QString commandTimeoutText(int seconds, const QString& databaseMessage, const QString& statement);

// Whether the failed statement gave up waiting for a lock (isLockWaitTimeout of its code).
bool isLockWaitTimeout(const Connection& connection, const QSqlError& error);
// The words for a failed statement on the connection: statementErrorText, or the time-out's
// words when the database gave up waiting for a lock.
QString statementFailureText(const Connection& connection, const QSqlError& error, const QString& statement);

}  // namespace qmx::db

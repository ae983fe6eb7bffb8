#include "platform/db/statement_timeout.h"

#include "platform/db/connection.h"
#include "platform/db/database_error.h"

#include <QSqlError>
#include <mysqld_error.h>
#include <sqlite3.h>

namespace qmx::db {
namespace {
QString timeoutText(int seconds, const char* what, const QString& databaseMessage, const QString& statement)
{
    return QStringLiteral("The statement timed out after %1 %2%3: %4")
        .arg(seconds)
        .arg(seconds == 1 ? QStringLiteral("second") : QStringLiteral("seconds"), QLatin1String(what),
             statementErrorText(databaseMessage, statement));
}

int nativeCode(const QSqlError& error)
{
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric);
    return numeric ? code : 0;
}

QString led(const QString& what, const QString& text)
{
    return what.isEmpty() ? text : QStringLiteral("%1: %2").arg(what, text);
}
}  // namespace

bool isLockFailure(Backend backend, int errorCode)
{
    switch (backend) {
    case Backend::SQLite:
        // Extended codes (SQLITE_BUSY_TIMEOUT and the others) keep the primary code in the low byte.
        return (errorCode & 0xff) == SQLITE_BUSY || (errorCode & 0xff) == SQLITE_LOCKED;
    case Backend::MySQL:
        return errorCode == ER_LOCK_WAIT_TIMEOUT || errorCode == ER_LOCK_DEADLOCK;
    case Backend::Odbc:
        return false;
    }
    return false;
}

bool gaveUp(const Connection& connection, int errorCode)
{
    return connection.interrupted() || isLockFailure(connection.backend(), errorCode);
}

bool gaveUp(const Connection& connection, const QSqlError& error)
{
    return gaveUp(connection, nativeCode(error));
}

QString lockWaitTimeoutText(int seconds, const QString& databaseMessage, const QString& statement)
{
    if (seconds == 0)
        return QStringLiteral("The statement found a lock and did not wait for it: %1")
            .arg(statementErrorText(databaseMessage, statement));
    return timeoutText(seconds, " waiting for a lock", databaseMessage, statement);
}

QString commandTimeoutText(int seconds, const QString& databaseMessage, const QString& statement)
{
    return timeoutText(seconds, "", databaseMessage, statement);
}

QString lockFailureText(const Connection& connection, int errorCode, const QString& databaseMessage,
                        const QString& statement)
{
    const QString reason = statementErrorText(databaseMessage, statement);
    if (connection.interrupted())
        return QStringLiteral("The statement was cancelled: ") + reason;
    if (connection.backend() == Backend::MySQL && errorCode == ER_LOCK_DEADLOCK)
        return QStringLiteral("The database ended the statement's transaction, and undid it, to break a deadlock with "
                              "another session: ")
               + reason;
    if (connection.commandTimeout() > 0 && !connection.lastCallWaitedForLock())
        return QStringLiteral("The statement could not get the lock it needs and the database refused it at once, "
                              "without waiting (another connection holds the lock): ")
               + reason;
    return lockWaitTimeoutText(connection.commandTimeout(), databaseMessage, statement);
}

QString lockFailureText(const Connection& connection, const QSqlError& error, const QString& statement)
{
    return lockFailureText(connection, nativeCode(error), driverMessage(error), statement);
}

QString statementFailureText(const Connection& connection, const QSqlError& error, const QString& statement)
{
    if (gaveUp(connection, error))
        return lockFailureText(connection, error, statement);
    return statementErrorText(error, statement);
}

void raiseStatementFailure(const Connection& connection, int errorCode, const QString& databaseMessage,
                           const QString& statement, const QString& what)
{
    if (gaveUp(connection, errorCode))
        connection.raiseTimedOut(led(what, lockFailureText(connection, errorCode, databaseMessage, statement)));
    throw EDatabaseError(led(what, statementErrorText(databaseMessage, statement)));
}

}  // namespace qmx::db

#include "platform/db/statement_timeout.h"

#include "platform/db/connection.h"
#include "platform/db/database_error.h"

#include <QSqlError>
#include <mysqld_error.h>
#include <sqlite3.h>

namespace qmx::db {

bool isLockWaitTimeout(Backend backend, int errorCode)
{
    switch (backend) {
    case Backend::SQLite:
        // Extended codes (SQLITE_BUSY_TIMEOUT and the others) keep the primary code in the low byte.
        return (errorCode & 0xff) == SQLITE_BUSY;
    case Backend::MySQL:
        return errorCode == ER_LOCK_WAIT_TIMEOUT;
    case Backend::Odbc:
        return false;
    }
    return false;
}

namespace {
QString timeoutText(int seconds, const char* what, const QString& databaseMessage, const QString& statement)
{
    return QStringLiteral("The statement timed out after %1 %2%3: %4")
        .arg(seconds)
        .arg(seconds == 1 ? QStringLiteral("second") : QStringLiteral("seconds"), QLatin1String(what),
             statementErrorText(databaseMessage, statement));
}
}  // namespace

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

bool isLockWaitTimeout(const Connection& connection, const QSqlError& error)
{
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric);
    return numeric && isLockWaitTimeout(connection.backend(), code);
}

QString statementFailureText(const Connection& connection, const QSqlError& error, const QString& statement)
{
    if (isLockWaitTimeout(connection, error))
        return lockWaitTimeoutText(connection.commandTimeout(), driverMessage(error), statement);
    return statementErrorText(error, statement);
}

}  // namespace qmx::db

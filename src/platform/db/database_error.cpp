#include "platform/db/database_error.h"

#include "platform/db/secret_masking.h"

#include <QSqlError>

namespace qmx::db {
namespace {
constexpr qsizetype kStatementExcerpt = 160;
}

EDatabaseError::EDatabaseError(const QString& message, std::source_location where)
    : QmxException(QStringLiteral("EDatabaseError"), message, where)
{
}

EDatabaseError::EDatabaseError(const QString& className, const QString& message, std::source_location where)
    : QmxException(className, message, where)
{
}

QString driverMessage(const QSqlError& error)
{
    const QString database = error.databaseText().trimmed();
    const QString text = database.isEmpty() ? error.driverText().trimmed() : database;
    return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}

QString statementExcerpt(const QString& statement)
{
    const QString masked = maskSecrets(statement.simplified());
    return masked.size() > kStatementExcerpt ? masked.left(kStatementExcerpt) + QStringLiteral("...") : masked;
}

QString statementErrorText(const QSqlError& error, const QString& statement)
{
    return statementErrorText(driverMessage(error), statement);
}

QString statementErrorText(const QString& databaseMessage, const QString& statement)
{
    // The database may quote the statement (MySQL's "near '...'"), from a point after the
    // column list that tells which value is a password.
    return QStringLiteral("%1 (statement: %2)").arg(maskSecrets(databaseMessage, statement), statementExcerpt(statement));
}

}  // namespace qmx::db

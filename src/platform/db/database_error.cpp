#include "platform/db/database_error.h"

#include "platform/db/secret_masking.h"

#include <QSqlError>
#include <QStringDecoder>
#include <algorithm>

namespace qmx::db {
namespace {
constexpr qsizetype kStatementExcerpt = 160;

// Qt's MySQL driver reads the server's words as Latin-1, while the server writes them in the
// connection's character set, UTF-8 ("MÃ¼ller" for "Müller"); its own words begin with its name.
QString serverText(const QSqlError& error)
{
    const QString text = error.databaseText();
    if (!error.driverText().startsWith(QLatin1String("QMYSQL")))
        return text;
    const bool bytesAsLatin1 = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xFF; });
    if (!bytesAsLatin1)
        return text;
    const QByteArray bytes = text.toLatin1();
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(bytes);
    return utf8.hasError() ? text : decoded;
}

}  // namespace

EDatabaseError::EDatabaseError(const QString& message, std::source_location where)
    : QmxException(QStringLiteral("EDatabaseError"), message, where)
{
}

EDatabaseError::EDatabaseError(const QString& className, const QString& message, std::source_location where)
    : QmxException(className, message, where)
{
}

EStatementTimedOut::EStatementTimedOut(const QString& message, std::source_location where)
    : EDatabaseError(QStringLiteral("EDatabaseError"), message, where)
{
}

QString driverMessage(const QSqlError& error)
{
    const QString database = serverText(error).trimmed();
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

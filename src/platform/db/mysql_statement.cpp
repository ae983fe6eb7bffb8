#include "platform/db/mysql_statement.h"

#include "platform/db/connection.h"
#include "platform/db/database_error.h"
#include "platform/db/statement_timeout.h"
#include "platform/db/utf8_texts.h"

#include <QSqlDriver>
#include <algorithm>
#include <mysql.h>
#include <optional>
#include <vector>

namespace qmx::db {
namespace {

// A value Qt's driver sends as NULL.
bool isNullValue(const QVariant& value)
{
    if (value.isNull())
        return true;
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return static_cast<const QString*>(value.constData())->isNull();
    case QMetaType::QByteArray:
        return static_cast<const QByteArray*>(value.constData())->isNull();
    default:
        return false;
    }
}

// The client library's type for a value of the kind, bound from the value's own storage (a
// text from its UTF-8); none for a kind only Qt's driver binds (a date, say).
std::optional<enum_field_types> bufferType(int metaType)
{
    switch (metaType) {
    case QMetaType::Int:
    case QMetaType::UInt:
        return MYSQL_TYPE_LONG;
    case QMetaType::Bool:
        return MYSQL_TYPE_TINY;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return MYSQL_TYPE_LONGLONG;
    case QMetaType::Double:
        return MYSQL_TYPE_DOUBLE;
    case QMetaType::QByteArray:
        return MYSQL_TYPE_BLOB;
    case QMetaType::QString:
        return MYSQL_TYPE_STRING;
    default:
        return std::nullopt;
    }
}

}  // namespace

MYSQL* requireMySqlHandle(const Connection& connection, const QString& sql)
{
    MYSQL* mysql = connection.mySqlHandle();
    if (!mysql)
        throw EDatabaseError(QStringLiteral("The connection's handle is a %1, not a MySQL connection (statement: %2)")
                                 .arg(QString::fromLatin1(connection.database().driver()->handle().typeName()),
                                      statementExcerpt(sql)));
    return mysql;
}

QString mysqlFailure(MYSQL_STMT* statement, MYSQL* mysql)
{
    // A connection the server ended (killed, shut down) leaves its reason on the connection
    // rather than on the statement.
    QString reason = QString::fromUtf8(mysql_stmt_error(statement));
    if (reason.isEmpty() && mysql)
        reason = QString::fromUtf8(mysql_error(mysql));
    if (reason.isEmpty())
        reason = QStringLiteral("the server gave no reason (error %1)").arg(mysql_stmt_errno(statement));
    return reason;
}

struct MySqlStatement::Private {
    const Connection* connection = nullptr;
    MYSQL_STMT* statement = nullptr;
    QString sql;
    // Reused from run to run: the binds point into the values and the texts.
    std::vector<MYSQL_BIND> binds;
    Utf8Texts texts;

    [[noreturn]] void raise() const
    {
        // A closed connection leaves the statement without one.
        raiseStatementFailure(*connection, int(mysql_stmt_errno(statement)), mysqlFailure(statement, statement->mysql),
                              sql);
    }

    void bind(MYSQL_BIND& b, const QVariant& value)
    {
        b = MYSQL_BIND{};
        if (isNullValue(value)) {
            b.buffer_type = MYSQL_TYPE_NULL;
            return;
        }
        // The buffers are the values' own: they outlive the run.
        const int kind = value.metaType().id();
        b.buffer_type = *bufferType(kind);
        b.buffer = const_cast<void*>(value.constData());
        b.is_unsigned = kind == QMetaType::UInt || kind == QMetaType::ULongLong;
        if (kind == QMetaType::QByteArray) {
            const QByteArray* bytes = static_cast<const QByteArray*>(value.constData());
            b.buffer = const_cast<char*>(bytes->constData());
            b.buffer_length = static_cast<unsigned long>(bytes->size());
        } else if (kind == QMetaType::QString) {
            const QByteArrayView text = texts.append(*static_cast<const QString*>(value.constData()));
            b.buffer = const_cast<char*>(text.data());
            b.buffer_length = static_cast<unsigned long>(text.size());
        }
    }
};

MySqlStatement::MySqlStatement(const Connection& connection, const QString& sql)
    : d(std::make_unique<Private>())
{
    d->sql = sql;
    d->connection = &connection;
    MYSQL* mysql = requireMySqlHandle(connection, sql);
    d->statement = mysql_stmt_init(mysql);
    if (!d->statement)
        throw EDatabaseError(QStringLiteral("Cannot start a statement: %1").arg(QString::fromUtf8(mysql_error(mysql))));
    const QByteArray text = sql.toUtf8();
    // The server opens the statement's tables, which may wait for a lock.
    int prepared = 0;
    connection.waitFor(
        [&] { prepared = mysql_stmt_prepare(d->statement, text.constData(), static_cast<unsigned long>(text.size())); });
    if (prepared != 0) {
        const int code = int(mysql_stmt_errno(d->statement));
        const QString reason = mysqlFailure(d->statement, mysql);
        mysql_stmt_close(d->statement);
        d->statement = nullptr;
        raiseStatementFailure(connection, code, reason, sql);
    }
    d->binds.resize(mysql_stmt_param_count(d->statement));
}

MySqlStatement::~MySqlStatement()
{
    if (d->statement)
        mysql_stmt_close(d->statement);
}

bool MySqlStatement::binds(const QVariantList& values)
{
    return std::all_of(values.cbegin(), values.cend(), [](const QVariant& value) {
        return isNullValue(value) || bufferType(value.metaType().id()).has_value();
    });
}

void MySqlStatement::execute(const QVariantList& values)
{
    if (d->binds.size() != size_t(values.size()))
        throw EDatabaseError(QStringLiteral("The statement has %1 places for %2 values (statement: %3)")
                                 .arg(d->binds.size())
                                 .arg(values.size())
                                 .arg(statementExcerpt(d->sql)));
    d->texts.reserve(values);
    for (qsizetype i = 0; i < values.size(); ++i)
        d->bind(d->binds[size_t(i)], values.at(i));
    if (!d->binds.empty() && mysql_stmt_bind_param(d->statement, d->binds.data()) != 0)
        d->raise();
    int executed = 0;
    d->connection->waitFor([&] { executed = mysql_stmt_execute(d->statement); });
    if (executed != 0)
        d->raise();
}

}  // namespace qmx::db

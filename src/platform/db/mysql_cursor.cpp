#include "platform/db/mysql_cursor.h"

#include "platform/db/connection.h"
#include "platform/db/database_error.h"
#include "platform/db/field_kind.h"
#include "platform/db/mysql_statement.h"
#include "platform/db/statement_timeout.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <mysql.h>
#include <vector>

namespace qmx::db {
namespace {

// Rows the server hands out per fetch.
constexpr unsigned long kPageRows = 1000;
// The first buffer of a text column; a longer value grows it.
constexpr unsigned long kFirstTextBuffer = 256;
constexpr unsigned int kBinaryCharset = 63;

enum class Read { Integer, Temporal, Bytes };

Read readOf(enum_field_types type)
{
    switch (type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
        return Read::Integer;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
        return Read::Temporal;
    default:
        // Decimals, floating-point numbers and bits too: their text is the server's own, as
        // Qt's driver reads them.
        return Read::Bytes;
    }
}

bool isNumberText(enum_field_types type)
{
    return type == MYSQL_TYPE_FLOAT || type == MYSQL_TYPE_DOUBLE || type == MYSQL_TYPE_DECIMAL
           || type == MYSQL_TYPE_NEWDECIMAL;
}

struct Column {
    MYSQL_FIELD* field = nullptr;
    Read read = Read::Bytes;
    long long integer = 0;
    MYSQL_TIME time{};
    QByteArray bytes;
    unsigned long length = 0;
    my_bool isNull = 0;
    my_bool truncated = 0;
};

QVariant temporalValue(const MYSQL_TIME& t, enum_field_types type)
{
    const QDate date(int(t.year), int(t.month), int(t.day));
    const QTime time(int(t.hour), int(t.minute), int(t.second), int(t.second_part / 1000));
    switch (type) {
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
        return date;
    case MYSQL_TYPE_TIME:
        // A TIME may lie outside one day; then its text is kept.
        if (!t.neg && t.day == 0 && t.hour < 24)
            return time;
        return QStringLiteral("%1%2:%3:%4")
            .arg(t.neg ? QStringLiteral("-") : QString())
            .arg(t.day * 24 + t.hour, 2, 10, QLatin1Char('0'))
            .arg(t.minute, 2, 10, QLatin1Char('0'))
            .arg(t.second, 2, 10, QLatin1Char('0'));
    default:
        return QDateTime(date, time);
    }
}

QVariant bytesValue(const Column& column)
{
    const QByteArray bytes(column.bytes.constData(), qsizetype(column.length));
    const enum_field_types type = column.field->type;
    if (type == MYSQL_TYPE_BIT)
        return mySqlBitValue(bytes, int(column.field->length));
    if (isNumberText(type)) {
        bool ok = false;
        const double number = bytes.toDouble(&ok);
        return ok ? QVariant(number) : QVariant();
    }
    if (column.field->charsetnr == kBinaryCharset)
        return bytes;
    return QString::fromUtf8(bytes);
}

// The values of a statement's '?' places, held for the server to read at its execution.
class ParameterBinds {
public:
    explicit ParameterBinds(const QVariantList& values) : m_binds(std::size_t(values.size())), m_values(values.size())
    {
        for (qsizetype i = 0; i < values.size(); ++i) {
            MYSQL_BIND& b = m_binds[std::size_t(i)];
            const QVariant& value = values.at(i);
            if (value.isNull()) {
                b.buffer_type = MYSQL_TYPE_NULL;
                continue;
            }
            Value& held = m_values[i];
            switch (value.metaType().id()) {
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::UInt:
            case QMetaType::ULongLong:
            case QMetaType::Bool:
                held.integer = value.toLongLong();
                b.buffer_type = MYSQL_TYPE_LONGLONG;
                b.buffer = &held.integer;
                b.is_unsigned = value.metaType().id() == QMetaType::ULongLong;
                break;
            case QMetaType::Double:
                held.number = value.toDouble();
                b.buffer_type = MYSQL_TYPE_DOUBLE;
                b.buffer = &held.number;
                break;
            default:
                held.bytes = value.metaType().id() == QMetaType::QByteArray ? value.toByteArray()
                                                                            : value.toString().toUtf8();
                b.buffer_type = value.metaType().id() == QMetaType::QByteArray ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
                b.buffer = held.bytes.data();
                b.buffer_length = static_cast<unsigned long>(held.bytes.size());
                break;
            }
        }
    }

    std::size_t size() const { return m_binds.size(); }
    MYSQL_BIND* data() { return m_binds.data(); }

private:
    struct Value {
        long long integer = 0;
        double number = 0;
        QByteArray bytes;
    };
    std::vector<MYSQL_BIND> m_binds;
    QList<Value> m_values;  // not moved once filled: the binds point into it
};

}  // namespace

struct MySqlCursor::Private {
    const Connection* connection = nullptr;
    MYSQL* mysql = nullptr;
    MYSQL_STMT* statement = nullptr;
    MYSQL_RES* metadata = nullptr;
    QString sql;
    std::vector<Column> columns;
    std::vector<MYSQL_BIND> binds;
    QList<FieldInfo> infos;

    [[noreturn]] void raise(const QString& what) const
    {
        raiseStatementFailure(*connection, int(mysql_stmt_errno(statement)), mysqlFailure(statement, mysql), sql, what);
    }

    void bind(std::size_t i)
    {
        Column& column = columns[i];
        MYSQL_BIND& b = binds[i];
        b = MYSQL_BIND{};
        b.is_null = &column.isNull;
        b.length = &column.length;
        b.error = &column.truncated;
        switch (column.read) {
        case Read::Integer:
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = &column.integer;
            b.is_unsigned = (column.field->flags & UNSIGNED_FLAG) != 0;
            break;
        case Read::Temporal:
            b.buffer_type = column.field->type;
            b.buffer = &column.time;
            break;
        case Read::Bytes:
            b.buffer_type = MYSQL_TYPE_BLOB;
            b.buffer = column.bytes.data();
            b.buffer_length = static_cast<unsigned long>(column.bytes.size());
            break;
        }
    }

    // A value longer than its column's buffer is read whole, and the larger buffer kept.
    void readLongValues()
    {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            Column& column = columns[i];
            if (column.read != Read::Bytes || column.isNull
                || column.length <= static_cast<unsigned long>(column.bytes.size()))
                continue;
            column.bytes.resize(qsizetype(column.length));
            bind(i);
            if (mysql_stmt_fetch_column(statement, &binds[i], static_cast<unsigned int>(i), 0) != 0)
                raise(QStringLiteral("Cannot read the column %1").arg(infos.at(qsizetype(i)).name));
            if (mysql_stmt_bind_result(statement, binds.data()) != 0)
                raise(QStringLiteral("Cannot bind the columns of the result"));
        }
    }
};

MySqlCursor::MySqlCursor(const Connection& connection, const QString& sql, MySqlRead read, const QVariantList& values)
    : d(std::make_unique<Private>())
{
    d->sql = sql;
    d->connection = &connection;
    MYSQL* mysql = requireMySqlHandle(connection, sql);
    d->mysql = mysql;
    d->statement = mysql_stmt_init(mysql);
    if (!d->statement)
        throw EDatabaseError(QStringLiteral("Cannot start a statement: %1").arg(QString::fromUtf8(mysql_error(mysql))));
    const unsigned long cursor = CURSOR_TYPE_READ_ONLY;
    const unsigned long pageRows = kPageRows;
    const QByteArray text = sql.toUtf8();
    if (read == MySqlRead::ServerCursor
        && (mysql_stmt_attr_set(d->statement, STMT_ATTR_CURSOR_TYPE, &cursor) != 0
            || mysql_stmt_attr_set(d->statement, STMT_ATTR_PREFETCH_ROWS, &pageRows) != 0))
        d->raise(QStringLiteral("Cannot ask for a server cursor"));
    int prepared = 0;
    connection.waitFor(
        [&] { prepared = mysql_stmt_prepare(d->statement, text.constData(), static_cast<unsigned long>(text.size())); });
    if (prepared != 0)
        d->raise(QStringLiteral("Cannot prepare the statement"));
    ParameterBinds parameters(values);
    if (mysql_stmt_param_count(d->statement) != parameters.size())
        throw EDatabaseError(QStringLiteral("The statement has %1 places for %2 values (statement: %3)")
                                 .arg(mysql_stmt_param_count(d->statement))
                                 .arg(parameters.size())
                                 .arg(statementExcerpt(sql)));
    if (parameters.size() > 0 && mysql_stmt_bind_param(d->statement, parameters.data()) != 0)
        d->raise(QStringLiteral("Cannot bind the values of the statement"));
    int executed = 0;
    connection.waitFor([&] { executed = mysql_stmt_execute(d->statement); });
    if (executed != 0)
        d->raise(QStringLiteral("Cannot run the statement"));
    d->metadata = mysql_stmt_result_metadata(d->statement);
    if (!d->metadata)
        throw EDatabaseError(QStringLiteral("The statement returned no records (statement: %1)")
                                 .arg(statementExcerpt(sql)));
    // Without a cursor (a statement other than a SELECT) the rows are on their way already and
    // must be read before the connection can run anything else; a stream reads them as it goes.
    if (read == MySqlRead::ServerCursor && !(mysql->server_status & SERVER_STATUS_CURSOR_EXISTS)) {
        int stored = 0;
        connection.waitFor([&] { stored = mysql_stmt_store_result(d->statement); });
        if (stored != 0)
            d->raise(QStringLiteral("Cannot read the records"));
    }

    const unsigned int count = mysql_num_fields(d->metadata);
    MYSQL_FIELD* fields = mysql_fetch_fields(d->metadata);
    d->columns.resize(count);
    d->binds.resize(count);
    for (unsigned int i = 0; i < count; ++i) {
        Column& column = d->columns[i];
        column.field = &fields[i];
        column.read = readOf(fields[i].type);
        if (column.read == Read::Bytes)
            column.bytes.resize(kFirstTextBuffer);
        d->bind(i);
        // Numbers and bits carry the binary character set too.
        const bool binary = fields[i].charsetnr == kBinaryCharset && column.read == Read::Bytes
                            && !isNumberText(fields[i].type) && fields[i].type != MYSQL_TYPE_BIT;
        FieldInfo info;
        info.name = QString::fromUtf8(fields[i].name, fields[i].name_length);
        info.kind = kindOfMySqlColumn(int(fields[i].type), int(fields[i].length), binary,
                                      (fields[i].flags & UNSIGNED_FLAG) != 0)
                        .value_or(binary ? FieldKind::Blob : FieldKind::Text);
        info.size = fields[i].length > 0 ? int(fields[i].length) : -1;
        d->infos.append(info);
    }
    if (count > 0 && mysql_stmt_bind_result(d->statement, d->binds.data()) != 0)
        d->raise(QStringLiteral("Cannot bind the columns of the result"));
}

MySqlCursor::~MySqlCursor()
{
    if (d->metadata)
        mysql_free_result(d->metadata);
    if (d->statement)
        mysql_stmt_close(d->statement);
}

const QList<FieldInfo>& MySqlCursor::columns() const
{
    return d->infos;
}

bool MySqlCursor::fetch()
{
    const int fetched = mysql_stmt_fetch(d->statement);
    if (fetched == MYSQL_NO_DATA)
        return false;
    if (fetched != 0 && fetched != MYSQL_DATA_TRUNCATED)
        d->raise(QStringLiteral("Cannot read the next record"));
    if (fetched == MYSQL_DATA_TRUNCATED)
        d->readLongValues();
    return true;
}

QVariant MySqlCursor::value(int column) const
{
    const Column& c = d->columns[std::size_t(column)];
    if (c.isNull)
        return {};
    switch (c.read) {
    case Read::Integer:
        return c.field->flags & UNSIGNED_FLAG ? QVariant(quint64(c.integer)) : QVariant(qint64(c.integer));
    case Read::Temporal:
        return temporalValue(c.time, c.field->type);
    case Read::Bytes:
        break;
    }
    return bytesValue(c);
}

Cell MySqlCursor::cell(int column) const
{
    const Column& c = d->columns[std::size_t(column)];
    Cell cell;
    if (c.isNull) {
        cell.type = Cell::Type::Null;
        return cell;
    }
    const enum_field_types type = c.field->type;
    switch (c.read) {
    case Read::Integer:
        if (c.field->flags & UNSIGNED_FLAG) {
            cell.type = Cell::Type::Unsigned;
            cell.unsignedInteger = quint64(c.integer);
        } else {
            cell.type = Cell::Type::Integer;
            cell.integer = c.integer;
        }
        return cell;
    case Read::Temporal:
        cell.date = QDate(int(c.time.year), int(c.time.month), int(c.time.day));
        cell.time = QTime(int(c.time.hour), int(c.time.minute), int(c.time.second), int(c.time.second_part / 1000));
        if (type == MYSQL_TYPE_DATE || type == MYSQL_TYPE_NEWDATE)
            cell.type = Cell::Type::Date;
        else if (type != MYSQL_TYPE_TIME)
            cell.type = Cell::Type::DateTime;
        else if (!c.time.neg && c.time.day == 0 && c.time.hour < 24)
            cell.type = Cell::Type::Time;
        return cell;
    case Read::Bytes:
        break;
    }
    const QByteArrayView bytes(c.bytes.constData(), qsizetype(c.length));
    if (type == MYSQL_TYPE_BIT) {
        cell.type = Cell::Type::Unsigned;
        cell.unsignedInteger = mySqlBitNumber(bytes);
    } else if (isNumberText(type)) {
        bool ok = false;
        cell.number = bytes.toDouble(&ok);
        if (ok)
            cell.type = Cell::Type::Double;
    } else {
        cell.type = c.field->charsetnr == kBinaryCharset ? Cell::Type::Bytes : Cell::Type::Utf8;
        cell.bytes = bytes;
    }
    return cell;
}

}  // namespace qmx::db

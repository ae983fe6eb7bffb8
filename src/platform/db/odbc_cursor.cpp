#include "platform/db/odbc_cursor.h"

#include "platform/db/connection.h"
#include "platform/db/database_error.h"
#include "platform/db/field_kind.h"
#include "platform/db/named_places.h"
#include "platform/db/statement_timeout.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDriver>
#include <QTime>
#include <sql.h>
#include <sqlext.h>
#include <vector>

namespace qmx::db {
namespace {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "ODBC's wide characters are UTF-16 units");

// Bytes read per call of a long value.
constexpr SQLLEN kChunk = 16384;
// Texts longer than this go as long texts (SQL Server's longest nvarchar).
constexpr qsizetype kLongestShortText = 4000;

const SQLWCHAR* wide(const QString& text)
{
    return reinterpret_cast<const SQLWCHAR*>(text.utf16());
}

bool succeeded(SQLRETURN result)
{
    return result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO;
}

// What the driver said about the handle's last call: the first record's state, every message.
struct Diagnostics {
    QString state;
    QString message;
};

Diagnostics diagnosticsOf(SQLSMALLINT type, SQLHANDLE handle)
{
    Diagnostics out;
    QStringList messages;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
        SQLINTEGER nativeError = 0;
        SQLSMALLINT length = 0;
        if (!succeeded(SQLGetDiagRecW(type, handle, record, state, &nativeError, nullptr, 0, &length)))
            break;
        std::vector<SQLWCHAR> text(std::size_t(length) + 1);
        SQLGetDiagRecW(type, handle, record, state, &nativeError, text.data(), SQLSMALLINT(text.size()), &length);
        if (out.state.isEmpty())
            out.state = QString::fromUtf16(reinterpret_cast<const char16_t*>(state));
        messages.append(QString::fromUtf16(reinterpret_cast<const char16_t*>(text.data()), length).trimmed());
    }
    out.message = messages.isEmpty() ? QStringLiteral("the ODBC driver gave no reason") : messages.join(QLatin1Char(' '));
    return out;
}

// The Qt type Qt's ODBC driver reads a column of the SQL type as.
QMetaType qtTypeOf(SQLSMALLINT sqlType, bool isSigned)
{
    switch (sqlType) {
    case SQL_DECIMAL:
    case SQL_NUMERIC:
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return QMetaType::fromType<double>();
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIT:
        return isSigned ? QMetaType::fromType<int>() : QMetaType::fromType<uint>();
    case SQL_TINYINT:
        return QMetaType::fromType<uint>();
    case SQL_BIGINT:
        return isSigned ? QMetaType::fromType<qlonglong>() : QMetaType::fromType<qulonglong>();
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return QMetaType::fromType<QByteArray>();
    case SQL_DATE:
    case SQL_TYPE_DATE:
        return QMetaType::fromType<QDate>();
    case SQL_TIME:
    case SQL_TYPE_TIME:
        return QMetaType::fromType<QTime>();
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
        return QMetaType::fromType<QDateTime>();
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_GUID:
        return QMetaType::fromType<QString>();
    default:
        return QMetaType::fromType<QByteArray>();
    }
}

// One value bound to a '?' place, held until the statement has run.
struct BoundValue {
    SQLSMALLINT cType = SQL_C_WCHAR;
    SQLSMALLINT sqlType = SQL_WVARCHAR;
    SQLULEN columnSize = 1;
    SQLSMALLINT decimalDigits = 0;
    QByteArray buffer;
    SQLLEN indicator = 0;
};

template <typename T>
QByteArray bytesOf(const T& value)
{
    return QByteArray(reinterpret_cast<const char*>(&value), sizeof value);
}

// NULL as Qt's drivers bind it: also a null text, null bytes and an invalid date or time.
bool isSqlNull(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return value.toString().isNull();
    case QMetaType::QByteArray:
        return value.toByteArray().isNull();
    case QMetaType::QDateTime:
        return !value.toDateTime().isValid();
    case QMetaType::QDate:
        return !value.toDate().isValid();
    case QMetaType::QTime:
        return !value.toTime().isValid();
    default:
        return value.isNull();
    }
}

BoundValue boundValue(const QVariant& value)
{
    BoundValue b;
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
        break;
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong:
        b.cType = SQL_C_SBIGINT;
        b.sqlType = SQL_BIGINT;
        b.columnSize = 19;
        b.buffer = bytesOf(SQLBIGINT(value.toLongLong()));
        break;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        b.cType = SQL_C_UBIGINT;
        b.sqlType = SQL_BIGINT;
        b.columnSize = 20;
        b.buffer = bytesOf(SQLUBIGINT(value.toULongLong()));
        break;
    case QMetaType::Float:
    case QMetaType::Double:
        b.cType = SQL_C_DOUBLE;
        b.sqlType = SQL_DOUBLE;
        b.columnSize = 15;
        b.buffer = bytesOf(SQLDOUBLE(value.toDouble()));
        break;
    case QMetaType::QDate: {
        const QDate d = value.toDate();
        b.cType = SQL_C_TYPE_DATE;
        b.sqlType = SQL_TYPE_DATE;
        b.columnSize = 10;
        b.buffer = bytesOf(DATE_STRUCT{SQLSMALLINT(d.year()), SQLUSMALLINT(d.month()), SQLUSMALLINT(d.day())});
        break;
    }
    case QMetaType::QTime: {
        const QTime t = value.toTime();
        b.cType = SQL_C_TYPE_TIME;
        b.sqlType = SQL_TYPE_TIME;
        b.columnSize = 8;
        b.buffer = bytesOf(TIME_STRUCT{SQLUSMALLINT(t.hour()), SQLUSMALLINT(t.minute()), SQLUSMALLINT(t.second())});
        break;
    }
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        const QDate d = dt.date();
        const QTime t = dt.time();
        b.cType = SQL_C_TYPE_TIMESTAMP;
        b.sqlType = SQL_TYPE_TIMESTAMP;
        b.columnSize = 23;
        b.decimalDigits = 3;
        b.buffer = bytesOf(TIMESTAMP_STRUCT{SQLSMALLINT(d.year()), SQLUSMALLINT(d.month()), SQLUSMALLINT(d.day()),
                                            SQLUSMALLINT(t.hour()), SQLUSMALLINT(t.minute()), SQLUSMALLINT(t.second()),
                                            SQLUINTEGER(t.msec()) * 1000000});
        break;
    }
    case QMetaType::QByteArray:
        b.cType = SQL_C_BINARY;
        b.buffer = value.toByteArray();
        b.sqlType = b.buffer.size() > 2 * kLongestShortText ? SQL_LONGVARBINARY : SQL_VARBINARY;
        b.columnSize = SQLULEN(std::max<qsizetype>(b.buffer.size(), 1));
        break;
    default: {
        const QString text = value.toString();
        b.buffer = QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        b.sqlType = text.size() > kLongestShortText ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
        b.columnSize = SQLULEN(std::max<qsizetype>(text.size(), 1));
        break;
    }
    }
    b.indicator = isSqlNull(value) ? SQL_NULL_DATA : SQLLEN(b.buffer.size());
    return b;
}

struct Column {
    QMetaType qtType;
    SQLSMALLINT sqlType = 0;
    // The value of the current record, as the driver gave it.
    bool isNull = true;
    SQLBIGINT integer = 0;
    SQLUBIGINT unsignedInteger = 0;
    SQLDOUBLE number = 0;
    DATE_STRUCT date{};
    TIME_STRUCT time{};
    TIMESTAMP_STRUCT timestamp{};
    QByteArray bytes;  // a blob, or a text's UTF-16 units
};

QDate dateOf(const DATE_STRUCT& v)
{
    return QDate(v.year, v.month, v.day);
}

QTime timeOf(const TIME_STRUCT& v)
{
    return QTime(v.hour, v.minute, v.second);
}

QDate dateOf(const TIMESTAMP_STRUCT& v)
{
    return QDate(v.year, v.month, v.day);
}

QTime timeOf(const TIMESTAMP_STRUCT& v)
{
    return QTime(v.hour, v.minute, v.second, int(v.fraction / 1000000));
}

}  // namespace

struct OdbcCursor::Private {
    const Connection* connection = nullptr;
    SQLHSTMT statement = SQL_NULL_HSTMT;
    QString sql;
    PositionalText text;
    bool ran = false;
    int commandTimeout = 0;
    int readTimeout = 0;
    QList<FieldInfo> infos;
    std::vector<Column> columns;
    std::vector<BoundValue> bound;
    int rowsAffected = -1;
    // The buffer every long value is read through, made once per statement, not per value.
    mutable QByteArray piece;

    void open(const Connection& connection, const QString& statementText);
    void prepare();

    [[noreturn]] void raise(const QString& what) const
    {
        const Diagnostics d = diagnosticsOf(SQL_HANDLE_STMT, statement);
        // HYT00 is the statement's own time-out; a driver that hands it to the server reports
        // the server's cancellation (57014), which the program never asks for otherwise. HYT01
        // is the connection's wait for the server's answer.
        if (d.state == QLatin1String("HYT00") || (d.state == QLatin1String("57014") && commandTimeout > 0))
            connection->raiseTimedOut(
                QStringLiteral("%1: %2").arg(what, commandTimeoutText(commandTimeout, d.message, sql)));
        if (d.state == QLatin1String("HYT01"))
            connection->raiseTimedOut(QStringLiteral("%1: %2").arg(what, commandTimeoutText(readTimeout, d.message, sql)));
        throw EDatabaseError(QStringLiteral("%1: %2").arg(what, statementErrorText(d.message, sql)));
    }

    void bind(const QVariantList& values)
    {
        SQLSMALLINT places = 0;
        if (!succeeded(SQLNumParams(statement, &places)))
            raise(QStringLiteral("Cannot count the places of the statement"));
        if (places != values.size())
            throw EDatabaseError(QStringLiteral("The statement has %1 places for %2 values (statement: %3)")
                                     .arg(places)
                                     .arg(values.size())
                                     .arg(statementExcerpt(sql)));
        bound.clear();
        bound.reserve(std::size_t(values.size()));
        for (const QVariant& value : values)
            bound.push_back(boundValue(value));
        for (std::size_t i = 0; i < bound.size(); ++i) {
            BoundValue& b = bound[i];
            if (!succeeded(SQLBindParameter(statement, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, b.cType, b.sqlType,
                                            b.columnSize, b.decimalDigits, b.buffer.data(), SQLLEN(b.buffer.size()),
                                            &b.indicator)))
                raise(QStringLiteral("Cannot bind value %1 of the statement").arg(i + 1));
        }
    }

    void afterRun(SQLRETURN result)
    {
        // An UPDATE or DELETE that finds no row answers SQL_NO_DATA.
        if (!succeeded(result) && result != SQL_NO_DATA)
            raise(QStringLiteral("Cannot run the statement"));
        SQLLEN count = -1;
        rowsAffected = succeeded(SQLRowCount(statement, &count)) ? int(count) : -1;
        SQLSMALLINT columnCount = 0;
        if (!succeeded(SQLNumResultCols(statement, &columnCount)))
            raise(QStringLiteral("Cannot read the columns of the result"));
        infos.clear();
        columns.clear();
        for (SQLUSMALLINT i = 1; i <= columnCount; ++i)
            describe(i);
    }

    void describe(SQLUSMALLINT i)
    {
        std::vector<SQLWCHAR> name(256);
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT scale = 0;
        SQLSMALLINT nullable = 0;
        for (;;) {
            if (!succeeded(SQLDescribeColW(statement, i, name.data(), SQLSMALLINT(name.size()), &nameLength, &type,
                                           &size, &scale, &nullable)))
                raise(QStringLiteral("Cannot read column %1 of the result").arg(i));
            if (std::size_t(nameLength) < name.size())
                break;
            name.resize(std::size_t(nameLength) + 1);
        }
        SQLLEN unsignedFlag = SQL_FALSE;
        SQLColAttributeW(statement, i, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &unsignedFlag);
        Column column;
        column.sqlType = type;
        column.qtType = qtTypeOf(type, unsignedFlag == SQL_FALSE);
        columns.push_back(column);
        FieldInfo info;
        info.name = QString::fromUtf16(reinterpret_cast<const char16_t*>(name.data()), nameLength);
        const int length = size == 0 ? -1 : int(size);
        info.kind = kindOfOdbcColumn(type, length, scale == 0 ? -1 : int(scale), column.qtType);
        info.size = length > 0 ? length : -1;
        infos.append(info);
    }

    // A fixed-size value; false for NULL.
    template <typename T>
    bool fixed(SQLUSMALLINT i, SQLSMALLINT cType, T* out) const
    {
        SQLLEN indicator = 0;
        if (!succeeded(SQLGetData(statement, i, cType, out, sizeof(T), &indicator)))
            raise(QStringLiteral("Cannot read column %1").arg(infos.at(i - 1).name));
        return indicator != SQL_NULL_DATA;
    }

    // A value of any length in pieces; false for NULL. Texts end each piece with a terminator.
    bool variable(SQLUSMALLINT i, SQLSMALLINT cType, QByteArray* out) const
    {
        const SQLLEN terminator = cType == SQL_C_WCHAR ? SQLLEN(sizeof(SQLWCHAR)) : 0;
        if (piece.isEmpty())
            piece = QByteArray(kChunk, Qt::Uninitialized);
        // Keeps its room for the next record's value.
        out->resize(0);
        for (;;) {
            SQLLEN indicator = 0;
            const SQLRETURN result = SQLGetData(statement, i, cType, piece.data(), kChunk, &indicator);
            if (result == SQL_NO_DATA)
                return true;
            if (!succeeded(result))
                raise(QStringLiteral("Cannot read column %1").arg(infos.at(i - 1).name));
            if (indicator == SQL_NULL_DATA)
                return false;
            const SQLLEN room = kChunk - terminator;
            const SQLLEN got = indicator == SQL_NO_TOTAL || indicator > room ? room : indicator;
            out->append(piece.constData(), got);
            if (result == SQL_SUCCESS)
                return true;
        }
    }

    // Reads value i of the record into its column.
    void read(SQLUSMALLINT i)
    {
        Column& column = columns[i - 1];
        switch (column.qtType.id()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
            column.isNull = !fixed(i, SQL_C_SBIGINT, &column.integer);
            return;
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            column.isNull = !fixed(i, SQL_C_UBIGINT, &column.unsignedInteger);
            return;
        case QMetaType::Double:
            column.isNull = !fixed(i, SQL_C_DOUBLE, &column.number);
            return;
        case QMetaType::QDate:
            column.isNull = !fixed(i, SQL_C_TYPE_DATE, &column.date);
            return;
        case QMetaType::QTime:
            column.isNull = !fixed(i, SQL_C_TYPE_TIME, &column.time);
            return;
        case QMetaType::QDateTime:
            column.isNull = !fixed(i, SQL_C_TYPE_TIMESTAMP, &column.timestamp);
            return;
        case QMetaType::QByteArray:
            column.isNull = !variable(i, SQL_C_BINARY, &column.bytes);
            return;
        default:
            column.isNull = !variable(i, SQL_C_WCHAR, &column.bytes);
            return;
        }
    }

    QVariant value(const Column& column) const
    {
        const QMetaType type = column.qtType;
        if (column.isNull)
            return QVariant(type);
        switch (type.id()) {
        case QMetaType::Int:
            return int(column.integer);
        case QMetaType::LongLong:
            return qlonglong(column.integer);
        case QMetaType::UInt:
            return uint(column.unsignedInteger);
        case QMetaType::ULongLong:
            return qulonglong(column.unsignedInteger);
        case QMetaType::Double:
            return double(column.number);
        case QMetaType::QDate:
            return dateOf(column.date);
        case QMetaType::QTime:
            return timeOf(column.time);
        case QMetaType::QDateTime:
            return QDateTime(dateOf(column.timestamp), timeOf(column.timestamp));
        case QMetaType::QByteArray:
            return column.bytes;
        default:
            // As Qt's driver reads it: a byte-order mark first is dropped or swaps the bytes.
            return QString::fromUtf16(textOf(column).utf16(), textOf(column).size());
        }
    }

    static QStringView textOf(const Column& column)
    {
        return QStringView(reinterpret_cast<const char16_t*>(column.bytes.constData()), column.bytes.size() / 2);
    }

    static Cell cell(const Column& column)
    {
        Cell cell;
        if (column.isNull) {
            cell.type = Cell::Type::Null;
            return cell;
        }
        switch (column.qtType.id()) {
        case QMetaType::Int:
            cell.type = Cell::Type::Integer;
            cell.integer = int(column.integer);
            break;
        case QMetaType::LongLong:
            cell.type = Cell::Type::Integer;
            cell.integer = column.integer;
            break;
        case QMetaType::UInt:
            cell.type = Cell::Type::Unsigned;
            cell.unsignedInteger = uint(column.unsignedInteger);
            break;
        case QMetaType::ULongLong:
            cell.type = Cell::Type::Unsigned;
            cell.unsignedInteger = column.unsignedInteger;
            break;
        case QMetaType::Double:
            cell.type = Cell::Type::Double;
            cell.number = column.number;
            break;
        case QMetaType::QDate:
            cell.type = Cell::Type::Date;
            cell.date = dateOf(column.date);
            break;
        case QMetaType::QTime:
            cell.type = Cell::Type::Time;
            cell.time = timeOf(column.time);
            break;
        case QMetaType::QDateTime:
            cell.type = Cell::Type::DateTime;
            cell.date = dateOf(column.timestamp);
            cell.time = timeOf(column.timestamp);
            break;
        case QMetaType::QByteArray:
            cell.type = Cell::Type::Bytes;
            cell.bytes = column.bytes;
            break;
        default:
            cell.type = Cell::Type::Utf16;
            cell.text = textOf(column);
            break;
        }
        return cell;
    }
};

void OdbcCursor::Private::open(const Connection& connection, const QString& statementText)
{
    this->connection = &connection;
    sql = statementText;
    text.sql = statementText;
    commandTimeout = connection.commandTimeout();
    readTimeout = connection.settings().readTimeoutSeconds;
    const QVariant handle = connection.isOpen() ? connection.database().driver()->handle() : QVariant();
    if (handle.metaType() != QMetaType::fromType<SQLHANDLE>())
        throw EDatabaseError(QStringLiteral("The connection is no open ODBC connection (statement: %1)")
                                 .arg(statementExcerpt(sql)));
    const SQLHDBC link = *static_cast<const SQLHANDLE*>(handle.constData());
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, link, &statement))) {
        statement = SQL_NULL_HSTMT;
        throw EDatabaseError(QStringLiteral("Cannot start a statement: %1")
                                 .arg(diagnosticsOf(SQL_HANDLE_DBC, link).message));
    }
    // A driver that cannot keep the time-out says so (01S02) or refuses; the statement then
    // runs as the driver lets it, as through Qt's driver.
    SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLULEN(commandTimeout)), 0);
}

void OdbcCursor::Private::prepare()
{
    if (!succeeded(SQLPrepareW(statement, const_cast<SQLWCHAR*>(wide(text.sql)), SQL_NTS)))
        raise(QStringLiteral("Cannot prepare the statement"));
}

OdbcCursor::OdbcCursor(const Connection& connection, const QString& sql) : d(std::make_unique<Private>())
{
    d->open(connection, sql);
    d->prepare();
}

OdbcCursor::OdbcCursor(const Connection& connection, const QString& sql, const Parameters& parameters)
    : d(std::make_unique<Private>())
{
    d->open(connection, sql);
    // Without values the text runs as written, so a colon inside it stays a colon.
    if (parameters.isEmpty()) {
        SQLRETURN ran = SQL_SUCCESS;
        connection.waitFor([&] { ran = SQLExecDirectW(d->statement, const_cast<SQLWCHAR*>(wide(sql)), SQL_NTS); });
        d->afterRun(ran);
        return;
    }
    if (!parameters.arePositional())
        d->text = positionalText(sql, connection.sqlSyntax());
    d->prepare();
    execute(parameters);
}

OdbcCursor::~OdbcCursor()
{
    if (d->statement != SQL_NULL_HSTMT)
        SQLFreeHandle(SQL_HANDLE_STMT, d->statement);
}

void OdbcCursor::execute(const Parameters& parameters)
{
    if (d->ran) {
        SQLFreeStmt(d->statement, SQL_CLOSE);
        SQLFreeStmt(d->statement, SQL_RESET_PARAMS);
    }
    d->ran = true;
    d->bind(placeValues(d->text, parameters));
    SQLRETURN ran = SQL_SUCCESS;
    d->connection->waitFor([&] { ran = SQLExecute(d->statement); });
    d->afterRun(ran);
}

const QList<FieldInfo>& OdbcCursor::columns() const
{
    return d->infos;
}

bool OdbcCursor::fetch()
{
    if (d->columns.empty())
        return false;
    const SQLRETURN fetched = SQLFetch(d->statement);
    if (fetched == SQL_NO_DATA)
        return false;
    if (!succeeded(fetched))
        d->raise(QStringLiteral("Cannot read the next record"));
    for (std::size_t i = 0; i < d->columns.size(); ++i)
        d->read(SQLUSMALLINT(i + 1));
    return true;
}

QVariant OdbcCursor::value(int column) const
{
    return d->value(d->columns[std::size_t(column)]);
}

Cell OdbcCursor::cell(int column) const
{
    return Private::cell(d->columns[std::size_t(column)]);
}

int OdbcCursor::rowsAffected() const
{
    return d->rowsAffected;
}

}  // namespace qmx::db

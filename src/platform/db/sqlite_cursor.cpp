#include "platform/db/sqlite_cursor.h"

#include "platform/db/connection.h"
#include "platform/db/database_error.h"
#include "platform/db/statement.h"
#include "platform/db/statement_timeout.h"
#include "platform/db/utf8_texts.h"

#include <QSqlDriver>
#include <sqlite3.h>

namespace qmx::db {

struct SqliteCursor::Private {
    // The connection the statement was made on; its failures are the connection's.
    const Connection* owner = nullptr;
    // While the statement is open.
    Connection* connection = nullptr;
    sqlite3* database = nullptr;
    sqlite3_stmt* statement = nullptr;
    QString sql;
    QStringList names;
    QStringList types;
    // The statement runs up to its first row at once; next() hands that row out first.
    bool firstHandedOut = false;
    bool atEnd = false;
    // The text values of the last run, which SQLite reads in place (SQLITE_STATIC) for as long
    // as the statement runs.
    Utf8Texts texts;

    [[noreturn]] void raise() const
    {
        raiseStatementFailure(*owner, sqlite3_errcode(database), QString::fromUtf8(sqlite3_errmsg(database)), sql);
    }

    void requireStatement() const
    {
        if (!statement)
            throw EDatabaseError(QStringLiteral("The connection closed before the records were read (statement: %1)")
                                     .arg(statementExcerpt(sql)));
    }

    // The first step of a run is the one that may wait for a lock: the statement then holds
    // what it needs until it is reset.
    void firstStep()
    {
        int result = SQLITE_OK;
        owner->waitFor([&] { result = sqlite3_step(statement); });
        took(result);
    }

    void step() { took(sqlite3_step(statement)); }

    void took(int result)
    {
        if (result == SQLITE_DONE)
            atEnd = true;
        else if (result != SQLITE_ROW)
            raise();
    }

    void bind(const QVariantList& values)
    {
        // Without values the text runs as written, as through Qt's driver.
        if (values.isEmpty()) {
            sqlite3_clear_bindings(statement);
            return;
        }
        if (sqlite3_bind_parameter_count(statement) != values.size())
            throw EDatabaseError(QStringLiteral("The statement has %1 places for %2 values (statement: %3)")
                                     .arg(sqlite3_bind_parameter_count(statement))
                                     .arg(values.size())
                                     .arg(statementExcerpt(sql)));
        texts.reserve(values);
        for (int i = 0; i < int(values.size()); ++i) {
            const QVariant& value = values.at(i);
            int result = SQLITE_OK;
            switch (value.isNull() ? QMetaType::UnknownType : value.metaType().id()) {
            case QMetaType::UnknownType:
                result = sqlite3_bind_null(statement, i + 1);
                break;
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::UInt:
            case QMetaType::ULongLong:
            case QMetaType::Bool:
                result = sqlite3_bind_int64(statement, i + 1, value.toLongLong());
                break;
            case QMetaType::Double:
                result = sqlite3_bind_double(statement, i + 1, value.toDouble());
                break;
            case QMetaType::QByteArray: {
                const QByteArray bytes = value.toByteArray();
                result = sqlite3_bind_blob(statement, i + 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::QString: {
                const QByteArrayView text = texts.append(*static_cast<const QString*>(value.constData()));
                result = sqlite3_bind_text(statement, i + 1, text.data(), int(text.size()), SQLITE_STATIC);
                break;
            }
            default: {
                // A date goes as its text (driverValue), any other value as its string.
                const QByteArray text = driverValue(Backend::SQLite, value).toString().toUtf8();
                result = sqlite3_bind_text(statement, i + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
                break;
            }
            }
            if (result != SQLITE_OK) {
                // No place may keep pointing into a buffer that has moved since the last run.
                sqlite3_clear_bindings(statement);
                raise();
            }
        }
    }

    void describeColumns()
    {
        const int count = sqlite3_column_count(statement);
        for (int i = 0; i < count; ++i) {
            // Qt's driver drops the double quotes of a column's name.
            names.append(QString::fromUtf8(sqlite3_column_name(statement, i)).remove(QLatin1Char('"')));
            types.append(QString::fromUtf8(sqlite3_column_decltype(statement, i)));
        }
    }

    QVariant value(int column) const
    {
        switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            return qint64(sqlite3_column_int64(statement, column));
        case SQLITE_FLOAT:
            return sqlite3_column_double(statement, column);
        case SQLITE_BLOB:
            return QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, column)),
                              sqlite3_column_bytes(statement, column));
        case SQLITE_NULL:
            return QVariant(QMetaType::fromType<QString>());
        default:
            return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                                     sqlite3_column_bytes(statement, column));
        }
    }
};

SqliteCursor::SqliteCursor(Connection& connection, const QString& sql, const QVariantList& values)
    : SqliteCursor(connection, sql, Prepared{})
{
    // Should it raise, the destructor closes the statement.
    run(values);
}

SqliteCursor::SqliteCursor(Connection& connection, const QString& sql, Prepared)
    : d(std::make_unique<Private>())
{
    d->sql = sql;
    d->owner = &connection;
    const QVariant handle = connection.database().driver()->handle();
    d->database = qstrcmp(handle.typeName(), "sqlite3*") == 0 ? *static_cast<sqlite3* const*>(handle.constData())
                                                                : nullptr;
    if (!d->database)
        throw EDatabaseError(QStringLiteral("The connection's handle is a %1, not an SQLite database (statement: %2)")
                                 .arg(QString::fromLatin1(handle.typeName()), statementExcerpt(sql)));
    const QByteArray text = sql.toUtf8();
    const char* tail = nullptr;
    // Reading the schema may wait for a lock.
    int prepared = SQLITE_OK;
    connection.waitFor(
        [&] { prepared = sqlite3_prepare_v2(d->database, text.constData(), int(text.size()), &d->statement, &tail); });
    if (prepared != SQLITE_OK)
        d->raise();
    if (!d->statement)
        throw EDatabaseError(QStringLiteral("The statement is empty (statement: %1)").arg(statementExcerpt(sql)));
    // As Qt's driver: one statement at a time.
    if (!QByteArrayView(tail, text.constData() + text.size() - tail).trimmed().isEmpty()) {
        release();
        throw EDatabaseError(QStringLiteral("Unable to execute multiple statements at a time (statement: %1)")
                                 .arg(statementExcerpt(sql)));
    }
    d->connection = &connection;
    connection.m_sqliteCursors.insert(this);
    d->describeColumns();
}

std::unique_ptr<SqliteCursor> SqliteCursor::prepare(Connection& connection, const QString& sql)
{
    return std::unique_ptr<SqliteCursor>(new SqliteCursor(connection, sql, Prepared{}));
}

void SqliteCursor::run(const QVariantList& values)
{
    d->requireStatement();
    sqlite3_reset(d->statement);
    d->firstHandedOut = false;
    d->atEnd = false;
    d->bind(values);
    d->firstStep();
}

SqliteCursor::~SqliteCursor()
{
    if (d->connection)
        d->connection->m_sqliteCursors.remove(this);
    release();
}

void SqliteCursor::release()
{
    sqlite3_finalize(d->statement);
    d->statement = nullptr;
    d->connection = nullptr;
}

const QStringList& SqliteCursor::columnNames() const
{
    return d->names;
}

const QStringList& SqliteCursor::declaredTypes() const
{
    return d->types;
}

bool SqliteCursor::fetch()
{
    if (d->atEnd)
        return false;
    d->requireStatement();
    if (d->firstHandedOut) {
        d->step();
        if (d->atEnd)
            return false;
    }
    d->firstHandedOut = true;
    return true;
}

QVariant SqliteCursor::value(int column) const
{
    d->requireStatement();
    return d->value(column);
}

Cell SqliteCursor::cell(int column) const
{
    d->requireStatement();
    // The column's value is looked up once: each sqlite3_column_* call looks it up again, with
    // the connection's checks. The connection serves one thread, so the value's unprotected
    // form is safe to read.
    sqlite3_value* value = sqlite3_column_value(d->statement, column);
    Cell cell;
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        cell.type = Cell::Type::Integer;
        cell.integer = sqlite3_value_int64(value);
        break;
    case SQLITE_FLOAT:
        cell.type = Cell::Type::Double;
        cell.number = sqlite3_value_double(value);
        break;
    case SQLITE_NULL:
        cell.type = Cell::Type::Null;
        break;
    case SQLITE_BLOB:
        cell.type = Cell::Type::Bytes;
        cell.bytes = QByteArrayView(static_cast<const char*>(sqlite3_value_blob(value)), sqlite3_value_bytes(value));
        break;
    default:
        cell.type = Cell::Type::Utf8;
        cell.bytes = QByteArrayView(reinterpret_cast<const char*>(sqlite3_value_text(value)),
                                    sqlite3_value_bytes(value));
        break;
    }
    return cell;
}

}  // namespace qmx::db

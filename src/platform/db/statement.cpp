#include "platform/db/statement.h"

#include "platform/db/connection.h"
#include "platform/db/database_error.h"
#include "platform/db/mysql_statement.h"
#include "platform/db/odbc_cursor.h"
#include "platform/db/sqlite_cursor.h"
#include "platform/db/statement_timeout.h"
#include "platform/exception.h"

#include <QDate>
#include <QDateTime>
#include <QSqlError>
#include <QTime>
#include <algorithm>
#include <functional>

namespace qmx::db {
namespace {
const QString kSqliteDateTime = QStringLiteral("yyyy-MM-dd hh:mm:ss");

// What a statement that failed through Qt's driver said.
struct Failure {
    QString text;
    bool timedOut = false;
};

// Without a binder the text is executed as written; with one it is prepared and bound.
bool run(const Connection& connection, const QString& sql, const std::function<void(QSqlQuery&)>& bind,
         QSqlQuery* query, Failure* failure)
{
    if (!connection.isOpen()) {
        failure->text = QStringLiteral("The connection is not open (statement: %1)").arg(statementExcerpt(sql));
        return false;
    }
    *query = QSqlQuery(connection.database());
    query->setForwardOnly(true);
    bool ok = false;
    connection.waitFor([&] {
        if (!bind) {
            ok = query->exec(sql);
        } else if (query->prepare(sql)) {
            bind(*query);
            ok = query->exec();
        }
    });
    if (!ok) {
        *failure = {statementFailureText(connection, query->lastError(), sql),
                    gaveUp(connection, query->lastError())};
        if (failure->timedOut)
            connection.noteTimedOut(failure->text);
    }
    return ok;
}

QSqlQuery runOrRaise(const Connection& connection, const QString& sql, const std::function<void(QSqlQuery&)>& bind)
{
    QSqlQuery query;
    Failure failure;
    if (run(connection, sql, bind, &query, &failure))
        return query;
    if (failure.timedOut)
        throw EStatementTimedOut(failure.text);
    throw EDatabaseError(failure.text);
}

Parameters positional(const QVariantList& values)
{
    Parameters parameters;
    for (const QVariant& value : values)
        parameters.add(value);
    return parameters;
}

bool isOdbc(const Connection& connection)
{
    return connection.isOpen() && connection.backend() == Backend::Odbc;
}
}  // namespace

void Parameters::set(const QString& name, const QVariant& value)
{
    const QString key = name.startsWith(QLatin1Char(':')) ? name : QLatin1Char(':') + name;
    for (auto& item : m_items) {
        if (item.first == key) {
            item.second = value;
            return;
        }
    }
    m_items.append({key, value});
}

bool Parameters::arePositional() const
{
    return !m_items.isEmpty()
        && std::all_of(m_items.cbegin(), m_items.cend(), [](const auto& item) { return item.first.isEmpty(); });
}

QVariantList Parameters::values() const
{
    QVariantList out;
    for (const auto& item : m_items)
        out.append(item.second);
    return out;
}

QVariant driverValue(Backend backend, const QVariant& value)
{
    if (backend != Backend::SQLite || value.isNull())
        return value;
    switch (value.metaType().id()) {
    case QMetaType::QDateTime:
        return value.toDateTime().toString(kSqliteDateTime);
    case QMetaType::QDate:
        return QDateTime(value.toDate(), QTime(0, 0)).toString(kSqliteDateTime);
    case QMetaType::QTime:
        return value.toTime().toString(QStringLiteral("hh:mm:ss"));
    default:
        return value;
    }
}

int executeStatement(const Connection& connection, const QString& sql, const Parameters& parameters)
{
    if (isOdbc(connection))
        return OdbcCursor(connection, sql, parameters).rowsAffected();
    return runStatement(connection, sql, parameters).numRowsAffected();
}

bool tryExecuteStatement(const Connection& connection, const QString& sql, const QVariantList& values,
                         int* rowsAffected, QString* error)
{
    return tryExecuteStatement(connection, sql, positional(values), rowsAffected, error);
}

bool tryExecuteStatement(const Connection& connection, const QString& sql, const Parameters& parameters,
                         int* rowsAffected, QString* error)
{
    // The caller expects the refusal and reports it in its own words.
    const QuietRaises quiet;
    try {
        *rowsAffected = executeStatement(connection, sql, parameters);
        return true;
    } catch (const EDatabaseError& e) {
        *error = e.message();
        return false;
    }
}

QSqlQuery runStatement(const Connection& connection, const QString& sql, const Parameters& parameters)
{
    if (parameters.isEmpty())
        return runOrRaise(connection, sql, {});
    const Backend backend = connection.backend();
    return runOrRaise(connection, sql, [&](QSqlQuery& query) {
        for (const auto& [name, value] : parameters.items()) {
            if (name.isEmpty())
                query.addBindValue(driverValue(backend, value));
            else
                query.bindValue(name, driverValue(backend, value));
        }
    });
}

PreparedStatement::PreparedStatement(const Connection& connection, const QString& sql)
    : m_connection(&connection), m_backend(connection.backend()), m_sql(sql)
{
    if (!connection.isOpen())
        throw EDatabaseError(QStringLiteral("The connection is not open (statement: %1)").arg(statementExcerpt(sql)));
    if (isOdbc(connection))
        m_odbc = std::make_unique<OdbcCursor>(connection, sql);
    else if (m_backend == Backend::SQLite)
        // The statement joins the connection's open statements, to be closed with it.
        m_sqlite = SqliteCursor::prepare(const_cast<Connection&>(connection), sql);
    else
        m_mysql = std::make_unique<MySqlStatement>(connection, sql);
}

PreparedStatement::~PreparedStatement() = default;

bool PreparedStatement::tryExecute(const QVariantList& values, QString* error)
{
    m_timedOut = false;
    // A refusal is the answer here, as it is through Qt's driver: nothing is announced.
    const QuietRaises quiet;
    try {
        if (m_odbc)
            m_odbc->execute(positional(values));
        else if (m_sqlite)
            m_sqlite->run(values);
        else if (MySqlStatement::binds(values))
            m_mysql->execute(values);
        else
            return tryExecuteThroughQt(values, error);
        return true;
    } catch (const EDatabaseError& e) {
        m_timedOut = dynamic_cast<const EStatementTimedOut*>(&e) != nullptr;
        *error = e.message();
        return false;
    }
}

bool PreparedStatement::tryExecuteThroughQt(const QVariantList& values, QString* error)
{
    // Kept once prepared: a statement that could not be prepared is prepared again next time.
    std::optional<QSqlQuery> unprepared;
    if (!m_query) {
        unprepared.emplace(m_connection->database());
        unprepared->setForwardOnly(true);
    }
    QSqlQuery& query = m_query ? *m_query : *unprepared;
    bool prepared = true;
    bool ok = false;
    m_connection->waitFor([&] {
        if (unprepared)
            prepared = query.prepare(m_sql);
        if (!prepared)
            return;
        for (qsizetype i = 0; i < values.size(); ++i)
            query.bindValue(int(i), driverValue(m_backend, values[i]));
        ok = query.exec();
    });
    if (unprepared && prepared)
        m_query = std::move(unprepared);
    if (ok)
        return true;
    const QSqlError failure = (m_query ? *m_query : *unprepared).lastError();
    m_timedOut = gaveUp(*m_connection, failure);
    if (!prepared && !m_timedOut)
        throw EDatabaseError(statementErrorText(failure, m_sql));
    *error = statementFailureText(*m_connection, failure, m_sql);
    if (m_timedOut)
        m_connection->noteTimedOut(*error);
    return false;
}

}  // namespace qmx::db

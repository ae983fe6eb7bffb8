#pragma once

#include "platform/db/backend.h"

#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <utility>

namespace qmx::db {

class Connection;
class MySqlStatement;
class OdbcCursor;
class SqliteCursor;

// Parameters of a statement: named ones, written ":Name" in its text (the name is given with
// or without its colon), or values for its '?' places in order; a statement takes one kind.
class Parameters {
public:
    void set(const QString& name, const QVariant& value);
    // The value of the next '?' place.
    void add(const QVariant& value) { m_items.append({QString(), value}); }
    void clear() { m_items.clear(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    // Whether there are values and all are for '?' places; values() gives them in order.
    bool arePositional() const;
    QVariantList values() const;
    const QList<std::pair<QString, QVariant>>& items() const { return m_items; }

private:
    QList<std::pair<QString, QVariant>> m_items;
};

// The value as the driver should receive it. SQLite stores dates as text
// "yyyy-MM-dd hh:mm:ss" (a date at midnight, a time as "hh:mm:ss") so that they compare
// with the date literals of the SQL.
QVariant driverValue(Backend backend, const QVariant& value);

// Runs a statement that returns no rows and gives the number of rows it changed (-1 when the
// driver cannot tell). Without parameters the text goes to the database as written, so a colon
// inside it stays a colon; with parameters the text is prepared and ":Name" or '?' places take
// their values. On ODBC it runs on a statement of its own with the command time-out
// (OdbcCursor). Raises EDatabaseError with the driver's message and the statement's first part.
int executeStatement(const Connection& connection, const QString& sql, const Parameters& parameters);

// The same without raising, and without announcing the refusal (QuietRaises): false with the
// error text in *error. '?' places take the values in order.
bool tryExecuteStatement(const Connection& connection, const QString& sql, const QVariantList& values,
                         int* rowsAffected, QString* error);
bool tryExecuteStatement(const Connection& connection, const QString& sql, const Parameters& parameters,
                         int* rowsAffected, QString* error);

// Runs a statement through Qt's driver and returns its (forward-only) query, as
// executeStatement does. For SQLite and MySQL connections: Qt's ODBC driver cannot give a
// statement the command time-out, so ODBC statements go through OdbcCursor.
QSqlQuery runStatement(const Connection& connection, const QString& sql, const Parameters& parameters);

// A statement prepared once and run once per row, its '?' places taking the values in order: a
// block of rows costs one parse, not one per row. On SQLite it runs straight on SQLite's own
// statement (SqliteCursor): Qt's driver names every '?' place, and SQLite looks each name up
// among the ones before it, which grows with the square of the places of a statement of many rows.
// On MySQL it runs on the client library's statement (MySqlStatement) when it can bind the values
// as Qt's driver does, else through Qt's driver.
class PreparedStatement {
public:
    // Raises EDatabaseError when the connection is closed or the database refuses the text.
    PreparedStatement(const Connection& connection, const QString& sql);
    ~PreparedStatement();

    // Runs it with the values; false with the error text in *error, nothing raised or announced.
    bool tryExecute(const QVariantList& values, QString* error);
    // The last run failed because it gave up waiting (EStatementTimedOut).
    bool timedOut() const { return m_timedOut; }

private:
    // For values MySqlStatement cannot bind; raises when the database refuses the text.
    bool tryExecuteThroughQt(const QVariantList& values, QString* error);

    const Connection* m_connection;
    Backend m_backend;
    QString m_sql;
    std::optional<QSqlQuery> m_query;  // prepared at the first run through Qt's driver
    std::unique_ptr<OdbcCursor> m_odbc;
    bool m_timedOut = false;
    std::unique_ptr<SqliteCursor> m_sqlite;
    std::unique_ptr<MySqlStatement> m_mysql;
};

}  // namespace qmx::db

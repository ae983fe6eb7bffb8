#pragma once

#include "platform/db/statement.h"

#include <QString>
#include <QVariant>

namespace qmx::db {

class Connection;

// A statement that returns no rows (DDL, INSERT, UPDATE, DELETE), run on a connection.
class Command {
public:
    explicit Command(Connection& connection) : m_connection(connection) {}

    void setText(const QString& sql) { m_text = sql; }
    const QString& text() const { return m_text; }

    // A value for the place ":name" of the text (a QByteArray is a blob, a QDateTime a date;
    // a null QVariant is NULL). Parameters stay set for the next execute.
    void setParameter(const QString& name, const QVariant& value) { m_parameters.set(name, value); }
    void clearParameters() { m_parameters.clear(); }

    // Runs the text; without parameters it is sent as written. Returns the number of rows
    // changed (-1 when the driver cannot tell). Raises EDatabaseError.
    int execute();

private:
    Connection& m_connection;
    QString m_text;
    Parameters m_parameters;
};

}  // namespace qmx::db

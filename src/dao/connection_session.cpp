#include "dao/connection_session.h"

#include "platform/db/command.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/statement.h"

namespace qmx {

QString ConnectionSession::connectionString() const
{
    return m_connection.connectionString();
}

bool ConnectionSession::isOpen() const
{
    return m_connection.isOpen();
}

int ConnectionSession::execute(const QString& sql, const db::Parameters& parameters)
{
    db::Command command(m_connection);
    command.setText(sql);
    for (const auto& [name, value] : parameters.items())
        command.setParameter(name, value);
    return command.execute();
}

bool ConnectionSession::tryExecuteWithoutWaiting(const QString& sql, const db::Parameters& parameters, QString* error)
{
    if (!m_connection.isOpen()) {
        *error = QStringLiteral("The POS database is not connected");
        return false;
    }
    const db::NoLockWait noWait(m_connection);
    int rows = 0;
    return db::tryExecuteStatement(m_connection, sql, parameters, &rows, error);
}

SqlRows ConnectionSession::open(const QString& sql, const db::Parameters& parameters)
{
    db::Dataset dataset(m_connection);
    dataset.setCommandText(sql);
    for (const auto& [name, value] : parameters.items())
        dataset.setParameter(name, value);
    dataset.open();
    QList<db::FieldInfo> columns;
    for (int i = 0; i < dataset.fieldCount(); ++i)
        columns.append(dataset.fieldInfo(i));
    SqlRows rows(columns);
    for (; !dataset.eof(); dataset.next()) {
        QList<db::Field> row;
        row.reserve(columns.size());
        for (int i = 0; i < dataset.fieldCount(); ++i)
            row.append(dataset.field(i));
        rows.append(std::move(row));
    }
    return rows;
}

QStringList ConnectionSession::tableNames()
{
    return m_connection.tableNames();
}

void ConnectionSession::setCommandTimeout(int seconds)
{
    m_connection.setCommandTimeout(seconds);
}

bool ConnectionSession::transactionLost() const
{
    return m_connection.transactionLost();
}

void ConnectionSession::setSqlSyntax(const db::SqlSyntax& syntax)
{
    m_connection.setSqlSyntax(syntax);
}

void ConnectionSession::beginTransaction()
{
    // A caller that already holds a transaction on the connection makes this work part of it,
    // so a step that commits on its own can run inside a larger unit of work.
    if (m_connection.inTransaction()) {
        ++m_joined;
        return;
    }
    m_connection.beginTransaction();
}

void ConnectionSession::commitTransaction()
{
    if (m_joined > 0) {
        --m_joined;  // the outer transaction commits
        return;
    }
    m_connection.commitTransaction();
}

void ConnectionSession::rollbackTransaction()
{
    if (m_joined > 0) {
        // The whole unit of work is undone; the outer commit then fails loudly.
        --m_joined;
        if (m_connection.inTransaction())
            m_connection.rollbackTransaction();
        return;
    }
    // A step inside it has undone it already.
    if (m_connection.inTransaction())
        m_connection.rollbackTransaction();
}

}  // namespace qmx

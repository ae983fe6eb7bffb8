#pragma once

#include "dao/sql_session.h"

namespace qmx::db {
class Connection;
}

namespace qmx {

// The statements of the data-access layer on the program's POS connection. The connection
// must outlive the session. A transaction begun while the connection is already in one joins
// it: its commit leaves the outer one to commit, its rollback undoes the outer one.
class ConnectionSession : public SqlSession {
public:
    explicit ConnectionSession(db::Connection& connection) : m_connection(connection) {}

    db::Connection& connection() const { return m_connection; }

    QString connectionString() const override;
    bool isOpen() const override;
    int execute(const QString& sql, const db::Parameters& parameters) override;
    // Under db::NoLockWait, through db::tryExecuteStatement.
    bool tryExecuteWithoutWaiting(const QString& sql, const db::Parameters& parameters, QString* error) override;
    SqlRows open(const QString& sql, const db::Parameters& parameters) override;
    QStringList tableNames() override;
    void setCommandTimeout(int seconds) override;
    bool transactionLost() const override;
    void setSqlSyntax(const db::SqlSyntax& syntax) override;
    void beginTransaction() override;
    void commitTransaction() override;
    void rollbackTransaction() override;

private:
    db::Connection& m_connection;
    int m_joined = 0;  // transactions begun inside one already running
};

}  // namespace qmx

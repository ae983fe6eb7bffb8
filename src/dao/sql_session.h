#pragma once

#include "platform/db/field.h"
#include "platform/db/sql_syntax.h"
#include "platform/db/statement.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace qmx {

// The rows a query returned, read whole.
class SqlRows {
public:
    SqlRows() = default;
    explicit SqlRows(QList<db::FieldInfo> columns) : m_columns(std::move(columns)) {}

    // One field per column, in column order.
    void append(QList<db::Field> row);

    const QList<db::FieldInfo>& columns() const { return m_columns; }
    qsizetype size() const { return m_rows.size(); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    // Column names are matched without regard to case.
    bool hasColumn(const QString& name) const;
    // Raises EDatabaseError when the query has no such column.
    const db::Field& field(qsizetype row, const QString& name) const;

private:
    QList<db::FieldInfo> m_columns;
    QList<QList<db::Field>> m_rows;
};

// The statements of the data-access layer go through this: the POS connection in the
// program, a recorder in tests. Every failure raises EDatabaseError.
class SqlSession {
public:
    virtual ~SqlSession() = default;

    // The stored connection string, as it is.
    virtual QString connectionString() const = 0;
    virtual bool isOpen() const = 0;
    // Runs a statement that returns no rows. Without parameters the text goes to the database
    // as written (a colon stays a colon); with them, ":Name" places take their values.
    // Returns the number of rows changed, -1 when the driver cannot tell.
    virtual int execute(const QString& sql, const db::Parameters& parameters) = 0;
    // Runs a statement that must not hold the program up: it does not wait for a lock another
    // session holds, and its failure is its answer, not a raise. False with the reason in
    // *error. Sessions that cannot keep from waiting run it as execute does.
    virtual bool tryExecuteWithoutWaiting(const QString& sql, const db::Parameters& parameters, QString* error);
    // Runs a query and returns all its rows.
    virtual SqlRows open(const QString& sql, const db::Parameters& parameters) = 0;
    // The database's tables as it spells them, system tables left out.
    virtual QStringList tableNames() = 0;
    // Seconds every statement may wait for a lock another session holds; 0 without end.
    virtual void setCommandTimeout(int seconds) = 0;
    // Whether the database itself has ended the transaction under way, undoing all of it (a
    // statement it refused took the whole transaction with it); false where it cannot tell.
    virtual bool transactionLost() const { return false; }
    // How the database reads a statement's text: the plugin's dialect, so that the ":Name"
    // places the connection finds for its driver are those the database reads.
    virtual void setSqlSyntax(const db::SqlSyntax& syntax) = 0;
    // One transaction at a time.
    virtual void beginTransaction() = 0;
    virtual void commitTransaction() = 0;
    virtual void rollbackTransaction() = 0;
};

// Rolls its transaction back on destruction unless commit() ran first.
class SessionTransaction {
public:
    explicit SessionTransaction(SqlSession& session) : m_session(session) { m_session.beginTransaction(); }
    ~SessionTransaction();
    SessionTransaction(const SessionTransaction&) = delete;
    SessionTransaction& operator=(const SessionTransaction&) = delete;

    void commit();

private:
    SqlSession& m_session;
    bool m_done = false;
};

// Stands for the POS connection before there is one: closed, and every statement raises.
class DisconnectedSession : public SqlSession {
public:
    QString connectionString() const override { return {}; }
    bool isOpen() const override { return false; }
    int execute(const QString& sql, const db::Parameters& parameters) override;
    SqlRows open(const QString& sql, const db::Parameters& parameters) override;
    QStringList tableNames() override;
    void setCommandTimeout(int) override {}
    void setSqlSyntax(const db::SqlSyntax&) override {}
    void beginTransaction() override;
    void commitTransaction() override;
    void rollbackTransaction() override;
};

}  // namespace qmx

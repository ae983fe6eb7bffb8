#pragma once

#include "dao/dao_types.h"
#include "dao/sql_session.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace qmx::test {

// A SqlSession that runs nothing: it records every statement, answers table-existence and
// query questions from what the test set up, and fails on demand.
//
//     RecordingSession db(QStringLiteral("Provider=SQLOLEDB;Data Source=pos"));
//     db.setTables({"Item", "Customer"});
//     db.failOn("CREATE INDEX", "index exists");
//     ... run the plugin ...
//     EXPECT_EQ(db.texts(), (QStringList{"CREATE TABLE ..."}));
class RecordingSession : public SqlSession {
public:
    struct Statement {
        QString text;
        db::Parameters parameters;
        bool query = false;  // run through open()
    };

    explicit RecordingSession(QString connectionString = {}, bool open = true);

    void setConnectionString(const QString& connectionString) { m_connectionString = connectionString; }
    void setOpen(bool open) { m_open = open; }

    // The tables tableNames() lists; hasTable compares without regard to case.
    void setTables(const QStringList& tables) { m_tables = tables; }
    void addTable(const QString& table) { m_tables.append(table); }
    bool hasTable(const QString& table) const;
    // A table-exists test for a plugin tested without the facade.
    TQuillSyncDAOFuncExists tableExistsTest() const;
    int tableListReads() const { return m_tableListReads; }

    // Every statement whose text contains the fragment (ignoring case) raises EDatabaseError
    // with the message; the statement is recorded all the same.
    void failOn(const QString& fragment, const QString& message = QStringLiteral("statement refused"));
    // Every statement and the table list raise: a database that cannot be used.
    void failEverything(const QString& message);
    // A query whose text contains the fragment returns the rows (the first match wins);
    // other queries return no rows.
    void answer(const QString& fragment, const SqlRows& rows);
    // The same, once a statement whose text contains `earlier` has run (a row the program
    // inserted and then reads).
    void answerAfter(const QString& earlier, const QString& fragment, const SqlRows& rows);
    // What execute() reports as changed rows (1 unless set).
    void setRowsAffected(int rows) { m_rowsAffected = rows; }

    const QList<Statement>& statements() const { return m_statements; }
    // The texts of all statements and queries, in order.
    QStringList texts() const;
    void clear()
    {
        m_statements.clear();
        m_journal.clear();
    }

    QString connectionString() const override { return m_connectionString; }
    bool isOpen() const override { return m_open; }
    int execute(const QString& sql, const db::Parameters& parameters) override;
    SqlRows open(const QString& sql, const db::Parameters& parameters) override;
    QStringList tableNames() override;
    // The last command time-out set; 0 before any.
    void setCommandTimeout(int seconds) override { m_commandTimeout = seconds; }
    int commandTimeout() const { return m_commandTimeout; }
    void setSqlSyntax(const db::SqlSyntax&) override {}
    // Recorded apart from the statements, as "BEGIN", "COMMIT" and "ROLLBACK".
    void beginTransaction() override { transactionStep(QStringLiteral("BEGIN")); }
    void commitTransaction() override { transactionStep(QStringLiteral("COMMIT")); }
    void rollbackTransaction() override { transactionStep(QStringLiteral("ROLLBACK")); }
    const QStringList& transactionSteps() const { return m_transactionSteps; }
    // The statements' texts and the transaction steps, in the order they came.
    const QStringList& journal() const { return m_journal; }

private:
    void record(const QString& sql, const db::Parameters& parameters, bool query);
    void transactionStep(const QString& step);
    bool ran(const QString& fragment) const;

    QString m_connectionString;
    bool m_open;
    QStringList m_tables;
    int m_tableListReads = 0;
    QList<std::pair<QString, QString>> m_failures;
    QString m_failEverything;
    struct Answer {
        QString after;  // empty: from the start
        QString fragment;
        SqlRows rows;
    };
    QList<Answer> m_answers;
    int m_rowsAffected = 1;
    int m_commandTimeout = 0;
    QList<Statement> m_statements;
    QStringList m_transactionSteps;
    QStringList m_journal;
};

// Rows for answer(): the columns and, per row, one value per column (kinds from the values
// of the first row).
SqlRows makeRows(const QStringList& columns, const QList<QVariantList>& values);

}  // namespace qmx::test

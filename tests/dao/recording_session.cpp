#include "recording_session.h"

#include "platform/db/database_error.h"
#include "platform/db/field_kind.h"

#include <algorithm>

namespace qmx::test {

RecordingSession::RecordingSession(QString connectionString, bool open)
    : m_connectionString(std::move(connectionString)), m_open(open)
{
}

bool RecordingSession::hasTable(const QString& table) const
{
    return m_tables.contains(table, Qt::CaseInsensitive);
}

TQuillSyncDAOFuncExists RecordingSession::tableExistsTest() const
{
    return [this](const QString& table) { return hasTable(table); };
}

void RecordingSession::failOn(const QString& fragment, const QString& message)
{
    m_failures.append({fragment, message});
}

void RecordingSession::failEverything(const QString& message)
{
    m_failEverything = message;
}

void RecordingSession::answer(const QString& fragment, const SqlRows& rows)
{
    m_answers.append({QString(), fragment, rows});
}

void RecordingSession::answerAfter(const QString& earlier, const QString& fragment, const SqlRows& rows)
{
    m_answers.append({earlier, fragment, rows});
}

bool RecordingSession::ran(const QString& fragment) const
{
    return std::any_of(m_statements.begin(), m_statements.end(), [&fragment](const Statement& statement) {
        return statement.text.contains(fragment, Qt::CaseInsensitive);
    });
}

void RecordingSession::transactionStep(const QString& step)
{
    m_transactionSteps.append(step);
    m_journal.append(step);
}

QStringList RecordingSession::texts() const
{
    QStringList out;
    for (const Statement& statement : m_statements)
        out.append(statement.text);
    return out;
}

void RecordingSession::record(const QString& sql, const db::Parameters& parameters, bool query)
{
    m_statements.append({sql, parameters, query});
    m_journal.append(sql);
    if (!m_failEverything.isEmpty())
        throw db::EDatabaseError(m_failEverything);
    if (!m_open)
        throw db::EDatabaseError(QStringLiteral("The connection is not open"));
    for (const auto& [fragment, message] : m_failures) {
        if (sql.contains(fragment, Qt::CaseInsensitive))
            throw db::EDatabaseError(message);
    }
}

int RecordingSession::execute(const QString& sql, const db::Parameters& parameters)
{
    record(sql, parameters, false);
    return m_rowsAffected;
}

SqlRows RecordingSession::open(const QString& sql, const db::Parameters& parameters)
{
    record(sql, parameters, true);
    for (const Answer& answer : m_answers) {
        if (sql.contains(answer.fragment, Qt::CaseInsensitive) && (answer.after.isEmpty() || ran(answer.after)))
            return answer.rows;
    }
    return {};
}

QStringList RecordingSession::tableNames()
{
    ++m_tableListReads;
    if (!m_failEverything.isEmpty())
        throw db::EDatabaseError(m_failEverything);
    if (!m_open)
        throw db::EDatabaseError(QStringLiteral("The connection is not open"));
    return m_tables;
}

SqlRows makeRows(const QStringList& columns, const QList<QVariantList>& values)
{
    QList<db::FieldInfo> infos;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const QVariant first = values.isEmpty() ? QVariant() : values.first().value(i);
        infos.append({columns.at(i), first.isValid() ? db::kindOfValue(first) : db::FieldKind::Text, -1});
    }
    SqlRows rows(infos);
    for (const QVariantList& row : values) {
        QList<db::Field> fields;
        for (qsizetype i = 0; i < infos.size(); ++i)
            fields.append(db::Field(infos.at(i), row.value(i)));
        rows.append(fields);
    }
    return rows;
}

}  // namespace qmx::test

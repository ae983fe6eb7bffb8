#include "dao/sql_session.h"

#include "platform/db/database_error.h"

namespace qmx {
namespace {
[[noreturn]] void raiseNotConnected(const QString& statement)
{
    throw db::EDatabaseError(
        QStringLiteral("The POS database is not connected (statement: %1)").arg(db::statementExcerpt(statement)));
}
}  // namespace

bool SqlSession::tryExecuteWithoutWaiting(const QString& sql, const db::Parameters& parameters, QString* error)
{
    const QuietRaises quiet;
    try {
        execute(sql, parameters);
        return true;
    } catch (const std::exception& e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
}

void SqlRows::append(QList<db::Field> row)
{
    m_rows.append(std::move(row));
}

bool SqlRows::hasColumn(const QString& name) const
{
    for (const db::FieldInfo& column : m_columns) {
        if (column.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

const db::Field& SqlRows::field(qsizetype row, const QString& name) const
{
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        if (m_columns.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return m_rows.at(row).at(i);
    }
    throw db::EDatabaseError(QStringLiteral("The query has no column \"%1\"").arg(name));
}

int DisconnectedSession::execute(const QString& sql, const db::Parameters&)
{
    raiseNotConnected(sql);
}

SqlRows DisconnectedSession::open(const QString& sql, const db::Parameters&)
{
    raiseNotConnected(sql);
}

QStringList DisconnectedSession::tableNames()
{
    throw db::EDatabaseError(QStringLiteral("The POS database is not connected, so its tables cannot be listed"));
}

void DisconnectedSession::beginTransaction()
{
    throw db::EDatabaseError(QStringLiteral("The POS database is not connected, so no transaction can begin"));
}

void DisconnectedSession::commitTransaction()
{
    throw db::EDatabaseError(QStringLiteral("The POS database is not connected, so no transaction can be committed"));
}

void DisconnectedSession::rollbackTransaction()
{
    throw db::EDatabaseError(QStringLiteral("The POS database is not connected, so no transaction can be rolled back"));
}

SessionTransaction::~SessionTransaction()
{
    if (m_done)
        return;
    try {
        m_session.rollbackTransaction();
    } catch (...) {
        // Nothing may leave a destructor; the failure that ended the work is reported.
    }
}

void SessionTransaction::commit()
{
    m_session.commitTransaction();
    m_done = true;
}

}  // namespace qmx

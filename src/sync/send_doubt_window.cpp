#include "sync/send_doubt_window.h"

#include "common/xml_helpers.h"
#include "dao/dao_base.h"
#include "dao/sql_session.h"
#include "sync/cache_markers.h"

namespace qmx {

SendDoubtWindow::SendDoubtWindow(SqlSession& session, const TQuillSyncDAOBase& dao, const QString& cacheTable,
                                 bool dateChecksum, bool resendTimes, QDateTime now)
    : m_session(session),
      m_dao(dao),
      m_cacheTable(cacheTable),
      m_dateChecksum(dateChecksum),
      m_resendTimes(resendTimes),
      m_now(std::move(now))
{
}

bool SendDoubtWindow::mayResend(const QString& key)
{
    if (!m_until)
        load();
    const auto found = m_until->constFind(key);
    if (found == m_until->cend() || m_now.toSecsSinceEpoch() >= *found)
        return true;
    ++m_held;
    const QDateTime until = QDateTime::fromSecsSinceEpoch(*found);
    if (!m_heldUntil.isValid() || until > m_heldUntil)
        m_heldUntil = until;
    return false;
}

QString SendDoubtWindow::heldBackNotice(const QString& step) const
{
    if (m_held == 0)
        return {};
    return QStringLiteral("%1 : %2 records whose last send is in doubt are not sent before %3: the web store may "
                          "still be running the call that left them in doubt")
        .arg(step, QString::number(m_held), regionalDateTimeText(m_heldUntil));
}

void SendDoubtWindow::load()
{
    m_until.emplace();
    if (!m_resendTimes)
        return;
    db::Parameters doubt;
    doubt.set(QStringLiteral("Doubt"), doubtChecksum(m_dateChecksum));
    const QString until = m_dao.escapeColumnName(kDoubtUntilColumn);
    const SqlRows rows = m_session.open(
        QStringLiteral("SELECT CheckSumID, %1 FROM %2 WHERE Checksum = :Doubt AND %1 IS NOT NULL")
            .arg(until, m_dao.escapeTableName(m_cacheTable)),
        doubt);
    for (qsizetype row = 0; row < rows.size(); ++row)
        m_until->insert(rows.field(row, QStringLiteral("CheckSumID")).asString(),
                        rows.field(row, kDoubtUntilColumn).asInt64());
}

}  // namespace qmx

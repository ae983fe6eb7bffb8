#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <optional>

namespace qmx {

class SqlSession;
class TQuillSyncDAOBase;

// Whether a record whose send is in doubt may be sent again yet: not while the call that left
// it in doubt could still be running on the store, which would then apply it after its resend.
// The cache rows in doubt are read on the first record that asks, so a pass with nothing in
// doubt reads nothing more; a row without a time (written by an older version, or kept by a
// cache table without the column) may go at once.
class SendDoubtWindow {
public:
    // resendTimes: the cache table has the column of the resend times.
    SendDoubtWindow(SqlSession& session, const TQuillSyncDAOBase& dao, const QString& cacheTable, bool dateChecksum,
                    bool resendTimes, QDateTime now);

    // False, and counted, while the record's last call could still be running.
    bool mayResend(const QString& key);
    // The records held back so far, and the latest time one of them may go.
    int held() const { return m_held; }
    QDateTime heldUntil() const { return m_heldUntil; }
    // What the log says of the records held back by the pass step; empty when there were none.
    QString heldBackNotice(const QString& step) const;

private:
    void load();

    SqlSession& m_session;
    const TQuillSyncDAOBase& m_dao;
    const QString m_cacheTable;
    const bool m_dateChecksum;
    const bool m_resendTimes;
    const QDateTime m_now;
    // The earliest resend time of each key in doubt that has one, once read.
    std::optional<QHash<QString, qint64>> m_until;
    int m_held = 0;
    QDateTime m_heldUntil;
};

}  // namespace qmx

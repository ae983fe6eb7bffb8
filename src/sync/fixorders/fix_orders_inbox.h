#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace qmx {

class SqlSession;

// One row of the order inbox that the POS has not taken yet.
struct WaitingOrder {
    qint64 id = 0;
    QString comment;  // the order number
    QDateTime dateCreated;
};

// The waiting rows (Status 0) of the POS order inbox "Exchange", for repairing orders by hand.
// Every failure raises what the database raises.
class FixOrdersInbox {
public:
    explicit FixOrdersInbox(SqlSession& session) : m_session(session) {}

    // Newest first.
    QList<WaitingOrder> waitingOrders() const;
    // The stored order XML; raises QmxException when the row is no longer waiting.
    QString orderXml(qint64 id) const;
    // Replaces the stored order XML. Raises QmxException, writing nothing, when the POS took
    // the order meanwhile: a taken order is never changed behind its back.
    void saveOrderXml(qint64 id, const QString& xml);

private:
    SqlSession& m_session;
};

}  // namespace qmx

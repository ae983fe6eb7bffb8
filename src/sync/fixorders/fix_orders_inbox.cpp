/*
 * Lists, reads and changes the orders in the Exchange table that still have Status 0. Each
 * statement repeats that condition, so an order whose status changes after it was listed can be
 * neither read nor overwritten here; both attempts raise the same message.
 */
#include "sync/fixorders/fix_orders_inbox.h"

#include "dao/sql_session.h"
#include "platform/exception.h"

namespace qmx {

namespace {

db::Parameters parameters(std::initializer_list<std::pair<const char*, QVariant>> values)
{
    db::Parameters result;
    for (const auto& [name, value] : values)
        result.set(QLatin1String(name), value);
    return result;
}

QString takenMessage(qint64 id)
{
    return QStringLiteral("Order %1 is no longer waiting in the order inbox").arg(id);
}

}  // namespace

QList<WaitingOrder> FixOrdersInbox::waitingOrders() const
{
    // The highest ID comes first.
    const SqlRows rows =
        m_session.open(QStringLiteral("SELECT ID, Comment, DateCreated FROM Exchange WHERE Status = 0 ORDER BY ID DESC"), {});
    QList<WaitingOrder> orders;
    for (qsizetype row = 0; row < rows.size(); ++row)
        orders.append({rows.field(row, QStringLiteral("ID")).asInt64(),
                       rows.field(row, QStringLiteral("Comment")).asString(),
                       rows.field(row, QStringLiteral("DateCreated")).asDateTime()});
    return orders;
}

QString FixOrdersInbox::orderXml(qint64 id) const
{
    const SqlRows rows = m_session.open(QStringLiteral("SELECT Data FROM Exchange WHERE ID = :ID AND Status = 0"),
                                        parameters({{"ID", id}}));
    // No row means that the ID does not exist or that its status is no longer 0; the two cases are
    // not told apart.
    if (rows.isEmpty())
        throw QmxException(takenMessage(id));
    return rows.field(0, QStringLiteral("Data")).asString();
}

void FixOrdersInbox::saveOrderXml(qint64 id, const QString& xml)
{
    // Checking the status within the UPDATE leaves no gap between test and write, and the number
    // of changed rows shows whether the order was still waiting.
    const int changed = m_session.execute(
        QStringLiteral("UPDATE Exchange SET Data = :Data WHERE ID = :ID AND Status = 0"),
        parameters({{"Data", xml}, {"ID", id}}));
    if (changed == 0)
        throw QmxException(takenMessage(id));
}

}  // namespace qmx

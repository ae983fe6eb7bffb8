/*
 * Installs, removes and detects a database trigger that recalculates the committed quantity of
 * items. The functions at the top supply fixed SQL texts; the status methods first ask whether the
 * trigger exists and then act on the answer. Database errors leave triggerExists but are caught by
 * both status methods, which then return false.
 */
#include "ui/options_committed_trigger.h"

#include "dao/sql_session.h"

namespace qmx {

// The query gives one row holding 1 or 0. The type test keeps another kind of object with the same
// name from counting as the trigger.
const QString& CommittedQuantityTrigger::existsQuery()
{
    static const QString sql =
        QStringLiteral("select CASE WHEN exists (select * from sysobjects where id = "
                       "object_id('tr_QuillmartWeboRderCommitted')\n and (type = 'TR')) THEN 1 ELSE 0 END as "
                       "TriggerExists");
    return sql;
}

// The trigger recalculates all items, not just those of the updated Exchange rows. It sums the
// on-order quantities of open orders of types 2, 4 and 5, adds web order quantities with status 0,
// and writes only totals that differ. On-order quantities of 3 and 2 plus a web order of 4 give 9;
// the outer joins give an item without orders 0.
const QString& CommittedQuantityTrigger::createStatement()
{
    static const QString sql = QStringLiteral(
        "CREATE TRIGGER tr_QuillmartWebOrderCommitted ON [Exchange] FOR  UPDATE AS set nocount on SELECT Item.ID AS "
        "item_id,  ISNULL(SUM(CASE WHEN ([Order].Type IN (2, 4,5)) THEN  OrderEntry.QuantityOnOrder ELSE 0 END), 0) AS "
        "item_quantity, QuantityCommitted as item_lastcommitted  INTO #QmxSync_WebOrderPlusOrderEntryQuantity  FROM "
        "Item WITH(NOLOCK)  LEFT OUTER JOIN OrderEntry WITH(NOLOCK) ON OrderEntry.ItemID = Item.ID  LEFT OUTER JOIN "
        "[Order] WITH(NOLOCK) ON [Order].ID = OrderEntry.OrderID AND  [Order].Closed = 0  GROUP BY "
        "Item.ID,QuantityCommitted  SELECT itemid,SUM(Quantity) as webordercommitted INTO #WebOrderTotals FROM "
        "quillmart_weborderdetail  INNER JOIN exchange WITH(NOLOCK) ON exchange.id = weborderid where status=0  GROUP "
        "BY itemid update #QmxSync_WebOrderPlusOrderEntryQuantity set item_quantity=item_quantity+webordercommitted "
        "FROM #WebOrderTotals WHERE item_id = itemId  UPDATE item SET quantitycommitted = item_quantity FROM "
        "#QmxSync_WebOrderPlusOrderEntryQuantity  WHERE item.id = item_id AND item_lastcommitted <> item_quantity "
        "return");
    return sql;
}

const QString& CommittedQuantityTrigger::dropStatement()
{
    static const QString sql = QStringLiteral("DROP TRIGGER tr_QuillmartWeboRderCommitted");
    return sql;
}

// Sets the date on a single Exchange row, just enough to fire the update trigger and so bring the
// quantities up to date.
const QString& CommittedQuantityTrigger::touchStatement()
{
    static const QString sql =
        QStringLiteral("UPDATE Exchange SET lastupdated=GETDATE() WHERE ID IN (SELECT TOP 1 ID FROM Exchange)");
    return sql;
}

CommittedQuantityTrigger::CommittedQuantityTrigger(SqlSession& session,
                                                   std::function<void(const QString& sql)> runCommand)
    : m_session(session), m_runCommand(std::move(runCommand))
{
}

// Lets database errors through, so that setCommittedItemsTriggerStatus can tell a failed test from
// an absent trigger.
bool CommittedQuantityTrigger::triggerExists() const
{
    const SqlRows rows = m_session.open(existsQuery(), {});
    return !rows.isEmpty() && rows.field(0, QStringLiteral("TriggerExists")).asInt64() == 1;
}

bool CommittedQuantityTrigger::getCommittedItemsTriggerStatus() const
{
    if (!m_session.isOpen())
        return false;
    try {
        return triggerExists();
    } catch (const std::exception&) {
        // The box then shows the trigger as absent; a later change tries again.
        return false;
    }
}

// True means that the trigger was created or dropped by this call. Asking for the state that
// already holds runs no statement and returns false, as does a closed session.
bool CommittedQuantityTrigger::setCommittedItemsTriggerStatus(bool bEnable)
{
    if (!m_session.isOpen())
        return false;
    try {
        // A failed test changes nothing: the trigger may well be there.
        const bool present = triggerExists();
        if (!bEnable && present) {
            m_session.execute(dropStatement(), {});
            return true;
        }
        if (bEnable && !present) {
            m_session.execute(createStatement(), {});
            // Must follow the creation, since only then is there a trigger for the update to fire.
            m_runCommand(touchStatement());
            return true;
        }
    } catch (const std::exception&) {
        // The box keeps the state the user gave it.
    }
    return false;
}

}  // namespace qmx

// The OpenEdge order inbox and the product-attribute hooks that keep UnifyPOS's department
// fields of Item and the product-attribute table in step.
#include "dao/plugins/dao_plugin_openedge.h"

#include "common/xml_helpers.h"
#include "dao/sql_session.h"
#include "dao/sql_text.h"
#include "foundation/log_types.h"
#include "platform/exception.h"

namespace qmx {
namespace {

// ", " between the assignments of a SET list.
void appendAssignment(QString& list, const QString& assignment)
{
    // The first assignment gets no comma: "DeptNumChanged=0" and then "DeptNumChanged=0,
    // SubDeptNumChanged=0". A list that is still empty means that nothing was assigned.
    if (!list.isEmpty())
        list += QStringLiteral(", ");
    list += assignment;
}
}  // namespace

QString TQuillSyncDAOPluginOpenProgress::UnifyRPad(const QString& text)
{
    // Justifying to the right puts the blanks in front: "7" becomes two blanks and 7, "12" one
    // blank and 12. Text of 3 or more characters is returned whole, not cut.
    return text.rightJustified(3, QLatin1Char(' '));
}

QString TQuillSyncDAOPluginOpenProgress::generateQmxMailOrderInsertionSQL(const TQuillmartWebOrder& order) const
{
    // INSERT with SELECT queues one mail for each template whose file name starts with "thankyou",
    // and none, without an error, when there is no such template. The mailid is left out so that
    // the trigger numbers the row.
    return QStringLiteral("INSERT INTO quillbay_mailer  (mailweborder, mailtemplate, mailcreated)  SELECT ")
           + QString::number(order.RemoteID) + QStringLiteral(", templatefile, ") + formatDate(now())
           + QStringLiteral(" ") + QStringLiteral(" FROM ")
           + escapeTableName(getTableName(QStringLiteral("quillbay_mailertemplates")))
           + QStringLiteral(" WHERE templatefile LIKE ") + escapeString(QStringLiteral("thankyou%"));
}

int TQuillSyncDAOPluginOpenProgress::insertInboxRow(const TQuillmartWebOrder& webOrder)
{
    // Checked before anything is written, since an invalid date has no meaningful number of
    // seconds to store.
    if (!webOrder.UTCDate.isValid())
        throw QmxException(QStringLiteral("the order %1 has no valid date").arg(webOrder.Number));
    // The clock reading is counted as it stands: 1970-01-02 00:00 gives 86400. One value serves
    // both stamps, so a new row has LastUpdated equal to DateCreated.
    const qint64 created = unixSeconds(webOrder.UTCDate);
    // The values travel as named parameters, so quotes in the order data cannot disturb the
    // statement. Each name must match its placeholder below.
    db::Parameters parameters;
    parameters.set(QStringLiteral("ID"), webOrder.RemoteID);
    // The key holds the store's id, so the order number is kept here.
    parameters.set(QStringLiteral("Comment"), webOrder.Number);
    parameters.set(QStringLiteral("Data"), inboxOrderData(webOrder));
    parameters.set(QStringLiteral("ProcessorCode"), QStringLiteral("Quillbay"));
    parameters.set(QStringLiteral("DateCreated"), created);
    parameters.set(QStringLiteral("LastUpdated"), created);
    return runStatement(QStringLiteral("INSERT INTO Exchange (ID, Comment,Data,ProcessorCode,DateCreated,LastUpdated) \n"
                                       " VALUES \n"
                                       " (:ID, :Comment, :Data, :ProcessorCode, :DateCreated, :LastUpdated)"),
                        parameters, true);
}

// Works from Item to the attribute table and takes no notice of the Changed flags. Department
// changes still waiting for Item must go out through DoPostCommitKexTransaction first, or this
// would overwrite them with Item's values.
void TQuillSyncDAOPluginOpenProgress::DoKexBeforeLoadItems()
{
    SqlRows rows;
    try {
        // The New and Old aliases are read by name below, so a further column needs its aliases
        // here, a comparison in the WHERE clause and an entry in the loop. Items without an
        // attribute row are left out by the INNER JOIN; CreateKexTable adds those.
        rows = session().open(
            QStringLiteral(
                "SELECT ItemID, item.Descrpt as NewDescrpt, Quillbay_KexTable.Descrpt as OldDescrpt,  "
                "item.SubDeptNum as NewSubDeptNum, Quillbay_KexTable.SubDeptNum as OldSubDeptNum,  "
                "item.DeptNum as NewDeptNum, Quillbay_KexTable.DeptNum as OldDeptNum  FROM Item  INNER JOIN "
                "quillbay_kextable ON item.itemnum=quillbay_kextable.itemnum AND "
                "item.packnum=quillbay_kextable.packnum WHERE (Item.Descrpt!=Quillbay_KexTable.Descrpt) OR "
                "(Item.SubDeptNum!=Quillbay_KexTable.SubDeptNum) OR (Item.DeptNum!=Quillbay_KexTable.DeptNum)"),
            {});
    } catch (const QmxException& e) {
        LogNew(QStringLiteral("ERROR Updating Kex records : ") + e.message(), LogColor::Red);
        return;
    }
    for (qsizetype row = 0; row < rows.size(); ++row) {
        // Guards a single row, so one failed update does not keep the others from being copied.
        try {
            // CheckForColumnUpdate: the trimmed new value of each column that changed.
            QString list;
            for (const QString& column :
                 {QStringLiteral("Descrpt"), QStringLiteral("SubDeptNum"), QStringLiteral("DeptNum")}) {
                // SQL may report a difference that is only padding, such as a sub-department with
                // two blanks before the 7 against a plain "7". Trimming both sides makes them
                // equal.
                const QString newValue = trimBlanks(rows.field(row, QStringLiteral("New") + column).asString());
                const QString oldValue = trimBlanks(rows.field(row, QStringLiteral("Old") + column).asString());
                if (newValue != oldValue)
                    appendAssignment(list, formatSql(QStringLiteral("%s=%s"), {column, escapeString(newValue)}));
            }
            // Empty when padding was the only difference; an UPDATE with an empty SET list would
            // be a syntax error.
            if (!list.isEmpty()) {
                execute(QStringLiteral("UPDATE Pub.Quillbay_KexTable SET %s WHERE ItemID=%d"),
                        {list, rows.field(row, QStringLiteral("ItemID")).asInt64()}, true);
            }
        } catch (const QmxException& e) {
            LogNew(QStringLiteral("ERROR Updating Kex record : ") + e.message(), LogColor::Red);
        }
    }
}

// The opposite direction to DoKexBeforeLoadItems: it sends flagged department changes to Item, one
// row at a time, and then clears the flags it has dealt with.
void TQuillSyncDAOPluginOpenProgress::DoPostCommitKexTransaction()
{
    SqlRows rows;
    try {
        rows =
            session().open(QStringLiteral("SELECT ItemID,SubDeptNumChanged,SubDeptNum,DeptNum,DeptNumChanged,ItemNum,"
                                          "PackNum FROM Quillbay_KexTABLE WHERE (SubDeptNumChanged=1 OR "
                                          "DeptNumChanged=1)"),
                           {});
    } catch (const QmxException& e) {
        LogNew(QStringLiteral("ERROR: Unable to update Item table data: ") + e.message(), LogColor::Red);
        return;
    }
    for (qsizetype row = 0; row < rows.size(); ++row) {
        const auto field = [&](const char* name) { return rows.field(row, QString::fromLatin1(name)); };
        try {
            QStringList item;
            QString cleared;
            // Each flag is handled separately, so a column that was not flagged keeps the value
            // UnifyPOS has in Item.
            if (field("DeptNumChanged").asBool()) {
                item.append(QStringLiteral(" DeptNum=") + escapeString(field("DeptNum").asString()));
                appendAssignment(cleared, QStringLiteral("DeptNumChanged=0"));
            }
            if (field("SubDeptNumChanged").asBool()) {
                // Padded to the form Item uses. DoKexBeforeLoadItems trims before comparing, so
                // the added blanks do not come back as a change.
                item.append(QStringLiteral(" SubDeptNum=") + escapeString(UnifyRPad(field("SubDeptNum").asString())));
                appendAssignment(cleared, QStringLiteral("SubDeptNumChanged=0"));
            }
            if (item.isEmpty())
                continue;
            // Item is found by ItemNum and PackNum together, the same pair the joins use; ItemID
            // belongs to the attribute table. With both flags set, the SET list holds DeptNum and
            // SubDeptNum, separated by the comma from the join.
            execute(QStringLiteral("UPDATE Item SET ") + item.join(QLatin1Char(',')) + QStringLiteral(" WHERE ItemNum=")
                    + escapeString(field("ItemNum").asString()) + QStringLiteral(" AND PackNum=")
                    + escapeString(field("PackNum").asString()));
            // The flags are cleared only once Item has the change, so a failed update is
            // tried again next time instead of being lost.
            execute(QStringLiteral("UPDATE Pub.Quillbay_KexTable SET %s WHERE ItemID=%d"),
                    {cleared, field("ItemID").asInt64()}, true);
        } catch (const QmxException& e) {
            // Only this row is given up; the loop goes on with the next one.
            LogNew(QStringLiteral("ERROR: Unable to update Item table with Navigation data: ") + e.message(),
                   LogColor::Red);
        }
    }
}

}  // namespace qmx

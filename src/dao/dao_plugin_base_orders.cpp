// The order-inbox and mail-queue behaviour of the plugin base.
#include "dao/dao_plugin_base.h"

#include "dao/sql_session.h"
#include "platform/db/database_error.h"
#include "platform/exception.h"

namespace qmx {
namespace {
// A null text is bound as NULL, which the inbox's NOT NULL columns refuse.
QString notNull(const QString& text)
{
    // QLatin1String("") builds an empty string that is not null, so it binds as empty text; a
    // default QString() would be null again.
    return text.isNull() ? QString(QLatin1String("")) : text;
}
}  // namespace

// Queues one mail row per template whose file name starts with "thankyou"; when no template
// matches, the statement inserts nothing and is still no error. It must run directly after
// insertInboxRow on the same session, because another identity insert in between would attach the
// mails to the wrong order.
QString TQuillSyncDAOPluginBase::generateQmxMailOrderInsertionSQL(const TQuillmartWebOrder&) const
{
    // @@IDENTITY is the inbox row inserted just before on the same connection.
    const QDateTime current = now();
    // The last retry is set a day back so that getMailerQuerySQL, which wants it earlier than now,
    // finds the mail at once: queued Tuesday noon, it carries Monday noon.
    return QStringLiteral("INSERT INTO quillbay_mailer  (mailto, mailweborder, mailtemplate, mailcreated,maillastretry, "
                          "mailvariables,maillasthandler,maillaststatus,mailretries)  SELECT ")
        + escapeString(QString()) + QStringLiteral(", @@IDENTITY, templatefile, ") + formatDate(current)
        + QStringLiteral(",") + formatDate(current.addDays(-1)) + QStringLiteral(",") + escapeString(QString())
        + QStringLiteral(",0,0,0 ") + QStringLiteral(" FROM ")
        + escapeTableName(getTableName(QStringLiteral("quillbay_mailertemplates")))
        + QStringLiteral(" WHERE templatefile LIKE ") + escapeString(QStringLiteral("thankyou%"));
}

// The fragment ends in a comma, so the caller must put another column after it. The aliases keep
// the line's quantity and description apart from the Item columns of the same names.
QString TQuillSyncDAOPluginBase::GetWebOrderDetailColumnSQL(const QString& tableName) const
{
    const QString& t = tableName;
    return QStringLiteral(" ") + t + QStringLiteral(".ItemID as OrderItemID,") + QStringLiteral(" ") + t
        + QStringLiteral(".quantity as OrderItemQuantity,") + QStringLiteral(" ") + t
        + QStringLiteral(".description as OrderItemDescription, ") + QStringLiteral(" ") + t
        + QStringLiteral(".price as OrderItemPrice,  ");
}

// The inner join drops a mail whose inbox row is gone. Both bound limits are exclusive: with
// :NumRetries at 3, a mail tried twice is selected and one tried three times is not. Mails older
// than seven days are left out whatever their retries.
QString TQuillSyncDAOPluginBase::getMailerQuerySQL() const
{
    const QDateTime current = now();
    return QStringLiteral("SELECT quillbay_mailer.*, Exchange.ID, Exchange.Comment, Exchange.Data  FROM ")
        + withNoLock(QStringLiteral("quillbay_mailer")) + QStringLiteral(" INNER JOIN ")
        + withNoLock(QStringLiteral("Exchange")) + QStringLiteral(" ON mailweborder = Exchange.ID  ")
        + QStringLiteral(" WHERE ")
        + QStringLiteral("  ((quillbay_mailer.maillastretry IS NULL) or  (quillbay_mailer.maillastretry < ")
        + formatDate(current) + QStringLiteral(")) ")
        + QStringLiteral(" AND mailretries < :NumRetries AND maillaststatus < :Status   ")
        + QStringLiteral(" AND mailcreated > ") + formatDate(current.addDays(-7)) + QStringLiteral(" ")
        + QStringLiteral(" ORDER BY mailcreated DESC ");
}

// The left joins keep an order line whose item no longer exists, showing '?' as its lookup code.
// An id of " 42 " is read as 42, and one that is no number becomes 0.
QString TQuillSyncDAOPluginBase::getPackingListItemsSQLByExchangeID(const QString& exchangeId,
                                                                    const QString& orderByClause) const
{
    // The id is written as a number, so no text can reach the statement through it.
    QString sql = QStringLiteral("SELECT COALESCE(ItemLookupCode, '?') as ItemLookupCode, ")
        + GetWebOrderDetailColumnSQL(QStringLiteral("quillmart_weborderdetail"))
        + QStringLiteral(" Item.Description as ItemDescription ")
        + QStringLiteral(", Item.*, Item.Quantity as ItemQuantity, kex.* ")
        + QStringLiteral(" FROM quillmart_weborderdetail ")
        + QStringLiteral(" LEFT JOIN Item ON quillmart_weborderdetail.ItemID=Item.ID ")
        + QStringLiteral(" LEFT JOIN quillbay_kextable kex ON Item.ID=kex.ItemID ")
        + QStringLiteral(" WHERE weborderid=") + QString::number(exchangeId.trimmed().toLongLong());
    // The clause is the bare column list; the keywords are added here.
    if (!orderByClause.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + orderByClause;
    return sql;
}

QVariant TQuillSyncDAOPluginBase::inboxOrderData(const TQuillmartWebOrder& webOrder) const
{
    return notNull(webOrder.Data);
}

// A refusal by the database propagates to insertWebOrder, which also treats a count of zero as a
// failed order.
int TQuillSyncDAOPluginBase::insertInboxRow(const TQuillmartWebOrder& webOrder)
{
    db::Parameters parameters;
    parameters.set(QStringLiteral("Comment"), notNull(webOrder.Number));
    parameters.set(QStringLiteral("Data"), inboxOrderData(webOrder));
    parameters.set(QStringLiteral("ProcessorCode"), QStringLiteral("Quillbay"));
    parameters.set(QStringLiteral("DateCreated"), webOrder.Date);
    parameters.set(QStringLiteral("LastUpdated"), webOrder.Date);
    return runStatement(QStringLiteral("INSERT INTO Exchange (Comment,Data,ProcessorCode,DateCreated,LastUpdated,Status) \n"
                                       " VALUES \n"
                                       " (:Comment,:Data,:ProcessorCode,:DateCreated,:LastUpdated, 0)"),
                        parameters, true);
}

// The inbox row and its mails share one transaction, and true is returned only once commit has
// gone through.
bool TQuillSyncDAOPluginBase::insertWebOrder(const TQuillmartWebOrder& webOrder, WebOrderRefusal* refusal)
{
    LogNew(QStringLiteral("Preparing to insert weborder..."), LogColor::Purple);
    // Replaces the whole refusal and returns false, so that a failing path can end with a single
    // return.
    const auto refused = [this, refusal](const QString& reason, bool timedOut) {
        if (refusal)
            *refusal = {reason, timedOut, {}};
        else
            LogNew(reason, LogColor::Red);
        return false;
    };
    try {
        SessionTransaction transaction(session());
        if (insertInboxRow(webOrder) <= 0) {
            // Nothing was refused, so there is no red line; the caller's line of the order says it.
            if (refusal)
                *refusal = {QStringLiteral("insertWeborder: the order inbox took no row"), false, {}};
            return false;
        }
        if (webOrder.SendThankYouEmail) {
            const QString mailSql = generateQmxMailOrderInsertionSQL(webOrder);
            LogNew(QStringLiteral("Mail Engine Integration is enabled.. scheduling thank you email"), LogColor::Purple);
            // A value here means the order itself is gone. Nothing returned covers both queued
            // mails and mails refused on their own, and the order is committed in either case.
            if (const std::optional<QString> undone = queueThankYouMails(webOrder, mailSql, refusal))
                return refused(*undone, false);
        } else {
            LogNew(QStringLiteral("Mail Engine Integration is DISABLED"), LogColor::Purple);
        }
        transaction.commit();
        return true;
    } catch (const QmxException& e) {
        // Never raises: the import retries or gives up on false.
        return refused(QStringLiteral("insertWeborder: ") + e.message(),
                       dynamic_cast<const db::EStatementTimedOut*>(&e) != nullptr);
    }
}

// Only database errors are handled here; another QmxException reaches insertWebOrder's handler and
// refuses the whole order.
std::optional<QString> TQuillSyncDAOPluginBase::queueThankYouMails(const TQuillmartWebOrder& webOrder,
                                                                   const QString& mailSql, WebOrderRefusal* refusal)
{
    // A refused statement undoes only itself, so the order stays in the inbox: a broken mail
    // queue must not keep every order on the store, failing again at each login.
    try {
        runStatement(mailSql, {}, true);
        return std::nullopt;
    } catch (const db::EDatabaseError& e) {
        // Unless the database undid the whole transaction with it (a trigger's RAISE(ROLLBACK)).
        if (session().transactionLost())
            return QStringLiteral("insertWeborder: the thank-you mails of order %1 could not be queued, and the "
                                  "database undid the order's inbox row with them : %2")
                .arg(webOrder.Number, e.message());
        // Both places are filled in one pass, so a "%2" inside the order number stays as it is.
        const QString notQueued =
            QStringLiteral("insertWeborder: the thank-you mails of order %1 could not be queued, so its customer gets "
                           "none; the order itself was imported : %2")
                .arg(webOrder.Number, e.message());
        // insertWebOrder still returns true after this, so a caller that passes a refusal has to
        // look at mailsNotQueued on success too.
        if (refusal)
            refusal->mailsNotQueued = notQueued;
        else
            LogNew(notQueued, LogColor::Red);
        return std::nullopt;
    }
}

// insertWebOrder does not call this, so the false here has no effect on the inbox row.
bool TQuillSyncDAOPluginBase::parseWebOrder(const TQuillmartWebOrder&)
{
    return false;
}

}  // namespace qmx

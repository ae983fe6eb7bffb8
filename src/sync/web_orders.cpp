/*
 * Brings the orders waiting on the web store into the POS inbox table Exchange, tells the staff
 * about them and then removes them from the store. The download walks the WEBORDER elements of the
 * account document and fetches each order by its ID; the import then checks the document, looks
 * for the order in the inbox and writes what is new in one transaction. Only an order that is
 * committed, or found there already, is deleted on the store, so a run that breaks off leads to a
 * repeat and not to a loss. The import keeps the refusal and the announcement failures of its
 * latest order, which the download reads before it starts the next one. A separate call trims old
 * orders from the inbox.
 */
#include "sync/web_orders.h"

#include "common/xml_helpers.h"
#include "common/xml_ini_file.h"
#include "config/webstore_setting.h"
#include "dao/dao_base.h"
#include "dao/sql_session.h"
#include "foundation/log_types.h"
#include "platform/db/database_error.h"
#include "platform/exception.h"
#include "sync/cartwire_service.h"
#include "sync/sync_run.h"

#include <QDir>
#include <QFileInfo>

namespace qmx {
namespace {

const QString kDetailTable = QStringLiteral("quillmart_weborderdetail");
// Stands in on the order lines when the root has no domain attribute. It takes no part in telling
// orders of different domains apart, which goes by domainOf.
const QString kDefaultDomain = QStringLiteral("Your Qmx WebStore");
// With the unchanged number this makes nine inbox numbers to try for one order.
constexpr int kMaxRenamedDigit = 8;
// In characters; shorter order data counts as not delivered yet.
constexpr int kMinimumOrderData = 6;

// The part of the text as a number, 0 when it is not one.
int Piece(const QString& text, int from, int length)
{
    // Positions count from 1, so Piece("20240131", 5, 2) takes "01" and gives 1. A position past
    // the end yields an empty text and so 0, which lets a timestamp without a time part read as
    // midnight.
    bool ok = false;
    const int value = text.mid(from - 1, length).toInt(&ok);
    return ok ? value : 0;
}

QDomDocument parseOrder(const QString& data, const QString& name)
{
    // Raises instead of returning an empty document, so callers can go on to the root element
    // without a test of their own.
    QString error;
    const QDomDocument document = parseWideStringXML(data, QStringLiteral("web order ") + name, &error);
    if (document.isNull())
        throw QmxException(QStringLiteral("the order document cannot be read: ") + error);
    return document;
}

// Empty both for a root other than Order and for a missing attribute. OrderExists compares these
// results, so two documents without a domain count as coming from the same one.
QString domainOf(const QDomDocument& document)
{
    const QDomElement root = document.documentElement();
    return root.tagName() == QLatin1String("Order") ? root.attribute(QStringLiteral("domain")) : QString();
}

// An absent or empty element is the empty text, never a null one: a null text is bound as
// NULL, which the order-line table's NOT NULL columns refuse.
QString childText(const QDomElement& element, const QString& name)
{
    const QString text = element.firstChildElement(name).text();
    return text.isNull() ? QString(QLatin1StringView("")) : text;
}

double decimal(const QString& text)
{
    // Reads the number with a decimal point whatever the locale of the machine: "12.50" gives
    // 12.5, while "12,50" is no number here and gives 0.
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? value : 0.0;
}

qint64 integer(const QString& text)
{
    // Whole numbers only: " 42 " gives 42, while "42.0" gives 0.
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

// The order's edition: the first Options/Option named EDITION (any case); "?" when empty.
QString editionOf(const QDomElement& order)
{
    // Without an Options element the loop has nothing to visit and the answer is "?". The first
    // EDITION option decides even when its text is empty; later ones are not looked at.
    const QDomElement options = order.firstChildElement(QStringLiteral("Options"));
    for (QDomElement option = options.firstChildElement(QStringLiteral("Option")); !option.isNull();
         option = option.nextSiblingElement(QStringLiteral("Option"))) {
        if (option.attribute(QStringLiteral("name")).compare(QLatin1String("EDITION"), Qt::CaseInsensitive) == 0)
            return option.text().isEmpty() ? QStringLiteral("?") : option.text();
    }
    return QStringLiteral("?");
}

// Why an order was not imported, for the download; a time-out ends the download there.
WebOrderRefusal refusalOf(const QString& reason, const std::exception& e)
{
    return {reason, dynamic_cast<const db::EStatementTimedOut*>(&e) != nullptr, {}};
}

}  // namespace

QDateTime zeroDateTime()
{
    // The date-time zero of the program's date arithmetic.
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
}

QDateTime UnixTimeStamp14(const QString& text, const EngineLog& log)
{
    // Two layouts are read: "20240131093005" and "2024-01-31 09:30:05". One dash anywhere selects
    // the second, whose separators push the month to position 6, the day to 9 and the hour to 12.
    // The separators themselves are skipped unchecked.
    const bool compact = !text.contains(QLatin1Char('-'));
    const int year = Piece(text, 1, 4);
    const int month = compact ? Piece(text, 5, 2) : Piece(text, 6, 2);
    const int day = compact ? Piece(text, 7, 2) : Piece(text, 9, 2);
    const int hour = compact ? Piece(text, 9, 2) : Piece(text, 12, 2);
    const int minute = compact ? Piece(text, 11, 2) : Piece(text, 15, 2);
    const int second = compact ? Piece(text, 13, 2) : Piece(text, 18, 2);
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // Pieces that are no numbers have become 0, so a bad month or day fails here, while a bad
    // hour, minute or second passes as 0. A failure yields the zero date and no exception, so an
    // unreadable date does not keep the order out of the inbox.
    if (!date.isValid() || !time.isValid()) {
        log.line(QStringLiteral("Error encoding timestamp: ")
                     + QStringLiteral("%1 is not a valid date and time").arg(text),
                 LogColor::Red);
        return zeroDateTime();
    }
    return QDateTime(date, time, Qt::UTC);
}

QDateTime UTCDateTimeToLocalDateTime(const QDateTime& utc)
{
    // The result is built from the date and time alone, which drops the link to UTC: 09:30 UTC on
    // a machine one hour ahead becomes plain 10:30.
    const QDateTime local = utc.toLocalTime();
    // Plain local wall-clock time, as the POS stores it.
    return QDateTime(local.date(), local.time());
}

WebOrderImport::WebOrderImport(WebOrderContext context, WebOrderNotices notices)
    : m_context(std::move(context)), m_notices(std::move(notices))
{
}

TQuillmartWebOrder WebOrderImport::orderRecord(int remoteId, const QString& name, const QString& data,
                                               const QString& datePlaced) const
{
    // The inbox ID starts at 0, meaning not in the inbox; OrderExists supplies the real one. Both
    // dates come from the one timestamp of the store, so they name the same moment.
    TQuillmartWebOrder order;
    order.Number = name;
    order.RemoteID = remoteId;
    order.ExchangeID = 0;
    order.UTCDate = UnixTimeStamp14(datePlaced, m_context.log);
    order.Date = UTCDateTimeToLocalDateTime(order.UTCDate);
    order.Data = data;
    order.SendThankYouEmail = m_context.setting.QmxMailIntegration;
    return order;
}

// True means the order is in the inbox, newly written or from an earlier run, and may be deleted
// on the store. False means it was refused, with the reason in m_refusal. Trouble with
// announcements does not change the result.
bool WebOrderImport::DecryptWebOrder(int nOrderID, const QString& OrderName, const QString& OrderData,
                                     const QString& DatePlaced)
{
    // One import object serves order after order, so what the previous one left must go first, or
    // the download would report it again for this order.
    m_announcementFailures.clear();
    m_refusal = {};
    TQuillmartWebOrder order;
    try {
        line(QStringLiteral("Download of WebOrder ") + OrderName + QStringLiteral(" complete"), LogColor::Blue);
        line(QStringLiteral("Preparing to insert web order ") + OrderName + QStringLiteral(" into EXCHANGE table"),
             LogColor::Purple);
        order = orderRecord(nOrderID, OrderName, OrderData, DatePlaced);
        // A document that cannot be read is refused before anything is written.
        parseOrder(order.Data, order.Number);
        // This may also change order.Number to a renamed form such as "1001-1". The insert, the
        // messages after it and the announcements then use that number, while OrderName stays the
        // store's own.
        order.ExchangeID = OrderExists(order);
        if (order.ExchangeID > 0) {
            // Written and announced when it first came; only the remote delete is still due.
            line(QStringLiteral("Order %1 already exists it seems.. aborting insertion").arg(order.Number),
                 LogColor::Purple);
            return true;
        }
        // The facade has told m_refusal why; the download says what became of the order.
        if (!insertOrder(order))
            return false;
        line(QStringLiteral("Success in INSERT query .. ") + order.Number
                 + QStringLiteral(" has been inserted into EXCHANGE table"),
             LogColor::Purple);
    } catch (const std::exception& e) {
        // Catches what is raised outside the single steps, such as an unreadable document, a
        // failed inbox lookup or no free number. Steps that fail inside orderStep have set their
        // reason already and do not come here.
        m_refusal = refusalOf(QString::fromUtf8(e.what()), e);
        return false;
    }
    // The order is in the inbox whatever becomes of its announcements.
    try {
        // The announcements run in order, and an exception that gets out of one skips those after
        // it. The printer and the cashier messages catch failures of their own calls, so a broken
        // printer does not cost the cashiers their message.
        PlayOrderSound();
        DisplayNewWebOrder(order.Number);
        PrintOrderIfHelperExists(order);
        notifyCashiers(order);
        if (m_notices.runProgram)
            m_notices.runProgram(order);
    } catch (const std::exception& e) {
        announcementFailed(
            QStringLiteral("Error processing web order %1: %2").arg(OrderName, QString::fromUtf8(e.what())));
    }
    return true;
}

void WebOrderImport::announcementFailed(const QString& text)
{
    // The text goes to the log at once and is also kept, as the download later adds each entry to
    // the run's error count.
    m_announcementFailures.append(text);
    line(text, LogColor::Red);
}

bool WebOrderImport::insertOrder(TQuillmartWebOrder& order)
{
    // The facade's own transaction joins this one, so the inbox row, its mails, its header, its
    // detail rows and the quantities they add are committed together or not at all. The first
    // step that fails ends the order: after a rollback by the server (a deadlock) a later
    // statement would write outside any transaction.
    SessionTransaction transaction(m_context.session);
    if (!m_context.dao.insertWebOrder(order, &m_refusal))
        return false;
    // The insert does not hand back the new ID, so the row is looked up by number and domain. The
    // number is the free one chosen before the insert, so it is the first candidate and matches at
    // once. Without the ID the detail rows could not point to their order.
    order.ExchangeID = OrderExists(order);
    if (order.ExchangeID <= 0)
        throw QmxException(QStringLiteral("the inserted order %1 is not found in the inbox").arg(order.Number));
    // The chain stops at the first step that returns false, so no later statement runs. A missing
    // detail table counts as done and the order goes in without lines. The commit is itself a
    // step, so its failure is reported as a refusal like the others.
    const bool written =
        orderStep(QStringLiteral("its header"), [&] { m_context.dao.parseWebOrder(order); })
        && (!m_context.dao.tableExists(kDetailTable)
            || orderStep(QStringLiteral("its order lines"), [&] { populateWebOrderDetailTable(order); }))
        && orderStep(QStringLiteral("the quantities it holds of each item"),
                     [&] { m_context.dao.UpdateUnprocessedQuantityCount(); })
        && orderStep(QStringLiteral("its commit"), [&] { transaction.commit(); });
    // The order stands without its mails; the run says they are missing.
    if (written && !m_refusal.mailsNotQueued.isEmpty())
        announcementFailed(m_refusal.mailsNotQueued);
    return written;
}

bool WebOrderImport::orderStep(const QString& step, const std::function<void()>& work)
{
    // Turns an exception into false, which is what halts the chain in insertOrder. The new refusal
    // replaces whatever stood there, and the step's name opens its text, as in "its header could
    // not be written: ...".
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        m_refusal = refusalOf(QStringLiteral("%1 could not be written: %2").arg(step, QString::fromUtf8(e.what())), e);
        return false;
    }
}

// Gives the ID of the stored order with this number and domain, or 0 when there is none. On 0
// order.Number has become the first free number; otherwise it is the number the order is stored
// under. Callers must therefore read the number again afterwards.
qint32 WebOrderImport::OrderExists(TQuillmartWebOrder& order)
{
    // The number alone does not identify an order, since two domains can hand out the same one;
    // the domain inside the stored document settles it.
    const QString domain = domainOf(parseOrder(order.Data, order.Number));
    const QString sql = QStringLiteral("SELECT ID,Data FROM %1 WHERE Comment=:Comment ORDER BY ID DESC")
                            .arg(m_context.dao.escapeTableName(QStringLiteral("Exchange")));
    // The number itself, then the renamed forms an order of another domain pushes it to.
    QStringList candidates{order.Number};
    // "1001" gives "1001-1" to "1001-8". Cutting the number to 17 characters keeps a renamed form
    // within 19; the unchanged number is tried at full length.
    for (int digit = 1; digit <= kMaxRenamedDigit; ++digit)
        candidates.append(QStringLiteral("%1-%2").arg(order.Number.left(17)).arg(digit));
    QString freeNumber;
    for (const QString& candidate : std::as_const(candidates)) {
        db::Parameters parameters;
        parameters.set(QStringLiteral("Comment"), candidate);
        const SqlRows rows = m_context.session.open(sql, parameters);
        if (rows.isEmpty()) {
            // The first gap is noted, but the search goes on. Once an old "1001" has been trimmed,
            // this order may still sit under "1001-1"; stopping at the gap would insert it a
            // second time.
            if (freeNumber.isNull())
                freeNumber = candidate;
            continue;
        }
        QString error;
        const QDomDocument stored = parseWideStringXML(rows.field(0, QStringLiteral("Data")).asString(),
                                                       QStringLiteral("stored order ") + candidate, &error);
        const QString storedDomain = domainOf(stored);
        if (storedDomain == domain) {
            // The caller's message then names the order as the inbox knows it, for example
            // "1001-2".
            order.Number = candidate;
            return rows.field(0, QStringLiteral("ID")).asInt32();
        }
        // Reported for the unchanged number only, so an order that meets several renamed ones does
        // not repeat the message for each.
        if (candidate == order.Number) {
            line(QStringLiteral("Looks like there's already an order in the database with the same number but it's "
                                "from a different domain!"),
                 LogColor::Blue);
            line(QStringLiteral("Existing Order is from domain ") + storedDomain, LogColor::Blue);
            line(QStringLiteral("NEW Order is from domain ") + domain, LogColor::Blue);
        }
    }
    // All nine numbers belong to other domains. Raising here refuses the order before anything is
    // written, and it stays on the store.
    if (freeNumber.isNull())
        throw QmxException(QStringLiteral("every inbox number for order %1 is taken by orders of other domains")
                               .arg(order.Number));
    if (freeNumber != order.Number) {
        order.Number = freeNumber;
        line(QStringLiteral("Changing order number to ") + order.Number, LogColor::Blue);
    }
    return 0;
}

void WebOrderImport::addDetailRow(const QStringList& columns, const db::Parameters& values)
{
    // Each column name doubles as its placeholder: "quantity,price" is paired with
    // ":quantity,:price". The values must hold an entry for every column listed. Names go into the
    // statement as text and so come from the code, while the order's own data is bound.
    QStringList places;
    for (const QString& column : columns)
        places.append(QLatin1Char(':') + column);
    m_context.session.execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                  .arg(kDetailTable, columns.join(QLatin1Char(',')), places.join(QLatin1Char(','))),
                              values);
}

void WebOrderImport::populateWebOrderDetailTable(const TQuillmartWebOrder& order)
{
    // Runs inside insertOrder's transaction and needs order.ExchangeID set, as every line points
    // to it. A document with another root has no lines to write, and the step still succeeds.
    const QDomElement root = parseOrder(order.Data, order.Number).documentElement();
    if (root.tagName() != QLatin1String("Order"))
        return;
    // An attribute that is present but empty stays empty; the default replaces only a missing one.
    const QString domain = root.hasAttribute(QStringLiteral("domain")) ? root.attribute(QStringLiteral("domain"))
                                                                       : kDefaultDomain;
    const QString edition = editionOf(root);
    // The condition is never true, so no rows come back, only the column names that putWhereKnown
    // checks against.
    const SqlRows shape = m_context.session.open(QStringLiteral("SELECT * FROM %1 WHERE 1=0").arg(kDetailTable), {});
    for (QDomElement item = root.firstChildElement(QStringLiteral("Item")); !item.isNull();
         item = item.nextSiblingElement(QStringLiteral("Item"))) {
        const qint64 num = integer(item.attribute(QStringLiteral("num")));
        const QString description = childText(item, QStringLiteral("Description"));
        const double quantity = decimal(childText(item, QStringLiteral("Quantity")));
        const double price = decimal(childText(item, QStringLiteral("Unit-Price")));
        // The edition's value is compared with its case, unlike the option's name: "rmshq" takes
        // the general path below, where the item ID is read straight from the order.
        if (edition == QLatin1String("RMSHQ") || edition == QLatin1String("DCS")) {
            // The item is the POS's own, found by its head-office id or its lookup code.
            const bool headOffice = edition == QLatin1String("RMSHQ");
            db::Parameters values;
            values.set(QStringLiteral("weborderid"), order.ExchangeID);
            values.set(QStringLiteral("domainname"), domain);
            values.set(QStringLiteral("description"), description);
            values.set(QStringLiteral("quantity"), quantity);
            values.set(QStringLiteral("price"), price);
            values.set(QStringLiteral("num"), num);
            // The lookup value has to suit the column it is compared with: a number for HQID, a
            // text for ItemLookupCode.
            values.set(QStringLiteral("lookup"), headOffice ? QVariant(integer(childText(item, QStringLiteral("Id"))))
                                                            : QVariant(childText(item, QStringLiteral("Code"))));
            // The item's own ID comes from the Item table within the same statement. The number of
            // rows follows from the match: an unknown item adds no line and raises nothing, and
            // two items with the same lookup value add two lines.
            m_context.session.execute(
                QStringLiteral("INSERT INTO %1 (weborderid, domainname, description, quantity, itemid, price, num) "
                               "SELECT :weborderid, :domainname, :description, :quantity, Item.ID, :price, :num "
                               "FROM Item WHERE %2=:lookup")
                    .arg(kDetailTable, headOffice ? QStringLiteral("HQID") : QStringLiteral("ItemLookupCode")),
                values);
            continue;
        }
        QStringList columns;
        db::Parameters row;
        // Adds to the column list and to the values together, so that addDetailRow finds a value
        // for each placeholder.
        const auto put = [&](const QString& column, const QVariant& value) {
            columns.append(column);
            row.set(column, value);
        };
        // Older detail tables lack some of the columns.
        const auto putWhereKnown = [&](const QString& column, const QVariant& value) {
            if (shape.hasColumn(column))
                put(column, value);
        };
        // This column and the description, quantity, itemid and price are written without a check.
        // A detail table that lacks one of them makes the statement fail, and the whole order is
        // refused.
        put(QStringLiteral("weborderid"), order.ExchangeID);
        putWhereKnown(QStringLiteral("domainname"), domain);
        putWhereKnown(QStringLiteral("num"), num);
        putWhereKnown(QStringLiteral("barcode"), childText(item, QStringLiteral("Code")));
        putWhereKnown(QStringLiteral("itemcomment"), childText(item, QStringLiteral("Comment")));
        put(QStringLiteral("description"), description);
        put(QStringLiteral("quantity"), quantity);
        put(QStringLiteral("itemid"), integer(childText(item, QStringLiteral("Id"))));
        put(QStringLiteral("price"), price);
        addDetailRow(columns, row);
    }
}

void WebOrderImport::PlayOrderSound()
{
    const TQmxWebstoreSetting& setting = m_context.setting;
    if (!setting.NewWebOrderSoundEnabled || !m_notices.playSound)
        return;
    const QString file = setting.NewWebOrderSoundFile.isEmpty() ? QStringLiteral("NewOrder.wav")
                                                                : setting.NewWebOrderSoundFile;
    line(QStringLiteral("Attempting to play WAV file: ") + file, LogColor::Purple);
    // A bare file name is one of the program's own sounds.
    const bool hasFolder = file.contains(QLatin1Char('\\')) || file.contains(QLatin1Char('/'));
    // "ding.wav" is looked for in the install folder, while a name with either kind of slash is
    // passed on as it stands.
    m_notices.playSound(hasFolder ? file : QDir(m_context.installDir).filePath(file));
}

void WebOrderImport::DisplayNewWebOrder(const QString& number)
{
    if (!m_context.setting.WebOrderVisualNotification || !m_notices.showBalloon)
        return;
    m_notices.showBalloon(QStringLiteral("New Web Order Received!"),
                          QStringLiteral("Qmx Sync has just received a new Web Order. ") + number
                              + QStringLiteral(" has just been received and is now available at the POS to process."),
                          BalloonIcon::Information, 5000);
}

void WebOrderImport::PrintOrderIfHelperExists(const TQuillmartWebOrder& order)
{
    const QDir install(m_context.installDir);
    QString program;
    for (const QString& name : {QStringLiteral("Slipwright.exe"), QStringLiteral("Crateward.exe")}) {
        if (QFileInfo::exists(install.filePath(name))) {
            // The first program found is used, so Slipwright.exe goes before Crateward.exe where
            // both are installed.
            program = install.filePath(name);
            break;
        }
    }
    if (program.isEmpty() || !m_notices.executeAndWait)
        return;
    // The program is given the inbox ID and not the order number: for ID 57 the arguments are "57"
    // and "/print".
    const QStringList arguments{QString::number(order.ExchangeID), QStringLiteral("/print")};
    m_context.log.debug(QStringLiteral("Executing: \"%1\" %2 /print").arg(program).arg(order.ExchangeID));
    try {
        m_notices.executeAndWait(program, arguments);
    } catch (const std::exception& e) {
        // The order is in the inbox; a printer that cannot run does not undo that.
        announcementFailed(QStringLiteral("The order printer could not be run: ") + QString::fromUtf8(e.what()));
    }
}

void WebOrderImport::notifyCashiers(const TQuillmartWebOrder& order)
{
    if (!m_context.setting.NotifyOnOrder)
        return;
    // This is SQL text and not a value, so it is placed in the statement itself instead of being
    // bound. It fills both DateSent and DateRead.
    const QString now = m_context.dao.currentDateTimeSQL();
    const QString sql = QStringLiteral("INSERT INTO Message (FromCashierID,ToCashierID,Title,Text,DateSent,DateRead) "
                                       "VALUES (:CashierID,:CashierID2,:Title,:Text,%1,%1)")
                            .arg(now);
    TXMLIniFile& ini = m_context.iniFile;
    for (const QString& key : ini.ReadSection(QStringLiteral("Notify"))) {
        bool isNumber = false;
        // The first eight characters of the key are skipped and the rest must be a number above 0:
        // a key ending in "12" after those eight stands for cashier 12. Other keys are passed
        // over, as are those whose value is not true.
        const int cashier = key.mid(8).toInt(&isNumber);
        if (!isNumber || cashier <= 0 || !ini.ReadBool(QStringLiteral("Notify"), key, false))
            continue;
        db::Parameters parameters;
        parameters.set(QStringLiteral("CashierID"), cashier);
        // The message names the same cashier as sender and receiver.
        parameters.set(QStringLiteral("CashierID2"), cashier);
        parameters.set(QStringLiteral("Title"), order.Number);
        parameters.set(QStringLiteral("Text"),
                       QStringLiteral("This is a new webstore order - please process this order ASAP!\r\n\r\n"));
        // Each cashier has a separate try, so one failed message does not stop those to the
        // others.
        try {
            m_context.session.execute(sql, parameters);
        } catch (const std::exception& e) {
            announcementFailed(QStringLiteral("The new order could not be announced to cashier %1: %2")
                                   .arg(cashier)
                                   .arg(QString::fromUtf8(e.what())));
        }
    }
}

QString WebOrderImport::DeleteOldWebOrders()
{
    // Returns the failure as a text, empty when the trimming went through, so a caller need not
    // catch a failed delete.
    const TQmxWebstoreSetting& setting = m_context.setting;
    QString unit = QStringLiteral("Day(s)");
    int days = 1;
    switch (setting.WebOrderTrimmingInterval) {
    case 1: unit = QStringLiteral("Week(s)"), days = 7; break;
    case 2: unit = QStringLiteral("Month(s)"), days = 30; break;
    // Months and years are fixed lengths of 30 and 365 days, not calendar ones. An amount of 2
    // gives 14 days with interval 1 and 60 with interval 2; an unlisted interval counts in days.
    case 3: unit = QStringLiteral("Year(s)"), days = 365; break;
    default: break;
    }
    line(QStringLiteral("Deleting WebOrders Older than %1 %2 ").arg(setting.WebOrderTrimmingAmount).arg(unit),
         LogColor::Black);
    TQuillSyncDAOBase& dao = m_context.dao;
    // An amount of 0 puts the cut-off at the present moment, so age then holds back no order
    // created before now.
    const QDateTime cutOff = m_context.now().addDays(-qint64(setting.WebOrderTrimmingAmount) * days);
    try {
        // Age is not enough: an order whose Status is 0 or less stays however old it is.
        m_context.session.execute(QStringLiteral("DELETE FROM %1 WHERE %2>0 AND DateCreated<=%3")
                                      .arg(dao.escapeTableName(QStringLiteral("Exchange")),
                                           dao.escapeColumnName(QStringLiteral("Status")), dao.formatDate(cutOff)),
                                  {});
    } catch (const std::exception& e) {
        return QStringLiteral("Old web orders could not be deleted: ") + QString::fromUtf8(e.what());
    }
    // The statements below find leftovers by their missing Exchange row and not by the cut-off, so
    // rows that an earlier run failed to clear go as well.
    if (!dao.tableExists(kDetailTable))
        return {};
    // The rows that belonged to removed orders; a table some back end lacks only logs.
    for (const char* sql : {"delete from quillmart_weborderdetail where weborderid NOT IN (select ID from Exchange)",
                            "delete from quillmart_weborder where weborderid NOT IN (select ID from Exchange)",
                            "delete from quillbay_mailer where mailweborder NOT IN (select ID from Exchange)"})
        dao.tryExecute(QString::fromLatin1(sql), true);
    return {};
}

WebOrderDownload::WebOrderDownload(SyncRun& run, ICartwireService& remote, WebOrderImport& import,
                                   std::function<QDomDocument()> accountDocument, WebOrderNotices notices,
                                   std::function<void(const QString&)> executeHelperIfExists)
    : m_run(run),
      m_remote(remote),
      m_import(import),
      m_accountDocument(std::move(accountDocument)),
      m_notices(std::move(notices)),
      m_executeHelperIfExists(std::move(executeHelperIfExists))
{
}

bool WebOrderDownload::DoGetWebOrdersv2(int amount)
{
    // The amount comes from the caller and serves the progress display alone; the loop follows the
    // elements in the account document.
    m_run.CurrentStatus(QStringLiteral("%1 new WebOrders to download...").arg(amount));
    m_run.ProgressSetCurrent(amount);
    if (!m_run.AmIConnected())
        return false;
    const QDomElement webOrders =
        m_accountDocument().documentElement().firstChildElement(QStringLiteral("WEBORDERS"));
    bool done = false;
    int count = 0;
    for (QDomElement webOrder = webOrders.firstChildElement(QStringLiteral("WEBORDER")); !webOrder.isNull();
         webOrder = webOrder.nextSiblingElement(QStringLiteral("WEBORDER"))) {
        ++count;
        const int remoteId = int(XMLAttribAsInteger(webOrder, QStringLiteral("ID"), 0, -1, -1));
        // Passed on for the wording of a refusal, which mentions the orders that follow only when
        // there are some.
        const bool last = webOrder.nextSiblingElement(QStringLiteral("WEBORDER")).isNull();
        // Each order overwrites the result, so the method returns that of the last order tried,
        // and false when the list is empty.
        done = downloadOrder(remoteId, count, amount, last);
        if (!done && m_notices.showBalloon) {
            const QString reference = webOrder.text();
            m_notices.showBalloon(reference + QStringLiteral(" - WebOrder Download Error"),
                                  QStringLiteral("Qmx Sync encountered problems whilst downloading ") + reference
                                      + QStringLiteral(". Please check the log for more information."),
                                  BalloonIcon::Warning, 15000);
        }
        // Each order after it would wait out the same lock.
        if (!done && m_import.timedOut())
            break;
    }
    // Counts the orders tried, not those imported, so the helper also starts after a run in which
    // each one failed.
    if (count > 0 && m_executeHelperIfExists) {
        try {
            m_executeHelperIfExists(QStringLiteral("/onlyorders"));
        } catch (const std::exception& e) {
            // The orders are in; a sync helper that cannot run must not fail the login.
            m_run.SetErrorMessage(QStringLiteral("The sync helper could not take the new web orders: ")
                                  + QString::fromUtf8(e.what()));
        }
    }
    return done;
}

bool WebOrderDownload::downloadOrder(int remoteId, int count, int amount, bool last)
{
    try {
        m_run.IncrementCurrent(1);
        m_run.OverallStatus(QStringLiteral("Receiving Web Order"));
        m_run.CurrentStatus(QStringLiteral("Receiving order %1 of %2 ").arg(count).arg(amount));
        // Of the reply, item 0 is the order's name, 1 its document, 2 the ID to delete it by on
        // the store and 3 the date it was placed.
        const ItemAryElement reply = m_remote.GetWebOrderDataById(remoteId);
        const QString name = reply.Items(0);
        m_run.CurrentStatus(QStringLiteral("Decrypting order %1 of %2: %3").arg(count).arg(amount).arg(name));
        // Returns before the import and the delete, so the order is left on the store and is
        // fetched again. It is shown as a status and not recorded as an error.
        if (reply.Items(1).size() < kMinimumOrderData) {
            m_run.CurrentStatus(
                QStringLiteral("Empty order data.. assuming temporary error.. I will try again on next sync"));
            return false;
        }
        if (!m_import.DecryptWebOrder(remoteId, name, reply.Items(1), reply.Items(3))) {
            QString text = QStringLiteral("Web order %1 could not be imported: nothing of it was written to the "
                                          "POS database, and it stays on the web store for the next run")
                               .arg(name);
            // Only a time-out ends the loop in DoGetWebOrdersv2, so only then are later orders
            // left untried.
            if (m_import.timedOut() && !last)
                text += QStringLiteral(", as do the orders after it while the POS database keeps its order inbox locked");
            m_run.SetErrorMessage(text + QStringLiteral(" : ") + m_import.failure());
            return false;
        }
        // These texts are in the log already, so they are just counted. The order itself still
        // goes on to be deleted.
        for (const QString& failure : m_import.announcementFailures())
            m_run.countLoggedError(failure);
        // Comes last because the order must be in the inbox before the store lets go of it. If the
        // delete raises, the catch below reports it and returns false; on the next run OrderExists
        // finds the order, and only the delete is repeated.
        deleteOnStore(reply.Items(2), name, count, amount);
        return true;
    } catch (const std::exception& e) {
        m_run.SetErrorMessage(QStringLiteral("Attempt at receiving WebOrder %1 of %2 failed - error X1001 (%3)")
                                  .arg(count)
                                  .arg(amount)
                                  .arg(QString::fromUtf8(e.what())));
        return false;
    }
}

void WebOrderDownload::deleteOnStore(const QString& orderId, const QString& name, int count, int amount)
{
    m_run.CurrentStatus(QStringLiteral("Processing WebOrder %1 of %2: %3").arg(count).arg(amount).arg(name));
    // The ID is part of the statement's text, so it is turned into a number first: "81" gives 81,
    // and a text that is no number gives 0.
    const ItemAryElement reply = m_remote.QueryDatabase(
        ItemAryElement({QStringLiteral("DELETE FROM WebOrders WHERE order_id=") + QString::number(integer(orderId))}));
    // Only a plain "0" says the statement failed; any other answer (2, no code at all) means
    // the store ran it. A failed order stays waiting on the store and comes again; the inbox
    // already holds it.
    if (reply.Items(0) == QLatin1String("0"))
        throw QmxException(QStringLiteral("the web store did not delete order %1 (answer \"%2\"); it is deleted on "
                                          "the next run")
                               .arg(name, reply.Items(0)));
}

}  // namespace qmx

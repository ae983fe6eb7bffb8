#pragma once

#include "dao/dao_types.h"
#include "platform/db/statement.h"
#include "sync/engine_log.h"

#include <QDateTime>
#include <QDomDocument>
#include <QString>
#include <QStringList>
#include <functional>

namespace qmx {

class ICartwireService;
class SqlSession;
class SyncRun;
class TQuillSyncDAOBase;
class TXMLIniFile;
struct TQmxWebstoreSetting;

// The placing time of a downloaded order, "yyyymmddhhnnss" or "yyyy-mm-dd hh:nn:ss" in UTC, as a
// UTC date-time. A part that is not a number counts as 0; an impossible date or time logs
// "Error encoding timestamp: " in red and gives the zero date-time.
QDateTime UnixTimeStamp14(const QString& text, const EngineLog& log);
// The zero date-time UnixTimeStamp14 gives for an impossible placing time.
QDateTime zeroDateTime();
// The UTC date-time in the machine's local time, with the time-zone rules of that date.
QDateTime UTCDateTimeToLocalDateTime(const QDateTime& utc);

enum class BalloonIcon { Information, Warning };

// What announces and hands on a new web order outside the POS database; the main window gives
// its tray icon, sound player and helper programs, tests record the calls.
struct WebOrderNotices {
    // Plays the wave file asynchronously, never the system's default sound instead.
    std::function<void(const QString& file)> playSound;
    // Shows a tray balloon, replacing one still shown.
    std::function<void(const QString& title, const QString& text, BalloonIcon icon, int milliseconds)> showBalloon;
    // Runs the pick-list or packing-list printer and waits for it while the event loop runs.
    std::function<void(const QString& program, const QStringList& arguments)> executeAndWait;
    // Starts the user's program for the new order (it checks whether that is enabled).
    std::function<void(const TQuillmartWebOrder& order)> runProgram;
};

// What the import works with in the POS database and the program.
struct WebOrderContext {
    TQuillSyncDAOBase& dao;
    // The facade's connection, through which the order's rows are written in one transaction.
    SqlSession& session;
    const TQmxWebstoreSetting& setting;
    // The settings file with the "Notify" section of the cashiers told about new orders.
    TXMLIniFile& iniFile;
    QString installDir;
    EngineLog log;
    std::function<QDateTime()> now;
};

// Imports downloaded web orders into the POS order inbox: the inbox row with its thank-you
// mails (through the facade), the header and the detail rows, all in one transaction, then
// the announcements. An order already in the inbox is recognised by its number and domain and
// written and announced only once, however often the web store hands it out again.
class WebOrderImport {
public:
    WebOrderImport(WebOrderContext context, WebOrderNotices notices);

    // Imports one order (it decrypts nothing); true when the order is in the inbox afterwards.
    // A failure has written nothing and is not logged: failure() says why, for the caller's one
    // line of what became of the order.
    bool DecryptWebOrder(int nOrderID, const QString& OrderName, const QString& OrderData, const QString& DatePlaced);
    // The logged lines of the announcements of the last order imported that failed (the order
    // is in the inbox all the same).
    const QStringList& announcementFailures() const { return m_announcementFailures; }
    // Why the last order failed: what the facade or the database said.
    const QString& failure() const { return m_refusal.reason; }
    // The last order failed because the POS database kept it waiting for a lock past the
    // statement's time-out.
    bool timedOut() const { return m_refusal.timedOut; }
    // The inbox row ID of the order, 0 when it is not there. An order number already held by
    // an order of another domain makes the order's number its first 17 characters + "-" + the
    // first digit 1 to 8 that is free or holds this order. Raises on database errors.
    qint32 OrderExists(TQuillmartWebOrder& order);
    // Writes the detail rows of the inserted order; raises what the database raises.
    void populateWebOrderDetailTable(const TQuillmartWebOrder& order);
    void PlayOrderSound();
    void DisplayNewWebOrder(const QString& number);
    void PrintOrderIfHelperExists(const TQuillmartWebOrder& order);
    // Tells the cashiers named in the settings file's "Notify" section about the order.
    void notifyCashiers(const TQuillmartWebOrder& order);
    // Removes processed inbox rows older than the trimming setting, and the rows of other
    // tables that belonged to removed orders. Returns why the inbox rows could not be removed;
    // empty when they were.
    QString DeleteOldWebOrders();

private:
    TQuillmartWebOrder orderRecord(int remoteId, const QString& name, const QString& data,
                                   const QString& datePlaced) const;
    // Writes the order in one transaction; false (nothing written) when the facade refused it.
    bool insertOrder(TQuillmartWebOrder& order);
    // One step of an order's import inside its transaction; a failure is the order's refusal,
    // naming the step.
    bool orderStep(const QString& step, const std::function<void()>& work);
    void addDetailRow(const QStringList& columns, const db::Parameters& values);
    void line(const QString& text, quint32 color) const { m_context.log.line(text, color); }
    void announcementFailed(const QString& text);

    WebOrderContext m_context;
    WebOrderNotices m_notices;
    QStringList m_announcementFailures;
    WebOrderRefusal m_refusal;
};

// Downloads the orders waiting on the web store, as the account data of the login lists them,
// imports each and deletes it on the store once it is committed in the inbox. An order whose
// download, import or remote delete failed stays on the store for the next run.
class WebOrderDownload {
public:
    WebOrderDownload(SyncRun& run, ICartwireService& remote, WebOrderImport& import,
                     std::function<QDomDocument()> accountDocument, WebOrderNotices notices,
                     std::function<void(const QString& parameters)> executeHelperIfExists);

    // True when the last order went through.
    bool DoGetWebOrdersv2(int amount);

private:
    // last: no order follows it in the account data.
    bool downloadOrder(int remoteId, int count, int amount, bool last);
    void deleteOnStore(const QString& orderId, const QString& name, int count, int amount);

    SyncRun& m_run;
    ICartwireService& m_remote;
    WebOrderImport& m_import;
    std::function<QDomDocument()> m_accountDocument;
    WebOrderNotices m_notices;
    std::function<void(const QString&)> m_executeHelperIfExists;
};

}  // namespace qmx

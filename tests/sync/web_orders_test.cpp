// Web orders end to end: orders waiting on the reference web store reach the order inbox of
// SQLite and MariaDB POS databases with their mails, header and detail rows, are announced once
// and leave the store only after they are committed; failures leave them for the next run.
#include "pos_world.h"
#include "webstore_client_world.h"

#include "common/xml_ini_file.h"
#include "platform/db/statement.h"
#include "platform/exception.h"
#include "platform/soap/soap_http_transport.h"
#include "support/mariadb_server.h"
#include "sync/cartwire_service.h"
#include "sync/web_orders.h"
#include "webstore/reference_web_store.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>

namespace qmx {
namespace {

// Keeps the texts a run sends to the sub label and drops everything else the run shows. The list
// grows from run to run, so a test that looks for a line of one particular run clears it first.
class StatusRecorder : public SyncRunView {
public:
    void showStatus(TUpdateLabelType label, const QString& text, bool) override
    {
        // Texts for the other labels are ignored; the tests that look here search for whole
        // sub-label lines with contains(), so the order and number of the others do not matter.
        if (label == TUpdateLabelType::usSubLabel)
            subLines.append(text);
    }
    void showProgress(const RunProgressBar&, const RunProgressBar&) override {}
    void startCloseTimer() override {}

    QStringList subLines;
};

// The arguments of one showBalloon call. SetUp fills it by position from the callback's
// parameters, so the order of the fields has to follow the callback's.
struct Balloon {
    QString title;
    QString text;
    BalloonIcon icon;
    int milliseconds;
};

// The order most tests import: one line of two pieces of item 7 at 9.5. The item id matches the
// row that schema() puts into the quantities table, so a successful import raises that row from 0
// to 2. The accents, the Chinese character and both kinds of quotes show whether a text survives
// binding and the table's character set unchanged.
const QString kOrderXml = QStringLiteral(
    "<Order domain=\"shop.example\" source=\"web\"><Shipping>Post</Shipping>"
    "<AddressInfo type=\"BILL\"><Company>ACME</Company><Name><Full>J\u00f6rg \u00d1and\u00fa \u4e2d</Full></Name>"
    "</AddressInfo><Item num=\"3\"><Code>B-1</Code><Comment>gift 'wrap'</Comment><Description>T\u00e9e \"XL\""
    "</Description><Quantity>2</Quantity><Id>7</Id><Unit-Price>9.5</Unit-Price></Item></Order>");

QString orderFromDomain(const QString& domain)
{
    // QString::replace works in place, so the shared constant is copied first. Nothing but the
    // domain differs between the two documents, which makes two orders with one number
    // distinguishable by their shop alone.
    QString xml = kOrderXml;
    return xml.replace(QStringLiteral("shop.example"), domain);
}

// The installer's table of the quantities on open web orders, per item.
QString kexTable(test::PosBackend backend)
{
    // The schema, the refused update and the quantity checks all take the name from here, so a
    // test body does not have to tell the backends apart for it.
    return backend == test::PosBackend::SQLite ? QStringLiteral("qmxKex") : QStringLiteral("quillbay_kextable");
}

// Returns all tables as one string that SetUp splits at each semicolon and executes piece by
// piece. A statement added here must therefore contain no semicolon of its own, and the last one
// ends without one so that no empty statement follows.
QString schema(test::PosBackend backend)
{
    const bool sqlite = backend == test::PosBackend::SQLite;
    // The inbox ID is assigned by the database on both backends; the tests read it back and expect
    // it in the detail and mail rows.
    const QString id = sqlite ? QStringLiteral("ID INTEGER PRIMARY KEY AUTOINCREMENT")
                              : QStringLiteral("ID INT AUTO_INCREMENT PRIMARY KEY");
    // MariaDB tables get an explicit character set because a server default such as latin1 could
    // not hold the Chinese character of the sample order's name. SQLite has no such clause, so its
    // tail is empty.
    const QString tail = sqlite ? QString() : QStringLiteral(" DEFAULT CHARSET=utf8mb4");
    // In the text, %1 is the ID column, %2 the table tail and %3 the quantities table. The closing
    // INSERT matters: item 7 needs a row for its quantity to be updated, and a BEFORE UPDATE
    // trigger fires per row, so without it the refused quantity update would never be refused.
    return QStringLiteral(
               "CREATE TABLE Exchange (%1, Comment varchar(100), Data text, ProcessorCode varchar(20), "
               "DateCreated datetime, LastUpdated datetime, Status int)%2;"
               "CREATE TABLE quillbay_mailertemplates (templatefile varchar(100))%2;"
               "CREATE TABLE quillbay_mailer (mailto varchar(100), mailweborder int, mailtemplate varchar(100), "
               "mailcreated datetime, maillastretry datetime, mailvariables text, maillasthandler int, "
               "maillaststatus int, mailretries int)%2;"
               "CREATE TABLE quillmart_weborder (weborderid int, weborderfullname varchar(250), "
               "webordersource varchar(250), webordershipping varchar(150), webordercompany varchar(100), "
               "weborderreference varchar(25), marketplaceordernumber varchar(150))%2;"
               "CREATE TABLE quillmart_weborderdetail (weborderid int, domainname varchar(250), num int, "
               "barcode varchar(50), itemcomment varchar(250), description varchar(250), quantity float, "
               "itemid int, price float)%2;"
               "CREATE TABLE Message (FromCashierID int, ToCashierID int, Title varchar(100), Text text, "
               "DateSent datetime, DateRead datetime)%2;"
               "CREATE TABLE %3 (ItemID int, UnprocessedQuantity float)%2;"
               "INSERT INTO %3 (ItemID, UnprocessedQuantity) VALUES (7, 0)")
        .arg(id, tail, kexTable(backend));
}

// The download's line for an order that is not imported, and the cause of an insert that waited
// out the lock on the inbox.
const char* const kNotImported = "Web order %1 could not be imported: nothing of it was written to the POS database, "
                                 "and it stays on the web store for the next run";
// Follows kNotImported directly in the order's log line. The "1 second" is the command time-out
// that lockInbox sets, so the two have to change together.
const QString kTimedOutInsert = QStringLiteral(" : insertWeborder: The statement timed out after 1 second waiting for a lock: ");

// Gives each test a fresh reference store, POS database and import, and runs it once per backend.
// A test places orders with addOrder, disturbs the store or the database, calls runOnce for one
// login, and then compares three things: the POS tables, what is left on the store, and the
// sounds, balloons, prints and log lines recorded by the callbacks from SetUp.
class WebOrdersTest : public ::testing::TestWithParam<test::PosBackend> {
protected:
    void SetUp() override
    {
        QMX_REQUIRE_MARIADB();
        // The placing times are UTC; the inbox keeps the shop's local time.
        qputenv("TZ", "Europe/Berlin");
        // Changing the environment is not enough: the C library takes over a new TZ value when
        // tzset is called. Without it the expected 17:05:09 for an order placed at 16:05:09 UTC
        // could depend on the machine's zone.
        tzset();
        QString error;
        // A fatal failure in SetUp keeps the test body from running, so no test works with a store
        // that did not start.
        ASSERT_TRUE(client.start(&error, std::chrono::seconds(5))) << error.toStdString();
        // Every kind of notice is switched on, so a test that expects none of them shows that the
        // import held it back and not that it was disabled.
        setting.DownloadWebOrders = true;
        setting.QmxMailIntegration = true;
        setting.NotifyOnOrder = true;
        setting.NewWebOrderSoundEnabled = true;
        // A bare file name: the tests expect the sound to be played from the installation
        // directory, with the full path built there.
        setting.NewWebOrderSoundFile = QStringLiteral("Ding.wav");
        setting.WebOrderVisualNotification = true;

        // The world is built here and not in the member list because it depends on the test's
        // backend parameter.
        pos = std::make_unique<test::PosWorld>(GetParam());
        for (const QString& statement : schema(GetParam()).split(QLatin1Char(';')))
            pos->exec(statement);
        // One template row leads to one queued mail per imported order, which is the count the
        // tests expect in quillbay_mailer.
        pos->exec(QStringLiteral("INSERT INTO quillbay_mailertemplates (templatefile) VALUES ('thankyou.xml')"));
        // The tables were created by plain statements after the PosWorld and its DAO existed, so
        // the DAO is made to reload its tables before the import starts to use it.
        pos->world->dao.reloadTables();
        // Of these four entries one names a cashier to notify. Cashier 0, the key without a number
        // and the one set to false must give no message, which is why the tests find 12 alone in
        // the Message table.
        ini.WriteBool(QStringLiteral("Notify"), QStringLiteral("Cashier_12"), true);
        ini.WriteBool(QStringLiteral("Notify"), QStringLiteral("Cashier_0"), true);
        ini.WriteBool(QStringLiteral("Notify"), QStringLiteral("Cashier_x"), true);
        ini.WriteBool(QStringLiteral("Notify"), QStringLiteral("Cashier_13"), false);
        // An empty file is enough for the print program, because executeAndWait below records the
        // call and starts nothing.
        QFile printer(installDir.filePath(QStringLiteral("Slipwright.exe")));
        ASSERT_TRUE(printer.open(QIODevice::WriteOnly));

        // The callbacks write into the fixture's lists instead of touching the desktop. They are
        // all set before the import is built from the notices.
        notices.playSound = [this](const QString& file) { sounds.append(file); };
        notices.showBalloon = [this](const QString& title, const QString& text, BalloonIcon icon, int ms) {
            balloons.append({title, text, icon, ms});
        };
        notices.executeAndWait = [this](const QString& program, const QStringList& arguments) {
            // The directory is a new temporary one for each test, so the path is cut down to the
            // file name; what remains, such as "Slipwright.exe 1 /print", can be compared as fixed
            // text.
            printed.append(QFileInfo(program).fileName() + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')));
        };
        notices.runProgram = [this](const TQuillmartWebOrder& order) { programRuns.append(order.Number); };
        import = std::make_unique<WebOrderImport>(
            WebOrderContext{.dao = pos->world->dao,
                            .session = pos->session,
                            .setting = setting,
                            .iniFile = ini,
                            .installDir = installDir.path(),
                            .log = {.log = [this](const QString& message,
                                                  quint32 color) { lines.append({message, color}); }},
                            .now = [this] { return now; }},
            notices);
    }

    void addOrder(int id, const QString& name, const QString& data, int orderId,
                  const QString& placed = QStringLiteral("2024-03-01 16:05:09"))
    {
        // An order has two numbers. The first, id, is the one runOnce lists in the account data;
        // the other, orderId, is the one the store reports in deletedOrderIds. The tests mostly
        // use 9000 + id for the second, so a mix-up of the two shows at once.
        store.addWaitingOrder({id, name, data, orderId, placed});
    }

    // One login run with the store's waiting orders listed in the account data; returns the
    // run's error count.
    qint64 runOnce()
    {
        // The account document is built from what is waiting at this moment. After an order was
        // deleted, the next call no longer lists it; after a failed delete it is listed again,
        // which is how the retry tests get their second attempt.
        QString account = QStringLiteral("<ACCOUNT><WEBORDERS COUNT=\"%1\">").arg(store.waitingOrders().size());
        for (const test::WebOrder& order : store.waitingOrders())
            account += QStringLiteral("<WEBORDER ID=\"%1\">Order %1</WEBORDER>").arg(order.id);
        store.setAccountDocument(account + QStringLiteral("</WEBORDERS></ACCOUNT>"));
        // The follow-ups need the run, while the run takes the follow-ups in its constructor. The
        // lambda therefore reaches the run through this pointer, which is set once both exist and
        // before BeginSync can call anything.
        SyncRun* current = nullptr;
        QDomDocument accountDocument;
        // Parses the account data and also keeps the document, because the download asks for it
        // later through its own callback.
        LoginFollowUps followUps{.LoadStoreDataXML = [&](const QString& data) {
                                     accountDocument.setContent(data);
                                     return accountDocument;
                                 },
                                 .downloadWebOrders = [&](int count) {
                                     // Each call builds a new download around the fixture's single
                                     // import, so nothing the download remembers passes from one
                                     // run to the next; what is known of earlier orders has to
                                     // come from the database.
                                     WebOrderDownload download(*current, *service, *import,
                                                               [&] { return accountDocument; }, notices,
                                                               [this](const QString& p) {
                                                                   // The call is recorded before it may throw, so a
                                                                   // test can see that the helper was asked for even
                                                                   // when its start fails.
                                                                   helperRuns.append(p);
                                                                   if (helperFails)
                                                                       throw QmxException(QStringLiteral("no helper"));
                                                               });
                                     download.DoGetWebOrdersv2(count);
                                 },
                                 .isRMS = [] { return false; },
                                 .DoCommand = [](const QString&) {},
                                 .trimWebOrders = [this] { return import->DeleteOldWebOrders(); }};
        SyncRun run(view, runWorld.engine(),
                    {.setting = setting,
                     .remote = *service,
                     .channel = *transport,
                     .urls = *client.urls,
                     .authorization = runWorld.authorization,
                     .followUps = followUps,
                     .RecordWebStoreAuthenticationResult = [](bool) {}},
                    runWorld.log(), [] {});
        // Has to come before BeginSync: downloadWebOrders dereferences the pointer.
        current = &run;
        run.BeginSync(TSyncCommands::syncAuthenticate, {}, 0);
        // tick returns false when the run is over. The limit turns a run that never ends into a
        // failed test instead of a hanging one; ADD_FAILURE does not leave the function, hence the
        // break.
        for (int ticks = 0; run.tick(); ++ticks) {
            if (ticks > 100) {
                ADD_FAILURE() << "the run does not end";
                break;
            }
        }
        // This number is what most tests check: 0 for a run without errors, and 1 where a single
        // failure must not be counted twice on its way through import, download and run.
        return run.intErrors();
    }

    // Another program's lock on the order inbox, on a connection of its own: its writes only, or
    // its reads too; the program's statements give up after a second.
    enum class InboxLock { Writes, ReadsAndWrites };
    void lockInbox(InboxLock lock)
    {
        // The short time-out keeps the tests quick and fixes the "1 second" in the expected
        // messages. It stays on the connection after the lock is released.
        pos->connection.setCommandTimeout(1);
        // The lock needs a second connection to the same database, since a connection is not held
        // up by its own lock.
        inboxHolder.setConnectionString(pos->connection.connectionString());
        inboxHolder.open();
        const bool all = lock == InboxLock::ReadsAndWrites;
        // SQLite locks the whole database, not one table: IMMEDIATE takes the write lock and
        // leaves readers alone, while EXCLUSIVE also shuts them out in rollback journal mode. On
        // MariaDB a READ lock lets others read Exchange but makes their writes wait, and a WRITE
        // lock makes both wait.
        db::runStatement(inboxHolder,
                         sqlite() ? (all ? QStringLiteral("BEGIN EXCLUSIVE") : QStringLiteral("BEGIN IMMEDIATE"))
                                  : (all ? QStringLiteral("LOCK TABLES Exchange WRITE")
                                         : QStringLiteral("LOCK TABLES Exchange READ")),
                         {});
    }
    void releaseInbox()
    {
        // Ends the lock but leaves the connection open. The holder wrote nothing, so the rollback
        // on SQLite has nothing to undo.
        db::runStatement(inboxHolder, sqlite() ? QStringLiteral("ROLLBACK") : QStringLiteral("UNLOCK TABLES"), {});
    }
    bool sqlite() const { return GetParam() == test::PosBackend::SQLite; }

    // Reads through the session that the import itself uses, so the tests see the state on that
    // connection and are subject to the same locks.
    SqlRows rows(const QString& sql) { return pos->session.open(sql, {}); }
    qint64 count(const QString& table)
    {
        // The table name is pasted into the statement, as a name cannot be bound as a parameter;
        // the callers pass names fixed in this test.
        return rows(QStringLiteral("SELECT COUNT(*) AS n FROM ") + table).field(0, QStringLiteral("n")).asInt64();
    }
    QStringList column(const QString& sql)
    {
        // The query has to name its one column v. Values come back as text, so a number looks the
        // way the backend prints it.
        const SqlRows found = rows(sql);
        QStringList values;
        for (qsizetype i = 0; i < found.size(); ++i)
            values.append(found.field(i, QStringLiteral("v")).asString());
        return values;
    }
    QStringList redLines() const
    {
        // The import's own lines, in the order they were logged; failures that the facade or the
        // run logged are not among them.
        QStringList red;
        for (const auto& [message, color] : lines)
            if (color == LogColor::Red)
                red.append(message);
        return red;
    }
    // Every red line of a failure that the main window's Log tab gets: the import's, the facade's
    // and the run's, less the run's closing summary.
    QStringList logTabRedLines() const
    {
        // The three sources are put one after the other, so the result is not in order of time.
        // That does not matter to the callers, which count the lines or filter them by text.
        QStringList red = redLines() + pos->world->lines(LogColor::Red) + runWorld.errorLines();
        // The run adds this summary on top of the line for the failure itself. Taking it out lets
        // a test demand exactly one line per failure.
        red.removeAll(QStringLiteral("Synchronization Process had errors, check log for details."));
        return red;
    }
    void clearLogs()
    {
        // These are the three lists logTabRedLines puts together. Leaving one out would carry
        // lines of an earlier case into the next count.
        lines.clear();
        pos->world->userLog.lines.clear();
        runWorld.lines.clear();
    }
    qsizetype balloonsWith(BalloonIcon icon) const
    {
        // Tells an announced order, which gives an Information balloon, from one that was left on
        // the store, which gives a Warning.
        return std::count_if(balloons.begin(), balloons.end(), [icon](const Balloon& b) { return b.icon == icon; });
    }

    // Declared ahead of the four references below, which are bound to its members during
    // construction.
    test::WebStoreClientWorld client;
    test::ReferenceWebStore& store = client.store;
    // A reference to the pointer and not to the transport, so it shows whatever the pointer holds
    // after client.start() in SetUp. The same goes for the service.
    std::unique_ptr<soap::SoapHttpTransport>& transport = client.transport;
    std::unique_ptr<CartwireService>& service = client.service;
    TQmxWebstoreSetting& setting = client.setting;
    test::SyncRunWorld runWorld;
    StatusRecorder view;
    std::unique_ptr<test::PosWorld> pos;
    // The other program's connection. It is declared after pos and so destroyed before it, which
    // means a lock left over by a test that stopped early is gone when the POS world is torn down.
    db::Connection inboxHolder;
    TXMLIniFile ini{QString()};
    QTemporaryDir installDir;
    // The import's clock stands still at this time, so the age of an order in the trimming tests
    // is exact to the day and does not depend on when the tests run.
    QDateTime now{QDate(2024, 6, 1), QTime(12, 0)};
    WebOrderNotices notices;
    std::unique_ptr<WebOrderImport> import;
    QStringList sounds;
    QList<Balloon> balloons;
    QStringList printed;
    QStringList programRuns;
    QStringList helperRuns;
    // Makes the helper callback of runOnce throw after it has recorded the call.
    bool helperFails = false;
    // What the import wrote to its log, each message with its colour; redLines picks from it.
    QList<QPair<QString, quint32>> lines;
};

// The complete path with nothing in the way. The other tests break one step of it and check which
// of these effects are then missing.
TEST_P(WebOrdersTest, AWaitingOrderIsCommittedWithItsRowsAnnouncedAndThenDeletedOnTheStore)
{
    addOrder(41, QStringLiteral("W-1001"), kOrderXml, 9001);
    EXPECT_EQ(runOnce(), 0) << (redLines() + runWorld.errorLines()).join(QLatin1Char('\n')).toStdString();

    const SqlRows inbox = rows(QStringLiteral("SELECT ID, Comment, Data, ProcessorCode, DateCreated, LastUpdated, "
                                              "Status FROM Exchange"));
    // Fatal, because the lines below read row 0.
    ASSERT_EQ(inbox.size(), 1);
    // The ID the inbox assigned, which is neither the store's 41 nor its 9001. The detail row, the
    // queued mail and the print call all have to carry this one.
    const QString id = inbox.field(0, QStringLiteral("ID")).asString();
    EXPECT_EQ(inbox.field(0, QStringLiteral("Comment")).asString(), QStringLiteral("W-1001"));
    // The document is stored character for character, not parsed and written again.
    EXPECT_EQ(inbox.field(0, QStringLiteral("Data")).asString(), kOrderXml);
    EXPECT_EQ(inbox.field(0, QStringLiteral("ProcessorCode")).asString(), QStringLiteral("Quillbay"));
    // 16:05:09 UTC is 17:05:09 in Berlin in March.
    EXPECT_EQ(inbox.field(0, QStringLiteral("DateCreated")).asString(), QStringLiteral("2024-03-01 17:05:09"));
    EXPECT_EQ(inbox.field(0, QStringLiteral("LastUpdated")).asString(), QStringLiteral("2024-03-01 17:05:09"));
    // Status 0 is an order still to be processed; the trimming test shows that such an order is
    // kept whatever its age.
    EXPECT_EQ(inbox.field(0, QStringLiteral("Status")).asInt64(), 0);

    // Joins the whole detail row into one text so that a single comparison covers every column.
    // MariaDB reads || as a logical OR by default, so it needs CONCAT_WS. The float quantity
    // prints as 2.0 on SQLite and as 2 on MariaDB, hence the two expected endings.
    EXPECT_EQ(column(QStringLiteral("SELECT ") + QString::fromLatin1(GetParam() == test::PosBackend::SQLite
                                                            ? "weborderid || '|' || domainname || '|' || num || '|' || "
                                                              "barcode || '|' || itemcomment || '|' || description || "
                                                              "'|' || quantity || '|' || itemid || '|' || price"
                                                            : "CONCAT_WS('|', weborderid, domainname, num, barcode, "
                                                              "itemcomment, description, quantity, itemid, price)")
                                    + QStringLiteral(" AS v FROM quillmart_weborderdetail")),
              QStringList{id + QStringLiteral("|shop.example|3|B-1|gift 'wrap'|T\u00e9e \"XL\"|")
                          + (GetParam() == test::PosBackend::SQLite ? QStringLiteral("2.0|7|9.5")
                                                                     : QStringLiteral("2|7|9.5"))});
    EXPECT_EQ(column(QStringLiteral("SELECT mailweborder AS v FROM quillbay_mailer")), QStringList{id});
    // Checked on MariaDB alone because the SQLite mirror stores no order header. The name proves
    // that all its characters came through the connection and the table intact.
    if (GetParam() == test::PosBackend::MariaDB) {
        EXPECT_EQ(column(QStringLiteral("SELECT weborderfullname AS v FROM quillmart_weborder WHERE weborderid=") + id),
                  QStringList{QStringLiteral("J\u00f6rg \u00d1and\u00fa \u4e2d")});
    }
    // Of the four Notify entries in SetUp, the one for cashier 12 is valid and switched on.
    EXPECT_EQ(column(QStringLiteral("SELECT ToCashierID AS v FROM Message")), QStringList{QStringLiteral("12")});
    EXPECT_EQ(column(QStringLiteral("SELECT Title AS v FROM Message")), QStringList{QStringLiteral("W-1001")});

    EXPECT_EQ(sounds, QStringList{installDir.filePath(QStringLiteral("Ding.wav"))});
    // Fatal for the sake of first() in the next check, which must not be called on an empty list.
    ASSERT_EQ(balloonsWith(BalloonIcon::Information), 1);
    EXPECT_EQ(balloons.first().title, QStringLiteral("New Web Order Received!"));
    EXPECT_EQ(balloonsWith(BalloonIcon::Warning), 0);
    EXPECT_EQ(printed, QStringList{QStringLiteral("Slipwright.exe ") + id + QStringLiteral(" /print")});
    EXPECT_EQ(programRuns, QStringList{QStringLiteral("W-1001")});
    EXPECT_EQ(helperRuns, QStringList{QStringLiteral("/onlyorders")});
    // The store is told the order id 9001, not the list id 41, and exactly once.
    EXPECT_EQ(store.deletedOrderIds(), QList<int>{9001});
    EXPECT_TRUE(store.waitingOrders().isEmpty());
}

// Data that may be missing because of a passing fault and data that cannot be parsed both leave
// the order waiting. They differ in how loudly that is said: a status line for the first, a red
// log line for the second.
TEST_P(WebOrdersTest, AnOrderWithoutUsableDataIsNeitherStoredNorDeleted)
{
    struct Case {
        const char* what;
        QString data;
        QString expectedLine;  // a sub line, or (with red) a red log line
        bool red;
    };
    // The second case is well-formed XML, yet with its five characters it is treated like no data
    // at all. The third is long enough to be parsed and fails there, as its elements are never
    // closed.
    const QList<Case> cases{
        {"empty", QString(), QStringLiteral("Empty order data.. assuming temporary error.. I will try again on next sync"),
         false},
        {"five characters", QStringLiteral("<a/> "),
         QStringLiteral("Empty order data.. assuming temporary error.. I will try again on next sync"), false},
        {"malformed XML", QStringLiteral("<Order domain=\"x\"><Item>"),
         QString(kNotImported).arg(QStringLiteral("W-bad")) + QStringLiteral(" : the order document cannot be read: "),
         true},
    };
    int id = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Everything recorded so far is cleared for each case, but the orders of earlier cases
        // stay on the store, since none of them may be deleted.
        view.subLines.clear();
        clearLogs();
        balloons.clear();
        ++id;
        addOrder(id, QStringLiteral("W-bad"), c.data, 9000 + id);
        runOnce();
        EXPECT_EQ(count(QStringLiteral("Exchange")), 0);
        EXPECT_EQ(count(QStringLiteral("quillmart_weborderdetail")), 0);
        EXPECT_EQ(count(QStringLiteral("quillbay_mailer")), 0);
        EXPECT_TRUE(store.deletedOrderIds().isEmpty());
        if (c.red) {
            // Holds in the third case although three orders are waiting: the two without data are
            // tried again too, but they write a status line and nothing red.
            ASSERT_EQ(logTabRedLines().size(), 1) << logTabRedLines().join(u'\n').toStdString();
            EXPECT_TRUE(logTabRedLines().first().startsWith(c.expectedLine)) << logTabRedLines().first().toStdString();
        } else {
            EXPECT_TRUE(view.subLines.contains(c.expectedLine)) << view.subLines.join(QLatin1Char('\n')).toStdString();
        }
        // Each order left behind gives one warning, so the expected number grows with the cases:
        // 1, then 2, then 3.
        EXPECT_EQ(balloonsWith(BalloonIcon::Warning), store.waitingOrders().size());
        EXPECT_TRUE(sounds.isEmpty());
        EXPECT_TRUE(printed.isEmpty());
    }
}

// Between the commit in the POS database and the delete on the store an order exists in both
// places. The second run must recognise it, repeat the delete and leave the rest alone.
TEST_P(WebOrdersTest, AFailedStoreDeleteIsRetriedNextRunWithoutASecondImport)
{
    struct Case {
        const char* what;
        std::function<void(test::ReferenceWebStore&)> breakDelete;
    };
    // Two ways for the delete to fail: the call itself ends in a SOAP fault, or it succeeds and
    // its reply is the plain 0 that means nothing was deleted.
    const QList<Case> cases{
        {"fault",
         [](test::ReferenceWebStore& s) {
             s.faultNext(test::CartwireOperation::QueryDatabase, QStringLiteral("busy"));
         }},
        {"not deleted", [](test::ReferenceWebStore& s) {
             s.answerNext(test::CartwireOperation::QueryDatabase, {QStringLiteral("0")});
         }},
    };
    int id = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the tables so that each case can expect a count of exactly 1.
        pos->exec(QStringLiteral("DELETE FROM Exchange"));
        pos->exec(QStringLiteral("DELETE FROM quillmart_weborderdetail"));
        pos->exec(QStringLiteral("DELETE FROM quillbay_mailer"));
        sounds.clear();
        balloons.clear();
        printed.clear();
        ++id;
        const QString number = QStringLiteral("W-%1").arg(id);
        addOrder(id, number, kOrderXml, 9000 + id);
        // Applies to the next database query at the store, which is the delete of the first run;
        // the second run meets a store that works again.
        c.breakDelete(store);
        // The order counts as imported and the failed delete as the run's one error, with a
        // warning balloon for the user.
        EXPECT_EQ(runOnce(), 1);
        EXPECT_EQ(count(QStringLiteral("Exchange")), 1);
        EXPECT_EQ(store.waitingOrders().size(), 1);
        EXPECT_EQ(balloonsWith(BalloonIcon::Warning), 1);

        EXPECT_EQ(runOnce(), 0) << (redLines() + runWorld.errorLines()).join(QLatin1Char('\n')).toStdString();
        // Still one row in each table: the order is found in the inbox, so neither its lines nor
        // its mail are written a second time.
        EXPECT_EQ(count(QStringLiteral("Exchange")), 1);
        EXPECT_EQ(count(QStringLiteral("quillmart_weborderdetail")), 1);
        EXPECT_EQ(count(QStringLiteral("quillbay_mailer")), 1);
        // The balloons were not cleared between the two runs, so this counts both: one
        // announcement from the first and none from the second. The sound and the print are
        // counted the same way.
        EXPECT_EQ(balloonsWith(BalloonIcon::Information), 1) << "announced once";
        EXPECT_EQ(sounds.size(), 1);
        EXPECT_EQ(printed.size(), 1);
        // The store's list of deleted orders grows over the cases, so this looks for the one order
        // instead of comparing the whole list.
        EXPECT_TRUE(store.deletedOrderIds().contains(9000 + id));
        EXPECT_TRUE(store.waitingOrders().isEmpty());
    }
}

// The store's answer to the DELETE is read only for a plain "0": a store that answers with
// another code, or with none, has deleted the order.
TEST_P(WebOrdersTest, AStoreDeleteIsDoneUnlessItsReplySaysZero)
{
    // None of the three replies is a plain 0, so none may be taken for a failed delete; otherwise
    // the run would report an error for an order that is gone.
    const QList<std::pair<const char*, QStringList>> replies{
        {"no codes", {}}, {"already gone", {QStringLiteral("2")}}, {"text", {QStringLiteral("deleted")}}};
    int id = 70;
    for (const auto& [what, reply] : replies) {
        SCOPED_TRACE(what);
        balloons.clear();
        ++id;
        addOrder(id, QStringLiteral("W-%1").arg(id), kOrderXml, 9000 + id);
        // Here the store does delete the order and just its reply is replaced, unlike answerNext
        // in the test before, where the order is still waiting afterwards.
        store.answerAfterWorkNext(test::CartwireOperation::QueryDatabase, reply);
        EXPECT_EQ(runOnce(), 0) << (redLines() + runWorld.errorLines()).join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(balloonsWith(BalloonIcon::Warning), 0);
        EXPECT_TRUE(store.deletedOrderIds().contains(9000 + id));
        EXPECT_TRUE(store.waitingOrders().isEmpty());
    }
    // The inbox is not emptied between the cases, so it ends with one row for each of the three
    // orders.
    EXPECT_EQ(count(QStringLiteral("Exchange")), replies.size());
}

TEST_P(WebOrdersTest, UnusualOrdersAreStoredExactlyOnceAsTheyCame)
{
    // An order of another shop holds the number the second order comes with.
    db::Parameters other;
    // Same order text, same number, different domain: the import has to tell the shops apart by
    // the stored document, since the number alone would make the second order look like a
    // duplicate.
    other.set(QStringLiteral("Data"), orderFromDomain(QStringLiteral("other.example")));
    pos->session.execute(QStringLiteral("INSERT INTO Exchange (Comment, Data, ProcessorCode, Status) "
                                        "VALUES ('W-2001', :Data, 'Quillbay', 0)"),
                         other);
    // A number with both kinds of quotes and a complete statement inside. If it were pasted into
    // SQL instead of bound, the insert would break or the inbox would be emptied.
    const QString quoted = QStringLiteral("W'1\"; DELETE FROM Exchange; --");
    addOrder(71, quoted, kOrderXml, 9071);
    addOrder(72, QStringLiteral("W-2001"), kOrderXml, 9072);
    // Makes a delete fail in the first run, so the second run finds an order whose row is already
    // there and has to recognise it without storing it again.
    store.faultNext(test::CartwireOperation::QueryDatabase, QStringLiteral("busy"));
    runOnce();
    runOnce();
    EXPECT_TRUE(store.waitingOrders().isEmpty());

    // The hand-made row keeps its number, and the new order with the same number gets a suffix:
    // W-2001 becomes W-2001-1. Three rows after two runs also show that the retry added none.
    EXPECT_EQ(column(QStringLiteral("SELECT Comment AS v FROM Exchange ORDER BY ID")),
              (QStringList{QStringLiteral("W-2001"), quoted, QStringLiteral("W-2001-1")}));
    EXPECT_EQ(column(QStringLiteral("SELECT Data AS v FROM Exchange ORDER BY ID")),
              (QStringList{orderFromDomain(QStringLiteral("other.example")), kOrderXml, kOrderXml}));
    // One line for each imported order; the row inserted by hand has none.
    EXPECT_EQ(count(QStringLiteral("quillmart_weborderdetail")), 2);
    QStringList titles = column(QStringLiteral("SELECT Title AS v FROM Message"));
    // The query gives no order, so the titles are sorted. The apostrophe sorts before the hyphen,
    // which puts the quoted number first.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{quoted, QStringLiteral("W-2001-1")}));
    // The program callback gets the number under which the order was stored, suffix included, and
    // once per order in spite of the two runs.
    EXPECT_EQ(programRuns, (QStringList{quoted, QStringLiteral("W-2001-1")}));
}

TEST_P(WebOrdersTest, ADetailRowThatCannotBeWrittenUndoesTheWholeOrderAndKeepsItOnTheStore)
{
    pos->exec(QStringLiteral("DROP TABLE quillmart_weborderdetail"));
    // The new table lacks columns the order line needs and demands a value for one the import
    // knows nothing of, so the line cannot be written.
    pos->exec(QStringLiteral("CREATE TABLE quillmart_weborderdetail (weborderid int, description varchar(250), "
                             "quantity float, itemid int, price float, required_col int NOT NULL)"));
    addOrder(81, QStringLiteral("W-3001"), kOrderXml, 9081);
    // The order that could not be imported is an error of the run.
    EXPECT_EQ(runOnce(), 1);
    // The order lines fail, yet the inbox row, the mail and the header must be gone as well: they
    // share one transaction with the lines.
    EXPECT_EQ(count(QStringLiteral("Exchange")), 0);
    EXPECT_EQ(count(QStringLiteral("quillbay_mailer")), 0);
    EXPECT_EQ(count(QStringLiteral("quillmart_weborder")), 0);
    // Messages, balloons, printing and the program call would tell people of an order that does
    // not exist, so none of them may happen for an order that was undone.
    EXPECT_EQ(count(QStringLiteral("Message")), 0);
    EXPECT_TRUE(store.deletedOrderIds().isEmpty());
    EXPECT_EQ(balloonsWith(BalloonIcon::Warning), 1);
    EXPECT_EQ(balloonsWith(BalloonIcon::Information), 0);
    EXPECT_TRUE(printed.isEmpty());
    EXPECT_TRUE(programRuns.isEmpty());
}

// Another program's lock on the order inbox holds the import up for the command time-out, not
// without end; the order stays on the store and comes in at the next login.
TEST_P(WebOrdersTest, AnInboxLockedByAnotherProgramKeepsTheOrderForTheNextLogin)
{
    // With reads locked too, the import cannot even look whether it already has the order, so the
    // time-out may strike before the first write.
    lockInbox(InboxLock::ReadsAndWrites);
    addOrder(91, QStringLiteral("W-4001"), kOrderXml, 9091);

    QElapsedTimer waited;
    waited.start();
    runOnce();
    // A generous limit for a time-out of one second. It leaves room for a slow machine and still
    // catches a wait without end.
    EXPECT_LT(waited.elapsed(), 15000);
    EXPECT_TRUE(store.deletedOrderIds().isEmpty());
    EXPECT_EQ(balloonsWith(BalloonIcon::Warning), 1);
    ASSERT_FALSE(logTabRedLines().isEmpty());
    EXPECT_TRUE(logTabRedLines().join(QLatin1Char('\n')).contains(
        QStringLiteral("The statement timed out after 1 second waiting for a lock: ")))
        << logTabRedLines().join(QLatin1Char('\n')).toStdString();

    releaseInbox();
    // The lock is gone and the order is still on the store, so an ordinary login brings it in with
    // no special step.
    EXPECT_EQ(runOnce(), 0);
    EXPECT_EQ(store.deletedOrderIds(), QList<int>{9091});
    EXPECT_EQ(column(QStringLiteral("SELECT Comment AS v FROM Exchange")), QStringList{QStringLiteral("W-4001")});
}

// Another program may read the inbox but holds its writes: the order's insert times out once,
// its transaction ends without a second failure, and the run counts the order as its error with
// one line that says what became of it.
TEST_P(WebOrdersTest, AnInsertThatTimesOutIsOneErrorOfTheRunAndLeavesTheOrderOnTheStore)
{
    lockInbox(InboxLock::Writes);
    addOrder(92, QStringLiteral("W-4101"), kOrderXml, 9092);
    QStringList raised;
    // Collects every QmxException as it is raised, including those that are caught later and would
    // leave no trace in the log. A failed rollback after the time-out would show here as a second
    // entry.
    const int notifier = addExceptionNotifier([&](const QmxException& e) { raised.append(e.message()); });

    const qint64 errors = runOnce();
    // Taken out before the first check, because an ASSERT leaves the function and the notifier
    // would be left holding a reference to a local list.
    removeExceptionNotifier(notifier);

    EXPECT_EQ(errors, 1) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    // Filtered by the order's number, so the run's summary line is not counted.
    const QStringList orderLines = runWorld.errorLines().filter(QStringLiteral("W-4101"));
    ASSERT_EQ(orderLines.size(), 1) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(orderLines.first().startsWith(QString(kNotImported).arg(QStringLiteral("W-4101")) + kTimedOutInsert))
        << orderLines.first().toStdString();
    // One exception for the whole failure: the insert's own, and none from ending the transaction
    // after it.
    ASSERT_EQ(raised.size(), 1) << raised.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(raised.first().contains(QStringLiteral("The statement timed out after 1 second waiting for a lock: ")))
        << raised.first().toStdString();
    EXPECT_TRUE(store.deletedOrderIds().isEmpty());

    releaseInbox();
    EXPECT_EQ(runOnce(), 0) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(store.deletedOrderIds(), QList<int>{9092});
    EXPECT_EQ(column(QStringLiteral("SELECT Comment AS v FROM Exchange")), QStringList{QStringLiteral("W-4101")});
}

// An inbox insert that waits out another program's lock, or that a trigger refuses: the Log tab
// gets one red line for the order, the download's, which says that it stays on the web store and
// why, in the facade's words.
TEST_P(WebOrdersTest, AnOrderTheInboxRefusesIsOneRedLineThatSaysWhatBecameOfIt)
{
    // cause is the part of the log line that explains the refusal. The time-out's text and the
    // trigger's own message must both reach the user unchanged.
    const struct {
        const char* what;
        bool locked;
        const char* cause;
    } cases[] = {
        {"a lock held elsewhere", true, "insertWeborder: The statement timed out after 1 second waiting for a lock: "},
        {"a trigger", false, "inbox closed"},
    };
    int id = 60;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearLogs();
        // Both branches leave the inbox readable, so the import gets as far as the insert and
        // fails there.
        if (c.locked)
            lockInbox(InboxLock::Writes);
        else
            pos->exec(sqlite() ? QStringLiteral("CREATE TRIGGER refuse_order BEFORE INSERT ON Exchange "
                                                "BEGIN SELECT RAISE(ABORT, 'inbox closed'); END")
                               : QStringLiteral("CREATE TRIGGER refuse_order BEFORE INSERT ON Exchange FOR EACH ROW "
                                                "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'inbox closed'"));
        // The counter goes up inside the name and is used again below: the first case is order 61
        // with number W-6061 and store id 9061.
        const QString name = QStringLiteral("W-60%1").arg(++id);
        addOrder(id, name, kOrderXml, 9000 + id);
        // The first case leaves its imported order in the inbox, so the comparison after the
        // failure is with this count and not with zero.
        const qint64 inbox = count(QStringLiteral("Exchange"));

        EXPECT_EQ(runOnce(), 1);
        const QStringList red = logTabRedLines();
        ASSERT_EQ(red.size(), 1) << red.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(red.first().startsWith(QString(kNotImported).arg(name) + QStringLiteral(" : insertWeborder: ")))
            << red.first().toStdString();
        EXPECT_TRUE(red.first().contains(QLatin1String(c.cause))) << red.first().toStdString();
        EXPECT_EQ(count(QStringLiteral("Exchange")), inbox);
        // Looks for this order alone; in the second case the store's list already holds the 9061
        // of the first.
        EXPECT_FALSE(store.deletedOrderIds().contains(9000 + id));

        if (c.locked)
            releaseInbox();
        else
            pos->exec(QStringLiteral("DROP TRIGGER refuse_order"));
        // The next run takes the order.
        EXPECT_EQ(runOnce(), 0) << logTabRedLines().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(store.deletedOrderIds().contains(9000 + id));
    }
}

// Every order waits on the same lock: the first one's time-out ends the download, and the orders
// after it stay on the store with it, said in its one line.
TEST_P(WebOrdersTest, AnInboxThatTimesOutKeepsTheOrdersAfterItOnTheStoreWithoutAWaitForEach)
{
    lockInbox(InboxLock::Writes);
    addOrder(92, QStringLiteral("W-4101"), kOrderXml, 9092);
    addOrder(93, QStringLiteral("W-4102"), kOrderXml, 9093);
    addOrder(94, QStringLiteral("W-4103"), kOrderXml, 9094);
    // The number of exceptions shows how many inserts were tried, which the log alone would not.
    QStringList raised;
    const int notifier = addExceptionNotifier([&](const QmxException& e) { raised.append(e.message()); });

    const qint64 errors = runOnce();
    removeExceptionNotifier(notifier);

    // Three orders stay behind, but the run counts one error, because the second and the third are
    // never attempted.
    EXPECT_EQ(errors, 1) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    const QStringList orderLines = runWorld.errorLines().filter(QStringLiteral("Web order "));
    ASSERT_EQ(orderLines.size(), 1) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    // The line is put together from three parts: the usual sentence for the first order, the
    // remark about the orders after it, and the cause.
    EXPECT_TRUE(orderLines.first().startsWith(QString(kNotImported).arg(QStringLiteral("W-4101"))
                                              + QStringLiteral(", as do the orders after it while the POS database "
                                                               "keeps its order inbox locked")
                                              + kTimedOutInsert))
        << orderLines.first().toStdString();
    EXPECT_EQ(raised.size(), 1) << raised.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(store.deletedOrderIds().isEmpty());

    releaseInbox();
    EXPECT_EQ(runOnce(), 0) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    // The orders are taken in the sequence in which the store lists them.
    EXPECT_EQ(store.deletedOrderIds(), (QList<int>{9092, 9093, 9094}));
    EXPECT_EQ(count(QStringLiteral("Exchange")), 3);
}

// Old orders the inbox will not let go of are an error of the run, once; they go on a later run.
TEST_P(WebOrdersTest, ATrimmingThatTimesOutIsOneErrorOfTheRunAndTheNextRunTrims)
{
    // Interval 0 counts in days, so this trims processed orders that are at least one day old by
    // the fixture's clock.
    setting.WebOrderTrimming = true;
    setting.WebOrderTrimmingAmount = 1;
    setting.WebOrderTrimmingInterval = 0;
    db::Parameters old;
    // Three days old and, with status 1, processed: clearly over the limit, so the lock is the one
    // thing that keeps it in the inbox.
    old.set(QStringLiteral("Created"), now.addDays(-3));
    pos->session.execute(QStringLiteral("INSERT INTO Exchange (Comment, Data, ProcessorCode, DateCreated, Status) "
                                        "VALUES ('W-0001', '', 'Quillbay', :Created, 1)"),
                         old);
    lockInbox(InboxLock::Writes);

    // No order waits on the store, so the single error can come from the trimming alone, which
    // runs as a follow-up of the login.
    EXPECT_EQ(runOnce(), 1) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    const QStringList trimLines = runWorld.errorLines().filter(QStringLiteral("Old web orders could not be deleted: "));
    ASSERT_EQ(trimLines.size(), 1) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(trimLines.first().contains(QStringLiteral("The statement timed out after 1 second waiting for a lock")))
        << trimLines.first().toStdString();

    releaseInbox();
    EXPECT_EQ(runOnce(), 0) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    // The second run trims without any reminder from the first: the old row still meets the
    // condition and is found again.
    EXPECT_EQ(count(QStringLiteral("Exchange")), 0);
}

// A mail queue that refuses the order's thank-you mails: on SQLite a trigger's RAISE(ROLLBACK)
// takes the whole order with it, which its line says and the run counts, and the order stays on
// the store; a refusal of the statement alone (MariaDB) keeps the order without its mails.
TEST_P(WebOrdersTest, MailsTheQueueRefusesSayWhatBecameOfTheOrder)
{
    const bool sqlite = GetParam() == test::PosBackend::SQLite;
    // RAISE(ROLLBACK) ends the transaction around the insert, inbox row included, while SIGNAL
    // fails the one statement and leaves the transaction open. The import has to notice which of
    // the two happened before it writes anything further.
    pos->exec(sqlite ? QStringLiteral("CREATE TRIGGER refuse_mail BEFORE INSERT ON quillbay_mailer "
                                      "BEGIN SELECT RAISE(ROLLBACK, 'mail queue closed'); END")
                     : QStringLiteral("CREATE TRIGGER refuse_mail BEFORE INSERT ON quillbay_mailer FOR EACH ROW "
                                      "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'mail queue closed'"));
    addOrder(93, QStringLiteral("W-5001"), kOrderXml, 9093);
    QStringList raised;
    const int notifier = addExceptionNotifier([&](const QmxException& e) { raised.append(e.message()); });

    const qint64 errors = runOnce();
    removeExceptionNotifier(notifier);

    EXPECT_EQ(raised.size(), 1) << raised.join(QLatin1Char('\n')).toStdString();
    // One line: the facade's where the order stays, the download's where it went with its mails.
    const QStringList mailLines = logTabRedLines().filter(QStringLiteral("thank-you mails of order W-5001"));
    // Fatal, as first() is used on the list in both branches.
    ASSERT_EQ(mailLines.size(), 1) << logTabRedLines().join(QLatin1Char('\n')).toStdString();
    if (sqlite) {
        // The line about the mails is also the only red line, so the order is not reported a
        // second time as not imported.
        EXPECT_EQ(logTabRedLines(), mailLines);
        EXPECT_TRUE(mailLines.first().startsWith(QString(kNotImported).arg(QStringLiteral("W-5001"))))
            << mailLines.first().toStdString();
        EXPECT_TRUE(mailLines.first().contains(
            QStringLiteral("insertWeborder: the thank-you mails of order W-5001 could not be queued, and the "
                           "database undid the order's inbox row with them : mail queue closed")))
            << mailLines.first().toStdString();
        // On this backend the error stands for an order that was not imported; in the other branch
        // the same count stands for missing mails of an order that was.
        EXPECT_EQ(errors, 1) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(count(QStringLiteral("Exchange")), 0);
        EXPECT_TRUE(store.deletedOrderIds().isEmpty());
        // With the trigger gone, the order still waiting on the store is imported together with
        // its mail.
        pos->exec(QStringLiteral("DROP TRIGGER refuse_mail"));
        EXPECT_EQ(runOnce(), 0) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(count(QStringLiteral("quillbay_mailer")), 1);
    } else {
        // The order stands without its mails, and the run says so.
        EXPECT_TRUE(mailLines.first().contains(
            QStringLiteral("could not be queued, so its customer gets none; the order itself was imported : "
                           "mail queue closed")))
            << mailLines.first().toStdString();
        EXPECT_EQ(errors, 1) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    }
    // Both backends end in the same state by different ways: SQLite after its second run, MariaDB
    // after its first.
    EXPECT_EQ(count(QStringLiteral("Exchange")), 1);
    EXPECT_EQ(store.deletedOrderIds(), QList<int>{9093});
}

// Any statement of an order that the database refuses or that waits out another program's lock
// undoes the whole order: the POS holds all of it or nothing, the store keeps it until it is
// whole, the run counts it once with one line naming the order, and the next run imports it
// exactly once.
TEST_P(WebOrdersTest, AnOrderIsWrittenWholeOrNotAtAll)
{
    const bool sqlite = GetParam() == test::PosBackend::SQLite;
    // Builds a trigger that refuses one kind of write on one table. RAISE(ABORT) undoes the
    // statement and leaves the transaction open, as SIGNAL does, so the rows already written are
    // still there until the import itself rolls them back. The trigger always has the same name,
    // which lets one DROP serve every case.
    const auto refusing = [sqlite](const char* when, const QString& table) {
        return sqlite ? QStringLiteral("CREATE TRIGGER refuse %1 ON %2 BEGIN SELECT RAISE(ABORT, 'refused here'); END")
                            .arg(QLatin1String(when), table)
                      : QStringLiteral("CREATE TRIGGER refuse %1 ON %2 FOR EACH ROW SIGNAL SQLSTATE '45000' SET "
                                       "MESSAGE_TEXT = 'refused here'")
                            .arg(QLatin1String(when), table);
    };
    // step is the phrase by which the log line names the part of the order that failed, so the
    // cases also check that the right part is blamed.
    const struct {
        const char* name;
        bool mariaDbOnly;  // the SQLite mirror stores no order header
        QString cause;     // made before the first run; empty: the header table is locked
        const char* step;
    } cases[] = {
        {"a trigger refusing the header", true, refusing("BEFORE INSERT", QStringLiteral("quillmart_weborder")),
         "its header could not be written"},
        {"a lock on the header table", true, QString(), "its header could not be written"},
        {"a refused order line", false, refusing("BEFORE INSERT", QStringLiteral("quillmart_weborderdetail")),
         "its order lines could not be written"},
        {"a refused quantity update", false, refusing("BEFORE UPDATE", kexTable(GetParam())),
         "the quantities it holds of each item could not be written"},
    };
    int orderNumber = 0;
    for (const auto& c : cases) {
        if (c.mariaDbOnly && sqlite)
            continue;
        SCOPED_TRACE(c.name);
        // The number goes up for the cases that really run: W-801 to W-804 on MariaDB, W-801 and
        // W-802 on SQLite, where the header cases are skipped.
        const QString name = QStringLiteral("W-80%1").arg(++orderNumber);
        const int storeId = 9800 + orderNumber;
        addOrder(800 + orderNumber, name, kOrderXml, storeId);
        // The store remembers the deletes of earlier cases, so this state is kept to show that the
        // failed run adds nothing to it.
        const QList<int> deletedBefore = store.deletedOrderIds();
        // Lives for one case; its connection closes at the end of the pass, even when an ASSERT
        // leaves the function early.
        db::Connection holder;
        if (c.cause.isEmpty()) {
            pos->connection.setCommandTimeout(1);
            holder.setConnectionString(pos->connection.connectionString());
            holder.open();
            // Locks the header table and not the inbox, so the order's inbox row can be written
            // before the header has to wait.
            db::runStatement(holder, QStringLiteral("LOCK TABLES quillmart_weborder WRITE"), {});
        } else {
            pos->exec(c.cause);
        }
        clearLogs();

        EXPECT_EQ(runOnce(), 1) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
        // The cause is removed before anything is counted: the checks read the header table as
        // well and would run into the lock themselves.
        if (c.cause.isEmpty())
            db::runStatement(holder, QStringLiteral("UNLOCK TABLES"), {});
        else
            pos->exec(QStringLiteral("DROP TRIGGER refuse"));
        for (const char* table : {"Exchange", "quillmart_weborder", "quillmart_weborderdetail", "quillbay_mailer"})
            EXPECT_EQ(count(QLatin1String(table)), 0) << table;
        // The quantity is part of the same transaction. If it were kept from a failed attempt, the
        // retry would add the same pieces again.
        EXPECT_EQ(column(QStringLiteral("SELECT UnprocessedQuantity AS v FROM ") + kexTable(GetParam())),
                  QStringList{QStringLiteral("0")});
        EXPECT_EQ(store.deletedOrderIds(), deletedBefore);
        const QStringList orderLines = logTabRedLines().filter(name);
        ASSERT_EQ(orderLines.size(), 1) << logTabRedLines().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(orderLines.first().startsWith(QString(kNotImported).arg(name))) << orderLines.first().toStdString();
        EXPECT_TRUE(orderLines.first().contains(QLatin1String(c.step))) << orderLines.first().toStdString();

        // Nothing but the cause has changed, so this run shows that the failed attempt left
        // nothing behind that gets in the way.
        EXPECT_EQ(runOnce(), 0) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(column(QStringLiteral("SELECT Comment AS v FROM Exchange")), QStringList{name});
        EXPECT_EQ(count(QStringLiteral("quillmart_weborder")), sqlite ? 0 : 1);
        EXPECT_EQ(count(QStringLiteral("quillmart_weborderdetail")), 1);
        EXPECT_EQ(count(QStringLiteral("quillbay_mailer")), 1);
        // 2, the quantity of the one item in the sample order, added once to the 0 the table
        // started with.
        EXPECT_EQ(column(QStringLiteral("SELECT UnprocessedQuantity AS v FROM ") + kexTable(GetParam())),
                  QStringList{QStringLiteral("2")});
        EXPECT_EQ(store.deletedOrderIds(), deletedBefore + QList<int>{storeId});
        // A third run has nothing left to do and must not add another row.
        EXPECT_EQ(runOnce(), 0);
        EXPECT_EQ(count(QStringLiteral("Exchange")), 1);

        // The next case starts from an empty inbox and store.
        for (const char* table : {"Exchange", "quillmart_weborder", "quillmart_weborderdetail", "quillbay_mailer"})
            pos->exec(QStringLiteral("DELETE FROM ") + QLatin1String(table));
        // Back to the 0 that the next case expects after its failed run; deleting the orders does
        // not change the quantities.
        pos->exec(QStringLiteral("UPDATE %1 SET UnprocessedQuantity=0").arg(kexTable(GetParam())));
    }
}

// Another program's transaction and the order's deadlock at the order header: the server picks the
// order's transaction (it has written less) and undoes it. The import writes nothing more, in a
// transaction or outside one; the order stays on the store and comes in whole at the next run.
TEST_P(WebOrdersTest, ADeadlockAtTheHeaderLeavesNothingOfTheOrder)
{
    if (sqlite())
        GTEST_SKIP() << "the SQLite mirror stores no order header";
    addOrder(95, QStringLiteral("W-6001"), kOrderXml, 9095);
    // Read before the thread starts, so the thread does not touch the connection object that the
    // import is using.
    const QString database = pos->connection.connectionString();
    // Set by the thread once it holds its locks. The import must not start earlier, or it could
    // finish before there is anything to wait for.
    std::atomic<bool> holding = false;
    QString holderFailure;
    // The connection is opened inside the thread because Qt allows a database connection to be
    // used in the thread that created it.
    std::thread other([&] {
        // An exception that left the thread function would end the whole test program, so it is
        // turned into a text for the main thread.
        try {
            db::Connection holder;
            holder.setConnectionString(database);
            holder.open();
            db::runStatement(holder, QStringLiteral("BEGIN"), {});
            // More written than the order's transaction will have, so the server undoes the order's.
            for (int row = 0; row < 20; ++row)
                db::runStatement(holder, QStringLiteral("INSERT INTO Message (Title) VALUES ('held')"), {});
            // The table is empty, so there is no row to lock. With InnoDB's default isolation this
            // read locks the gap into which the order's header has to be inserted, which is enough
            // to make that insert wait.
            db::runStatement(holder, QStringLiteral("SELECT * FROM quillmart_weborder FOR UPDATE"), {});
            holding = true;
            // Once the order's header waits for this lock, ask for the order's inbox row.
            for (int tries = 0; tries < 500; ++tries) {
                // Asks the server whether a transaction is waiting for a lock. The loop gives up
                // after 500 tries of 20 ms, about ten seconds, so the thread ends even if the
                // order never gets that far.
                QSqlQuery waiting = db::runStatement(
                    holder, QStringLiteral("SELECT COUNT(*) FROM information_schema.INNODB_TRX WHERE trx_state='LOCK WAIT'"),
                    {});
                if (waiting.next() && waiting.value(0).toInt() > 0)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            // Closes the circle: the order waits for the header table while this read waits for
            // the inbox row the order has written but not committed. The server must undo one of
            // the two.
            db::runStatement(holder, QStringLiteral("SELECT * FROM Exchange FOR UPDATE"), {});
            // The held messages were never committed and vanish, so they do not show up among the
            // order's announcements.
            db::runStatement(holder, QStringLiteral("ROLLBACK"), {});
        } catch (const std::exception& e) {
            holderFailure = QString::fromUtf8(e.what());
            // Also set on failure, as the main thread would otherwise wait for the flag forever.
            holding = true;
        }
    });
    while (!holding)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    const qint64 errors = runOnce();
    // Joined before the first ASSERT, because destroying a thread that can still be joined ends
    // the program. After the join, holderFailure can also be read without a race.
    other.join();
    ASSERT_TRUE(holderFailure.isEmpty()) << holderFailure.toStdString();

    EXPECT_EQ(errors, 1) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    // The server has already ended the order's transaction. A statement sent after that would be
    // committed on its own, and its row would be found here.
    for (const char* table : {"Exchange", "quillmart_weborder", "quillmart_weborderdetail", "quillbay_mailer"})
        EXPECT_EQ(count(QLatin1String(table)), 0) << table;
    EXPECT_TRUE(store.deletedOrderIds().isEmpty());
    const QStringList orderLines = logTabRedLines().filter(QStringLiteral("W-6001"));
    ASSERT_EQ(orderLines.size(), 1) << logTabRedLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(orderLines.first().contains(QStringLiteral("its header could not be written: The database ended the "
                                                           "statement's transaction, and undid it, to break a deadlock")))
        << orderLines.first().toStdString();

    EXPECT_EQ(runOnce(), 0) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(column(QStringLiteral("SELECT Comment AS v FROM Exchange")), QStringList{QStringLiteral("W-6001")});
    EXPECT_EQ(count(QStringLiteral("quillmart_weborder")), 1);
    EXPECT_EQ(count(QStringLiteral("quillmart_weborderdetail")), 1);
    EXPECT_EQ(store.deletedOrderIds(), QList<int>{9095});
}

// The installer's order-line table holds the description NOT NULL: an item that comes without
// one, or with an empty one, is a line with an empty description, not an order stuck on the store.
TEST_P(WebOrdersTest, ItemsWithoutADescriptionAreStoredInTheInstallersOrderLineTable)
{
    pos->exec(QStringLiteral("DROP TABLE quillmart_weborderdetail"));
    // The DAO has to learn that the table is gone before it is asked to create the missing ones.
    pos->world->dao.reloadTables();
    ASSERT_TRUE(pos->world->dao.CreateSyncDatabaseTables({}, {}, false, false))
        << pos->world->lines(LogColor::Red).join(QLatin1Char('\n')).toStdString();
    // The first item has no Description element at all, the second an empty one; both must fit a
    // column that does not accept NULL.
    addOrder(85, QStringLiteral("W-3501"),
             QStringLiteral("<Order domain=\"shop.example\"><Item num=\"1\"><Id>7</Id><Quantity>1</Quantity>"
                            "<Unit-Price>2</Unit-Price></Item><Item num=\"2\"><Id>8</Id><Description/>"
                            "<Quantity>3</Quantity><Unit-Price>4</Unit-Price></Item></Order>"),
             9085);
    EXPECT_EQ(runOnce(), 0) << (redLines() + runWorld.errorLines()).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(column(QStringLiteral("SELECT itemid AS v FROM quillmart_weborderdetail ORDER BY itemid")),
              (QStringList{QStringLiteral("7"), QStringLiteral("8")}));
    // A null and an empty QString compare equal, so this check does not tell them apart. It is the
    // column's NOT NULL that proves an empty text was written.
    EXPECT_EQ(column(QStringLiteral("SELECT description AS v FROM quillmart_weborderdetail ORDER BY itemid")),
              (QStringList{QString(), QString()}));
    EXPECT_TRUE(store.deletedOrderIds().contains(9085));
}

TEST_P(WebOrdersTest, HeadOfficeAndLookupCodeEditionsTakeTheShopsOwnItems)
{
    pos->exec(QStringLiteral("CREATE TABLE Item (ID int, HQID int, ItemLookupCode varchar(30))"));
    // The doubled apostrophe is SQL's way to write one, so the stored lookup code is AB'1.
    pos->exec(QStringLiteral("INSERT INTO Item VALUES (7, 500, 'AB''1'), (8, 501, 'CD-2')"));
    struct Case {
        const char* edition;
        QStringList expectedItems;
    };
    int id = 90;
    // The same three items give a different result for each edition. With RMSHQ, id 500 matches
    // the HQID of the shop's item 7 and the other two match nothing; with DCS, the code CD-2
    // belongs to item 8 and ids play no part.
    for (const Case& c : {Case{"RMSHQ", {QStringLiteral("7")}}, Case{"DCS", {QStringLiteral("8")}}}) {
        SCOPED_TRACE(c.edition);
        pos->exec(QStringLiteral("DELETE FROM quillmart_weborderdetail"));
        ++id;
        // The first item matches by head-office id, the second by lookup code; the third by neither.
        const QString xml = QStringLiteral("<Order domain=\"shop.example\"><Options><Option name=\"Edition\">%1</Option>"
                                           "</Options><Item num=\"1\"><Id>500</Id><Code>none</Code></Item>"
                                           "<Item num=\"2\"><Id>0</Id><Code>CD-2</Code></Item>"
                                           "<Item num=\"3\"><Id>999</Id><Code>AB'1x</Code></Item></Order>")
                                .arg(QString::fromLatin1(c.edition));
        addOrder(id, QStringLiteral("W-%1").arg(id), xml, 9000 + id);
        EXPECT_EQ(runOnce(), 0) << (redLines() + runWorld.errorLines()).join(QLatin1Char('\n')).toStdString();
        // One row each time: the item is stored under the shop's own ID, and items without a match
        // get no line. The third item's code differs from AB'1 by its last letter, so a match on
        // the beginning or a broken quote would show here.
        EXPECT_EQ(column(QStringLiteral("SELECT itemid AS v FROM quillmart_weborderdetail")), c.expectedItems);
        // Items the shop does not have do not hold the order back on the store.
        EXPECT_TRUE(store.deletedOrderIds().contains(9000 + id));
    }
}

TEST_P(WebOrdersTest, ASyncHelperThatCannotStartIsCountedWithoutFailingTheLogin)
{
    helperFails = true;
    addOrder(95, QStringLiteral("W-95"), kOrderXml, 9095);
    // The failed start counts as the run's one error, although the order was imported and deleted
    // on the store as usual.
    EXPECT_EQ(runOnce(), 1);
    EXPECT_EQ(helperRuns, QStringList{QStringLiteral("/onlyorders")});
    EXPECT_EQ(count(QStringLiteral("Exchange")), 1);
    EXPECT_EQ(store.deletedOrderIds(), QList<int>{9095});
    EXPECT_TRUE(runWorld.passes.contains(QStringLiteral("images"))) << "the run goes on after the login";
}

// An order whose announcement to a cashier the database refuses is in the inbox and leaves the
// store, and the refusal is an error of the run, in its one line.
TEST_P(WebOrdersTest, AnAnnouncementTheDatabaseRefusesIsAnErrorOfTheRunAndTheOrderStays)
{
    // Without its table the message cannot be written. That happens after the order is committed,
    // so it may no longer undo the import.
    pos->exec(QStringLiteral("DROP TABLE Message"));
    addOrder(96, QStringLiteral("W-96"), kOrderXml, 9096);
    EXPECT_EQ(runOnce(), 1);
    EXPECT_EQ(count(QStringLiteral("Exchange")), 1);
    EXPECT_EQ(store.deletedOrderIds(), QList<int>{9096});
    // The line names the cashier who was not told; one cashier is set up to be notified, so there
    // is one line.
    const QStringList refused = redLines().filter(QStringLiteral("could not be announced to cashier 12"));
    EXPECT_EQ(refused.size(), 1) << redLines().join(QLatin1Char('\n')).toStdString();
}

TEST_P(WebOrdersTest, TrimmingRemovesOnlyProcessedOrdersOlderThanTheSetting)
{
    struct Case {
        int interval;
        int amount;
    };
    // 90 days either way.
    for (const Case& c : {Case{0, 90}, Case{2, 3}}) {
        SCOPED_TRACE(c.interval);
        pos->exec(QStringLiteral("DELETE FROM Exchange"));
        pos->exec(QStringLiteral("DELETE FROM quillmart_weborderdetail"));
        const struct {
            const char* number;
            int status;
            int daysOld;
        } inbox[] = {{"old-done", 1, 90}, {"old-open", 0, 120}, {"new-done", 2, 89}};
        for (const auto& row : inbox) {
            db::Parameters values;
            values.set(QStringLiteral("Comment"), QString::fromLatin1(row.number));
            values.set(QStringLiteral("Status"), row.status);
            // Counted back from the fixture's clock, which the import also uses, so an age of 90
            // days is exact.
            values.set(QStringLiteral("DateCreated"), now.addDays(-row.daysOld));
            pos->session.execute(QStringLiteral("INSERT INTO Exchange (Comment, Data, ProcessorCode, DateCreated, "
                                                "Status) VALUES (:Comment, '', 'Quillbay', :DateCreated, :Status)"),
                                 values);
            // Gives each order a detail row with its inbox ID and its number as description, which
            // shows afterwards whose details were removed.
            pos->exec(QStringLiteral("INSERT INTO quillmart_weborderdetail (weborderid, description) "
                                     "SELECT ID, Comment FROM Exchange WHERE Comment='%1'")
                          .arg(QString::fromLatin1(row.number)));
        }
        // The settings are changed after the import was built in SetUp, so the import has to read
        // them at each call.
        setting.WebOrderTrimmingInterval = c.interval;
        setting.WebOrderTrimmingAmount = c.amount;
        import->DeleteOldWebOrders();
        EXPECT_EQ(column(QStringLiteral("SELECT Comment AS v FROM Exchange ORDER BY Comment")),
                  (QStringList{QStringLiteral("new-done"), QStringLiteral("old-open")}));
        // The details of the trimmed order go with it, and those of the two orders that stay are
        // not touched.
        EXPECT_EQ(column(QStringLiteral("SELECT description AS v FROM quillmart_weborderdetail ORDER BY description")),
                  (QStringList{QStringLiteral("new-done"), QStringLiteral("old-open")}));
    }
}

// Runs every TEST_P above once per backend; the names below become the ending of each test's name.
INSTANTIATE_TEST_SUITE_P(Backends, WebOrdersTest, ::testing::Values(test::PosBackend::SQLite, test::PosBackend::MariaDB),
                         [](const auto& info) {
                             return info.param == test::PosBackend::SQLite ? "SQLite" : "MariaDB";
                         });

TEST(WebOrderPlacingTime, BothFormsGiveTheSameTimeAndAnImpossibleOneTheZeroTime)
{
    QStringList red;
    // Collects the red lines, so the test can tell a time that was refused from one that was read
    // without complaint.
    const EngineLog log{.log = [&red](const QString& message, quint32 color) {
                            if (color == LogColor::Red)
                                red.append(message);
                        }};
    // The result is compared as UTC, because the store sends its placing times in UTC; the change
    // to local time happens elsewhere, on the way to the inbox.
    const QDateTime expected(QDate(2024, 3, 1), QTime(16, 5, 9), Qt::UTC);
    // The 14 digits are year, month, day, hour, minute and second without separators, so
    // 20240301160509 is the same moment as the separated form below.
    EXPECT_EQ(UnixTimeStamp14(QStringLiteral("20240301160509"), log), expected);
    EXPECT_EQ(UnixTimeStamp14(QStringLiteral("2024-03-01 16:05:09"), log), expected);
    EXPECT_TRUE(red.isEmpty());
    // Month 13 has the right form but is no date. The function does not throw: it logs one red
    // line and returns the zero time, which the caller has to be ready for.
    EXPECT_EQ(UnixTimeStamp14(QStringLiteral("2024-13-01 16:05:09"), log), zeroDateTime());
    ASSERT_EQ(red.size(), 1);
    EXPECT_TRUE(red.first().startsWith(QStringLiteral("Error encoding timestamp: ")));
}

}  // namespace
}  // namespace qmx

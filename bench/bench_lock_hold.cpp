// bench_lock_hold --out DIR [--db sqlite|mariadb] [--lock KIND] [--rows N] [--timeout S] [--hold S]
//
// How long a run holds the user-interface thread up while another program holds a lock on the
// POS database. A first run sends a table of N rows to the reference web store; then every row
// changes, two web orders wait on the store, the user log is copied into the POS database
// (EnableDebugLogging) and the mail window polls. Another connection then takes write locks on
// the program's tables (SQLite: the file's write lock; MariaDB: row locks on the cache, the
// inbox, the mail queue and the log table) for S seconds, and a second run goes while it holds
// them. --lock picks the other program's lock: on SQLite "immediate" (a writer, the default),
// "exclusive" (the whole file) or "reader" (a read transaction, which stops every commit); on
// MariaDB "rows" (SELECT ... FOR UPDATE, the default) or "tables" (LOCK TABLES ... WRITE). The longest stretch in which the event loop did not turn is printed, as are the run's
// errors; once the lock is gone a third run must leave the store equal to the POS with both
// orders in the inbox. The command time-out is --timeout seconds (30, the plugins' own).
#include "bench_pos.h"

#include "cache_world.h"
#include "pos_world.h"
#include "webstore_client_world.h"

#include "common/xml_ini_file.h"
#include "dao/connection_session.h"
#include "foundation/command_line.h"
#include "foundation/controls/smart_list_view.h"
#include "mail/frm_mailer.h"
#include "platform/db/connection.h"
#include "platform/db/statement.h"
#include "shell/user_log.h"
#include "support/mariadb_server.h"
#include "sync/sync_sql.h"
#include "sync/sync_sql_fragments.h"
#include "sync/table_sync.h"
#include "sync/web_orders.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace qmx::bench {
namespace {

const QString kOrderXml = QStringLiteral("<Order domain=\"shop.example\"><Item num=\"1\"><Code>G-1</Code>"
                                         "<Description>Goods</Description><Quantity>1</Quantity><Id>1</Id>"
                                         "<Unit-Price>2.5</Unit-Price></Item></Order>");

// The longest stretch between two turns of the event loop, measured by a timer of 10 ms.
class StallMeter : public QObject {
public:
    StallMeter()
    {
        m_timer.setInterval(10);
        // restart() returns the milliseconds since the last tick and begins a new count. A loop
        // that turns freely gives about 10; one held for two seconds gives a single value near
        // 2000.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_longest = std::max(m_longest, m_sinceTick.restart());
        });
    }
    void start()
    {
        m_longest = 0;
        // Must run before the first tick, because restart() on a QElapsedTimer that was not
        // started is undefined.
        m_sinceTick.start();
        m_timer.start();
    }
    // A stall counts only when the tick after it has run, so a value read while the loop is still
    // held leaves that stall out.
    qint64 longestMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longest = 0;
};

// A new POS database, by the connection string that opens it.
QString posConnectionString(bool mariadb, const QDir& out)
{
    // Opened just to create the database and learn its connection string, then closed again;
    // PosWorld is built from that string.
    db::Connection connection;
    openPos(connection, mariadb, out);
    const QString connectionString = connection.connectionString();
    connection.close();
    return connectionString;
}

void print(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Holds both ends of a sync in one process: the POS database with the program's tables, and the
// web store with its own database. The mail window is given the same POS connection as the run,
// and both work on the calling thread, so a statement of either that waits for a lock holds up the
// event loop. run() may be called repeatedly; the bench does not empty the cache, the inbox or the
// store between calls.
class LockHoldBench {
public:
    // The order matters: the program's tables come first, then the POS tables with their rows,
    // then the table definition that maps them, and last the objects that log, import and mail.
    // Throws when the tables or the web store cannot be set up.
    LockHoldBench(bool mariadb, const QDir& out, int rows, int timeout)
        : m_mariadb(mariadb),
          m_rows(rows),
          m_timeout(timeout),
          m_posOwner(std::make_unique<test::PosWorld>(posConnectionString(mariadb, out)))
    {
        test::CacheWorld& world = *m_pos.world;
        world.debugLog.debugger().setDebugLevel(0);
        world.setting.BlockSizeASCII = 600;
        if (!world.dao.CreateSyncDatabaseTables(QString(), QString(), false, true))
            throw std::runtime_error("the program's tables could not be installed");
        m_pos.exec(QStringLiteral("CREATE TABLE Goods (ID integer PRIMARY KEY, Name varchar(100))"));
        // The inbox and the order tables of a POS (the SQLite plugin installs its own).
        const QString id = mariadb ? QStringLiteral("ID INT AUTO_INCREMENT PRIMARY KEY")
                                   : QStringLiteral("ID INTEGER PRIMARY KEY AUTOINCREMENT");
        for (const QString& table :
             {QStringLiteral("Exchange (%1, Comment varchar(100), Data text, ProcessorCode varchar(20), "
                             "DateCreated datetime, LastUpdated datetime, Status int)")
                  .arg(id),
              QStringLiteral("quillbay_mailertemplates (templatefile varchar(100))"),
              QStringLiteral("quillbay_mailer (mailto varchar(100), mailweborder int, mailtemplate varchar(100), "
                             "mailcreated datetime, maillastretry datetime, mailvariables text, "
                             "maillasthandler int, maillaststatus int, mailretries int)"),
              QStringLiteral("quillmart_weborder (weborderid int, weborderfullname varchar(250), "
                             "webordersource varchar(250), webordershipping varchar(150), "
                             "webordercompany varchar(100), weborderreference varchar(25), "
                             "marketplaceordernumber varchar(150))"),
              QStringLiteral("quillmart_weborderdetail (weborderid int, domainname varchar(250), num int, "
                             "barcode varchar(50), itemcomment varchar(250), description varchar(250), "
                             "quantity float, itemid int, price float)")})
            m_pos.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS ") + table);
        m_pos.exec(QStringLiteral("INSERT INTO quillbay_mailertemplates (templatefile) VALUES ('thankyou.xml')"));
        // One transaction for the whole fill: without it each INSERT would commit by itself, which
        // on SQLite means a wait for the disk for each of the 1500 default rows.
        m_pos.session.beginTransaction();
        for (int id = 1; id <= rows; ++id) {
            db::Parameters row;
            row.set(QStringLiteral("ID"), id);
            row.set(QStringLiteral("Name"), QStringLiteral("Goods %1").arg(id));
            m_pos.session.execute(QStringLiteral("INSERT INTO Goods (ID, Name) VALUES (:ID, :Name)"), row);
        }
        m_pos.session.commitTransaction();
        world.loadTables(QStringLiteral(
            "<TABLE NAME=\"Goods\"><DEFINITION><PRIMARYTABLE>Goods</PRIMARYTABLE><PRIMARYKEY>id</PRIMARYKEY>"
            "<REMOTETABLE>item</REMOTETABLE></DEFINITION><MAPPINGS><MAPPING TARGET=\"id\">Goods.ID</MAPPING>"
            "<MAPPING TARGET=\"name\">Goods.Name</MAPPING></MAPPINGS></TABLE>"));
        world.dao.reloadTables();

        QString error;
        if (!m_client.start(&error, std::chrono::seconds(60)))
            throw std::runtime_error(error.toStdString());
        m_client.setting.DownloadWebOrders = true;
        m_client.setting.QmxMailIntegration = true;
        m_storeDb = test::MariaDbServer::shared().open(m_client.store.databaseName(), QStringLiteral("bench_store"));
        QSqlQuery(m_storeDb).exec(QStringLiteral("CREATE TABLE item (id INT PRIMARY KEY, name VARCHAR(100))"));

        m_userLog = std::make_unique<UserLog>(m_view, m_commandLine);
        m_userLog->setDebugLoggingSetting(true);
        // Copies log lines into the POS database, so logging itself can run into the other
        // program's lock on the log table. The callback reaches into m_pos, so the destructor
        // takes it away before the members go.
        m_userLog->setDatabaseCopy([this](const QString& message, int logType, QString* failure) {
            return m_pos.world->dao.insertDebugLogRow(message, logType, failure);
        });
        m_import = std::make_unique<WebOrderImport>(
            WebOrderContext{.dao = world.dao,
                            .session = m_pos.session,
                            .setting = m_client.setting,
                            .iniFile = m_ini,
                            .installDir = out.path(),
                            .log = engineLog(),
                            .now = [] { return QDateTime::currentDateTime(); }},
            WebOrderNotices{});
        MailEngine::Environment mail;
        mail.logNew = m_userLog->logFunction();
        mail.templateDir = [out] { return out.path(); };
        mail.ccList = [] { return QString(); };
        // Shares m_pos.connection with the sync run, so a poll of the mail queue meets the same
        // locks and the same command time-out.
        m_mailer = std::make_unique<TfrmMailer>(m_pos.connection, world.dao, world.debugLog.debugger(), std::move(mail));
        m_mailer->SetConnected(true);
        // The plugin's time-out is set at connect; the bench may shorten it.
        m_pos.connection.setCommandTimeout(m_timeout);
    }

    ~LockHoldBench()
    {
        // The mail window goes first, while the log function and the connection it was given still
        // exist. The store handle is emptied before removeDatabase(), since Qt warns of a
        // connection still in use when a QSqlDatabase copy remains.
        m_mailer.reset();
        m_userLog->setDatabaseCopy({});
        m_storeDb = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("bench_store"));
    }

    EngineLog engineLog()
    {
        // The debugLog function holds this object's pointer, so a user of the EngineLog must not
        // outlive the bench. debugEnabled answers true, so code that asks it writes its debug
        // lines too.
        return {.log = m_userLog->logFunction(),
                .debugLog = [this](const QString& line) { m_userLog->DebugLog(line); },
                .debugEnabled = [] { return true; }};
    }

    // SQLite joins text with ||, which MariaDB by default reads as a logical OR; hence CONCAT in
    // the variant below.
    void changeEveryRow() { m_pos.exec(QStringLiteral("UPDATE Goods SET Name = 'Changed ' || Name")); }
    void changeEveryRowMySql() { m_pos.exec(QStringLiteral("UPDATE Goods SET Name = CONCAT('Changed ', Name)")); }
    // Gives each row a name that differs from the one last sent, such as Goods 5 becoming Changed
    // Goods 5, so that the next run has all N rows to send.
    void change()
    {
        if (m_mariadb)
            changeEveryRowMySql();
        else
            changeEveryRow();
    }

    void addOrders()
    {
        m_client.store.addWaitingOrder({71, QStringLiteral("W-7001"), kOrderXml, 97001, QStringLiteral("2024-03-01 16:05:09")});
        m_client.store.addWaitingOrder({72, QStringLiteral("W-7002"), kOrderXml, 97002, QStringLiteral("2024-03-01 16:06:09")});
    }

    // One run with logins, orders and the table, its commands on a 150 ms timer as the run
    // window works them; returns the run's error count.
    qint64 run()
    {
        // The account document tells the run which orders wait. arg() fills both %1 of an entry,
        // so order 71 gets the ID 71 and the text Order 71. With none waiting the count is 0 and
        // the list is empty.
        QString account = QStringLiteral("<ACCOUNT><WEBORDERS COUNT=\"%1\">").arg(m_client.store.waitingOrders().size());
        for (const test::WebOrder& order : m_client.store.waitingOrders())
            account += QStringLiteral("<WEBORDER ID=\"%1\">Order %1</WEBORDER>").arg(order.id);
        m_client.store.setAccountDocument(account + QStringLiteral("</WEBORDERS></ACCOUNT>"));
        // The follow-ups are passed to the run's constructor yet need the run itself, so they
        // reach it through this pointer. It has to be set before BeginSync(), as downloadWebOrders
        // dereferences it.
        SyncRun* current = nullptr;
        QDomDocument accountDocument;
        // Keeps the parsed document for downloadWebOrders, whose download asks for it later; both
        // lambdas share the one local variable, which lives until the run has ended.
        LoginFollowUps followUps{.LoadStoreDataXML = [&](const QString& data) {
                                     accountDocument.setContent(data);
                                     return accountDocument;
                                 },
                                 .downloadWebOrders = [&](int count) {
                                     WebOrderDownload download(*current, *m_client.service, *m_import,
                                                               [&] { return accountDocument; }, {}, {});
                                     download.DoGetWebOrdersv2(count);
                                 },
                                 .isRMS = [] { return false; },
                                 .DoCommand = [](const QString&) {},
                                 .trimWebOrders = [] { return QString(); }};
        SyncRunEngine engine;
        engine.DoSyncroniseTable = [this](SyncRun& run, const QString& table) {
            test::CacheWorld& world = *m_pos.world;
            const SyncSqlFragments fragments(world.dao);
            SyncSqlBuilder sql(world.dao, fragments, world.setting, world.cache, {}, world.userLog.sink(),
                               world.debugLog.debugger());
            TableSync sync(run, run.remote(), m_pos.tableSyncContext(sql, [] { return false; }));
            return sync.DoSyncroniseTable(table);
        };
        engine.interruptDatabase = [this] { m_pos.connection.interrupt(); };
        SyncRun run(m_client.view, std::move(engine),
                    {.setting = m_client.setting,
                     .remote = *m_client.service,
                     .channel = *m_client.transport,
                     .urls = *m_client.urls,
                     .authorization = m_runWorld.authorization,
                     .followUps = followUps,
                     .RecordWebStoreAuthenticationResult = [](bool) {}},
                    engineLog(), [] {});
        current = &run;
        // As the program's run control does: a lock is waited for once a run.
        m_pos.connection.waitForLocksOnce(true);
        run.BeginSync(TSyncCommands::syncTables, {QStringLiteral("goods")}, 0);
        QEventLoop done;
        QTimer commands;
        commands.setInterval(150);
        // Each tick works the run on this thread, and a false result ends the loop. The local
        // event loop also serves the StallMeter's timer, so time a tick spends waiting for a lock
        // shows as a stall.
        QObject::connect(&commands, &QTimer::timeout, &done, [&] {
            if (!run.tick())
                done.quit();
        });
        commands.start();
        done.exec();
        // Undone after the run, because the connection is shared: the mail window goes on using it
        // while main waits for the lock to go.
        m_pos.connection.waitForLocksOnce(false);
        m_userLog->resumeDatabaseCopy();
        return run.intErrors();
    }

    bool storeEqualsPos()
    {
        // Both sides become lines such as 5|Goods 5, ordered by the integer key, so a missing,
        // extra or changed row makes the lists differ.
        QStringList remote;
        QSqlQuery query(m_storeDb);
        query.exec(QStringLiteral("SELECT id, name FROM item ORDER BY id"));
        while (query.next())
            remote.append(query.value(0).toString() + u'|' + query.value(1).toString());
        QStringList local;
        const SqlRows rows = m_pos.session.open(QStringLiteral("SELECT ID, Name FROM Goods ORDER BY ID"), {});
        for (qsizetype i = 0; i < rows.size(); ++i)
            local.append(rows.field(i, QStringLiteral("ID")).asString() + u'|'
                         + rows.field(i, QStringLiteral("Name")).asString());
        return remote == local;
    }
    // Counts the whole inbox, which is not emptied between runs: both orders give 2, and a
    // repeated import would raise that.
    qint64 inboxOrders()
    {
        return m_pos.session.open(QStringLiteral("SELECT COUNT(*) AS n FROM Exchange"), {})
            .field(0, QStringLiteral("n"))
            .asInt64();
    }
    qsizetype ordersOnStore() const { return m_client.store.waitingOrders().size(); }
    QString connectionString() const { return m_pos.connection.connectionString(); }
    QString cacheTable() const { return m_pos.world->cacheName(QStringLiteral("Goods")); }
    QStringList redLines() const
    {
        QStringList red;
        for (const ListViewRow& row : m_view.rows()) {
            if (row.imageIndex == logIconForColor(LogColor::Red))
                red.append(row.subItems.value(2));
        }
        return red;
    }

private:
    bool m_mariadb;
    int m_rows;
    int m_timeout;
    // Owns the world that m_pos refers to. Members are initialised in the order declared, so it
    // must stay above m_pos.
    std::unique_ptr<test::PosWorld> m_posOwner;
    test::PosWorld& m_pos = *m_posOwner;
    test::WebStoreClientWorld m_client;
    test::SyncRunWorld m_runWorld;
    QSqlDatabase m_storeDb;
    TSmartListView m_view;
    CommandLine m_commandLine{QStringList{}};
    std::unique_ptr<UserLog> m_userLog;
    TXMLIniFile m_ini{QString()};
    std::unique_ptr<WebOrderImport> m_import;
    std::unique_ptr<TfrmMailer> m_mailer;
};

// Holds the lock on the program's tables from a thread of its own for the given time.
QThread* holdLocks(const QString& connectionString, bool mariadb, const QString& lock, const QString& cacheTable,
                   int seconds, std::atomic<bool>& locked)
{
    // The strings are copied, because the caller passes temporaries that are gone when the thread
    // runs; locked is taken by reference and must outlive the thread. The thread is not started
    // here, and the caller owns it.
    return QThread::create([=, &locked] {
        db::Connection other;
        other.setConnectionString(connectionString);
        other.open();
        const QStringList tables{cacheTable, QStringLiteral("Exchange"), QStringLiteral("quillbay_mailer"),
                                 QStringLiteral("Quillbay_DebugLog")};
        QString release = QStringLiteral("ROLLBACK");
        // Joining with WRITE between the names and one more at the end gives each table its own
        // lock mode, as in Exchange WRITE, quillbay_mailer WRITE. UNLOCK TABLES releases them,
        // which a ROLLBACK would not.
        if (mariadb && lock == QLatin1String("tables")) {
            db::runStatement(other, QStringLiteral("LOCK TABLES ") + tables.join(QStringLiteral(" WRITE, "))
                                        + QStringLiteral(" WRITE"), {});
            release = QStringLiteral("UNLOCK TABLES");
        } else if (mariadb) {
            db::runStatement(other, QStringLiteral("START TRANSACTION"), {});
            // Reading the rows FOR UPDATE locks them until the ROLLBACK. With InnoDB at its
            // default isolation level the gaps between them are locked too, so an insert into an
            // empty table also waits.
            for (const QString& table : tables)
                db::runStatement(other, QStringLiteral("SELECT * FROM %1 FOR UPDATE").arg(table), {});
        } else if (lock == QLatin1String("reader")) {
            // A plain BEGIN takes no lock in SQLite; the shared lock comes with the first read, so
            // the SELECT that follows is needed for the reader to be in the way.
            db::runStatement(other, QStringLiteral("BEGIN"), {});
            db::runStatement(other, QStringLiteral("SELECT COUNT(*) FROM Goods"), {});
        } else {
            // Both forms take their lock at BEGIN, without a write. A --lock value other than
            // exclusive or reader, also an empty one, ends up as IMMEDIATE here.
            db::runStatement(other, lock == QLatin1String("exclusive") ? QStringLiteral("BEGIN EXCLUSIVE")
                                                                        : QStringLiteral("BEGIN IMMEDIATE"), {});
        }
        // Set after the lock statements have returned, so the main thread does not start its
        // measured run before the locks are in place.
        locked = true;
        QThread::sleep(seconds);
        db::runStatement(other, release, {});
        other.close();
        locked = false;
    });
}

}  // namespace
}  // namespace qmx::bench

int main(int argc, char** argv)
{
    // Set before QApplication is constructed, since that is when Qt picks its platform plugin; the
    // mail window then needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("out"), QStringLiteral("Work folder"), QStringLiteral("dir")});
    parser.addOption({QStringLiteral("db"), QStringLiteral("sqlite or mariadb"), QStringLiteral("db"), QStringLiteral("sqlite")});
    parser.addOption({QStringLiteral("lock"), QStringLiteral("The other program's lock"), QStringLiteral("kind")});
    parser.addOption({QStringLiteral("rows"), QStringLiteral("Rows of the table"), QStringLiteral("n"), QStringLiteral("1500")});
    parser.addOption({QStringLiteral("timeout"), QStringLiteral("Command time-out"), QStringLiteral("s"), QStringLiteral("30")});
    parser.addOption({QStringLiteral("hold"), QStringLiteral("Seconds the lock is held"), QStringLiteral("s"), QStringLiteral("300")});
    parser.process(app);
    const bool mariadb = parser.value(QStringLiteral("db")) == QLatin1String("mariadb");
    const QDir out(parser.value(QStringLiteral("out")));
    QDir().mkpath(out.path());
    const int timeout = parser.value(QStringLiteral("timeout")).toInt();
    const int hold = parser.value(QStringLiteral("hold")).toInt();
    using namespace qmx;
    using namespace qmx::bench;
    // Stays 1 when an exception cuts the measurement short; error counts and comparisons are
    // printed and do not change the exit code.
    int result = 1;
    try {
        LockHoldBench bench(mariadb, out, parser.value(QStringLiteral("rows")).toInt(), timeout);
        // Without a lock this run sends all rows and fills the cache, the state the later runs
        // start from. In the chained arg() calls C++17 evaluates run() before storeEqualsPos(), so
        // the comparison sees the finished run.
        print(QStringLiteral("first run: %1 errors, store equals POS: %2").arg(bench.run()).arg(bench.storeEqualsPos()));
        // Both changes go in before the lock thread starts, as on SQLite the lock would stop the
        // UPDATE too.
        bench.change();
        bench.addOrders();

        std::atomic<bool> locked{false};
        std::unique_ptr<QThread> holder(holdLocks(bench.connectionString(), mariadb, parser.value(QStringLiteral("lock")),
                                                  bench.cacheTable(), hold, locked));
        QElapsedTimer sinceLock;
        holder->start();
        while (!locked)
            QThread::msleep(10);
        sinceLock.start();
        StallMeter meter;
        meter.start();
        QElapsedTimer runTime;
        runTime.start();
        const qint64 errors = bench.run();
        print(QStringLiteral("run under the lock: %1 s, %2 errors, longest stall of the event loop %3 ms "
                             "(command time-out %4 s)")
                  .arg(runTime.elapsed() / 1000.0, 0, 'f', 1)
                  .arg(errors)
                  .arg(meter.longestMs())
                  .arg(timeout));
        for (const QString& line : bench.redLines())
            print(QStringLiteral("  red: ") + line.left(220));
        // The event loop keeps turning (the mail window polls) until the lock goes.
        while (!holder->isFinished())
            QTest::qWait(100);
        // The meter was not reset, so this figure covers the run under the lock as well and cannot
        // be lower than the one printed before.
        print(QStringLiteral("until the lock went (%1 s after it came): longest stall %2 ms")
                  .arg(sinceLock.elapsed() / 1000.0, 0, 'f', 1)
                  .arg(meter.longestMs()));
        // The holder has finished, so its lock is gone. The result hoped for is 0 errors, an equal
        // store, 2 orders in the inbox and 0 left on the store.
        const qint64 after = bench.run();
        print(QStringLiteral("run after the lock: %1 errors, store equals POS: %2, orders in the inbox %3, "
                             "orders left on the store %4")
                  .arg(after)
                  .arg(bench.storeEqualsPos())
                  .arg(bench.inboxOrders())
                  .arg(bench.ordersOnStore()));
        holder->wait();
        result = 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_lock_hold: %s\n", e.what());
    }
    // The web store's database (and the POS's on MariaDB) goes before the drivers do.
    test::MariaDbServer::shared().stop();
    return result;
}

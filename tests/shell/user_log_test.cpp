#include "shell/user_log.h"

#include "dao/connection_session.h"
#include "dao/dao_base.h"
#include "foundation/app_debugger.h"
#include "foundation/controls/smart_list_view.h"
#include "foundation/log_types.h"
#include "platform/db/connection.h"
#include "platform/db/statement.h"
#include "platform/exception.h"
#include "shell/exception_log.h"
#include "shell/exception_report.h"
#include "log_tab.h"
#include "support/mariadb_server.h"
#include "support/recording_prompts.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace qmx {
namespace {

class UserLogTest : public ::testing::Test {
protected:
    void start(const QStringList& switches)
    {
        log.reset();
        debugger.reset();
        QFile::remove(debugPath());
        commandLine = std::make_unique<CommandLine>(switches);
        log = std::make_unique<UserLog>(view, *commandLine);
        debugger = std::make_unique<TqmAppDebugger>(QStringLiteral("Qmx Sync"), debugPath(), true,
                                                    *commandLine, prompts);
        log->setDebugger(debugger.get());
    }

    QString debugPath() const { return test::testHome() + QStringLiteral("/Debug.log"); }
    QByteArray debugText() const
    {
        QFile file(debugPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList shownMessages() const
    {
        QStringList out;
        for (const ListViewRow& row : view.rows())
            out << row.subItems.value(2);
        return out;
    }

    TSmartListView view;
    test::RecordingPrompts prompts;
    std::unique_ptr<CommandLine> commandLine;
    std::unique_ptr<UserLog> log;
    std::unique_ptr<TqmAppDebugger> debugger;
};

TEST_F(UserLogTest, LineHasClassIconOriginTimeAndMessage)
{
    start({});
    log->LogNew(QStringLiteral("Connected"), LogColor::Blue);
    log->LogNew(QStringLiteral("Failed"), LogColor::Red);
    log->LogNew(QStringLiteral("Odd colour"), 0x123456);
    ASSERT_EQ(view.rowCount(), 3);
    const ListViewRow first = view.row(0);
    EXPECT_EQ(first.imageIndex, 0);
    EXPECT_EQ(first.caption, QString());
    ASSERT_EQ(first.subItems.size(), 3);
    EXPECT_EQ(first.subItems[0], QStringLiteral("Local"));
    EXPECT_FALSE(first.subItems[1].isEmpty());
    EXPECT_EQ(first.subItems[2], QStringLiteral("Connected"));
    EXPECT_EQ(view.row(1).imageIndex, 2);
    EXPECT_EQ(view.row(2).imageIndex, -1);
}

TEST_F(UserLogTest, RepeatedLineIsShownOnce)
{
    start({});
    for (const char* m : {"A", "A", "B", "A", "A"})
        log->LogNew(QString::fromLatin1(m), LogColor::Black);
    EXPECT_EQ(shownMessages(), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("A")}));
}

TEST_F(UserLogTest, PurpleLineHiddenWithoutDebuggingStillBecomesLastMessage)
{
    start({});
    log->LogNew(QStringLiteral("detail"), LogColor::Purple);
    log->LogNew(QStringLiteral("detail"), LogColor::Black);
    EXPECT_EQ(view.rowCount(), 0);
    EXPECT_EQ(log->lastLogMessage(), QStringLiteral("detail"));

    log->setDebugLoggingSetting(true);
    log->LogNew(QStringLiteral("shown now"), LogColor::Purple);
    EXPECT_EQ(view.rowCount(), 1);
}

TEST_F(UserLogTest, TickTrimsToTheNewest2000Lines)
{
    start({});
    for (int i = 0; i < 2500; ++i)
        log->LogNew(QString::number(i), LogColor::Black);
    EXPECT_EQ(view.rowCount(), 2500);
    log->LogTimerTimer();
    ASSERT_EQ(view.rowCount(), UserLog::kMaxLines);
    EXPECT_EQ(view.row(0).subItems[2], QStringLiteral("500"));
    EXPECT_EQ(view.row(1999).subItems[2], QStringLiteral("2499"));
}

TEST_F(UserLogTest, BurstSuspendsRepaintUntilTheTick)
{
    start({});
    for (int i = 0; i < UserLog::kBatchThreshold - 1; ++i)
        log->LogNew(QString::number(i), LogColor::Black);
    EXPECT_TRUE(view.updatesEnabled());
    log->LogNew(QStringLiteral("fifth"), LogColor::Black);
    EXPECT_FALSE(view.updatesEnabled());
    log->LogTimerTimer();
    EXPECT_TRUE(view.updatesEnabled());
}

TEST_F(UserLogTest, DebugLogGoesToFileOnlyWithDebugAndToViewWithVerbose)
{
    start({QStringLiteral("/debug")});
    log->DebugLog(QStringLiteral("quiet detail"));
    EXPECT_EQ(view.rowCount(), 0);
    EXPECT_TRUE(debugText().contains("] quiet detail\r\n"));

    start({QStringLiteral("/debug"), QStringLiteral("-VERBOSE")});
    log->DebugLog(QStringLiteral("loud detail"));
    ASSERT_EQ(view.rowCount(), 1);
    EXPECT_EQ(view.row(0).imageIndex, 4);
    EXPECT_TRUE(debugText().contains("] loud detail\r\n"));
}

TEST_F(UserLogTest, EveryLineReachesDebugLogWhileDebugging)
{
    start({QStringLiteral("/debug")});
    log->LogNew(QStringLiteral("twice"), LogColor::Black);
    log->LogNew(QStringLiteral("twice"), LogColor::Black);
    EXPECT_EQ(debugText().count("] twice\r\n"), 2);
    EXPECT_EQ(view.rowCount(), 1);
}

TEST_F(UserLogTest, WithoutDebuggingNothingReachesTheFile)
{
    start({});
    log->LogNew(QStringLiteral("plain"), LogColor::Black);
    log->DebugLog(QStringLiteral("detail"));
    EXPECT_FALSE(QFile::exists(debugPath()));
    EXPECT_FALSE(log->DebugEnabled(false, 30));
    log->setDebugLoggingSetting(true);
    EXPECT_TRUE(log->DebugEnabled(false, 30));
    EXPECT_FALSE(log->DebugEnabled(false, 31));
    EXPECT_FALSE(log->DebugEnabled(true, 30));
}

TEST_F(UserLogTest, SavedLogLoadsBackIntoAView)
{
    start({});
    log->LogNew(QStringLiteral("one"), LogColor::Blue);
    log->LogNew(QStringLiteral("two"), LogColor::Red);
    const QString path = test::testHome() + QStringLiteral("/Default.log");
    log->SaveActiveLogFile(path);
    TSmartListView other;
    ASSERT_TRUE(other.LoadFromFile(path));
    EXPECT_EQ(other.rows(), view.rows());
}

// Every line is masked where it is written: the view, its saved forms (exception.log) and
// the debug log.
TEST_F(UserLogTest, NoSecretReachesTheViewTheSavedLogOrTheDebugLog)
{
    start({QStringLiteral("/debug")});
    log->LogNew(QStringLiteral("Connecting Provider=SQLOLEDB;Password=Hunter2;User ID=sa"), LogColor::Blue);
    log->DebugLog(QStringLiteral("INSERT INTO Customer (Name, Password) VALUES ('Ann', 'Hunter2')"));
    for (const ReportLine& line : exceptionReportLines(EInOutError(QStringLiteral("Cannot open PWD=Hunter2"))))
        log->LogNew(line.text, line.color);
    log->keepForFiles(QStringLiteral("Kept: PWD=Hunter2"), LogColor::Red, 1);
    const QString saved = test::testHome() + QStringLiteral("/exception.log");
    log->SaveActiveLogFile(saved);

    EXPECT_EQ(shownMessages().first(), QStringLiteral("Connecting Provider=SQLOLEDB;Password=**********;User ID=sa"));
    EXPECT_TRUE(shownMessages().contains(QStringLiteral("Exception EInOutError: Cannot open PWD=**********")));
    EXPECT_FALSE(log->lastLogMessage().contains(QStringLiteral("Hunter2")));
    QFile savedFile(saved);
    ASSERT_TRUE(savedFile.open(QIODevice::ReadOnly));
    EXPECT_FALSE(savedFile.readAll().contains("Hunter2"));
    const QByteArray debugLines = debugText();
    EXPECT_FALSE(debugLines.contains("Hunter2")) << debugLines.constData();
    EXPECT_TRUE(debugLines.contains("VALUES ('Ann', '**********')")) << debugLines.constData();
}

// The report of a raise goes to the files as it is raised, on whichever thread, and joins the Log
// tab where it was raised only once its exception reaches the application's handler; one kept
// back by a quiet scope is reported whole when it gets there.
TEST_F(UserLogTest, AnExceptionsReportJoinsTheLogTabOnlyWhenItReachesTheHandler)
{
    const struct {
        const char* message;
        bool otherThread;
        bool quiet;
        bool reachesHandler;
    } cases[] = {
        {"handled here", false, false, false},
        {"handled on a worker", true, false, false},
        {"nobody handled", false, false, true},
        {"quiet but nobody handled", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        start({QStringLiteral("/debug")});
        view.clear();
        ExceptionLog exceptions(*log);
        const QString message = QString::fromUtf8(c.message);
        std::optional<EInOutError> raised;
        auto raise = [&] {
            std::optional<QuietRaises> quiet;
            if (c.quiet)
                quiet.emplace();
            try {
                throw EInOutError(message);
            } catch (const EInOutError& e) {
                raised = e;
            }
        };
        if (c.otherThread)
            std::thread(raise).join();
        else
            raise();
        QCoreApplication::sendPostedEvents();
        ASSERT_TRUE(raised.has_value());
        if (c.reachesHandler)
            exceptions.reportUnhandled(*raised);

        const QString header = QStringLiteral("Exception EInOutError: ") + message;
        EXPECT_EQ(shownMessages().count(header), 1);
        EXPECT_EQ(shownMessages().count(QStringLiteral("end of backtrace")), 1);
        EXPECT_EQ(test::messagesOf(test::logTabRows(view)).count(header), c.reachesHandler ? 1 : 0);
        EXPECT_EQ(debugText().count(header.toUtf8()), 1) << debugText().constData();
    }
}

// While "EnableDebugLogging" is on, every shown line is copied into the POS database's debug-log
// table, on an SQLite mirror and on MariaDB (the parameter's name puts "ordorite" into the
// database name, and so into the connection string that chooses the MySQL plugin).
struct DebugLogBackend {
    const char* name;
    bool mariaDb;
};

class DatabaseDebugLog : public UserLogTest, public ::testing::WithParamInterface<DebugLogBackend> {
protected:
    void SetUp() override
    {
        if (GetParam().mariaDb) {
            QMX_REQUIRE_MARIADB();
            QString error;
            const QString database = test::MariaDbServer::shared().createDatabase(&error);
            ASSERT_FALSE(database.isEmpty()) << error.toStdString();
            connection.setConnectionString(test::MariaDbServer::shared().connectionString(database));
        } else {
            const QString path = test::testHome() + QStringLiteral("/debug_log_mirror.sqlite");
            QFile::remove(path);
            connection.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + path);
        }
        connection.open();
        // The switch opens the debug log file, where the executor writes its statements.
        start({QStringLiteral("/debug")});
        dao = std::make_unique<TQuillSyncDAOBase>(log->logFunction(), *debugger);
        dao->reconfigure(connection);
        ASSERT_TRUE(dao->CreateSyncDatabaseTables(QString(), QString(), false, true));
        // As the main window wires it.
        log->setDatabaseCopy([this](const QString& message, int logType, QString* error) {
            return dao->insertDebugLogRow(message, logType, error);
        });
        log->setDebugLoggingSetting(true);
    }

    void TearDown() override
    {
        if (log)
            log->setDatabaseCopy({});
        dao.reset();
        connection.close();
    }

    // logdata | logapp | logtype of every row, and whether each has a date.
    QStringList storedRows()
    {
        const SqlRows rows = ConnectionSession(connection)
                                 .open(QStringLiteral("SELECT logdata, logapp, logdate, logtype FROM Quillbay_DebugLog "
                                                      "ORDER BY logtype"),
                                       {});
        QStringList out;
        for (qsizetype row = 0; row < rows.size(); ++row) {
            const QDateTime date = rows.field(row, QStringLiteral("logdate")).asDateTime();
            out << rows.field(row, QStringLiteral("logdata")).asString() + u'|'
                       + rows.field(row, QStringLiteral("logapp")).asString() + u'|'
                       + rows.field(row, QStringLiteral("logtype")).asString() + u'|'
                       + (qAbs(date.daysTo(QDateTime::currentDateTime())) <= 1 ? QStringLiteral("dated") : QStringLiteral("undated"));
        }
        return out;
    }

    db::Connection connection;
    std::unique_ptr<TQuillSyncDAOBase> dao;
};

TEST_P(DatabaseDebugLog, EveryShownLineIsARowWithItsTextAppDateAndClass)
{
    log->LogNew(QStringLiteral("Shop's first line"), LogColor::Blue);
    log->LogNew(QStringLiteral("Refused: Provider=SQLOLEDB;Password=Hunter2;"), LogColor::Red);
    // Shown once, stored once.
    log->LogNew(QStringLiteral("Refused: Provider=SQLOLEDB;Password=Hunter2;"), LogColor::Red);
    EXPECT_EQ(storedRows(), (QStringList{QStringLiteral("Shop's first line|Cartwire|0|dated"),
                                         QStringLiteral("Refused: Provider=SQLOLEDB;Password=**********;|Cartwire|2|dated")}));
    EXPECT_EQ(view.rowCount(), 2);
}

TEST_P(DatabaseDebugLog, WithTheDatabaseClosedLinesAreShownAndNoRowIsWritten)
{
    connection.close();
    log->LogNew(QStringLiteral("While closed"), LogColor::Black);
    EXPECT_EQ(shownMessages(), (QStringList{QStringLiteral("While closed")}));
    connection.open();
    EXPECT_TRUE(storedRows().isEmpty());

    // The setting off copies nothing either.
    log->setDebugLoggingSetting(false);
    log->LogNew(QStringLiteral("Setting off"), LogColor::Black);
    EXPECT_TRUE(storedRows().isEmpty());
}

// A row the database refuses (a lost table, a trigger) is no line of its own: the first stops the
// copies with one line that says why, and the end of a synchronisation starts them again.
TEST_P(DatabaseDebugLog, ARefusedRowStopsTheCopiesWithOneLineUntilTheRunEnds)
{
    ConnectionSession session(connection);
    session.execute(GetParam().mariaDb
                        ? QStringLiteral("CREATE TRIGGER refuse_rows BEFORE INSERT ON Quillbay_DebugLog FOR EACH ROW "
                                         "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'no rows today'")
                        : QStringLiteral("CREATE TRIGGER refuse_rows BEFORE INSERT ON Quillbay_DebugLog "
                                         "BEGIN SELECT RAISE(ABORT, 'no rows today'); END"),
                    {});
    // As the main window reports every raised exception.
    const int notifier = addExceptionNotifier([this](const QmxException& e) {
        for (const ReportLine& line : exceptionReportLines(e))
            log->LogNew(line.text, line.color);
    });
    for (const char* line : {"One", "Two", "Three"})
        log->LogNew(QLatin1String(line), LogColor::Blue);
    removeExceptionNotifier(notifier);

    const QStringList shown = shownMessages();
    ASSERT_EQ(shown.size(), 4) << shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(shown[0], QStringLiteral("One"));
    EXPECT_TRUE(shown[1].startsWith(QStringLiteral("The log is not copied into the database table Quillbay_DebugLog "
                                                   "until a synchronisation ends: ")))
        << shown[1].toStdString();
    EXPECT_TRUE(shown[1].contains(QStringLiteral("no rows today"))) << shown[1].toStdString();
    EXPECT_EQ(shown.mid(2), (QStringList{QStringLiteral("Two"), QStringLiteral("Three")}));

    session.execute(QStringLiteral("DROP TRIGGER refuse_rows"), {});
    log->LogNew(QStringLiteral("Still off"), LogColor::Blue);
    log->resumeDatabaseCopy();
    log->LogNew(QStringLiteral("On again"), LogColor::Blue);
    EXPECT_EQ(storedRows(), QStringList{QStringLiteral("On again|Cartwire|0|dated")});
}

// Another program's lock on the table holds no line up: a row gives up at once (MySQL's least
// wait is a second), where the command time-out would hold every line for its full time.
TEST_P(DatabaseDebugLog, ALockedTableHoldsNoLineUp)
{
    connection.setCommandTimeout(10);
    db::Connection other;
    other.setConnectionString(connection.connectionString());
    other.open();
    db::runStatement(other, GetParam().mariaDb ? QStringLiteral("LOCK TABLES Quillbay_DebugLog WRITE")
                                               : QStringLiteral("BEGIN EXCLUSIVE"),
                     {});
    QElapsedTimer waited;
    waited.start();
    for (const char* line : {"Reloading tables", "Preparing to Sync", "Synchronization beginning"})
        log->LogNew(QLatin1String(line), LogColor::Blue);
    EXPECT_LT(waited.elapsed(), 5000);
    db::runStatement(other, GetParam().mariaDb ? QStringLiteral("UNLOCK TABLES") : QStringLiteral("ROLLBACK"), {});

    const QStringList shown = shownMessages();
    ASSERT_EQ(shown.size(), 4) << shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(shown[1].contains(QStringLiteral("a lock"))) << shown[1].toStdString();
    // The statements after it wait for the command time-out again.
    EXPECT_EQ(connection.commandTimeout(), 10);
    if (GetParam().mariaDb) {
        EXPECT_EQ(ConnectionSession(connection)
                      .open(QStringLiteral("SELECT @@SESSION.innodb_lock_wait_timeout AS v"), {})
                      .field(0, QStringLiteral("v"))
                      .asInt64(),
                  10);
    }
    log->resumeDatabaseCopy();
    log->LogNew(QStringLiteral("After the lock"), LogColor::Blue);
    EXPECT_EQ(storedRows(), QStringList{QStringLiteral("After the lock|Cartwire|0|dated")});
}

// An empty line is a row with an empty text, which the table's NOT NULL column takes.
TEST_P(DatabaseDebugLog, AnEmptyLineIsARowWithAnEmptyText)
{
    log->LogNew(QStringLiteral("Before"), LogColor::Blue);
    log->LogNew(QString(), LogColor::Black);
    EXPECT_EQ(storedRows(), (QStringList{QStringLiteral("Before|Cartwire|0|dated"), QStringLiteral("|Cartwire|1|dated")}));
    EXPECT_EQ(view.rowCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(Backends, DatabaseDebugLog,
                         ::testing::Values(DebugLogBackend{"SQLiteMirror", false},
                                           DebugLogBackend{"OrdoriteOnMariaDb", true}),
                         [](const ::testing::TestParamInfo<DebugLogBackend>& info) { return info.param.name; });

// The name puts "ordorite" into the database name, and so into the connection string that
// chooses the MySQL plugin.
class UserLogOfOrdoriteOnMariaDb : public UserLogTest {
protected:
    void SetUp() override
    {
        QMX_REQUIRE_MARIADB();
        QString error;
        const QString database = test::MariaDbServer::shared().createDatabase(&error);
        ASSERT_FALSE(database.isEmpty()) << error.toStdString();
        connection.setConnectionString(test::MariaDbServer::shared().connectionString(database));
        connection.open();
        start({QStringLiteral("/debug")});
        dao = std::make_unique<TQuillSyncDAOBase>(log->logFunction(), *debugger);
        dao->reconfigure(connection);
        ASSERT_EQ(dao->pluginKind(), DAOPluginKind::Ordorite);
    }

    void TearDown() override
    {
        dao.reset();
        connection.close();
    }

    db::Connection connection;
    std::unique_ptr<TQuillSyncDAOBase> dao;
};

// MariaDB quotes the failed statement from the fault on, and a value it refuses, without the
// column list that would tell it is a password. The program announces every raised exception
// in the log, the driver's words with it.
TEST_F(UserLogOfOrdoriteOnMariaDb, DriverMessagesOfAFailedInsertReachBothLogsMasked)
{
    ASSERT_TRUE(dao->tryExecute(QStringLiteral("CREATE TABLE Customer (Name varchar(20), Password int)"), true));
    const int notifier = addExceptionNotifier([this](const QmxException& e) {
        for (const ReportLine& line : exceptionReportLines(e))
            log->LogNew(line.text, line.color);
    });
    const struct {
        const char* statement;
        const char* driverQuote;  // the driver's words that must still be there, masked
    } failures[] = {
        {"INSERT INTO Customer (Name, Password) VALUES ('Ann' oops, 'Hunter2')", "near 'oops, '**********')'"},
        {"INSERT INTO Customer (Name, Password) VALUES ('Ann', 'Hunter2')", "value: '**********'"},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.statement);
        EXPECT_FALSE(dao->tryExecute(QString::fromUtf8(failure.statement), true));
        const QString shown = shownMessages().join(QLatin1Char('\n'));
        EXPECT_TRUE(shown.contains(QString::fromUtf8(failure.driverQuote))) << shown.toStdString();
        EXPECT_TRUE(debugText().contains(failure.driverQuote)) << debugText().constData();
    }
    removeExceptionNotifier(notifier);
    const QString everything = shownMessages().join(QLatin1Char('\n'));
    EXPECT_FALSE(everything.contains(QStringLiteral("Hunter2"))) << everything.toStdString();
    const QByteArray debugLines = debugText();
    EXPECT_FALSE(debugLines.contains("Hunter2")) << debugLines.constData();
}

}  // namespace
}  // namespace qmx

/*
 * Checks the life of a synchronization run against a simulated world: how commands are queued,
 * worked one at a time, cancelled, failed and closed. A test calls BeginSync to fill the queue,
 * calls tick() by hand in place of a timer until it returns false, and then calls close(), which
 * delivers the finish callback. The world records logins, table passes and log lines, while the
 * view keeps the last label texts, so results are read from these and from the run's own queue and
 * counters. Parameterized suites cover the queue contents, the message types and the ways a
 * database file can be moved, and two plain tests cover command parsing and progress bar
 * arithmetic.
 */
#include "cache_world.h"
#include "platform/db/connection.h"
#include "platform/db/statement.h"
#include "platform/qt_printers.h"
#include "support/file_moves.h"
#include "sync/moved_pos_file.h"
#include "sync/sync_run.h"
#include "sync_run_world.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qmx {
namespace {
using ::testing::_;
using ::testing::Contains;
using ::testing::Not;

// Keeps the status lines and counts the close requests.
class RecordingView : public SyncRunView {
public:
    // Each call overwrites the label's previous text and error flag, so a test sees just the last
    // status. A target other than usMainLabel lands in the sub line.
    void showStatus(TUpdateLabelType target, const QString& text, bool error) override
    {
        (target == TUpdateLabelType::usMainLabel ? mainLine : subLine) = text;
        (target == TUpdateLabelType::usMainLabel ? mainError : subError) = error;
    }
    // Bars are not recorded here because the tests read their positions from the run through
    // overallProgress().
    void showProgress(const RunProgressBar&, const RunProgressBar&) override {}
    // No real timer starts. The test plays its part by calling close(), so a count of 1 means the
    // run asked once, however often it was cancelled.
    void startCloseTimer() override { ++closeTimers; }

    QString mainLine;
    QString subLine;
    bool mainError = false;
    bool subError = false;
    int closeTimers = 0;
};

// Tests that need a different engine take one from world.engine(), replace a callback and build
// their own SyncRun, while still using this fixture's view, world and finished counter.
class SyncRunTest : public ::testing::Test {
protected:
    SyncRun run{view, world.engine(), world.connection(), world.log(), [this] { ++finished; }};

    // Ticks until the run stops, then lets the close timer fire.
    void runToEnd()
    {
        // The bound turns a run that never stops into a failure instead of a hang. A fatal
        // assertion in a void helper leaves just the helper, so the calling test still goes on to
        // its own expectations.
        for (int ticks = 0; run.tick(); ++ticks)
            ASSERT_LT(ticks, 100) << "the run does not end";
        // The run must already be closing when tick() returns false, since close() stands for the
        // timer that this state has started.
        ASSERT_TRUE(run.closing());
        run.close();
    }

    test::SyncRunWorld world;
    RecordingView view;
    // Raised by the finish callback, which belongs to close() and not to the last tick: after a
    // cancel it is still 0 until close() is called, and a second close() leaves it at 1.
    int finished = 0;
};

// One BeginSync call with its expected outcome. The tables field is what the caller asks for, and
// queue is what the run makes of it, which can leave the tables out.
struct QueueCase {
    const char* name;
    TSyncCommandList commands;
    QStringList tables;
    int purpose;
    QStringList queue;
    // The cases follow 1 + 2 * queued tables: no table gives 1, one table gives 3 and three tables
    // give 7.
    qint64 overallMaximum;
    // Expected to be 1 as soon as a table is queued, not once per table: three tables still give
    // 1, and no queued table gives 0.
    int helperRuns;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// QueueCase. It makes a failing parameter show up by name.
void PrintTo(const QueueCase& c, std::ostream* os)
{
    *os << c.name;
}

class SyncRunQueueTest : public SyncRunTest, public ::testing::WithParamInterface<QueueCase> {};

// No tick happens here, so everything checked is the work of BeginSync alone: the bar is still at
// 0 and the finish callback has not been called.
TEST_P(SyncRunQueueTest, BeginSyncQueuesTheRunsCommandsInOrder)
{
    const QueueCase& c = GetParam();
    run.BeginSync(c.commands, c.tables, c.purpose);

    EXPECT_EQ(run.CommandList(), c.queue);
    EXPECT_EQ(run.overallProgress().maximum, c.overallMaximum);
    EXPECT_EQ(run.overallProgress().position, 0);
    EXPECT_EQ(world.helperRuns, c.helperRuns);
    EXPECT_EQ(run.intSyncPurpose(), c.purpose);
    EXPECT_EQ(finished, 0);
}

// With these flags the table list alone decides whether "200" commands are queued. OrdersOnly
// leaves out syncTables, and its customer table is then dropped from the queue.
const TSyncCommandList kAll =
    TSyncCommands::syncAuthenticate | TSyncCommands::syncOrders | TSyncCommands::syncTables | TSyncCommands::syncImages;

// The connect, configure_images, sync_finished and Done commands appear in each case, even in
// OrdersOnly, which does not ask for images. Table commands sit between connect and images in the
// caller's order. The case names become part of the test names, so they must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Runs, SyncRunQueueTest,
    ::testing::Values(QueueCase{"OrdersOnly",
                                TSyncCommands::syncAuthenticate | TSyncCommands::syncOrders,
                                {QStringLiteral("customer")},
                                2,
                                {QStringLiteral("100 Connect"), QStringLiteral("300 configure_images"),
                                 QStringLiteral("998 sync_finished"), QStringLiteral("999 Done")},
                                1,
                                0},
                      QueueCase{"ManualWithoutTables",
                                kAll,
                                {},
                                0,
                                {QStringLiteral("100 Connect"), QStringLiteral("300 configure_images"),
                                 QStringLiteral("998 sync_finished"), QStringLiteral("999 Done")},
                                1,
                                0},
                      QueueCase{"OneTable",
                                kAll,
                                {QStringLiteral("customer")},
                                5,
                                {QStringLiteral("100 Connect"), QStringLiteral("200 customer"),
                                 QStringLiteral("300 configure_images"), QStringLiteral("998 sync_finished"),
                                 QStringLiteral("999 Done")},
                                3,
                                1},
                      QueueCase{"Timed",
                                kAll,
                                {QStringLiteral("department"), QStringLiteral("category"), QStringLiteral("customer")},
                                1,
                                {QStringLiteral("100 Connect"), QStringLiteral("200 department"),
                                 QStringLiteral("200 category"), QStringLiteral("200 customer"),
                                 QStringLiteral("300 configure_images"), QStringLiteral("998 sync_finished"),
                                 QStringLiteral("999 Done")},
                                7,
                                1}),
    [](const auto& info) { return std::string(info.param.name); });

// The lookups are prepared inside BeginSync, as no tick is made. The second BeginSync starts over
// on the same run, and the pass list then holds the one entry that the item table caused, so
// customer added none.
TEST_F(SyncRunTest, AnItemTablePreparesItsLookupsBeforeTheFirstCommand)
{
    run.BeginSync(kAll, {QStringLiteral("customer")}, 0);
    EXPECT_THAT(world.passes, Not(Contains(QStringLiteral("item dependencies"))));

    run.BeginSync(kAll, {QStringLiteral("Item")}, 0);
    EXPECT_EQ(world.passes, QStringList{QStringLiteral("item dependencies")});
}

// The overall bar shares its range by the tables' work: a table of many rows moves it most while
// its passes run, and the small ones barely.
TEST_F(SyncRunTest, TheOverallBarWeighsEachTableByItsRows)
{
    const QHash<QString, qint64> rows{{QStringLiteral("department"), 10},
                                      {QStringLiteral("customer"), 20000},
                                      {QStringLiteral("category"), 10}};
    // Integer division cuts off the fraction, so 99.95 percent is shown as 99 and anything below
    // one percent as 0.
    const auto percent = [](const SyncRun& run) {
        return run.overallProgress().positionInParts(100) / run.overallProgress().maximum;
    };
    QHash<QString, qint64> shownAfter;
    // Starts at -1 so that a customer pass that never ran cannot be taken for a bar at zero.
    qint64 halfway = -1;
    SyncRunEngine engine = world.engine();
    // Gives the run the weight of each table. The row counts differ by a factor of 2000 so that
    // equal shares per table would clearly miss the expected percentages.
    engine.tableWork = [&rows](const QString& table) { return rows.value(table); };
    engine.DoSyncroniseTable = [&](SyncRun& run, const QString& table) {
        // Two passes of two blocks each.
        for (int pass = 0; pass < 2; ++pass) {
            // Moves the bar into the current pass without completing it; IncrementOverall(1) below
            // completes the pass. Two completed passes per table match the two steps that each
            // queued table adds to the maximum.
            run.ShowOverallStep(1, 2);
            // Sampled after one of two blocks in the first of two passes, which is a quarter of
            // the customer work and not half of it.
            if (table == QLatin1String("customer") && pass == 0)
                halfway = percent(run);
            run.IncrementOverall(1);
        }
        shownAfter.insert(table, percent(run));
        return true;
    };
    SyncRun weighed(view, std::move(engine), world.connection(), world.log(), [] {});
    weighed.BeginSync(kAll, {QStringLiteral("department"), QStringLiteral("customer"), QStringLiteral("category")}, 0);
    for (int ticks = 0; weighed.tick(); ++ticks)
        ASSERT_LT(ticks, 100) << "the run does not end";

    // Department is 10 of 20020 rows, about 0.05 percent, which is cut to 0.
    EXPECT_EQ(shownAfter.value(QStringLiteral("department")), 0);
    // The 10 department rows plus a quarter of 20000 make 5010 of 20020, or 25.02 percent.
    EXPECT_EQ(halfway, 25);
    EXPECT_EQ(shownAfter.value(QStringLiteral("customer")), 99);
    // Still 99 although the tables are done, because the maximum keeps a part for the work behind
    // them; the bar must not look full before the run ends.
    EXPECT_EQ(shownAfter.value(QStringLiteral("category")), 99);
}

// Follows a run without errors from the first command to the last.
TEST_F(SyncRunTest, ARunWorksEveryCommandOncePerTickAndFinishesOnce)
{
    QString sent;
    // The argument is passed by reference and carries the command in and the answer out. Leaving
    // it unchanged here stands for a store that sends no text of its own.
    EXPECT_CALL(world.remote, executeCommand(_)).WillOnce([&](QString& text) { sent = text; });
    run.BeginSync(kAll, {QStringLiteral("department"), QStringLiteral("customer")}, 0);

    EXPECT_TRUE(run.tick());
    EXPECT_TRUE(run.bHaveAuthenicated());
    // A command leaves the queue once it has been worked, so after the connect tick the first
    // table is at the head.
    EXPECT_EQ(run.CommandList().first(), QStringLiteral("200 department"));
    runToEnd();

    EXPECT_EQ(world.passes,
              (QStringList{QStringLiteral("department"), QStringLiteral("customer"), QStringLiteral("images")}));
    EXPECT_EQ(sent, QStringLiteral("sync_finished"));
    EXPECT_EQ(world.loginResults, QList<bool>{true});
    EXPECT_TRUE(run.CommandList().isEmpty());
    EXPECT_EQ(view.mainLine, QStringLiteral("Synchronization Complete"));
    EXPECT_EQ(view.subLine, QStringLiteral("Synchronization completed without errors"));
    EXPECT_EQ(run.overallProgress().position, run.overallProgress().maximum);
    EXPECT_EQ(run.intErrors(), 0);
    EXPECT_EQ(view.closeTimers, 1);
    // runToEnd() has already closed the run, so this second close must not call the finish
    // callback again.
    run.close();
    EXPECT_EQ(finished, 1);
}

// Runs the same object twice. The first run shows the answer in the log without counting an error;
// in the second the exception stays inside the run and turns the closing message into the error
// text. The finish callback comes once per run, which gives 2.
TEST_F(SyncRunTest, TheStoresAnswerToSyncFinishedIsShownAndAFailedCallIsAnError)
{
    EXPECT_CALL(world.remote, executeCommand(_))
        .WillOnce([](QString& text) { text = QStringLiteral("3 rows refreshed"); })
        .WillOnce([](QString&) { throw EInOutError(QStringLiteral("store went away")); });

    run.BeginSync(kAll, {}, 0);
    runToEnd();
    EXPECT_THAT(world.lines, Contains(QPair<QString, quint32>(QStringLiteral("3 rows refreshed"), LogColor::Black)));
    EXPECT_EQ(run.intErrors(), 0);

    run.BeginSync(kAll, {}, 0);
    runToEnd();
    EXPECT_THAT(world.errorLines(), Contains(QStringLiteral("store went away")));
    EXPECT_EQ(view.subLine, QStringLiteral("Synchronization Process had errors, check log for details."));
    EXPECT_EQ(finished, 2);
}

// An engine without a table callback must produce an error that names the table, and the run must
// still reach its end and close.
TEST_F(SyncRunTest, ARunWithoutATablePassEndsWithErrors)
{
    SyncRunEngine engine = world.engine();
    engine.DoSyncroniseTable = nullptr;
    SyncRun bare(view, std::move(engine), world.connection(), world.log(), [this] { ++finished; });
    bare.BeginSync(kAll, {QStringLiteral("customer")}, 0);
    while (bare.tick()) {
    }
    bare.close();

    EXPECT_THAT(world.errorLines(), Contains(QStringLiteral("The table pass for customer is not available")));
    EXPECT_EQ(view.subLine, QStringLiteral("Synchronization Process had errors, check log for details."));
    EXPECT_TRUE(view.subError);
    EXPECT_EQ(finished, 1);
}

// A refused login stops the run within the first tick. The queued tables are reported as failed,
// with the table name in front of the reason, although no pass was started, and sync_finished is
// not sent to the store.
TEST_F(SyncRunTest, ARefusedLoginFailsTheQueuedTablesAndEndsTheRun)
{
    world.loginRefused = true;
    EXPECT_CALL(world.remote, executeCommand(_)).Times(0);
    run.BeginSync(kAll, {QStringLiteral("department"), QStringLiteral("customer")}, 0);

    EXPECT_FALSE(run.tick());
    run.close();

    EXPECT_EQ(world.loginResults, QList<bool>{false});
    EXPECT_EQ(world.failedPasses.size(), 2);
    EXPECT_TRUE(world.failedPasses.first().startsWith(QLatin1String("department: ")));
    EXPECT_TRUE(world.passes.isEmpty());
    // A command that fails stays at the head of the queue, which shows where the run stopped.
    EXPECT_EQ(run.CommandList().first(), QStringLiteral("100 Connect"));
    EXPECT_GT(run.intErrors(), 0);
    EXPECT_EQ(finished, 1);
}

class MovedPosFileRunTest : public SyncRunTest, public ::testing::WithParamInterface<test::FileMove> {};

// The login's follow-ups write web orders into the POS database: a file moved away while open
// stops the run before it, and no table is shown as synchronized.
TEST_P(MovedPosFileRunTest, TheRunStopsBeforeTheLoginAndEveryQueuedTableFailsNamingTheFile)
{
    db::Connection connection;
    test::openPosDatabase(connection, test::PosBackend::SQLite);
    // The write makes sure that SQLite has the file on disk before the test moves it.
    db::runStatement(connection, QStringLiteral("CREATE TABLE Item (ID integer)"), {});
    const QString path = connection.database().databaseName();
    // The run asks this hook before it logs in. An empty result means that the file is still in
    // place, which the assertion below confirms before the move, so a later failure can only come
    // from the move.
    world.posDatabaseProblem = [&] { return movedPosFile(connection); };
    ASSERT_EQ(movedPosFile(connection), std::nullopt);
    ASSERT_TRUE(GetParam().move(path));

    run.BeginSync(kAll, {QStringLiteral("department"), QStringLiteral("customer")}, 0);
    runToEnd();

    // The check has to come before the login, so not even one attempt is allowed.
    EXPECT_EQ(world.logins, 0);
    EXPECT_TRUE(world.passes.isEmpty()) << world.passes.join(QLatin1Char(',')).toStdString();
    ASSERT_EQ(world.failedPasses.size(), 2);
    for (const QString& failed : world.failedPasses)
        EXPECT_TRUE(failed.contains(path)) << failed.toStdString();
    const QStringList errors = world.errorLines();
    // Fatal, because first() on an empty list is not allowed.
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("The POS database file %1 was moved or deleted while Qmx "
                                                         "Sync had it open").arg(path)))
        << errors.first().toStdString();
    EXPECT_TRUE(view.subError);
    EXPECT_GT(run.intErrors(), 0);
    EXPECT_EQ(finished, 1);
}

INSTANTIATE_TEST_SUITE_P(Moves, MovedPosFileRunTest, ::testing::ValuesIn(test::kFileMoves),
                         [](const auto& info) { return std::string(info.param.name); });

// The first call logs in and the second finds the login in place, so two calls cost one login. No
// tick is needed for this.
TEST_F(SyncRunTest, AmIConnectedLogsInOnlyWhenNotLoggedIn)
{
    run.BeginSync(kAll, {}, 0);
    EXPECT_TRUE(run.AmIConnected());
    EXPECT_TRUE(run.AmIConnected());
    EXPECT_EQ(world.logins, 1);
}

// The two ticks work the connect command and department. The cancel then keeps customer from
// starting, and it stays at the head of the queue.
TEST_F(SyncRunTest, CancelStopsBetweenCommands)
{
    run.BeginSync(kAll, {QStringLiteral("department"), QStringLiteral("customer")}, 0);
    ASSERT_TRUE(run.tick());
    ASSERT_TRUE(run.tick());
    run.cancel();
    // A repeated cancel must not ask for a second close timer, which the count of 1 below checks.
    run.cancel();

    EXPECT_FALSE(run.tick());
    EXPECT_EQ(world.passes, QStringList{QStringLiteral("department")});
    EXPECT_EQ(run.CommandList().first(), QStringLiteral("200 customer"));
    EXPECT_EQ(view.subLine, QStringLiteral("User Aborted"));
    EXPECT_TRUE(run.flgHadError());
    EXPECT_EQ(view.closeTimers, 1);
    EXPECT_EQ(finished, 0);
    run.close();
    run.close();
    EXPECT_EQ(finished, 1);
}

// Guards against re-entry: a command may run an event loop, so tick(), cancel() and close() can
// arrive while it is still on the stack. A nested tick must not start the next command, and a
// nested close must not report the end before the command has returned.
TEST_F(SyncRunTest, TimersFiringDuringACommandWaitUntilItIsBack)
{
    SyncRunEngine engine = world.engine();
    engine.DoSyncroniseTable = [this](SyncRun& self, const QString& table) {
        world.passes.append(table);
        // What a service call's local event loop lets through: a tick, Cancel, the close timer.
        EXPECT_TRUE(self.tick());
        self.cancel();
        self.close();
        EXPECT_EQ(finished, 0);
        // Hands the run's own state back after the cancel, the way a pass reports whether to go
        // on.
        return self.KeepRunning();
    };
    int interrupts = 0;
    engine.interruptDatabase = [&interrupts] { ++interrupts; };
    SyncRun busy(view, std::move(engine), world.connection(), world.log(), [this] { ++finished; });
    busy.BeginSync(kAll, {QStringLiteral("department"), QStringLiteral("customer")}, 0);
    ASSERT_TRUE(busy.tick());

    // The outer tick carries out the close that was held back, so finished reaches 1 without a
    // further close() from the test.
    EXPECT_FALSE(busy.tick());
    EXPECT_EQ(world.passes, QStringList{QStringLiteral("department")});
    EXPECT_EQ(finished, 1);
    // The Cancel stopped the calls under way instead of waiting for their replies: the store's
    // and the POS database's.
    EXPECT_EQ(world.transport.aborts, 1);
    EXPECT_EQ(interrupts, 1);
}

// Covers the time between the end of the run and its close, when a cancel can still arrive. It
// must neither replace the success message nor count as an error or start another timer.
TEST_F(SyncRunTest, CancelAfterTheRunEndedChangesNothing)
{
    run.BeginSync(kAll, {}, 0);
    while (run.tick()) {
    }
    run.cancel();

    EXPECT_FALSE(run.flgHadError());
    EXPECT_EQ(view.subLine, QStringLiteral("Synchronization completed without errors"));
    EXPECT_TRUE(world.errorLines().isEmpty());
    EXPECT_EQ(view.closeTimers, 1);
}

// The request is noticed at the next tick, before the queued customer pass is started, and leaves
// the run closing.
TEST_F(SyncRunTest, AStopRequestEndsTheRunBeforeItsNextCommand)
{
    run.BeginSync(kAll, {QStringLiteral("customer")}, 0);
    ASSERT_TRUE(run.tick());
    run.KillSelf();

    EXPECT_FALSE(run.tick());
    EXPECT_TRUE(world.passes.isEmpty());
    EXPECT_TRUE(run.closing());
}

// The exception from the department pass is caught by the run. It is logged when it happens and
// again in the closing summary, customer is not tried, and department stays at the head of the
// queue.
TEST_F(SyncRunTest, AStepThatRaisesEndsTheRunWithOneNotice)
{
    world.failingTable = QStringLiteral("department");
    run.BeginSync(kAll, {QStringLiteral("department"), QStringLiteral("customer")}, 0);
    runToEnd();

    EXPECT_EQ(world.passes, QStringList{QStringLiteral("department")});
    EXPECT_THAT(world.errorLines(), Contains(QStringLiteral("disk gone")));
    EXPECT_THAT(world.errorLines(), Contains(QStringLiteral("Last Error was: disk gone")));
    EXPECT_EQ(run.CommandList().first(), QStringLiteral("200 department"));
    EXPECT_EQ(finished, 1);
}

// The exception is raised inside BeginSync, which must not let it through: the run goes straight
// to closing, so the usual tick and close still lead to one finish callback. The customer table is
// needed here because the helper is not started for a run without tables.
TEST_F(SyncRunTest, AFailedStartStillEndsInOneNotice)
{
    SyncRunEngine engine = world.engine();
    engine.ExecuteHelperIfExists = [] { throw EInOutError(QStringLiteral("helper cannot start")); };
    SyncRun failing(view, std::move(engine), world.connection(), world.log(), [this] { ++finished; });
    failing.BeginSync(kAll, {QStringLiteral("customer")}, 0);

    EXPECT_TRUE(failing.closing());
    EXPECT_FALSE(failing.tick());
    failing.close();
    EXPECT_EQ(finished, 1);
    EXPECT_THAT(world.errorLines(), Contains(QStringLiteral("helper cannot start")));
    EXPECT_TRUE(world.passes.isEmpty());
}

// Separates two kinds of code: the -1 of an unreadable line is logged and counted, while 500 is
// passed over silently and leaves the count at 1. Both return true, so neither stops the run.
TEST_F(SyncRunTest, UnknownCodesAreLoggedOrSkippedAndTheRunGoesOn)
{
    EXPECT_TRUE(
        run.ProcessRemoteCommandv2(ParseCommand(QStringLiteral("abc weird line")).code, QStringLiteral("weird line")));
    EXPECT_EQ(run.intErrors(), 1);
    EXPECT_THAT(world.errorLines(), Contains(QStringLiteral("Unknown response: weird line")));

    EXPECT_TRUE(run.ProcessRemoteCommandv2(500, QStringLiteral("unused")));
    EXPECT_EQ(run.intErrors(), 1);
}

// The code is the part before the first space and the rest is kept whole, including its later
// spaces. A first part that is not a number gives -1, and a line without a space, such as "12",
// gives an empty text.
TEST(ParseCommandTest, SplitsCodeAndText)
{
    struct Case {
        QString line;
        int code;
        QString text;
    };
    for (const Case& c :
         {Case{QStringLiteral("200 customer"), 200, QStringLiteral("customer")},
          Case{QStringLiteral("abc weird line"), -1, QStringLiteral("weird line")},
          Case{QStringLiteral("999 Done"), 999, QStringLiteral("Done")}, Case{QStringLiteral("12"), 12, QString()}}) {
        const ParsedCommand parsed = ParseCommand(c.line);
        EXPECT_EQ(parsed.code, c.code) << c.line.toStdString();
        EXPECT_EQ(parsed.text, c.text) << c.line.toStdString();
    }
}

// With no tick made, "100 Connect" is still the current command, so the three item tables go in
// right behind it and ahead of customer. They must not go to the front, which would run them
// before the login. Their lookups are prepared at once.
TEST_F(SyncRunTest, WebOrdersScheduleTheItemTablesDirectlyBehindTheCurrentCommand)
{
    run.BeginSync(kAll, {QStringLiteral("customer")}, 0);
    run.scheduleItemTableSync();

    EXPECT_EQ(run.CommandList(), (QStringList{QStringLiteral("100 Connect"), QStringLiteral("200 department"),
                                              QStringLiteral("200 category"), QStringLiteral("200 item"),
                                              QStringLiteral("200 customer"), QStringLiteral("300 configure_images"),
                                              QStringLiteral("998 sync_finished"), QStringLiteral("999 Done")}));
    EXPECT_EQ(world.passes, QStringList{QStringLiteral("item dependencies")});
}

// One message type with its effect on the label and on the log, which are independent: usNotice
// reaches just the label and usLogONLY just the log. An empty mainLine means that the label was
// not touched.
struct StatusCase {
    const char* name;
    TUpdateMessageType type;
    bool debugging;
    QString mainLine;
    // Compared with the error flag that the view receives, which is set for usError and not for
    // usWarning.
    bool bold;
    QList<QPair<QString, quint32>> lines;
};

class SyncRunStatusTest : public ::testing::TestWithParam<StatusCase> {};

// Has its own world and view because this suite does not derive from SyncRunTest.
TEST_P(SyncRunStatusTest, EachMessageTypeHasItsLabelAndLogColour)
{
    const StatusCase& c = GetParam();
    test::SyncRunWorld world;
    RecordingView view;
    EngineLog log = world.log();
    // Replaced before the run is built, so that the run receives a log with this debug setting.
    log.debugEnabled = [&c] { return c.debugging; };
    SyncRun run(view, world.engine(), world.connection(), log, [] {});

    EXPECT_TRUE(run.UpdateStatus(TUpdateLabelType::usMainLabel, QStringLiteral("Status"), c.type));

    EXPECT_EQ(view.mainLine, c.mainLine);
    EXPECT_EQ(view.mainError, c.bold);
    EXPECT_EQ(world.lines, c.lines);
}

// The text must be the one that the test passes to UpdateStatus.
QPair<QString, quint32> statusLine(quint32 color)
{
    return {QStringLiteral("Status"), color};
}

// Debug messages are the one type that depends on the setting: they leave no trace when it is off
// and a purple line when it is on. An empty list demands that nothing at all is logged.
INSTANTIATE_TEST_SUITE_P(
    Types, SyncRunStatusTest,
    ::testing::Values(
        StatusCase{
            "Error", TUpdateMessageType::usError, false, QStringLiteral("Status"), true, {statusLine(LogColor::Red)}},
        StatusCase{
            "Info", TUpdateMessageType::usInfo, false, QStringLiteral("Status"), false, {statusLine(LogColor::Black)}},
        StatusCase{"Warning",
                   TUpdateMessageType::usWarning,
                   false,
                   QStringLiteral("Status"),
                   false,
                   {statusLine(LogColor::Black)}},
        StatusCase{"Notice", TUpdateMessageType::usNotice, false, QStringLiteral("Status"), false, {}},
        StatusCase{"LogOnly", TUpdateMessageType::usLogONLY, false, QString(), false, {statusLine(LogColor::Blue)}},
        StatusCase{"DebugOff", TUpdateMessageType::usDebugLogONLY, false, QString(), false, {}},
        StatusCase{
            "DebugOn", TUpdateMessageType::usDebugLogONLY, true, QString(), false, {statusLine(LogColor::Purple)}}),
    [](const auto& info) { return std::string(info.param.name); });

void PrintTo(const StatusCase& c, std::ostream* os)
{
    *os << c.name;
}

// One error gives two log lines, a red one with the plain text and a blue one with the current
// procedure in front, but it raises the error count by 1 only.
TEST_F(SyncRunTest, ErrorsAreShownLoggedOnceAndCounted)
{
    run.setCurProc(QStringLiteral("DoSyncroniseTable"));
    run.DoLogErrorMessage(QStringLiteral("no such table"));

    EXPECT_EQ(view.subLine, QStringLiteral("no such table"));
    EXPECT_TRUE(view.subError);
    EXPECT_EQ(world.lines,
              (QList<QPair<QString, quint32>>{{QStringLiteral("no such table"), LogColor::Red},
                                              {QStringLiteral("DoSyncroniseTable : no such table"), LogColor::Blue}}));
    EXPECT_EQ(run.intErrors(), 1);
}

// Each case makes two advances on a bar of 10. A step of 3 from 2 gives 5, and a step of 5 from 8
// is held at 10 instead of reaching 13. A step of -1 fills the bar, while -5 is ignored and leaves
// it at 2, so the position never runs backwards in these cases.
TEST(RunProgressBarTest, AdvancesWithinItsMaximum)
{
    struct Case {
        qint64 start;
        qint64 step;
        qint64 position;
    };
    for (const Case& c : {Case{2, 3, 5}, Case{2, -1, 10}, Case{2, -5, 2}, Case{8, 5, 10}}) {
        RunProgressBar bar;
        bar.restart(10);
        bar.advance(c.start);
        bar.advance(c.step);
        EXPECT_EQ(bar.position, c.position) << c.start << " + " << c.step;
    }
}

} // namespace
} // namespace qmx

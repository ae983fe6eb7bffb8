#include "cache_world.h"

#include "common/xml_helpers.h"
#include "dao/connection_session.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/local_wait.h"
#include "recording_session.h"
#include "support/recording_prompts.h"
#include "sync/sync_control.h"
#include "sync/sync_timer.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>

namespace qmx {
namespace {

using test::CacheWorld;

const TSyncCommandList kTableRun = TSyncCommands::syncAuthenticate | TSyncCommands::syncTables;
const TSyncCommandList kFullTimedRun = TSyncCommands::syncOrders | TSyncCommands::syncTables;

// A clock the test moves on: every interval passed is one tick.
class ManualSyncTimer : public SyncTimer {
public:
    void setTickHandler(std::function<void()> handler) override { m_handler = std::move(handler); }
    void start(int intervalMs) override
    {
        m_interval = intervalMs;
        m_active = true;
        m_elapsed = 0;
    }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }
    int interval() const override { return m_interval; }

    void advance(qint64 ms)
    {
        for (m_elapsed += ms; m_active && m_interval > 0 && m_elapsed >= m_interval; m_elapsed -= m_interval)
            m_handler();
    }

private:
    std::function<void()> m_handler;
    int m_interval = 0;
    bool m_active = false;
    qint64 m_elapsed = 0;
};

struct StartedRun {
    TSyncCommandList commands;
    QStringList tables;
    int purpose;
    QString profile;
};

// Keeps every run it is asked to start; the test plays the run window's end.
class RecordingStarter : public SyncRunStarter {
public:
    void BeginSync(TSyncCommandList commands, const QStringList& tables, int syncPurpose) override
    {
        runs.append({commands, tables, syncPurpose, profile ? profile() : QString()});
        if (failToStart)
            throw std::runtime_error("no run window");
    }
    bool runWindowExists() const override { return windowOpen; }

    QList<StartedRun> runs;
    bool windowOpen = false;
    bool failToStart = false;
    std::function<QString()> profile;
};

// The world around the control: a SQLite POS database behind the real facade, the real table
// definitions, and hooks that record what the control asked of the program.
class SyncControlTest : public ::testing::Test {
public:
    void SetUp() override
    {
        test::openPosDatabase(connection, test::PosBackend::SQLite);
        makeWorld(session);
    }
    void makeWorld(SqlSession& pos)
    {
        world = std::make_unique<CacheWorld>(pos);
        world->setting.Username = QStringLiteral("shop");
        world->setting.Password = QStringLiteral("secret");
        world->setting.WebOrderChecksPerHour = 4;
        world->setting.TimedHourInterval = 1;
        world->loadTables(QStringLiteral("<TABLE NAME=\"Customer\"/><TABLE NAME=\"Item\"/><TABLE NAME=\"Category\"/>"
                                         "<TABLE NAME=\"Hidden\" ENABLED=\"false\"/>"));
        starter.profile = [this] { return profiles[currentProfile]; };
    }
    void TearDown() override
    {
        control.reset();
        world.reset();
        connection.close();
    }

    SyncControlHooks hooks()
    {
        return SyncControlHooks{
            .databaseConnected = [this](QString* failure) {
                events.append(QStringLiteral("database"));
                *failure = databaseFailure;
                return databaseConnected;
            },
            .reconnectDatabase = [this](QString* error) {
                events.append(QStringLiteral("reconnect"));
                *error = reconnectError;
                return reconnectError.isEmpty();
            },
            .helperConfigIsValid = [this] {
                events.append(QStringLiteral("helper"));
                return helperValid;
            },
            .childDialogOpen = [this] {
                events.append(QStringLiteral("dialogs"));
                return dialogOpen;
            },
            .purgeImageCachePath = [this] { events.append(QStringLiteral("purge image cache")); },
            .openProfileSettings = [this] {
                events.append(QStringLiteral("profile settings"));
                if (fillPropertiesInDialog) {
                    QDomElement property = world->tables.TableProperties().first().element;
                    property.appendChild(property.ownerDocument().createTextNode(QStringLiteral("Main Street")));
                }
                world->tables.LoadTableProperties();
            },
            .currentProfileName = [this] { return profiles[currentProfile]; },
            .nextProfile = [this](QString& name) {
                name = profiles[(currentProfile + 1) % profiles.size()];
                return name != profiles[currentProfile];
            },
            .loadProfile = [this](const QString& name) {
                loads.append(name);
                currentProfile = profiles.indexOf(name);
                if (loadConnects)
                    control->DatabaseConnected();
                return true;
            },
            .refreshSummary = [this](const QDomElement&) { events.append(QStringLiteral("summary")); },
            .showBusyCursor = [this](bool busy) {
                busyCursor = busy;
                busyDepth += busy ? 1 : -1;
            },
            .isMinimized = [this] { return minimized; },
            .develMode = [this] { return develMode; },
            .showTimedSyncChecked = [this](bool checked) { menuChecked = checked; },
            .storeTimedSyncEnabled = [this](bool enabled) { stored.append(enabled); },
            .sendDiagnosticPackage = [this] { events.append(QStringLiteral("send debug")); },
            .purgeCache = [this] { events.append(QStringLiteral("purge cache")); },
            .now = [this] { return world->now; },
            .waitForLocksOnce = [this](bool on) { connection.waitForLocksOnce(on); }};
    }

    SyncControl& sync()
    {
        if (!control)
            control = std::make_unique<SyncControl>(world->setting, world->tables, world->dao, world->userLog.sink(),
                                                    prompts, timer, starter, hooks());
        return *control;
    }

    // Plays the end of every run, including the runs that an end starts.
    void finishRuns()
    {
        for (qsizetype finished = 0; finished < starter.runs.size(); ++finished)
            sync().SyncFinished();
    }

    QStringList red() const { return world->lines(LogColor::Red); }

    db::Connection connection;
    ConnectionSession session{connection};
    std::unique_ptr<CacheWorld> world;
    test::RecordingPrompts prompts;
    ManualSyncTimer timer;
    RecordingStarter starter;
    std::unique_ptr<SyncControl> control;

    QStringList events;
    bool databaseConnected = true;
    QString databaseFailure;
    QString reconnectError;
    bool helperValid = true;
    bool dialogOpen = false;
    // A step of the program waiting (a statement, a web-store call) while the click comes.
    std::optional<LocalWait> stepWaiting;
    bool fillPropertiesInDialog = false;
    bool busyCursor = false;
    int busyDepth = 0;  // the cursor stack: pushes less pops
    bool minimized = false;
    bool develMode = false;
    bool menuChecked = false;
    QList<bool> stored;
    QStringList profiles{QStringLiteral("A")};
    qsizetype currentProfile = 0;
    bool loadConnects = true;
    QStringList loads;
};

// --- table list ---

struct OrderCase {
    const char* name;
    QStringList given;
    QStringList ordered;
};

void PrintTo(const OrderCase& c, std::ostream* os)
{
    *os << c.name;
}

class TableListOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(TableListOrder, QueuesDependenciesAheadOfTheirTables)
{
    EXPECT_EQ(sanitizeTableListIncludeDependancies(GetParam().given), GetParam().ordered);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TableListOrder,
    ::testing::Values(
        OrderCase{"ItemFirst", {"Item", "Customer"}, {"department", "category", "item", "customer"}},
        OrderCase{"ItemLater", {"x", "item"}, {"x", "department", "category", "item"}},
        OrderCase{"CategoryAlone", {"category"}, {"department", "category"}},
        OrderCase{"NoDependants", {"Customer", "Orders"}, {"customer", "orders"}},
        OrderCase{"AlreadyAhead", {"Department", "Category", "Item"}, {"department", "category", "item"}},
        OrderCase{"DependencyAfter", {"item", "x", "category"}, {"department", "category", "item", "x"}},
        OrderCase{"DepartmentAfterItem", {"item", "department"}, {"department", "category", "item"}},
        OrderCase{"Empty", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct NamesCase {
    const char* name;
    QString document;
    bool excludeDisabled;
    QStringList names;
};

void PrintTo(const NamesCase& c, std::ostream* os)
{
    *os << c.name;
}

class TableNames : public ::testing::TestWithParam<NamesCase> {};

TEST_P(TableNames, FollowTheDocument)
{
    const QDomDocument document = parseWideStringXML(GetParam().document, QStringLiteral("Tables.XML"));
    EXPECT_EQ(LoadTableNames(document, GetParam().excludeDisabled), GetParam().names);
}

const QString kMixedTables = QStringLiteral(
    "<TABLES><TABLE NAME=\"Item\"/><TABLE NAME=\"Off\" ENABLED=\"false\"/><TABLE/><OTHER NAME=\"x\"/>"
    "<TABLE NAME=\"customer\" ENABLED=\"true\"/></TABLES>");

INSTANTIATE_TEST_SUITE_P(
    Cases, TableNames,
    ::testing::Values(NamesCase{"All", kMixedTables, false, {"Item", "Off", "Unknown", "customer"}},
                      NamesCase{"EnabledOnly", kMixedTables, true, {"Item", "Unknown", "customer"}},
                      NamesCase{"NoTablesRoot", QStringLiteral("<OTHER><TABLE NAME=\"Item\"/></OTHER>"), false, {}},
                      NamesCase{"NoDocument", QString(), false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the checks before a run ---

struct RefusalCase {
    const char* name;
    std::function<void(SyncControlTest&)> arrange;
    QStringList red;       // the red lines, all of them
    QStringList events;    // what the control asked of the program, in order
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class PerformSyncRefusal : public SyncControlTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PerformSyncRefusal, LogsWhyAndStartsNothing)
{
    GetParam().arrange(*this);
    sync().Synchronize();
    stepWaiting.reset();
    EXPECT_EQ(red(), GetParam().red);
    EXPECT_EQ(events, GetParam().events);
    EXPECT_TRUE(starter.runs.isEmpty());
    EXPECT_EQ(busyDepth, 0);
    EXPECT_EQ(sync().numSynchronizations(), 0);
    // Nothing is left behind that would refuse the next run once the cause is gone.
    starter.windowOpen = false;
    EXPECT_FALSE(sync().GetSyncInProgress());
}

const QStringList kUpToHelper{"purge image cache", "database", "helper"};

INSTANTIATE_TEST_SUITE_P(
    Cases, PerformSyncRefusal,
    ::testing::Values(
        RefusalCase{"AlreadyRunning", [](SyncControlTest& t) { t.starter.windowOpen = true; },
                    {"Sync aborted - already running!"}, {}},
        RefusalCase{"InsideAWait", [](SyncControlTest& t) { t.stepWaiting.emplace(); },
                    {"Sync aborted - the program is still waiting for the POS database, the web store or a helper "
                     "program. Try again in a moment"},
                    {}},
        RefusalCase{"OneCharacterUser", [](SyncControlTest& t) { t.world->setting.Username = QStringLiteral("s"); },
                    {"Cannot perform synchronization - Qmx Sync credentials are incomplete !"}, {}},
        RefusalCase{"OneCharacterPassword",
                    [](SyncControlTest& t) { t.world->setting.Password = QStringLiteral("p"); },
                    {"Cannot perform synchronization - Qmx Sync credentials are incomplete !"}, {}},
        RefusalCase{"PropertyStillEmpty",
                    [](SyncControlTest& t) {
                        t.world->loadTables(QStringLiteral("<PROPERTIES><PROPERTY NAME=\"store\"/></PROPERTIES>"
                                                           "<TABLE NAME=\"Item\"/>"));
                    },
                    {}, {"purge image cache", "profile settings"}},
        RefusalCase{"ReconnectFails",
                    [](SyncControlTest& t) {
                        t.databaseConnected = false;
                        t.reconnectError = QStringLiteral("no server");
                    },
                    {"Database is not connected, attempting to reconnect!", "Reconnect FAILED - no server"},
                    {"purge image cache", "database", "reconnect"}},
        RefusalCase{"HelperConfigInvalid", [](SyncControlTest& t) { t.helperValid = false; }, {}, kUpToHelper},
        RefusalCase{"ChildDialogOpen", [](SyncControlTest& t) { t.dialogOpen = true; },
                    {"Sync aborted - child dialog window is open. Close it and try again"},
                    {"purge image cache", "database", "helper", "dialogs"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SyncControlTest, AFailingTestStatementIsLoggedBeforeTheReconnect)
{
    databaseConnected = false;
    databaseFailure = QStringLiteral("server has gone away");
    sync().Synchronize();
    EXPECT_TRUE(world->lines(LogColor::Purple)
                    .contains(QStringLiteral("Exception whilst checking database connectivity! server has gone away")));
    EXPECT_EQ(world->lines(LogColor::Blue).value(0), QStringLiteral("RECONNECTED! Woohooo!!"));
    ASSERT_EQ(starter.runs.size(), 1);
}

TEST_F(SyncControlTest, PropertiesFilledInTheDialogLetTheRunStart)
{
    world->loadTables(QStringLiteral("<PROPERTIES><PROPERTY NAME=\"store\"/></PROPERTIES><TABLE NAME=\"Item\"/>"));
    fillPropertiesInDialog = true;
    sync().Synchronize();
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].text,
              QStringLiteral("Unable to Synchronize as one or more properties are not yet populated. Click OK to open "
                             "the Profile Properties for this WebStore."));
    EXPECT_EQ(starter.runs.size(), 1);
}

TEST_F(SyncControlTest, AManualRunTakesEveryEnabledTableInDependencyOrder)
{
    sync().Synchronize();
    ASSERT_EQ(starter.runs.size(), 1);
    EXPECT_EQ(starter.runs[0].commands, kTableRun);
    EXPECT_EQ(starter.runs[0].purpose, 0);
    EXPECT_EQ(starter.runs[0].tables, (QStringList{"customer", "department", "category", "item"}));
    EXPECT_EQ(world->lines(LogColor::Purple), (QStringList{"Reloading tables", "Preparing to Sync"}));
    EXPECT_EQ(world->lines(LogColor::Blue), QStringList{"Synchronization beginning"});
    EXPECT_TRUE(sync().GetSyncInProgress());
    EXPECT_FALSE(busyCursor);
    EXPECT_EQ(sync().numSynchronizations(), 1);

    sync().Synchronize();
    EXPECT_EQ(red(), QStringList{"Sync aborted - already running!"});
    EXPECT_EQ(starter.runs.size(), 1);
}

TEST_F(SyncControlTest, TheRunStampsAndItsEndSavesTheTableDefinitions)
{
    sync().Synchronize();
    const QString stamp = regionalDateTimeText(world->now);
    EXPECT_EQ(world->tables.TableXML().documentElement().attribute(QStringLiteral("LASTSYNCTIME")), stamp);
    EXPECT_FALSE(world->savedTables().documentElement().hasAttribute(QStringLiteral("LASTSYNCTIME")));

    sync().SyncFinished();
    EXPECT_FALSE(sync().GetSyncInProgress());
    EXPECT_EQ(world->savedTables().documentElement().attribute(QStringLiteral("LASTSYNCTIME")), stamp);
    EXPECT_EQ(world->savedTables().documentElement().attribute(QStringLiteral("MTIME")), QStringLiteral("1000"));
    EXPECT_TRUE(events.contains(QStringLiteral("summary")));
}

struct OneTableCase {
    const char* name;
    QString table;
    bool timed;
    int purpose;
    QStringList queued;
};

void PrintTo(const OneTableCase& c, std::ostream* os)
{
    *os << c.name;
}

class SyncOneTableRun : public SyncControlTest, public ::testing::WithParamInterface<OneTableCase> {};

TEST_P(SyncOneTableRun, QueuesTheTablesOfItsKind)
{
    sync().SyncOneTable(GetParam().table, GetParam().timed);
    ASSERT_EQ(starter.runs.size(), 1);
    EXPECT_EQ(starter.runs[0].commands, kTableRun);
    EXPECT_EQ(starter.runs[0].purpose, GetParam().purpose);
    EXPECT_EQ(starter.runs[0].tables, GetParam().queued);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SyncOneTableRun,
    ::testing::Values(OneTableCase{"DisabledTable", "Hidden", false, 5, {"hidden"}},
                      OneTableCase{"ItemWithItsDependencies", "Item", false, 5, {"department", "category", "item"}},
                      OneTableCase{"Customer", "customer", false, 5, {"customer"}},
                      OneTableCase{"TimedItemTakesAll", "Item", true, 6,
                                   {"customer", "department", "category", "item"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SyncControlTest, TheBusyCursorIsPoppedOnlyWhenItWasPushed)
{
    sync().SetSyncIsInitializing(false);
    sync().SetSyncInProgress(true);
    EXPECT_EQ(busyDepth, 0);
    sync().SetSyncInProgress(false);
    sync().SetSyncIsInitializing(true);
    sync().SetSyncIsInitializing(true);
    EXPECT_EQ(busyDepth, 1);
    sync().SetSyncInProgress(true);
    EXPECT_EQ(busyDepth, 0);
    EXPECT_EQ(sync().numSynchronizations(), 2);
}

TEST_F(SyncControlTest, ARunThatCannotStartDoesNotBlockTheNext)
{
    starter.failToStart = true;
    sync().Synchronize();
    EXPECT_EQ(red(), QStringList{"The synchronization could not start: no run window"});
    EXPECT_FALSE(sync().GetSyncInProgress());
    sync().SyncFinished();

    starter.failToStart = false;
    sync().Synchronize();
    EXPECT_EQ(starter.runs.size(), 2);
    EXPECT_TRUE(sync().GetSyncInProgress());
}

// --- timed synchronisation ---

struct TimedCase {
    const char* name;
    int checksPerHour;
    int interval;
    bool downloadWebOrders;
    QList<int> firstHour;   // the purposes of the runs of the first hour, in order
};

void PrintTo(const TimedCase& c, std::ostream* os)
{
    *os << c.name;
}

class TimedSync : public SyncControlTest, public ::testing::WithParamInterface<TimedCase> {
protected:
    // Moves the clock on by whole intervals, letting each run that starts end at once.
    void passTicks(int ticks)
    {
        for (int i = 0; i < ticks; ++i) {
            const qsizetype before = starter.runs.size();
            timer.advance(timer.interval());
            if (starter.runs.size() > before)
                sync().SyncFinished();
        }
    }
    QList<int> purposes() const
    {
        QList<int> list;
        for (const StartedRun& run : starter.runs)
            list.append(run.purpose);
        return list;
    }
};

TEST_P(TimedSync, RunsAFullSynchronisationEveryHourAndChecksOrdersBetween)
{
    world->setting.WebOrderChecksPerHour = GetParam().checksPerHour;
    world->setting.DownloadWebOrders = GetParam().downloadWebOrders;
    sync().ToggleTimedSync(true, false);
    EXPECT_EQ(timer.interval(), GetParam().interval);

    passTicks(3 * GetParam().checksPerHour);
    const QList<int> hour = GetParam().firstHour;
    EXPECT_EQ(purposes(), hour + hour + hour);
    for (const StartedRun& run : starter.runs)
        EXPECT_EQ(run.commands, run.purpose == 1 ? kFullTimedRun : TSyncCommandList(TSyncCommands::syncOrders));
    EXPECT_EQ(sync().timerTicks(), 0);
    EXPECT_TRUE(red().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, TimedSync,
                         ::testing::Values(TimedCase{"FourChecks", 4, 900000, true, {2, 2, 2, 1}},
                                           TimedCase{"TwelveChecks", 12, 300000, true,
                                                     {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1}},
                                           TimedCase{"FourChecksNoOrders", 4, 900000, false, {1}},
                                           TimedCase{"TwelveChecksNoOrders", 12, 300000, false, {1}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SyncControlTest, ATickDuringARunStillCounts)
{
    world->setting.DownloadWebOrders = true;
    sync().ToggleTimedSync(true, false);
    sync().Synchronize();
    timer.advance(3 * 900000);
    EXPECT_EQ(red(), QStringList(3, QStringLiteral("Sync aborted - already running!")));
    sync().SyncFinished();
    timer.advance(900000);
    ASSERT_EQ(starter.runs.size(), 2);
    EXPECT_EQ(starter.runs[1].purpose, 1);
}

TEST_F(SyncControlTest, TheItemOnlyRuleTakesEveryEnabledTableAsATimedItemRun)
{
    world->loadTables(QStringLiteral("<TABLE NAME=\"Item\"/><TABLE NAME=\"ItemDynamic\"/>"
                                     "<TABLE NAME=\"Off\" ENABLED=\"false\"/>"));
    sync().ToggleTimedSync(true, false);
    timer.advance(900000);
    ASSERT_EQ(starter.runs.size(), 1);
    EXPECT_EQ(starter.runs[0].purpose, 6);
    EXPECT_EQ(starter.runs[0].tables, (QStringList{"department", "category", "item", "itemdynamic"}));

    sync().SyncFinished();
    world->setting.TimedHourInterval = 2;
    timer.advance(900000);
    EXPECT_EQ(starter.runs.size(), 1);
}

TEST_F(SyncControlTest, ATooShortIntervalStartsNothingOutsideDevelopmentMode)
{
    sync();
    timer.start(299);
    timer.advance(299 * 4);
    EXPECT_EQ(red(), QStringList(4, QStringLiteral("Invalid timesync interval! aborting!")));
    EXPECT_TRUE(starter.runs.isEmpty());

    develMode = true;
    timer.advance(299 * 4);
    EXPECT_EQ(starter.runs.size(), 1);
}

TEST_F(SyncControlTest, SwitchingTimedSyncOnAndOffIsShownLoggedAndStored)
{
    world->setting.TimedHourInterval = 3;
    sync().ToggleTimedSync(true, true);
    EXPECT_TRUE(timer.isActive());
    EXPECT_TRUE(world->setting.TimedSync);
    EXPECT_TRUE(menuChecked);
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Timed Synchronization Enabled"));
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("Timed synchronization is now enabled. \n\n"
                                                    "Synchronization will execute every 3 hour(s)"));
    EXPECT_EQ(prompts.shown[0].kind, PromptKind::Information);

    sync().ToggleTimedSync(false, true);
    EXPECT_FALSE(timer.isActive());
    EXPECT_FALSE(world->setting.TimedSync);
    EXPECT_FALSE(menuChecked);

    minimized = true;
    sync().ToggleTimedSync(true, true);
    sync().ToggleTimedSync(true, false);
    EXPECT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(world->lines(LogColor::Green),
              (QStringList{"Timed synchronization enabled for every 3 hour(s)", "Timed synchronization disabled",
                           "Timed synchronization enabled for every 3 hour(s)",
                           "Timed synchronization enabled for every 3 hour(s)"}));
    EXPECT_EQ(stored, (QList<bool>{true, false, true, true}));
}

TEST_F(SyncControlTest, ChecksPerHourOutsideTheSettingsRangeKeepASaneInterval)
{
    world->setting.WebOrderChecksPerHour = 0;
    sync().ToggleTimedSync(true, false);
    EXPECT_EQ(timer.interval(), 900000);
    world->setting.WebOrderChecksPerHour = 60;
    sync().ToggleTimedSync(true, false);
    EXPECT_EQ(timer.interval(), 300000);
}

// --- the end of a run and profile cycling ---

QStringList runProfiles(const QList<StartedRun>& runs)
{
    QStringList names;
    for (const StartedRun& run : runs)
        names.append(run.profile);
    return names;
}

// Whether the profile load connects the POS database (the run then starts from the connect).
class ProfileCycling : public SyncControlTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        SyncControlTest::SetUp();
        profiles = QStringList{"A", "B", "C"};
        loadConnects = GetParam();
        world->setting.AutoCycleWebStoreProfiles = true;
    }
};

TEST_P(ProfileCycling, ATimedRunGoesRoundEveryProfileOnceAndStopsOnTheFirst)
{
    sync().PerformSyncronization(kFullTimedRun, true, 1, std::nullopt, true);
    finishRuns();
    EXPECT_EQ(runProfiles(starter.runs), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(loads, (QStringList{"B", "C", "A"}));
    EXPECT_EQ(profiles[currentProfile], QStringLiteral("A"));
    for (const StartedRun& run : starter.runs) {
        EXPECT_EQ(run.commands, kFullTimedRun);
        EXPECT_EQ(run.purpose, 1);
    }
    EXPECT_FALSE(sync().GetSyncInProgress());
}

TEST_P(ProfileCycling, AResumedRunKeepsTheSeriesStartedOnItsFirstProfile)
{
    // The series started on B: it ends when B is loaded again.
    currentProfile = 1;
    sync().GetWebOrders();
    finishRuns();
    EXPECT_EQ(runProfiles(starter.runs), (QStringList{"B", "C", "A"}));
    EXPECT_EQ(loads, (QStringList{"C", "A", "B"}));
}

TEST_P(ProfileCycling, AManualRunNeverCycles)
{
    sync().Synchronize();
    finishRuns();
    sync().SyncOneTable(QStringLiteral("Item"), false);
    finishRuns();
    EXPECT_EQ(runProfiles(starter.runs), (QStringList{"A", "A"}));
    EXPECT_TRUE(loads.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(LoadConnects, ProfileCycling, ::testing::Bool());

TEST_F(SyncControlTest, WithoutCyclingATimedRunStaysOnItsProfile)
{
    profiles = QStringList{"A", "B"};
    sync().PerformSyncronization(kFullTimedRun, true, 1, std::nullopt, true);
    finishRuns();
    EXPECT_EQ(starter.runs.size(), 1);
    EXPECT_TRUE(loads.isEmpty());
}

TEST_F(SyncControlTest, AConnectOutsideCyclingStartsNothing)
{
    profiles = QStringList{"A", "B"};
    world->setting.AutoCycleWebStoreProfiles = true;
    sync().PerformSyncronization(kFullTimedRun, true, 1, std::nullopt, true);
    sync().DatabaseConnected();
    EXPECT_EQ(starter.runs.size(), 1);
}

class MailTemplateMarking : public SyncControlTest {
protected:
    void SetUp() override
    {
        SyncControlTest::SetUp();
        session.execute(QStringLiteral("CREATE TABLE quillbay_mailertemplates (name varchar(20), lastupdated integer, "
                                       "lastuploaded integer)"),
                        {});
        session.execute(QStringLiteral("INSERT INTO quillbay_mailertemplates VALUES ('order', 7, 3)"), {});
        world->dao.reloadTables();
    }
    int lastUploaded()
    {
        db::Dataset dataset(connection);
        dataset.setCommandText(QStringLiteral("SELECT lastuploaded FROM quillbay_mailertemplates"));
        dataset.open();
        return dataset.field(QStringLiteral("lastuploaded")).asInt32();
    }
};

TEST_F(MailTemplateMarking, TemplatesSentByTheRunAreMarkedUploadedAtItsEnd)
{
    sync().Synchronize();
    sync().setUploadedMailTemplates();
    sync().SyncFinished();
    EXPECT_EQ(lastUploaded(), 7);
}

struct MarkingCase {
    const char* name;
    const char* connectionString;
    QStringList tables;
    const char* statement;
};

void PrintTo(const MarkingCase& c, std::ostream* os)
{
    *os << c.name;
}

// Each back end names the template table its own way; the mark takes the plugin's name.
class MailTemplateMarkingOnEachBackEnd : public SyncControlTest, public ::testing::WithParamInterface<MarkingCase> {
protected:
    void SetUp() override
    {
        recording.setConnectionString(QString::fromLatin1(GetParam().connectionString));
        recording.setTables(GetParam().tables);
        makeWorld(recording);
    }
    test::RecordingSession recording;
};

TEST_P(MailTemplateMarkingOnEachBackEnd, UpdatesTheBackEndsOwnTable)
{
    sync().Synchronize();
    sync().setUploadedMailTemplates();
    recording.clear();
    sync().SyncFinished();
    EXPECT_EQ(recording.texts().filter(QStringLiteral("lastuploaded")),
              QStringList{QString::fromLatin1(GetParam().statement)});
}

INSTANTIATE_TEST_SUITE_P(
    BackEnds, MailTemplateMarkingOnEachBackEnd,
    ::testing::Values(
        MarkingCase{"SQLServer", "Provider=SQLOLEDB;Data Source=pos;Initial Catalog=rms", {},
                    "UPDATE [quillbay_mailertemplates] SET lastuploaded=lastupdated "},
        MarkingCase{"SQLite", "Provider=SQLite;Data Source=/data/mirror.db", {},
                    "UPDATE [quillbay_mailertemplates] SET lastuploaded=lastupdated "},
        MarkingCase{"OpenEdge", "DSN=UnifyPOS;UID=u;PWD=p", {},
                    "UPDATE quillbay_mailertemplates SET lastuploaded=lastupdated "},
        MarkingCase{"TheGeneralStore", "Provider=MSDASQL.1;DSN=TGS;Initial Catalog=POSDATA", {},
                    "UPDATE \"Qmx_MailTemplates\" SET lastuploaded=lastupdated "},
        MarkingCase{"WindWard", "Provider=MSDASQL.1;DSN=S5;Initial Catalog=POSDATA",
                    {QStringLiteral("RemitPayDate"), QStringLiteral("InvPrice"), QStringLiteral("InventoryReplenish")},
                    "UPDATE \"qmxMailTemplates\" SET lastuploaded=lastupdated "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MailTemplateMarking, ARunWithoutChangedTemplatesMarksNothing)
{
    sync().Synchronize();
    sync().setUploadedMailTemplates();
    sync().SyncFinished();
    session.execute(QStringLiteral("UPDATE quillbay_mailertemplates SET lastupdated = 9"), {});
    // The next run's login carried no template: the flag of the last run is gone.
    sync().Synchronize();
    sync().SyncFinished();
    EXPECT_EQ(lastUploaded(), 7);
}

// --- commands of the account data ---

struct LocalCommandCase {
    const char* name;
    QString command;
    QStringList events;
    QStringList purple;
};

void PrintTo(const LocalCommandCase& c, std::ostream* os)
{
    *os << c.name;
}

class LocalCommand : public SyncControlTest, public ::testing::WithParamInterface<LocalCommandCase> {};

TEST_P(LocalCommand, RunsWithoutAsking)
{
    sync().processLocalCommand(GetParam().command, QStringLiteral("ignored"));
    EXPECT_EQ(events, GetParam().events);
    EXPECT_EQ(world->lines(LogColor::Purple), GetParam().purple);
    EXPECT_TRUE(prompts.shown.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocalCommand,
    ::testing::Values(LocalCommandCase{"SendDebug", "SENDDEBUG", {"send debug"}, {"Received remote command: SENDDEBUG"}},
                      LocalCommandCase{"Purge", "PURGE", {"purge cache"}, {"Received remote command: PURGE"}},
                      LocalCommandCase{"Unknown", "REBOOT", {},
                                       {"Received remote command: REBOOT", "Unknown LOCAL command request: REBOOT"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qmx

/*
 * Checks how cache tables are created, counted, emptied and purged, and how a sampled key decides
 * whether their key column is converted. The SQLite and MariaDB tests run on a real database and
 * look at the tables and rows left in it. The SQL Server tests use a session that records
 * statements and gives prepared answers, so they compare statement texts and log lines. In both, a
 * CacheWorld is built on the session and loadTables() must run before a table is looked up. The
 * daily checks depend on the world's own clock and on the OPTIMIZED and LASTVALIDATED stamps.
 */
#include "cache_world.h"

#include "common/xml_helpers.h"
#include "config/table_document.h"
#include "dao/connection_session.h"
#include "platform/db/connection.h"
#include "platform/exception.h"
#include "recording_session.h"
#include "support/mariadb_server.h"

#include <QDir>
#include <gtest/gtest.h>

namespace qmx {
namespace {

using test::CacheWorld;
using test::PosBackend;

// Items with a department join; the key mapping makes the table a candidate for the key check.
const QString kItemTable = QStringLiteral(
    "<TABLE NAME=\"Item\" TYPE=\"TABLE\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE><PRIMARYKEY>id</PRIMARYKEY>"
    "<JOIN TYPE=\"1\" ALIAS=\"d\" LEFTFIELD=\"Item.DepartmentID\" RIGHTFIELD=\"d.ID\">Department</JOIN></DEFINITION>"
    "<MAPPINGS><MAPPING TARGET=\"id\">Item.ID</MAPPING><MAPPING TARGET=\"name\">Item.Description</MAPPING>"
    "<MAPPING TARGET=\"department_name\">d.Name</MAPPING></MAPPINGS></TABLE>");
// Maps its key as well, so the daily check samples this table along with Item.
const QString kDepartmentTable = QStringLiteral(
    "<TABLE NAME=\"Department\"><DEFINITION><PRIMARYTABLE>Department</PRIMARYTABLE><PRIMARYKEY>id</PRIMARYKEY>"
    "</DEFINITION><MAPPINGS><MAPPING TARGET=\"id\">Department.ID</MAPPING></MAPPINGS></TABLE>");
// Gets a cache table like the others but is not offered for purging, so its cache has to survive
// each purge case.
const QString kHiddenTable = QStringLiteral(
    "<TABLE NAME=\"Secret\" HIDDEN=\"TRUE\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE></DEFINITION></TABLE>");
// Appears in the purge list as Unknown, since it has no name to show.
const QString kNamelessTable =
    QStringLiteral("<TABLE><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE></DEFINITION></TABLE>");

// The day on which the clock of a new CacheWorld stands, in the form OPTIMIZED is written. One day
// later the stamp reads 20240302.
const QString kToday = QStringLiteral("20240301");

// The POS tables of the tests, on either back end.
void createPosTables(SqlSession& session)
{
    session.execute(QStringLiteral("CREATE TABLE Department (ID integer NOT NULL PRIMARY KEY, Name varchar(50))"), {});
    session.execute(QStringLiteral("CREATE TABLE Item (ID integer NOT NULL PRIMARY KEY, Description varchar(50), "
                                   "DepartmentID integer)"),
                    {});
}

qint64 rowCount(SqlSession& session, const QString& table)
{
    // The name goes into the statement as it is, so it must need no quoting. The alias gives the
    // count the same column name on both back ends.
    return session.open(QStringLiteral("SELECT COUNT(*) AS n FROM ") + table, {})
        .field(0, QStringLiteral("n"))
        .asInt64();
}

// A real POS database of the back end with the Item and Department tables.
class PosCacheTest : public ::testing::Test {
protected:
    void openPos(PosBackend backend, const QString& tableElements)
    {
        // The order matters: the connection must be open before the tables can be created, and the
        // world is built on a session that already has them.
        test::openPosDatabase(connection, backend);
        createPosTables(session);
        world = std::make_unique<CacheWorld>(session);
        world->loadTables(tableElements);
    }
    void TearDown() override
    {
        // The world works on the session, so it goes before the connection is closed. Resetting an
        // empty pointer does nothing, which also covers a SetUp that ended early.
        world.reset();
        connection.close();
    }

    // Declared in the order of dependence. Members are destroyed in reverse, so the world never
    // outlives the session, nor the session its connection.
    db::Connection connection;
    ConnectionSession session{connection};
    std::unique_ptr<CacheWorld> world;
};

struct BackendCase {
    const char* name;
    PosBackend backend;
    QString cacheName;
    int keyType;  // the field-type ordinal the back end reports for Item.ID
};

void PrintTo(const BackendCase& c, std::ostream* os)
{
    *os << c.name;
}

class CacheLifecycleTest : public PosCacheTest, public ::testing::WithParamInterface<BackendCase> {
protected:
    void SetUp() override
    {
        // Comes before openPos(), which already opens the database of the chosen back end.
        if (GetParam().backend == PosBackend::MariaDB)
            QMX_REQUIRE_MARIADB();
        openPos(GetParam().backend, kItemTable);
    }
};

TEST_P(CacheLifecycleTest, CacheTablesAreCreatedCountedCheckedPurgedAndCreatedAgain)
{
    CacheWorld& w = *world;
    const QString cache = GetParam().cacheName;
    ASSERT_EQ(w.cacheName(QStringLiteral("Item")), cache);
    // A QDomElement is a handle to a shared node, so the attributes that the cache sets during the
    // test can be read from this variable.
    QDomElement item = w.table(QStringLiteral("Item"));

    // Created with the key check, which finds no row in the empty cache and so decides nothing.
    ASSERT_TRUE(w.cache.CreateCacheTable(item, false, true));
    EXPECT_TRUE(w.dao.tableExists(cache));
    EXPECT_EQ(w.cache.getCachedCountTotal(QStringLiteral("Item")), 0);
    EXPECT_TRUE(w.cache.ShouldClearRemoteTable(QStringLiteral("Item")));
    // Stamped although there was no row to judge by. That is why the later call on the same day
    // does nothing, even with rows in place.
    EXPECT_EQ(item.attribute(QStringLiteral("OPTIMIZED")), kToday);
    EXPECT_FALSE(item.hasAttribute(QStringLiteral("CACHETYPE")));
    // A row whose send is in doubt does not say the store was purged.
    session.execute(QStringLiteral("INSERT INTO ") + cache + QStringLiteral(" (CheckSumID, Checksum) VALUES ('9', '?')"),
                    {});
    EXPECT_TRUE(w.cache.ShouldClearRemoteTable(QStringLiteral("Item")));
    // Takes the row in doubt away again, so that the count below is exactly the two rows inserted
    // next.
    session.execute(QStringLiteral("DELETE FROM ") + cache, {});

    session.execute(QStringLiteral("INSERT INTO Department (ID, Name) VALUES (7, 'Tools')"), {});
    session.execute(QStringLiteral("INSERT INTO Item (ID, Description, DepartmentID) VALUES (1, 'Saw', 7), "
                                   "(2, 'Drill', 7)"),
                    {});
    // Neither checksum is the question mark of a row in doubt, so both rows count as confirmed and
    // the remote table must not be cleared.
    session.execute(QStringLiteral("INSERT INTO ") + cache + QStringLiteral(" (CheckSumID, Checksum) VALUES "
                                                                             "('1', 'A'), ('2', 'B')"),
                    {});
    EXPECT_EQ(w.cache.getCachedCountTotal(QStringLiteral("Item")), 2);
    EXPECT_FALSE(w.cache.ShouldClearRemoteTable(QStringLiteral("Item")));

    // The same day the check does nothing; the next day it reads a typical key.
    w.cache.migrateCacheTable(item);
    EXPECT_FALSE(item.hasAttribute(QStringLiteral("CACHETYPE")));
    // Moves the world's clock and not the system's, so the test does not depend on the day it
    // runs.
    w.now = w.now.addDays(1);
    w.cache.migrateCacheTable(item);
    EXPECT_EQ(item.attribute(QStringLiteral("OPTIMIZED")), QStringLiteral("20240302"));
    // Holds the type ordinal of the cached key, which is a text here, and not the ordinal of
    // Item.ID from the test case.
    EXPECT_EQ(item.attribute(QStringLiteral("CACHETYPE")), QStringLiteral("1"));
    const QStringList blue = w.lines(LogColor::Blue);
    EXPECT_TRUE(blue.contains(QStringLiteral("PK datatype: %1").arg(GetParam().keyType)))
        << blue.join('\n').toStdString();
    EXPECT_TRUE(blue.contains(QStringLiteral("Optimizing cache structure for Item")));
    // Neither back end converts the key: the rows stay as they were.
    EXPECT_EQ(rowCount(session, cache), 2);

    w.cache.purgeCache(false);
    EXPECT_FALSE(w.dao.tableExists(cache));
    // Asks the database itself as well as the dao, so that neither can hide a table left behind.
    // Case is ignored because a MariaDB server may store table names in lower case.
    EXPECT_FALSE(session.tableNames().contains(cache, Qt::CaseInsensitive));
    // A cache table that is gone gives no ground for clearing the remote one. Only a table that
    // exists without confirmed rows does, as after it is created again below.
    EXPECT_FALSE(w.cache.ShouldClearRemoteTable(QStringLiteral("Item")));
    EXPECT_TRUE(w.lines(LogColor::Blue)
                    .contains(QStringLiteral("Item Database will be refreshed upon next synchronization")));
    // What the check wrote reached Tables.XML with the purge's save.
    EXPECT_EQ(getTableDefinition(w.savedTables(), QStringLiteral("Item")).attribute(QStringLiteral("CACHETYPE")),
              QStringLiteral("1"));

    ASSERT_TRUE(w.cache.CreateCacheTable(item, false, false));
    EXPECT_EQ(w.cache.getCachedCountTotal(QStringLiteral("Item")), 0);
    EXPECT_TRUE(w.cache.ShouldClearRemoteTable(QStringLiteral("Item")));
    // Covers the log of the whole test: no step of the cycle may have reported an error.
    EXPECT_EQ(w.lines(LogColor::Red), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Backends, CacheLifecycleTest,
                         ::testing::Values(BackendCase{"SQLite", PosBackend::SQLite, "qmx_shop_item", 3},
                                           BackendCase{"MariaDB", PosBackend::MariaDB, "QmxSync_shop_item", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// Loads one table of each kind that a purge treats differently: two visible ones, a hidden one and
// one without a name.
class SqliteCacheTest : public PosCacheTest {
protected:
    void SetUp() override
    {
        openPos(PosBackend::SQLite, kItemTable + kDepartmentTable + kHiddenTable + kNamelessTable);
    }
};

// One call of CreateCacheTable: whether the table is there already, the settings of the call, and
// the exact blue lines expected from it.
struct CreateCase {
    const char* name;
    bool exists;
    bool debugging;
    bool verbose;
    bool autoMigrate;
    QStringList blue;
    bool checked;  // the key check ran (it stamps OPTIMIZED)
};

void PrintTo(const CreateCase& c, std::ostream* os)
{
    *os << c.name;
}

class CreateCacheTableTest : public SqliteCacheTest, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(CreateCacheTableTest, LogsAndChecksAsDebuggingAndTheCallerAsk)
{
    const CreateCase& c = GetParam();
    CacheWorld& w = *world;
    const QDomElement item = w.table(QStringLiteral("Item"));
    if (c.exists) {
        ASSERT_TRUE(w.cache.CreateCacheTable(item, false, false));
        // Drops what the preparing call logged, so that the blue lines compared below come from
        // the call under test alone.
        w.userLog.lines.clear();
    }
    // Set only now, so that the preparing call above runs without debugging in each case.
    w.debugging = c.debugging;

    EXPECT_TRUE(w.cache.CreateCacheTable(item, c.verbose, c.autoMigrate));
    EXPECT_TRUE(w.dao.tableExists(QStringLiteral("qmx_shop_item")));
    EXPECT_EQ(w.lines(LogColor::Blue), c.blue);
    // The element is const, yet the stamp shows on it, because it shares its node with the one the
    // cache writes to.
    EXPECT_EQ(item.hasAttribute(QStringLiteral("OPTIMIZED")), c.checked);
}

// A new table is checked whenever migration is asked for, an existing one only if debugging is on
// too. The verbose line depends on the caller alone and is logged even when the table exists, as
// in the third case. Debugging adds the line with the full name of the cache table.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreateCacheTableTest,
    ::testing::Values(
        CreateCase{"NewQuiet", false, false, false, true, {}, true},
        CreateCase{"NewDebuggingVerbose", false, true, true, false,
                   {"Creating Cache Table: qmx_shop_item (Item)", "Creating cache table Item"}, false},
        CreateCase{"ExistingWithoutDebuggingWaitsForTheDailyCheck", true, false, true, true,
                   {"Creating cache table Item"}, false},
        // The check's sample query makes sure of the cache table once more.
        CreateCase{"ExistingDebuggingChecks", true, true, false, true,
                   {"Cache table exists: qmx_shop_item (Item)", "Cache table exists: qmx_shop_item (Item)"}, true},
        CreateCase{"ExistingDebuggingWithoutMigration", true, true, false, false,
                   {"Cache table exists: qmx_shop_item (Item)"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SqliteCacheTest, EmptyTableDropsTheNamedTableOrTheCacheTableAndReportsAFailedDrop)
{
    CacheWorld& w = *world;
    ASSERT_TRUE(w.cache.CreateCacheTable(w.table(QStringLiteral("Item")), false, false));

    // With true the name stands for its cache table, so qmx_shop_item goes and the shop's own Item
    // table stays.
    EXPECT_TRUE(w.cache.EmptyTable(QStringLiteral("Item"), true));
    EXPECT_FALSE(w.dao.tableExists(QStringLiteral("qmx_shop_item")));
    EXPECT_TRUE(w.dao.tableExists(QStringLiteral("Item")));
    EXPECT_EQ(w.lines(LogColor::Blue), QStringList{"Purging Item Database"});

    // Without prefix the name is the table itself.
    EXPECT_TRUE(w.cache.EmptyTable(QStringLiteral("Department"), false));
    // The shop's own Department table is gone, so a wrong second argument would cost real data and
    // not just a cache.
    EXPECT_FALSE(session.tableNames().contains(QStringLiteral("Department")));

    // A cache table that is not there is empty already: nothing to drop and nothing to report.
    w.userLog.lines.clear();
    EXPECT_TRUE(w.cache.EmptyTable(QStringLiteral("Item"), true));
    EXPECT_TRUE(w.lines(LogColor::Red).isEmpty()) << w.lines(LogColor::Red).join('\n').toStdString();
    EXPECT_FALSE(w.lines(LogColor::Blue).contains(QStringLiteral("Purging Item Database")));

    // A drop the database refuses: the purge must not claim it was done.
    ASSERT_TRUE(w.cache.CreateCacheTable(w.table(QStringLiteral("Item")), false, false));
    // SQLite now refuses each write on this connection, the DROP included, while reads still work,
    // so the check for the table below can be trusted. The cache table has to be created before
    // this line.
    session.execute(QStringLiteral("PRAGMA query_only = 1"), {});
    w.userLog.lines.clear();
    EXPECT_FALSE(w.cache.EmptyTable(QStringLiteral("Item"), true));
    EXPECT_TRUE(w.lines(LogColor::Red).contains(QStringLiteral("Error purging Item Database")));
    EXPECT_FALSE(w.lines(LogColor::Blue).contains(QStringLiteral("Purging Item Database")));
    // The refused drop must not make the dao forget the table, which is still in the database.
    EXPECT_TRUE(w.dao.tableExists(QStringLiteral("qmx_shop_item")));
}

// Here prompt is the argument of purgeCache(), while confirm and tick are the answer that the
// chooser gives. The name Unknown in dropped stands for the table without a name.
struct PurgeCase {
    const char* name;
    bool prompt;
    bool confirm;
    QStringList tick;
    QStringList dropped;
    QStringList failedPurges;
};

void PrintTo(const PurgeCase& c, std::ostream* os)
{
    *os << c.name;
}

class PurgeCacheTest : public SqliteCacheTest, public ::testing::WithParamInterface<PurgeCase> {};

TEST_P(PurgeCacheTest, DropsTheChosenCachesAndAlwaysResetsTheImagesAndSavesTheTables)
{
    const PurgeCase& c = GetParam();
    CacheWorld& w = *world;
    // The nameless table is left out, as it can't be looked up by name. Only its log line is
    // checked further down.
    const QStringList all = {"Item", "Department", "Secret"};
    for (const QString& name : all) {
        QDomElement table = w.table(name);
        ASSERT_TRUE(w.cache.CreateCacheTable(table, false, false)) << name.toStdString();
    }
    // An in-memory change that only a save brings to the file.
    SetXMLAttribAsString(w.table(QStringLiteral("Item")), QStringLiteral("OPTIMIZED"), QStringLiteral("19990101"));
    // Counted right before the purge, so that the one file more afterwards can only be the backup
    // made by its save.
    const int filesBefore = int(QDir(w.store.SettingsDir()).entryList(QDir::Files).size());
    w.purgeAnswer.confirm = c.confirm;
    w.purgeAnswer.tick = c.tick;

    w.cache.purgeCache(c.prompt);

    EXPECT_EQ(w.purgeAnswer.shown, c.prompt ? 1 : 0);
    // The list is put together even when no prompt is shown. The hidden table is not in it, in any
    // of the cases.
    EXPECT_EQ(w.purgeAnswer.offered, (QStringList{"Item", "Department", "Unknown"}));
    for (const QString& name : all) {
        // No case lists Secret as dropped, so this also checks each time that the hidden table's
        // cache survives.
        EXPECT_EQ(w.dao.tableExists(w.cacheName(name)), !c.dropped.contains(name)) << name.toStdString();
        EXPECT_EQ(session.tableNames().contains(w.cacheName(name), Qt::CaseInsensitive), !c.dropped.contains(name))
            << name.toStdString();
    }
    // The expected lines follow the order of dropped and include Unknown, which the loop above
    // does not reach.
    QStringList refreshed;
    for (const QString& name : c.dropped)
        refreshed.append(name + QStringLiteral(" Database will be refreshed upon next synchronization"));
    EXPECT_EQ(w.lines(LogColor::Blue).filter(QStringLiteral("refreshed")), refreshed);
    // Exactly one reset in each case, even a cancelled one: the answer to the prompt decides only
    // which caches are dropped.
    EXPECT_EQ(w.imageChecksumResets, (QList<std::pair<QString, int>>{{"0", 0}}));
    const QDomDocument saved = w.savedTables();
    EXPECT_EQ(getTableDefinition(saved, QStringLiteral("Item")).attribute(QStringLiteral("OPTIMIZED")),
              QStringLiteral("19990101"));
    EXPECT_EQ(saved.documentElement().attribute(QStringLiteral("MTIME")), QStringLiteral("1000"));
    // The save kept the file it replaced as a backup.
    EXPECT_EQ(QDir(w.store.SettingsDir()).entryList(QDir::Files).size(), filesBefore + 1);
    // The nameless table has no cache table of its own: nothing to drop, no error.
    EXPECT_EQ(w.lines(LogColor::Red).filter(QStringLiteral("Error purging")), c.failedPurges);
}

// The cancelled case ticks Item on purpose, to show that a tick without confirmation drops
// nothing. The last case is its opposite, confirmed but without a tick.
INSTANTIATE_TEST_SUITE_P(
    Cases, PurgeCacheTest,
    ::testing::Values(
        // The nameless table has no cache table: it counts as emptied.
        PurgeCase{"WithoutPromptEveryVisibleTable", false, false, {}, {"Item", "Department", "Unknown"}, {}},
        PurgeCase{"Cancelled", true, false, {"Item"}, {}, {}},
        PurgeCase{"ConfirmedTickedOnly", true, true, {"Department"}, {"Department"}, {}},
        PurgeCase{"ConfirmedNothingTicked", true, true, {}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SqliteCacheTest, PurgeWithoutTableDocumentDoesNothing)
{
    CacheWorld& w = *world;
    // A null document, so there is no list of tables to offer.
    w.tables.SetTableXML(QDomDocument());
    int made = 0;
    // Counts the calls and returns no chooser, since the purge has to end before it asks for one.
    w.chooserFactory = [&made]() -> std::unique_ptr<CachePurgeChooser> {
        ++made;
        return nullptr;
    };
    w.cache.purgeCache(true);
    EXPECT_EQ(made, 0);
    // Unlike a cancelled purge, this one leaves the image checksums alone too.
    EXPECT_TRUE(w.imageChecksumResets.isEmpty());
}

// The SQL Server plugin on a recording session, with the Item cache table present.
class MssqlCacheTest : public ::testing::Test {
protected:
    MssqlCacheTest() : session(QStringLiteral("Provider=SQLOLEDB.1;Initial Catalog=Pos;Data Source=shop"))
    {
        // The tables that the session reports as present. There is a cache table for Item but none
        // for Department, which the test of a failing creation relies on.
        session.setTables({"Item", "Department", "QmxSync_shop_item"});
        world = std::make_unique<CacheWorld>(session);
        world->loadTables(kItemTable + kDepartmentTable);
        // Forgets the statements run while the world was set up, so the first recorded text in a
        // test is the first one that test caused.
        session.clear();
    }

    // Declared before the world, which refers to it and so has to be destroyed first.
    test::RecordingSession session;
    std::unique_ptr<CacheWorld> world;
};

// The tables are joined without a condition, so a row comes back only if each of them has one. The
// two keys in that row need not belong together, as only their types matter.
const QString kMssqlSample = QStringLiteral(
    "SELECT TOP 1 CheckSumID, Item.ID as [TypicalValue] FROM [QmxSync_shop_item] as [QmxSync_shop_item], "
    "[Item] as [Item], [Department] as [d]");

// The C++ type of a key value decides the datatype logged for it: a QString appears as 1, a qint64
// as 25. A key left out means that no sample row is prepared.
struct KeyCheckCase {
    const char* name;
    QVariant cacheKey;      // CheckSumID of the sample row; none: the cache is empty
    QVariant typicalValue;  // the local key of the sample row
    QString failure;        // the sample query fails with this
    QStringList blue;
    QStringList purple;
    QStringList red;
    bool converts;
    QString cacheType;  // CACHETYPE afterwards; empty: not set
    bool checked;               // what the check reports
    QString conversionFailure;  // the conversion's first step fails with this
};

void PrintTo(const KeyCheckCase& c, std::ostream* os)
{
    *os << c.name;
}

class KeyCheckTest : public MssqlCacheTest, public ::testing::WithParamInterface<KeyCheckCase> {};

TEST_P(KeyCheckTest, ReadsATypicalKeyAndConvertsATextKeyOfAnIntegerTable)
{
    const KeyCheckCase& c = GetParam();
    CacheWorld& w = *world;
    // Without a prepared answer the sample query finds nothing, which is how an empty cache looks
    // to the check.
    if (c.cacheKey.isValid())
        session.answer(QStringLiteral("TypicalValue"),
                       test::makeRows({"CheckSumID", "TypicalValue"}, {{c.cacheKey, c.typicalValue}}));
    if (!c.failure.isEmpty())
        session.failOn(QStringLiteral("TypicalValue"), c.failure);
    if (!c.conversionFailure.isEmpty())
        session.failOn(QStringLiteral("ADD CheckSumIDNEW"), c.conversionFailure);
    QDomElement item = w.table(QStringLiteral("Item"));

    // True means that the check came to an end, with or without a conversion. Only a failed sample
    // or a failed conversion gives false.
    EXPECT_EQ(w.cache.migrateCacheTable(item), c.checked);

    ASSERT_FALSE(session.texts().isEmpty());
    EXPECT_EQ(session.texts().first(), kMssqlSample);
    // The statement is recorded even when it fails, so the case with the failing conversion
    // expects it here as well.
    EXPECT_EQ(session.texts().filter(QStringLiteral("ADD CheckSumIDNEW BIGINT")),
              c.converts ? QStringList{"ALTER TABLE [QmxSync_shop_item] ADD CheckSumIDNEW BIGINT"} : QStringList());
    EXPECT_EQ(w.lines(LogColor::Blue), c.blue);
    EXPECT_EQ(w.lines(LogColor::Purple), c.purple);
    EXPECT_EQ(w.lines(LogColor::Red), c.red);
    // attribute() returns an empty string for an attribute that is absent, so an empty cacheType
    // means that none was set.
    EXPECT_EQ(item.attribute(QStringLiteral("CACHETYPE")), c.cacheType);
    // Stamped whatever the outcome, so a failing check is not repeated the same day.
    EXPECT_EQ(item.attribute(QStringLiteral("OPTIMIZED")), kToday);
}

// A conversion takes an integer local key and a text in the cache: 12 against the text 12 is
// converted, 12 against 12 is not. With the text key A1 the decision falls on the local key alone,
// so no line is logged for CheckSumID. CACHETYPE keeps the type found in the sample, so it reads 1
// after a conversion too.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyCheckTest,
    ::testing::Values(
        KeyCheckCase{"TextKeyOfAnIntegerTableIsConverted", QStringLiteral("12"), qint64(12), {},
                     {"PK datatype: 25", "CheckSUMID datatype: 1", "Optimizing cache structure for Item"}, {}, {},
                     true, "1", true, {}},
        KeyCheckCase{"IntegerKeyStaysAsItIs", qint64(12), qint64(12), {},
                     {"PK datatype: 25", "CheckSUMID datatype: 25"}, {"No need to migrate cache structure for Item"},
                     {}, false, "25", true, {}},
        KeyCheckCase{"TextLocalKeyNeedsNoConversion", QStringLiteral("A1"), QStringLiteral("A1"), {},
                     {"PK datatype: 1"}, {"No need to migrate cache structure for Item"}, {}, false, "1",
                     true, {}},
        KeyCheckCase{"EmptyCacheDecidesNothing", {}, {}, {}, {}, {}, {}, false, {}, true, {}},
        KeyCheckCase{"FailingSampleIsLogged", {}, {}, QStringLiteral("Invalid column name 'ID'"), {}, {},
                     {"Error during validation: Invalid column name 'ID'"}, false, {}, false, {}},
        // The conversion's statements are tolerant steps: the failure is the check's answer and
        // a debug line, not a red line.
        KeyCheckCase{"FailingConversionIsReported", QStringLiteral("12"), qint64(12), {},
                     {"PK datatype: 25", "CheckSUMID datatype: 1", "Optimizing cache structure for Item"}, {}, {},
                     true, "1", false, QStringLiteral("no ALTER permission")}),
    [](const auto& info) { return std::string(info.param.name); });

struct SkipCase {
    const char* name;
    QString table;
};

void PrintTo(const SkipCase& c, std::ostream* os)
{
    *os << c.name;
}

class KeyCheckSkipTest : public MssqlCacheTest, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(KeyCheckSkipTest, RunsNoQueryAndLeavesTheTableAlone)
{
    CacheWorld& w = *world;
    // Replaces the tables loaded by the fixture. Loading may run statements of its own, so the
    // record is cleared after it.
    w.loadTables(GetParam().table);
    session.clear();
    QDomElement table = w.tables.TableXML().documentElement().firstChildElement(QStringLiteral("TABLE"));
    // Empty in two of the cases and today's stamp in the third. Comparing with the earlier value
    // covers both.
    const QString optimizedBefore = table.attribute(QStringLiteral("OPTIMIZED"));

    // A skipped check also gives true, because there was nothing that could fail.
    EXPECT_TRUE(w.cache.migrateCacheTable(table));

    EXPECT_EQ(session.texts(), QStringList());
    EXPECT_EQ(table.attribute(QStringLiteral("OPTIMIZED")), optimizedBefore);
    EXPECT_TRUE(w.userLog.lines.isEmpty());
}

// Each table has one reason to be skipped. The first has a LOCALKEY but no mapping whose target is
// the primary key, the second carries the stamp of the world's current day, and the third is of
// the image type.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyCheckSkipTest,
    ::testing::Values(
        SkipCase{"NoMappingTargetsTheKey",
                 "<TABLE NAME=\"Item\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE><PRIMARYKEY>id</PRIMARYKEY>"
                 "<LOCALKEY>Item.ID</LOCALKEY></DEFINITION><MAPPINGS><MAPPING TARGET=\"name\">Item.Description"
                 "</MAPPING></MAPPINGS></TABLE>"},
        SkipCase{"AlreadyCheckedToday",
                 "<TABLE NAME=\"Item\" OPTIMIZED=\"20240301\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE>"
                 "<PRIMARYKEY>id</PRIMARYKEY></DEFINITION><MAPPINGS><MAPPING TARGET=\"ID\">Item.ID</MAPPING>"
                 "</MAPPINGS></TABLE>"},
        SkipCase{"ImageTable",
                 "<TABLE NAME=\"Item\" TYPE=\"image\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE>"
                 "<PRIMARYKEY>id</PRIMARYKEY></DEFINITION><MAPPINGS><MAPPING TARGET=\"id\">Item.ID</MAPPING>"
                 "</MAPPINGS></TABLE>"}),
    [](const auto& info) { return std::string(info.param.name); });

struct DailyCase {
    const char* name;
    qint64 secondsAgo;  // LASTVALIDATED this long before now; -1: absent
    bool runs;
};

void PrintTo(const DailyCase& c, std::ostream* os)
{
    *os << c.name;
}

class DailyKeyCheckTest : public MssqlCacheTest, public ::testing::WithParamInterface<DailyCase> {};

// Two stamps work together here: LASTVALIDATED on the profile decides whether the tables are
// looked at, and OPTIMIZED on each table records that it was.
TEST_P(DailyKeyCheckTest, RunsOnceADayAndStampsTheProfile)
{
    const DailyCase& c = GetParam();
    CacheWorld& w = *world;
    QDomDocument profiles;
    profiles.setContent(QStringLiteral("<PROFILES><PROFILE NAME=\"Shop\"/></PROFILES>"));
    QDomElement profile = profiles.documentElement().firstChildElement();
    const qint64 now = w.now.toSecsSinceEpoch();
    // At -1 the attribute is left out altogether, which stands for a profile that was never
    // checked.
    if (c.secondsAgo >= 0)
        SetXMLAttribAsInt(profile, QStringLiteral("LASTVALIDATED"), now - c.secondsAgo);
    const QString before = profile.attribute(QStringLiteral("LASTVALIDATED"));
    int saves = 0;

    w.cache.MigrateCacheTables(profile, [&saves] { ++saves; });

    // The profile is saved once for the whole run and not once for each table, and not at all if
    // the check is not due.
    EXPECT_EQ(saves, c.runs ? 1 : 0);
    EXPECT_EQ(profile.attribute(QStringLiteral("LASTVALIDATED")), c.runs ? QString::number(now) : before);
    // Both tables were checked: one sample query each.
    EXPECT_EQ(session.texts().filter(QStringLiteral("TypicalValue")).size(), c.runs ? 2 : 0);
    EXPECT_EQ(w.table(QStringLiteral("Department")).attribute(QStringLiteral("OPTIMIZED")),
              c.runs ? kToday : QString());
}

// A day is 86400 seconds and the limit itself does not count: at 86401 the check runs, at exactly
// 86400 it waits.
INSTANTIATE_TEST_SUITE_P(Cases, DailyKeyCheckTest,
                         ::testing::Values(DailyCase{"NeverChecked", -1, true},
                                           DailyCase{"OverADayAgo", 86401, true},
                                           DailyCase{"ExactlyADayAgo", 86400, false},
                                           DailyCase{"JustChecked", 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MssqlCacheTest, CountsAndEmptinessAreReadFromTheCacheTable)
{
    CacheWorld& w = *world;
    // Answers are chosen by a part of the statement. The two fragments belong to the total and to
    // the confirmed count, whose column has no name.
    session.answer(QStringLiteral("as [COUNT]"), test::makeRows({"COUNT"}, {{qint64(42)}}));
    session.answer(QStringLiteral("SELECT count(*)"), test::makeRows({""}, {{qint64(3)}}));

    EXPECT_EQ(w.cache.getCachedCountTotal(QStringLiteral("Item")), 42);
    EXPECT_EQ(w.cache.getConfirmedCountTotal(QStringLiteral("Item")), 3);
    // Whether any row is confirmed needs only the first.
    EXPECT_TRUE(w.cache.ShouldClearRemoteTable(QStringLiteral("Item")));
    // Checksum IS NULL is asked for separately because in SQL a comparison with NULL is not true,
    // so <> alone would miss such rows. The third statement has no prepared answer and finds no
    // row, which is why the remote table is to be cleared in spite of the count of 3.
    EXPECT_EQ(session.texts(), (QStringList{"SELECT COUNT(*) as [COUNT] FROM [QmxSync_shop_item]",
                                            "SELECT count(*) FROM [QmxSync_shop_item] WHERE Checksum IS NULL OR "
                                            "Checksum <> :Doubt",
                                            "SELECT TOP 1 1 AS Confirmed FROM [QmxSync_shop_item] WHERE Checksum IS "
                                            "NULL OR Checksum <> :Doubt"}));

    // A failed query must not lead to clearing the remote table, so the answer is no. The total
    // has no such fallback and passes the exception on to its caller.
    session.failOn(QStringLiteral("AS Confirmed"), QStringLiteral("Invalid object name"));
    EXPECT_FALSE(w.cache.ShouldClearRemoteTable(QStringLiteral("Item")));
    session.failOn(QStringLiteral("as [COUNT]"), QStringLiteral("Invalid object name"));
    EXPECT_THROW(w.cache.getCachedCountTotal(QStringLiteral("Item")), QmxException);
}

TEST_F(MssqlCacheTest, ACreationThatRaisesIsLoggedAndGivesFalse)
{
    CacheWorld& w = *world;
    session.failOn(QStringLiteral("CREATE TABLE"), QStringLiteral("permission denied"));

    // Department has no cache table in this session, so the call has to try CREATE TABLE and meets
    // the failure.
    EXPECT_FALSE(w.cache.CreateCacheTable(w.table(QStringLiteral("Department")), true, true));

    // The exception must not leave the call: it becomes one red line and the result false.
    EXPECT_EQ(w.lines(LogColor::Red).filter(QStringLiteral("CreateCacheTable Error: ")).size(), 1);
    EXPECT_FALSE(w.dao.tableExists(QStringLiteral("QmxSync_shop_department")));
    // A key check was asked for, but it must not stamp a table whose cache could not be created,
    // or the next check on the same day would be skipped.
    EXPECT_FALSE(w.table(QStringLiteral("Department")).hasAttribute(QStringLiteral("OPTIMIZED")));
}

}  // namespace
}  // namespace qmx

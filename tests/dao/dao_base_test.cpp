/*
 * Runs the DAO facade against a scripted session in place of a real database, and checks how it
 * picks a plugin, caches the table list and reports errors. Fixture tests build the facade on
 * their first dao() call; those that need a connection then hand the session to reconfigure, which
 * chooses a plugin from the registry by connection string and table names. The registered
 * factories count what they build, so a test can tell a kept plugin from a new one. The session
 * records statements and table-list reads, and two captures hold what reached the debug log and
 * the user log.
 */
#include "dao/dao_base.h"

#include "dao/plugins/dao_plugin_mssql.h"

#include "dao_test_support.h"
#include "platform/db/database_error.h"
#include "recording_session.h"

#include <gtest/gtest.h>

namespace qmx {
namespace {

using test::RecordingSession;

// The password value is what the log checks search for. A connection string used with those checks
// must carry it, or they pass without proving anything.
const QString kSqlServer = QStringLiteral("Provider=SQLOLEDB.1;Password=Hunter2;User ID=sa;Initial Catalog=Pos;"
                                          "Data Source=shop");
// What matters is that this string is not equal to kSqlServer while it keeps the same provider, so
// a changed string alone can trigger a new choice.
const QString kOtherSqlServer = QStringLiteral("Provider=SQLOLEDB.1;Password=Hunter2;User ID=sa;Initial Catalog=Pos2");

// Lists its tables itself, as the OpenEdge plugin does.
class ListingPlugin : public test::TestPlugin {
public:
    using TestPlugin::TestPlugin;
    // The facade is expected to return this in upper case, as OPENPROGRESS, so the mixed case here
    // shows that the conversion takes place.
    QString databaseType() const override { return QStringLiteral("openProgress"); }
    bool GetTableNames(QStringList& tableList) override
    {
        // The session's own tables have no PUB_Item, so a lookup that finds it can only have used
        // this list.
        tableList = {QStringLiteral("PUB_Item")};
        // True says that the plugin supplied the list itself. The base class answers false, and
        // the list is then read from the connection.
        return true;
    }
};

class DaoBaseTest : public ::testing::Test {
protected:
    // MSSQL and NAVISION share one fake class, so tests tell them apart by pluginKind() and not by
    // behaviour. SQLite has no entry here, and the test of a plugin that is not built in depends
    // on that gap.
    DaoBaseTest() : session(kSqlServer)
    {
        registry.add(DAOPluginKind::MSSQL, counted<test::TestPlugin>());
        registry.add(DAOPluginKind::NAVISION, counted<test::TestPlugin>());
        registry.add(DAOPluginKind::OpenProgress, counted<ListingPlugin>());
        // None of these names points to NAVISION, so the default choice is MSSQL. Order and
        // spelling matter too, because TableList() is later compared with this exact list.
        session.setTables({"Item", "Customer", "Cartlane_item"});
    }

    // Wraps the construction of a plugin so that it can be counted. The returned factory captures
    // the fixture's address, so it may only be called while the fixture lives; the registry that
    // keeps it is a member of the same fixture.
    template <class Plugin>
    DAOPluginFactory counted()
    {
        return [this](SqlSession& s, TqmAppDebugger& d, TQuillSyncDAOFuncExists exists, const Keys& keys) {
            ++created;
            return std::make_unique<Plugin>(s, d, std::move(exists), keys);
        };
    }

    // Creates the facade on the first call and returns the same object afterwards, so plugin and
    // cache state carry over from one line of a test to the next.
    TQuillSyncDAOBase& dao()
    {
        if (!m_dao)
            m_dao = std::make_unique<TQuillSyncDAOBase>(userLog.sink(), log.debugger(), registry);
        return *m_dao;
    }

    // The whole log is printed on failure, which shows the line that leaked. An empty log also
    // passes, so callers must first do something that writes to it.
    void expectNoPasswordInLogs() const
    {
        EXPECT_FALSE(log.text().contains(QStringLiteral("Hunter2"))) << log.text().toStdString();
        EXPECT_FALSE(userLog.text().contains(QStringLiteral("Hunter2"))) << userLog.text().toStdString();
    }

    RecordingSession session;
    test::DebugLogCapture log;
    test::UserLogRecorder userLog;
    DAOPluginRegistry registry;
    // Goes up once for each plugin built. It stays at 1 over a reconnect that keeps the plugin and
    // reaches 2 when a new one is chosen.
    int created = 0;

private:
    // Declared last, so it is destroyed first, while the session, the logs and the registry it was
    // built with still exist.
    std::unique_ptr<TQuillSyncDAOBase> m_dao;
};

// Before a connection, pure text work such as quoting still answers, in SQL Server form: it's
// becomes 'it''s'. Tolerant calls return false, while calls that must have a database raise.
TEST_F(DaoBaseTest, BeforeTheFirstConnectNothingNeedingTheDatabaseRuns)
{
    EXPECT_FALSE(dao().pluginKind());
    EXPECT_EQ(dao().escapeTableName(QStringLiteral("Item")), QStringLiteral("[Item]"));
    EXPECT_EQ(dao().escapeString(QStringLiteral("it's")), QStringLiteral("'it''s'"));
    // Has to stay ahead of the other failing calls, because the check at the end takes the first
    // red line and expects it to name this method.
    EXPECT_FALSE(dao().CreateSyncDatabaseTables(QString(), QString(), false, false));
    EXPECT_FALSE(dao().tryExecute(QStringLiteral("DELETE FROM x"), true));
    EXPECT_THROW(dao().execute(QStringLiteral("DELETE FROM x")), db::EDatabaseError);
    EXPECT_THROW(dao().getTableColumnsSQL(QStringLiteral("Item")), db::EDatabaseError);
    EXPECT_FALSE(dao().IsMSSQLConnection());
    EXPECT_EQ(dao().databaseType(), QStringLiteral("UNKNOWN"));

    const QStringList errors = userLog.messages(LogColor::Red);
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_EQ(errors.first(), QStringLiteral("NoBackEnd Plugin: CreateSyncDatabaseTables cannot run: the POS "
                                             "database is not connected"));
}

TEST_F(DaoBaseTest, TheFirstConnectChoosesThePluginAndHandsItTheSink)
{
    dao().reconfigure(session);
    EXPECT_EQ(dao().pluginKind(), DAOPluginKind::MSSQL);
    EXPECT_EQ(created, 1);
    EXPECT_TRUE(dao().IsMSSQLConnection());
    EXPECT_EQ(dao().myName(), QStringLiteral("Test"));

    // The order is only a means to make the plugin write to the user log. A plugin without a sink
    // writes nothing there, so a line with the plugin's prefix proves that the facade passed its
    // sink on.
    dao().insertWebOrder(TQuillmartWebOrder{});
    ASSERT_FALSE(userLog.lines.isEmpty());
    EXPECT_EQ(userLog.lines.first().message, QStringLiteral("Test Plugin: Preparing to insert weborder..."));
}

TEST_F(DaoBaseTest, ReconnectingWithTheSameStringKeepsThePluginAndMarksTheCacheStale)
{
    dao().reconfigure(session);
    EXPECT_TRUE(dao().tableExists(QStringLiteral("item")));
    const int reads = session.tableListReads();

    // The table is added behind the facade's back. The lookup below can find it only if the second
    // reconfigure discarded the cached list, and the read count shows that one fresh read was
    // enough.
    session.addTable(QStringLiteral("NewTable"));
    dao().reconfigure(session);
    EXPECT_EQ(created, 1);
    EXPECT_TRUE(dao().tableExists(QStringLiteral("newtable")));
    EXPECT_EQ(session.tableListReads(), reads + 1);
}

TEST_F(DaoBaseTest, AChangedConnectionStringChoosesAgain)
{
    dao().reconfigure(session);
    session.setConnectionString(kOtherSqlServer);
    // The new string makes the facade choose again, and this table name turns the result from
    // MSSQL to NAVISION.
    session.addTable(QStringLiteral("NAV App Tenant App"));
    dao().reconfigure(session);
    EXPECT_EQ(created, 2);
    EXPECT_EQ(dao().pluginKind(), DAOPluginKind::NAVISION);
}

TEST_F(DaoBaseTest, AReBindWhileDisconnectedChoosesWhenTheConnectionOpens)
{
    // With the connection closed there are no tables to judge by, so no plugin is built. The
    // second call must choose although the connection string has not changed, so an equal string
    // alone is no reason to skip the choice.
    session.setOpen(false);
    dao().reconfigure(session);
    EXPECT_FALSE(dao().pluginKind());
    EXPECT_EQ(created, 0);

    session.setOpen(true);
    dao().reconfigure(session);
    EXPECT_EQ(dao().pluginKind(), DAOPluginKind::MSSQL);
}

TEST_F(DaoBaseTest, APluginNotBuiltInGivesAClearErrorAndTheStandIn)
{
    // This string leads to the SQLite plugin, which the fixture did not register. The error has to
    // name that plugin and show the connection with its password masked.
    session.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=/x/mirror.db;Password=Hunter2"));
    dao().reconfigure(session);
    EXPECT_FALSE(dao().pluginKind());
    EXPECT_EQ(userLog.messages(LogColor::Red),
              (QStringList{"No database plugin can serve the POS database: the database plugin "
                           "TQuillSyncDAOPluginSQLiteReproV9 that serves this POS database is not part of this "
                           "program. Connection: Provider=SQLite;Data Source=/x/mirror.db;Password=**********"}));

    // Removes the error of the choice itself, so that the count below covers just the three calls
    // that follow. Between them they may write two red lines.
    userLog.lines.clear();
    EXPECT_FALSE(dao().CreateSyncDatabaseTables(QStringLiteral("Cartlane_picturedetails"), QString(), false, true));
    EXPECT_FALSE(dao().CreateCacheTable(QStringLiteral("qmx_default_item"), QString(), QString(), QString()));
    EXPECT_FALSE(dao().tableExists(QStringLiteral("qmx_default_item")));
    ASSERT_EQ(userLog.messages(LogColor::Red).size(), 2);
    EXPECT_TRUE(userLog.messages(LogColor::Red).at(0).contains(QStringLiteral("TQuillSyncDAOPluginSQLiteReproV9")));
    // Plain statements still run on the connection.
    EXPECT_TRUE(dao().tryExecute(QStringLiteral("SELECT 1"), true));
    expectNoPasswordInLogs();
}

TEST_F(DaoBaseTest, TableTestsOfTheChoiceFillTheCacheFromTheConnection)
{
    dao().reconfigure(session);
    // Telling the SQL Server back ends apart needed the table names, so the list has been read
    // once already. The cache reuses that read: a hit and a miss both leave the count at 1.
    const int reads = session.tableListReads();
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(dao().tableExists(QStringLiteral("CUSTOMER")));
    // Lookups ignore case but compare whole names, so Customers does not match Customer.
    EXPECT_FALSE(dao().tableExists(QStringLiteral("Customers")));
    EXPECT_EQ(session.tableListReads(), reads);
    // TableList keeps the spelling of the database and NormalizeTableList gives the lower-case
    // names in the same order.
    EXPECT_EQ(dao().TableList(), (QStringList{"Item", "Customer", "Cartlane_item"}));
    EXPECT_EQ(dao().NormalizeTableList(), (QStringList{"item", "customer", "cartlane_item"}));
}

TEST_F(DaoBaseTest, APluginChosenByWordsFillsTheCacheFromItsOwnList)
{
    // The words in this string settle the choice, so the session's table list is not read at all.
    session.setConnectionString(QStringLiteral("DSN=UnifyPOS;PWD=Hunter2"));
    dao().reconfigure(session);
    EXPECT_EQ(dao().pluginKind(), DAOPluginKind::OpenProgress);
    EXPECT_EQ(session.tableListReads(), 0);
    EXPECT_TRUE(dao().tableExists(QStringLiteral("pub_item")));
    // Item is in the session's list but not in the plugin's. False shows that the plugin's list
    // replaces the session's and is not merged with it.
    EXPECT_FALSE(dao().tableExists(QStringLiteral("Item")));
    EXPECT_EQ(session.tableListReads(), 0);
    EXPECT_EQ(dao().databaseType(), QStringLiteral("OPENPROGRESS"));
    EXPECT_FALSE(dao().IsMSSQLConnection());
}

TEST_F(DaoBaseTest, CacheTablesJoinAndLeaveTheCacheWithoutAReload)
{
    dao().reconfigure(session);
    // This lookup shows that the name is absent beforehand, so the later hit must come from
    // CreateCacheTable and not from the session.
    ASSERT_FALSE(dao().tableExists(QStringLiteral("QmxSync_shop_item")));
    const int reads = session.tableListReads();

    EXPECT_TRUE(dao().CreateCacheTable(QStringLiteral("QmxSync_Shop_item"), QString(), QString(), QString()));
    // Creating the same table in another case must not add a second entry. The exact list further
    // down would show such a duplicate, which the case-sensitive count() alone would miss.
    EXPECT_TRUE(dao().CreateCacheTable(QStringLiteral("QMXSYNC_SHOP_ITEM"), QString(), QString(), QString()));
    EXPECT_TRUE(dao().tableExists(QStringLiteral("qmxsync_shop_item")));
    EXPECT_EQ(dao().TableList().count(QStringLiteral("QmxSync_Shop_item")), 1);
    EXPECT_EQ(dao().TableList().size(), dao().NormalizeTableList().size());

    // Dropped under another spelling than the cached one, so removal has to ignore case and take
    // the name out of both lists.
    EXPECT_TRUE(dao().DropTable(QStringLiteral("CARTLANE_ITEM")));
    EXPECT_FALSE(dao().tableExists(QStringLiteral("Cartlane_item")));
    EXPECT_EQ(session.tableListReads(), reads);
    EXPECT_EQ(dao().TableList(), (QStringList{"Item", "Customer", "QmxSync_Shop_item"}));
    EXPECT_EQ(dao().NormalizeTableList(), (QStringList{"item", "customer", "qmxsync_shop_item"}));
}

TEST_F(DaoBaseTest, AFailedDropKeepsTheNameAndAFailedCreateRaises)
{
    dao().reconfigure(session);
    // The session refuses statements that contain this text. The cache may follow only what the
    // database did, so a refused DROP leaves the name in place and a refused CREATE adds none.
    session.failOn(QStringLiteral("DROP"), QStringLiteral("table is locked"));
    EXPECT_FALSE(dao().DropTable(QStringLiteral("Cartlane_item")));
    EXPECT_TRUE(dao().tableExists(QStringLiteral("Cartlane_item")));

    session.failOn(QStringLiteral("CREATE"), QStringLiteral("no room"));
    EXPECT_THROW(dao().CreateCacheTable(QStringLiteral("Cartlane_x"), QString(), QString(), QString()),
                 db::EDatabaseError);
    EXPECT_FALSE(dao().tableExists(QStringLiteral("Cartlane_x")));
}

TEST_F(DaoBaseTest, ABrokenDatabaseGivesLoggedErrorsAndFalseResults)
{
    // Set before the first reconfigure, so that even the table read used for the choice fails. The
    // facade must still end up with a plugin and answer false instead of raising.
    session.failEverything(QStringLiteral("database disk image is malformed"));
    dao().reconfigure(session);
    EXPECT_EQ(dao().pluginKind(), DAOPluginKind::MSSQL);  // the tables could not tell otherwise
    EXPECT_FALSE(dao().tableExists(QStringLiteral("Item")));
    EXPECT_FALSE(dao().tryExecute(QStringLiteral("SELECT 1"), true));
    EXPECT_FALSE(dao().DropTable(QStringLiteral("Cartlane_item")));
    EXPECT_TRUE(userLog.messages(LogColor::Red)
                    .contains(QStringLiteral("The table list of the POS database cannot be read: database disk "
                                             "image is malformed")));
    expectNoPasswordInLogs();
}

TEST_F(DaoBaseTest, DebugLinesGoOutWithoutPrefixAndWithoutSecrets)
{
    // No connection is needed for this. The overload with arguments fills the pattern and masks
    // the password inside the argument; the one without leaves %s as it stands. Neither adds the
    // "[Test]: " prefix that the plugin's own Debug writes.
    dao().Debug(QStringLiteral("Connecting %s at level %d"), {kSqlServer, 2}, 1);
    dao().Debug(QStringLiteral("plain %s"), 1);
    const QStringList lines = log.messages();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines.at(0), QStringLiteral("Connecting Provider=SQLOLEDB.1;Password=**********;User ID=sa;"
                                          "Initial Catalog=Pos;Data Source=shop at level 2"));
    EXPECT_EQ(lines.at(1), QStringLiteral("plain %s"));
}

TEST_F(DaoBaseTest, ForwardersReachThePlugin)
{
    dao().reconfigure(session);
    EXPECT_EQ(dao().escapeStringList({QStringLiteral("a b"), QStringLiteral("it's")}), QStringLiteral("'a b','it''s'"));
    EXPECT_EQ(dao().getTableColumnsSQL(QStringLiteral("Item")),
              QStringLiteral("SELECT name FROM columns WHERE table_name IN ('Item')"));
    // Both parts are lowered and joined behind Qmx: Default and Item give Qmxdefault_item.
    EXPECT_EQ(dao().formatInternalTableName(QStringLiteral("Item"), QStringLiteral("Default")),
              QStringLiteral("Qmxdefault_item"));
    EXPECT_EQ(dao().castToCacheKeySQL(QStringLiteral("Item.ID"), CacheKeyColumn{CacheKeyType::Integer}),
              QStringLiteral("CAST(Item.ID AS BIGINT)"));
    EXPECT_EQ(dao().getAttributeTypes(), (QStringList{"int"}));
    EXPECT_TRUE(dao().CreateSyncDatabaseTables(QString(), QString(), false, false));
    // The recorded statement shows that the plugin did the work, so the true result did not come
    // from the facade alone.
    EXPECT_EQ(session.texts().last(), QStringLiteral("INSTALL"));
}

TEST_F(DaoBaseTest, InsertQmxMailRunsNothingWhenTheBackEndHasNoStatement)
{
    dao().reconfigure(session);
    // Drops what connecting may have recorded, so the empty list below speaks for the mail call
    // only. The plugin supplies an empty statement, which counts as nothing to run and gives
    // false, though the debug line is still written.
    session.clear();
    EXPECT_FALSE(dao().insertQmxMail(QStringLiteral("thankyou"), 5, QStringLiteral("a@b.c"), QString()));
    EXPECT_TRUE(session.statements().isEmpty());
    EXPECT_TRUE(log.messages().contains(QStringLiteral("Injecting thankyou.xml email in to Qmx Mail queue ...")));
}

TEST(DaoBaseSyncProperty, ARowTheDatabaseRefusesIsARedLineNamingTheProperty)
{
    RecordingSession session(kSqlServer);
    test::DebugLogCapture log;
    test::UserLogRecorder userLog;
    DAOPluginRegistry registry;
    // The real SQL Server plugin is needed here, because the base class answers false for a sync
    // property without running a statement, and then there would be no refusal to report.
    registry.add<TQuillSyncDAOPluginMSSQL>(DAOPluginKind::MSSQL);
    TQuillSyncDAOBase dao(userLog.sink(), log.debugger(), registry);
    dao.reconfigure(session);
    session.failOn(QStringLiteral("quillbay_applicationsettings"), QStringLiteral("permission denied"));

    EXPECT_FALSE(dao.updateSyncProperty(QStringLiteral("Item.Filter"), QStringLiteral("x")));
    EXPECT_EQ(userLog.messages(LogColor::Red),
              QStringList{QStringLiteral("The sync property Item.Filter could not be stored in the POS database: "
                                         "permission denied")});
}

TEST(DaoBaseInternalTables, RecognisesTheCacheTablesOfEveryBackEnd)
{
    // Case is ignored, and a leading qmx is not enough, as qmxKex shows. The hex parts are CRC-32
    // values of lower-case names: E35E00DF is that of "default", and 5AEA1E18 that of
    // "default_item".
    const struct {
        const char* name;
        bool internal;
    } cases[] = {
        {"QmxSync_shop_item", true},     // SQL Server and MySQL with a profile
        {"Cartlane_item", true},         // SQL Server and MySQL without one
        {"CARTLANE_PICTUREDETAILS", true},
        {"qmx_default_item", true},      // SQLite mirrors, Retail Pro 9 on SQL Server
        {"Qmx_E35E00DF_item", true},     // OpenEdge
        {"Qmx_5AEA1E18", true},          // The General Store
        {"Item", false},
        {"Customer", false},
        {"quillbay_kextable", false},
        {"qmxKex", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TQuillSyncDAOBase::isInternalTableName(QString::fromLatin1(c.name)), c.internal) << c.name;
}

}  // namespace
}  // namespace qmx

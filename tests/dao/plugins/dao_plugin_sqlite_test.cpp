/*
 * Tests the SQLite mirror plugins against real database files, mostly through the DAO facade, so
 * that each statement the plugins generate is run by SQLite itself. A shared fixture opens a new
 * file, registers a plugin factory and lets the facade pick the plugin from the connection; tests
 * then install the tables and read results back with plain SQL. The parameterised tests cover the
 * installer for both mirror versions, while the others use the V9 plugin for cache tables, web
 * orders, mails, locks, the column catalogue and dialect fragments. Failures are looked for in two
 * recorded logs, so a test that counts red lines clears the user log after installing. The last
 * test needs no database and checks a static type mapping.
 */
#include "dao/plugins/dao_plugin_sqlite.h"

#include "dao/connection_session.h"
#include "dao/dao_base.h"
#include "dao_test_support.h"
#include "platform/db/command.h"
#include "platform/db/connection.h"
#include "platform/db/database_error.h"
#include "support/test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace qmx {
namespace {

using ColumnType = TQuillSyncDAOPluginSQLiteReproV8::ColumnType;

// The program's tables and the mirror tables of both versions.
const QStringList kCommonTables = {
    "Cartwire", "qmxKex", "qmxWebCategory", "qmxWebDepartment", "Quillmart_WebProductNavigation",
    "Quillmart_ProductNavigation", "quillmart_weborder", "quillmart_weborderdetail", "quillbay_mailer",
    "quillbay_mailertemplates", "Quillbay_DebugLog", "Exchange", "qmx__picturedetails", "Transaction",
    "TransactionEntry", "Currencies", "Item", "Stores", "Shipping", "TaxConfig", "Taxes", "Department", "Category",
    "Subcategory", "Customer", "Tender"};
// Expected on top of the common tables for V9 only; the V8 entry below passes an empty list in its
// place.
const QStringList kReproV9Tables = {"DefaultStore", "TableXML", "QtyDiscount", "Voucher", "ItemPrice"};

// What one plugin version is expected to install. The constants below fill it by position, so a
// new or moved member means changing both of them.
struct MirrorVersion {
    const char* name;
    DAOPluginFactory factory;
    QStringList extraTables;
    int itemColumns;      // ItemNum and the columns after it
    int customerColumns;  // CustID and the columns after it
    // Also used as the mark that tells V9 from V8 where the versions differ in other ways, such as
    // the PriceC column or the number of columns added to an old Customer table.
    bool itemNumIsKey;
    QStringList tenders;  // "id:name", ordered by id
};

// GoogleTest finds this by argument-dependent lookup and prints the version name in failure
// messages instead of the raw bytes of the struct. It must therefore stay in the same namespace as
// MirrorVersion.
void PrintTo(const MirrorVersion& v, std::ostream* os)
{
    *os << v.name;
}

// Gives each plugin class a factory of the one type the registry takes. The plugin class must have
// a constructor for exactly these four arguments, which is why the test subclass further down
// inherits its base constructors.
template <class Plugin>
DAOPluginFactory factoryOf()
{
    return [](SqlSession& session, TqmAppDebugger& debugger, TQuillSyncDAOFuncExists exists, const Keys& keys) {
        return std::make_unique<Plugin>(session, debugger, std::move(exists), keys);
    };
}

// Expects no extra tables, an ItemNum that is not a key and a single tender. Compared with V9 it
// has four Item columns fewer (109 against 113) and three Customer columns fewer (61 against 64).
const MirrorVersion kReproV8{"ReproV8", factoryOf<TQuillSyncDAOPluginSQLiteReproV8>(), {}, 109, 61, false,
                             {"1:Web Tender"}};
// The tender ids run from 1 to 17 without a 6, so the list has 16 entries. The gap is part of what
// the test compares; renumbering the entries would make it fail.
const MirrorVersion kReproV9{"ReproV9",
                             factoryOf<TQuillSyncDAOPluginSQLiteReproV9>(),
                             kReproV9Tables,
                             113,
                             64,
                             true,
                             {"1:Check", "2:Credit Card", "3:COD", "4:Charge", "5:Store Credit", "7:Deposit",
                              "8:Payments", "9:Gift Certificate", "10:Gift Card", "11:Debit Card",
                              "12:Foreign Currency", "13:Traveler Check", "14:Foreign Check", "15:Central Gift Card",
                              "16:Central Gift Cert", "17:Central Credit"}};

// A fresh mirror file per test, reached through the facade as the program reaches it.
class SqliteMirrorFixture {
protected:
    // Leaves the facade connected to an empty file with a plugin chosen but no tables installed,
    // so a test can first put an older schema in place. The pattern must hold %1 where the file
    // path goes. The ASSERT returns only from this helper, but GoogleTest skips the test body
    // after a fatal failure during SetUp.
    void openMirror(const DAOPluginFactory& factory, const QString& connectionPattern)
    {
        // The name of a parameterised test contains a slash, as in
        // "ASecondRunChangesNothingAndLogsNoFailure/ReproV8", which would be read as a directory.
        // Replacing it keeps one file per test and version.
        QString testName = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        testName.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]")), QStringLiteral("_"));
        path = QDir(test::testHome()).filePath(QStringLiteral("mirror_%1.db").arg(testName));
        // A file left by an earlier run would still hold its tables and rows, and the tests of a
        // fresh install would then start from a finished mirror. It has to go before the
        // connection opens it.
        QFile::remove(path);
        connection.setConnectionString(connectionPattern.arg(path));
        connection.open();
        // The factory is registered under the V9 kind even when it builds the V8 plugin, because
        // that is the kind the facade is expected to choose for these connections. The kind
        // asserted below thus says which registry entry was used, not which class was built.
        registry.add(DAOPluginKind::SQLiteReproV9, factory);
        dao = std::make_unique<TQuillSyncDAOBase>(userLog.sink(), log.debugger(), registry);
        dao->reconfigure(connection);
        ASSERT_EQ(dao->pluginKind(), DAOPluginKind::SQLiteReproV9);
    }

    // As the program does after every connect.
    void connectAndInstall()
    {
        // Runs again although openMirror already did it, so tests that create tables by hand in
        // between have the facade set up anew on the changed file.
        dao->reconfigure(connection);
        // With an empty second part the name becomes "qmx__picturedetails", which is the picture
        // table listed among the common tables.
        dao->CreateSyncDatabaseTables(dao->formatInternalTableName(QStringLiteral("picturedetails"), QString()),
                                      QString(), false, true);
    }

    SqlRows query(const QString& sql, const db::Parameters& parameters = {}) { return session.open(sql, parameters); }
    void run(const QString& sql) { session.execute(sql, {}); }
    // The statement must name its result column n and return a row, as SELECT COUNT(*) AS n does.
    qint64 count(const QString& sql) { return query(sql).field(0, QStringLiteral("n")).asInt64(); }

    QStringList column(const SqlRows& rows, const QString& name) const
    {
        QStringList out;
        for (qsizetype i = 0; i < rows.size(); ++i)
            out.append(rows.field(i, name).asString());
        return out;
    }

    // Everything a run could change: the schema and the rows of the program's fixed tables.
    QStringList snapshot()
    {
        // SQLite stores NULL as the sql of the indexes it makes itself for keys, and joining text
        // with NULL gives NULL. Without IFNULL such an index would lose its type and name from the
        // snapshot. The order by name makes two snapshots comparable.
        QStringList out = column(query(QStringLiteral("SELECT type || ' ' || name || ' ' || IFNULL(sql, '') AS d "
                                                      "FROM sqlite_master ORDER BY name")),
                                 QStringLiteral("d"));
        // Only the number of rows is recorded, so a changed value inside a row does not show here
        // and needs a check of its own.
        for (const char* table : {"Tender", "Cartwire"})
            out.append(QStringLiteral("%1 rows: %2")
                           .arg(QLatin1String(table))
                           .arg(count(QStringLiteral("SELECT COUNT(*) AS n FROM [%1]").arg(QLatin1String(table)))));
        return out;
    }

    // Lines that say a step failed.
    QStringList failures() const
    {
        // Combines the red lines of the user log with the debug lines that contain FAILED or
        // ERROR. Clearing userLog.lines empties only the first source; debug lines recorded
        // earlier in the test still count.
        QStringList out = userLog.messages(LogColor::Red);
        for (const QString& line : log.messages()) {
            if (line.contains(QStringLiteral("FAILED")) || line.contains(QStringLiteral("ERROR")))
                out.append(line);
        }
        return out;
    }

    // Members are destroyed in reverse order, so the facade goes before the registry, the logs,
    // the session and the connection it was set up with. Keep dao last when adding members.
    QString path;
    db::Connection connection;
    // Refers to the connection declared above it, which must therefore be constructed first.
    ConnectionSession session{connection};
    test::DebugLogCapture log;
    test::UserLogRecorder userLog;
    DAOPluginRegistry registry;
    std::unique_ptr<TQuillSyncDAOBase> dao;
};

// Runs each of its tests once per mirror version. The fixture base is kept free of GoogleTest's
// Test class because TestWithParam already brings it in.
class SqliteMirrorVersionTest : public SqliteMirrorFixture, public ::testing::TestWithParam<MirrorVersion> {
protected:
    void SetUp() override { openMirror(GetParam().factory, QStringLiteral("Provider=SQLite;Data Source=%1")); }
};

TEST_P(SqliteMirrorVersionTest, TheInstallerMakesAFreshFileACompleteMirror)
{
    const MirrorVersion& version = GetParam();
    connectAndInstall();
    EXPECT_EQ(failures(), QStringList());

    const QStringList expected = kCommonTables + version.extraTables;
    // The facade returns a statement that yields one row per column. The distinct table names give
    // the set of installed tables, and the number of times a name occurs gives that table's column
    // count.
    const SqlRows catalogue = query(dao->getTablesColumnsSQL(expected));
    const QStringList tables = column(catalogue, QStringLiteral("table_name"));
    EXPECT_EQ(QSet<QString>(tables.begin(), tables.end()), QSet<QString>(expected.begin(), expected.end()));
    EXPECT_EQ(tables.count(QStringLiteral("Item")), version.itemColumns);
    EXPECT_EQ(tables.count(QStringLiteral("Customer")), version.customerColumns);

    // Compares names with exact case, so the spelling of the installed columns is checked too.
    const auto hasColumn = [&](const char* table, const char* name) {
        for (qsizetype i = 0; i < catalogue.size(); ++i) {
            if (catalogue.field(i, QStringLiteral("table_name")).asString() == QLatin1String(table)
                && catalogue.field(i, QStringLiteral("name")).asString() == QLatin1String(name))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(hasColumn("qmxKex", "UnprocessedQuantity"));
    EXPECT_TRUE(hasColumn("quillmart_weborderdetail", "num"));
    EXPECT_TRUE(hasColumn("Customer", "Country"));
    EXPECT_EQ(hasColumn("Item", "PriceC"), version.itemNumIsKey);

    const SqlRows itemNum = query(QStringLiteral("SELECT pk FROM pragma_table_info('Item') WHERE name='ItemNum'"));
    ASSERT_EQ(itemNum.size(), 1);
    EXPECT_EQ(itemNum.field(0, QStringLiteral("pk")).asInt64() == 1, version.itemNumIsKey);
    EXPECT_EQ(column(query(QStringLiteral("SELECT ID || ':' || Name AS t FROM Tender ORDER BY ID")), QStringLiteral("t")),
              version.tenders);
}

// The installer runs after every connect, so it has to leave a finished mirror as it is.
TEST_P(SqliteMirrorVersionTest, ASecondRunChangesNothingAndLogsNoFailure)
{
    connectAndInstall();
    // A tender renamed by the user must survive. An installer that wrote its default names again
    // would keep the row count, and so the snapshot, unchanged; the count of 'Renamed' at the end
    // catches that.
    run(QStringLiteral("UPDATE Tender SET Name='Renamed' WHERE ID=1"));
    const QStringList before = snapshot();
    userLog.lines.clear();

    connectAndInstall();
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(failures(), QStringList());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM Tender WHERE Name='Renamed'")), 1);
}

TEST_P(SqliteMirrorVersionTest, AnOlderMirrorGetsTheMissingColumns)
{
    // Made by hand before the first install and without the num column, so the installer meets an
    // existing table that it has to extend.
    run(QStringLiteral("CREATE TABLE quillmart_weborderdetail (weborderid int, itemid int, quantity double, "
                       "description text, price double)"));
    // Starts with two columns. V8 is expected to leave it at 2, and V9 to add its three extra
    // columns and reach 5, far from the 64 of a newly created table.
    run(QStringLiteral("CREATE TABLE Customer (CustID INTEGER, Country STRING)"));
    connectAndInstall();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM pragma_table_info('quillmart_weborderdetail') "
                                   "WHERE name='num'")),
              1);
    // The mirror table stays as it was, with the columns of the version added.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM pragma_table_info('Customer')")),
              GetParam().itemNumIsKey ? 5 : 2);
    EXPECT_EQ(failures(), QStringList());
}

// The version name becomes the end of the test name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Versions, SqliteMirrorVersionTest, ::testing::Values(kReproV8, kReproV9),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs once with the V9 plugin, for behaviour that is not compared between the versions. Its
// connection string also checks that the facade recognises SQLite behind an ODBC provider.
class SqliteMirrorTest : public SqliteMirrorFixture, public ::testing::Test {
protected:
    void SetUp() override
    {
        // The ODBC form of the stored string, as the connection wizard writes it.
        openMirror(factoryOf<TQuillSyncDAOPluginSQLiteReproV9>(),
                   QStringLiteral("Provider=MSDASQL.1;Persist Security Info=False;Extended Properties=\"DRIVER=SQLite3 "
                                  "ODBC Driver;Database=%1\""));
    }
};

// SQLite keeps any length, but logdata is nvarchar(2000) as on the other back ends: the row is
// cut to it all the same.
TEST_F(SqliteMirrorTest, ALongDebugLogLineIsStoredCutToItsColumn)
{
    connectAndInstall();
    QString error;
    EXPECT_TRUE(dao->insertDebugLogRow(test::longDebugLogLine(), 2, &error)) << error.toStdString();
    EXPECT_EQ(column(query(QStringLiteral("SELECT logdata FROM Quillbay_DebugLog")), QStringLiteral("logdata")),
              QStringList{test::storedLongDebugLogLine()});
}

// Needs no installer run, since cache tables are created on demand by name.
TEST_F(SqliteMirrorTest, CacheTablesAreCreatedOnceWithTheirColumns)
{
    EXPECT_EQ(dao->formatInternalTableName(QStringLiteral("Item"), QStringLiteral("Default")),
              QStringLiteral("qmx_default_item"));
    EXPECT_EQ(dao->formatInternalTableName(QStringLiteral("Item"), QString()), QStringLiteral("qmx__item"));

    // The second pass meets tables that already exist and must still report success without
    // logging a failure.
    for (int run = 0; run < 2; ++run) {
        EXPECT_TRUE(dao->CreateCacheTable(QStringLiteral("qmx_default_item"), QString(), QString(), QStringLiteral("Item")));
        // Naming a date column changes the type of Checksum: this table gets a DateTime, while the
        // two created without one get a String. Naming an image column, as in the next call, adds
        // PictureStates.
        EXPECT_TRUE(dao->CreateCacheTable(QStringLiteral("qmx_default_customer"), QStringLiteral("LastUpdated"),
                                          QString(), QStringLiteral("Customer")));
        EXPECT_TRUE(dao->CreateCacheTable(QStringLiteral("qmx_default_pictures"), QString(), QStringLiteral("IMAGE"),
                                          QString()));
    }
    EXPECT_EQ(failures(), QStringList());

    const SqlRows catalogue = query(dao->getTablesColumnsSQL(
        {QStringLiteral("qmx_default_item"), QStringLiteral("qmx_default_customer"), QStringLiteral("qmx_default_pictures")}));
    QStringList described;
    for (qsizetype i = 0; i < catalogue.size(); ++i)
        described.append(catalogue.field(i, QStringLiteral("table_name")).asString() + QLatin1Char('.')
                         + catalogue.field(i, QStringLiteral("name")).asString() + QLatin1Char(' ')
                         + catalogue.field(i, QStringLiteral("type")).asString());
    // The rows come back sorted by table and column name, not in the order asked for: customer is
    // listed before item although item was requested first.
    EXPECT_EQ(described, (QStringList{"qmx_default_customer.CheckSumID String", "qmx_default_customer.Checksum DateTime",
                                      "qmx_default_item.CheckSumID String", "qmx_default_item.Checksum String",
                                      "qmx_default_pictures.CheckSumID String", "qmx_default_pictures.Checksum String",
                                      "qmx_default_pictures.PictureStates String"}));

    // The second insert repeats the id '1' with another checksum and must be refused, which shows
    // that CheckSumID is unique by itself and not only together with Checksum.
    run(QStringLiteral("INSERT INTO qmx_default_item VALUES ('1', 'abc')"));
    EXPECT_THROW(run(QStringLiteral("INSERT INTO qmx_default_item VALUES ('1', 'def')")), db::EDatabaseError);
    EXPECT_TRUE(dao->DropTable(QStringLiteral("qmx_default_item")));
    EXPECT_FALSE(dao->tableExists(QStringLiteral("qmx_default_item")));
}

TEST_F(SqliteMirrorTest, AWebOrderIsStoredWithItsThankYouMails)
{
    connectAndInstall();
    // Only names that begin with "thankyou" are expected to be queued. The third has the word in
    // the middle, so three templates lead to two mails.
    run(QStringLiteral("INSERT INTO quillbay_mailertemplates (templatefile) VALUES ('thankyou.xml'), "
                       "('thankyou_gift.xml'), ('order_thankyou.xml')"));
    userLog.lines.clear();

    TQuillmartWebOrder order;
    // The apostrophe would end the SQL literal early if the number were not escaped. It is needed
    // both for storing the order and for finding it again when the mails are queued.
    order.Number = QStringLiteral("W'1001");
    // Single-digit month, day, minute and second show that the stored text is zero-padded:
    // 2024-03-01 17:05:09.
    order.Date = QDateTime(QDate(2024, 3, 1), QTime(17, 5, 9));
    order.Data = QStringLiteral("<Order source=\"shop\"><Shipping>Post</Shipping></Order>");
    order.SendThankYouEmail = true;
    ASSERT_TRUE(dao->insertWebOrder(order));

    const SqlRows inbox = query(QStringLiteral("SELECT ID, Comment, Data, ProcessorCode, DateCreated, Status FROM Exchange"));
    ASSERT_EQ(inbox.size(), 1);
    EXPECT_EQ(inbox.field(0, QStringLiteral("Comment")).asString(), order.Number);
    EXPECT_EQ(inbox.field(0, QStringLiteral("Data")).asString(), order.Data);
    EXPECT_EQ(inbox.field(0, QStringLiteral("ProcessorCode")).asString(), QStringLiteral("Quillbay"));
    EXPECT_EQ(inbox.field(0, QStringLiteral("DateCreated")).asString(), QStringLiteral("2024-03-01 17:05:09"));
    EXPECT_EQ(inbox.field(0, QStringLiteral("Status")).asInt64(), 0);
    // Read back from the row because the order does not carry it; each mail must point to the
    // order by this id and not by its number.
    const qint64 id = inbox.field(0, QStringLiteral("ID")).asInt64();

    const SqlRows mails = query(QStringLiteral("SELECT mailweborder, mailtemplate, mailto, mailretries FROM "
                                               "quillbay_mailer ORDER BY mailtemplate"));
    EXPECT_EQ(column(mails, QStringLiteral("mailtemplate")), (QStringList{"thankyou.xml", "thankyou_gift.xml"}));
    EXPECT_EQ(column(mails, QStringLiteral("mailweborder")), (QStringList{QString::number(id), QString::number(id)}));
    EXPECT_EQ(column(mails, QStringLiteral("mailto")), (QStringList{"", ""}));

    // The mail window's select finds both as due.
    db::Parameters due;
    // The select takes its limits as named parameters, so both have to be set before it runs.
    due.set(QStringLiteral("NumRetries"), 3);
    due.set(QStringLiteral("Status"), 1);
    EXPECT_EQ(query(dao->getMailerQuerySQL(), due).size(), 2);

    // Another order without mails, then the first one again: the inbox refuses the duplicate.
    order.Number = QStringLiteral("W1002");
    order.SendThankYouEmail = false;
    EXPECT_TRUE(dao->insertWebOrder(order));
    order.Number = QStringLiteral("W'1001");
    // SendThankYouEmail is still false here, so the two mails counted below are those of the first
    // order. The refused duplicate accounts for the single red line, as the user log was cleared
    // after the install.
    EXPECT_FALSE(dao->insertWebOrder(order));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM Exchange")), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM quillbay_mailer")), 2);
    ASSERT_EQ(userLog.messages(LogColor::Red).size(), 1);
    EXPECT_TRUE(userLog.messages(LogColor::Red).first().startsWith(QStringLiteral("SQLiteREPROv9 Plugin: insertWeborder: ")));
}

// A broken mail queue must not keep the order off the POS: it would stay on the store and
// fail again at every login.
TEST_F(SqliteMirrorTest, AnOrderWhoseMailsAreRefusedStaysInTheInbox)
{
    connectAndInstall();
    run(QStringLiteral("INSERT INTO quillbay_mailertemplates (templatefile) VALUES ('thankyou.xml'), "
                       "('thankyou_gift.xml')"));
    // RAISE(ABORT) fails the insert and undoes that statement, which imitates a mail table that
    // takes no rows while Exchange still does.
    run(QStringLiteral("CREATE TRIGGER refuse_mail BEFORE INSERT ON quillbay_mailer "
                       "BEGIN SELECT RAISE(ABORT, 'the mail queue is full'); END"));
    userLog.lines.clear();
    TQuillmartWebOrder order;
    order.Number = QStringLiteral("W1001");
    order.Date = QDateTime(QDate(2024, 3, 1), QTime(17, 5, 9));
    order.Data = QStringLiteral("<Order/>");
    order.SendThankYouEmail = true;

    // Success here means that the order is in the inbox; the failure of its mails is reported only
    // through the red line checked below.
    EXPECT_TRUE(dao->insertWebOrder(order));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM Exchange WHERE Comment='W1001'")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM quillbay_mailer")), 0);
    const QStringList red = userLog.messages(LogColor::Red);
    ASSERT_EQ(red.size(), 1);
    EXPECT_TRUE(red.first().startsWith(QStringLiteral(
        "SQLiteREPROv9 Plugin: insertWeborder: the thank-you mails of order W1001 could not be queued, so its customer "
        "gets none; the order itself was imported : ")))
        << red.first().toStdString();
    EXPECT_TRUE(red.first().contains(QStringLiteral("the mail queue is full"))) << red.first().toStdString();
}

// The mirror plugin with a command time-out short enough for a test to wait it out.
class QuickMirrorPlugin : public TQuillSyncDAOPluginSQLiteReproV9 {
public:
    using TQuillSyncDAOPluginSQLiteReproV9::TQuillSyncDAOPluginSQLiteReproV9;
    // In seconds. The lock test checks that the value reaches the connection.
    int getDefaultCommandTimeout() const override { return 1; }
};

// Adds a second connection that plays the other program. The tables are installed before any lock
// is taken, because the installer itself has to write.
class SqliteLockTest : public SqliteMirrorFixture, public ::testing::Test {
protected:
    void SetUp() override
    {
        openMirror(factoryOf<QuickMirrorPlugin>(), QStringLiteral("Provider=SQLite;Data Source=%1"));
        connectAndInstall();
        userLog.lines.clear();
        // Uses the same string so that both connections open the same file; a lock taken on one
        // then holds up the other.
        other.setConnectionString(connection.connectionString());
        other.open();
    }

    db::Connection other;
};

// Another program holding the file's write lock holds the order import up for the plugin's
// command time-out, not without end; the order stays on the store for the next login.
TEST_F(SqliteLockTest, AnOrderImportGivesUpOnALockAfterTheCommandTimeout)
{
    // The wait is set on the connection and not per statement, so the plain query below is limited
    // by it as well.
    EXPECT_EQ(connection.commandTimeout(), 1);
    db::Command lock(other);
    // Keeps the first connection from writing and, as the query below expects, from reading too.
    // The lock lasts until the ROLLBACK further down.
    lock.setText(QStringLiteral("BEGIN EXCLUSIVE"));
    lock.execute();
    TQuillmartWebOrder order;
    order.Number = QStringLiteral("W1001");
    order.Date = QDateTime(QDate(2024, 3, 1), QTime(17, 5, 9));
    order.Data = QStringLiteral("<Order/>");

    QElapsedTimer waited;
    waited.start();
    // Waits out the time-out of one second and returns false instead of throwing, whereas the
    // direct query after it raises.
    EXPECT_FALSE(dao->insertWebOrder(order));
    EXPECT_THROW(query(QStringLiteral("SELECT COUNT(*) AS n FROM Exchange")), db::EDatabaseError);
    // Two statements wait about one second each. The limit of ten seconds leaves room for a slow
    // machine and still fails if the short time-out is not used.
    EXPECT_LT(waited.elapsed(), 10000);
    const QStringList red = userLog.messages(LogColor::Red);
    ASSERT_EQ(red.size(), 1);
    EXPECT_TRUE(red.first().startsWith(QStringLiteral(
        "SQLiteREPROv9 Plugin: insertWeborder: The statement timed out after 1 second waiting for a lock: ")))
        << red.first().toStdString();

    // With the lock gone the same order goes in. The final count of 1 shows that the failed
    // attempt left no row behind, which would have made this one a duplicate.
    lock.setText(QStringLiteral("ROLLBACK"));
    lock.execute();
    EXPECT_TRUE(dao->insertWebOrder(order));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM Exchange")), 1);
}

TEST_F(SqliteMirrorTest, UnprocessedQuantitiesCountOpenOrdersOnly)
{
    connectAndInstall();
    // All three start with a wrong count of 9, so an item without open orders must be set to 0 and
    // not skipped.
    run(QStringLiteral("INSERT INTO qmxKex (ItemID, UnprocessedQuantity) VALUES (1, 9), (2, 9), (3, 9)"));
    run(QStringLiteral("INSERT INTO Exchange (ID, ProcessorCode, Data, Status, Comment) VALUES "
                       "(10, 'Quillbay', '', 0, 'A'), (11, 'Quillbay', '', 0, 'B'), (12, 'Quillbay', '', 1, 'C')"));
    // Item 1 has 2 in order 10 and 3 in order 11, both with status 0, which makes 5; its 7 in
    // order 12 does not count because that order has status 1. Item 2 occurs only in order 12 and
    // item 3 in no order, so both end at 0.
    run(QStringLiteral("INSERT INTO quillmart_weborderdetail (weborderid, itemid, quantity, description, price) VALUES "
                       "(10, 1, 2, 'x', 1), (11, 1, 3, 'x', 1), (12, 1, 7, 'x', 1), (12, 2, 4, 'x', 1)"));
    EXPECT_TRUE(dao->UpdateUnprocessedQuantityCount());
    EXPECT_EQ(column(query(QStringLiteral("SELECT UnprocessedQuantity AS q FROM qmxKex ORDER BY ItemID")),
                     QStringLiteral("q")),
              (QStringList{"5", "0", "0"}));
}

TEST_F(SqliteMirrorTest, AThankYouMailForAnOrderNotInTheInboxQueuesNothing)
{
    connectAndInstall();
    run(QStringLiteral("INSERT INTO quillbay_mailertemplates (templatefile) VALUES ('thankyou.xml')"));
    // Built directly because the test needs the bare statement, without the order insert that
    // comes before it in insertWebOrder. The table test passed in answers true for any name.
    TQuillSyncDAOPluginSQLiteReproV9 plugin(session, log.debugger(), [](const QString&) { return true; });
    TQuillmartWebOrder order;
    order.Number = QStringLiteral("missing");
    // Must run without an error and insert nothing: a template exists, but no inbox row has this
    // number to take an id from.
    run(plugin.generateQmxMailOrderInsertionSQL(order));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM quillbay_mailer")), 0);
}

TEST_F(SqliteMirrorTest, ACatalogueRefreshOfAWideTableKeepsEveryColumn)
{
    QStringList columns;
    // Even numbers are TEXT and odd ones integer, so the first column c0 is expected as Text and
    // the last one, c619, as Integer.
    for (int i = 0; i < 620; ++i)
        columns.append(QStringLiteral("c%1 %2").arg(i).arg(i % 2 ? QStringLiteral("integer") : QStringLiteral("TEXT")));
    run(QStringLiteral("CREATE TABLE Wide (") + columns.join(QStringLiteral(", ")) + QStringLiteral(")"));
    run(QStringLiteral("CREATE TABLE Narrow (a varchar(10))"));

    // The second refresh must replace the stored rows, not add to them. Asking for the table in
    // two spellings must not double them either: the result stays at 620 both times.
    for (int refresh = 0; refresh < 2; ++refresh) {
        const SqlRows rows = query(dao->getTablesColumnsSQL({QStringLiteral("Wide"), QStringLiteral("WIDE")}));
        ASSERT_EQ(rows.size(), 620);
        EXPECT_EQ(rows.field(0, QStringLiteral("name")).asString(), QStringLiteral("c0"));
        EXPECT_EQ(rows.field(0, QStringLiteral("type")).asString(), QStringLiteral("Text"));
        EXPECT_EQ(rows.field(0, QStringLiteral("length")).asInt64(), 200000);
        EXPECT_EQ(rows.field(619, QStringLiteral("name")).asString(), QStringLiteral("c619"));
        EXPECT_EQ(rows.field(619, QStringLiteral("type")).asString(), QStringLiteral("Integer"));
    }
    // A refresh of another table, or of one that does not exist, leaves these rows alone.
    EXPECT_EQ(query(dao->getTablesColumnsSQL({QStringLiteral("Narrow"), QStringLiteral("Missing")})).size(), 1);
    // Reads the catalogue table itself, because the statement returned by the facade gives only
    // the tables asked for and would not show whether the rows of Wide were kept.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) AS n FROM _TableColumns WHERE table_name='Wide'")), 620);
    EXPECT_EQ(failures(), QStringList());
}

// An index of the table's name makes SQLite refuse the table.
TEST_F(SqliteMirrorTest, AnOrderTableTheDatabaseRefusesIsARedLineAndWithoutTheLinesTheInstallFails)
{
    // Each case names an order table and tells whether the install as a whole still succeeds
    // without it.
    for (const test::OrderTableCase& c : test::kOrderTableCases) {
        SCOPED_TRACE(c.table);
        const QString table = QString::fromLatin1(c.table);
        // The install of an earlier case may have created this table, and then the index of the
        // same name could not be made.
        run(QStringLiteral("DROP TABLE IF EXISTS ") + table);
        run(QStringLiteral("CREATE TABLE IF NOT EXISTS Holder (a int)"));
        // Tables and indexes share one set of names in SQLite, so this blocks the CREATE TABLE.
        // The index needs some table to sit on, which is all Holder is for.
        run(QStringLiteral("CREATE INDEX ") + table + QStringLiteral(" ON Holder (a)"));
        userLog.lines.clear();
        dao->reconfigure(connection);

        // The result depends on the case, but one red line is expected in each, so a table that
        // can be done without is still reported.
        EXPECT_EQ(dao->CreateSyncDatabaseTables(QString(), QString(), false, false), c.installed);
        const QStringList red = userLog.messages(LogColor::Red);
        ASSERT_EQ(red.size(), 1) << userLog.text().toStdString();
        EXPECT_TRUE(red.first().startsWith(QStringLiteral("SQLiteREPROv9 Plugin: The table ") + table
                                           + QStringLiteral(" of the web orders could not be created")))
            << red.first().toStdString();
        EXPECT_TRUE(red.first().contains(QStringLiteral("already an index"))) << red.first().toStdString();
        // The steps after it still ran.
        EXPECT_TRUE(dao->tableExists(QStringLiteral("Exchange")));
        // Frees the name again, so that the next case has only its own table refused and logs one
        // red line, not two.
        run(QStringLiteral("DROP INDEX ") + table);
    }
}

TEST_F(SqliteMirrorTest, ACatalogueRefreshTheDatabaseRefusesRaises)
{
    run(QStringLiteral("CREATE TABLE Narrow (a varchar(10))"));
    // Also makes sure that _TableColumns exists before the trigger is put on it.
    ASSERT_EQ(query(dao->getTablesColumnsSQL({QStringLiteral("Narrow")})).size(), 1);
    run(QStringLiteral("CREATE TRIGGER refuse_catalogue BEFORE INSERT ON _TableColumns "
                       "BEGIN SELECT RAISE(ABORT, 'the catalogue is read-only'); END"));
    // Gives the refresh a column that the catalogue does not hold yet, so that it has a row to
    // insert and meets the trigger.
    run(QStringLiteral("ALTER TABLE Narrow ADD b integer"));
    // The exception comes from the call that builds the statement, since the catalogue is
    // refreshed there and not when the returned text is run. Callers must expect a database error
    // from it.
    EXPECT_THROW(dao->getTablesColumnsSQL({QStringLiteral("Narrow")}), db::EDatabaseError);
}

TEST_F(SqliteMirrorTest, DialectFragmentsRunOnSQLite)
{
    EXPECT_EQ(dao->escapeTableName(QStringLiteral("Item")), QStringLiteral("[Item]"));
    EXPECT_EQ(dao->escapeString(QStringLiteral("it's")), QStringLiteral("'it''s'"));
    // A name that brackets cannot hold still names its table.
    const QString odd = QStringLiteral("we]ird \"name\"");
    EXPECT_TRUE(dao->CreateCacheTable(odd, QString(), QStringLiteral("IMAGE"), QString()));
    // CheckSumID, Checksum and PictureStates, the last because an image column was named.
    EXPECT_EQ(query(dao->getTableColumnsSQL(odd)).size(), 3);
    EXPECT_TRUE(dao->addColumn(odd, QStringLiteral("Extra]"), QStringLiteral("integer"), true));
    // SQLite ignores case in column names, so a second ALTER TABLE would fail with a duplicate
    // column. Returning true shows that the existing column is found first.
    EXPECT_TRUE(dao->addColumn(odd, QStringLiteral("extra]"), QStringLiteral("integer"), true));
    EXPECT_TRUE(dao->fieldIsInTable(QStringLiteral("EXTRA]"), odd));

    // Puts one fragment behind each alias, so a piece that SQLite cannot parse fails the whole
    // statement, and the values below tell which one gives a wrong result. The limit is appended
    // last, where SQLite expects it.
    const SqlRows rows = query(QStringLiteral("SELECT ") + dao->isNullSQL(QStringLiteral("NULL"), QStringLiteral("'x'"))
                               + QStringLiteral(" AS a, ") + dao->convertToTextSQL(QStringLiteral("12"))
                               + QStringLiteral(" || 'z' AS b, ")
                               + dao->convertToDateTimeSQL(QStringLiteral("'2024-03-01 17:05:09'")) + QStringLiteral(" = ")
                               + dao->formatDate(QDateTime(QDate(2024, 3, 1), QTime(17, 5, 9))) + QStringLiteral(" AS c, ")
                               + dao->castToCacheKeySQL(QStringLiteral("42"), CacheKeyColumn{CacheKeyType::Text})
                               + QStringLiteral(" = '42' AS d, ") + dao->columnLengthSQL(QStringLiteral("'abcd'"))
                               + QStringLiteral(" AS e, length(") + dao->currentDateTimeSQL() + QStringLiteral(") AS f")
                               + dao->limitSQL(1));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.field(0, QStringLiteral("a")).asString(), QStringLiteral("x"));
    EXPECT_EQ(rows.field(0, QStringLiteral("b")).asString(), QStringLiteral("12z"));
    EXPECT_EQ(rows.field(0, QStringLiteral("c")).asInt64(), 1);
    EXPECT_EQ(rows.field(0, QStringLiteral("d")).asInt64(), 1);
    EXPECT_EQ(rows.field(0, QStringLiteral("e")).asInt64(), 4);
    // The length of a date and time written as yyyy-MM-dd HH:mm:ss: ten characters, a space and
    // eight more.
    EXPECT_EQ(rows.field(0, QStringLiteral("f")).asInt64(), 19);
    EXPECT_FALSE(dao->supportsRightOuterJoin());
    EXPECT_EQ(dao->databaseType(), QStringLiteral("SQLITE"));
}

// Checks the static mapping from the type text in a CREATE TABLE to a pair of type code and
// length, which needs no open database.
TEST(SqliteColumnTypes, DeclaredTypesMapToCatalogueCodes)
{
    // The near misses matter most: "DateText" must map like TEXT and not like datetime, "numeric"
    // like integer although "decimal(18,2)" maps like DOUBLE, and "point" like integer as well.
    // The mixed upper and lower case shows that case is ignored.
    const struct {
        const char* declared;
        ColumnType expected;
    } cases[] = {
        {"nvarchar(50)", {175, 250}}, {"datetime", {61, 19}},  {"bigint", {127, 250}}, {"integer", {56, 250}},
        {"TEXT", {99, 200000}},       {"DOUBLE", {62, 250}},   {"REAL", {62, 250}},    {"decimal(18,2)", {62, 250}},
        {"BIT", {104, 1}},            {"BOOLEAN", {104, 1}},   {"numeric", {56, 250}}, {"point", {56, 250}},
        {"", {175, 250}},             {"DateText", {99, 200000}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TQuillSyncDAOPluginSQLiteReproV8::detectColumnTypeAndLength(QString::fromLatin1(c.declared)),
                  c.expected)
            << c.declared;
}

}  // namespace
}  // namespace qmx

#include "dao/connection_session.h"

#include "dao/dao_base.h"
#include "dao_test_support.h"
#include "platform/db/connection.h"
#include "platform/db/database_error.h"
#include "support/mariadb_server.h"
#include "support/odbc_drivers.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace qmx {
namespace {

// A fresh SQLite file per test, opened through its stored connection string.
class SqliteSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path = QDir(test::testHome()).filePath(QStringLiteral("session_%1.db").arg(QString::fromUtf8(info->name())));
        QFile::remove(path);
        connection.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + path);
        connection.open();
    }

    QString path;
    db::Connection connection;
    ConnectionSession session{connection};
};

TEST_F(SqliteSessionTest, RunsStatementsAndReadsRowsBack)
{
    EXPECT_TRUE(session.isOpen());
    EXPECT_EQ(session.connectionString(), connection.connectionString());
    session.execute(QStringLiteral("CREATE TABLE Item (ID integer PRIMARY KEY, Name varchar(20), Price double)"), {});
    EXPECT_EQ(session.execute(QStringLiteral("INSERT INTO Item VALUES (1, 'a:word :b', 2.5), (2, NULL, 0)"), {}), 2);

    db::Parameters parameters;
    parameters.set(QStringLiteral("Name"), QStringLiteral("O'Brien"));
    EXPECT_EQ(session.execute(QStringLiteral("INSERT INTO Item (ID, Name, Price) VALUES (3, :Name, 1)"), parameters), 1);

    const SqlRows rows = session.open(QStringLiteral("SELECT ID, Name, Price FROM Item ORDER BY ID"), {});
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows.hasColumn(QStringLiteral("name")));
    EXPECT_EQ(rows.field(0, QStringLiteral("NAME")).asString(), QStringLiteral("a:word :b"));
    EXPECT_EQ(rows.field(0, QStringLiteral("Price")).asDouble(), 2.5);
    EXPECT_TRUE(rows.field(1, QStringLiteral("Name")).isNull());
    EXPECT_EQ(rows.field(2, QStringLiteral("Name")).asString(), QStringLiteral("O'Brien"));
    EXPECT_EQ(rows.field(2, QStringLiteral("ID")).asInt64(), 3);
    EXPECT_THROW(rows.field(0, QStringLiteral("Missing")), db::EDatabaseError);

    EXPECT_EQ(session.tableNames(), (QStringList{"Item"}));
}

TEST_F(SqliteSessionTest, FailuresRaiseDatabaseErrors)
{
    EXPECT_THROW(session.execute(QStringLiteral("DROP TABLE Missing"), {}), db::EDatabaseError);
    EXPECT_THROW(session.open(QStringLiteral("SELECT * FROM Missing"), {}), db::EDatabaseError);
    connection.close();
    EXPECT_FALSE(session.isOpen());
    EXPECT_THROW(session.execute(QStringLiteral("SELECT 1"), {}), db::EDatabaseError);
}

TEST_F(SqliteSessionTest, ATransactionBegunInsideAnotherIsPartOfIt)
{
    session.execute(QStringLiteral("CREATE TABLE Item (ID integer)"), {});
    const auto itemCount = [this] {
        return session.open(QStringLiteral("SELECT COUNT(*) AS n FROM Item"), {}).field(0, QStringLiteral("n")).asInt64();
    };
    {
        // An inner commit leaves the work to the outer transaction, which here is rolled back.
        SessionTransaction outer(session);
        SessionTransaction inner(session);
        session.execute(QStringLiteral("INSERT INTO Item VALUES (1)"), {});
        inner.commit();
    }
    EXPECT_EQ(itemCount(), 0);
    {
        // An inner rollback undoes the outer work, and the outer commit says so.
        SessionTransaction outer(session);
        session.execute(QStringLiteral("INSERT INTO Item VALUES (2)"), {});
        { SessionTransaction inner(session); }
        EXPECT_THROW(outer.commit(), db::EDatabaseError);
    }
    EXPECT_EQ(itemCount(), 0);
    {
        SessionTransaction outer(session);
        SessionTransaction inner(session);
        session.execute(QStringLiteral("INSERT INTO Item VALUES (3)"), {});
        inner.commit();
        outer.commit();
    }
    EXPECT_EQ(itemCount(), 1);
    EXPECT_FALSE(connection.inTransaction());
}

// The facade on a real database, with a test plugin for the SQLite mirror.
class SqliteFacadeTest : public SqliteSessionTest {
protected:
    SqliteFacadeTest() { registry.add<test::TestPlugin>(DAOPluginKind::SQLiteReproV9); }

    test::DebugLogCapture log;
    test::UserLogRecorder userLog;
    DAOPluginRegistry registry;
};

TEST_F(SqliteFacadeTest, CacheTablesOnARealDatabase)
{
    session.execute(QStringLiteral("CREATE TABLE Item (ID integer)"), {});
    TQuillSyncDAOBase dao(userLog.sink(), log.debugger(), registry);
    dao.reconfigure(connection);
    ASSERT_EQ(dao.pluginKind(), DAOPluginKind::SQLiteReproV9);
    EXPECT_TRUE(dao.tableExists(QStringLiteral("ITEM")));

    EXPECT_TRUE(dao.CreateCacheTable(QStringLiteral("qmx_default_item"), QString(), QString(), QString()));
    EXPECT_TRUE(dao.tableExists(QStringLiteral("qmx_default_item")));
    EXPECT_TRUE(dao.DropTable(QStringLiteral("qmx_default_item")));
    EXPECT_FALSE(dao.tableExists(QStringLiteral("qmx_default_item")));
    EXPECT_FALSE(dao.DropTable(QStringLiteral("qmx_default_item")));
    dao.reloadTables();
    EXPECT_EQ(dao.TableList(), (QStringList{"Item"}));
    // The second drop failed as a tolerant step does: a debug line only.
    EXPECT_TRUE(userLog.messages(LogColor::Red).isEmpty()) << userLog.text().toStdString();
    EXPECT_EQ(log.messages().filter(QStringLiteral("tryExecute FAILED but continuing anyway")).size(), 1);
}

TEST_F(SqliteFacadeTest, ABrokenDatabaseFileGivesErrorsNotACrash)
{
    connection.close();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(4096, 'x'));
    file.close();
    connection.open();

    TQuillSyncDAOBase dao(userLog.sink(), log.debugger(), registry);
    dao.reconfigure(connection);
    EXPECT_FALSE(dao.tryExecute(QStringLiteral("CREATE TABLE t (a int)"), true));
    EXPECT_FALSE(dao.CreateSyncDatabaseTables(QString(), QString(), false, false));
    EXPECT_FALSE(userLog.messages(LogColor::Red).isEmpty());
}

TEST(UnreachableServer, LeavesTheFacadeWithoutAPluginAndTheSecretsOutOfTheLogs)
{
    test::DebugLogCapture log;
    test::UserLogRecorder userLog;
    db::ConnectionSettings settings;
    settings.timeoutSeconds = 2;
    db::Connection connection(settings);
    connection.setConnectionString(QStringLiteral("Provider=MSDASQL;Driver={MySQL ODBC 8.0 Driver};Server=127.0.0.1;"
                                                  "Port=1;Database=pos;UID=shop;PWD=Hunter2"));
    try {
        connection.open();
        FAIL() << "a server on port 1 answered";
    } catch (const db::EDatabaseError& e) {
        EXPECT_FALSE(e.message().contains(QStringLiteral("Hunter2"))) << e.message().toStdString();
    }

    TQuillSyncDAOBase dao(userLog.sink(), log.debugger());
    dao.reconfigure(connection);
    EXPECT_FALSE(dao.pluginKind());
    EXPECT_FALSE(dao.CreateSyncDatabaseTables(QString(), QString(), false, false));
    EXPECT_FALSE(dao.tryExecute(QStringLiteral("SELECT 1"), true));
    EXPECT_FALSE(dao.tableExists(QStringLiteral("Item")));
    EXPECT_FALSE(userLog.messages(LogColor::Red).isEmpty());
    EXPECT_FALSE(log.text().contains(QStringLiteral("Hunter2")));
    EXPECT_FALSE(userLog.text().contains(QStringLiteral("Hunter2")));
}

// A statement may take longer than a login may: a sync statement over a shop's tables runs
// for minutes, and a client that gave up would leave it running on the server.
TEST(MySqlStatementWait, OnlyTheReadTimeoutEndsTheWaitForAnAnswer)
{
    QMX_REQUIRE_MARIADB();
    QString error;
    const QString database = test::MariaDbServer::shared().createDatabase(&error);
    ASSERT_FALSE(database.isEmpty()) << error.toStdString();
    const struct {
        const char* name;
        db::ConnectionSettings settings;
        bool answered;
    } cases[] = {
        {"a short login wait", [] {
             db::ConnectionSettings settings;
             settings.timeoutSeconds = 1;
             return settings;
         }(), true},
        {"a short read wait", [] {
             db::ConnectionSettings settings;
             settings.readTimeoutSeconds = 1;
             return settings;
         }(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db::Connection connection(c.settings);
        connection.setConnectionString(
            QStringLiteral("Provider=MSDASQL.1;Extended Properties=\"DRIVER={MySQL ODBC 8.0 Unicode Driver};"
                           "SERVER=localhost;SOCKET=%2;DATABASE=%1;UID=root;PWD=\"")
                .arg(database, test::MariaDbServer::shared().socketPath()));
        connection.open();
        ConnectionSession session(connection);
        try {
            const SqlRows rows = session.open(QStringLiteral("SELECT SLEEP(4) AS slept"), {});
            EXPECT_TRUE(c.answered) << "the read wait did not end the statement";
            ASSERT_EQ(rows.size(), 1);
            EXPECT_EQ(rows.field(0, QStringLiteral("slept")).asInt64(), 0);
        } catch (const db::EDatabaseError& e) {
            EXPECT_FALSE(c.answered) << e.message().toStdString();
        }
    }
}

// A POS database through ODBC, as a shop's DSN-less string reaches it: the facade hands the
// plugin's dialect to the connection, so the ":Name" places its driver gets are those the
// database reads, and comments hold none.
enum class OdbcEngine { MariaDb, SqliteFile };

class OdbcSessionTest : public ::testing::TestWithParam<OdbcEngine> {
protected:
    void SetUp() override
    {
        QString connectionString;
        if (GetParam() == OdbcEngine::MariaDb) {
            QMX_REQUIRE_MARIADB();
            // A driver name that says nothing of MySQL, so Qt's ODBC driver serves it; the
            // shop's word picks the plugin.
            const QString driver = QStringLiteral("Ordorite Server ODBC");
            if (const QString missing = test::registerOdbcDriver(driver, QStringLiteral("libmaodbc.so"));
                !missing.isEmpty())
                GTEST_SKIP() << missing.toStdString() << " (install the package odbc-mariadb)";
            QString error;
            const QString database = test::MariaDbServer::shared().createDatabase(&error);
            ASSERT_FALSE(database.isEmpty()) << error.toStdString();
            connectionString = QStringLiteral("DRIVER={%1};SERVER=localhost;SOCKET=%2;DATABASE=%3;UID=root;PWD=")
                                   .arg(driver, test::MariaDbServer::shared().socketPath(), database);
        } else {
            const QString driver = QStringLiteral("Shop File ODBC");
            if (const QString missing = test::registerOdbcDriver(driver, QStringLiteral("libsqlite3odbc.so"));
                !missing.isEmpty())
                GTEST_SKIP() << missing.toStdString() << " (install the package libsqliteodbc)";
            const QString path = QDir(test::testHome()).filePath(QStringLiteral("odbc_session.sqlite"));
            QFile::remove(path);
            connectionString = QStringLiteral("DRIVER={%1};Database=%2").arg(driver, path);
        }
        connection.setConnectionString(connectionString);
        connection.open();
        ASSERT_EQ(connection.backend(), db::Backend::Odbc);
        dao.reconfigure(connection);
        ASSERT_EQ(dao.pluginKind(),
                  GetParam() == OdbcEngine::MariaDb ? DAOPluginKind::Ordorite : DAOPluginKind::SQLiteReproV9);
        session.execute(QStringLiteral("CREATE TABLE Item (ItemLookupCode VARCHAR(20), Description VARCHAR(40))"), {});
        session.execute(QStringLiteral("INSERT INTO Item VALUES ('A1', 'Apple')"), {});
        session.execute(QStringLiteral("INSERT INTO Item VALUES ('B2', 'Pear')"), {});
    }

    test::DebugLogCapture log;
    test::UserLogRecorder userLog;
    db::Connection connection;
    TQuillSyncDAOBase dao{userLog.sink(), log.debugger()};
    ConnectionSession session{connection};
};

TEST_P(OdbcSessionTest, CommentsHoldNoPlacesByTheDialectsRules)
{
    const struct {
        const char* sql;
        const char* sqlite;  // the first column of the one row; nullptr where the case is not the dialect's
        const char* mariadb;
    } cases[] = {
        {"SELECT Description FROM Item -- the item's code\nWHERE ItemLookupCode = :Code", "Pear", "Pear"},
        {"SELECT Description FROM Item WHERE ItemLookupCode = :Code /* was :Other */", "Pear", "Pear"},
        {"SELECT Description FROM Item /* it's :Other */ WHERE ItemLookupCode = :Code", "Pear", "Pear"},
        {"SELECT Description FROM Item # it's :Other\nWHERE ItemLookupCode = :Code", nullptr, "Pear"},
        // To MySQL "--" before anything but a blank is two minus signs.
        {"SELECT 5 --:Number\nAS v", "5", "7"},
    };
    for (const auto& c : cases) {
        const char* expected = GetParam() == OdbcEngine::MariaDb ? c.mariadb : c.sqlite;
        if (!expected)
            continue;
        db::Parameters parameters;
        parameters.set(QStringLiteral("Code"), QStringLiteral("B2"));
        parameters.set(QStringLiteral("Number"), 2);
        try {
            const SqlRows rows = session.open(QString::fromUtf8(c.sql), parameters);
            ASSERT_EQ(rows.size(), 1) << c.sql;
            EXPECT_EQ(rows.field(0, rows.columns().at(0).name).asString(), QString::fromUtf8(expected)) << c.sql;
        } catch (const db::EDatabaseError& e) {
            ADD_FAILURE() << c.sql << ": " << e.message().toStdString();
        }
    }
    db::Parameters change;
    change.set(QStringLiteral("Code"), QStringLiteral("A1"));
    change.set(QStringLiteral("Description"), QStringLiteral("Apple's /* no comment */"));
    EXPECT_EQ(session.execute(QStringLiteral("UPDATE Item SET Description = :Description -- the shop's name\n"
                                             "WHERE ItemLookupCode = :Code"),
                              change),
              1);
    EXPECT_EQ(session.open(QStringLiteral("SELECT Description FROM Item WHERE ItemLookupCode = 'A1'"), {})
                  .field(0, QStringLiteral("Description"))
                  .asString(),
              QStringLiteral("Apple's /* no comment */"));
}

// The program's Boolean columns are BIT on each back end; through either driver they read as
// Booleans.
TEST_P(OdbcSessionTest, ABitReadsAsABoolean)
{
    session.execute(QStringLiteral("CREATE TABLE flags (id INTEGER, f BIT)"), {});
    session.execute(QStringLiteral("INSERT INTO flags VALUES (1, 1), (2, 0), (3, NULL)"), {});
    const SqlRows rows = session.open(QStringLiteral("SELECT f FROM flags ORDER BY id"), {});
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.columns().at(0).kind, db::FieldKind::Boolean);
    EXPECT_EQ(rows.field(0, QStringLiteral("f")).value(), QVariant(true));
    EXPECT_EQ(rows.field(1, QStringLiteral("f")).value(), QVariant(false));
    EXPECT_TRUE(rows.field(2, QStringLiteral("f")).isNull());
}

INSTANTIATE_TEST_SUITE_P(Drivers, OdbcSessionTest, ::testing::Values(OdbcEngine::MariaDb, OdbcEngine::SqliteFile),
                         [](const auto& info) {
                             return std::string(info.param == OdbcEngine::MariaDb ? "MariaDb" : "SqliteFile");
                         });

}  // namespace
}  // namespace qmx

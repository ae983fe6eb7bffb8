#include "sync/sync_sql.h"

#include "dao/connection_session.h"
#include "dao/dao_base.h"
#include "dao_test_support.h"
#include "platform/db/connection.h"
#include "support/mariadb_server.h"
#include "support/test_env.h"
#include "sync_sql_test_support.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace qmx {
namespace {

using Kind = TsyncCallbackType;

enum class Backend { SQLite, MariaDB };

// The stored form of a MySQL connection; %1 is the database, %2 the socket.
const QString kMySqlConnection = QStringLiteral(
    "Provider=MSDASQL.1;Extended Properties=\"DRIVER={MySQL ODBC 8.0 Unicode Driver};SERVER=localhost;SOCKET=%2;"
    "DATABASE=%1;UID=root;PWD=\"");

// A real POS database of its own per test, reached through the facade as the program reaches
// it, with the sync SQL builder for the profile "Default". The MariaDB database takes the test's
// name, which holds "Ordorite" (and must not hold "SQLite") and so chooses the MySQL plugin.
class RealPosDatabase {
protected:
    void open(Backend backend)
    {
        if (backend == Backend::MariaDB) {
            QMX_REQUIRE_MARIADB();
            QString error;
            const QString database = test::MariaDbServer::shared().createDatabase(&error);
            ASSERT_FALSE(database.isEmpty()) << error.toStdString();
            connection.setConnectionString(kMySqlConnection.arg(database, test::MariaDbServer::shared().socketPath()));
        } else {
            QString name = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
            name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]")), QStringLiteral("_"));
            const QString path = QDir(test::testHome()).filePath(QStringLiteral("pos_%1.db").arg(name));
            QFile::remove(path);
            connection.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + path);
        }
        connection.open();
        dao.reconfigure(connection);
        ASSERT_EQ(dao.pluginKind(), backend == Backend::MariaDB ? DAOPluginKind::Ordorite : DAOPluginKind::SQLiteReproV9);
        setting.ProfileName = QStringLiteral("Default");
    }

    void run(const QString& sql) { session.execute(sql, {}); }
    // The rows as "a|b|..." lines in ascending order, NULL for a null field.
    QStringList rows(const QString& sql)
    {
        const SqlRows result = session.open(sql, {});
        QStringList lines;
        for (qsizetype row = 0; row < result.size(); ++row) {
            QStringList values;
            for (const db::FieldInfo& column : result.columns()) {
                const db::Field& field = result.field(row, column.name);
                values.append(field.isNull() ? QStringLiteral("NULL") : field.asString());
            }
            lines.append(values.join(QLatin1Char('|')));
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    QString cacheTable(const QString& tableName) const
    {
        return dao.formatInternalTableName(tableName, setting.ProfileName);
    }
    QString sql(const QDomElement& table, Kind kind, const QString& sID = QString())
    {
        return test::syncSql(builder, table, kind, sID);
    }
    QStringList failures() const
    {
        QStringList out = userLog.messages(LogColor::Red);
        out.append(log.messages().filter(QStringLiteral("FAILED")));
        return out;
    }

    db::Connection connection;
    ConnectionSession session{connection};
    test::DebugLogCapture log;
    test::UserLogRecorder userLog;
    TQuillSyncDAOBase dao{userLog.sink(), log.debugger()};
    SyncSqlFragments fragments{dao};
    TQmxWebstoreSetting setting;
    test::FacadeCacheTables cacheTables{dao, setting};
    SyncSqlBuilder builder{dao, fragments, setting, cacheTables, {}, userLog.sink(), log.debugger()};
    QDomDocument document;
};

// Items of the web departments, by numeric or by text key.
struct KeyCase {
    const char* name;
    Backend backend;
    const char* localKey;   // the expression the key mapping reads
    const char* cacheType;  // CACHETYPE, empty for none
    QStringList keys;       // the keys of items 1, 2, 3 and of an item no longer in the POS
};

void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.name;
}

const QString kItemTable = QStringLiteral(R"(
<TABLES>
  <PROPERTIES><PROPERTY NAME="web">1</PROPERTY></PROPERTIES>
  <TABLE NAME="Item" TYPE="TABLE"%2>
    <DEFINITION>
      <PRIMARYTABLE>Item</PRIMARYTABLE>
      <PRIMARYKEY>id</PRIMARYKEY>
      <JOIN TYPE="9" ALIAS="d" LEFTFIELD="Item.DepartmentID" RIGHTFIELD="d.ID">Department</JOIN>
      <FILTER>Item.WebItem = %QMX:PROPERTY/web%</FILTER>
      <FILTER TYPE="and">d.Active = 1</FILTER>
    </DEFINITION>
    <MAPPINGS>
      <MAPPING TARGET="id">%1</MAPPING>
      <MAPPING TARGET="name">Item.Description</MAPPING>
      <MAPPING TARGET="department_name">d.Name</MAPPING>
    </MAPPINGS>
  </TABLE>
</TABLES>)");

class SyncSqlOnLiteAndOrdorite : public RealPosDatabase, public ::testing::TestWithParam<KeyCase> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(open(GetParam().backend));
        if (IsSkipped())
            return;
        run(QStringLiteral("CREATE TABLE Department (ID integer NOT NULL PRIMARY KEY, Name varchar(40), "
                           "Active integer)"));
        run(QStringLiteral("CREATE TABLE Item (ID integer NOT NULL PRIMARY KEY, Code varchar(20) NOT NULL, "
                           "Description varchar(40), DepartmentID integer, WebItem integer)"));
        run(QStringLiteral("INSERT INTO Department (ID, Name, Active) VALUES (1, 'Fruit', 1), (2, 'Tools', 0)"));
        // 1 and 2 are on the web; 3 is in an inactive department, 4 off the web, 5 without a
        // department.
        run(QStringLiteral("INSERT INTO Item (ID, Code, Description, DepartmentID, WebItem) VALUES "
                           "(1, 'A-1', 'Apple', 1, 1), (2, 'A-2', 'Pear', 1, 1), (3, 'B-3', 'Bolt', 2, 1), "
                           "(4, 'A-4', 'Plum', 1, 0), (5, 'A-5', 'Fig', 9, 1)"));
        const KeyCase& c = GetParam();
        const QString cacheType = *c.cacheType ? QStringLiteral(" CACHETYPE=\"%1\"").arg(QLatin1String(c.cacheType))
                                               : QString();
        document = test::tableDocument(kItemTable.arg(QLatin1String(c.localKey), cacheType));
    }
};

TEST_P(SyncSqlOnLiteAndOrdorite, RowsComeBackWithTheirCachedChecksumAndGoneKeysAreRemoved)
{
    const KeyCase& c = GetParam();
    const QDomElement item = test::firstTable(document);
    const QString addUpdate = sql(item, Kind::tableSyncAddUpdate);
    const QString remove = sql(item, Kind::tableSyncRemove);
    ASSERT_EQ(failures(), QStringList());
    // The builder made the cache table; the last sync acknowledged items 1 and 3 and one that
    // has since gone from the POS.
    ASSERT_TRUE(dao.tableExists(cacheTable(QStringLiteral("Item"))));
    run(QStringLiteral("INSERT INTO %1 (CheckSumID, Checksum) VALUES ('%2', 'c1'), ('%3', 'c3'), ('%4', 'c9')")
            .arg(cacheTable(QStringLiteral("Item")), c.keys.at(0), c.keys.at(2), c.keys.at(3)));

    EXPECT_EQ(rows(addUpdate), (QStringList{c.keys.at(0) + QStringLiteral("|Apple|Fruit|c1"),
                                            c.keys.at(1) + QStringLiteral("|Pear|Fruit|NULL")}))
        << addUpdate.toStdString();
    EXPECT_EQ(rows(remove), (QStringList{c.keys.at(2), c.keys.at(3)})) << remove.toStdString();
    EXPECT_EQ(failures(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SyncSqlOnLiteAndOrdorite,
    ::testing::Values(KeyCase{"SQLite_numeric", Backend::SQLite, "Item.ID", "", {"1", "2", "3", "77"}},
                      KeyCase{"SQLite_numeric_integer_cache", Backend::SQLite, "Item.ID", "25", {"1", "2", "3", "77"}},
                      KeyCase{"SQLite_text", Backend::SQLite, "Item.Code", "", {"A-1", "A-2", "B-3", "Z-77"}},
                      KeyCase{"MariaDB_numeric", Backend::MariaDB, "Item.ID", "", {"1", "2", "3", "77"}},
                      KeyCase{"MariaDB_numeric_integer_cache", Backend::MariaDB, "Item.ID", "25", {"1", "2", "3", "77"}},
                      KeyCase{"MariaDB_text", Backend::MariaDB, "Item.Code", "", {"A-1", "A-2", "B-3", "Z-77"}}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// Pictures read one by one: only pictures whose date differs from the cached one come back.
const QString kPictureTable = QStringLiteral(R"(
<TABLES>
  <TABLE NAME="ProductImages" TYPE="IMAGE" CHECKSUMFIELD="Pictures.LastUpdated">
    <DEFINITION>
      <PRIMARYTABLE>Pictures</PRIMARYTABLE>
      <PRIMARYKEY>productimage_name</PRIMARYKEY>
      <FILTER>Pictures.Web = 1</FILTER>
    </DEFINITION>
    <MAPPINGS>
      <MAPPING TARGET="productimage_name">Pictures.FileName</MAPPING>
      <MAPPING TARGET="productimage_data">Pictures.Data</MAPPING>
    </MAPPINGS>
  </TABLE>
</TABLES>)");

class PictureSyncSqlOnLiteAndOrdorite : public RealPosDatabase, public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(open(GetParam()));
        if (IsSkipped())
            return;
        run(QStringLiteral("CREATE TABLE Pictures (FileName varchar(60) NOT NULL PRIMARY KEY, Data varchar(20), "
                           "Web integer, LastUpdated datetime)"));
        // The names hold what literals must quote on each back end.
        run(QStringLiteral("INSERT INTO Pictures (FileName, Data, Web, LastUpdated) VALUES ")
            + QStringLiteral("(%1, 'same', 1, '2024-03-01 10:00:00'), (%2, 'newer', 1, '2024-03-02 10:00:00'), "
                             "(%3, 'new', 1, '2024-03-03 10:00:00'), ('off.jpg', 'off', 0, '2024-03-03 10:00:00')")
                  .arg(dao.escapeString(QStringLiteral("same.jpg")), dao.escapeString(QStringLiteral("o'brien.jpg")),
                       dao.escapeString(QStringLiteral("back\\slash.jpg"))));
        document = test::tableDocument(kPictureTable);
    }
};

TEST_P(PictureSyncSqlOnLiteAndOrdorite, OnlyChangedAndNewPicturesComeBack)
{
    const QDomElement pictures = test::firstTable(document);
    const QString addUpdate = sql(pictures, Kind::tableSyncAddUpdate);
    ASSERT_EQ(failures(), QStringList());
    run(QStringLiteral("INSERT INTO %1 (CheckSumID, Checksum) VALUES ('same.jpg', '2024-03-01 10:00:00'), "
                       "(%2, '2024-03-01 10:00:00')")
            .arg(cacheTable(QStringLiteral("ProductImages")), dao.escapeString(QStringLiteral("o'brien.jpg"))));

    const QStringList changed = rows(addUpdate);
    ASSERT_EQ(changed.size(), 2) << addUpdate.toStdString() << "\n" << changed.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(changed.at(0).startsWith(QStringLiteral("back\\slash.jpg|1|2024-03-03"))) << changed.at(0).toStdString();
    EXPECT_TRUE(changed.at(0).endsWith(QStringLiteral("|NULL"))) << changed.at(0).toStdString();
    EXPECT_TRUE(changed.at(1).startsWith(QStringLiteral("o'brien.jpg|1|2024-03-02"))) << changed.at(1).toStdString();
    EXPECT_TRUE(changed.at(1).contains(QStringLiteral("|2024-03-01"))) << changed.at(1).toStdString();

    // The picture of one name, whatever its name holds.
    for (const QString& name : {QStringLiteral("o'brien.jpg"), QStringLiteral("back\\slash.jpg")}) {
        SCOPED_TRACE(name.toStdString());
        const QString blob = sql(pictures, Kind::tableSyncImageBlob, name);
        const QStringList picture = rows(blob);
        ASSERT_EQ(picture.size(), 1) << blob.toStdString();
        EXPECT_TRUE(picture.at(0).startsWith(name + QLatin1Char('|'))) << picture.at(0).toStdString();
    }
    EXPECT_EQ(rows(sql(pictures, Kind::tableSyncImageBlob, QStringLiteral("same.jpg"))), QStringList());
    EXPECT_EQ(failures(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Backends, PictureSyncSqlOnLiteAndOrdorite,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             return std::string(info.param == Backend::SQLite ? "SQLite" : "MariaDB");
                         });

// The left-join templates and the key cast, as exact text.
class SqliteSyncSqlText : public RealPosDatabase, public ::testing::Test {
protected:
    void SetUp() override { open(Backend::SQLite); }
};

TEST_F(SqliteSyncSqlText, BackEndsWithoutRightJoinsLeftJoinTheCacheTable)
{
    document = test::tableDocument(kItemTable.arg(QStringLiteral("Item.ID"), QString()));
    const QDomElement item = test::firstTable(document);
    EXPECT_EQ(sql(item, Kind::tableSyncAddUpdate),
              QStringLiteral("SELECT Item.ID AS [id],Item.Description AS [name],d.Name AS [department_name],"
                             "qmx_default_item.Checksum FROM [Item] LEFT OUTER JOIN qmx_default_item ON "
                             "CAST(Item.ID AS TEXT)=qmx_default_item.CheckSumID  INNER JOIN [Department] [d] ON "
                             "Item.DepartmentID = d.ID  WHERE  (Item.WebItem = 1) AND (d.Active = 1)"));
    EXPECT_EQ(sql(item, Kind::tableSyncRemove),
              QStringLiteral("SELECT CheckSumID as [id] FROM qmx_default_item WHERE CheckSumID NOT IN (SELECT "
                             "CAST(Item.ID AS TEXT) FROM [Item] LEFT OUTER JOIN qmx_default_item ON CAST(Item.ID AS "
                             "TEXT)=qmx_default_item.CheckSumID  INNER JOIN [Department] [d] ON Item.DepartmentID = "
                             "d.ID  WHERE  (Item.WebItem = 1) AND (d.Active = 1)   )"));
}

}  // namespace
}  // namespace qmx

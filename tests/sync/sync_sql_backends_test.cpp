#include "sync/sync_sql.h"

#include "dao/connection_session.h"
#include "dao/dao_base.h"
#include "cache_world.h"
#include "dao_test_support.h"
#include "platform/db/connection.h"
#include "support/mariadb_server.h"
#include "support/test_env.h"
#include "sync_sql_test_support.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <tuple>
#include <vector>

namespace qmx {
namespace {

using Kind = TsyncCallbackType;

enum class Backend { SQLite, MariaDB };

// The stored form of a MySQL connection; %1 is the database, %2 the socket.
const QString kMySqlConnection = QStringLiteral(
    "Provider=MSDASQL.1;Extended Properties=\"DRIVER={MySQL ODBC 8.0 Unicode Driver};SERVER=localhost;SOCKET=%2;"
    "DATABASE=%1;UID=root;PWD=\"");

const QString kNoCacheSeek = QStringLiteral("no seek on the cache key");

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
    QStringList rows(const QString& sql) { return test::sortedRows(session, sql); }
    QString cacheTable(const QString& tableName) const
    {
        return dao.formatInternalTableName(tableName, setting.ProfileName);
    }
    QString sql(const QDomElement& table, Kind kind, const QString& sID = QString())
    {
        return test::syncSql(builder, table, kind, sID);
    }
    // The steps of the statement's plan that read a table in full once per row of another (on
    // SQLite also a temporary index built on the cache table instead of its key), and a note
    // when the plan has no seek on the cache table's key and one was asked for.
    QStringList scansPerRow(const QString& sql, const QString& cacheTable, bool seeksCache)
    {
        QStringList faults = connection.backend() == db::Backend::SQLite ? sqliteScansPerRow(sql, cacheTable)
                                                                         : mariaDbScansPerRow(sql, cacheTable);
        if (!seeksCache)
            faults.removeAll(kNoCacheSeek);
        return faults;
    }
    // Enough rows that the planners choose as they do on a shop's tables: more departments, and
    // web items each with its cache row.
    void fillForPlans(const QString& localKey)
    {
        QStringList departments;
        QStringList items;
        for (int i = 1000; i < 3000; ++i) {
            departments.append(QStringLiteral("(%1, 'D', 0)").arg(i));
            items.append(QStringLiteral("(%1, 'F-%1', 'Filler', 1, 1)").arg(i));
        }
        run(QStringLiteral("INSERT INTO Department (ID, Name, Active) VALUES ") + departments.join(QLatin1Char(',')));
        run(QStringLiteral("INSERT INTO Item (ID, Code, Description, DepartmentID, WebItem) VALUES ")
            + items.join(QLatin1Char(',')));
        run(QStringLiteral("INSERT INTO %1 (CheckSumID, Checksum) SELECT %2, 'f' FROM Item WHERE ID >= 1000")
                .arg(cacheTable(QStringLiteral("Item")), localKey));
        if (connection.backend() == db::Backend::SQLite)
            run(QStringLiteral("ANALYZE"));
        else
            session.open(QStringLiteral("ANALYZE TABLE Item, Department, ") + cacheTable(QStringLiteral("Item")), {});
    }
    QStringList failures() const
    {
        QStringList out = userLog.messages(LogColor::Red);
        out.append(log.messages().filter(QStringLiteral("FAILED")));
        return out;
    }

    QStringList sqliteScansPerRow(const QString& sql, const QString& cacheTable)
    {
        const SqlRows plan = session.open(QStringLiteral("EXPLAIN QUERY PLAN ") + sql, {});
        const QRegularExpression cacheSeek(QStringLiteral("^SEARCH %1 USING (COVERING )?INDEX sqlite_autoindex_%1_1 ")
                                               .arg(QRegularExpression::escape(cacheTable)));
        QStringList faults{kNoCacheSeek};
        QSet<qint64> loopsSeen;  // the parents whose first loop has been met
        for (qsizetype row = 0; row < plan.size(); ++row) {
            const QString detail = plan.field(row, QStringLiteral("detail")).asString();
            if (cacheSeek.match(detail).hasMatch())
                faults.removeAll(kNoCacheSeek);
            if (detail.startsWith(QStringLiteral("SEARCH ") + cacheTable + QStringLiteral(" USING AUTOMATIC")))
                faults.append(detail);
            if (!detail.startsWith(QLatin1String("SCAN ")) && !detail.startsWith(QLatin1String("SEARCH ")))
                continue;
            const qint64 parent = plan.field(row, QStringLiteral("parent")).asInt64();
            if (loopsSeen.contains(parent) && detail.startsWith(QLatin1String("SCAN ")))
                faults.append(detail);
            loopsSeen.insert(parent);
        }
        return faults;
    }
    QStringList mariaDbScansPerRow(const QString& sql, const QString& cacheTable)
    {
        const SqlRows plan = session.open(QStringLiteral("EXPLAIN ") + sql, {});
        const auto text = [&plan](qsizetype row, const char* column) {
            const db::Field& field = plan.field(row, QLatin1String(column));
            return field.isNull() ? QStringLiteral("NULL") : field.asString();
        };
        QStringList faults{kNoCacheSeek};
        QSet<QString> selectsSeen;  // the selects whose first table has been met
        for (qsizetype row = 0; row < plan.size(); ++row) {
            const QString step = QStringLiteral("%1 %2 %3 key %4 %5")
                                     .arg(text(row, "id"), text(row, "table"), text(row, "type"), text(row, "key"),
                                          text(row, "Extra"));
            const QString type = text(row, "type");
            if (text(row, "table") == cacheTable && text(row, "key") == u"PRIMARY"
                && (type == u"eq_ref" || type == u"ref"))
                faults.removeAll(kNoCacheSeek);
            if (selectsSeen.contains(text(row, "id")) && (type == u"ALL" || type == u"index"))
                faults.append(step);
            selectsSeen.insert(text(row, "id"));
        }
        return faults;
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
    const char* characterSet;  // MariaDB: the database's default, so the cache table's; empty for utf8mb4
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
        if (*GetParam().characterSet)
            run(QStringLiteral("ALTER DATABASE CHARACTER SET ") + QLatin1String(GetParam().characterSet));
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

    // Whatever the key's type, character set and collation, the rows meet their cache rows
    // through its key, and the cached keys are checked against the POS keys read once. (The
    // key list's own join with the cache table is unused, so the planners may drop it.)
    fillForPlans(QLatin1String(c.localKey));
    const QString cache = cacheTable(QStringLiteral("Item"));
    EXPECT_EQ(scansPerRow(addUpdate, cache, true), QStringList()) << addUpdate.toStdString();
    EXPECT_EQ(scansPerRow(remove, cache, false), QStringList()) << remove.toStdString();
}

TEST_P(SyncSqlOnLiteAndOrdorite, AGroupedTableRemovesTheSameKeys)
{
    // Whether the group holds the key (as SQL Server asks of the add/update statement) or
    // joins both web items into one group, the remove statement finds the gone keys only.
    const KeyCase& c = GetParam();
    QDomElement item = test::firstTable(document);
    QDomElement group = document.createElement(QStringLiteral("GROUP"));
    item.firstChildElement(QStringLiteral("DEFINITION")).appendChild(group);
    for (const QString& groupList : {QLatin1String(c.localKey) + QStringLiteral(", Item.Description, d.Name"),
                                     QStringLiteral("d.Name")}) {
        SCOPED_TRACE(groupList.toStdString());
        while (group.hasChildNodes())
            group.removeChild(group.firstChild());
        group.appendChild(document.createTextNode(groupList));
        const QString remove = sql(item, Kind::tableSyncRemove);
        ASSERT_EQ(failures(), QStringList());
        run(QStringLiteral("DELETE FROM ") + cacheTable(QStringLiteral("Item")));
        run(QStringLiteral("INSERT INTO %1 (CheckSumID, Checksum) VALUES ('%2', 'c1'), ('%3', 'c2'), ('%4', 'c3'), "
                           "('%5', 'c9')")
                .arg(cacheTable(QStringLiteral("Item")), c.keys.at(0), c.keys.at(1), c.keys.at(2), c.keys.at(3)));
        EXPECT_EQ(rows(remove), (QStringList{c.keys.at(2), c.keys.at(3)})) << remove.toStdString();
    }
    EXPECT_EQ(failures(), QStringList());
}

// A pass's rows are counted over columns of names of their own, whatever the mappings are named:
// with a "checksum" mapping the add/update statement reads two columns of that name, which
// MariaDB refuses in a derived table.
TEST_P(SyncSqlOnLiteAndOrdorite, APassWithAChecksumMappingIsCountedAsItsRowsAre)
{
    const KeyCase& c = GetParam();
    QDomElement item = test::firstTable(document);
    QDomElement mapping = document.createElement(QStringLiteral("MAPPING"));
    mapping.setAttribute(QStringLiteral("TARGET"), QStringLiteral("checksum"));
    mapping.setAttribute(QStringLiteral("HIDDEN"), QStringLiteral("TRUE"));
    mapping.appendChild(document.createTextNode(QStringLiteral("Item.Description")));
    item.firstChildElement(QStringLiteral("MAPPINGS")).appendChild(mapping);
    const QString addUpdate = sql(item, Kind::tableSyncAddUpdate);
    run(QStringLiteral("INSERT INTO %1 (CheckSumID, Checksum) VALUES ('%2', 'c1'), ('%3', 'c9')")
            .arg(cacheTable(QStringLiteral("Item")), c.keys.at(0), c.keys.at(3)));

    QString count;
    ASSERT_TRUE(builder.getTableCountSQL(item, Kind::tableSyncAddUpdate, count));
    EXPECT_EQ(session.open(count, {}).field(0, QStringLiteral("RowsToSend")).asInt64(), rows(addUpdate).size())
        << count.toStdString();
    const QString remove = sql(item, Kind::tableSyncRemove);
    EXPECT_EQ(session.open(SyncSqlBuilder::rowCountSQL(remove), {}).field(0, QStringLiteral("RowsToSend")).asInt64(),
              1);
    EXPECT_EQ(failures(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SyncSqlOnLiteAndOrdorite,
    ::testing::ValuesIn(std::vector<KeyCase>{
        {"SQLite_numeric", Backend::SQLite, "", "Item.ID", "", {"1", "2", "3", "77"}},
        {"SQLite_numeric_integer_cache", Backend::SQLite, "", "Item.ID", "25", {"1", "2", "3", "77"}},
        {"SQLite_text", Backend::SQLite, "", "Item.Code", "", {"A-1", "A-2", "B-3", "Z-77"}},
        {"SQLite_text_integer_cache", Backend::SQLite, "", "Item.Code", "3", {"A-1", "A-2", "B-3", "Z-77"}},
        {"MariaDB_numeric", Backend::MariaDB, "", "Item.ID", "", {"1", "2", "3", "77"}},
        {"MariaDB_numeric_integer_cache", Backend::MariaDB, "", "Item.ID", "25", {"1", "2", "3", "77"}},
        {"MariaDB_text", Backend::MariaDB, "", "Item.Code", "", {"A-1", "A-2", "B-3", "Z-77"}},
        {"MariaDB_latin1_numeric", Backend::MariaDB, "latin1 COLLATE latin1_swedish_ci", "Item.ID", "",
         {"1", "2", "3", "77"}},
        {"MariaDB_latin1_text", Backend::MariaDB, "latin1 COLLATE latin1_swedish_ci", "Item.Code", "",
         {"A-1", "A-2", "B-3", "Z-77"}},
        {"MariaDB_utf8mb3_numeric", Backend::MariaDB, "utf8mb3 COLLATE utf8mb3_general_ci", "Item.ID", "",
         {"1", "2", "3", "77"}},
        {"MariaDB_utf8mb3_text", Backend::MariaDB, "utf8mb3 COLLATE utf8mb3_general_ci", "Item.Code", "",
         {"A-1", "A-2", "B-3", "Z-77"}},
        {"MariaDB_utf8mb4_general_text", Backend::MariaDB, "utf8mb4 COLLATE utf8mb4_general_ci", "Item.Code", "",
         {"A-1", "A-2", "B-3", "Z-77"}},
        {"MariaDB_utf8mb4_unicode_numeric", Backend::MariaDB, "utf8mb4 COLLATE utf8mb4_unicode_ci", "Item.ID", "",
         {"1", "2", "3", "77"}},
        {"MariaDB_utf8mb4_unicode_text", Backend::MariaDB, "utf8mb4 COLLATE utf8mb4_unicode_ci", "Item.Code", "25",
         {"A-1", "A-2", "B-3", "Z-77"}}}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// Tags from two sources; one tag has no code.
const QString kTagTable = QStringLiteral(R"(
<TABLES>
  <TABLE NAME="Tag" TYPE="TABLE">
    <DEFINITION><PRIMARYTABLE>Tag</PRIMARYTABLE><PRIMARYKEY>code</PRIMARYKEY></DEFINITION>
    <MAPPINGS><MAPPING TARGET="code">Tag.Code</MAPPING></MAPPINGS>
    <UNIONS>
      <UNION>
        <DEFINITION><PRIMARYTABLE>KitTag</PRIMARYTABLE></DEFINITION>
        <MAPPINGS><MAPPING TARGET="code">KitTag.Code</MAPPING></MAPPINGS>
      </UNION>
    </UNIONS>
  </TABLE>
</TABLES>)");

// Which sources have an index on their codes that the remove statement can probe.
enum class TagIndexes { None, Both, TableOnly };

// A back end, and which codes have an index.
class UnionSyncSqlOnLiteAndOrdorite : public RealPosDatabase,
                                      public ::testing::TestWithParam<std::tuple<Backend, TagIndexes>> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(open(std::get<0>(GetParam())));
        if (IsSkipped())
            return;
        run(QStringLiteral("CREATE TABLE Tag (Code varchar(20) NULL)"));
        run(QStringLiteral("CREATE TABLE KitTag (Code varchar(20) NULL)"));
        if (std::get<1>(GetParam()) != TagIndexes::None)
            run(QStringLiteral("CREATE INDEX TagCode ON Tag (Code)"));
        if (std::get<1>(GetParam()) == TagIndexes::Both)
            run(QStringLiteral("CREATE INDEX KitTagCode ON KitTag (Code)"));
        // The same code twice, and one tag without a code.
        run(QStringLiteral("INSERT INTO Tag (Code) VALUES ('t1'), (NULL), ('k1')"));
        run(QStringLiteral("INSERT INTO KitTag (Code) VALUES ('k1'), ('k1')"));
        document = test::tableDocument(kTagTable);
    }
};

TEST_P(UnionSyncSqlOnLiteAndOrdorite, KeysGoneFromEverySourceAreRemovedEvenBesideANullKey)
{
    const QDomElement tag = test::firstTable(document);
    const QString addUpdate = sql(tag, Kind::tableSyncAddUpdate);
    const QString remove = sql(tag, Kind::tableSyncRemove);
    ASSERT_EQ(failures(), QStringList());
    run(QStringLiteral("INSERT INTO %1 (CheckSumID, Checksum) VALUES ('t1', 'c1'), ('k1', 'c2'), ('gone', 'c3')")
            .arg(cacheTable(QStringLiteral("Tag"))));

    EXPECT_EQ(rows(addUpdate), (QStringList{"NULL|NULL", "k1|c2", "t1|c1"})) << addUpdate.toStdString();
    EXPECT_EQ(rows(remove), QStringList{"gone"}) << remove.toStdString();
    // With an index every source is probed by it; without one the keys are read once, into a
    // list named after the source's place.
    const TagIndexes indexes = std::get<1>(GetParam());
    EXPECT_EQ(remove.contains(QLatin1String("DISTINCT")), indexes != TagIndexes::Both) << remove.toStdString();
    if (indexes == TagIndexes::TableOnly) {
        EXPECT_TRUE(remove.contains(QLatin1String(") QmxPosKeys2 ON CheckSumID=QmxPosKeys2.PosKey")))
            << remove.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, UnionSyncSqlOnLiteAndOrdorite,
                         ::testing::Combine(::testing::Values(Backend::SQLite, Backend::MariaDB),
                                            ::testing::Values(TagIndexes::None, TagIndexes::Both,
                                                              TagIndexes::TableOnly)),
                         [](const ::testing::TestParamInfo<std::tuple<Backend, TagIndexes>>& info) {
                             const TagIndexes indexes = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param) == Backend::SQLite ? "SQLite" : "MariaDB")
                                 + (indexes == TagIndexes::None   ? "_unindexed"
                                        : indexes == TagIndexes::Both ? "_indexed"
                                                                      : "_table_indexed");
                         });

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
    // A key without an index is read once into a list.
    EXPECT_EQ(sql(item, Kind::tableSyncRemove),
              QStringLiteral("SELECT CheckSumID as [id] FROM qmx_default_item QmxCache LEFT OUTER JOIN (SELECT "
                             "DISTINCT CAST(Item.ID AS TEXT) AS PosKey FROM [Item] LEFT OUTER JOIN qmx_default_item ON "
                             "CAST(Item.ID AS TEXT)=qmx_default_item.CheckSumID  INNER JOIN [Department] [d] ON "
                             "Item.DepartmentID = d.ID  WHERE  (Item.WebItem = 1) AND (d.Active = 1)   ) QmxPosKeys "
                             "ON CheckSumID=QmxPosKeys.PosKey WHERE QmxPosKeys.PosKey IS NULL"));
    // A key that is the table's rowid is probed once per cached key.
    run(QStringLiteral("CREATE TABLE Item (ID integer PRIMARY KEY, DepartmentID integer, WebItem integer)"));
    EXPECT_EQ(sql(item, Kind::tableSyncRemove),
              QStringLiteral("SELECT CheckSumID as [id] FROM qmx_default_item QmxCache WHERE NOT EXISTS (SELECT 1 FROM "
                             "[Item] LEFT OUTER JOIN qmx_default_item ON CAST(Item.ID AS TEXT)="
                             "qmx_default_item.CheckSumID  INNER JOIN [Department] [d] ON Item.DepartmentID = d.ID  "
                             "WHERE Item.ID=QmxCache.CheckSumID AND ( (Item.WebItem = 1) AND (d.Active = 1) )  )"));
}

// An integer key meets the cached key text as an integer, so that the server compares one type and
// looks each cached key up in the POS key's index.
class OrdoriteSyncSqlText : public RealPosDatabase, public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(open(Backend::MariaDB)); }
};

TEST_F(OrdoriteSyncSqlText, AnIntegerPosKeyMeetsTheCachedKeysAsIntegers)
{
    run(QStringLiteral("CREATE TABLE Item (ID integer NOT NULL PRIMARY KEY, DepartmentID integer, WebItem integer)"));
    document = test::tableDocument(kItemTable.arg(QStringLiteral("Item.ID"), QString()));
    const QString remove = sql(test::firstTable(document), Kind::tableSyncRemove);
    const QString cache = cacheTable(QStringLiteral("Item"));
    EXPECT_TRUE(remove.startsWith(QStringLiteral("SELECT CheckSumID as `id` FROM %1 QmxCache LEFT OUTER JOIN (SELECT "
                                                 "Item.ID AS PosKey FROM ")
                                      .arg(cache)))
        << remove.toStdString();
    EXPECT_TRUE(remove.endsWith(QStringLiteral(") QmxPosKeys ON QmxPosKeys.PosKey=CAST(QmxCache.CheckSumID AS SIGNED) "
                                               "WHERE QmxPosKeys.PosKey IS NULL")))
        << remove.toStdString();
    EXPECT_EQ(failures(), QStringList());
}

}  // namespace
}  // namespace qmx

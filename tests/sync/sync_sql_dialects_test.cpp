// The exact text of the statements that count a pass's rows and look after keys the store holds
// as one, on the back ends this machine has no server of.
#include "sync/sync_sql.h"

#include "dao/dao_base.h"
#include "dao_test_support.h"
#include "recording_session.h"
#include "sync/remove_statement.h"
#include "sync/shared_store_keys.h"
#include "sync_sql_test_support.h"

#include <gtest/gtest.h>

namespace qmx {
namespace {

using Kind = TsyncCallbackType;

// A table that maps "checksum", as the hidden checksum mapping does: its add/update statement
// reads two columns of that name.
const QString kChecksumMappedTable = QStringLiteral(R"(
<TABLES>
  <TABLE NAME="Item" TYPE="TABLE">
    <DEFINITION>
      <PRIMARYTABLE>Item</PRIMARYTABLE>
      <PRIMARYKEY>id</PRIMARYKEY>
      <FILTER>Item.WebItem = 1</FILTER>
    </DEFINITION>
    <MAPPINGS>
      <MAPPING TARGET="id">Item.ID</MAPPING>
      <MAPPING TARGET="name">Item.Description</MAPPING>
      <MAPPING TARGET="checksum" HIDDEN="TRUE">Item.Description</MAPPING>
    </MAPPINGS>
  </TABLE>
</TABLES>)");

struct DialectCase {
    const char* name;
    QString connection;
    DAOPluginKind plugin;
    QString cacheTable;  // the cache table of the profile "Default"
    QString escapedCache;  // as the back end quotes it
    QString doubtUntil;    // the resend-time column, quoted so
    QString count;       // the count of the add/update pass's rows
    QString removed;     // the remove pass's statement
};

void PrintTo(const DialectCase& c, std::ostream* os)
{
    *os << c.name;
}

class DialectStatementText : public ::testing::TestWithParam<DialectCase> {
protected:
    DialectStatementText()
    {
        session.setTables({"Item", GetParam().cacheTable});
        dao.reconfigure(session);
        setting.ProfileName = QStringLiteral("Default");
        document = test::tableDocument(kChecksumMappedTable);
    }

    QDomElement item() const { return test::firstTable(document); }

    test::RecordingSession session{GetParam().connection};
    test::DebugLogCapture log;
    test::UserLogRecorder userLog;
    TQuillSyncDAOBase dao{userLog.sink(), log.debugger()};
    SyncSqlFragments fragments{dao};
    TQmxWebstoreSetting setting;
    test::FacadeCacheTables cacheTables{dao, setting};
    SyncSqlBuilder builder{dao, fragments, setting, cacheTables, {}, userLog.sink(), log.debugger()};
    QDomDocument document;
};

TEST_P(DialectStatementText, APassIsCountedOverColumnsOfTheirOwnNames)
{
    const DialectCase& c = GetParam();
    ASSERT_EQ(dao.pluginKind(), c.plugin);
    const QString addUpdate = test::syncSql(builder, item(), Kind::tableSyncAddUpdate);
    ASSERT_EQ(addUpdate.count(QStringLiteral("Checksum"), Qt::CaseInsensitive), 3) << addUpdate.toStdString();

    QString count;
    ASSERT_TRUE(builder.getTableCountSQL(item(), Kind::tableSyncAddUpdate, count));
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(test::syncSql(builder, item(), Kind::tableSyncRemove), c.removed);
    // The remove pass reads one column, the key.
    EXPECT_EQ(SyncSqlBuilder::rowCountSQL(c.removed),
              QStringLiteral("SELECT COUNT(*) AS RowsToSend FROM (") + c.removed + QStringLiteral(") QmxRows"));
    EXPECT_EQ(userLog.messages(LogColor::Red), QStringList());
}

TEST_P(DialectStatementText, KeysTheStoreHoldsAsOneAreReadAndLookedAfterByTheirCacheRows)
{
    const DialectCase& c = GetParam();
    const QString cache = dao.formatInternalTableName(QStringLiteral("Item"), setting.ProfileName);
    ASSERT_EQ(cache, c.cacheTable);
    EXPECT_EQ(SharedStoreKeys::cachedKeysSQL(dao, cache), QStringLiteral("SELECT CheckSumID FROM ") + c.escapedCache);
    EXPECT_EQ(SharedStoreKeys::markInDoubtSQL(dao, cache, true),
              QStringLiteral("UPDATE ") + c.escapedCache + QStringLiteral(" SET Checksum = :Doubt, ") + c.doubtUntil
                  + QStringLiteral(" = NULL WHERE CheckSumID = :Key"));
    EXPECT_EQ(SharedStoreKeys::markInDoubtSQL(dao, cache, false),
              QStringLiteral("UPDATE ") + c.escapedCache + QStringLiteral(" SET Checksum = :Doubt WHERE CheckSumID = :Key"));
    EXPECT_EQ(SharedStoreKeys::cacheRowOnlySQL(dao, cache),
              QStringLiteral("DELETE FROM ") + c.escapedCache + QStringLiteral(" WHERE CheckSumID = :Key"));
    // The removed keys among some: the remove pass's statement and one condition more.
    EXPECT_EQ(RemoveStatement::amongKeys(c.removed, 2), c.removed + QStringLiteral(" AND QmxCache.CheckSumID IN (:Key0,:Key1)"));
}

const DialectCase kCases[] = {
    {"SqlServer", QStringLiteral("Provider=SQLOLEDB.1;User ID=sa;Initial Catalog=Pos;Data Source=shop"),
     DAOPluginKind::MSSQL, QStringLiteral("Cartlane_item"), QStringLiteral("[Cartlane_item]"), QStringLiteral("[DoubtUntil]"),
     QStringLiteral("SELECT COUNT(*) AS RowsToSend FROM (SELECT Item.ID AS QmxKey,Cartlane_item.Checksum FROM "
                    "Cartlane_item RIGHT OUTER JOIN [Item] WITH (NOLOCK)   ON Cartlane_item.CheckSumID=CAST(Item.ID AS "
                    "nvarchar(250))   WHERE  (Item.WebItem = 1)) QmxRows"),
     QStringLiteral("SELECT CheckSumID as [id] FROM Cartlane_item QmxCache WITH (NOLOCK)  WHERE NOT EXISTS (SELECT 1 "
                    "FROM Cartlane_item RIGHT OUTER JOIN [Item] WITH (NOLOCK)  ON Cartlane_item.CheckSumID=CAST(Item.ID "
                    "AS nvarchar(250))   WHERE CAST(Item.ID AS nvarchar(250))=QmxCache.CheckSumID AND ( (Item.WebItem "
                    "= 1) )  )")},
    {"OpenEdge", QStringLiteral("Provider=MSDASQL.1;DSN=UnifyPOS;UID=sysprogress;PWD=Hunter2"),
     DAOPluginKind::OpenProgress, QStringLiteral("Qmx_E35E00DF_item"), QStringLiteral("Qmx_E35E00DF_item"),
     QStringLiteral("\"DoubtUntil\""),
     QStringLiteral("SELECT COUNT(*) AS RowsToSend FROM (SELECT Item.ID AS QmxKey,Qmx_E35E00DF_item.Checksum FROM Item "
                    "LEFT OUTER JOIN Qmx_E35E00DF_item ON Item.ID=Qmx_E35E00DF_item.CheckSumID   WHERE  (Item.WebItem = "
                    "1)) QmxRows"),
     QStringLiteral("SELECT CheckSumID as \"id\" FROM Qmx_E35E00DF_item QmxCache LEFT OUTER JOIN (SELECT DISTINCT "
                    "Item.ID AS PosKey FROM Item LEFT OUTER JOIN Qmx_E35E00DF_item ON "
                    "Item.ID=Qmx_E35E00DF_item.CheckSumID   WHERE  (Item.WebItem = 1)   ) QmxPosKeys ON "
                    "CheckSumID=QmxPosKeys.PosKey WHERE QmxPosKeys.PosKey IS NULL")},
    {"Pervasive", QStringLiteral("Provider=MSDASQL.1;DSN=TGS;Initial Catalog=POSDATA;UID=u;PWD=Hunter2"),
     DAOPluginKind::TGSPervasive, QStringLiteral("Qmx_5AEA1E18"), QStringLiteral("\"Qmx_5AEA1E18\""),
     QStringLiteral("\"DoubtUntil\""),
     QStringLiteral("SELECT COUNT(*) AS RowsToSend FROM (SELECT Item.ID AS QmxKey,Qmx_5AEA1E18.Checksum FROM "
                    "Qmx_5AEA1E18 RIGHT OUTER JOIN \"Item\"  ON Qmx_5AEA1E18.CheckSumID=Item.ID   WHERE  (Item.WebItem "
                    "= 1)) QmxRows"),
     QStringLiteral("SELECT CheckSumID as \"id\" FROM Qmx_5AEA1E18 QmxCache LEFT OUTER JOIN (SELECT DISTINCT Item.ID "
                    "AS PosKey FROM Qmx_5AEA1E18 RIGHT OUTER JOIN \"Item\" ON Qmx_5AEA1E18.CheckSumID=Item.ID   WHERE  "
                    "(Item.WebItem = 1)   ) QmxPosKeys ON CONVERT(CheckSumID, SQL_LONGVARCHAR)=QmxPosKeys.PosKey "
                    "WHERE QmxPosKeys.PosKey IS NULL")},
};

INSTANTIATE_TEST_SUITE_P(Backends, DialectStatementText, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qmx

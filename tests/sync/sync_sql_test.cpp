#include "sync/sync_sql.h"

#include "dao/dao_base.h"
#include "dao_test_support.h"
#include "recording_session.h"
#include "sync_sql_test_support.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace qmx {
namespace {

using Kind = TsyncCallbackType;

// Each session here is opened with this string, so the expected texts are in SQL Server's dialect:
// names in square brackets, NOLOCK hints and CONVERT to smalldatetime.
const QString kSqlServer = QStringLiteral("Provider=SQLOLEDB.1;User ID=sa;Initial Catalog=Pos;Data Source=shop");

// The item table of the worked example: one join, one filter, three mappings.
const QString kItemTable = QStringLiteral(R"(
<TABLES>
  <TABLE NAME="Item" TYPE="TABLE"%1>
    <DEFINITION>
      <PRIMARYTABLE>Item</PRIMARYTABLE>
      <PRIMARYKEY>id</PRIMARYKEY>
      <JOIN TYPE="1" ALIAS="d" LEFTFIELD="Item.DepartmentID" RIGHTFIELD="d.ID">Department</JOIN>
      <FILTER>Item.WebItem = 1</FILTER>
    </DEFINITION>
    <MAPPINGS>
      <MAPPING TARGET="id">Item.ID</MAPPING>
      <MAPPING TARGET="name">Item.Description</MAPPING>
      <MAPPING TARGET="department_name">d.Name</MAPPING>
    </MAPPINGS>
  </TABLE>
</TABLES>)");

// A picture table whose pictures are read one by one (productimage_data is mapped).
const QString kPictureTable = QStringLiteral(R"(
<TABLES>
  <PROPERTIES><PROPERTY NAME="p">x'y</PROPERTY></PROPERTIES>
  <TABLE NAME="ProductImages" TYPE="image" CHECKSUMFIELD="%1">
    <DEFINITION>
      <PRIMARYTABLE>Pictures</PRIMARYTABLE>
      <PRIMARYKEY>productimage_name</PRIMARYKEY>
      <FILTER>Pictures.Web = 1</FILTER>
    </DEFINITION>
    <MAPPINGS>
      <MAPPING TARGET="productimage_name">Pictures.FileName</MAPPING>
      <MAPPING TARGET="productimage_data"%2>Pictures.Data</MAPPING>
    </MAPPINGS>
  </TABLE>
</TABLES>)");

// The worked example's statements, blanks as the templates give them; "{x}" marks where the POS
// key x meets the cache key (see keyed).
const QString kItemAddUpdate = QStringLiteral(
    "SELECT Item.ID AS [id],Item.Description AS [name],d.Name AS [department_name],Cartlane_item.Checksum "
    "FROM Cartlane_item RIGHT OUTER JOIN [Item] WITH (NOLOCK)   ON Cartlane_item.CheckSumID={Item.ID}  "
    "LEFT OUTER JOIN [Department] [d] WITH (NOLOCK)  ON Item.DepartmentID = d.ID  WHERE  (Item.WebItem = 1)");
// Gives the cached keys that no longer have a source row. An item whose WebItem turned 0 fails the
// filter inside the subquery, so NOT EXISTS holds and its key is returned. The filter sits in its
// own brackets after AND, so that an OR within a filter cannot loosen the key comparison.
const QString kItemRemove = QStringLiteral(
    "SELECT CheckSumID as [id] FROM Cartlane_item QmxCache WITH (NOLOCK)  WHERE NOT EXISTS (SELECT 1 FROM "
    "Cartlane_item RIGHT OUTER JOIN [Item] WITH (NOLOCK)  ON Cartlane_item.CheckSumID={Item.ID}  LEFT OUTER JOIN "
    "[Department] [d] WITH (NOLOCK)  ON Item.DepartmentID = d.ID  WHERE {Item.ID}=QmxCache.CheckSumID AND ( "
    "(Item.WebItem = 1) )  )");

// The builder on the SQL Server plugin, reached through the facade on a recording session,
// for the profile "Default".
class SqlServerSyncSql : public ::testing::Test {
protected:
    // The body runs after the members are built. The profile name can still be set here because
    // cacheTables keeps a reference to setting and reads the name at each call.
    SqlServerSyncSql()
    {
        // The tables are named before the DAO is given the session. Cartlane_item is among them
        // because FacadeCacheTables asks tableExists first and creates a cache table just when the
        // answer is no.
        session.setTables({"Item", "Department", "Cartlane_item"});
        dao.reconfigure(session);
        setting.ProfileName = QStringLiteral("Default");
    }

    // The element belongs to the document kept in the fixture, and the next load replaces that
    // document. Finish with one table before loading another.
    QDomElement load(const QString& xml)
    {
        document = test::tableDocument(xml);
        return test::firstTable(document);
    }
    QString sql(const QDomElement& table, Kind kind, const QString& sID = QString())
    {
        return test::syncSql(builder, table, kind, sID);
    }
    // The builder reports a definition it refuses as a red line, so an empty list means that
    // nothing was refused aloud.
    QStringList redLines() const { return userLog.messages(LogColor::Red); }
    // The text with every "{x}" replaced by the POS key x as the plugin casts it to a text
    // cache key.
    QString keyed(const QString& text) const
    {
        // A mark runs to the next closing brace, so marks cannot be nested. The cast put in its
        // place comes from the DAO itself, which means a change in the cast's form moves these
        // expectations with it; the tests that spell out nvarchar(250) are what hold the form
        // still.
        static const QRegularExpression marked(QStringLiteral("\\{([^}]*)\\}"));
        QString out;
        qsizetype done = 0;
        for (QRegularExpressionMatchIterator it = marked.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            // Copies the plain text since the last mark, then the cast. For "ON x={Item.ID} Y" the
            // mark covers positions 5 to 13: "ON x=" is copied, the cast of Item.ID follows, and
            // done becomes 14.
            out += text.mid(done, match.capturedStart() - done)
                + dao.castToCacheKeySQL(match.captured(1), CacheKeyColumn{CacheKeyType::Text});
            done = match.capturedEnd();
        }
        // Adds what follows the last mark. Without any mark done is still 0 and the text comes
        // back unchanged.
        return out + text.mid(done);
    }

    // Members are built in the order written and destroyed in reverse, so one that is handed
    // another must stand below it: the DAO after the two logs, the fragments after the DAO, and
    // the builder after all that it takes.
    test::RecordingSession session{kSqlServer};
    test::DebugLogCapture log;
    test::UserLogRecorder userLog;
    TQuillSyncDAOBase dao{userLog.sink(), log.debugger()};
    SyncSqlFragments fragments{dao};
    TQmxWebstoreSetting setting;
    // Stands in for the real cache table creator and notes each call, so tests can see when the
    // builder asks for a table and with which flags.
    test::FacadeCacheTables cacheTables{dao, setting};
    // Both status callbacks write to this one list. The prefixes "main: " and "sub: " tell them
    // apart, and the shared list also shows the order between the two.
    QStringList status;
    SyncSqlBuilder builder{dao,
                           fragments,
                           setting,
                           cacheTables,
                           {.OverallStatus = [this](const QString& text) { status.append(QStringLiteral("main: ") + text); },
                            .CurrentStatus = [this](const QString& text) { status.append(QStringLiteral("sub: ") + text); }},
                           userLog.sink(),
                           log.debugger()};
    // Keeps the whole document alive while a test works on one TABLE, since PROPERTIES, which
    // tokens in a definition refer to, stand beside the TABLE and not inside it.
    QDomDocument document;
};

// Works in two steps: the builder's text must equal the keyed constant, blanks included, and the
// keyed constant must equal SQL written out in full. The second step would show a wrong cast that
// the first cannot, because there both sides could change together.
TEST_F(SqlServerSyncSql, WorkedExampleGivesThePartsStatementsWithTheKeyInTheCacheKeysType)
{
    // The worked example's statements, the POS key cast to the text cache key so that the
    // join seeks on the cache table's key.
    const QDomElement item = load(kItemTable.arg(QString()));
    EXPECT_EQ(sql(item, Kind::tableSyncAddUpdate), keyed(kItemAddUpdate));
    EXPECT_EQ(sql(item, Kind::tableSyncRemove), keyed(kItemRemove));
    // With runs of blanks written as one, as the worked example is written.
    EXPECT_EQ(keyed(kItemAddUpdate).simplified(),
              QStringLiteral("SELECT Item.ID AS [id],Item.Description AS [name],d.Name AS [department_name],"
                             "Cartlane_item.Checksum FROM Cartlane_item RIGHT OUTER JOIN [Item] WITH (NOLOCK) ON "
                             "Cartlane_item.CheckSumID=CAST(Item.ID AS nvarchar(250)) LEFT OUTER JOIN [Department] [d] "
                             "WITH (NOLOCK) ON Item.DepartmentID = d.ID WHERE (Item.WebItem = 1)"));
    EXPECT_EQ(keyed(kItemRemove).simplified(),
              QStringLiteral("SELECT CheckSumID as [id] FROM Cartlane_item QmxCache WITH (NOLOCK) WHERE NOT EXISTS "
                             "(SELECT 1 FROM Cartlane_item RIGHT OUTER JOIN [Item] WITH (NOLOCK) ON "
                             "Cartlane_item.CheckSumID=CAST(Item.ID AS nvarchar(250)) LEFT OUTER JOIN [Department] [d] "
                             "WITH (NOLOCK) ON Item.DepartmentID = d.ID WHERE CAST(Item.ID AS nvarchar(250))="
                             "QmxCache.CheckSumID AND ( (Item.WebItem = 1) ) )"));
    EXPECT_EQ(redLines(), QStringList());
}

// Each row makes the catalogue answer with another column type for CheckSumID and expects that
// type in the cast. Casting the POS key to the column's own type keeps the comparison free of a
// conversion on the cache side.
TEST_F(SqlServerSyncSql, TheKeyIsCastToTheCacheKeyColumnTheCatalogueNamesOncePerStatement)
{
    // The key migration made the key BIGINT before CACHETYPE says so, or a text key of its own
    // length: the catalogue's column wins over CACHETYPE.
    const struct {
        const char* name;
        // The values stand in the order of the lookup's select list. A length of -1 is how SQL
        // Server reports an unbounded column, hence nvarchar(max). The last row's type name would
        // break out of the cast if it were copied in, so the default nvarchar(250) is expected
        // there.
        QVariantList column;  // DATA_TYPE, CHARACTER_MAXIMUM_LENGTH, CHARACTER_SET_NAME, COLLATION_NAME
        QString cast;
    } cases[] = {
        {"migrated to an integer", {"bigint", QVariant(), QVariant(), QVariant()}, "CAST(Item.ID AS bigint)"},
        {"text of another length", {"varchar", 40, "iso_1", "Latin1_General_CI_AS"}, "CAST(Item.ID AS varchar(40))"},
        {"unbounded text", {"nvarchar", -1, "UNICODE", "Latin1_General_CI_AS"}, "CAST(Item.ID AS nvarchar(max))"},
        {"a name that is no plain name", {"int; DROP TABLE x", QVariant(), QVariant(), QVariant()},
         "CAST(Item.ID AS nvarchar(250))"},
    };
    // Serves both to set the answer and to pick the lookups out of the recorded texts, as filter
    // keeps each text that contains it.
    const QString catalogue = QStringLiteral("INFORMATION_SCHEMA.COLUMNS");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session for each row starts with no recorded texts, which the counts of 1 and 2
        // below rely on.
        test::RecordingSession answered{kSqlServer};
        answered.setTables({"Item", "Kit", "Cartlane_item"});
        answered.answer(catalogue, test::makeRows({"DATA_TYPE", "CHARACTER_MAXIMUM_LENGTH", "CHARACTER_SET_NAME",
                                                   "COLLATION_NAME"},
                                                  {c.column}));
        dao.reconfigure(answered);
        // The UNION has no mappings and names Item.ID as its LOCALKEY, so both halves join on the
        // same key and the same cast must turn up twice.
        const QDomElement item = load(QStringLiteral(
            "<TABLES><TABLE NAME=\"Item\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE><PRIMARYKEY>id</PRIMARYKEY>"
            "</DEFINITION><MAPPINGS><MAPPING TARGET=\"id\">Item.ID</MAPPING></MAPPINGS><UNIONS><UNION><DEFINITION>"
            "<PRIMARYTABLE>Kit</PRIMARYTABLE><LOCALKEY>Item.ID</LOCALKEY></DEFINITION></UNION></UNIONS></TABLE>"
            "</TABLES>"));
        const QString addUpdate = sql(item, Kind::tableSyncAddUpdate);
        // One match comes from the Item half and one from the Kit half.
        EXPECT_EQ(addUpdate.count(QStringLiteral("Cartlane_item.CheckSumID=") + c.cast), 2) << addUpdate.toStdString();
        // Two joins need the column type, yet one lookup serves the whole statement.
        EXPECT_EQ(answered.texts().filter(catalogue).size(), 1);
        EXPECT_EQ(answered.texts().filter(catalogue).value(0),
                  QStringLiteral("SELECT DATA_TYPE, CHARACTER_MAXIMUM_LENGTH, CHARACTER_SET_NAME, COLLATION_NAME FROM "
                                 "INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = 'Cartlane_item' AND COLUMN_NAME = "
                                 "'CheckSumID'"));
        const QString remove = sql(item, Kind::tableSyncRemove);
        EXPECT_TRUE(remove.contains(QStringLiteral(" WHERE ") + c.cast + QStringLiteral("=QmxCache.CheckSumID")))
            << remove.toStdString();
        // The second statement asks the catalogue again, so the type is not carried over from the
        // first and a column migrated between two builds would be noticed.
        EXPECT_EQ(answered.texts().filter(catalogue).size(), 2);
    }
}

// Looks at what a build does besides giving its text: status for the user, the cache table call
// and the debug log.
TEST_F(SqlServerSyncSql, EveryBuildShowsItsTableEnsuresTheCacheTableAndLogsTheStatement)
{
    const QDomElement item = load(kItemTable.arg(QString()));
    // Stops the test on a mismatch, because the status, calls and log checked below describe a
    // build that succeeded.
    ASSERT_EQ(sql(item, Kind::tableSyncAddUpdate), keyed(kItemAddUpdate));
    EXPECT_EQ(status, (QStringList{"main: Scanning [Item] table", "sub: Search for modified [Item] entries"}));
    // One build makes one call here, quiet and with migration allowed; the flags are written as 0
    // and 1.
    EXPECT_EQ(cacheTables.calls, QStringList{"Item verbose=0 migrate=1"});
    // Messages are compared whole, so even the blank that ends the "Where Query" line counts, but
    // their order is not checked. The template is expected with its %s places still open, while
    // the last message carries the finished statement.
    const QStringList lines = log.messages();
    for (const QString& expected :
         {QStringLiteral("Checking cache table.."), QStringLiteral("Preparing to build entire query ..."),
          QStringLiteral("Select Entry SQL : SELECT %sCartlane_item.Checksum FROM Cartlane_item RIGHT OUTER JOIN %s  "
                         "ON Cartlane_item.CheckSumID=%s %s %s %s %s"),
          QStringLiteral("Cache Table      : Cartlane_item"), QStringLiteral("Primary Table    : [Item]"),
          QStringLiteral("Where Query      :  WHERE  (Item.WebItem = 1) "),
          QStringLiteral("getTableSyncSQL(): SUCCESS, SQL: ") + keyed(kItemAddUpdate)})
        EXPECT_TRUE(lines.contains(expected)) << expected.toStdString() << "\n" << log.text().toStdString();
}

// The field comes after the mapped columns and before the cached Checksum. For a table of this
// type it adds no condition to the WHERE clause, unlike the pictures read one by one, where it
// also filters.
TEST_F(SqlServerSyncSql, ChecksumFieldJoinsTheSelectListAsADate)
{
    // The attribute text begins with a blank because %1 touches the closing quote of TYPE in the
    // template.
    const QDomElement item = load(kItemTable.arg(QStringLiteral(" CHECKSUMFIELD=\"LastUpdated\"")));
    EXPECT_EQ(sql(item, Kind::tableSyncAddUpdate),
              keyed(QStringLiteral("SELECT Item.ID AS [id],Item.Description AS [name],d.Name AS [department_name],"
                             "CONVERT(smalldatetime, LastUpdated) as [LastUpdated], Cartlane_item.Checksum "
                             "FROM Cartlane_item RIGHT OUTER JOIN [Item] WITH (NOLOCK)   ON Cartlane_item.CheckSumID="
                             "{Item.ID}  LEFT OUTER JOIN [Department] [d] WITH (NOLOCK)  ON Item.DepartmentID = d.ID  "
                             "WHERE  (Item.WebItem = 1)")));
}

// Without mappings the select list holds just the Checksum, and the key comes from LOCALKEY.
// Without a filter the remove statement has the key comparison alone, with no "AND ( )" left
// around nothing. Slots left empty inside the template still leave their blanks, but the
// add/update text ends right after the key.
TEST_F(SqlServerSyncSql, BareTablesLeaveOnlyBlanksWhereJoinsFiltersAndGroupsGo)
{
    const QString bare = QStringLiteral(
        "<TABLES><TABLE NAME=\"Tax\"><DEFINITION><PRIMARYTABLE>Tax</PRIMARYTABLE><PRIMARYKEY>id</PRIMARYKEY>"
        "<LOCALKEY>Tax.ID</LOCALKEY>%1</DEFINITION></TABLE></TABLES>");
    EXPECT_EQ(sql(load(bare.arg(QString())), Kind::tableSyncAddUpdate),
              keyed(QStringLiteral("SELECT Cartlane_tax.Checksum FROM Cartlane_tax RIGHT OUTER JOIN [Tax] WITH (NOLOCK)   "
                             "ON Cartlane_tax.CheckSumID={Tax.ID}")));
    // The GROUP BY belongs inside the subquery, next to the rows it groups, and not on the outer
    // select over the cache table.
    EXPECT_EQ(sql(load(bare.arg(QStringLiteral("<GROUP>Tax.ID, Tax.Name</GROUP>"))), Kind::tableSyncRemove),
              keyed(QStringLiteral("SELECT CheckSumID as [id] FROM Cartlane_tax QmxCache WITH (NOLOCK)  WHERE NOT EXISTS "
                             "(SELECT 1 FROM Cartlane_tax RIGHT OUTER JOIN [Tax] WITH (NOLOCK)  ON "
                             "Cartlane_tax.CheckSumID={Tax.ID}   WHERE {Tax.ID}=QmxCache.CheckSumID  GROUP BY Tax.ID, "
                             "Tax.Name )")));
}

// The UNION names no PRIMARYKEY, so its key is found through the enclosing table's: the mapping
// that targets id gives Kit.ItemID. The token for the table is replaced before quoting, which is
// why [Kit] appears and not the token in brackets.
TEST_F(SqlServerSyncSql, UnionsAddTheirRowsAndTheirKeys)
{
    const QDomElement item = load(QStringLiteral(R"(
<TABLES>
  <PROPERTIES><PROPERTY NAME="kits">Kit</PROPERTY></PROPERTIES>
  <TABLE NAME="Item">
    <DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE><PRIMARYKEY>id</PRIMARYKEY><FILTER>Item.WebItem = 1</FILTER></DEFINITION>
    <MAPPINGS><MAPPING TARGET="id">Item.ID</MAPPING><MAPPING TARGET="name">Item.Description</MAPPING></MAPPINGS>
    <UNIONS>
      <UNION>
        <DEFINITION><PRIMARYTABLE>%QMX:PROPERTY/kits%</PRIMARYTABLE></DEFINITION>
        <MAPPINGS><MAPPING TARGET="id">Kit.ItemID</MAPPING><MAPPING TARGET="name">Kit.Title</MAPPING></MAPPINGS>
      </UNION>
    </UNIONS>
  </TABLE>
</TABLES>)"));
    EXPECT_EQ(sql(item, Kind::tableSyncAddUpdate),
              keyed(QStringLiteral("SELECT Item.ID AS [id],Item.Description AS [name],Cartlane_item.Checksum FROM "
                             "Cartlane_item RIGHT OUTER JOIN [Item] WITH (NOLOCK)   ON Cartlane_item.CheckSumID="
                             "{Item.ID}   WHERE  (Item.WebItem = 1)   \nUNION\nSELECT Kit.ItemID AS [id],Kit.Title AS [name],"
                             "Cartlane_item.Checksum FROM Cartlane_item RIGHT OUTER JOIN [Kit] WITH (NOLOCK)   ON "
                             "Cartlane_item.CheckSumID={Kit.ItemID}")));
    // The two conditions are joined by AND, so a cached key is listed only if neither half still
    // yields it. Were key 7 gone from Item but present in Kit, the second NOT EXISTS would fail
    // and 7 would stay; with OR it would be listed.
    EXPECT_EQ(sql(item, Kind::tableSyncRemove),
              keyed(QStringLiteral("SELECT CheckSumID as [id] FROM Cartlane_item QmxCache WITH (NOLOCK)  WHERE NOT EXISTS "
                             "(SELECT 1 FROM Cartlane_item RIGHT OUTER JOIN [Item] WITH (NOLOCK)  ON "
                             "Cartlane_item.CheckSumID={Item.ID}   WHERE {Item.ID}=QmxCache.CheckSumID AND ( "
                             "(Item.WebItem = 1) )  ) AND NOT EXISTS (SELECT 1 FROM Cartlane_item RIGHT OUTER JOIN [Kit] "
                             "WITH (NOLOCK)  ON Cartlane_item.CheckSumID={Kit.ItemID}   WHERE "
                             "{Kit.ItemID}=QmxCache.CheckSumID  )")));
    // A UNION asked for on its own gives only its own condition.
    EXPECT_EQ(sql(item.firstChildElement(QStringLiteral("UNIONS")).firstChildElement(), Kind::tableSyncRemove),
              keyed(QStringLiteral("NOT EXISTS (SELECT 1 FROM Cartlane_item RIGHT OUTER JOIN [Kit] WITH (NOLOCK)  ON "
                             "Cartlane_item.CheckSumID={Kit.ItemID}   WHERE {Kit.ItemID}=QmxCache.CheckSumID  )")));
    // Three builds lead to four calls, so with unions the number of calls is not the number of
    // builds.
    EXPECT_EQ(cacheTables.calls.size(), 4);
}

// The mapped productimage_data is what selects this form. The date condition keeps pictures whose
// cached date differs from the source's. A picture not cached yet has a NULL Checksum, which
// ISNULL turns to 0, in SQL Server 1900-01-01, so it differs from a later date and is picked up.
TEST_F(SqlServerSyncSql, PicturesReadOneByOneAreFilteredByDateAndKey)
{
    const QDomElement pictures = load(kPictureTable.arg(QStringLiteral("LastUpdated"), QString()));
    // The add/update and blob statements share this text and differ at %1, plus the key condition
    // that the blob adds at its end.
    const QString fields = QStringLiteral("SELECT Pictures.FileName AS [productimage_name],%1,"
                                          "CONVERT(smalldatetime, LastUpdated) as [LastUpdated], "
                                          "Cartlane_productimages.Checksum FROM Cartlane_productimages RIGHT OUTER "
                                          "JOIN [Pictures]  ON Cartlane_productimages.CheckSumID={Pictures.FileName}   "
                                          "WHERE  (Pictures.Web = 1)  AND  CONVERT(smalldatetime, ISNULL(Checksum, 0))"
                                          " != CONVERT(smalldatetime, LastUpdated)");
    // The scan selects a constant 1 in place of the picture, so going through the list does not
    // read the image data; the blob statement fetches it for one key.
    EXPECT_EQ(sql(pictures, Kind::tableSyncAddUpdate), keyed(fields.arg(QStringLiteral("1 AS [productimage_data]"))));
    // The key becomes a string literal: its quote is doubled, and the backslash stays single
    // because SQL Server does not treat it as an escape. It is compared with the plain source
    // column, not with the cast one.
    EXPECT_EQ(sql(pictures, Kind::tableSyncImageBlob, QStringLiteral("a'b\\c.jpg")),
              keyed(fields.arg(QStringLiteral("Pictures.Data AS [productimage_data]"))
                  + QStringLiteral(" AND Pictures.FileName='a''b\\c.jpg'")));
    // No date condition belongs here: a picture that merely changed still exists, and must not be
    // listed as gone.
    EXPECT_EQ(sql(pictures, Kind::tableSyncRemove),
              keyed(QStringLiteral("SELECT CheckSumID as [productimage_name] FROM Cartlane_productimages QmxCache WHERE "
                             "NOT EXISTS (SELECT 1 FROM Cartlane_productimages RIGHT OUTER JOIN [Pictures] ON "
                             "Cartlane_productimages.CheckSumID={Pictures.FileName}   WHERE "
                             "{Pictures.FileName}=QmxCache.CheckSumID AND ( (Pictures.Web = 1) )  )")));

    // A picture key is a value: a token in it stays text.
    EXPECT_TRUE(sql(pictures, Kind::tableSyncImageBlob, QStringLiteral("%QMX:PROPERTY/p%"))
                    .endsWith(QStringLiteral(" AND Pictures.FileName='%QMX:PROPERTY/p%'")));
}

// Covers three variations of the picture statement, each loaded from the same template.
TEST_F(SqlServerSyncSql, PictureFormsVaryWithSubqueryAndChecksumFieldLength)
{
    // With a SUBQUERY the add/update statement carries the mapping's own expression.
    const QString withSubquery =
        sql(load(kPictureTable.arg(QStringLiteral("LastUpdated"), QStringLiteral(" SUBQUERY=\"_DATA\""))),
            Kind::tableSyncAddUpdate);
    EXPECT_TRUE(withSubquery.contains(QStringLiteral("Pictures.Data AS [productimage_data],"))) << withSubquery.toStdString();

    // A five-character field is selected but filters nothing.
    const QString shortField = sql(load(kPictureTable.arg(QStringLiteral("Stamp"), QString())), Kind::tableSyncAddUpdate);
    EXPECT_TRUE(shortField.contains(QStringLiteral("CONVERT(smalldatetime, Stamp) as [Stamp], ")));
    // The text must end with the filter, which proves that no date condition follows it.
    // "LastUpdated", with eleven characters, does add one in the test above.
    EXPECT_TRUE(shortField.endsWith(QStringLiteral("WHERE  (Pictures.Web = 1)"))) << shortField.toStdString();

    // Without a filter the date condition opens the WHERE clause.
    QDomElement noFilter = load(kPictureTable.arg(QStringLiteral("LastUpdated"), QString()));
    // DOM elements are handles to shared nodes, so removing the FILTER here changes the loaded
    // document itself.
    noFilter.firstChildElement(QStringLiteral("DEFINITION"))
        .removeChild(noFilter.firstChildElement(QStringLiteral("DEFINITION")).firstChildElement(QStringLiteral("FILTER")));
    // With no filter before it, the date condition must follow WHERE directly, without a leading
    // AND, while the key condition still needs its own.
    EXPECT_TRUE(sql(noFilter, Kind::tableSyncImageBlob, QStringLiteral("k"))
                    .endsWith(keyed(QStringLiteral("={Pictures.FileName}   WHERE  CONVERT(smalldatetime, "
                                                   "ISNULL(Checksum, 0)) != CONVERT(smalldatetime, LastUpdated) AND "
                                                   "Pictures.FileName='k'"))));
}

// Of an IMAGE table without productimage_data one row per key is wanted, with the highest cached
// Checksum. The statement therefore groups by the local key, and the definition's own GROUP,
// Item.Dept, appears in neither statement.
TEST_F(SqlServerSyncSql, PictureTablesWithoutPictureDataAggregateByKey)
{
    const QDomElement pictures = load(QStringLiteral(
        "<TABLES><TABLE NAME=\"ItemPictures\" TYPE=\"IMAGE\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE>"
        "<PRIMARYKEY>item_id</PRIMARYKEY><LOCALKEY>Item.ID</LOCALKEY><GROUP>Item.Dept</GROUP></DEFINITION>"
        "</TABLE></TABLES>"));
    // The key is cast in the join alone; the select list and GROUP BY use the plain Item.ID, and
    // the two have to agree for SQL Server to accept the column.
    EXPECT_EQ(sql(pictures, Kind::tableSyncAddUpdate),
              keyed(QStringLiteral("SELECT Item.ID as [item_id],MAX(Cartlane_itempictures.Checksum) as Checksum FROM "
                             "Cartlane_itempictures RIGHT JOIN [Item] WITH (NOLOCK)  ON "
                             "Cartlane_itempictures.CheckSumID={Item.ID}    GROUP BY Item.ID")));
    EXPECT_EQ(sql(pictures, Kind::tableSyncRemove),
              keyed(QStringLiteral("SELECT CheckSumID as [item_id] FROM Cartlane_itempictures QmxCache WITH (NOLOCK)  "
                             "WHERE NOT EXISTS (SELECT 1 FROM Cartlane_itempictures RIGHT OUTER JOIN [Item] ON "
                             "Cartlane_itempictures.CheckSumID={Item.ID}   WHERE {Item.ID}=QmxCache.CheckSumID  )")));
}

TEST_F(SqlServerSyncSql, KindsWithoutAStatementGiveNoneSilently)
{
    const QDomElement item = load(kItemTable.arg(QString()));
    EXPECT_EQ(sql(item, Kind::tableSyncImages), QStringLiteral("<none>"));
    EXPECT_EQ(sql(item, Kind::tableSyncImageBlob, QStringLiteral("x")), QStringLiteral("<none>"));
    const QDomElement aggregate = load(QStringLiteral(
        "<TABLES><TABLE NAME=\"ItemPictures\" TYPE=\"IMAGE\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE>"
        "<PRIMARYKEY>item_id</PRIMARYKEY><LOCALKEY>Item.ID</LOCALKEY></DEFINITION></TABLE></TABLES>"));
    // TYPE="IMAGE" alone is not enough for a blob statement; this table maps no productimage_data,
    // so there is no picture to read.
    EXPECT_EQ(sql(aggregate, Kind::tableSyncImageBlob, QStringLiteral("x")), QStringLiteral("<none>"));
    EXPECT_EQ(redLines(), QStringList());
}

// Inside square brackets only a closing bracket can end a name, so it is doubled: d] becomes
// [d]]], and the semicolon, dashes and apostrophe stay as part of the name. The cache table's name
// is made differently, by lower case and by dropping such characters, so "It]em; --" gives
// Cartlane_item.
TEST_F(SqlServerSyncSql, HostileNamesAreQuotedAndPerProfileTablesRenamed)
{
    const QDomElement table = load(QStringLiteral(R"(
<TABLES>
  <TABLE NAME="It]em; --">
    <DEFINITION>
      <PRIMARYTABLE>Item]; DROP TABLE Item; --</PRIMARYTABLE>
      <PRIMARYKEY>i]d</PRIMARYKEY>
      <JOIN TYPE="9" ALIAS="d]" LEFTFIELD="a.x" RIGHTFIELD="d.y">Dep]t</JOIN>
    </DEFINITION>
    <MAPPINGS><MAPPING TARGET="I]D">Item.ID</MAPPING><MAPPING TARGET="n'ame">Item.Name</MAPPING></MAPPINGS>
  </TABLE>
</TABLES>)"));
    // The primary key i]d finds the mapping for I]D, so the match ignores case, yet the alias
    // keeps the mapping's spelling. JOIN TYPE 9 comes out as INNER JOIN, where TYPE 1 gave LEFT
    // OUTER JOIN.
    EXPECT_EQ(sql(table, Kind::tableSyncAddUpdate),
              keyed(QStringLiteral("SELECT Item.ID AS [I]]D],Item.Name AS [n'ame],Cartlane_item.Checksum FROM Cartlane_item "
                             "RIGHT OUTER JOIN [Item]]; DROP TABLE Item; --] WITH (NOLOCK)   ON "
                             "Cartlane_item.CheckSumID={Item.ID}  INNER JOIN [Dep]]t] [d]]] WITH (NOLOCK)  ON a.x = d.y")));
    // This alias comes from PRIMARYKEY and not from the mapping, hence the small letters.
    EXPECT_TRUE(sql(table, Kind::tableSyncRemove).startsWith(QStringLiteral("SELECT CheckSumID as [i]]d] FROM ")));
    EXPECT_EQ(status.first(), QStringLiteral("main: Scanning [It]]em; --] table"));

    // A PERPROFILE table gets an internal name just as a cache table does: "Picture Details" turns
    // into Cartlane_picturedetails, without blank or brackets. For the profile "Default" no
    // profile part shows in the name.
    const QDomElement perProfile = load(QStringLiteral(
        "<TABLES><TABLE NAME=\"Details\"><DEFINITION><PRIMARYTABLE PERPROFILE=\"TRUE\">Picture Details</PRIMARYTABLE>"
        "<PRIMARYKEY>id</PRIMARYKEY><LOCALKEY>ID</LOCALKEY></DEFINITION></TABLE></TABLES>"));
    EXPECT_EQ(sql(perProfile, Kind::tableSyncAddUpdate),
              keyed(QStringLiteral("SELECT Cartlane_details.Checksum FROM Cartlane_details RIGHT OUTER JOIN "
                             "Cartlane_picturedetails WITH (NOLOCK)   ON Cartlane_details.CheckSumID={ID}")));
}

// Each row breaks one rule of a definition. The reason is compared whole, so a row fails if
// another check answers first.
TEST_F(SqlServerSyncSql, DefinitionsThatCannotGiveSoundSqlAreRefusedWithTheReason)
{
    // The one mapping targets id, which is why the row without a local key sets its PRIMARYKEY to
    // code: nothing then leads to a key.
    const QString tableTemplate = QStringLiteral(
        "<TABLES><TABLE %1><DEFINITION>%2</DEFINITION><MAPPINGS><MAPPING TARGET=\"id\">Item.ID</MAPPING></MAPPINGS>"
        "%3</TABLE></TABLES>");
    const QString definition = QStringLiteral("<PRIMARYTABLE>Item</PRIMARYTABLE><PRIMARYKEY>id</PRIMARYKEY>");
    // Used inside another UNION, and ahead of a faulty one to show that a sound first union does
    // not save the statement.
    const QString goodUnion = QStringLiteral(
        "<UNION><DEFINITION><PRIMARYTABLE>Kit</PRIMARYTABLE><LOCALKEY>Kit.ID</LOCALKEY></DEFINITION></UNION>");
    const struct {
        const char* name;
        QString attributes;
        QString definition;
        QString rest;
        // Holds the text after the common prefix. Faults in a UNION are reported under the
        // enclosing table's name, as a UNION has no NAME of its own. A PRIMARYTABLE holding just a
        // blank counts as missing.
        QString reason;
    } cases[] = {
        {"join type 10", "NAME=\"Item\"",
         definition + R"(<JOIN TYPE="10" LEFTFIELD="a" RIGHTFIELD="b">Department</JOIN>)", {},
         "table Item: the JOIN of Department has the TYPE 10, which is no join type (0 to 9)"},
        {"negative join type", "NAME=\"Item\"",
         definition + R"(<JOIN TYPE="-3" LEFTFIELD="a" RIGHTFIELD="b">Department</JOIN>)", {},
         "table Item: the JOIN of Department has the TYPE -3, which is no join type (0 to 9)"},
        {"join without table", "NAME=\"Item\"", definition + R"(<JOIN TYPE="1" LEFTFIELD="a" RIGHTFIELD="b"/>)", {},
         "table Item: a JOIN names no table"},
        {"nested unions", "NAME=\"Item\"", definition, "<UNIONS><UNION><DEFINITION><PRIMARYTABLE>Kit</PRIMARYTABLE>"
         "<LOCALKEY>Kit.ID</LOCALKEY></DEFINITION><UNIONS>" + goodUnion + "</UNIONS></UNION></UNIONS>",
         "table Item: a UNION has UNIONS of its own, which are not supported"},
        {"union without primary table", "NAME=\"Item\"", definition,
         "<UNIONS>" + goodUnion + "<UNION><DEFINITION><LOCALKEY>Kit.ID</LOCALKEY></DEFINITION></UNION></UNIONS>",
         "table Item: no PRIMARYTABLE"},
        {"union with a bad join", "NAME=\"Item\"", definition,
         R"(<UNIONS><UNION><DEFINITION><PRIMARYTABLE>Kit</PRIMARYTABLE><LOCALKEY>Kit.ID</LOCALKEY>)"
         R"(<JOIN TYPE="11" LEFTFIELD="a" RIGHTFIELD="b">X</JOIN></DEFINITION></UNION></UNIONS>)",
         "table Item: the JOIN of X has the TYPE 11, which is no join type (0 to 9)"},
        {"no definition", "NAME=\"Item\"", {}, {}, "table Item: no DEFINITION"},
        {"no primary table", "NAME=\"Item\"", "<PRIMARYTABLE> </PRIMARYTABLE><PRIMARYKEY>id</PRIMARYKEY>", {},
         "table Item: no PRIMARYTABLE"},
        {"empty primary key", "NAME=\"Item\"", "<PRIMARYTABLE>Item</PRIMARYTABLE><PRIMARYKEY/>", {},
         "table Item: no PRIMARYKEY"},
        {"no local key", "NAME=\"Item\"", "<PRIMARYTABLE>Item</PRIMARYTABLE><PRIMARYKEY>code</PRIMARYKEY>", {},
         "table Item: no local key (no MAPPING targets code and there is no LOCALKEY)"},
        {"no name", "TYPE=\"TABLE\"", definition, {}, "a TABLE has no NAME"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The three texts are put in by a single arg call, so a percent sign in one of them would
        // not be taken for a place to fill.
        QDomElement table = load(tableTemplate.arg(c.attributes, c.definition, c.rest));
        // An empty DEFINITION element is no DEFINITION for this case.
        if (c.definition.isEmpty())
            table.removeChild(table.firstChildElement(QStringLiteral("DEFINITION")));
        // Both kinds must refuse with the same single line. Clearing the log first keeps the lines
        // of the previous pass out of the comparison.
        for (const Kind kind : {Kind::tableSyncAddUpdate, Kind::tableSyncRemove}) {
            userLog.lines.clear();
            EXPECT_EQ(sql(table, kind), QStringLiteral("<none>"));
            EXPECT_EQ(redLines(), QStringList{QStringLiteral("Error generating Sync SQL: ") + c.reason});
        }
    }

    userLog.lines.clear();
    // A null element takes another path: the message has its own wording, without the usual
    // prefix, and ends after the colon and blank because there is no name to add.
    EXPECT_EQ(sql(QDomElement(), Kind::tableSyncAddUpdate), QStringLiteral("<none>"));
    EXPECT_EQ(redLines(), QStringList{"Could not locate table definition for: "});
}

}  // namespace
}  // namespace qmx

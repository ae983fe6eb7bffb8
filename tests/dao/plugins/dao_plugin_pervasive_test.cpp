// The Pervasive plugins run in the field through ODBC only, so they are tested on the exact
// SQL they send, through the recording session.
#include "dao/plugins/dao_plugin_pervasive.h"

#include "dao/dao_base.h"
#include "dao/sql_text.h"
#include "dao_test_support.h"
#include "recording_session.h"

#include <gtest/gtest.h>

namespace qmx {
namespace {

using test::makeRows;
using test::RecordingSession;

const QString kConnection = QStringLiteral("Provider=MSDASQL.1;DSN=TGS;Initial Catalog=POSDATA;UID=u;PWD=Hunter2");
const QStringList kWindWardTables = {"RemitPayDate", "InvPrice", "InventoryReplenish"};

class PervasivePluginTest : public ::testing::Test {
protected:
    PervasivePluginTest()
        : session(kConnection), tgs(session, log.debugger(), session.tableExistsTest()),
          windWard(session, log.debugger(), session.tableExistsTest())
    {
        tgs.SetLogger(userLog.sink());
        windWard.SetLogger(userLog.sink());
        tgs.setClock([] { return QDateTime(QDate(2024, 3, 1), QTime(17, 5, 9)); });
    }

    // Each statement, in order, must begin with its fragment.
    void expectStatements(const QStringList& beginnings) const
    {
        const QStringList texts = session.texts();
        for (qsizetype i = 0; i < std::min(texts.size(), beginnings.size()); ++i)
            EXPECT_TRUE(texts.at(i).startsWith(beginnings.at(i))) << i << ": " << texts.at(i).toStdString();
        EXPECT_EQ(texts.size(), beginnings.size()) << texts.join(QStringLiteral("\n---\n")).toStdString();
    }

    QStringList failureLines() const { return log.messages().filter(QStringLiteral("FAILED")); }

    // The index test and the creation of the key index of a table just created.
    static QStringList keyed(const QString& table, const QString& key)
    {
        return {"  CALL psp_indexes(,'" + table + "');",
                "CREATE UNIQUE INDEX " + quoteDoubleQuoted("PK_" + TQuillSyncDAOPluginBase::normalize(table)) + " ON "
                    + quoteDoubleQuoted(table) + "(" + quoteDoubleQuoted(key) + ")"};
    }
    // The index test of addIndex and the creation of the index.
    static QStringList indexed(const QString& table, const QString& index, const QString& keys, bool unique)
    {
        return {"CALL psp_indexes( , '" + table + "')", QStringLiteral("CREATE %1 INDEX \"%2\" ON \"%3\" (%4)")
                                                            .arg(QString(unique ? "UNIQUE" : ""), index, table, keys)};
    }

    RecordingSession session;
    test::DebugLogCapture log;
    test::UserLogRecorder userLog;
    TQuillSyncDAOPluginTGSPervasive tgs;
    TQuillSyncDAOPluginWindWardS5Pervasive windWard;
};

struct TextCase {
    const char* name;
    QString actual;
    QString expected;
};

TEST_F(PervasivePluginTest, SpeaksThePervasiveDialect)
{
    const TextCase cases[] = {
        {"table quoted", tgs.escapeTableName("Item"), "\"Item\""},
        {"quote doubled", tgs.escapeTableName("x\" ; DROP TABLE Item --"), "\"x\"\" ; DROP TABLE Item --\""},
        {"column quoted", tgs.escapeColumnName("Desc\"r"), "\"Desc\"\"r\""},
        {"string", tgs.escapeString("O'Neil"), "'O''Neil'"},
        {"length", tgs.columnLengthSQL("Descr"), "LENGTH(COALESCE(CONVERT(Descr, SQL_CHAR), ''))"},
        {"null replacement", tgs.isNullSQL("Checksum", "0"), "COALESCE(Checksum, 0)"},
        {"concatenation", tgs.concatenationSQL({"'a'", "?"}), "('a' + ?)"},
        {"text", tgs.convertToTextSQL("ItemNum"), "CONVERT(ItemNum, SQL_CHAR)"},
        {"date", tgs.convertToDateTimeSQL("LastUpdated"), "CONVERT(LastUpdated, SQL_TIMESTAMP)"},
        {"now", tgs.currentDateTimeSQL(), "NOW()"},
        {"dates quoted", tgs.formatDate(QDateTime(QDate(2024, 3, 1), QTime(17, 5, 9))), "'2024-03-01 17:05:09'"},
        {"top", tgs.topSQL(1), "TOP 1 "},
        {"no limit", tgs.limitSQL(1), ""},
        {"no lock hint", tgs.withNoLock("\"Item\""), "\"Item\""},
        {"key joined as it is", tgs.castToCacheKeySQL("Item.ID", CacheKeyColumn{CacheKeyType::Integer}), "Item.ID"},
        {"case blind", tgs.caseInsensitiveColumn("Descr"), "UPPER(Descr)"},
        {"connection test", tgs.connectionPresentSQL(), "SELECT 0"},
        {"type", tgs.databaseType(), "PERVASIVE"},
        {"same type", windWard.databaseType(), "PERVASIVE"},
        {"TGS name", tgs.myName(), "Pervasive:TGS"},
        {"WindWard name", windWard.myName(), "Pervasive:WindWardS5"},
        {"attribute table", tgs.KexTableName(), "qmxAttributes"},
        {"WindWard attribute table", windWard.KexTableName(), "qmxAttributes"},
        {"attribute types", tgs.getAttributeTypes().join(','), "bit,varchar(255),integer,datetime,float"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;
    EXPECT_TRUE(tgs.supportsRightOuterJoin());
    EXPECT_FALSE(tgs.supportsLimit());
    EXPECT_EQ(tgs.getDefaultCommandTimeout(), 50);
    EXPECT_FALSE(tgs.RefreshDatasetAfterBatchCommit());
    EXPECT_TRUE(tgs.ExecuteDatabaseUninstall());
    EXPECT_TRUE(session.texts().isEmpty());
}

TEST_F(PervasivePluginTest, NamesFollowEachPluginsPrefix)
{
    const TextCase cases[] = {
        {"TGS cache table", tgs.formatInternalTableName("Item", "Default"), "Qmx_5AEA1E18"},
        {"WindWard cache table", windWard.formatInternalTableName("Item", "Default"), "qmx5AEA1E18"},
        {"normalised before the CRC", tgs.formatInternalTableName("I-t e_m", "DE fault!"), "Qmx_5AEA1E18"},
        {"TGS templates", tgs.getTableName("quillbay_mailertemplates"), "Qmx_MailTemplates"},
        {"WindWard templates", windWard.getTableName("quillbay_mailertemplates"), "qmxMailTemplates"},
        {"templates compared exactly", tgs.getTableName("QUILLBAY_MAILERTEMPLATES"), "QUILLBAY_MAILERTEMPLATES"},
        {"WindWard web navigation", windWard.getTableName("quillmart_WEBproductnavigation"), "qmxWebProductNavigation"},
        {"WindWard navigation", windWard.getTableName("Quillmart_ProductNavigation"), "qmxProductNavigation"},
        {"TGS keeps navigation", tgs.getTableName("Quillmart_ProductNavigation"), "Quillmart_ProductNavigation"},
        {"other tables unchanged", windWard.getTableName("Item"), "Item"},
        {"TGS navigation prefix", tgs.prefixNavTable("WebCategory"), "Qmx_WebCategory"},
        {"WindWard navigation prefix", windWard.prefixNavTable("WebCategory"), "qmxWebCategory"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(PervasiveChecksumTest, TextKeysAreConvertedUnlessTheNativeProviderServes)
{
    struct Case {
        const char* name;
        const char* connection;
        db::FieldKind kind;
        const char* expected;
    };
    const Case cases[] = {
        {"text through ODBC", "Provider=MSDASQL.1;DSN=TGS", db::FieldKind::Text,
         "CONVERT(c.CheckSumID, SQL_LONGVARCHAR)"},
        {"date through ODBC", "DSN=TGS", db::FieldKind::DateTime, "CONVERT(c.CheckSumID, SQL_LONGVARCHAR)"},
        {"text through the native provider", "Provider=PervasiveOLEDB.10;Data Source=POS", db::FieldKind::Text,
         "c.CheckSumID"},
        {"native provider in any case", "provider=pervasiveoledb;Data Source=POS", db::FieldKind::Text, "c.CheckSumID"},
        {"16-bit integer", "DSN=TGS", db::FieldKind::Int16, "c.CheckSumID"},
        {"32-bit integer", "DSN=TGS", db::FieldKind::Int32, "c.CheckSumID"},
        {"64-bit integer", "DSN=TGS", db::FieldKind::Int64, "c.CheckSumID"},
    };
    test::DebugLogCapture log;
    for (const Case& c : cases) {
        RecordingSession session(QString::fromLatin1(c.connection));
        TQuillSyncDAOPluginTGSPervasive plugin(session, log.debugger(), session.tableExistsTest());
        EXPECT_EQ(plugin.checksumToString("c.CheckSumID", c.kind), QLatin1String(c.expected)) << c.name;
    }
}

TEST_F(PervasivePluginTest, TheImageSelectTakesTheGeneratorsPlaceholdersAndGroupsOnTheChecksum)
{
    QString sql = QStringLiteral("unchanged");
    ASSERT_TRUE(tgs.loadSelectQuery("Qmx_1.CheckSumID", "Qmx_1", sql, TQuillSelectQueryType::sqlSelectImages));
    EXPECT_EQ(sql, "SELECT %s as %s, Qmx_1.Checksum as Checksum FROM Qmx_1 RIGHT JOIN %s ON Qmx_1.CheckSumID=%s %s "
                   "%s %s %s, Qmx_1.Checksum");
    // Filled as the generator fills its own image select: key, remote key, table, key, joins,
    // where, group, empty.
    EXPECT_EQ(
        formatSql(sql, {"Item.ID", "\"ID\"", "\"Item\"", "Item.ID", "", " WHERE (Web=1) ", " GROUP BY Item.ID", ""}),
        "SELECT Item.ID as \"ID\", Qmx_1.Checksum as Checksum FROM Qmx_1 RIGHT JOIN \"Item\" ON "
        "Qmx_1.CheckSumID=Item.ID   WHERE (Web=1)   GROUP BY Item.ID , Qmx_1.Checksum");
}

TEST_F(PervasivePluginTest, CacheTablesKeyTextOnlyForThePictureAndNavigationTables)
{
    struct Case {
        const char* realTable;
        const char* type;
        const char* checksumField;
        QString sql;
    };
    const Case cases[] = {
        {"PRODUCTIMAGES", "IMAGE", "",
         "CREATE TABLE \"Qmx_1\" (\nCheckSumID varchar(250) NOT NULL, PictureStates varchar(150) NOT NULL, Checksum "
         "varchar(250) NOT NULL, PRIMARY KEY (CheckSumID)  )"},
        {"PRODUCTNAVIGATION", "TABLE", "",
         "CREATE TABLE \"Qmx_1\" (\nCheckSumID varchar(250) NOT NULL, Checksum varchar(250) NOT NULL, PRIMARY KEY "
         "(CheckSumID)  )"},
        // The comparison is exact: a real table named in another case keys by integer.
        {"ProductImages", "IMAGE", "ChangeDate",
         "CREATE TABLE \"Qmx_1\" (\nCheckSumID integer NOT NULL, PictureStates varchar(150) NOT NULL, Checksum "
         "TIMESTAMP NOT NULL, PRIMARY KEY (CheckSumID)  )"},
        {"Item", "TABLE", "",
         "CREATE TABLE \"Qmx_1\" (\nCheckSumID integer NOT NULL, Checksum varchar(250) NOT NULL, PRIMARY KEY "
         "(CheckSumID)  )"},
    };
    for (const Case& c : cases) {
        session.clear();
        EXPECT_TRUE(tgs.CreateCacheTable("Qmx_1", c.checksumField, c.type, c.realTable, std::nullopt));
        EXPECT_EQ(session.texts(), QStringList{c.sql}) << c.realTable;
    }
    session.failOn("CREATE TABLE", "Table exists");
    EXPECT_FALSE(tgs.CreateCacheTable("Qmx_1", "", "TABLE", "Item", std::nullopt));
    EXPECT_EQ(failureLines().size(), 1);
}

TEST_F(PervasivePluginTest, IndexesAreCreatedOnlyWhenNotFoundUnderEitherName)
{
    struct Case {
        const char* name;
        QList<QVariantList> indexRows;
        bool failTest;
        bool result;
        bool created;
    };
    const Case cases[] = {
        {"missing", {}, false, true, true},
        {"other indexes only", {{"PK_qmxattributes"}}, false, true, true},
        {"present in another case", {{"ITM "}}, false, true, false},
        {"present under the older name", {{"Iqmxattributesitm"}}, false, true, false},
        {"index test fails", {}, true, false, false},
    };
    for (const Case& c : cases) {
        RecordingSession db(kConnection);
        if (!c.indexRows.isEmpty())
            db.answer("psp_indexes", makeRows({"INDEX_NAME"}, c.indexRows));
        if (c.failTest)
            db.failOn("psp_indexes", "no such table");
        TQuillSyncDAOPluginTGSPervasive plugin(db, log.debugger(), db.tableExistsTest());
        EXPECT_EQ(plugin.addIndex("qmxAttributes", "Itm", "ItemID", true), c.result) << c.name;
        QStringList expected = {"CALL psp_indexes( , 'qmxAttributes')"};
        if (c.created)
            expected += "CREATE UNIQUE INDEX \"Itm\" ON \"qmxAttributes\" (ItemID)";
        EXPECT_EQ(db.texts(), expected) << c.name;
    }

    session.failOn("CREATE  INDEX", "duplicate index");
    EXPECT_FALSE(tgs.addIndex("qmx'Matrices", "StyleIDX", "StyleNumber", false));
    EXPECT_EQ(session.texts(), (QStringList{"CALL psp_indexes( , 'qmx''Matrices')",
                                            "CREATE  INDEX \"StyleIDX\" ON \"qmx'Matrices\" (StyleNumber)"}));
}

TEST_F(PervasivePluginTest, APrimaryKeyIsAddedOnlyToATableWithoutIndexes)
{
    EXPECT_TRUE(tgs.addPrimaryKey("qmxTableID", "ID"));
    EXPECT_EQ(session.texts(), keyed("qmxTableID", "ID"));

    RecordingSession indexedDb(kConnection);
    indexedDb.answer("psp_indexes", makeRows({"INDEX_NAME"}, {{"TableKeyIDX"}}));
    TQuillSyncDAOPluginTGSPervasive onIndexed(indexedDb, log.debugger(), indexedDb.tableExistsTest());
    EXPECT_TRUE(onIndexed.hasPrimaryKey("qmxTableID"));
    EXPECT_TRUE(onIndexed.addPrimaryKey("qmxTableID", "ID"));
    EXPECT_TRUE(indexedDb.texts().filter("CREATE").isEmpty());

    RecordingSession broken(kConnection);
    broken.failOn("psp_indexes", "no such table");
    TQuillSyncDAOPluginTGSPervasive onBroken(broken, log.debugger(), broken.tableExistsTest());
    EXPECT_FALSE(onBroken.addPrimaryKey("qmxTableID", "ID"));
    EXPECT_TRUE(broken.texts().filter("CREATE").isEmpty());
}

TEST_F(PervasivePluginTest, TheCatalogueReadsFsqlColumnsOfTheConnectionsDatabase)
{
    const QString one = tgs.getTableColumnsSQL("O'Brien");
    EXPECT_TRUE(one.startsWith("SELECT COLUMN_NAME as \"name\", 'O''Brien' as \"table_name\", Precision as length, "))
        << one.toStdString();
    EXPECT_TRUE(one.endsWith("  from dbo.fSQLColumns('POSDATA','O''Brien',null) ORDER BY \"Name\" "))
        << one.toStdString();
    for (const char* pair :
         {"WHEN DATA_TYPE IN (5) THEN 52", "WHEN DATA_TYPE IN (4) THEN 56", "WHEN DATA_TYPE IN (2) THEN 59",
          "WHEN DATA_TYPE IN (8) THEN 60", "WHEN DATA_TYPE IN (9, 10, 11) THEN 61", "WHEN DATA_TYPE IN (-1) THEN 99",
          "WHEN DATA_TYPE IN (12) THEN 231", "WHEN DATA_TYPE IN (-7) THEN 104", "WHEN DATA_TYPE IN (1) THEN 175",
          "ELSE 0 END as \"xtype\"", "WHEN DATA_TYPE IN (8) THEN 'Double'", "WHEN DATA_TYPE IN (9, 10, 11) THEN 'Date'",
          "WHEN DATA_TYPE IN (-7) THEN 'Boolean'",
          "WHEN DATA_TYPE IN (1) THEN CASE WHEN Precision = 1 THEN 'Checkbox' ELSE 'String' END",
          "ELSE 'String' END as \"type\", DATA_TYPE "})
        EXPECT_TRUE(one.contains(QLatin1String(pair))) << pair;

    const QString several = tgs.getTablesColumnsSQL({"Item", "Customer"});
    const QStringList selects = several.split("\n UNION ALL \n");
    ASSERT_EQ(selects.size(), 2) << several.toStdString();
    EXPECT_TRUE(selects.at(0).endsWith("fSQLColumns('POSDATA','Item',null)"));
    EXPECT_TRUE(selects.at(1).endsWith("fSQLColumns('POSDATA','Customer',null)\n ORDER BY Name"));
    EXPECT_TRUE(tgs.getTablesColumnsSQL({}).endsWith(",null) WHERE 0 = 1"));

    // A DSN without a catalogue name reads the database the connection opened.
    RecordingSession dsn(QStringLiteral("DSN=TGS"));
    TQuillSyncDAOPluginTGSPervasive onDsn(dsn, log.debugger(), dsn.tableExistsTest());
    EXPECT_TRUE(onDsn.getTableColumnsSQL("Item").endsWith("fSQLColumns(null,'Item',null) ORDER BY \"Name\" "));
}

TEST_F(PervasivePluginTest, TheGeneralStoreInstallerRunsInOrderOnAFreshDatabase)
{
    session.setTables({"ItemDetail"});
    EXPECT_TRUE(tgs.CreateSyncDatabaseTables(QString(), QString(), false, true));
    QStringList expected = {"CREATE TABLE \"Cartwire\" (id IDENTITY, webusernamefield int default 0, "
                            "webpasswordfield int default 5)",
                            "CREATE TABLE quillbay_mailer (mailid IDENTITY, mailto varchar(90),"};
    expected += keyed("quillbay_mailer", "mailid");
    expected += "CREATE TABLE \"Qmx_MailTemplates\" (templateid IDENTITY,";
    expected += keyed("Qmx_MailTemplates", "templateid");
    expected += "CREATE TABLE \"qmxAttributes\" (ID identity, \"ItemID\" varchar(100) not null,";
    expected += indexed("qmxAttributes", "Itm", "ItemID", true);
    expected += "SELECT COLUMN_NAME";
    expected += {"ALTER TABLE qmxAttributes ADD ID IDENTITY DEFAULT '0'",
                 "ALTER TABLE qmxAttributes ADD TGSDepartment varchar(250)",
                 "ALTER TABLE qmxAttributes ADD TGSCategory varchar(250)",
                 "ALTER TABLE qmxAttributes MODIFY ItemID varchar(100)",
                 "CREATE TABLE \"qmxCategories\" (id IDENTITY, DepartmentID int NOT NULL,",
                 "CREATE TABLE \"qmxDepartments\" (id IDENTITY,",
                 "CREATE TABLE \"qmxTableID\" (ID identity, TableName varchar(50) NOT NULL,",
                 "ALTER TABLE qmxTableID MODIFY KeyValue  VARCHAR(150) NOT NULL",
                 "ALTER TABLE qmxTableID MODIFY TableName VARCHAR(50) NOT NULL"};
    expected += indexed("qmxTableID", "TableKeyIDX", "TableName, KeyValue", true);
    expected += "CREATE TABLE qmxMatrixStyles (";
    expected += indexed("qmxMatrixStyles", "StyleIDX", "style", false);
    expected += indexed("qmxMatrixStyles", "MatrixIDIDX", "MatrixID", true);
    expected += "CREATE TABLE qmxMatrixItems (";
    expected += indexed("qmxMatrixItems", "NumberIDX", "Number", false);
    expected += indexed("qmxMatrixItems", "MatrixIDIDX", "MatrixID", false);
    expected += "CREATE TABLE qmxMatrices (";
    expected += indexed("qmxMatrices", "StyleIDX", "StyleNumber", false);
    expected += indexed("qmxMatrices", "NumberID", "Number", false);
    expected += "CREATE TABLE \"qmxNativeDept\" (";
    expected += "CREATE TABLE \"qmxNativeCat\" (";
    expected += indexed("qmxNativeCat", "NavIDIDX", "NavID", false);
    expected += indexed("qmxNativeCat", "DepartmentIDX", "DepartmentID", false);
    expected += "CREATE TABLE \"Exchange\" (ID IDENTITY, DateCreated datetime, LastUpdated datetime,";
    expected += keyed("Exchange", "ID");
    expectStatements(expected);
    EXPECT_TRUE(failureLines().isEmpty()) << failureLines().join('\n').toStdString();
    EXPECT_EQ(userLog.messages(LogColor::Purple), QStringList{"Pervasive:TGS Plugin: Creating Exchange Table"});
}

TEST_F(PervasivePluginTest, TheWindWardInstallerRunsInOrderOnAFreshDatabase)
{
    session.setTables(kWindWardTables);
    EXPECT_TRUE(windWard.CreateSyncDatabaseTables(QString(), QString(), false, false));
    QStringList expected = {"CREATE TABLE \"Cartwire\" (", "CREATE TABLE quillbay_mailer ("};
    expected += keyed("quillbay_mailer", "mailid");
    expected += "CREATE TABLE \"qmxMailTemplates\" (templateid IDENTITY,";
    expected += keyed("qmxMailTemplates", "templateid");
    expected += "CREATE TABLE \"qmxAttributes\" (ID identity DEFAULT 0, \"ItemID\" bigint not null,";
    expected += indexed("qmxAttributes", "Itm", "ItemID", true);
    expected += "CREATE TABLE \"qmxWebProductNavigation\" (productnavigation_id varchar(60) NOT NULL PRIMARY KEY,";
    expected += keyed("qmxWebProductNavigation", "ID");
    expected += {"SELECT COLUMN_NAME", "ALTER TABLE \"qmxAttributes\" ADD \"WebCategoryID\" int NOT NULL DEFAULT 0",
                 "ALTER TABLE \"qmxAttributes\" ADD \"WebDepartmentID\" int NOT NULL DEFAULT 0",
                 "CREATE TABLE \"qmxWebCategory\" (id IDENTITY DEFAULT 0, DepartmentID integer NOT NULL,"};
    expected += keyed("qmxWebCategory", "ID");
    expected += "CREATE TABLE \"qmxWebDepartment\" (id IDENTITY DEFAULT 0, Name varchar(30), Code varchar(17))";
    expected += keyed("qmxWebDepartment", "ID");
    // The debug-log table has no ID column to key.
    expected += "CREATE TABLE \"Quillbay_DebugLog\" (logdata varchar(2000), logdate datetime, logtype int, logapp "
                "varchar(50))";
    expected += "CREATE TABLE \"Exchange\" (";
    expected += keyed("Exchange", "ID");
    expectStatements(expected);
    EXPECT_TRUE(failureLines().isEmpty()) << failureLines().join('\n').toStdString();
}

TEST_F(PervasivePluginTest, ASecondRunOfEitherInstallerCreatesNothingAndLogsNoFailure)
{
    session.setTables(kWindWardTables
                      + QStringList{"Cartwire", "quillbay_mailer", "Qmx_MailTemplates", "qmxMailTemplates",
                                    "qmxAttributes", "qmxCategories", "qmxDepartments", "qmxTableID", "qmxMatrixStyles",
                                    "qmxMatrixItems", "qmxMatrices", "qmxNativeDept", "qmxNativeCat",
                                    "qmxWebProductNavigation", "qmxWebCategory", "qmxWebDepartment",
                                    "Quillbay_DebugLog", "Exchange"});
    const QList<QVariantList> indexes = {{"Itm"},      {"TableKeyIDX"}, {"StyleIDX"}, {"MatrixIDIDX"},
                                         {"NumberIDX"}, {"NumberID"},    {"NavIDIDX"}, {"DepartmentIDX"}};
    session.answer("psp_indexes", makeRows({"INDEX_NAME"}, indexes));
    session.answer(
        "fSQLColumns",
        makeRows({"name"},
                 {{"ID"}, {"ItemID"}, {"tgsdepartment"}, {"TGSCategory"}, {"WebCategoryID"}, {"WebDepartmentID"}}));

    EXPECT_TRUE(windWard.CreateSyncDatabaseTables(QString(), QString(), false, true));
    expectStatements({"CALL psp_indexes( , 'qmxAttributes')", "SELECT COLUMN_NAME"});

    session.clear();
    EXPECT_TRUE(tgs.CreateSyncDatabaseTables(QString(), QString(), false, true));
    // Only the index tests, the catalogue and the type upgrades that may always repeat.
    expectStatements({"CALL psp_indexes( , 'qmxAttributes')", "SELECT COLUMN_NAME",
                      "ALTER TABLE qmxAttributes MODIFY ItemID varchar(100)", "ALTER TABLE qmxTableID MODIFY KeyValue",
                      "ALTER TABLE qmxTableID MODIFY TableName", "CALL psp_indexes( , 'qmxTableID')",
                      "CALL psp_indexes( , 'qmxMatrixStyles')", "CALL psp_indexes( , 'qmxMatrixStyles')",
                      "CALL psp_indexes( , 'qmxMatrixItems')", "CALL psp_indexes( , 'qmxMatrixItems')",
                      "CALL psp_indexes( , 'qmxMatrices')", "CALL psp_indexes( , 'qmxMatrices')",
                      "CALL psp_indexes( , 'qmxNativeCat')", "CALL psp_indexes( , 'qmxNativeCat')"});
    EXPECT_TRUE(failureLines().isEmpty()) << failureLines().join('\n').toStdString();
    EXPECT_TRUE(userLog.lines.isEmpty()) << userLog.text().toStdString();
}

// The installer's failures are debug lines (and createifNotExists's purple lines); it goes on
// and succeeds.
TEST_F(PervasivePluginTest, InstallerFailuresAreLoggedAndTheNextStepRuns)
{
    session.setTables({"ItemDetail"});
    session.failOn("CREATE TABLE quillbay_mailer", "disk full");
    session.failOn("CREATE TABLE \"Exchange\"", "disk full");
    EXPECT_TRUE(tgs.CreateSyncDatabaseTables(QString(), QString(), false, false));
    EXPECT_TRUE(userLog.messages(LogColor::Red).isEmpty()) << userLog.text().toStdString();
    // No key on a table that was not created.
    EXPECT_TRUE(session.texts().filter("'quillbay_mailer'").isEmpty());
    EXPECT_FALSE(session.texts().filter("CREATE TABLE \"Qmx_MailTemplates\"").isEmpty());
    EXPECT_FALSE(session.texts().filter("CREATE TABLE \"qmxNativeCat\"").isEmpty());
    EXPECT_EQ(failureLines().size(), 1);
    EXPECT_TRUE(userLog.messages(LogColor::Purple).contains("Pervasive:TGS Plugin: disk full"))
        << userLog.text().toStdString();
}

TEST_F(PervasivePluginTest, TheGeneralStoreVersionFollowsTheTopSzColumn)
{
    struct Case {
        const char* name;
        QStringList failing;
        int version;
        int statements;
    };
    const Case cases[] = {
        {"TOP works", {}, 11, 1},
        {"LIMIT works", {"SELECT TOP 1"}, 11, 2},
        {"no TopSz column", {"TopSz"}, 10, 2},
    };
    for (const Case& c : cases) {
        RecordingSession db(kConnection);
        for (const QString& fragment : c.failing)
            db.failOn(fragment, "Invalid column name: 'TopSz'");
        test::UserLogRecorder lines;
        TQuillSyncDAOPluginTGSPervasive plugin(db, log.debugger(), db.tableExistsTest());
        plugin.SetLogger(lines.sink());
        EXPECT_EQ(plugin.GetTGSVersion(), c.version) << c.name;
        EXPECT_EQ(db.texts().size(), c.statements) << c.name;
        // A missing column is the answer, not a fault.
        EXPECT_TRUE(lines.lines.isEmpty()) << c.name;
    }
    EXPECT_EQ(windWard.GetTGSVersion(), 0);
}

// A nullable column is added without a constraint: rows already in the table, and rows
// inserted without the column, are valid.
TEST_F(PervasivePluginTest, AColumnIsAddedWithTheNullabilityAsked)
{
    EXPECT_TRUE(tgs.addColumn("Qmx_5AEA1E18", "DoubtUntil", "bigint", true));
    EXPECT_TRUE(windWard.addColumn("qmxAttributes", "Kex_Colour", "varchar(255)", false));
    EXPECT_TRUE(tgs.dropColumn("qmxAttributes", "Kex_Colour"));
    EXPECT_EQ(session.texts(),
              (QStringList{"ALTER TABLE \"Qmx_5AEA1E18\" ADD COLUMN \"DoubtUntil\" bigint",
                           "ALTER TABLE \"qmxAttributes\" ADD COLUMN \"Kex_Colour\" varchar(255) NOT NULL",
                           "ALTER TABLE \"qmxAttributes\" DROP COLUMN \"Kex_Colour\""}));
}

TEST_F(PervasivePluginTest, AnOrderQueuesItsMailsFromThePluginsTemplateTable)
{
    TQuillmartWebOrder order;
    order.Number = "W1001";
    order.Date = QDateTime(QDate(2024, 3, 1), QTime(18, 0));
    order.Data = "<Order/>";
    order.SendThankYouEmail = true;
    EXPECT_TRUE(tgs.insertWebOrder(order));
    ASSERT_EQ(session.texts().size(), 2);
    EXPECT_EQ(session.statements().first().parameters.items().size(), 5);
    EXPECT_EQ(session.texts().at(1),
              "INSERT INTO quillbay_mailer  (mailto, mailweborder, mailtemplate, mailcreated,maillastretry, "
              "mailvariables,maillasthandler,maillaststatus,mailretries)  SELECT '', @@IDENTITY, templatefile, "
              "'2024-03-01 17:05:09','2024-02-29 17:05:09','',0,0,0  FROM \"Qmx_MailTemplates\" WHERE templatefile "
              "LIKE 'thankyou%'");
}

TEST(PervasiveFacadeTest, TheWindWardTablesDecideBetweenTheTwoPlugins)
{
    struct Case {
        const char* name;
        QStringList tables;
        DAOPluginKind kind;
        const char* pluginName;
    };
    const Case cases[] = {
        {"WindWard S5", kWindWardTables, DAOPluginKind::WindWardS5Pervasive, "Pervasive:WindWardS5"},
        {"The General Store", {"ItemDetail", "InvPrice"}, DAOPluginKind::TGSPervasive, "Pervasive:TGS"},
    };
    for (const Case& c : cases) {
        RecordingSession session(kConnection);
        session.setTables(c.tables);
        test::DebugLogCapture log;
        test::UserLogRecorder userLog;
        TQuillSyncDAOBase dao(userLog.sink(), log.debugger());
        dao.reconfigure(session);
        ASSERT_EQ(dao.pluginKind(), c.kind) << c.name;
        EXPECT_EQ(dao.myName(), QLatin1String(c.pluginName)) << c.name;
        EXPECT_EQ(dao.databaseType(), "PERVASIVE") << c.name;
        EXPECT_EQ(dao.getDefaultCommandTimeout(), 50) << c.name;
        // Every statement on the connection waits that long for a lock.
        EXPECT_EQ(session.commandTimeout(), 50) << c.name;
        EXPECT_FALSE(log.text().contains("Hunter2")) << c.name;
    }
}

}  // namespace
}  // namespace qmx

// The OpenEdge plugin runs in the field through ODBC only, so it is tested on the exact SQL it
// sends, through the recording session.
#include "dao/plugins/dao_plugin_openedge.h"

#include "dao/dao_base.h"
#include "dao_test_support.h"
#include "recording_session.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace qmx {
namespace {

using test::makeRows;
using test::RecordingSession;

// Every session built for the plugin tests gets this string. Those tests construct the plugin
// themselves, so the string does not choose the back end here; OpenEdgeFacadeTest covers that
// choice with a string of its own.
const QString kConnection = QStringLiteral("Provider=MSDASQL.1;DSN=UnifyPOS;UID=sysprogress;PWD=Hunter2");
// 2024-03-01 17:05:09 as Unix seconds, the fixture's "now".
const QString kNow = QStringLiteral("1709312709");

// The tables of every step of the installer, in the order it creates them.
const QStringList kProgramTables = {"Cartwire",
                                    "quillbay_mailer",
                                    "quillbay_mailertemplates",
                                    "Quillbay_KexTable",
                                    "Quillmart_Images",
                                    "Quillmart_Vouchers",
                                    "Quillmart_WebCategory",
                                    "Quillmart_WebDepartment",
                                    "Quillmart_NatDepartment",
                                    "Quillmart_NatCategory",
                                    "Quillmart_ItemComps",
                                    "Quillmart_Pricelevel",
                                    "Quillmart_3rdlevelcat",
                                    "Quillbay_DebugLog",
                                    "Exchange"};

// The tables numbered by the program at every run, in order.
const QStringList kNavigationTables = {"Quillmart_WebCategory", "Quillmart_WebDepartment", "Quillmart_NatDepartment",
                                       "Quillmart_NatCategory", "Quillmart_ItemComps",     "Quillmart_Pricelevel",
                                       "Quillmart_3rdlevelcat"};

// Wires one plugin to a recording session, a debug log capture and a user log recorder. A test
// sets up tables, answers or failures on the session, calls the plugin, and then reads back the
// statements and log lines. Tests that need several independent runs build their own session and
// plugin inside a loop instead.
class OpenEdgePluginTest : public ::testing::Test {
protected:
    // The plugin takes references or handles from session and log while it is being constructed,
    // so both must already exist. Members are initialised in the order of their declaration, not
    // in the order of this list.
    OpenEdgePluginTest() : session(kConnection), plugin(session, log.debugger(), session.tableExistsTest())
    {
        // User log lines can only be checked once the sink is set. The fixed clock makes every
        // "now" in the SQL equal to kNow, so whole statements can be compared as text.
        plugin.SetLogger(userLog.sink());
        plugin.setClock([] { return QDateTime(QDate(2024, 3, 1), QTime(17, 5, 9)); });
    }

    bool install() { return plugin.CreateSyncDatabaseTables(QStringLiteral("Qmx_00000000_x"), QString(), false, true); }

    // The three numbering statements of one table.
    static QStringList numbering(const QString& table)
    {
        // These are beginnings only, to be used with expectStatements: the trigger statement goes
        // on with a Java body that one test checks separately. The order matters, since the
        // statements are compared by position.
        return {"CREATE SEQUENCE " + table + "_seq START WITH 0, INCREMENT BY 1, NOCYCLE",
                "GRANT UPDATE ON SEQUENCE " + table + "_seq TO pub",
                "CREATE TRIGGER " + table + "_trigger BEFORE INSERT ON " + table + " REFERENCING NEWROW"};
    }

    // Each statement, in order, must begin with its fragment.
    void expectStatements(const QStringList& beginnings) const
    {
        // The loop stops at the end of the shorter list, so a missing or surplus statement cannot
        // cause a read past the end. The size check after it then reports the difference and
        // prints all the statements sent.
        const QStringList texts = session.texts();
        for (qsizetype i = 0; i < std::min(texts.size(), beginnings.size()); ++i)
            EXPECT_TRUE(texts.at(i).startsWith(beginnings.at(i))) << i << ": " << texts.at(i).toStdString();
        EXPECT_EQ(texts.size(), beginnings.size()) << texts.join(QStringLiteral("\n---\n")).toStdString();
    }

    // Keep plugin last: it is built from session and log, and being declared last it is also
    // destroyed first, while the objects it was given still exist.
    RecordingSession session;
    test::DebugLogCapture log;
    test::UserLogRecorder userLog;
    TQuillSyncDAOPluginOpenProgress plugin;
};

// One row of a table of expectations. The calls run while the array is being built, so all results
// exist before the first comparison, and name tells which row failed.
struct TextCase {
    const char* name;
    QString actual;
    QString expected;
};

// Column names are quoted in each case here, table names only when they hold a character such as a
// blank, a hyphen or a quote. A quote inside a name is doubled, so the whole text remains one
// identifier. In string literals the single quote is doubled and the backslash passes through
// unchanged.
TEST_F(OpenEdgePluginTest, SpeaksTheOpenEdgeDialect)
{
    const TextCase cases[] = {
        {"column quoted", plugin.escapeColumnName("Item"), "\"Item\""},
        {"column quote doubled", plugin.escapeColumnName("a\"b"), "\"a\"\"b\""},
        {"table bare", plugin.escapeTableName("Item"), "Item"},
        {"owner kept bare", plugin.escapeTableName("PUB.Item"), "PUB.Item"},
        {"table with a blank quoted", plugin.escapeTableName("Item Detail"), "\"Item Detail\""},
        {"hyphenated table quoted", plugin.escapeTableName("cust-num"), "\"cust-num\""},
        {"injected table stays one name", plugin.escapeTableName("x\" ; DROP TABLE Item --"),
         "\"x\"\" ; DROP TABLE Item --\""},
        {"string", plugin.escapeString("O'Neil \\x"), "'O''Neil \\x'"},
        {"length", plugin.columnLengthSQL("Descrpt"), "LENGTH(Descrpt)"},
        {"null replacement", plugin.isNullSQL("Checksum", "0"), "IFNULL(Checksum, 0)"},
        {"concatenation", plugin.concatenationSQL({"'a'", "?"}), "('a' || ?)"},
        {"text", plugin.convertToTextSQL("ItemNum"), "CAST(ItemNum AS VARCHAR(255))"},
        {"change stamps are seconds already", plugin.convertToDateTimeSQL("LastUpdated"), "LastUpdated"},
        {"now", plugin.currentDateTimeSQL(), kNow},
        {"top", plugin.topSQL(1), "TOP 1 "},
        {"no limit", plugin.limitSQL(1), ""},
        {"no lock hint", plugin.withNoLock("Item"), "Item"},
        {"integer key joined as it is", plugin.castToCacheKeySQL("Item.ID", CacheKeyColumn{CacheKeyType::Integer}), "Item.ID"},
        {"text key joined as it is", plugin.castToCacheKeySQL("Item.ItemNum", CacheKeyColumn{CacheKeyType::Text}), "Item.ItemNum"},
        {"checksum key", plugin.checksumToString("CheckSumID", db::FieldKind::Text), "CheckSumID"},
        {"connection test", plugin.connectionPresentSQL(), "SELECT TOP 1 ItemNum FROM Item"},
        {"name", plugin.myName(), "OpenEdge"},
        {"type", plugin.databaseType(), "OPENPROGRESS"},
        {"attribute table", plugin.KexTableName(), "Quillbay_KexTable"},
        {"attribute types", plugin.getAttributeTypes().join(','), "bit,varchar(255),integer,date,float"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;
    // Without LIMIT support the row count has to be given by topSQL at the start of the SELECT,
    // which is why limitSQL gives an empty text in the cases above.
    EXPECT_FALSE(plugin.supportsRightOuterJoin());
    EXPECT_FALSE(plugin.supportsLimit());
    EXPECT_EQ(plugin.getDefaultCommandTimeout(), 30);
}

// The date and time shown by the value are counted as if they were UTC, whatever zone it carries.
// Midnight of 1970-01-02 in a zone nine hours ahead gives 86400, although the true instant would
// be 54000. The result has no quotes because the columns hold numbers, and an invalid date becomes
// the word NULL, also without quotes.
TEST_F(OpenEdgePluginTest, DatesAreUnquotedUnixSecondsOfTheClockReading)
{
    const TextCase cases[] = {
        {"epoch", plugin.formatDate(QDateTime(QDate(1970, 1, 1), QTime(0, 0))), "0"},
        {"noon", plugin.formatDate(QDateTime(QDate(1970, 1, 1), QTime(12, 0))), "43200"},
        {"the fixture's now", plugin.formatDate(QDateTime(QDate(2024, 3, 1), QTime(17, 5, 9))), kNow},
        {"half a second rounds up", plugin.formatDate(QDateTime(QDate(1970, 1, 1), QTime(0, 0, 1, 500))), "2"},
        {"before 1970", plugin.formatDate(QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59))), "-1"},
        // The caller decides the zone: the reading is taken as it is.
        {"no zone change", plugin.formatDate(QDateTime(QDate(1970, 1, 2), QTime(0, 0), QTimeZone(9 * 3600))), "86400"},
        {"missing date", plugin.formatDate(QDateTime()), "NULL"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;
}

// The name is built from "Qmx_", eight hex digits for the profile and the table name in lower case
// without punctuation or blanks: "Item-Detail 2" becomes "itemdetail2". Existing cache tables are
// found by this name, so a change to the rule would leave them unused under their old names.
TEST_F(OpenEdgePluginTest, CacheTablesAreNamedByTheCrcOfTheProfile)
{
    const TextCase cases[] = {
        {"default profile", plugin.formatInternalTableName("Item", "Default"), "Qmx_E35E00DF_item"},
        {"no profile", plugin.formatInternalTableName("quillmart_picturedetails", ""),
         "Qmx_00000000_quillmartpicturedetails"},
        {"names normalised", plugin.formatInternalTableName("Item-Detail 2", "My Shop!"), "Qmx_7C44AC27_itemdetail2"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;
}

// Two inputs shape the table. The kind decides the key: IMAGE takes a text key and an extra
// PictureStates column, TABLE takes a BIGINT key. The checksum field decides the type of Checksum:
// with LastUpdated it is an INTEGER, because change stamps are plain seconds, and without a field
// it is varchar(250).
TEST_F(OpenEdgePluginTest, CreatesCacheTablesByTableKindAndChecksumField)
{
    struct Case {
        const char* type;
        const char* checksumField;
        QString sql;
    };
    const Case cases[] = {
        {"IMAGE", "",
         "CREATE TABLE \"Qmx_E35E00DF_productimages\" (CheckSumID varchar(255) NOT NULL PRIMARY KEY, PictureStates "
         "varchar(150) NOT NULL, Checksum varchar(250) NOT NULL)"},
        {"TABLE", "",
         "CREATE TABLE \"Qmx_E35E00DF_productimages\" (CheckSumID BIGINT NOT NULL PRIMARY KEY, Checksum varchar(250) "
         "NOT NULL)"},
        {"TABLE", "LastUpdated",
         "CREATE TABLE \"Qmx_E35E00DF_productimages\" (CheckSumID BIGINT NOT NULL PRIMARY KEY, Checksum INTEGER NOT "
         "NULL)"},
    };
    for (const Case& c : cases) {
        // Drops the statement of the previous case, so that the list compared below holds just the
        // one this case sends.
        session.clear();
        EXPECT_TRUE(plugin.CreateCacheTable("Qmx_E35E00DF_productimages", c.checksumField, c.type, "ProductImages", std::nullopt));
        EXPECT_EQ(session.texts(), QStringList{c.sql}) << c.type << " " << c.checksumField;
    }

    // A refused CREATE TABLE must come back as false, not as an exception, and leave exactly one
    // line with the database's message in the debug log.
    session.failOn("CREATE TABLE", "Table/View/Synonym already exists");
    EXPECT_FALSE(plugin.CreateCacheTable("Qmx_E35E00DF_item", "", "TABLE", "Item", std::nullopt));
    EXPECT_EQ(log.messages().filter("already exists").size(), 1) << log.text().toStdString();
}

// The select has two CASE expressions over COLTYPE, one for the numeric xtype and one for the type
// name. A CASE takes its first matching branch, so with the plain integer branch in front a column
// of subtype 5 would come out as 52 and never as 59.
TEST_F(OpenEdgePluginTest, TheCatalogueSelectListsTheTablesAndMapsEveryColumnType)
{
    const QString sql = plugin.getTablesColumnsSQL({"Item", "Customer"});
    EXPECT_TRUE(sql.startsWith("SELECT COL as \"name\", WIDTH as \"Length\", TBL as \"table_name\", CASE"));
    EXPECT_TRUE(sql.endsWith("FROM sysprogress.SYSCOLUMNS_FULL WHERE TBL IN ('Item','Customer')")) << sql.toStdString();
    // The 64-bit subtype must be tested before every other integer.
    EXPECT_LT(sql.indexOf("WHEN COLTYPE = 'integer' AND COL_SUBTYPE = 5 THEN 59"),
              sql.indexOf("WHEN COLTYPE = 'integer' THEN 52"));
    // The pairs cover both CASE expressions: a numeric column, for instance, gives 59 as its xtype
    // and 'Integer' as its type. The ELSE branches give a type that is not listed 0 and 'Unknown',
    // so its column still appears in the result.
    for (const char* pair :
         {"'numeric' THEN 59", "'float' THEN 62", "'varchar' THEN 231", "'bigint' THEN 127", "'lvarchar' THEN 99",
          "'date' THEN 61", "'bit' THEN 104", "ELSE 0 END as \"xtype\"", "'numeric' THEN 'Integer'",
          "'varchar' THEN 'String'", "'lvarchar' THEN 'Text'", "'date' THEN 'DateTime'", "'bit' THEN 'Boolean'",
          "'float' THEN 'Float'", "ELSE 'Unknown' END as \"type\""})
        EXPECT_TRUE(sql.contains(QLatin1String(pair))) << pair;

    // The query for one table has the same IN form with a single name, whose quote is doubled. An
    // empty list becomes IN (NULL), which is valid SQL and matches no row, whereas empty brackets
    // would be a syntax error.
    EXPECT_TRUE(plugin.getTableColumnsSQL("O'Brien").endsWith("WHERE TBL IN ('O''Brien')"));
    EXPECT_TRUE(plugin.getTablesColumnsSQL({}).endsWith("WHERE TBL IN (NULL)"));
}

TEST_F(OpenEdgePluginTest, ListsTheTablesOfThePubSchema)
{
    session.answer("sysprogress.systables", makeRows({"TBL"}, {{"Item"}, {"Quillbay_KexTable"}}));
    // The list starts with an entry that is not in the answer, to show that GetTableNames replaces
    // the contents and does not append to them.
    QStringList tables = {"stale"};
    EXPECT_TRUE(plugin.GetTableNames(tables));
    EXPECT_EQ(tables, (QStringList{"Item", "Quillbay_KexTable"}));
    EXPECT_EQ(session.texts(), QStringList{"SELECT TBL FROM sysprogress.systables WHERE owner='Pub'"});
}

// Only Item exists, so every step has to create its table. The expected list is built in the
// installer's own order, with the three numbering statements directly after the table they belong
// to. A new step in the installer needs its entry at the same place here, because the comparison
// goes by position.
TEST_F(OpenEdgePluginTest, AFreshDatabaseRunsTheWholeInstallerInOrder)
{
    // Item has to be there because the attribute table is filled from it later in the run.
    session.setTables({"Item"});
    EXPECT_TRUE(install());
    QStringList expected = {
        "CREATE TABLE Cartwire (id BIGINT PRIMARY KEY DEFAULT 1, webusernamefield int default 0, webpasswordfield int "
        "default 5)",
        "CREATE TABLE quillbay_mailer (mailid BIGINT PRIMARY KEY DEFAULT -1,"};
    // For the mail, attribute, image and voucher tables, numbering follows the creation and is
    // left out when the table is already there; the navigation tables get it on every run.
    expected += numbering("quillbay_mailer");
    expected += "CREATE TABLE quillbay_mailertemplates (templateid BIGINT PRIMARY KEY DEFAULT -1,";
    expected += numbering("quillbay_mailertemplates");
    expected += "CREATE TABLE \"Quillbay_KexTable\" (\"ItemID\" BIGINT PRIMARY KEY DEFAULT -1,";
    expected += numbering("Quillbay_KexTable");
    // The session has no catalogue rows to give here, so no column counts as present and all five
    // additions follow, even though the table was created a moment ago.
    expected += "SELECT COL as \"name\"";  // the catalogue, for the column upgrades
    for (const char* column :
         {"\"PhotoID\" bigint NOT NULL default 0", "\"DeptNum\" INT NOT NULL DEFAULT 0",
          "\"DeptNumChanged\" BIT NOT NULL default 0", "\"SubDeptNum\" varchar(6) NOT NULL default ''",
          "\"SubDeptNumChanged\" BIT NOT NULL default 0"})
        expected += QStringLiteral("ALTER TABLE PUB.Quillbay_KexTable ADD ") + QLatin1String(column);
    expected += "CREATE TABLE \"Quillmart_Images\" (ID BIGINT PRIMARY KEY DEFAULT -1,";
    expected += numbering("Quillmart_Images");
    expected += "CREATE TABLE Quillmart_Vouchers (voucher_id BIGINT PRIMARY KEY DEFAULT -1,";
    expected += numbering("Quillmart_Vouchers");
    // The leading blank belongs to the statement: the comparison uses startsWith, so without it
    // this entry would not match.
    expected += " INSERT INTO Quillbay_KexTable (ItemNum, Descrpt, PackNum) SELECT Item.ItemNum,";
    // The installer quotes the names of the Web and Nat tables in CREATE TABLE and leaves the
    // other three bare. The numbering statements use the bare name for all seven.
    for (const QString& table : kNavigationTables) {
        expected += (table.startsWith("Quillmart_Web") || table.startsWith("Quillmart_Nat"))
                        ? "CREATE TABLE \"" + table + "\" ("
                        : "CREATE TABLE " + table + " (";
        expected += numbering(table);
    }
    // The last two tables get no sequence or trigger. The log table has no key column, and an
    // Exchange row takes its ID from the web order.
    expected +=
        "CREATE TABLE Quillbay_DebugLog (logdata CLOB, logdate varchar(50), logtype integer, logapp varchar(50))";
    expected += "CREATE TABLE Exchange (ID BIGINT PRIMARY KEY, DateCreated BIGINT, LastUpdated BIGINT, ProcessorCode "
                "varchar(50), Data VARCHAR(30000), Status integer default 0, Comment varchar(255))";
    expectStatements(expected);
    // Success and failure lines of the installer are both purple, so an empty red list alone would
    // prove little. The exact statement list above and the success line below complete the check.
    EXPECT_TRUE(userLog.messages(LogColor::Red).isEmpty()) << userLog.text().toStdString();
    EXPECT_TRUE(userLog.messages(LogColor::Purple).contains("OpenEdge Plugin: Exchange table created OK "));
}

// All the program's tables exist, yet the trigger is still sent, because the navigation tables are
// numbered on every run. Its Java body reads the first column of the new row, compares it with 1
// and can set it to the next value of the table's own sequence.
TEST_F(OpenEdgePluginTest, TheTriggerNumbersOnlyRowsWithoutAKeyFromTheTablesSequence)
{
    session.setTables(kProgramTables);
    // The return value is not checked, since only the text of the trigger matters in this test.
    install();
    const QStringList triggers = session.texts().filter("CREATE TRIGGER Quillmart_Pricelevel_trigger");
    // A fatal check, because first() below must not be called on an empty list.
    ASSERT_EQ(triggers.size(), 1);
    const QString& trigger = triggers.first();
    EXPECT_TRUE(trigger.contains("\nIMPORT\nimport java.sql.*;\n"));
    EXPECT_TRUE(trigger.contains("NEWROW.getValue(1, BIGINT)"));
    EXPECT_TRUE(trigger.contains("<= 1"));
    EXPECT_TRUE(trigger.contains("\"SELECT TOP 1 Quillmart_Pricelevel_seq.NEXTVAL FROM SYSPROGRESS.SYSCALCTABLE\""));
    EXPECT_TRUE(trigger.contains("NEWROW.setValue(1, value)"));
}

// With all tables and columns in place, three things remain: the catalogue is read, the items are
// copied, and the navigation tables are numbered again. The refusals for existing sequences and
// triggers must neither stop the run nor show in the user log.
TEST_F(OpenEdgePluginTest, ASecondRunCreatesNothingAndKeepsAlreadyExistOutOfTheUserLog)
{
    session.setTables(QStringList{"Item"} + kProgramTables);
    session.answer(
        "SYSCOLUMNS_FULL",
        makeRows({"name"},
                 {{"ItemID"}, {"PhotoID"}, {"DeptNum"}, {"DeptNumChanged"}, {"SubDeptNum"}, {"SubDeptNumChanged"}}));
    // After the refused sequence the installer must still send the grant and the trigger of the
    // same table, which is why the full numbering of each navigation table is expected below.
    session.failOn("CREATE SEQUENCE", "Sequence already exists (7561)");
    session.failOn("CREATE TRIGGER", "Trigger already exists (7580)");
    EXPECT_TRUE(install());

    QStringList expected = {"SELECT COL as \"name\"", " INSERT INTO Quillbay_KexTable"};
    for (const QString& table : kNavigationTables)
        expected += numbering(table);
    expectStatements(expected);
    EXPECT_FALSE(userLog.text().contains("Exception")) << userLog.text().toStdString();
    EXPECT_FALSE(userLog.text().contains("already exist")) << userLog.text().toStdString();
}

// CreateKexTable is called alone on a database that already has the table, so the only changes to
// its structure are the added columns. In the first case "photoid" counts as PhotoID and DeptNum
// is present, which leaves three of the five to add.
TEST_F(OpenEdgePluginTest, AnOlderAttributeTableGetsOnlyTheColumnsItLacks)
{
    struct Case {
        const char* name;
        QList<QVariantList> catalogue;
        bool catalogueFails;
        QStringList added;
    };
    const QStringList all = {"PhotoID", "DeptNum", "DeptNumChanged", "SubDeptNum", "SubDeptNumChanged"};
    const Case cases[] = {
        {"names compared without case",
         {{"ItemID"}, {"photoid"}, {"DeptNum"}},
         false,
         {"DeptNumChanged", "SubDeptNum", "SubDeptNumChanged"}},
        {"nothing missing",
         {{"PhotoID"}, {"DeptNum"}, {"DeptNumChanged"}, {"SubDeptNum"}, {"SubDeptNumChanged"}},
         false,
         {}},
        // Nothing is skipped on a guess: each addition is tried and fails on its own.
        {"catalogue unreadable", {}, true, all},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh session: recorded statements, prepared answers and failures
        // would otherwise carry over into the next one.
        RecordingSession db(kConnection);
        db.setTables(QStringList{"Item"} + kProgramTables);
        if (!c.catalogue.isEmpty())
            db.answer("SYSCOLUMNS_FULL", makeRows({"name"}, c.catalogue));
        if (c.catalogueFails)
            db.failOn("SYSCOLUMNS_FULL", "catalogue locked");
        TQuillSyncDAOPluginOpenProgress openEdge(db, log.debugger(), db.tableExistsTest());
        openEdge.CreateKexTable();
        QStringList added;
        // The table name in this statement is not quoted, so the text between the first two quotes
        // is the column: from ADD "DeptNum" INT it takes DeptNum.
        for (const QString& statement : db.texts().filter("ALTER TABLE PUB.Quillbay_KexTable ADD "))
            added.append(statement.section(QLatin1Char('"'), 1, 1));
        EXPECT_EQ(added, c.added) << c.name;
    }
}

// Each case lets one statement fail and checks three things: the result of the installer, the
// purple line with the database's message, and a later statement that shows the run went on.
TEST_F(OpenEdgePluginTest, FailuresAreLoggedInPurpleAndOnlyTheDebugLogOrTheInboxEndsTheInstaller)
{
    // stillRun is the beginning of a statement that comes after the failing one. It is null where
    // the failure ends the run with false, as there is then no later statement to look for.
    struct Case {
        const char* name;
        const char* failingFragment;
        bool result;
        const char* logged;
        const char* stillRun;
    };
    const Case cases[] = {
        {"sequence refused", "CREATE SEQUENCE", true, "Exception whilst creating sequence denied",
         "CREATE TABLE Exchange"},
        {"grant refused", "GRANT UPDATE", true, "Exception whilst granting sequence denied", "CREATE TABLE Exchange"},
        {"trigger refused", "CREATE TRIGGER", true, "Exception whilst creating trigger: denied",
         "CREATE TABLE Exchange"},
        {"login table refused", "CREATE TABLE Cartwire", true, "Exception during creation of Cartwire table..denied",
         "CREATE TABLE quillbay_mailer"},
        {"mail queue refused", "CREATE TABLE quillbay_mailer", true,
         "Exception during creation of QmxMail table..denied", "CREATE TABLE \"Quillbay_KexTable\""},
        {"attribute table refused", "CREATE TABLE \"Quillbay_KexTable\"", true, "Failed to create Kex table: denied",
         "CREATE TABLE \"Quillmart_Images\""},
        {"items not copied", "INSERT INTO Quillbay_KexTable", true, "Failed to populate Kex table: denied",
         "CREATE TABLE \"Quillmart_WebCategory\""},
        {"debug log refused", "CREATE TABLE Quillbay_DebugLog", false,
         "Exception encountered during main DB routines: denied", nullptr},
        {"inbox refused", "CREATE TABLE Exchange", false, "Exception encountered during main DB routines: denied",
         nullptr},
    };
    for (const Case& c : cases) {
        RecordingSession db(kConnection);
        db.setTables({"Item"});
        // The fragment may fit more than one statement: "CREATE TABLE quillbay_mailer" is also how
        // the creation of quillbay_mailertemplates begins.
        db.failOn(QString::fromLatin1(c.failingFragment), "denied");
        test::UserLogRecorder lines;
        TQuillSyncDAOPluginOpenProgress openEdge(db, log.debugger(), db.tableExistsTest());
        openEdge.SetLogger(lines.sink());
        EXPECT_EQ(openEdge.CreateSyncDatabaseTables(QString(), QString(), false, false), c.result) << c.name;
        EXPECT_TRUE(lines.messages(LogColor::Purple).contains(QStringLiteral("OpenEdge Plugin: ") + c.logged))
            << c.name << "\n"
            << lines.text().toStdString();
        // The null check is needed: a null pointer would become an empty fragment, which every
        // statement contains, and the check would then pass without proving anything.
        if (c.stillRun) {
            EXPECT_FALSE(db.texts().filter(QString::fromLatin1(c.stillRun)).isEmpty()) << c.name;
        }
    }
}

// Adds a web order that is complete except for the thank-you mail, which each test switches on if
// it needs it.
class OpenEdgeOrderTest : public OpenEdgePluginTest {
protected:
    OpenEdgeOrderTest()
    {
        order.Number = QStringLiteral("W1001");
        order.RemoteID = 4711;
        // The two dates differ by an hour on purpose. A row written from Date would hold
        // 1709316000 instead of the expected 1709312400, so mixing them up shows at once.
        order.Date = QDateTime(QDate(2024, 3, 1), QTime(18, 0));
        order.UTCDate = QDateTime(QDate(2024, 3, 1), QTime(17, 0));
        // The quotes in the text show that the data is bound as a parameter and arrives unchanged;
        // in a literal they would have to be doubled.
        order.Data = QStringLiteral("<Order source='shop'>O'Neil</Order>");
    }

    TQuillmartWebOrder order;
};

// Compared for equality, including the line breaks and blanks, so a mere change of layout in the
// plugin's statement has to be repeated here.
const QString kInboxInsert =
    QStringLiteral("INSERT INTO Exchange (ID, Comment,Data,ProcessorCode,DateCreated,LastUpdated) "
                   "\n VALUES \n (:ID, :Comment, :Data, :ProcessorCode, :DateCreated, "
                   ":LastUpdated)");
// The select makes one queue row for each template whose file name begins with "thankyou", and
// none if there is no such template. The creation time is the fixture's clock, so a plugin without
// that clock would not produce this text. kNow must stay defined above, as constants of one source
// file are initialised in order.
const QString kMailInsert =
    QStringLiteral(
        "INSERT INTO quillbay_mailer  (mailweborder, mailtemplate, mailcreated)  SELECT 4711, templatefile, ")
    + kNow + QStringLiteral("  FROM quillbay_mailertemplates WHERE templatefile LIKE 'thankyou%'");

// RemoteID becomes the key of the inbox row, while the order number goes into Comment. Both date
// columns take the order's UTC time and not the clock, which stands 309 seconds later. Only the
// mail row uses the clock.
TEST_F(OpenEdgeOrderTest, TheInboxRowTakesTheWebOrderIdAndTheUtcTimeInSeconds)
{
    order.SendThankYouEmail = true;
    EXPECT_TRUE(plugin.insertWebOrder(order));
    // Fatal, because the parameters are read from the first statement next and there has to be
    // one.
    ASSERT_EQ(session.texts(), (QStringList{kInboxInsert, kMailInsert}));
    EXPECT_EQ(session.transactionSteps(), (QStringList{"BEGIN", "COMMIT"}));

    // The parameters are checked by position, so their names are compared first; otherwise a
    // changed order would show up as puzzling wrong values.
    const auto& bound = session.statements().first().parameters.items();
    QStringList names;
    for (const auto& item : bound)
        names.append(item.first);
    EXPECT_EQ(names, (QStringList{":ID", ":Comment", ":Data", ":ProcessorCode", ":DateCreated", ":LastUpdated"}));
    const qint64 utcSeconds = 1709312400;  // 2024-03-01 17:00:00
    EXPECT_EQ(bound.at(0).second.toInt(), 4711);
    EXPECT_EQ(bound.at(1).second.toString(), order.Number);
    EXPECT_EQ(bound.at(2).second.toString(), order.Data);
    EXPECT_EQ(bound.at(3).second.toString(), "Quillbay");
    EXPECT_EQ(bound.at(4).second.toLongLong(), utcSeconds);
    EXPECT_EQ(bound.at(5).second.toLongLong(), utcSeconds);
    EXPECT_TRUE(userLog.messages(LogColor::Purple)
                    .contains("OpenEdge Plugin: Mail Engine Integration is enabled.. scheduling thank you email"));
}

// The order keeps the default of its mail flag, which is off. The user log still gets a line, so
// that the absence of a mail can be explained.
TEST_F(OpenEdgeOrderTest, WithoutTheThankYouMailOnlyTheInboxRowIsWritten)
{
    EXPECT_TRUE(plugin.insertWebOrder(order));
    EXPECT_EQ(session.texts(), QStringList{kInboxInsert});
    EXPECT_TRUE(userLog.messages(LogColor::Purple).contains("OpenEdge Plugin: Mail Engine Integration is DISABLED"));
}

// The order counts as kept only if its insert raises no error and reports a stored row. Only then
// is the mail tried, and a failure there is logged but still ends in COMMIT.
TEST_F(OpenEdgeOrderTest, AFailedStepIsLoggedAndOnlyARefusedMailKeepsTheOrder)
{
    // failingFragment is null when no statement is to fail, and rowsInserted is what the session
    // reports as affected rows. The last case combines the two: the insert runs without an error
    // but stores nothing, so the order is rolled back without a red line.
    struct Case {
        const char* name;
        const char* failingFragment;
        int rowsInserted;
        QStringList statements;
        QStringList redLines;
        bool kept;
    };
    const Case cases[] = {
        // The key of an order inserted twice refuses the second row.
        {"order already in the inbox", "INSERT INTO Exchange", 1, {kInboxInsert},
         {"OpenEdge Plugin: insertWeborder: duplicate key"}, false},
        // A broken mail queue must not keep the order off the POS.
        {"mail queue refused", "INSERT INTO quillbay_mailer", 1, {kInboxInsert, kMailInsert},
         {QStringLiteral("OpenEdge Plugin: insertWeborder: the thank-you mails of order %1 could not be queued, so "
                         "its customer gets none; the order itself was imported : duplicate key")
              .arg(order.Number)},
         true},
        {"no row stored", nullptr, 0, {kInboxInsert}, {}, false},
    };
    for (const Case& c : cases) {
        RecordingSession db(kConnection);
        if (c.failingFragment)
            db.failOn(QString::fromLatin1(c.failingFragment), "duplicate key");
        db.setRowsAffected(c.rowsInserted);
        test::UserLogRecorder lines;
        TQuillSyncDAOPluginOpenProgress openEdge(db, log.debugger(), db.tableExistsTest());
        openEdge.SetLogger(lines.sink());
        openEdge.setClock([] { return QDateTime(QDate(2024, 3, 1), QTime(17, 5, 9)); });
        // The mail is switched on in all cases, so the lists with only the inbox insert prove that
        // no mail is queued for an order that was not stored.
        order.SendThankYouEmail = true;
        EXPECT_EQ(openEdge.insertWebOrder(order), c.kept) << c.name;
        EXPECT_EQ(db.texts(), c.statements) << c.name;
        // Each run opens one transaction and closes it once; the outcome has to agree with the
        // returned value.
        EXPECT_EQ(db.transactionSteps(), (QStringList{"BEGIN", c.kept ? "COMMIT" : "ROLLBACK"})) << c.name;
        EXPECT_EQ(lines.messages(LogColor::Red), c.redLines) << c.name;
    }
}

// The fixture's Date stays valid, so this also shows that the plugin does not fall back on it: the
// UTC date alone decides. The user gets one red line and the session receives no statement.
TEST_F(OpenEdgeOrderTest, AnOrderWithoutADateIsRefusedBeforeAnythingIsWritten)
{
    order.UTCDate = QDateTime();
    EXPECT_FALSE(plugin.insertWebOrder(order));
    EXPECT_TRUE(session.texts().isEmpty());
    EXPECT_EQ(userLog.messages(LogColor::Red).size(), 1);
}

TEST_F(OpenEdgeOrderTest, TheMailQueueSelectComparesSeconds)
{
    // The oldest mail still selected is seven days old: 1709312709 less 604800 seconds is
    // 1708707909. The times are bare numbers, and the query holds no single quote at all, so none
    // can have been written as a text literal.
    const QString sql = plugin.getMailerQuerySQL();
    EXPECT_TRUE(sql.contains("(quillbay_mailer.maillastretry < " + kNow + ")")) << sql.toStdString();
    EXPECT_TRUE(sql.contains("mailcreated > 1708707909 ")) << sql.toStdString();
    EXPECT_FALSE(sql.contains(QLatin1Char('\'')));
}

// Despite the name of the function the blanks go in front, so that "7" becomes two blanks and a 7.
// Longer numbers are kept whole and an empty one becomes three blanks. The function is static, so
// no fixture is needed.
TEST(OpenEdgeUnifyRPadTest, PadsSubDepartmentNumbersToThreeCharacters)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", "   "}, {"7", "  7"}, {"12", " 12"}, {"123", "123"}, {"1234", "1234"}};
    for (const auto& [text, padded] : cases)
        EXPECT_EQ(TQuillSyncDAOPluginOpenProgress::UnifyRPad(text), QLatin1String(padded)) << text;
}

// Only differences are written, and blanks at either end do not count as one. Item 5 gets its new
// description trimmed, with the double blank inside kept, but no department, since " 7" equals
// "7". Item 6 gets no update. Item 7 gets both department numbers in a single statement.
TEST_F(OpenEdgePluginTest, BeforeLoadingItemsChangedItemFactsAreCopiedToTheAttributeTable)
{
    session.answer("NewDescrpt", makeRows({"ItemID", "NewDescrpt", "OldDescrpt", "NewSubDeptNum", "OldSubDeptNum",
                                           "NewDeptNum", "OldDeptNum"},
                                          {{5, "Bob's  Hat ", "Hat", " 7", "7", "3", "3"},
                                           {6, " Same ", "Same", "1", "1", "2", "2"},
                                           {7, "Cap", "Cap", "2", "1", "4", "3"}}));
    plugin.DoKexBeforeLoadItems();
    EXPECT_EQ(session.texts().filter("UPDATE"),
              (QStringList{"UPDATE Pub.Quillbay_KexTable SET Descrpt='Bob''s  Hat' WHERE ItemID=5",
                           "UPDATE Pub.Quillbay_KexTable SET SubDeptNum='2', DeptNum='4' WHERE ItemID=7"}));
}

// Only a column whose flag is set is sent to Item and has its flag cleared: for item 6 the DeptNum
// of 0 is left out. Sub-department numbers are padded to three characters on the way, so "7" is
// written as two blanks and a 7. The clearing has to follow the update of Item, or a refused
// update would lose the change.
TEST_F(OpenEdgePluginTest, AfterACommitChangedDepartmentsReachItemAndOnlyThenAreTheFlagsCleared)
{
    session.answer(
        "FROM Quillbay_KexTABLE",
        makeRows(
            {"ItemID", "SubDeptNumChanged", "SubDeptNum", "DeptNum", "DeptNumChanged", "ItemNum", "PackNum"},
            {{5, true, "7", 3, true, "A'1", 1}, {6, true, "12", 0, false, "B2", 2}, {7, false, "", 9, true, "C3", 1}}));
    // Matches only the update of the third item, so the first two show the normal course in the
    // same run.
    session.failOn("ItemNum='C3'", "Item is locked");
    plugin.DoPostCommitKexTransaction();
    EXPECT_EQ(session.texts().filter("UPDATE"),
              (QStringList{"UPDATE Item SET  DeptNum='3', SubDeptNum='  7' WHERE ItemNum='A''1' AND PackNum='1'",
                           "UPDATE Pub.Quillbay_KexTable SET DeptNumChanged=0, SubDeptNumChanged=0 WHERE ItemID=5",
                           "UPDATE Item SET  SubDeptNum=' 12' WHERE ItemNum='B2' AND PackNum='2'",
                           "UPDATE Pub.Quillbay_KexTable SET SubDeptNumChanged=0 WHERE ItemID=6",
                           // Refused: its flag stays set, so the change is sent again next time.
                           "UPDATE Item SET  DeptNum='9' WHERE ItemNum='C3' AND PackNum='1'"}));
    EXPECT_EQ(userLog.messages(LogColor::Red),
              QStringList{"OpenEdge Plugin: ERROR: Unable to update Item table with Navigation data: Item is locked"});
}

// OpenEdge SQL's form "ALTER TABLE t ADD col type": a column takes NULL unless declared NOT
// NULL, and there is no NULL constraint to write.
TEST_F(OpenEdgePluginTest, AColumnIsAddedInTheDocumentedFormWithTheNullabilityAsked)
{
    // The last argument says whether the column may be NULL. True adds nothing to the statement,
    // false adds NOT NULL.
    EXPECT_TRUE(plugin.addColumn("Qmx_E35E00DF_item", "DoubtUntil", "bigint", true));
    EXPECT_TRUE(plugin.addColumn("Quillbay_KexTable", "Kex_Colour", "varchar(255)", false));
    EXPECT_EQ(session.texts(), (QStringList{"ALTER TABLE Qmx_E35E00DF_item ADD \"DoubtUntil\" bigint",
                                            "ALTER TABLE Quillbay_KexTable ADD \"Kex_Colour\" varchar(255) NOT NULL"}));
}

TEST_F(OpenEdgePluginTest, AttributeEditorStatementsNameTheirColumnsQuoted)
{
    EXPECT_TRUE(plugin.dropColumn("Quillbay_KexTable", "Kex_Colour"));
    // The index name is made of "PK_", the table name in lower case and the column, and it is
    // quoted, while the table after ON stays bare.
    EXPECT_TRUE(plugin.addIndex("Quillbay_KexTable", "ItemNum", "ItemNum", true));
    EXPECT_EQ(session.texts(),
              (QStringList{"ALTER TABLE Quillbay_KexTable DROP COLUMN \"Kex_Colour\"",
                           "CREATE INDEX \"PK_quillbay_kextable_itemnum\" ON Quillbay_KexTable(\"ItemNum\")"}));
    // A refused index is reported by the return value, so the caller does not have to catch an
    // exception.
    session.failOn("CREATE INDEX", "exists");
    EXPECT_FALSE(plugin.addIndex("Quillbay_KexTable", "ItemNum", "ItemNum", false));
}

// The facade on a UnifyPOS connection string, as the program reaches this back end.
class OpenEdgeFacadeTest : public ::testing::Test {
protected:
    // The set-up is here and not in a constructor because ASSERT_EQ returns from its function,
    // which a constructor does not allow. If the wrong plugin is chosen, the test body is skipped.
    void SetUp() override
    {
        // The answer has to be in place before the facade is connected, so that it is there
        // whenever the table list is read.
        session.answer("sysprogress.systables", makeRows({"TBL"}, {{"Item"}, {"Exchange"}}));
        dao.reconfigure(session);
        ASSERT_EQ(dao.pluginKind(), DAOPluginKind::OpenProgress) << userLog.text().toStdString();
    }

    // The data source name is in lower case here and must still lead to this plugin. dao comes
    // last because it is built from the two logs above it.
    RecordingSession session{QStringLiteral("Provider=MSDASQL.1;DSN=unifypos_live;UID=u;PWD=Hunter2")};
    test::DebugLogCapture log;
    test::UserLogRecorder userLog;
    TQuillSyncDAOBase dao{userLog.sink(), log.debugger()};
};

TEST_F(OpenEdgeFacadeTest, AUnifyPosConnectionGetsThePluginAndItsTableList)
{
    EXPECT_EQ(dao.databaseType(), "OPENPROGRESS");
    // Table names are compared without regard to case: the catalogue lists "Exchange". A name
    // missing from that list gives false.
    EXPECT_TRUE(dao.tableExists("exchange"));
    EXPECT_FALSE(dao.tableExists("Customer"));
    EXPECT_FALSE(dao.supportsRightOuterJoin());
    // The password of the connection string must not reach the debug log.
    EXPECT_FALSE(log.text().contains("Hunter2"));
}

// The log table's logdate is varchar(50), and OpenEdge converts no number to text: the date of
// the row, Unix seconds as this back end keeps every date, goes as a text literal.
TEST_F(OpenEdgeFacadeTest, TheDebugLogRowGivesItsDateAsText)
{
    // Removes the statements sent while connecting, so that the count below covers the log row
    // alone.
    session.clear();
    // The facade runs on the real clock, so the test cannot expect one exact value and brackets
    // the written time between two readings.
    const qint64 before = QDateTime::currentDateTime().toSecsSinceEpoch();
    QString error;
    EXPECT_TRUE(dao.insertDebugLogRow(QStringLiteral("a line"), 2, &error)) << error.toStdString();
    ASSERT_EQ(session.texts().size(), 1);
    // The line and its type are bound as parameters, while the date stands in the statement as
    // digits between quotes. The pattern captures those digits and is anchored at both ends, so
    // nothing else may follow.
    const QRegularExpressionMatch insert =
        QRegularExpression(QStringLiteral("^INSERT INTO Quillbay_DebugLog \\(logdata,logapp,logdate,logtype\\) VALUES "
                                          "\\(:logdata,'Cartwire','(\\d+)',:logtype\\)$"))
            .match(session.texts().first());
    ASSERT_TRUE(insert.hasMatch()) << session.texts().first().toStdString();
    // Local time read as if it were UTC, as every date of this back end.
    const qint64 written = insert.captured(1).toLongLong();
    // In a zone one hour ahead of UTC the written number is 3600 larger than the true Unix time,
    // so the offset is added to both bounds. Five seconds of slack on either side allow for
    // rounding and a slow run.
    const qint64 localOffset = QDateTime::currentDateTime().offsetFromUtc();
    EXPECT_GE(written, before + localOffset - 5);
    EXPECT_LE(written, QDateTime::currentDateTime().toSecsSinceEpoch() + localOffset + 5);
}

}  // namespace
}  // namespace qmx

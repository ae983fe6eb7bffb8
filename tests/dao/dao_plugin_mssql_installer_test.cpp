/*
 * Runs the table installer of the MSSQL plugin on a recording session and checks the SQL it sends,
 * the order of the statements and what reaches the debug log and the user log. A test first sets
 * the tables that count as present and the statements that shall fail, then calls the installer,
 * then reads the recorded texts. Failures come in three grades: tolerated steps leave a debug
 * line, a refused order table gives a red user line, and raising steps end the run with an
 * exception. Further tests cover exact statement texts, column lists, the POS buttons and the
 * spelling of names.
 */
#include "dao/plugins/dao_plugin_mssql.h"

#include "dao_plugin_mssql_fixture.h"
#include "platform/db/database_error.h"
#include "platform/qt_printers.h"

#include <QImage>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace qmx {
namespace {

using test::RecordingSession;

// Handed to the installer as an argument, and also the last entry of kProgramTables. The two must
// agree, or the test of an installed database would see this table being created.
const QString kImageTable = QStringLiteral("Cartlane_quillmartpicturedetails");

// A Retail Management System database before the first install.
const QStringList kPosTables = {"Customer", "Item", "CustomButtons"};

// Every table the installer creates.
const QStringList kProgramTables = {
    "Cartwire", "quillbay_kextable", "Quillmart_WebProductNavigation", "Quillmart_WebCategory",
    "Quillmart_WebDepartment", "Quillmart_ProductNavigation", "quillbay_applicationsettings", "quillmart_weborderdetail",
    "quillbay_mailertemplates", "quillbay_mailer", "quillmart_productphotos", "Quillbay_CategoryPictures",
    "Quillbay_DebugLog", "Exchange", "quillmart_weborder", "Cartlane_quillmartpicturedetails"};

// Adds the installer call and the checks on recorded statements to the shared fixture. googletest
// builds a new object for each test, so tables and failures set in one test do not reach the next.
class MSSQLInstallerTest : public test::MSSQLPluginTest {
protected:
    // Logging is on by default because the log table and the purge of its old rows are sent only
    // then. Tests that pass false see neither.
    bool install(bool debugLogging = true)
    {
        return plugin.CreateSyncDatabaseTables(kImageTable, QStringLiteral("Department"), false, debugLogging);
    }

    // The one statement that contains the fragment.
    QString statementWith(const QString& fragment) const
    {
        // The filter is a case-sensitive substring search, so a fragment should include the
        // closing bracket of a table name: "[quillmart_weborder" alone would also find
        // quillmart_weborderdetail.
        const QStringList found = session.texts().filter(fragment);
        // An EXPECT and not an ASSERT, since googletest's ASSERT macros cannot be used in a
        // function that returns a value. With no match, value(0) gives an empty string instead of
        // reading past the end.
        EXPECT_EQ(found.size(), 1) << fragment.toStdString();
        return found.value(0);
    }

    // Each statement, in order, must contain its fragment.
    void expectStatements(const QStringList& fragments) const
    {
        const QStringList texts = session.texts();
        // Stops at the shorter list, so a missing or extra statement cannot cause an out-of-range
        // read. One missing step shifts all later ones, so the first index reported marks the
        // place to look.
        for (qsizetype i = 0; i < std::min(texts.size(), fragments.size()); ++i)
            EXPECT_TRUE(texts.at(i).contains(fragments.at(i))) << i << ": " << texts.at(i).toStdString();
        // Checked after the loop, and prints the whole run, since a difference in length alone
        // would not tell which step is missing.
        EXPECT_EQ(texts.size(), fragments.size()) << texts.join(QStringLiteral("\n---\n")).toStdString();
    }
};

// "name type[ identity][ key]" for each column of a CREATE TABLE statement.
QStringList columnsOf(const QString& createTable)
{
    // The column list runs from the first opening to the last closing parenthesis, so pairs inside
    // it, as in "(18,2)", do not cut it short. The statement must have no parentheses after the
    // list.
    const qsizetype open = createTable.indexOf(QLatin1Char('('));
    const qsizetype close = createTable.lastIndexOf(QLatin1Char(')'));
    const QString body = createTable.mid(open + 1, close - open - 1);
    QStringList definitions;
    // Nesting level inside the column list. Only a comma at level 0 ends a column, which keeps
    // "IDENTITY (1, 1)" and "decimal(18,2)" in one piece. Quotes are not recognised, so a default
    // text must not contain commas or parentheses.
    int depth = 0;
    QString current;
    for (const QChar c : body) {
        if (c == QLatin1Char('('))
            ++depth;
        if (c == QLatin1Char(')'))
            --depth;
        if (c == QLatin1Char(',') && depth == 0) {
            definitions.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // No comma follows the last column, so it is still in the buffer when the loop ends.
    definitions.append(current);

    QStringList columns;
    for (QString definition : std::as_const(definitions)) {
        // Brackets go first, so that "[Name] [nvarchar] (30)" and "Name nvarchar(30)" give the
        // same result.
        definition.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
        // Joins a length to its type, because the split below is made at spaces. For example
        // "\t[Name] [nvarchar] (30)  " becomes "Name nvarchar(30)", which gives the words "Name"
        // and "nvarchar(30)".
        definition = definition.simplified().replace(QStringLiteral(" ("), QStringLiteral("("));
        const QStringList words = definition.split(QLatin1Char(' '));
        // The type is put in lower case because the statements write it both ways, such as
        // "Timestamp" and "[timestamp]". The name keeps its case, so a changed spelling of a
        // column still fails the comparison.
        QString column = words.value(0) + QLatin1Char(' ') + words.value(1).toLower();
        // The marks are added in a fixed order, identity before key, wherever they stand in the
        // definition. NOT NULL and defaults are dropped, so a test that cares about them has to
        // look at the statement itself.
        if (definition.contains(QLatin1String("IDENTITY"), Qt::CaseInsensitive))
            column += QStringLiteral(" identity");
        if (definition.contains(QLatin1String("PRIMARY KEY"), Qt::CaseInsensitive))
            column += QStringLiteral(" key");
        columns.append(column);
    }
    return columns;
}

// Fixes the full sequence for a database that has only the POS tables. A table is created before
// its key, its indexes and its added columns, since each of those statements needs the table to
// exist.
TEST_F(MSSQLInstallerTest, AFreshDatabaseRunsTheWholeInstallerInOrder)
{
    session.setTables(kPosTables);
    EXPECT_TRUE(install());
    expectStatements({
        "ALTER TABLE Customer ADD EncryptedPassword",
        "CREATE TABLE [Cartwire]",
        "'Cartwire'), 'ID', 'IsIdentity'",
        "INSERT INTO Cartwire",
        "CREATE TABLE [quillbay_kextable]",
        "PK_quillbay_kextable PRIMARY KEY CLUSTERED\t(ItemID)",
        "ADD WebDescription",
        "ADD UnprocessedQuantity",
        "CREATE TABLE [Quillmart_WebProductNavigation]",
        "ADD WebCategoryID",
        "ADD WebDepartmentID",
        "CREATE TABLE [dbo].[Quillmart_WebCategory]",
        "CREATE TABLE [dbo].[Quillmart_WebDepartment]",
        "CREATE TABLE [Quillmart_ProductNavigation]",
        "CREATE TABLE [dbo].[quillbay_applicationsettings]",
        "PK_quillbay_applicationsettings PRIMARY KEY",
        "CREATE TABLE [quillmart_weborderdetail]",
        "INDEX PK_quillmart_weborderdetail_idx ",
        "INDEX PK_quillmart_weborderdetail_itemidx ",
        "CREATE TABLE [dbo].[quillbay_mailertemplates]",
        "PK_quillbay_mailertemplates PRIMARY KEY",
        "CREATE TABLE [dbo].[quillbay_mailer]",
        "PK_quillbay_mailer PRIMARY KEY CLUSTERED (mailid)",
        "CREATE TABLE [quillmart_productphotos]",
        "CREATE TABLE [Quillbay_CategoryPictures]",
        "PK_Quillbay_CategoryPictures PRIMARY KEY",
        "CREATE TABLE [Quillbay_DebugLog]",
        "DELETE FROM Quillbay_DebugLog",
        "VALUES (99,'','JXQ40.WebOrder'",
        "VALUES (98,'','JXQ40.Crateward'",
        "CREATE TABLE [Exchange]",
        "INDEX PK_Exchange_idx_comment ",
        "INDEX PK_Exchange_idx_status ",
        "CREATE TABLE [quillmart_weborder]",
        "COL_LENGTH('[quillmart_weborder]', 'webordershipstate')",
        "CREATE TABLE [Cartlane_quillmartpicturedetails]",
    });
    // The debug log is checked as well, because a tolerated failure would leave the sequence of
    // statements unchanged.
    EXPECT_TRUE(failureLines().isEmpty()) << failureLines().join(QLatin1Char('\n')).toStdString();
}

// A second install has to leave existing tables alone. Of the 36 statements of a fresh install,
// the 16 creations, 5 primary keys and 2 order detail indexes drop out, and 3 added columns for
// older tables come in, which leaves 16.
TEST_F(MSSQLInstallerTest, AnInstalledDatabaseOnlyRunsTheTests)
{
    session.setTables(kPosTables + kProgramTables);
    EXPECT_TRUE(install());
    expectStatements({
        "ALTER TABLE Customer ADD EncryptedPassword",
        "'Cartwire'), 'ID', 'IsIdentity'",
        "IF NOT EXISTS(SELECT * FROM Cartwire) INSERT",
        "ADD WebDescription",
        "ADD UnprocessedQuantity",
        "ADD WebCategoryID",
        "ADD WebDepartmentID",
        "ADD num INT",
        "ADD lastupdated",
        "ADD lastuploaded",
        "DELETE FROM Quillbay_DebugLog",
        "VALUES (99,'','JXQ40.WebOrder'",
        "VALUES (98,'','JXQ40.Crateward'",
        "INDEX PK_Exchange_idx_comment ",
        "INDEX PK_Exchange_idx_status ",
        "COL_LENGTH('[quillmart_weborder]', 'webordershipstate')",
    });
    // Everything but the purge of old debug rows asks the database first.
    for (const QString& text : session.texts()) {
        // The purge deletes by age, so repeating it does no harm and it needs no condition. Any
        // other statement without a leading IF could fail or add a second row at the next connect.
        if (!text.startsWith(QLatin1String("DELETE FROM Quillbay_DebugLog"))) {
            EXPECT_TRUE(text.startsWith(QLatin1String("IF "), Qt::CaseInsensitive)) << text.toStdString();
        }
    }
}

TEST_F(MSSQLInstallerTest, WithoutCustomerOrItemNoPasswordColumnAndWithoutDebugLoggingNoLogTable)
{
    // Customer without Item: one of the two tables is not enough for the password column.
    // CustomButtons is missing too, so no button statement may appear.
    session.setTables({"Customer"});
    EXPECT_TRUE(install(false));
    const QString all = session.texts().join(QLatin1Char('\n'));
    EXPECT_FALSE(all.contains(QLatin1String("EncryptedPassword")));
    EXPECT_FALSE(all.contains(QLatin1String("Quillbay_DebugLog")));
    EXPECT_FALSE(all.contains(QLatin1String("CustomButtons")));
}

// Covers the mildest grade of failure, where a refused table or index must neither stop the run
// nor change its result.
TEST_F(MSSQLInstallerTest, AFailingTolerantStepIsLoggedAndTheRestRuns)
{
    session.setTables(kPosTables);
    session.failOn(QStringLiteral("CREATE TABLE [Cartwire]"), QStringLiteral("no CREATE TABLE permission"));
    session.failOn(QStringLiteral("INDEX PK_Exchange_idx_comment"), QStringLiteral("index exists"));
    // Every step runs; the failures are debug lines, not red lines at every connect.
    EXPECT_TRUE(install());
    // The whole list is compared, so exactly these two lines are allowed, in the order in which
    // the steps ran.
    EXPECT_EQ(failureLines(),
              (QStringList{"[MSSQL]: tryExecute FAILED but continuing anyway, error was: no CREATE TABLE permission",
                           "[MSSQL]: tryExecute FAILED but continuing anyway, error was: index exists"}));
    EXPECT_TRUE(userLog.lines.isEmpty()) << userLog.text().toStdString();
    EXPECT_TRUE(session.texts().last().startsWith(QLatin1String("CREATE TABLE [Cartlane_quillmartpicturedetails]")));
    // The same 36 statements as in a fresh install: a failed statement is still recorded, and no
    // later one was skipped.
    EXPECT_EQ(session.texts().size(), 36);
}

// Here the exception leaves the statement and is caught around the whole step, which is why the
// later columns and both navigation tables are missing although they did not fail themselves.
TEST_F(MSSQLInstallerTest, AFailingProductAttributeStatementSkipsTheRestOfThatStepOnly)
{
    session.setTables(kPosTables);
    // The quotes belong to the fragment. They match the column's name as an argument of
    // COLUMNPROPERTY in the statement that adds it.
    session.failOn(QStringLiteral("'WebDescription'"), QStringLiteral("Invalid object name"));
    EXPECT_TRUE(install());
    const QString all = session.texts().join(QLatin1Char('\n'));
    EXPECT_FALSE(all.contains(QLatin1String("UnprocessedQuantity")));
    EXPECT_FALSE(all.contains(QLatin1String("ProductNavigation")));
    // The settings table comes right after the skipped step, so its creation shows that the
    // installer went on.
    EXPECT_TRUE(all.contains(QLatin1String("CREATE TABLE [dbo].[quillbay_applicationsettings]")));
    EXPECT_TRUE(log.messages().contains(QStringLiteral("ERROR: Exception in CreateKexTable: Invalid object name")));
    EXPECT_TRUE(userLog.lines.isEmpty()) << userLog.text().toStdString();
}

// Calls the two steps directly, without the installer around them, so that their own return values
// can be seen. Both stay true although the category table was refused.
TEST_F(MSSQLInstallerTest, ANavigationTableThatCannotBeMadeLeavesADebugLineAndTheStepGoesOn)
{
    session.setTables(kPosTables);
    session.failOn(QStringLiteral("Quillmart_WebCategory"), QStringLiteral("no CREATE TABLE permission"));
    EXPECT_TRUE(plugin.CreateKexTable());
    EXPECT_TRUE(plugin.CreateProductNavigationTables(QStringLiteral("Web")));
    EXPECT_TRUE(failureLines().contains(
        QStringLiteral("[MSSQL]: tryExecute FAILED but continuing anyway, error was: no CREATE TABLE permission")));
    EXPECT_TRUE(userLog.lines.isEmpty()) << userLog.text().toStdString();
}

// Covers the strictest grade: the exception reaches the caller and nothing is sent after the
// failing statement.
TEST_F(MSSQLInstallerTest, AFailingRaisingStepEndsTheInstaller)
{
    const struct {
        const char* failing;
        bool debugLogging;
    } cases[] = {{"CREATE TABLE [Quillbay_DebugLog]", true}, {"CREATE TABLE [Exchange]", false}};
    // Each case gets its own session and plugin, since a failure set for the first case would
    // otherwise still be in force for the second.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        RecordingSession db(test::kMssqlConnection);
        db.setTables(kPosTables);
        db.failOn(QString::fromLatin1(c.failing), QStringLiteral("disk full"));
        TQuillSyncDAOPluginMSSQL installer(db, log.debugger(), db.tableExistsTest());
        EXPECT_THROW(installer.CreateSyncDatabaseTables(kImageTable, QString(), false, c.debugLogging),
                     db::EDatabaseError);
        // The failing statement is the last one recorded, so the run ended there and did not go on
        // with later steps.
        EXPECT_TRUE(db.texts().last().startsWith(QString::fromLatin1(c.failing)));
        // The bracket matters: quillmart_weborderdetail is created earlier in the run and would
        // match without it.
        EXPECT_FALSE(db.texts().join(QLatin1Char('\n')).contains(QLatin1String("quillmart_weborder]")));
    }
}

// Covers the grade between the other two: the user sees a red line and the remaining steps still
// run, but the result may be false.
TEST_F(MSSQLInstallerTest, AnOrderTableTheDatabaseRefusesIsARedLineAndWithoutTheLinesTheInstallFails)
{
    for (const test::OrderTableCase& c : test::kOrderTableCases) {
        SCOPED_TRACE(c.table);
        const QString table = QString::fromLatin1(c.table);
        RecordingSession db(test::kMssqlConnection);
        db.setTables(kPosTables);
        // With the closing bracket the failure hits this table alone and not one whose name merely
        // begins the same way.
        db.failOn(QStringLiteral("CREATE TABLE [") + table + QStringLiteral("]"), QStringLiteral("disk full"));
        test::UserLogRecorder red;
        TQuillSyncDAOPluginMSSQL installer(db, log.debugger(), db.tableExistsTest());
        // This plugin is not the fixture's, so it needs a logger of its own. A recorder for each
        // case also keeps the red lines of earlier cases out of the comparison.
        installer.SetLogger(red.sink());

        // The result depends on which table was refused, so each case carries the value it
        // expects.
        EXPECT_EQ(installer.CreateSyncDatabaseTables(kImageTable, QString(), false, false), c.installed);
        // Compared as a complete list: one red line for the refused table, ending in the
        // database's own error text, and no second one.
        EXPECT_EQ(red.messages(LogColor::Red),
                  QStringList{QStringLiteral("MSSQL Plugin: The table ") + table
                              + QStringLiteral(" of the web orders could not be created, so the orders would be "
                                               "imported without what it holds: disk full")});
        // The steps after it still ran.
        EXPECT_TRUE(db.texts().last().startsWith(QLatin1String("CREATE TABLE [Cartlane_quillmartpicturedetails]")));
    }
}

// Pins the exact text, including tabs, double spaces and trailing blanks, because contains() on a
// string list compares whole elements. A mere change of layout in the installer fails here.
TEST_F(MSSQLInstallerTest, StatementsWhoseTextIsFixed)
{
    session.setTables(kPosTables);
    install();
    const QStringList texts = session.texts();
    // Many of these can run again because of their condition. COLUMNPROPERTY gives NULL for a
    // column that does not exist, so ALTER runs once; afterwards AllowsNull gives 0 or 1, which is
    // not NULL, and the statement does nothing. The order is not checked here.
    for (const char* expected : {
             "IF (SELECT COLUMNPROPERTY(OBJECT_ID('Customer'), 'EncryptedPassword', 'AllowsNull')) IS NULL ALTER TABLE "
             "Customer ADD EncryptedPassword NVARCHAR(100)",
             "CREATE TABLE [Cartwire] (\t[id] [int] IDENTITY (1, 1) NOT NULL,  webusernamefield int default '0', "
             "webpasswordfield int default '5' )",
             "IF (SELECT  COLUMNPROPERTY(OBJECT_ID('Cartwire'), 'ID', 'IsIdentity')) != 1 \n BEGIN \n   ALTER TABLE "
             "Cartwire DROP COLUMN ID;\n   ALTER TABLE Cartwire ADD ID int IDENTITY(1,1) NOT NULL; \n END; ",
             "IF NOT EXISTS(SELECT * FROM Cartwire) INSERT INTO Cartwire (webusernamefield,webpasswordfield) VALUES "
             "(0,5)",
             "CREATE TABLE [quillbay_kextable] (\n \t\t[ItemID] [int] NOT NULL, DBTimestamp Timestamp )",
             "IF (SELECT  COLUMNPROPERTY(OBJECT_ID('quillbay_kextable'), 'WebDescription', 'AllowsNull')) IS NULL ALTER "
             "TABLE quillbay_kextable ADD WebDescription nvarchar(250) NULL",
             "IF (SELECT  COLUMNPROPERTY(OBJECT_ID('quillbay_kextable'), 'UnprocessedQuantity', 'AllowsNull')) IS NULL "
             "ALTER TABLE quillbay_kextable ADD UnprocessedQuantity integer NOT NULL DEFAULT 0",
             "CREATE TABLE [Quillmart_WebProductNavigation] ([productnavigation_id] nvarchar(60) NOT NULL PRIMARY "
             "KEY,[productnavigation_itemid] [int] NOT NULL,[productnavigation_navid] [int] NOT "
             "NULL,[productnavigation_level] [int] NOT NULL,[productnavigation_parentnavid] [int] NOT "
             "NULL,[productnavigation_typeid] [int] NOT NULL DEFAULT 0 )",
             "IF (SELECT  COLUMNPROPERTY(OBJECT_ID('quillbay_kextable'), 'WebCategoryID', 'AllowsNull')) IS NULL ALTER "
             "TABLE quillbay_kextable ADD WebCategoryID int NOT NULL DEFAULT 0",
             "CREATE TABLE [dbo].[Quillmart_WebCategory] ( \t \t[ID] [int] IDENTITY (1, 1) NOT NULL PRIMARY KEY , "
             "\t[DepartmentID] [int] NOT NULL , \t[Name] [nvarchar] (30)  , \t[Code] [nvarchar] (17) , \t[DBTimeStamp] "
             "[timestamp] NULL )",
             "CREATE TABLE [dbo].[Quillmart_WebDepartment] ( \t[ID] [int] IDENTITY (1, 1) NOT NULL PRIMARY KEY, "
             "\t[Name] [nvarchar] (30)  , \t[Code] [nvarchar] (17) , \t[DBTimeStamp] [timestamp] NULL )",
             "CREATE TABLE [dbo].[quillbay_applicationsettings] (\n\t[app] nvarchar(50) not null, [key] nvarchar(50) "
             "not null, [value] nvarchar(200) NOT NULL ) ",
             "IF NOT EXISTS (SELECT * FROM dbo.sysobjects WHERE  id = object_id(N'[dbo].[quillbay_applicationsettings]') "
             "AND OBJECTPROPERTY(id, N'TableHasPrimaryKey') = 1) ALTER TABLE dbo.quillbay_applicationsettings ADD "
             "CONSTRAINT PK_quillbay_applicationsettings PRIMARY KEY CLUSTERED (app,[key]) ",
             "IF NOT EXISTS(SELECT *  FROM sys.indexes WHERE name='PK_quillmart_weborderdetail_idx' AND object_id = "
             "OBJECT_ID('quillmart_weborderdetail')) CREATE  INDEX PK_quillmart_weborderdetail_idx ON "
             "[quillmart_weborderdetail] ([weborderid],[itemid])",
             "CREATE TABLE [dbo].[quillbay_mailertemplates] ( \t   [templateid] [int] IDENTITY (1, 1) NOT NULL , \t   "
             "[templatefile] [nvarchar] (255) NULL ,     [templatedescription] [nvarchar] (255) NULL ,    "
             "[templateallowmanual] [bit] NOT NULL DEFAULT 0,   [lastupdated] bigint NOT NULL default 1,    "
             "[lastuploaded] bigint NOT NULL default 0 )",
             "IF NOT EXISTS (SELECT * FROM dbo.sysobjects WHERE  id = object_id(N'[dbo].[quillbay_mailertemplates]') AND "
             "OBJECTPROPERTY(id, N'TableHasPrimaryKey') = 1) ALTER TABLE dbo.quillbay_mailertemplates ADD CONSTRAINT "
             "PK_quillbay_mailertemplates PRIMARY KEY CLUSTERED (templateid)",
             "CREATE TABLE [quillmart_productphotos]( \t[ID] [int] IDENTITY(1,1) NOT NULL, \t[PhotoID] [int] NOT NULL, "
             "\t[ItemID] [int] NOT NULL )",
             "CREATE TABLE [Quillbay_CategoryPictures] ( \t[CategoryID] [int] NOT NULL, \t[ItemID] [int] NOT NULL "
             "DEFAULT (0) ) ",
             "IF NOT EXISTS (SELECT * FROM dbo.sysobjects WHERE  id = object_id(N'[Quillbay_CategoryPictures]') AND "
             "OBJECTPROPERTY(id, N'TableHasPrimaryKey') = 1) ALTER TABLE Quillbay_CategoryPictures ADD "
             "CONSTRAINT\tPK_Quillbay_CategoryPictures PRIMARY KEY CLUSTERED\t(CategoryID)",
             "DELETE FROM Quillbay_DebugLog WHERE (logdate < GETDATE() - 10) ",
             "IF NOT EXISTS(SELECT * FROM CustomButtons WHERE Command='JXQ40.WebOrder') INSERT INTO CustomButtons "
             "(Number,Caption,Command,Description,Style,MaskColor,UseMask,Picture) VALUES (99,'','JXQ40.WebOrder','Opens "
             "the Internet Order processing window',7,14215660,1,:Picture)",
             "IF exists (select * from dbo.sysobjects where id = object_id(N'[CustomButtons]') and OBJECTPROPERTY(id, "
             "N'IsUserTable') = 1)IF NOT EXISTS(SELECT * FROM CustomButtons WHERE Command='JXQ40.Crateward') INSERT "
             "INTO CustomButtons (Number,Caption,Command,Description,Style,MaskColor,UseMask,Picture) VALUES "
             "(98,'','JXQ40.Crateward','Print a Packing Slip for the current transaction',7,14215660,1,:Picture)",
             "IF NOT EXISTS(SELECT *  FROM sys.indexes WHERE name='PK_Exchange_idx_status' AND object_id = "
             "OBJECT_ID('Exchange')) CREATE  INDEX PK_Exchange_idx_status ON [Exchange] (Status)",
             "IF COL_LENGTH('[quillmart_weborder]', 'webordershipstate') IS NULL  \n  ALTER TABLE [quillmart_weborder] "
             "ADD [webordershipstate] varchar(50) NULL ",
             "CREATE TABLE [Cartlane_quillmartpicturedetails] ( [PictureName] [nvarchar] (120) NOT NULL PRIMARY KEY, "
             "[PictureStates] nvarchar(150)  NULL )",
         })
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
}

// These columns are part of CREATE TABLE on a fresh database and are added one by one only where
// the table already exists. Each is NOT NULL with a default, since SQL Server needs a value for
// the rows already there.
TEST_F(MSSQLInstallerTest, UpgradeStatementsOfOlderTables)
{
    session.setTables({"quillmart_weborderdetail", "quillbay_mailertemplates"});
    install(false);
    const QStringList texts = session.texts();
    for (const char* expected : {
             "IF (SELECT  COLUMNPROPERTY(OBJECT_ID('quillmart_weborderdetail'), 'num', 'AllowsNull')) IS NULL  ALTER "
             "TABLE quillmart_weborderdetail ADD num INT NOT NULL DEFAULT 0",
             "IF (SELECT  COLUMNPROPERTY(OBJECT_ID('quillbay_mailertemplates'), 'lastupdated', 'AllowsNull')) IS NULL "
             "ALTER TABLE quillbay_mailertemplates ADD lastupdated bigint NOT NULL default 1",
             "IF (SELECT  COLUMNPROPERTY(OBJECT_ID('quillbay_mailertemplates'), 'lastuploaded', 'AllowsNull')) IS NULL "
             "ALTER TABLE quillbay_mailertemplates ADD lastuploaded bigint NOT NULL default 0",
         })
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    // An existing table must not be created again, so only the added columns may show up.
    EXPECT_TRUE(texts.filter(QStringLiteral("CREATE TABLE [quillmart_weborderdetail]")).isEmpty());
    EXPECT_TRUE(texts.filter(QStringLiteral("CREATE TABLE [dbo].[quillbay_mailertemplates]")).isEmpty());
}

// Compares names, types and key marks through columnsOf, so these tables may change their spacing
// and brackets without failing, unlike the statements pinned word for word.
TEST_F(MSSQLInstallerTest, ColumnsOfTheTablesItDefines)
{
    session.setTables(kPosTables);
    install();
    const struct {
        const char* create;
        QStringList columns;
    } cases[] = {
        {"CREATE TABLE [dbo].[quillbay_mailer]",
         {"mailid int identity", "mailto nvarchar(90)", "mailweborder int", "mailtemplate nvarchar(50)",
          "mailretries int", "maillastretry datetime", "mailcreated datetime", "mailvariables text",
          "maillaststatus int", "maillasthandler int"}},
        {"CREATE TABLE [quillmart_weborderdetail]",
         {"weborderid int", "itemid int", "num int", "quantity decimal(18,2)", "domainname nvarchar(260)",
          "description nvarchar(260)", "price decimal(18,2)"}},
        {"CREATE TABLE [Exchange]",
         {"ID int identity key", "DateCreated datetime", "LastUpdated datetime", "ProcessorCode nvarchar(50)",
          "Data ntext", "Status int", "Comment nvarchar(255)"}},
        {"CREATE TABLE [quillmart_weborder]",
         {"weborderid int key", "weborderfullname nvarchar(100)", "webordersource nvarchar(200)",
          "webordercompany nvarchar(100)", "webordershipping nvarchar(150)", "webordershipstate nvarchar(150)",
          "weborderreference nvarchar(25)", "webordertotalcost money", "printedpicklist bit",
          "marketplaceordernumber nvarchar(150)"}},
        {"CREATE TABLE [Quillbay_DebugLog]",
         {"logdata nvarchar(2000)", "logdate datetime", "logtype int", "logapp nvarchar(50)"}},
        {"CREATE TABLE [quillbay_kextable]", {"ItemID int", "DBTimestamp timestamp"}},
    };
    // statementWith also checks that each table is created exactly once. On no match the empty
    // text gives a list that differs from the expected one.
    for (const auto& c : cases)
        EXPECT_EQ(columnsOf(statementWith(QString::fromLatin1(c.create))), c.columns) << c.create;

    // The defaults that the inserts of the program rely on.
    const QString mailer = statementWith(QStringLiteral("CREATE TABLE [dbo].[quillbay_mailer]"));
    // columnsOf leaves out defaults, so they are looked up in the statement. An insert that omits
    // one of these NOT NULL columns would be refused without them.
    EXPECT_TRUE(mailer.contains(QLatin1String("[mailcreated] [datetime] NOT NULL DEFAULT GETDATE()")));
    EXPECT_TRUE(mailer.contains(QLatin1String("[mailvariables] [text] NOT NULL DEFAULT ''")));
    const QString headers = statementWith(QStringLiteral("CREATE TABLE [quillmart_weborder]"));
    for (const char* fragment : {"[webordertotalcost] MONEY NOT NULL Default 0", "[printedpicklist] [bit] NOT NULL Default 0",
                                 "[webordershipping] [nvarchar] (150) NOT NULL Default '?'"})
        EXPECT_TRUE(headers.contains(QLatin1String(fragment))) << fragment;
}

struct ButtonCase {
    const char* name;
    // The tables present are the only input that differs between the rows; they decide which
    // button statements are sent.
    QStringList tables;
    QStringList fragments;  // the button statements, in order
};

void PrintTo(const ButtonCase& c, std::ostream* os)
{
    *os << c.name;
}

// Adds only the parameter interface, because the fixture already derives from testing::Test.
// TestWithParam would bring in a second Test base and make its members ambiguous.
class MSSQLButtonTest : public MSSQLInstallerTest, public ::testing::WithParamInterface<ButtonCase> {};

// Checks the button statements for each set of tables, and then the picture sent along with each
// inserted button.
TEST_P(MSSQLButtonTest, ButtonsOfTheRetailManagementSystem)
{
    session.setTables(GetParam().tables);
    install(false);
    // The count is checked on its own because the loop below stops at the shorter list and would
    // pass over extra or missing statements.
    EXPECT_EQ(session.texts().filter(QStringLiteral("CustomButtons")).size(), GetParam().fragments.size());
    const QStringList buttons = session.texts().filter(QStringLiteral("CustomButtons"));
    for (qsizetype i = 0; i < std::min(buttons.size(), GetParam().fragments.size()); ++i)
        EXPECT_TRUE(buttons.at(i).contains(GetParam().fragments.at(i))) << buttons.at(i).toStdString();

    // Every inserted button carries a 159 by 35 picture of 256 colours as a BMP file.
    for (const auto& statement : session.statements()) {
        // Statements without a picture parameter, such as the deletions of old buttons, have
        // nothing to check.
        if (!statement.text.contains(QLatin1String(":Picture")))
            continue;
        // Must be an ASSERT, as the next lines call first(), which is not allowed on an empty
        // list.
        ASSERT_EQ(statement.parameters.items().size(), 1);
        EXPECT_EQ(statement.parameters.items().first().first, QStringLiteral(":Picture"));
        const QByteArray bmp = statement.parameters.items().first().second.toByteArray();
        EXPECT_TRUE(bmp.startsWith("BM"));
        // Decoding the bytes shows that they form a complete image and not just the right first
        // two letters. If decoding fails the image is null and its size differs from the expected
        // one.
        const QImage picture = QImage::fromData(bmp, "BMP");
        EXPECT_EQ(picture.size(), QSize(159, 35));
        // 8 bits for each pixel give 2 to the power of 8, or 256, palette entries.
        EXPECT_EQ(picture.depth(), 8);
    }
}

// CashierExt is what separates the last two rows. With it, one button is inserted with another
// command and style 4 instead of 7, and the two buttons with the older commands are deleted.
// Without CustomButtons there is nothing to do.
INSTANTIATE_TEST_SUITE_P(
    PosVersions, MSSQLButtonTest,
    ::testing::Values(
        ButtonCase{"NoButtonTable", {"Item"}, {}},
        ButtonCase{"OlderPos",
                   {"CustomButtons", "CustomerAlias"},
                   {"VALUES (99,'','JXQ40.WebOrder','Opens the Internet Order processing window',7,",
                    "VALUES (98,'','JXQ40.Crateward','Print a Packing Slip for the current transaction',7,"}},
        ButtonCase{"NewerPos",
                   {"CustomButtons", "customeralias", "CashierExt"},
                   {"VALUES (99,'','CustomActionCommand \"5D93F0B2-1C6E-4A87-9E3D-40B7C2A58F16\"','Opens the Internet "
                    "Order processing window',4,14215660,1,:Picture)",
                    "DELETE FROM CustomButtons WHERE Command='JXQ40.WebOrder'",
                    "DELETE FROM CustomButtons WHERE Command='JXQ40.Crateward'"}}),
    [](const ::testing::TestParamInfo<ButtonCase>& info) { return std::string(info.param.name); });

// The insert of the new button and the deletion of the old web order button share a block. When
// the insert fails the deletion is skipped, so the old button stays in place.
TEST_F(MSSQLInstallerTest, AFailedButtonEndsItsBlockOnly)
{
    session.setTables({"CustomButtons", "CustomerAlias", "CashierExt"});
    session.failOn(QStringLiteral("VALUES (99,"), QStringLiteral("Picture too large"));
    EXPECT_TRUE(install(false));
    const QStringList buttons = session.texts().filter(QStringLiteral("CustomButtons"));
    // Two statements remain of the usual three: the failed insert, which is still recorded, and
    // the Crateward deletion from the next block.
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_TRUE(buttons.at(1).contains(QLatin1String("JXQ40.Crateward")));
    EXPECT_TRUE(log.messages().contains(QStringLiteral("ERROR: Exception in the web-order button: Picture too large")));
    EXPECT_TRUE(userLog.lines.isEmpty()) << userLog.text().toStdString();
    EXPECT_TRUE(session.texts().last().startsWith(QLatin1String("CREATE TABLE [Cartlane_quillmartpicturedetails]")));
}

// Statements go to the debug log word for word, which helps with support, but the password from
// the fixture's connection string must not turn up in any line.
TEST_F(MSSQLInstallerTest, StatementsAreLoggedWithoutSecrets)
{
    session.setTables(kPosTables);
    install();
    EXPECT_TRUE(log.messages().contains(
        QStringLiteral("[MSSQL]: Executing CREATE TABLE [quillmart_productphotos]( \t[ID] [int] IDENTITY(1,1) NOT NULL, "
                       "\t[PhotoID] [int] NOT NULL, \t[ItemID] [int] NOT NULL )")));
    EXPECT_FALSE(log.text().contains(QStringLiteral("Hunter2")));
}

TEST_F(MSSQLInstallerTest, EveryNameKeepsOneSpelling)
{
    // Under a case-sensitive collation a column is known only by the spelling it was created
    // with, so no statement may spell a name another way.
    session.setTables(kPosTables);
    install();
    // The cache table and the checksum migration are not part of the install, so they are run here
    // to put their statements under the same check.
    plugin.CreateCacheTable(QStringLiteral("Cartlane_item"), QString(), QStringLiteral("TABLE"), QStringLiteral("ITEM"), std::nullopt);
    plugin.migrateSyncChecksumIDToInteger(QStringLiteral("Cartlane_item"));
    // Matches whole identifiers. An underscore counts as part of the word, so
    // PK_Exchange_idx_status is one name and not four.
    static const QRegularExpression word(QStringLiteral("\\b[A-Za-z_][A-Za-z0-9_]*\\b"));
    // Maps the lower-case form of a name to every spelling found, so two spellings of one name
    // meet in the same set.
    QMap<QString, QSet<QString>> spellings;
    for (const QString& text : session.texts()) {
        for (QRegularExpressionMatchIterator it = word.globalMatch(text); it.hasNext();) {
            // Only names that mix cases are collected. CategoryID counts, while SELECT and itemid
            // do not, so itemid in one table is not held against ItemID in another.
            const QString name = it.next().captured();
            // Keywords come in one case; names mix them.
            if (name != name.toLower() && name != name.toUpper())
                spellings[name.toLower()].insert(name);
        }
    }
    // Columns of different tables, each spelled one way in its own table.
    spellings.remove(QStringLiteral("dbtimestamp"));
    QStringList twoWays;
    for (auto it = spellings.cbegin(); it != spellings.cend(); ++it) {
        if (it->size() > 1) {
            // A QSet has no fixed order, so the spellings are sorted to give the same failure text
            // each time, in the form "DBTimeStamp/DBTimestamp".
            QStringList names(it->cbegin(), it->cend());
            names.sort();
            twoWays.append(names.join(QLatin1Char('/')));
        }
    }
    // Comparing with an empty list makes a failure print the names in question and not just true
    // or false.
    EXPECT_EQ(twoWays, QStringList());
}

}  // namespace
}  // namespace qmx

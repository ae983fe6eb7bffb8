// The PACRE, LS One and Navision plugins, checked on the statements they send.
#include "dao/plugins/dao_plugin_lsone.h"
#include "dao/plugins/dao_plugin_navision.h"
#include "dao/plugins/dao_plugin_pacre.h"
#include "platform/db/database_error.h"

#include "mssql_family_fixture.h"

#include <gtest/gtest.h>
#include <QMap>
#include <functional>

namespace qmx
{
namespace
{

using test::makeRows;
using Pacre = test::PluginOnRecorder<TQuillSyncDAOPluginPACRE>;
using LsOne = test::PluginOnRecorder<TQuillSyncDAOPluginLSONE>;
using Navision = test::PluginOnRecorder<TQuillSyncDAOPluginNAVISION>;

// CreateKexTable sends this statement too, so the LS One and Navision tests use it as the mark
// after which their own steps begin. If a shared step were added behind it, it would turn up in
// both lists.
const QString kLastNavigationStatement = QStringLiteral("CREATE TABLE [Quillmart_ProductNavigation]");

// Gathers the bound parameters of one statement by name, colon included, as in ":orderid". QMap
// sorts its keys, so keys() comes out in alphabetical order whatever the order of binding, and the
// comparison of names further down relies on that.
QMap<QString, QVariant> boundValues(const test::RecordingSession::Statement& statement)
{
    QMap<QString, QVariant> values;
    // A name bound twice would keep its last value here, because insert replaces an existing
    // entry.
    for (const auto& [name, value] : statement.parameters.items())
        values.insert(name, value);
    return values;
}

// --- PACRE ---

const QString kBarcode = QStringLiteral(
    "IF COL_LENGTH('[quillmart_weborderdetail]', 'barcode') IS NULL  \n  ALTER TABLE [quillmart_weborderdetail] ADD "
    "[barcode] varchar(50) NULL ");
// COL_LENGTH gives NULL for a column that does not exist, so the statement guards itself and can
// be sent at every run. The blanks and the line break belong to the expected text.
const QString kItemComment = QStringLiteral(
    "IF COL_LENGTH('[quillmart_weborderdetail]', 'itemcomment') IS NULL  \n  ALTER TABLE [quillmart_weborderdetail] "
    "ADD [itemcomment] varchar(250) NULL ");

// PACRE adds its two columns at the very end of the installer. The comparison covers everything
// after the image table, so another step at the end, or the two columns swapped, makes the test
// fail.
TEST(PacreTest, OrderLinesGetBarcodeAndCommentAfterTheInstaller)
{
    Pacre db({"Inventory_Reference", "Inventory_Image"});
    EXPECT_TRUE(db.install());
    EXPECT_EQ(test::lines(db.statementsAfter(QStringLiteral("CREATE TABLE [") + test::kImageTable)),
              test::lines((QStringList{kBarcode, kItemComment})));

    // A second run asks for the columns again and adds nothing.
    Pacre again({"Inventory_Reference", "Inventory_Image"});
    EXPECT_TRUE(again.installTwice());
    // Takes the last two statements of the run, for instance positions 38 and 39 out of 40. The
    // image table exists by now, so its CREATE statement can't serve as the mark here.
    EXPECT_EQ(test::lines(again.session.texts().mid(again.session.texts().size() - 2)),
              test::lines((QStringList{kBarcode, kItemComment})));
    // The first run creates the image table, so this holds only when the recorded texts are those
    // of the second run.
    EXPECT_TRUE(test::createdTables(again.session.texts()).isEmpty());
    EXPECT_TRUE(again.failureLines().isEmpty()) << again.failureLines().join(QLatin1Char('\n')).toStdString();
}

// The installer carries on past a tolerant step the back end refuses, as every installer does.
TEST(PacreTest, AFailedColumnLeavesADebugLineAndTheOtherIsAdded)
{
    Pacre db;
    // The quotes in the fragment matter: 'barcode' in single quotes stands in the COL_LENGTH call
    // of the first statement and nowhere in the second, so one column fails and the other goes
    // through.
    db.session.failOn(QStringLiteral("'barcode'"), QStringLiteral("ALTER TABLE permission denied"));
    EXPECT_TRUE(db.install());
    // The comment column is sent after the failed one, so finding it last shows that the installer
    // went on.
    EXPECT_EQ(db.session.texts().last(), kItemComment);
    // The prefix names the plugin as well as the back end, where the LS One and Navision tests
    // expect a plain [MSSQL]. The list is complete: the refused column leaves one failure line and
    // no second one.
    EXPECT_EQ(test::lines(db.failureLines()),
              test::lines((QStringList{
                  "[PACRE:MSSQL]: tryExecute FAILED but continuing anyway, error was: ALTER TABLE permission "
                  "denied"})));
    // Red messages are what the user would see as errors. A tolerated step must stay out of them
    // and appear in the debug log alone.
    EXPECT_TRUE(db.userLog.messages(LogColor::Red).isEmpty());
}

// A description "Mug" with the comment "blue" reads "Mug:blue". With a NULL comment LEN is NULL,
// the condition is not true and the ELSE branch adds an empty string; adding the NULL itself would
// turn the whole description into NULL. The fragment ends in a comma because the caller puts more
// columns behind it.
TEST(PacreTest, TheLineDescriptionCarriesItsComment)
{
    Pacre db;
    EXPECT_EQ(db.plugin.GetWebOrderDetailColumnSQL(QStringLiteral("d")),
              QStringLiteral(" d.ItemID as OrderItemID, d.quantity as OrderItemQuantity, (d.description + CASE WHEN "
                             "LEN(CONVERT(nvarchar,d.itemcomment)) > 0 THEN ':'+d.itemcomment ELSE '' END) as "
                             "OrderItemDescription,  d.price as OrderItemPrice,  "));
}

// --- LS One ---

const QString kIdMapProcedure = QStringLiteral(
    "CREATE PROCEDURE [sp_qmupdateidmap] @TableName nvarchar(100), @PrimaryKey nvarchar(150), @whereClause "
    "nvarchar(550) "
    "AS\nBEGIN\n  SELECT @TableName, @PrimaryKey, @whereClause;\n  DECLARE @sql nvarchar(max);\n  SET @sql = N'INSERT "
    "INTO quillmart_ids (QMRemoteID, QMTable) SELECT ' + QUOTENAME(@PrimaryKey) + N', @TableName FROM ' + "
    "QUOTENAME(@TableName) + N' WHERE ' + QUOTENAME(@PrimaryKey) + N' NOT IN (SELECT QMRemoteID FROM quillmart_ids "
    "WHERE "
    "QMTable =@TableName)';\n  EXEC sp_executesql @sql, N'@TableName nvarchar(100)', @TableName = @TableName;\nEND");

// Checks the whole LS One tail in order. The order carries meaning: the attribute table must exist
// before its columns and rows, the map tables before their indexes, and the id map table and its
// procedure before the EXEC that fills the map with currency codes.
TEST(LsOneTest, ProductAttributesMapsAndProceduresFollowTheSqlServerSteps)
{
    LsOne db;
    EXPECT_TRUE(db.plugin.CreateKexTable());
    // The key column is part of the new table and is also asked for again right afterwards. That
    // second step does nothing on a fresh table and serves one that was created without the
    // column.
    EXPECT_EQ(db.statementStartingWith(QStringLiteral("CREATE TABLE [quillbay_kextable]")),
              QStringLiteral("CREATE TABLE [quillbay_kextable] (\n [ItemID] [int] IDENTITY (1, 1) NOT NULL,\n "
                             "[LSOneItemMasterID] UNIQUEIDENTIFIER NOT NULL DEFAULT (0x0), DBTimestamp Timestamp )"));
    // COLUMNPROPERTY gives NULL for a missing column and 0 or 1 for an existing one, so IS NULL
    // means "not there yet". This statement has two blanks after SELECT and those of the loop have
    // one; both spellings are what the plugin sends.
    QStringList expected = {
        "IF (SELECT  COLUMNPROPERTY(OBJECT_ID('quillbay_kextable'), 'LSOneItemMasterID', 'AllowsNull')) IS NULL ALTER "
        "TABLE quillbay_kextable ADD LSOneItemMasterID UNIQUEIDENTIFIER NOT NULL DEFAULT (0x0)",
    };
    // Each entry is a full column definition whose first word is the column name. The order of the
    // entries is the order in which the statements are expected.
    for (const char* column :
         {"WebItem bit NOT NULL DEFAULT 0", "Kex_SpecialOffer bit NULL", "Kex_Promotion bit NULL",
          "Kex_WebPrice float NULL", "Kex_WebSalePrice float NULL", "Kex_Brand nvarchar(50) NULL",
          "Kex_Rating int NULL", "Kex_NewProduct bit NULL", "Kex_Priority int NULL", "Kex_ReleaseDate datetime NULL",
          "Kex_LeadTime nvarchar(50) NULL", "Kex_Theme nvarchar(50) NULL", "Kex_Keywords nvarchar(250) NULL"}) {
        const QString definition = QString::fromLatin1(column);
        // The name is cut from the definition, so the two can't drift apart: "Kex_Rating int NULL"
        // gives Kex_Rating for the lookup and the full text for the ADD. Passing both to one arg
        // call fills them in a single pass.
        expected.append(QStringLiteral("IF (SELECT COLUMNPROPERTY(OBJECT_ID('quillbay_kextable'), '%1', 'AllowsNull')) "
                                       "IS NULL ALTER TABLE quillbay_kextable ADD %2")
                            .arg(definition.section(QLatin1Char(' '), 0, 0), definition));
    }
    // The second procedure is derived from the first by renaming the procedure, the table and its
    // two columns. A change to kIdMapProcedure therefore changes what is expected of both, and the
    // two bodies must stay alike apart from these names. Each CREATE PROCEDURE follows a lookup in
    // sysobjects, which finds nothing here because no answer was set.
    expected
        << "IF (SELECT  COLUMNPROPERTY(OBJECT_ID('quillbay_kextable'), 'Kex_SubCategory', 'AllowsNull')) IS NULL "
           "ALTER TABLE dbo.quillbay_kextable ADD Kex_SubCategory nvarchar(50) NULL"
        << "IF (SELECT  COLUMNPROPERTY(OBJECT_ID('Exchange'), 'LSOneOrderNumber', 'AllowsNull')) IS NULL ALTER "
           "TABLE Exchange ADD LSOneOrderNumber uniqueidentifier NOT NULL default (0x00)"
        << "INSERT INTO quillbay_kextable (LSOneItemMasterID )  SELECT MASTERID FROM RETAILITEM  WHERE MASTERID NOT "
           "IN (SELECT LSOneItemMasterID FROM quillbay_kextable)  AND ITEMTYPE=0"
        << "CREATE TABLE [dbo].[quillmart_guids] ( QMGUID bigint IDENTITY(1,1) NOT NULL,  QMRemoteGUID "
           "uniqueidentifier NOT NULL, QMParentGUID bigint not null default 0,\tQMGUIDTable nvarchar(50) NOT NULL )"
        << "IF NOT EXISTS(SELECT *  FROM sys.indexes WHERE name='PK_quillmart_guids_ix_quillmart_tableguids' AND "
           "object_id = OBJECT_ID('quillmart_guids')) CREATE UNIQUE INDEX PK_quillmart_guids_ix_quillmart_tableguids "
           "ON [quillmart_guids] (QMGUIDTable, QMRemoteGUID)"
        << "CREATE TABLE [dbo].[quillmart_ids] ( QMID bigint IDENTITY(1,1) NOT NULL,  QMRemoteID nvarchar(250) NOT "
           "NULL,  QMParentID bigint not null default 0,\tQMTable nvarchar(50) NOT NULL )"
        << "IF NOT EXISTS(SELECT *  FROM sys.indexes WHERE name='PK_quillmart_ids_ix_quillmart_tableids' AND "
           "object_id = OBJECT_ID('quillmart_ids')) CREATE UNIQUE INDEX PK_quillmart_ids_ix_quillmart_tableids ON "
           "[quillmart_ids] (QMTable, QMRemoteID)"
        << "SELECT name FROM sysobjects WHERE type = 'P' AND name = 'sp_qmupdateidmap'" << kIdMapProcedure
        << "SELECT name FROM sysobjects WHERE type = 'P' AND name = 'sp_qmupdateguidmap'"
        << QString(kIdMapProcedure)
               .replace(QStringLiteral("[sp_qmupdateidmap]"), QStringLiteral("[sp_qmupdateguidmap]"))
               .replace(QStringLiteral("quillmart_ids"), QStringLiteral("quillmart_guids"))
               .replace(QStringLiteral("QMRemoteID"), QStringLiteral("QMRemoteGUID"))
               .replace(QStringLiteral("QMTable"), QStringLiteral("QMGUIDTable"))
        << "EXEC sp_qmupdateidmap 'CURRENCY', 'CURRENCYCODE', '';"
        << "CREATE TABLE quillmart_CustomerMetaData (  CustomerID int IDENTITY(1,1) NOT NULL, AccountNumber "
           "nvarchar(20) not null , CustomText1 nvarchar(30) not null default '', CustomText2 nvarchar(30) not null "
           "default '', CustomText3 nvarchar(30) not null default '', CustomText4 nvarchar(30) not null default '', "
           "CustomText5 nvarchar(130) not null default '', UNIQUE(AccountNumber)  );";
    // The full list is compared, not a selection, so a new step of CreateKexTable has to be added
    // above at its right place.
    EXPECT_EQ(test::lines(db.statementsAfter(kLastNavigationStatement)), test::lines(expected));
    EXPECT_TRUE(db.failureLines().isEmpty()) << db.failureLines().join(QLatin1Char('\n')).toStdString();
}

// Plays an installation over an existing database: the first run supplies the list of tables, the
// session is told that they exist, and the second run is the one examined.
TEST(LsOneTest, ASecondRunLeavesTablesAndProceduresAsTheyAre)
{
    LsOne db;
    db.install();
    // Must come before clear(), because the names of the tables are read from the statements of
    // the first run.
    for (const QString& table : test::createdTables(db.session.texts()))
        db.session.addTable(table);
    // The fragment matches the lookups of both procedures. The row names neither of them, so it is
    // the presence of a row that makes the plugin skip the CREATE, not the name in it.
    db.session.answer(QStringLiteral("type = 'P'"), makeRows({"name"}, {{QStringLiteral("sp_x")}}));
    db.session.clear();
    EXPECT_TRUE(db.install());

    const QStringList texts = db.session.texts();
    EXPECT_TRUE(test::createdTables(texts).isEmpty())
        << test::createdTables(texts).join(QLatin1Char(',')).toStdString();
    // CREATE PROCEDURE fails when the procedure exists, so skipping it depends on the lookup and
    // not on a guard within the statement.
    EXPECT_TRUE(texts.filter(QStringLiteral("CREATE PROCEDURE")).isEmpty());
    // Only items without an attribute row get one, and only codes without a map row.
    EXPECT_EQ(texts.filter(QStringLiteral("FROM RETAILITEM  WHERE MASTERID NOT IN")).size(), 1);
    EXPECT_EQ(texts.filter(QStringLiteral("EXEC sp_qmupdateidmap")).size(), 1);
    EXPECT_TRUE(db.failureLines().isEmpty()) << db.failureLines().join(QLatin1Char('\n')).toStdString();
}

TEST(LsOneTest, AFailedProcedureIsLoggedAndTheNextStepsRun)
{
    LsOne db;
    // Two different failures are set up: here the creation of the first procedure is refused, and
    // below the lookup of the second one fails, which takes another path through the code and is
    // logged in other words.
    db.session.failOn(QStringLiteral("CREATE PROCEDURE [sp_qmupdateidmap]"),
                      QStringLiteral("no CREATE PROCEDURE permission"));
    db.session.failOn(QStringLiteral("type = 'P' AND name = 'sp_qmupdateguidmap'"), QStringLiteral("catalogue locked"));
    // Neither failure changes the result: CreateKexTable still reports success.
    EXPECT_TRUE(db.plugin.CreateKexTable());
    EXPECT_TRUE(db.userLog.messages(LogColor::Red).isEmpty());
    // Four statements must follow the refused one: the failing lookup at 0, the guid map procedure
    // at 1, the EXEC at 2 and the customer table at 3. The EXEC is sent even though its procedure
    // could not be created.
    const QStringList after = db.statementsAfter(QStringLiteral("CREATE PROCEDURE [sp_qmupdateidmap]"));
    // The guid map procedure is still tried when its lookup failed.
    ASSERT_EQ(after.size(), 4);
    EXPECT_TRUE(after.at(1).startsWith(QLatin1String("CREATE PROCEDURE [sp_qmupdateguidmap]")));
    EXPECT_TRUE(after.at(2).startsWith(QLatin1String("EXEC sp_qmupdateidmap")));
    EXPECT_TRUE(after.at(3).startsWith(QLatin1String("CREATE TABLE quillmart_CustomerMetaData")));
    // One line, not two: the failed lookup is no tryExecute failure and has its own message,
    // checked below in the complete log.
    EXPECT_EQ(test::lines(db.failureLines()),
              test::lines((QStringList{
                  "[MSSQL]: tryExecute FAILED but continuing anyway, error was: no CREATE PROCEDURE permission"})));
    EXPECT_TRUE(db.log.messages().contains(
        QStringLiteral("[MSSQL]: Could not look for the procedure sp_qmupdateguidmap: catalogue locked")));
}

// The store is found through the STOREID setting by an inner join, so without that setting the
// query returns no row at all. Phone and e-mail are left joins with ISNULL, so a missing one gives
// an empty string and keeps the store. The fax is always empty.
TEST(LsOneTest, TheStoreQueryReadsTheStoreOfTheSettings)
{
    LsOne db;
    EXPECT_EQ(
        db.plugin.GetQmxMailStoreSQL(),
        QStringLiteral("SELECT TOP 1 s.Name as StoreName, s.ADDRESS as StoreAddress1, s.STREET as StoreAddress2, "
                       "s.CITY as StoreCity, s.STATE as StoreState, s.ZIPCODE as StoreZip, s.COUNTRY as "
                       "StoreCountry, ISNULL(phone.[value], '') as StorePhone, '' as StoreFax, "
                       "ISNULL(email.[value], '') as StoreEmail FROM RBOSTORETABLE s INNER JOIN "
                       "quillbay_applicationsettings sconfig ON sconfig.app='sync' AND sconfig.[key]='STOREID' AND "
                       "s.STOREID=sconfig.[value] LEFT JOIN quillbay_applicationsettings phone ON phone.app='sync' "
                       "AND phone.[key]='STOREPHONE' LEFT JOIN quillbay_applicationsettings email ON "
                       "email.app='sync' AND email.[key]='STOREEMAIL'"));
    // The other SQL Server plugins have no store query.
    Navision navision;
    EXPECT_TRUE(navision.plugin.GetQmxMailStoreSQL().isEmpty());
}

// --- Navision ---

TEST(NavisionTest, ProductAttributesFollowTheSqlServerSteps)
{
    // No table is named as present, so the CREATE statements are sent as on a new database.
    Navision db;
    EXPECT_TRUE(db.plugin.CreateKexTable());
    EXPECT_EQ(db.statementStartingWith(QStringLiteral("CREATE TABLE [quillbay_kextable]")),
              QStringLiteral("CREATE TABLE [quillbay_kextable] (\n [ItemID] [int] IDENTITY (1, 1) NOT NULL,\n [ItemNo] "
                             "nvarchar(20) NOT NULL, DBTimestamp Timestamp )"));
    // The entries from here on are compared as prefixes, so a statement may be given in full or
    // cut short once it is recognisable.
    QStringList expected = {
        "IF (SELECT  COLUMNPROPERTY(OBJECT_ID('quillbay_kextable'), 'ItemNo', 'AllowsNull')) IS NULL ALTER TABLE "
        "quillbay_kextable ADD ItemNo varchar(20) NOT NULL",
    };
    // The place marker %1 stands twice in the text and one arg call fills both, so the column
    // looked up is the column added.
    for (const char* column : {"DepartmentID", "SubCategoryID", "CategoryID"})
        expected.append(
            QStringLiteral("IF (SELECT  COLUMNPROPERTY(OBJECT_ID('quillbay_kextable'), '%1', 'AllowsNull')) IS "
                           "NULL ALTER TABLE quillbay_kextable ADD %1 INT NOT NULL DEFAULT 0")
                .arg(QLatin1String(column)));
    // The attribute columns are matched by position and common beginning only; two of them are
    // then looked up by their full definition below. An attribute added to the plugin needs a
    // higher count here.
    for (int i = 0; i < 15; ++i)
        expected.append(QStringLiteral("IF (SELECT COLUMNPROPERTY(OBJECT_ID('quillbay_kextable'), "));
    expected
        << "CREATE TABLE quillbay_kextableimages (ID INT IDENTITY(1,1) NOT NULL, ItemID int NOT NULL, Content image "
           "NOT NULL, Width int NOT NULL, Height int not null, FileName varchar(250) not null )"
        << "CREATE TABLE QuillmartNavigationReference (  ID INT IDENTITY(1,1) NOT NULL,  Code nvarchar(50) not "
           "null,  ParentID int NOT NULL DEFAULT 0,  UNIQUE(Code) );"
        << "IF (SELECT  COLUMNPROPERTY(OBJECT_ID('quillbay_kextable'), 'QtyOnHand', 'AllowsNull')) IS NULL ALTER "
           "TABLE quillbay_kextable ADD QtyOnHand INT NOT NULL DEFAULT 0"
        << "CREATE TABLE [dbo].[quillmart_ids]"
        << "IF NOT EXISTS(SELECT *  FROM sys.indexes WHERE name='PK_quillmart_ids_ix_quillmart_tableids'";
    test::expectPrefixes(db.statementsAfter(kLastNavigationStatement), expected);
    // All fifteen attributes.
    EXPECT_EQ(db.session.texts().filter(QStringLiteral("ADD ExtendedDescription text NULL")).size(), 1);
    // Here the column is NOT NULL with an empty default, while the LS One plugin adds a column of
    // the same name that allows NULL.
    EXPECT_EQ(db.session.texts().filter(QStringLiteral("ADD Kex_SubCategory nvarchar(50) NOT NULL DEFAULT ''")).size(),
              1);
}

// These three fragments pick out single queries of the inbox upgrade, so that a test can give that
// query an answer or let it fail while the others run normally. Each must go on matching just its
// own query.
const QString kDataIsText = QStringLiteral("c.xtype=99");
// Stands in the SELECT that looks for older rows but not in the UPDATE that fills them, which goes
// by ID.
const QString kOlderRows = QStringLiteral("WHERE CustomerFullName IS NULL");
const QString kCompanies = QStringLiteral("FROM Company");

// Follows the complete upgrade in order. The rows are copied before the renames, and the headers
// are read only after CustomerFullName exists, since that query filters on it. The index on
// SalesOrderNo likewise has to wait for its column.
TEST(NavisionTest, TheInboxUpgradeConvertsTheOrderXmlOnceAndAddsTheHeaderColumns)
{
    Navision db;
    // The query selects 1 when Data still has the old type and 0 otherwise. The column of the row
    // has no name because the SELECT gives it none.
    db.session.answer(kDataIsText, makeRows({""}, {{1}}));
    db.plugin.CreateWebOrderDetailTable();
    // The conversion builds the binary column beside the old one, then swaps the names, all within
    // one transaction. OldData is finally made to allow NULL because the insert of a new order
    // doesn't name it and would otherwise be refused if the column had been NOT NULL without a
    // default.
    test::expectPrefixes(
        db.session.texts(),
        {"IF EXISTS(SELECT c.xtype, c.name FROM syscolumns c INNER JOIN sysobjects ON sysobjects.id=c.id WHERE "
         "sysobjects.name IN ('Exchange') and c.name = 'Data' and c.xtype=99)\n SELECT 1 \n ELSE \n SELECT 0 ",
         "BEGIN TRANSACTION", "ALTER TABLE Exchange ADD NewData image NULL",
         "UPDATE Exchange SET NewData=CAST(CAST(Data AS VARCHAR(MAX)) AS VARBINARY(MAX)) ",
         "EXECUTE sp_rename N'Exchange.Data', N'OldData', 'COLUMN'",
         "EXECUTE sp_rename N'Exchange.NewData', N'Data', 'COLUMN'",
         "ALTER TABLE Exchange ALTER COLUMN OldData NVARCHAR(MAX) NULL", "COMMIT TRANSACTION",
         "IF (SELECT  COLUMNPROPERTY(OBJECT_ID('Exchange'), 'CustomerFullName', 'AllowsNull')) IS NULL ALTER TABLE "
         "Exchange ADD CustomerFullName varchar(250) NULL",
         "IF (SELECT  COLUMNPROPERTY(OBJECT_ID('Exchange'), 'OrderSource', 'AllowsNull')) IS NULL ALTER TABLE Exchange "
         "ADD OrderSource varchar(200) NULL",
         "IF (SELECT  COLUMNPROPERTY(OBJECT_ID('Exchange'), 'Company', 'AllowsNull')) IS NULL ALTER TABLE Exchange ADD "
         "Company nvarchar(200) NULL",
         "IF (SELECT  COLUMNPROPERTY(OBJECT_ID('Exchange'), 'printedpicklist', 'AllowsNull')) IS NULL ALTER TABLE "
         "Exchange ADD printedpicklist [bit] NOT NULL Default 0",
         "IF (SELECT  COLUMNPROPERTY(OBJECT_ID('Exchange'), 'ShippingMethod', 'AllowsNull')) IS NULL ALTER TABLE "
         "Exchange ADD ShippingMethod nvarchar(150)",
         "IF (SELECT  COLUMNPROPERTY(OBJECT_ID('Exchange'), 'MarketPlaceOrderNumber', 'AllowsNull')) IS NULL ALTER "
         "TABLE Exchange ADD MarketPlaceOrderNumber nvarchar(150)",
         "IF (SELECT  COLUMNPROPERTY(OBJECT_ID('Exchange'), 'SalesOrderNo', 'AllowsNull')) IS NULL ALTER TABLE "
         "Exchange ADD SalesOrderNo nvarchar(100)",
         "IF NOT EXISTS(SELECT *  FROM sys.indexes WHERE name='PK_Exchange_ExchangeSalesNoIDX' AND object_id = "
         "OBJECT_ID('Exchange')) CREATE  INDEX PK_Exchange_ExchangeSalesNoIDX ON [Exchange] (SalesOrderNo)",
         "SELECT ID, Data, Comment FROM Exchange WHERE CustomerFullName IS NULL",
         "SELECT Replace(Name, '.', '_') as [key], Name as [value] FROM Company"});
    EXPECT_TRUE(db.failureLines().isEmpty()) << db.failureLines().join(QLatin1Char('\n')).toStdString();

    // Once Data is binary, the test finds no text column and nothing is converted again.
    Navision converted;
    converted.session.answer(kDataIsText, makeRows({""}, {{0}}));
    converted.plugin.CreateWebOrderDetailTable();
    // The one word covers BEGIN, COMMIT and ROLLBACK, so not even an empty transaction may be
    // opened.
    EXPECT_TRUE(converted.session.texts().filter(QStringLiteral("TRANSACTION")).isEmpty());
    EXPECT_TRUE(converted.session.texts().filter(QStringLiteral("sp_rename")).isEmpty());
}

// Lets the copy fail while the transaction is open. The rollback also takes back the added NewData
// column, as ALTER TABLE is transactional on SQL Server, so the next run finds the old state and
// can start the conversion afresh.
TEST(NavisionTest, AConversionThatFailsHalfWayIsUndoneWhole)
{
    Navision db;
    db.session.answer(kDataIsText, makeRows({""}, {{1}}));
    db.session.failOn(QStringLiteral("UPDATE Exchange SET NewData"), QStringLiteral("Timeout expired"));
    db.plugin.CreateWebOrderDetailTable();
    const QStringList texts = db.session.texts();
    // Guards the access to position 4, since at() beyond the end would abort the whole test
    // program instead of failing this test.
    ASSERT_GE(texts.size(), 5);
    // The test query is at 0, BEGIN at 1, the new column at 2 and the failing copy at 3, so the
    // rollback must follow at once.
    EXPECT_EQ(texts.at(4), QStringLiteral("ROLLBACK TRANSACTION"));
    // Data is never renamed away from the orders' XML.
    EXPECT_TRUE(texts.filter(QStringLiteral("sp_rename")).isEmpty());
    // A commit here would keep the half-made NewData column, and the next run would fail when
    // adding it again.
    EXPECT_TRUE(texts.filter(QStringLiteral("COMMIT")).isEmpty());
    // The header columns come all the same.
    EXPECT_EQ(texts.filter(QStringLiteral("ALTER TABLE Exchange ADD ")).size(), 8);
    EXPECT_EQ(
        test::lines(db.failureLines()),
        test::lines((QStringList{"[MSSQL]: tryExecute FAILED but continuing anyway, error was: Timeout expired"})));
}

// The conversion query and the query for older rows each fail on their own. Both errors are caught
// where they occur, so one doesn't keep the other step, or the company tables after them, from
// running.
TEST(NavisionTest, AFailedUpgradeQueryIsLoggedAndTheNextStepsRun)
{
    Navision db;
    db.session.failOn(kDataIsText, QStringLiteral("Invalid object name 'syscolumns'"));
    db.session.failOn(kOlderRows, QStringLiteral("Invalid column name 'CustomerFullName'"));
    db.plugin.CreateWebOrderDetailTable();
    EXPECT_EQ(
        test::lines(db.failureLines()),
        test::lines((QStringList{"ERROR: Exception in the inbox conversion: Invalid object name 'syscolumns'",
                                 "ERROR: Exception in the inbox headers: Invalid column name 'CustomerFullName'"})));
    EXPECT_TRUE(db.userLog.messages(LogColor::Red).isEmpty());
    // The company query is the last statement because no answer was set for it: without companies
    // there are no tables to create.
    EXPECT_TRUE(db.session.texts().last().startsWith(QLatin1String("SELECT Replace(Name, '.', '_')")));
}

// Rows from before the upgrade have no header columns filled, so the facts are read out of the
// stored XML and written back by ID.
TEST(NavisionTest, OlderInboxRowsGetTheirHeaderFacts)
{
    Navision db;
    // The names hold accented letters and a Chinese character, which come back intact only if the
    // bytes are read as UTF-8.
    const QString xml = QStringLiteral(
        "<Order source='shop.example'><Shipping>Next Day</Shipping><AddressInfo "
        "type='BILL'><Company>Caf\u00e9 M\u00fcller</Company><Name><Full>Zo\u00eb "
        "\u6f22</Full></Name></AddressInfo></Order>");
    // The second row can't be parsed as XML. It stands after a good row and still has to get its
    // own update.
    db.session.answer(kOlderRows,
                      makeRows({"ID", "Data", "Comment"}, {{12, xml.toUtf8(), QStringLiteral("W12")},
                                                           {13, QByteArray("not an order"), QStringLiteral("W13")}}));
    db.plugin.CreateWebOrderDetailTable();

    QList<QMap<QString, QVariant>> updates;
    for (const auto& statement : db.session.statements()) {
        // The updates are picked out by their beginning because the upgrade sends many other
        // statements around them.
        if (statement.text.startsWith(QLatin1String("UPDATE Exchange SET  CustomerFullName")))
            updates.append(boundValues(statement));
    }
    ASSERT_EQ(updates.size(), 2);
    // The facts come from different places in the XML: the domain from the source attribute of
    // Order, shipping from its own element, company and full name from the address of type BILL.
    EXPECT_EQ(updates.at(0).value(QStringLiteral(":orderid")).toInt(), 12);
    EXPECT_EQ(updates.at(0).value(QStringLiteral(":fullname")).toString(), QStringLiteral("Zo\u00eb \u6f22"));
    EXPECT_EQ(updates.at(0).value(QStringLiteral(":companyname")).toString(), QStringLiteral("Caf\u00e9 M\u00fcller"));
    EXPECT_EQ(updates.at(0).value(QStringLiteral(":domain")).toString(), QStringLiteral("shop.example"));
    EXPECT_EQ(updates.at(0).value(QStringLiteral(":shipping")).toString(), QStringLiteral("Next Day"));
    // A row that is no order gets empty facts, so that it is not read again at the next run.
    EXPECT_EQ(updates.at(1).value(QStringLiteral(":orderid")).toInt(), 13);
    EXPECT_EQ(updates.at(1).value(QStringLiteral(":shipping")).toString(), QStringLiteral("?"));
    // Tests for null and not for empty, because the query selects rows where the name IS NULL. A
    // parameter that was not bound at all would also read as a null string and fail here.
    EXPECT_FALSE(updates.at(1).value(QStringLiteral(":fullname")).toString().isNull());
}

// Tables are named after the key column of the company query, not after the real name in value.
// For each company the credentials table comes first, then the defaults table and its one row. The
// second name contains a closing bracket, which has to be doubled inside a bracketed name.
TEST(NavisionTest, EveryCompanyGetsItsCredentialsAndDefaultsTables)
{
    // With this table present, the first company should get its defaults but no second CREATE for
    // the credentials.
    Navision db({"CRONUS_UK_Ltd_$QuillmartCustomerCredentials"});
    db.session.answer(kCompanies,
                      makeRows({"key", "value"}, {{QStringLiteral("CRONUS_UK_Ltd_"), QStringLiteral("CRONUS.UK Ltd.")},
                                                  {QStringLiteral("Odd]Name"), QStringLiteral("Odd]Name")}}));
    db.plugin.CreateWebOrderDetailTable();
    // Spelled out for the second company only, since the first one skips this step.
    QString credentials = QStringLiteral(
        "CREATE TABLE [Odd]]Name$QuillmartCustomerCredentials] ( [timestamp] [timestamp] "
        "NOT NULL, [ID] [int] IDENTITY(1,1) NOT NULL, [No_] [nvarchar](20) NOT NULL, "
        "[username] [nvarchar](50) NOT NULL, [password] [nvarchar](100) NOT NULL, "
        "[email] [nvarchar](100) NOT NULL, ");
    for (int n = 1; n <= 10; ++n)
        credentials += QStringLiteral("[CustomText%1] [nvarchar](100) NOT NULL, ").arg(n);
    credentials
        += QStringLiteral("CONSTRAINT [Odd]]Name$QuillmartCustomerCredentials$0] PRIMARY KEY CLUSTERED ([ID] ASC) )");
    // Gives the two statements expected for one defaults table. The name must be passed with its
    // brackets already doubled, because it goes into the text as it is. The guest row is inserted
    // only into an empty table, so a row that is already there is not doubled or overwritten at a
    // later run.
    const auto defaults = [](const QString& table) {
        return QStringList{
            QStringLiteral(
                "CREATE TABLE [%1] ( [ID] [int] IDENTITY(1,1) NOT NULL, [GuestCustomerNo] nvarchar(20) NOT "
                "NULL, [ShortcutCode1] nvarchar(20) NOT NULL DEFAULT '', [ShortcutCode2] nvarchar(20) NOT NULL "
                "DEFAULT '', [LocationCode] nvarchar(20) NOT NULL DEFAULT '', [CustomerTemplateCode] "
                "nvarchar(20) not null default 'WEB', [ForceMatchAsGuest] BIT NOT NULL default 0, CONSTRAINT "
                "[%1$0] PRIMARY KEY CLUSTERED ([ID] ASC) )")
                .arg(table),
            QStringLiteral(
                "IF NOT EXISTS(SELECT * FROM [%1]) \n\tINSERT INTO [%1] (GuestCustomerNo) VALUES ('WEBGUEST')")
                .arg(table)};
    };
    // The first company has its credentials table already.
    EXPECT_EQ(test::lines(db.statementsAfter(QStringLiteral("SELECT Replace(Name"))),
              test::lines(defaults(QStringLiteral("CRONUS_UK_Ltd_$QuillmartDefaults")) + QStringList{credentials}
                          + defaults(QStringLiteral("Odd]]Name$QuillmartDefaults"))));
}

// The Navision plugin keeps the header facts in columns of Exchange, so the separate header table
// must be neither created nor mentioned in any statement.
TEST(NavisionTest, TheInstallerKeepsTheHeaderInTheInbox)
{
    Navision db({"NAV App Tenant App"});
    EXPECT_TRUE(db.install());
    EXPECT_FALSE(test::createdTables(db.session.texts()).contains(QStringLiteral("quillmart_weborder")));
    // The closing bracket keeps quillmart_weborderdetail out of the match, as that name also
    // begins with quillmart_weborder.
    EXPECT_TRUE(db.session.texts().filter(QStringLiteral("quillmart_weborder]")).isEmpty());
    // The inbox is created as on every SQL Server and then upgraded.
    const QStringList texts = db.session.texts();
    // Gives the position of the first statement with this beginning, or the number of statements
    // if there is none.
    const auto first = [&texts](const char* prefix) {
        return std::find_if(texts.cbegin(), texts.cend(),
                            [prefix](const QString& text) { return text.startsWith(QLatin1String(prefix)); })
               - texts.cbegin();
    };
    EXPECT_LT(first("CREATE TABLE [Exchange]"), first("IF EXISTS(SELECT c.xtype"));
    // Needed beside the line above: if the upgrade query were never sent, its position would be
    // texts.size() and the comparison of the order would still hold.
    EXPECT_LT(first("IF EXISTS(SELECT c.xtype"), texts.size());
}

// The same columns are filled for a new order as for older rows. The row is found by ID, which is
// bound from ExchangeID.
const QString kInboxUpdate = QStringLiteral(
    "UPDATE Exchange SET  CustomerFullName=:fullname,  OrderSource=:domain,  ShippingMethod=:shipping,  "
    "Company=:companyname,  MarketPlaceOrderNumber=:marketplaceordernumber WHERE  ID=:orderid");

TEST(NavisionTest, TheHeaderFactsAreBoundIntoTheInboxRow)
{
    Navision db;
    TQuillmartWebOrderDetails details;
    details.ExchangeID = 41;
    // The apostrophe and the semicolon would change the statement if the value were written into
    // its text. As a parameter it arrives unchanged, which the comparison of the text and of
    // :fullname shows.
    details.CustomerFullName = QStringLiteral("O'Brien; DROP TABLE Exchange");
    details.Domain = QStringLiteral("shop.example");
    // This value and the next are longer than the plugin lets through: 200 characters are cut to
    // 149, which fits the nvarchar(150) column, and 120 are cut to 100.
    details.ShippingMethodName = QString(200, QLatin1Char('s'));
    details.CompanyName = QString(120, QLatin1Char('c'));
    details.MarketPlaceOrderNumber = QStringLiteral("111-222");
    // The reference number and the state have no column in the inbox. They are set to show that
    // they add no parameter.
    details.ReferenceNumber = QStringLiteral("R1");
    details.ShipState = QStringLiteral("NY");
    EXPECT_TRUE(db.plugin.updateWebOrderDetails(details));

    ASSERT_EQ(db.session.statements().size(), 1);
    const auto& update = db.session.statements().first();
    EXPECT_EQ(update.text, kInboxUpdate);
    const QMap<QString, QVariant> values = boundValues(update);
    // The expected names are in alphabetical order to match the sorted keys of the map, not in the
    // order of the statement.
    EXPECT_EQ(test::lines(values.keys()),
              test::lines((QStringList{":companyname", ":domain", ":fullname", ":marketplaceordernumber", ":orderid",
                                       ":shipping"})));
    EXPECT_EQ(values.value(QStringLiteral(":orderid")).toInt(), 41);
    EXPECT_EQ(values.value(QStringLiteral(":fullname")).toString(), details.CustomerFullName);
    EXPECT_EQ(values.value(QStringLiteral(":shipping")).toString().size(), 149);
    EXPECT_EQ(values.value(QStringLiteral(":companyname")).toString().size(), 100);

    // The import undoes the order whose facts the database refuses.
    db.session.failOn(QStringLiteral("UPDATE Exchange"), QStringLiteral("Invalid column name 'OrderSource'"));
    // Unlike the upgrade steps, which log an error and carry on, this update passes it to the
    // caller.
    EXPECT_THROW(db.plugin.updateWebOrderDetails(details), db::EDatabaseError);
}

TEST(NavisionTest, CaseInsensitiveColumnsAreUpperCased)
{
    Navision db;
    // The name is wrapped as passed, brackets included, so the caller does the quoting. A
    // comparison ignores case only if its other side is upper-cased as well.
    EXPECT_EQ(db.plugin.caseInsensitiveColumn(QStringLiteral("[No_]")), QStringLiteral("UPPER([No_])"));
}

// --- The order inbox of the three ---

struct InboxCase {
    // Becomes the last part of the test name, so it must be unique among the cases and hold only
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    // Hides the plugin type behind one signature, since a parameterised test has a single
    // parameter type while each plugin is a class of its own.
    std::function<QList<test::RecordingSession::Statement>(const TQuillmartWebOrder&)> insert;
    bool utf8Bytes;  // the XML is bound as UTF-8 bytes, else as text
};

// GoogleTest finds this function through the namespace of InboxCase, so it has to stay beside the
// struct. Without it, a failing case would be shown as raw bytes.
void PrintTo(const InboxCase& c, std::ostream* os)
{
    *os << c.name;
}

// Sends one order through a fresh plugin. The statements are returned by value because the
// recorder that holds them is destroyed at the end of the function.
template <class Plugin>
QList<test::RecordingSession::Statement> insertOrder(const TQuillmartWebOrder& order)
{
    test::PluginOnRecorder<Plugin> db({"Exchange"});
    EXPECT_TRUE(db.plugin.insertWebOrder(order));
    return db.session.statements();
}

class InboxTest : public ::testing::TestWithParam<InboxCase>
{
};

// Runs once for each plugin. The statement text is the same for the three; what differs is the
// type in which the XML is bound.
TEST_P(InboxTest, TheOrderIsBoundAsParametersAndItsMailsQueued)
{
    TQuillmartWebOrder order;
    // The apostrophe shows that the number is bound and not written into the text.
    order.Number = QStringLiteral("W'1");
    order.Data = QStringLiteral("<Order><Name>Zo\u00eb \u6f22</Name></Order>");
    order.Date = QDateTime(QDate(2024, 2, 2), QTime(10, 0));
    // Causes the second statement, which queues the mail from the templates whose file name begins
    // with "thankyou".
    order.SendThankYouEmail = true;
    const auto statements = GetParam().insert(order);
    ASSERT_EQ(statements.size(), 2);
    EXPECT_EQ(statements.at(0).text, QStringLiteral("INSERT INTO Exchange (Comment,Data,ProcessorCode,DateCreated,"
                                                    "LastUpdated,Status) \n VALUES \n (:Comment,:Data,:ProcessorCode,"
                                                    ":DateCreated,:LastUpdated, 0)"));
    const QMap<QString, QVariant> values = boundValues(statements.at(0));
    EXPECT_EQ(values.value(QStringLiteral(":Comment")).toString(), order.Number);
    EXPECT_EQ(values.value(QStringLiteral(":ProcessorCode")).toString(), QStringLiteral("Quillbay"));
    EXPECT_EQ(values.value(QStringLiteral(":DateCreated")).toDateTime(), order.Date);
    const QVariant data = values.value(QStringLiteral(":Data"));
    if (GetParam().utf8Bytes) {
        // The type is checked first because QVariant would turn a string into the same UTF-8
        // bytes, and the comparison of the values alone would pass for text as well.
        ASSERT_EQ(data.metaType().id(), QMetaType::QByteArray);
        EXPECT_EQ(data.toByteArray(), order.Data.toUtf8());
        // No byte order mark may precede the XML.
        EXPECT_FALSE(data.toByteArray().startsWith("\xEF\xBB\xBF"));
    } else {
        ASSERT_EQ(data.metaType().id(), QMetaType::QString);
        EXPECT_EQ(data.toString(), order.Data);
    }
    EXPECT_TRUE(statements.at(1).text.startsWith(QLatin1String("INSERT INTO quillbay_mailer ")));
    EXPECT_TRUE(
        statements.at(1).text.endsWith(QLatin1String("FROM [quillbay_mailertemplates] WHERE templatefile LIKE "
                                                     "'thankyou%'")));
}

// A new SQL Server plugin joins the inbox test with one more case here. The last argument makes
// the case name part of the test name, so that a single plugin can be run by a filter.
INSTANTIATE_TEST_SUITE_P(SqlServerPos, InboxTest,
                         ::testing::Values(InboxCase{"Pacre", insertOrder<TQuillSyncDAOPluginPACRE>, false},
                                           InboxCase{"LsOne", insertOrder<TQuillSyncDAOPluginLSONE>, false},
                                           InboxCase{"Navision", insertOrder<TQuillSyncDAOPluginNAVISION>, true}),
                         [](const ::testing::TestParamInfo<InboxCase>& info) { return std::string(info.param.name); });

// An order without XML has a null string as Data. It must reach the statement as a byte array of
// length 0, which is a value, and not as NULL.
TEST(NavisionTest, AnEmptyOrderIsBoundAsEmptyBytesNotNull)
{
    TQuillmartWebOrder order;
    const auto statements = insertOrder<TQuillSyncDAOPluginNAVISION>(order);
    ASSERT_FALSE(statements.isEmpty());
    const QVariant data = boundValues(statements.first()).value(QStringLiteral(":Data"));
    // Null and empty are different for QByteArray: a default one is both, one made from "" is only
    // empty. A missing :Data parameter would also read as null and be caught here.
    EXPECT_FALSE(data.toByteArray().isNull());
    EXPECT_TRUE(data.toByteArray().isEmpty());
}

}  // namespace
}  // namespace qmx

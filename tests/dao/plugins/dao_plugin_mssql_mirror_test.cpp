// The installers of the QuickBooks POS and Retail Pro 9 mirrors on SQL Server, checked on the
// statements they send.
#include "dao/plugins/dao_plugin_mssql_mirror.h"

#include "common/keys.h"
#include "mssql_family_fixture.h"
#include "platform/db/database_error.h"
#include "platform/registry.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <QRegularExpression>
#include <QSettings>
#include <functional>

namespace qmx
{
namespace
{

using QuickBooks = test::PluginOnRecorder<TQuillSyncDAOPluginMSSQLQBPOS>;
using RetailPro = test::PluginOnRecorder<TQuillSyncDAOPluginMSSQLReproV9>;

// The last statement of the SQL Server installer on a fresh database.
const QString kLastBaseStatement = QStringLiteral("CREATE TABLE [Cartlane_quillmartpicturedetails]");

// The machine-wide registry lies in this test process's own folder and starts without keys.
class MirrorTest : public ::testing::Test
{
protected:
    // Redirecting the settings path has to come before the key is removed. In the other order the
    // removal could reach settings outside the test's own folder.
    void SetUp() override
    {
        // Qt applies setPath only to QSettings objects constructed afterwards, so this must run
        // before anything in a test opens the machine-wide settings.
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, test::testHome() + QStringLiteral("/machine"));
        RegistryKey(RegistryRoot::LocalMachine, Keys::registryPath()).remove();
    }
    // A test may write keys of its own, as the linked-server login test does. They are removed
    // here as well, so nothing is left behind after the last test.
    void TearDown() override { RegistryKey(RegistryRoot::LocalMachine, Keys::registryPath()).remove(); }
};

// Runs the whole installer and looks only at what follows the last base statement. The order of
// the list matters: the Exchange columns come before the index on ImportedID, and the Tender table
// before its rows.
TEST_F(MirrorTest, QuickBooksAddsTheMirroredTablesAfterTheInstaller)
{
    QuickBooks db;
    EXPECT_TRUE(db.install());
    // Most entries stop before the column list or the rest of the guard, so this check fixes the
    // sequence, not the complete SQL. Selected statements are compared in full further down.
    test::expectPrefixes(db.statementsAfter(kLastBaseStatement),
                         {"IF (SELECT  COLUMNPROPERTY(OBJECT_ID('Exchange'), 'ImportedID'",
                          "IF (SELECT  COLUMNPROPERTY(OBJECT_ID('Exchange'), 'ImportedType'",
                          "IF (SELECT  COLUMNPROPERTY(OBJECT_ID('Exchange'), 'ImportedAt'",
                          "IF NOT EXISTS(SELECT *  FROM sys.indexes WHERE name='PK_Exchange_idxImportedID'",
                          "CREATE TABLE [Tender]",
                          "INSERT INTO Tender (Name, ID) SELECT 'Cash', 1 ",
                          "INSERT INTO Tender (Name, ID) SELECT 'Account', 2 ",
                          "INSERT INTO Tender (Name, ID) SELECT 'Check', 3 ",
                          "INSERT INTO Tender (Name, ID) SELECT 'CreditCard', 4 ",
                          "INSERT INTO Tender (Name, ID) SELECT 'DebitCard', 5 ",
                          "INSERT INTO Tender (Name, ID) SELECT 'Deposit', 6 ",
                          "INSERT INTO Tender (Name, ID) SELECT 'Gift', 7 ",
                          "INSERT INTO Tender (Name, ID) SELECT 'GiftCard', 8 ",
                          "CREATE TABLE [DataExtDef]",
                          "CREATE TABLE [TableTimestamps]",
                          "CREATE TABLE [Company]",
                          "CREATE TABLE [TaxCategory]",
                          "CREATE TABLE [TaxRate]",
                          "CREATE TABLE [ItemInventoryPictures]",
                          "CREATE TABLE [ItemInventory]",
                          "CREATE TABLE [Customer]"});
    EXPECT_TRUE(db.failureLines().isEmpty()) << db.failureLines().join(QLatin1Char('\n')).toStdString();

    // COLUMNPROPERTY yields NULL for a column that does not exist, which is what makes the ALTER
    // run only once. The NOT NULL column carries a default because SQL Server otherwise refuses to
    // add it to a table that already has rows.
    const QStringList texts = db.session.texts();
    // The contains call compares whole strings, so even the doubled spaces in these statements are
    // part of the expectation. A change of spacing in the installer has to be repeated here.
    for (const char* expected : {
             "IF (SELECT  COLUMNPROPERTY(OBJECT_ID('Exchange'), 'ImportedType', 'AllowsNull')) IS NULL ALTER TABLE "
             "Exchange ADD ImportedType varchar(100) NOT NULL DEFAULT 'SalesReceipt'",
             "IF NOT EXISTS(SELECT *  FROM sys.indexes WHERE name='PK_Exchange_idxImportedID' AND object_id = "
             "OBJECT_ID('Exchange')) CREATE  INDEX PK_Exchange_idxImportedID ON [Exchange] (ImportedID)",
             "CREATE TABLE [Tender] (ID INT NOT NULL PRIMARY KEY, Name VARCHAR(200))",
             "INSERT INTO Tender (Name, ID) SELECT 'Cash', 1 WHERE 1 NOT IN (SELECT t.ID FROM Tender t WHERE t.ID=1)",
         })
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
}

// The table is created with ItemID alone, and the remaining columns arrive one by one through
// guarded ALTER statements. This test collects those column names from a limited stretch of the
// recorded statements.
TEST_F(MirrorTest, QuickBooksProductAttributesGetEveryAttributeColumn)
{
    QuickBooks db;
    db.install();
    EXPECT_EQ(db.statementStartingWith(QStringLiteral("CREATE TABLE [quillbay_kextable]")),
              QStringLiteral("CREATE TABLE [quillbay_kextable] ([ItemID] [int] NOT NULL)"));

    // After the SQL Server steps of the table, before the settings table.
    QStringList added;
    // The back-reference \1 demands that the column added is the one the guard asked about: a
    // guard on 'WebItem' must be followed by ADD WebItem. A statement that mixes two names does
    // not match, and its column is then missing from the list. The pattern also expects a single
    // space after SELECT, unlike the guards on Exchange.
    static const QRegularExpression addition(
        QStringLiteral("^IF \\(SELECT COLUMNPROPERTY\\(OBJECT_ID\\('quillbay_kextable'\\), "
                       "'(\\w+)', 'AllowsNull'\\)\\) IS NULL ALTER TABLE "
                       "quillbay_kextable ADD \\1 "));
    // Collection starts only once the navigation table is created. If that statement never
    // appears, the flag stays false, the list stays empty and the comparison below fails.
    bool afterNavigation = false;
    for (const QString& text : db.session.texts()) {
        if (text.startsWith(QLatin1String("CREATE TABLE [Quillmart_ProductNavigation]")))
            afterNavigation = true;
        // The settings table closes the stretch. ALTER statements for the same table that come
        // later are not counted.
        if (text.startsWith(QLatin1String("CREATE TABLE [dbo].[quillbay_applicationsettings]")))
            break;
        const auto match = addition.match(text);
        if (afterNavigation && match.hasMatch())
            added.append(match.captured(1));
    }
    // The order of the columns is compared along with their names, so a new attribute must be put
    // at the position where the installer adds it.
    EXPECT_EQ(test::lines(added),
              test::lines((QStringList{"WebItem", "Kex_SubCategory", "Kex_SpecialOffer", "Kex_Promotion",
                                       "Kex_WebPrice", "Kex_WebSalePrice", "Kex_Brand", "Kex_Rating", "Kex_NewProduct",
                                       "Kex_Priority", "Kex_ReleaseDate", "Kex_LeadTime", "Kex_Theme", "Kex_Keywords",
                                       "ExtendedDescription"})));
}

TEST_F(MirrorTest, RetailProAddsTheMirroredTablesAfterTheInstaller)
{
    RetailPro db;
    EXPECT_TRUE(db.install());
    // Entries are written out further where the detail matters, such as UNIQUE or the indexed
    // columns, and are cut short elsewhere. Each index follows the creation of its own table,
    // since it cannot be built earlier.
    QStringList expected = {
        "CREATE TABLE [Transaction]",
        "IF NOT EXISTS(SELECT *  FROM sys.indexes WHERE name='PK_Transaction_ID' AND object_id = "
        "OBJECT_ID('Transaction')) CREATE UNIQUE INDEX PK_Transaction_ID ON [Transaction] (ID)",
        "IF NOT EXISTS(SELECT *  FROM sys.indexes WHERE name='PK_Transaction_ExchangeID'",
        "CREATE TABLE [TransactionEntry]",
        "IF NOT EXISTS(SELECT *  FROM sys.indexes WHERE name='PK_TransactionEntry_ID'",
        "IF NOT EXISTS(SELECT *  FROM sys.indexes WHERE name='PK_TransactionEntry_TransactionID'",
        "CREATE TABLE [Currencies]",
        "IF NOT EXISTS(SELECT *  FROM sys.indexes WHERE name='PK_Currencies_ID'",
        "CREATE TABLE [Item]",
        "CREATE TABLE [Stores]",
        "IF NOT EXISTS(SELECT *  FROM sys.indexes WHERE name='PK_Stores_ID'",
        "CREATE TABLE [Shipping]",
        "CREATE TABLE [TaxConfig]",
        "CREATE TABLE [Taxes]",
        "IF NOT EXISTS(SELECT *  FROM sys.indexes WHERE name='PK_Taxes_PK' AND object_id = OBJECT_ID('Taxes')) CREATE "
        "UNIQUE INDEX PK_Taxes_PK ON [Taxes] (TaxCodeNum,TaxArea)",
        "CREATE TABLE [Department]",
        "CREATE TABLE [Category]",
        "CREATE TABLE [Subcategory]",
        "IF NOT EXISTS(SELECT *  FROM sys.indexes WHERE name='PK_Subcategory_PK'",
        "CREATE TABLE [Customer]",
        "CREATE TABLE [Tender]",
    };
    // Only the common beginning of the sixteen tender rows is expected here. Their IDs and names
    // are checked by the parameterized tender test, so adding a tender means changing this count
    // and that list.
    for (int i = 0; i < 16; ++i)
        expected.append(QStringLiteral("INSERT INTO Tender (Name, ID) SELECT "));
    // The linked server is registered before its login, because sp_addlinkedsrvlogin needs an
    // existing server entry. The login entry stops right before the user name, which depends on
    // the keys handed to the plugin.
    expected << "CREATE TABLE [ItemDynamic]"
             << "IF NOT EXISTS(SELECT *  FROM sys.indexes WHERE name='PK_ItemDynamic_IX_ITEM_SID'"
             << "IF NOT EXISTS(SELECT *  FROM sys.indexes WHERE name='PK_ItemDynamic_IX_XID'"
             << "IF NOT EXISTS (SELECT * FROM sys.servers WHERE name = 'RPROODS') EXEC sp_addlinkedserver @server = "
                "'RPROODS', @srvProduct = 'Oracle', @provider = 'OraOLEDB.Oracle', @datasrc = 'RPROODS', @location = "
                "NULL, @provstr = NULL, @catalog = NULL "
             << "exec sp_addlinkedsrvlogin @rmtsrvname = 'RPROODS', @useself = 'False', @rmtuser = "
             << "CREATE TABLE [DefaultStore]"
             << "CREATE TABLE [TableXML]"
             << "CREATE TABLE [QtyDiscount]"
             << "IF NOT EXISTS(SELECT *  FROM sys.indexes WHERE name='PK_QtyDiscount_ScheduleNo'"
             << "CREATE TABLE [Voucher]"
             << "IF NOT EXISTS(SELECT *  FROM sys.indexes WHERE name='PK_Voucher_CENT_GIFT_CARD_ID' AND object_id = "
                "OBJECT_ID('Voucher')) CREATE UNIQUE INDEX"
             << "CREATE TABLE [ItemPrice]"
             << "IF NOT EXISTS(SELECT *  FROM sys.indexes WHERE name='PK_ItemPrice_ItemLvl' AND object_id = "
                "OBJECT_ID('ItemPrice')) CREATE  INDEX PK_ItemPrice_ItemLvl ON [ItemPrice] (ItemSID, PRICE_LVL)"
             << "IF (SELECT  COLUMNPROPERTY(OBJECT_ID('Exchange'), 'OrderNumber', 'AllowsNull')) IS NULL ALTER TABLE "
                "Exchange ADD [OrderNumber] INT NOT NULL DEFAULT 0";
    test::expectPrefixes(db.statementsAfter(kLastBaseStatement), expected);
    EXPECT_TRUE(db.failureLines().isEmpty()) << db.failureLines().join(QLatin1Char('\n')).toStdString();
}

// This mirror stores product attributes in qmxKex instead of quillbay_kextable, with the columns
// in the CREATE statement itself. The test also checks that the related category and navigation
// tables use their replacement names.
TEST_F(MirrorTest, RetailProKeepsItsProductAttributesInQmxKex)
{
    RetailPro db;
    db.install();
    // The comparison is exact, including the doubled spaces and the mixed case of the types and
    // defaults. A purely cosmetic edit of the statement therefore fails here.
    EXPECT_EQ(
        db.statementStartingWith(QStringLiteral("CREATE TABLE [qmxKex]")),
        QStringLiteral("CREATE TABLE [qmxKex] (  ItemID [int] NOT NULL, Kex_SpecialOffer bit NOT NULL default 0, "
                       "Kex_Promotion bit NOT NULL default 0, Kex_NewProduct bit NOT NULL default 0, Kex_Rating int "
                       "NULL, WebDepartmentID integer NULL, WebCategoryID integer NULL, WebItem bit NOT NULL default "
                       "0, Kex_Priority integer NULL, Kex_LeadTime varchar(50) NULL, Kex_Theme varchar(50) NULL, "
                       "Kex_WebPrice MONEY, Kex_WebSalePrice MONEY, Kex_Brand varchar(50), Kex_Subcategory "
                       "varchar(50), Kex_ReleaseDate DATE, ExtendedDescription TEXT, PictureName varchar(250),  "
                       "WebDescription varchar(250),  PhotoID bigint not null default 0,  Kex_Keywords "
                       "varchar(200),UnprocessedQuantity integer NOT NULL DEFAULT 0 )"));
    const QStringList created = test::createdTables(db.session.texts());
    for (const char* table : {"qmxKex", "qmxWebCategory", "qmxWebDepartment", "Quillmart_WebProductNavigation"})
        EXPECT_TRUE(created.contains(QLatin1String(table))) << table;
    // The replacements must take the place of the usual tables, not stand beside them; checking
    // only that the new names exist would not show this.
    EXPECT_FALSE(created.contains(QStringLiteral("quillbay_kextable")));
    EXPECT_FALSE(created.contains(QStringLiteral("Quillmart_WebCategory")));
    const QStringList texts = db.session.texts();
    // The guard asks whether the table has any primary key, not one of a particular name, because
    // a table can have only one. The expected text contains tab characters, which must match too.
    EXPECT_TRUE(texts.contains(QStringLiteral(
        "IF NOT EXISTS (SELECT * FROM dbo.sysobjects WHERE  id = object_id(N'[qmxKex]') AND OBJECTPROPERTY(id, "
        "N'TableHasPrimaryKey') = 1) ALTER TABLE qmxKex ADD CONSTRAINT\tPK_qmxKex PRIMARY KEY CLUSTERED\t(ItemID)")));

    // The web-order quantities are counted into the same table.
    db.session.clear();
    // The session was cleared just before, so the recording holds nothing but what this call
    // sends.
    db.plugin.UpdateUnprocessedQuantityCount();
    // This has to be an ASSERT: first() on an empty list is not allowed, and the next line calls
    // it.
    ASSERT_EQ(db.session.texts().size(), 1);
    EXPECT_TRUE(db.session.texts().first().startsWith(QLatin1String("UPDATE qmxKex  SET UnprocessedQuantity")));
}

// Describes one expected table. The count notices a column that was added or dropped without being
// named, while the definitions pin the exact text of chosen columns and table constraints.
struct TableShape {
    const char* table;
    int columns;
    QStringList definitions;  // some of its definitions, as written
};

// The shape of each mirrored table: its number of columns and the definitions that carry a
// key, a default or an unusual type.
void expectShapes(const QStringList& statements, const QList<TableShape>& shapes)
{
    // For each shape the matching CREATE TABLE statement is found, split into definitions, and
    // checked for its number of columns, for repeated names and for the listed definitions.
    for (const TableShape& shape : shapes) {
        // Adds the table name to failure messages, which would otherwise point at the same line
        // for every table.
        SCOPED_TRACE(shape.table);
        // The closing bracket belongs to the prefix, so that looking for Transaction does not also
        // find TransactionEntry.
        const QString prefix = QStringLiteral("CREATE TABLE [%1] (").arg(QLatin1String(shape.table));
        QStringList found;
        for (const QString& statement : statements) {
            if (statement.startsWith(prefix))
                found.append(statement);
        }
        // A table created twice fails as well as one never created. The ASSERT returns from this
        // function, so the shapes after the failing one are not examined.
        ASSERT_EQ(found.size(), 1);
        const QStringList definitions = test::definitionsOf(found.first());
        const QStringList names = test::columnNames(definitions);
        EXPECT_EQ(names.size(), shape.columns) << names.join(QLatin1Char(',')).toStdString();
        // removeDuplicates changes the list it works on and returns how many entries it took out.
        // It therefore gets a copy, and zero means that all names differ.
        EXPECT_EQ(QStringList(names).removeDuplicates(), 0);
        // An entry must equal a complete definition. "Committed BIT", for example, would not be
        // satisfied by a column declared as "Committed BIT NOT NULL DEFAULT 0".
        for (const QString& definition : shape.definitions)
            EXPECT_TRUE(definitions.contains(definition)) << definition.toStdString();
    }
}

TEST_F(MirrorTest, QuickBooksTablesHaveTheMirrorsColumns)
{
    QuickBooks db;
    db.install();
    // For numbered series the list often names both ends, such as TaxRateID01 and TaxRateID10 or
    // OnHandStore01 and OnHandStore20, while the column count covers those between. Similar
    // columns need not be declared alike: UnitOfMeasure1MSRP is NOT NULL with a default and
    // UnitOfMeasure3MSRP accepts NULL, so making them uniform fails this test.
    expectShapes(
        db.session.texts(),
        {
            {"Tender", 2, {"ID INT NOT NULL PRIMARY KEY"}},
            {"DataExtDef", 5, {"id int IDENTITY(1,1)", "PRIMARY KEY (DataExtName, AssignToObject)"}},
            {"TableTimestamps",
             3,
             {"TableName nvarchar(200) NOT NULL PRIMARY KEY", "SyncCount BIGINT NOT NULL DEFAULT 0"}},
            {"Company",
             29,
             {"StoreStoreNumber int not null PRIMARY KEY", "IsSampleCompany bit not null default 0",
              "AddressMisc3 nvarchar(250) not null default ''", "StoreStoreCode nvarchar(50) not null default ''",
              "StoreAddressMisc1 nvarchar(250) not null default ''",
              "PriceLevel4Name nvarchar(250) not null default ''", "PriceLevel4Markdown int not null default 0"}},
            {"TaxCategory",
             17,
             {"ID INTEGER IDENTITY(1,1)", "POSTaxCodeListID VARCHAR(250) NOT NULL PRIMARY KEY",
              "TaxRateID01 INTEGER NOT NULL DEFAULT 0", "TaxRateID10 INTEGER NOT NULL DEFAULT 0"}},
            {"TaxRate",
             11,
             {"TaxUniqueCode varchar(250) not null PRIMARY KEY", "TaxHighRange float not null default 0",
              "IsTaxAppliedOnlyWithinRange bit not null default 0"}},
            {"ItemInventoryPictures", 9, {"ID int IDENTITY(1,1) PRIMARY KEY", "ImageData image not null"}},
            {"ItemInventory",
             137,
             {"ItemInventoryPictureID BIGINT NOT NULL DEFAULT 0", "Desc2 NTEXT", "LastReceived DATE",
              "OnHandStore01 DECIMAL(9,2)", "OnHandStore20 DECIMAL(9,2)",
              "QuantityOnPendingOrder DECIMAL(9,2) NOT NULL DEFAULT 0", "ReorderPointStore20 DECIMAL(9,2)",
              "Weight DECIMAL(9,2) NOT NULL DEFAULT 0", "UnitOfMeasure1MSRP DECIMAL(9,2) NOT NULL DEFAULT 0",
              "UnitOfMeasure3MSRP DECIMAL(9,2)", "UnitOfMeasure3Price5 DECIMAL(9,2) NOT NULL DEFAULT 0",
              "VendorInfo2ALU VARCHAR(250)", "VendorInfo5VendorListID VARCHAR(250)"}},
            {"Customer",
             41,
             {"ListID BIGINT PRIMARY KEY", "EMail VARCHAR(250) NOT NULL",
              "CustomerDiscType varchar(100) not null default 'unknown'", "IsUsingWithQB bit not null default 0",
              "RewardExpirationDate date", "EncryptedPassword varchar(100)"}},
        });
}

TEST_F(MirrorTest, RetailProTablesHaveTheMirrorsColumns)
{
    RetailPro db;
    db.install();
    // Nullability is part of the expected text. "Active BIT DEFAULT 1" still accepts an explicit
    // NULL, whereas "OversizedItem BIT NOT NULL DEFAULT 0" does not. Table constraints such as
    // UNIQUE(TaxCodeNum,TaxArea) are looked up among the definitions in the same way as columns.
    expectShapes(
        db.session.texts(),
        {
            {"Transaction", 9, {"Time DateTime NOT NULL DEFAULT GETDATE()", "Shipping FLOAT NOT NULL"}},
            {"TransactionEntry", 8, {"ID INT IDENTITY(1,1)", "Description VARCHAR(300) NOT NULL"}},
            {"Currencies",
             9,
             {"Rate FLOAT NOT NULL DEFAULT 1", "Field1 VARCHAR(20) NOT NULL DEFAULT 'product_priceweb'",
              "Field2 VARCHAR(20) NOT NULL DEFAULT 'product_price'"}},
            {"Item",
             113,
             {"ItemNum INT IDENTITY(1,1) NOT NULL", "Committed BIT", "Desc4 varchar(250)", "UDF3 varchar(250)",
              "Active BIT DEFAULT 1", "LongerDescription TEXT", "OversizedItem BIT NOT NULL DEFAULT 0",
              "PriceC MONEY NOT NULL DEFAULT 0", "SCHED_NO INT NOT NULL DEFAULT 0"}},
            {"Stores", 17, {"ID INT NOT NULL", "State TEXT", "Zip VARCHAR(15)", "Active BIT DEFAULT 1"}},
            {"Shipping", 7, {"UNIQUE(ID)", "Active BIT DEFAULT 1"}},
            {"TaxConfig", 13, {"UNIQUE(ID)", "TaxRoundMethod VARCHAR(100)"}},
            {"Taxes", 16, {"ID INT IDENTITY(1,1) NOT NULL", "UNIQUE(TaxCodeNum,TaxArea)", "Rate3 REAL"}},
            {"Department", 4, {"LastUpdated BIGINT"}},
            {"Category", 5, {"DepartmentID INTEGER"}},
            {"Subcategory", 7, {"DCS VARCHAR(20)"}},
            {"Customer",
             65,
             {"CustID INT IDENTITY(1,1) NOT NULL", "CustAux11 VARCHAR(250)", "CustAux9 VARCHAR(250)",
              "Addr6 VARCHAR(250)", "TaxAreaID INTEGER NOT NULL DEFAULT 0",
              "CustDiscPercent MONEY NOT NULL DEFAULT 0"}},
            {"Tender", 2, {"ID INT NOT NULL PRIMARY KEY"}},
            {"ItemDynamic", 5, {"ID BIGINT IDENTITY(1,1) NOT NULL PRIMARY KEY", "ITEM_SID varchar(32) not null"}},
            {"DefaultStore", 3, {"SBS_NO INT NOT NULL"}},
            {"TableXML", 2, {"TableXML TEXT"}},
            {"QtyDiscount",
             12,
             {"Quantity1 INTEGER NOT NULL DEFAULT 0", "Price4 MONEY NOT NULL DEFAULT 0",
              "Type INTEGER NOT NULL DEFAULT 1"}},
            {"Voucher", 10, {"GIFT_CARD_NO VARCHAR(42)", "ORIGINAL_BALANCE MONEY"}},
            {"ItemPrice", 7, {"PRICE MONEY NOT NULL DEFAULT 0"}},
        });
    // The column pairs of the quantity discounts alternate.
    const QStringList discounts = test::columnNames(
        test::definitionsOf(db.statementStartingWith(QStringLiteral("CREATE TABLE [QtyDiscount]"))));
    // mid(3, 4) skips the first three names and takes the next four, at positions 3 to 6. The
    // shape check does not look at order, so it would also accept all quantities followed by all
    // prices.
    EXPECT_EQ(test::lines(discounts.mid(3, 4)),
              test::lines((QStringList{"Quantity1", "Price1", "Quantity2", "Price2"})));
}

// Runs one mirror's installer on a recording session.
struct MirrorRun {
    // Statements in the order they were sent. The second-run test needs installTwice to leave only
    // the second run here, because the tables created by a first run would fail it.
    QStringList statements;
    QStringList failures;  // debug lines of failed steps
    QStringList redLines;  // red user-log lines
};

// Builds a fresh recorder, lets prepare configure it, then runs the installer and returns the
// recordings by value, since the recorder ends with this function. Keeping prepare apart from run
// lets a refusal be set up before the first statement is sent.
template <class Plugin>
MirrorRun runInstaller(const std::function<void(test::PluginOnRecorder<Plugin>&)>& prepare,
                       const std::function<void(test::PluginOnRecorder<Plugin>&)>& run)
{
    test::PluginOnRecorder<Plugin> db;
    prepare(db);
    run(db);
    return {db.session.texts(), db.failureLines(), db.userLog.messages(LogColor::Red)};
}

// One mirror with the tender rows its installer is expected to insert, as pairs of ID and name in
// the order they are sent.
struct TenderCase {
    const char* name;
    // A function, not a finished result, because the parameter values are built before SetUp runs.
    // An installer started at that point would work without the redirected registry.
    std::function<MirrorRun()> install;
    QList<std::pair<int, QString>> tenders;
};

// GoogleTest finds this overload through the namespace of its argument and uses it to show the
// parameter. Without it the struct would be printed as raw bytes.
void PrintTo(const TenderCase& c, std::ostream* os)
{
    *os << c.name;
}

// MirrorTest already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class MirrorTenderTest : public MirrorTest, public ::testing::WithParamInterface<TenderCase>
{
};

TEST_P(MirrorTenderTest, TenderRowsAreAddedUnlessTheirIdExists)
{
    // Captures the name, the inserted ID, the ID being tested and the ID looked up. The QuickBooks
    // row for Cash gives "Cash", 1, 1 and 1. The anchors at both ends leave no room for further
    // SQL in the statement.
    static const QRegularExpression insert(
        QStringLiteral("^INSERT INTO Tender \\(Name, ID\\) SELECT '([^']*)', (\\d+) WHERE (\\d+) NOT IN \\(SELECT "
                       "t\\.ID FROM Tender t "
                       "WHERE t\\.ID=(\\d+)\\)$"));
    QList<std::pair<int, QString>> rows;
    // The loop holds a reference to a member of the returned MirrorRun, which keeps the whole
    // temporary alive until the loop ends. A further function call appended to this expression
    // could lose that guarantee.
    for (const QString& statement : GetParam().install().statements) {
        if (!statement.startsWith(QLatin1String("INSERT INTO Tender")))
            continue;
        const auto match = insert.match(statement);
        // A tender insert in any other form ends the test here instead of being skipped, since its
        // row would be missing from the comparison.
        ASSERT_TRUE(match.hasMatch()) << statement.toStdString();
        // The row's own ID guards it.
        EXPECT_EQ(match.captured(2), match.captured(3));
        // Together with the check above this makes all three IDs equal. Guarding on another row's
        // ID would suppress an insert or repeat one.
        EXPECT_EQ(match.captured(2), match.captured(4));
        rows.append({match.captured(2).toInt(), match.captured(1)});
    }
    // Compares the complete list in order, so a missing, additional, renamed or moved row fails.
    EXPECT_EQ(rows, GetParam().tenders);
}

// Generic lambdas, because the recorder is a different type for each plugin. The result of install
// is dropped here; failed steps are still visible in the lists of the MirrorRun.
const auto kInstallFresh = [](auto& db) { db.install(); };
const auto kNothing = [](auto&) {};

// The same ID stands for different tenders in the two mirrors: 1 is Cash in the first and Check in
// the second, so the lists cannot be shared. The second list has no ID 6, which is why its sixteen
// rows end at 17. The last lambda turns the case name into part of the test name, so it must be
// unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Mirrors, MirrorTenderTest,
    ::testing::Values(TenderCase{"QuickBooks",
                                 [] { return runInstaller<TQuillSyncDAOPluginMSSQLQBPOS>(kNothing, kInstallFresh); },
                                 {{1, "Cash"},
                                  {2, "Account"},
                                  {3, "Check"},
                                  {4, "CreditCard"},
                                  {5, "DebitCard"},
                                  {6, "Deposit"},
                                  {7, "Gift"},
                                  {8, "GiftCard"}}},
                      TenderCase{"RetailPro9",
                                 [] { return runInstaller<TQuillSyncDAOPluginMSSQLReproV9>(kNothing, kInstallFresh); },
                                 {{1, "Check"},
                                  {2, "Credit Card"},
                                  {3, "COD"},
                                  {4, "Charge"},
                                  {5, "Store Credit"},
                                  {7, "Deposit"},
                                  {8, "Payments"},
                                  {9, "Gift Certificate"},
                                  {10, "Gift Card"},
                                  {11, "Debit Card"},
                                  {12, "Foreign Currency"},
                                  {13, "Traveler Check"},
                                  {14, "Foreign Check"},
                                  {15, "Central Gift Card"},
                                  {16, "Central Gift Cert"},
                                  {17, "Central Credit"}}}),
    [](const ::testing::TestParamInfo<TenderCase>& info) { return std::string(info.param.name); });

// One mirror installed twice, with the statement beginnings that are acceptable on the second run
// although they do not start with IF.
struct SecondRunCase {
    const char* name;
    std::function<MirrorRun()> installTwice;
    QStringList unguarded;  // prefixes of the statements of a second run that test nothing first
};

void PrintTo(const SecondRunCase& c, std::ostream* os)
{
    *os << c.name;
}

class MirrorSecondRunTest : public MirrorTest, public ::testing::WithParamInterface<SecondRunCase>
{
};

// Installing again over an existing database must create no table, log no failed step and leave no
// red line for the user. The loop then checks the form of each statement the second run sends.
TEST_P(MirrorSecondRunTest, ASecondRunCreatesNothingAndFailsNoStep)
{
    const MirrorRun second = GetParam().installTwice();
    EXPECT_TRUE(test::createdTables(second.statements).isEmpty())
        << test::createdTables(second.statements).join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(second.failures.isEmpty()) << second.failures.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(second.redLines.isEmpty()) << second.redLines.join(QLatin1Char('\n')).toStdString();
    // Every statement asks the database first or changes nothing that exists.
    for (const QString& statement : second.statements) {
        // The IF test ignores case, while the listed prefixes must match exactly. A new installer
        // statement without a leading IF fails here until its prefix is added to the case on
        // purpose.
        const bool guarded
            = statement.startsWith(QLatin1String("IF "), Qt::CaseInsensitive)
              || std::any_of(GetParam().unguarded.cbegin(), GetParam().unguarded.cend(),
                             [&statement](const QString& prefix) { return statement.startsWith(prefix); });
        EXPECT_TRUE(guarded) << statement.toStdString();
    }
}

const auto kInstallTwice = [](auto& db) { db.installTwice(); };

// The tender inserts are listed because their guard sits in the WHERE clause at the end of the
// statement, where a check of its beginning cannot see it.
INSTANTIATE_TEST_SUITE_P(
    Mirrors, MirrorSecondRunTest,
    ::testing::Values(SecondRunCase{"QuickBooks",
                                    [] { return runInstaller<TQuillSyncDAOPluginMSSQLQBPOS>(kNothing, kInstallTwice); },
                                    {"INSERT INTO Tender (Name, ID) SELECT "}},
                      // The login mapping is created or updated, so that a changed setting takes effect.
                      SecondRunCase{
                          "RetailPro9",
                          [] { return runInstaller<TQuillSyncDAOPluginMSSQLReproV9>(kNothing, kInstallTwice); },
                          {"INSERT INTO Tender (Name, ID) SELECT ", "exec sp_addlinkedsrvlogin "}}),
    [](const ::testing::TestParamInfo<SecondRunCase>& info) { return std::string(info.param.name); });

// One refused statement and its expected effect: which later steps still run, and which dependent
// steps must be left out.
struct FailureCase {
    const char* name;
    std::function<MirrorRun()> install;  // refuses one statement
    // The name as it appears in square brackets in the debug log, which differs from the name of
    // the case.
    const char* pluginName;
    QStringList stillRun;  // statements that start so and run all the same
    QStringList notRun;    // fragments no statement holds
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class MirrorFailureTest : public MirrorTest, public ::testing::WithParamInterface<FailureCase>
{
};

// The refused step must leave exactly one debug line and nothing red in the user log, and the
// installer must carry on.
TEST_P(MirrorFailureTest, AFailedStepIsLoggedAndTheNextOneRuns)
{
    const FailureCase& c = GetParam();
    const MirrorRun run = c.install();
    // Comparing the whole list also rules out follow-up failures: a dependent statement that was
    // attempted and refused would add a second line.
    EXPECT_EQ(
        run.failures,
        (QStringList{QStringLiteral("[%1]: tryExecute FAILED but continuing anyway, error was: refused by the test")
                         .arg(QLatin1String(c.pluginName))}));
    EXPECT_TRUE(run.redLines.isEmpty()) << run.redLines.join(QLatin1Char('\n')).toStdString();
    for (const QString& prefix : c.stillRun) {
        EXPECT_TRUE(std::any_of(run.statements.cbegin(), run.statements.cend(), [&prefix](const QString& s) {
            return s.startsWith(prefix);
        })) << prefix.toStdString();
    }
    // The statements are joined so that a fragment is found at any position, not just at the
    // beginning. PK_Transaction_ID does not occur inside PK_TransactionEntry_TransactionID, so the
    // indexes of the other table do not disturb the check.
    const QString all = run.statements.join(QLatin1Char('\n'));
    for (const QString& fragment : c.notRun)
        EXPECT_FALSE(all.contains(fragment)) << fragment.toStdString();
}

// Returns a function that installs with one statement refused and still expects install to report
// success. The lambda keeps only the pointer to the fragment, so callers must pass text that
// outlives the registration of the tests, such as a string literal.
template <class Plugin>
std::function<MirrorRun()> installRefusing(const char* fragment)
{
    return [fragment] {
        return runInstaller<Plugin>(
            [fragment](auto& db) { db.session.failOn(QLatin1String(fragment), QStringLiteral("refused by the test")); },
            [](auto& db) { EXPECT_TRUE(db.install()); });
    };
}

// The fragments have to single out one statement. The closing bracket in "CREATE TABLE
// [Transaction]" spares TransactionEntry, and "sp_addlinkedserver" does not occur in
// "sp_addlinkedsrvlogin". The login is therefore still sent when registering the server is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Mirrors, MirrorFailureTest,
    ::testing::Values(FailureCase{"QuickBooksTaxCategory",
                                  installRefusing<TQuillSyncDAOPluginMSSQLQBPOS>("CREATE TABLE [TaxCategory]"),
                                  "QuickBooks",
                                  {"CREATE TABLE [TaxRate]", "CREATE TABLE [Customer]"},
                                  {}},
                      // The indexes of a table that could not be created are not tried.
                      FailureCase{"RetailProTransaction",
                                  installRefusing<TQuillSyncDAOPluginMSSQLReproV9>("CREATE TABLE [Transaction]"),
                                  "MSSQLREPROv9",
                                  {"CREATE TABLE [TransactionEntry]",
                                   "IF NOT EXISTS(SELECT *  FROM sys.indexes WHERE "
                                   "name='PK_TransactionEntry_ID'"},
                                  {"PK_Transaction_ID", "PK_Transaction_ExchangeID"}},
                      FailureCase{
                          "RetailProLinkedServer",
                          installRefusing<TQuillSyncDAOPluginMSSQLReproV9>("sp_addlinkedserver"),
                          "MSSQLREPROv9",
                          {"exec sp_addlinkedsrvlogin", "CREATE TABLE [DefaultStore]", "CREATE TABLE [ItemPrice]"},
                          {}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Creating the Exchange table is not one of the steps whose failure is merely logged. The error
// leaves install as an exception, because the mirror's own steps alter and index that table.
TEST_F(MirrorTest, AFailedInboxCreationEndsTheInstallerBeforeTheMirroredTables)
{
    QuickBooks db;
    db.session.failOn(QStringLiteral("CREATE TABLE [Exchange]"), QStringLiteral("disk full"));
    // The local variable db does not hide the namespace here, since a name in front of :: is
    // looked up only among namespaces and types.
    EXPECT_THROW(db.install(), db::EDatabaseError);
    // The refused statement is itself recorded, so it must be the last one; anything after it
    // would mean that the installer went on.
    EXPECT_TRUE(db.session.texts().last().startsWith(QLatin1String("CREATE TABLE [Exchange]")));
    EXPECT_TRUE(db.session.texts().filter(QStringLiteral("Tender")).isEmpty());
}

TEST_F(MirrorTest, TheLinkedServerLoginIsTheGivenKeyAndNeverLogged)
{
    {
        // The plugin is handed its keys; what the registry holds is not read behind them.
        RegistryKey key(RegistryRoot::LocalMachine, Keys::registryPath());
        // The registry gets a user name different from the one in the keys below, so reading it by
        // mistake would show up in the login statement.
        ASSERT_TRUE(key.writeString(QStringLiteral("LinkedServerUser"), QStringLiteral("registry reader")));
        ASSERT_TRUE(key.sync());
    }
    // Both values contain an apostrophe, which SQL needs doubled inside a quoted string. This
    // exercises the quoting along with the source of the values.
    RetailPro db({}, Keys({{Keys::LinkedServerUser, QStringLiteral("store's reader")},
                           {Keys::LinkedServerPassword, QStringLiteral("s3cr'et")}}));
    // The simulated server error repeats the password in its doubled form, so the text of the
    // failure has to be masked as well as the statement.
    db.session.failOn(QStringLiteral("sp_addlinkedsrvlogin"),
                      QStringLiteral("login failed near @rmtpassword = 's3cr''et'"));
    db.install();
    // The apostrophes are doubled: store's reader becomes store''s reader and s3cr'et becomes
    // s3cr''et. The trailing space is part of the expected text.
    EXPECT_EQ(
        db.statementStartingWith(QStringLiteral("exec sp_addlinkedsrvlogin")),
        QStringLiteral("exec sp_addlinkedsrvlogin @rmtsrvname = 'RPROODS', @useself = 'False', @rmtuser = 'store''s "
                       "reader', @rmtpassword = 's3cr''et' "));
    // The statement and the failure reach the debug log, the password not at all.
    EXPECT_FALSE(db.log.messages().filter(QStringLiteral("sp_addlinkedsrvlogin")).isEmpty());
    // The entries must exist in the log. Otherwise the search for the password would also succeed
    // if nothing had been logged.
    EXPECT_FALSE(db.log.messages().filter(QStringLiteral("login failed near")).isEmpty());
    // Only the part before the apostrophe is searched for, which finds the password both as given
    // and with the apostrophe doubled.
    EXPECT_FALSE(db.log.text().contains(QStringLiteral("s3cr")));
    EXPECT_FALSE(db.userLog.text().contains(QStringLiteral("s3cr")));
}

// Without keys of its own the plugin must fall back to the defaults of Keys. They are read from
// there, so changing a default user name needs no edit here.
TEST_F(MirrorTest, TheLinkedServerLoginHasADefault)
{
    RetailPro db;
    db.install();
    const QString login = db.statementStartingWith(QStringLiteral("exec sp_addlinkedsrvlogin"));
    // The default is inserted without doubling apostrophes, so this comparison holds only while
    // the default contains none. The same goes for the password below.
    EXPECT_TRUE(login.contains(QStringLiteral("@rmtuser = '%1'").arg(Keys::defaultValue(Keys::LinkedServerUser))))
        << login.toStdString();
    EXPECT_TRUE(
        login.contains(QStringLiteral("@rmtpassword = '%1'").arg(Keys::defaultValue(Keys::LinkedServerPassword))));
    // An empty default would satisfy the comparison above just as well; the fixed length rules
    // that out.
    EXPECT_EQ(Keys::defaultValue(Keys::LinkedServerPassword).size(), 6);
}

}  // namespace
}  // namespace qmx

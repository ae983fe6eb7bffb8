// The installer of the Retail Pro mirror plugins: the program's tables and the mirror's POS
// tables. Every table is created "IF NOT EXISTS" and every column is added only when missing,
// so that a run on an installed mirror changes nothing and logs no failed step. A failed step
// does not stop the run, but makes it report failure.
#include "dao/plugins/dao_plugin_sqlite.h"

#include "platform/db/database_error.h"

namespace qmx {
namespace {

QString columnList(std::initializer_list<const char*> columns)
{
    QStringList out;
    for (const char* column : columns)
        out.append(QLatin1String(column));
    return out.join(QStringLiteral(", "));
}

// "<prefix>" followed by each number of the range, each with the type: "CntUDF2 STRING, ...".
QString numberedColumns(const char* prefix, int first, int last, const char* type)
{
    QStringList out;
    for (int i = first; i <= last; ++i)
        out.append(QStringLiteral("%1%2 %3").arg(QLatin1String(prefix)).arg(i).arg(QLatin1String(type)));
    return out.join(QStringLiteral(", "));
}

QString itemColumns()
{
    return columnList(
        {"DepartmentID INTEGER", "CategoryID INTEGER", "SubCategoryID INTEGER", "DCS varchar(250)", "ALU varchar(250)",
         "Attr varchar(250)", "CaseQty REAL", "Class varchar(250)", "CmpMax REAL", "CmpMin REAL", "Coeff REAL",
         "CommCod INTEGER", "Committed BIT", "Cost REAL", "CostCode varchar(250)", "DCSName varchar(250)",
         "Dept varchar(250)", "Desc1 varchar(250)", "Desc2 varchar(250)", "Desc3 varchar(250)", "Desc4 varchar(250)",
         "DiscD DATETIME", "DocLastEdit DATETIME", "DscSch INTEGER", "EDI varchar(250)", "FC1Prc REAL",
         "FC1PrcWTx REAL", "FC1Tx REAL", "FCC REAL", "FCCType varchar(250)", "Flag varchar(250)", "FRecvD DATETIME",
         "FrmrPrc REAL", "FrmrPrcWTx REAL", "ItemPicture varchar(250)", "ItemScale varchar(250)",
         "ItemSID varchar(250)", "KitItemType varchar(250)", "LMrkDnD DATETIME", "LotCrtDate DATETIME",
         "LotExpDate DATETIME", "LotModDate DATETIME", "LotNum varchar(250)", "LRcvdCode varchar(250)",
         "LRecvD DATETIME", "LSoldD DATETIME", "Max REAL", "MaxDisc1 REAL", "MaxDisc2 REAL", "Mgn REAL",
         "MgnPrc INTEGER", "Min REAL", "MkUpPrc INTEGER", "MrgWTx REAL", "NDecimals INTEGER", "NonInventory BIT",
         "OrdCost REAL", "PlnPrc BIT", "PrcWTx REAL", "Price REAL", "PrintTags BIT", "Qty REAL", "SaleDisc REAL",
         "SaleDiscPercent REAL", "SerialNum varchar(250)", "Size varchar(250)", "SPIF REAL", "StrOnOrder REAL",
         "StrRcvd REAL", "StrSold REAL", "StylePicture varchar(250)", "StyleSID varchar(250)",
         "SubClass varchar(250)", "Tax REAL", "Tax1Cd varchar(250)", "Tax2 REAL", "Tax2Cd varchar(250)",
         "Tax2Prc REAL", "TaxCd varchar(250)", "TaxPrc REAL", "TotalTax REAL", "TotOnHnd REAL", "TotOnOrder REAL",
         "TotRcvd REAL", "TotSold REAL", "TradeDiscPercent REAL", "UDF0 varchar(250)", "UDF1 varchar(250)",
         "UDF2 varchar(250)", "UDF3 varchar(250)", "UnitsCase INTEGER", "UPC varchar(250)",
         "VendorCode varchar(250)", "Weight REAL", "Height REAL", "Length REAL", "Width REAL", "Active BIT DEFAULT 1",
         "WeightUnit STRING", "DimensionUnit STRING", "LongerDescription TEXT", "CreatedDate DATETIME",
         "ModifiedDate DATETIME", "SellableDate DATETIME", "FeaturedFlag BIT", "ShipWeight1 REAL",
         "ShipWeight2 REAL", "OversizedItem BIT"});
}

QString customerColumns()
{
    return columnList({"CustSID VARCHAR", "AccChk BIT", "Addr1 STRING", "Addr2 STRING", "Addr3 STRING",
                       "CliAR STRING", "CntUDF0 DATETIME", "CntUDF1 DATETIME"})
        + QStringLiteral(", ") + numberedColumns("CntUDF", 2, 7, "STRING") + QStringLiteral(", ")
        + columnList({"Company STRING", "CredLim DOUBLE", "CredUsed DOUBLE", "CustAux0 STRING", "CustAux1 STRING",
                      "CustAux10 STRING", "CustAux11 STRING"})
        + QStringLiteral(", ") + numberedColumns("CustAux", 2, 9, "STRING") + QStringLiteral(", ")
        + columnList({"CustDetax BIT", "CustInactive BIT", "CustMark1 STRING", "CustMark2 STRING", "CustNotes STRING",
                      "CustDiscPercentAlwd DOUBLE", "EMail STRING", "FName STRING", "FullName STRING",
                      "Info1 STRING", "Info2 STRING", "LastSale DATETIME", "LName STRING", "Phone1 STRING",
                      "Phone2 STRING", "PrcLvl STRING", "Share STRING", "SrchInfo STRING", "SrchPhone STRING",
                      "StCred DOUBLE", "StoreStatn STRING", "TaxArea STRING", "Title STRING", "ZIP STRING",
                      "Addr4 STRING", "Addr5 STRING", "Addr6 STRING", "Country STRING", "Status STRING",
                      "WSCLogin STRING", "WSCPassword STRING"});
}

QString productNavigationColumns()
{
    return QStringLiteral("[productnavigation_id] string PRIMARY KEY, [productnavigation_itemid] [int] NOT NULL, "
                          "[productnavigation_navid] [int] NOT NULL, [productnavigation_level] [int] NOT NULL, "
                          "[productnavigation_parentnavid] [int] NOT NULL, "
                          "[productnavigation_typeid] [int] NOT NULL DEFAULT 0");
}

// An existing id keeps its name.
QString tenderRowSQL(const TQuillSyncDAOPluginBase& plugin, int id, const char* name)
{
    return QStringLiteral("INSERT OR IGNORE INTO Tender (Name, ID) VALUES (") + plugin.escapeString(QLatin1String(name))
        + QStringLiteral(",  ") + QString::number(id) + QStringLiteral(");");
}

}  // namespace

bool TQuillSyncDAOPluginSQLiteReproV8::CreateSyncDatabaseTables(const QString& imageDetailTable, const QString&,
                                                                bool, bool)
{
    if (!TableExists(QStringLiteral("Cartwire")))
        tryExecute(QStringLiteral("CREATE TABLE IF NOT EXISTS [Cartwire] ([id] INTEGER PRIMARY KEY, "
                                  "webusernamefield int default 0, webpasswordfield int default 5)"),
                   true);

    try {
        CreateKexTable();
    } catch (const db::EDatabaseError& e) {
        Debug(QStringLiteral("ERROR: Exception in CreateKexTable: ") + e.message(), 1);
    }

    // A refused header table is a red line; without the lines' table the install fails.
    createOrderTableWhenMissing(
        QStringLiteral("quillmart_weborder"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS [quillmart_weborder] ("
                       "[weborderid] [int] INTEGER PRIMARY KEY, "
                       "[weborderfullname] [nvarchar] (100) NOT NULL, "
                       "[webordersource] [nvarchar] (200) NOT NULL, "
                       "[webordertotalcost] MONEY NOT NULL Default 0, "
                       "[webordercompany] varchar(100) NOT NULL Default '', "
                       "[weborderreference] varchar(25) NOT NULL Default '', "
                       "[printedpicklist] [bit] NOT NULL Default 0, "
                       "[webordershipping] nvarchar(150) NOT NULL Default '?', "
                       "[marketplaceordernumber] nvarchar(150))"));

    const QString detailTable = QStringLiteral("quillmart_weborderdetail");
    bool orderLinesReady = true;
    if (!TableExists(detailTable)) {
        orderLinesReady = createOrderTableWhenMissing(
            detailTable, QStringLiteral("CREATE TABLE IF NOT EXISTS [quillmart_weborderdetail] ("
                                        "[weborderid] [int] NOT NULL, [itemid] [int] NOT NULL, "
                                        "[quantity] [double] NOT NULL, [description] [nvarchar] (260) NOT NULL, "
                                        "[price] [double] NOT NULL, PRIMARY KEY(weborderid, itemid))"));
        addIndex(detailTable, QStringLiteral("idx"), QStringLiteral("weborderid,itemid"), false);
        addIndex(detailTable, QStringLiteral("itemidx"), QStringLiteral("itemid"), false);
    }
    addColumnWhenMissing(detailTable, QStringLiteral("num"),
                         QStringLiteral("ALTER TABLE quillmart_weborderdetail ADD num integer default 0"));

    createMailTables();

    if (!TableExists(QStringLiteral("Quillbay_DebugLog")))
        tryExecute(QStringLiteral("CREATE TABLE IF NOT EXISTS [Quillbay_DebugLog] ("
                                  "[logdata] [nvarchar] (2000) NOT NULL, [logdate] [datetime] NOT NULL, "
                                  "[logtype] [int] NOT NULL, [logapp] [nvarchar] (50) NOT NULL)"),
                   true);
    // Single quotes: SQLite builds without double-quoted string literals refuse "now".
    tryExecute(QStringLiteral("DELETE FROM Quillbay_DebugLog WHERE (LogDate < date('now', '-10 days'))"), true);

    tryExecute(QStringLiteral("CREATE TABLE IF NOT EXISTS [Exchange] ("
                              "[ID] INTEGER PRIMARY KEY, [DateCreated] [datetime], [LastUpdated] [datetime], "
                              "[ProcessorCode] [nvarchar] (50) NOT NULL, [Data] [text] NOT NULL, [Status] [int], "
                              "[Comment] [nvarchar] (255) NOT NULL, [OrderNumber] INT NOT NULL DEFAULT 0, "
                              "UNIQUE(Comment))"),
               true);

    if (!imageDetailTable.isEmpty() && !TableExists(imageDetailTable))
        tryExecute(QStringLiteral("CREATE TABLE IF NOT EXISTS ") + escapeTableName(imageDetailTable)
                       + QStringLiteral(" ([PictureName] [nvarchar] (120) NOT NULL, [picturestates] "
                                        "nvarchar(150) NULL, PRIMARY KEY(PictureName))"),
                   true);

    createStandaloneTables();
    // Every other step is tolerant: a failed one has left its debug line.
    return orderLinesReady;
}

bool TQuillSyncDAOPluginSQLiteReproV8::CreateKexTable()
{
    // The result is the product-attribute table's own CREATE.
    bool created = true;
    if (!TableExists(KexTableName()))
        created = tryExecute(
            QStringLiteral("CREATE TABLE IF NOT EXISTS [qmxKex] ([ItemID] INTEGER PRIMARY KEY, "
                           "\"Kex_SpecialOffer\" bit NOT NULL default 0, \"Kex_Promotion\" bit NOT NULL default 0, "
                           "\"Kex_NewProduct\" bit NOT NULL default 0, \"Kex_Rating\" int NULL, "
                           "\"WebDepartmentID\" integer NULL, \"WebCategoryID\" integer NULL, "
                           "\"WebItem\" bit NOT NULL default 0, \"Kex_Priority\" integer NULL, "
                           "\"Kex_LeadTime\" varchar(50) NULL, \"Kex_Theme\" varchar(50) NULL, "
                           "\"Kex_WebPrice\" DOUBLE, \"Kex_WebSalePrice\" DOUBLE, \"Kex_Brand\" varchar(50), "
                           "\"Kex_Subcategory\" varchar(50), \"Kex_ReleaseDate\" DATE, \"ExtendedDescription\" TEXT, "
                           "\"PictureName\" varchar(250), \"WebDescription\" varchar(250), "
                           "\"PhotoID\" bigint not null default 0, \"Kex_Keywords\" varchar(200))"),
            true);
    if (!TableExists(QStringLiteral("qmxWebCategory")))
        tryExecute(QStringLiteral("CREATE TABLE IF NOT EXISTS [qmxWebCategory] ([ID] INTEGER PRIMARY KEY, "
                                  "[DepartmentID] [int] NOT NULL, [Name] nvarchar(30), [Code] varchar(17))"),
                   true);
    if (!TableExists(QStringLiteral("qmxWebDepartment")))
        tryExecute(QStringLiteral("CREATE TABLE IF NOT EXISTS [qmxWebDepartment] ([ID] INTEGER PRIMARY KEY, "
                                  "[Name] varchar(30), [Code] varchar(17))"),
                   true);
    createProductNavTable(QStringLiteral("Quillmart_WebProductNavigation"));
    createProductNavTable(QStringLiteral("Quillmart_ProductNavigation"));
    addColumnWhenMissing(KexTableName(), QStringLiteral("UnprocessedQuantity"),
                         QStringLiteral("ALTER TABLE qmxKex ADD UnprocessedQuantity integer NOT NULL DEFAULT 0"));
    return created;
}

void TQuillSyncDAOPluginSQLiteReproV8::createProductNavTable(const QString& name)
{
    tryExecute(QStringLiteral("CREATE TABLE IF NOT EXISTS ") + escapeTableName(name) + QStringLiteral(" (")
                   + productNavigationColumns() + QStringLiteral(")"),
               true);
}

void TQuillSyncDAOPluginSQLiteReproV8::createQmxMailTables()
{
    createMailTables();
}

void TQuillSyncDAOPluginSQLiteReproV8::createMailTables()
{
    tryExecute(
        QStringLiteral("CREATE TABLE IF NOT EXISTS [quillbay_mailer] ([mailid] INTEGER PRIMARY KEY, "
                       "[mailto] varchar(120) NOT NULL, [mailweborder] [INTEGER] NOT NULL, "
                       "[mailtemplate] varchar(50) NOT NULL, [mailretries] INTEGER NOT NULL DEFAULT 0, "
                       "[maillastretry] [datetime] NULL DEFAULT '1980-01-01 00:00:00', "
                       "[mailcreated] [datetime] NOT NULL DEFAULT CURRENT_TIMESTAMP, [mailvariables] [text] NULL, "
                       "[maillaststatus] integer NOT NULL DEFAULT 0, [maillasthandler] integer NOT NULL DEFAULT 0)"),
        true);
    tryExecute(QStringLiteral("CREATE TABLE IF NOT EXISTS ")
                   + escapeTableName(getTableName(QStringLiteral("quillbay_mailertemplates")))
                   + QStringLiteral(" ([templateid] INTEGER PRIMARY KEY, [templatefile] [nvarchar] (255) NULL, "
                                    "[templatedescription] [nvarchar] (255) NULL, "
                                    "[lastupdated] bigint NOT NULL default 1, [lastuploaded] bigint NOT NULL "
                                    "default 0, [templateallowmanual] [bit] NULL)"),
               true);
}

void TQuillSyncDAOPluginSQLiteReproV8::createStandaloneTables()
{
    const QString keyDefinition = GetPrimaryKeyDefinition();
    const QString statements[] = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS [Transaction] (ID INTEGER, BillToCustomerID INTEGER NOT NULL, "
                       "[Time] DateTime NOT NULL DEFAULT CURRENT_TIMESTAMP, ShipToCustomerID INTEGER NOT NULL, "
                       "Total DOUBLE NOT NULL, SalesTax DOUBLE NOT NULL, Shipping DOUBLE NOT NULL, "
                       "ReferenceNumber TEXT, ExchangeID INTEGER, UNIQUE(ID))"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS [TransactionEntry] (ID INTEGER PRIMARY KEY, "
                       "TransactionID INTEGER NOT NULL, ItemID INTEGER NOT NULL, ItemLookupCode TEXT, "
                       "Description TEXT NOT NULL, Quantity DOUBLE NOT NULL, Price DOUBLE NOT NULL, "
                       "ExtendedPrice DOUBLE NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS Currencies (ID INTEGER, Code varchar(15) NOT NULL DEFAULT '', "
                       "Rate REAL NOT NULL DEFAULT 1, Name varchar(50), SymbolB varchar(10) NOT NULL, "
                       "SymbolA varchar(5), Mode tinyint(1) NOT NULL DEFAULT 0, "
                       "Field1 varchar(20) NOT NULL DEFAULT 'product_priceweb', "
                       "Field2 varchar(20) NOT NULL DEFAULT 'product_price')"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS Item (ItemNum ") + keyDefinition + QStringLiteral(", ")
            + itemColumns() + QStringLiteral(", UNIQUE(ItemNum))"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS Stores (ID INTEGER, Name TEXT, StoreCode TEXT, Region TEXT, "
                       "Address1 TEXT, Address2 TEXT, City TEXT, Country TEXT, FaxNumber TEXT, PhoneNumber TEXT, "
                       "State TEXT, Zip VARCHAR(15), ParentStoreID INTEGER, LastUpdated DATETIME, "
                       "DefaultStore BOOLEAN, ModifiedDate DATETIME, Active BIT DEFAULT 1, UNIQUE(ID))"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS Shipping (ID INTEGER, Name VARCHAR(50), TaxPercent REAL, "
                       "TaxIncluded BOOLEAN, UseDefaultPercent BOOLEAN, Active BIT DEFAULT 1, DefaultPercent REAL, "
                       "UNIQUE(ID))"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS TaxConfig (ID INTEGER, UseVAT INTEGER, UseICM INTEGER, "
                       "RoundExtTaxUp INTEGER, TaxCodeSubtotalCalc INTEGER, MultiTax INTEGER, "
                       "TaxAreaSpecTaxCodes INTEGER, Include1stTaxIn2nd INTEGER, TaxCompatibilityMode INTEGER, "
                       "TaxThreshold1 REAL, TaxThreshold2 REAL, TaxRoundAtDocLevel INTEGER, "
                       "TaxRoundMethod VARCHAR(100), UNIQUE(ID))"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS Taxes (ID INTEGER PRIMARY KEY, TaxArea VARCHAR(200), "
                       "TaxCodeNum INTEGER, TaxCode TEXT, AltTaxCode TEXT, Luxury INTEGER, TaxRebate REAL, "
                       "Condition TEXT, Ref TEXT, Message TEXT, At1 REAL, Rate1 REAL, At2 REAL, Rate2 REAL, "
                       "At3 REAL, Rate3 REAL, UNIQUE(TaxCodeNum,TaxArea))"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS Department (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "Name VARCHAR(200), Code VARCHAR(20), LastUpdated VARCHAR(32), UNIQUE([Name]))"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS Category (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "Name VARCHAR(200), Code VARCHAR(20), DepartmentID INTEGER, LastUpdated VARCHAR(32), "
                       "UNIQUE([DepartmentID], [Name]))"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS Subcategory (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "Name VARCHAR(200), Code VARCHAR(20), DCS VARCHAR(20), CategoryID INTEGER, "
                       "DepartmentID INTEGER, LastUpdated VARCHAR(32), "
                       "UNIQUE([DepartmentID],[CategoryID],[Name]))"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS Customer (CustID ") + keyDefinition + QStringLiteral(", ")
            + customerColumns() + QStringLiteral(", UNIQUE(CustID))"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS Tender (ID INTEGER, Name VARCHAR(200), UNIQUE(ID))"),
    };
    for (const QString& statement : statements) tryExecute(statement, true);
    VersionDependantCreationRoutines();
}

void TQuillSyncDAOPluginSQLiteReproV8::VersionDependantCreationRoutines()
{
    tryExecute(tenderRowSQL(*this, 1, "Web Tender"), true);
    // Mirrors made by this plugin have the column already (as Country).
    addColumnWhenMissing(QStringLiteral("customer"), QStringLiteral("country"),
                         QStringLiteral("ALTER TABLE customer ADD country varchar(100);"));
}

void TQuillSyncDAOPluginSQLiteReproV9::VersionDependantCreationRoutines()
{
    static const std::pair<int, const char*> tenders[] = {
        {1, "Check"},           {2, "Credit Card"},       {3, "COD"},           {4, "Charge"},
        {5, "Store Credit"},    {7, "Deposit"},           {8, "Payments"},      {9, "Gift Certificate"},
        {10, "Gift Card"},      {11, "Debit Card"},       {12, "Foreign Currency"}, {13, "Traveler Check"},
        {14, "Foreign Check"},  {15, "Central Gift Card"}, {16, "Central Gift Cert"}, {17, "Central Credit"},
    };
    for (const auto& [id, name] : tenders) tryExecute(tenderRowSQL(*this, id, name), true);
}

void TQuillSyncDAOPluginSQLiteReproV9::createStandaloneTables()
{
    TQuillSyncDAOPluginSQLiteReproV8::createStandaloneTables();

    const QString item = QStringLiteral("Item");
    const QString customer = QStringLiteral("Customer");
    tryExecute(QStringLiteral("CREATE TABLE IF NOT EXISTS DefaultStore (ID INTEGER PRIMARY KEY, "
                              "SBS_NO INTEGER NOT NULL, STORE_NO INTEGER NOT NULL)"),
               true);
    tryExecute(QStringLiteral("CREATE TABLE IF NOT EXISTS TableXML (ID INTEGER, TableXML TEXT, UNIQUE(ID))"), true);
    addColumnWhenMissing(item, QStringLiteral("SCHED_NO"),
                         QStringLiteral("ALTER TABLE Item ADD SCHED_NO INTEGER NOT NULL DEFAULT 0"));
    tryExecute(QStringLiteral("CREATE TABLE IF NOT EXISTS QtyDiscount (ID INTEGER PRIMARY KEY, "
                              "ScheduleNo varchar(250), Description STRING, "
                              "Quantity1 INTEGER NOT NULL DEFAULT 0, Price1 DOUBLE NOT NULL DEFAULT 0, "
                              "Quantity2 INTEGER NOT NULL DEFAULT 0, Price2 DOUBLE NOT NULL DEFAULT 0, "
                              "Quantity3 INTEGER NOT NULL DEFAULT 0, Price3 DOUBLE NOT NULL DEFAULT 0, "
                              "Quantity4 INTEGER NOT NULL DEFAULT 0, Price4 DOUBLE NOT NULL DEFAULT 0, "
                              "Type INTEGER NOT NULL DEFAULT 1)"),
               true);
    tryExecute(QStringLiteral("CREATE INDEX IF NOT EXISTS QTYDISCSCHED ON QtyDiscount (ScheduleNo)"), true);
    tryExecute(QStringLiteral("CREATE TABLE IF NOT EXISTS Voucher (CENT_GIFT_CARD_ID BIGINT, "
                              "GIFT_CARD_NO VARCHAR(42), GIFT_CARD_STATE INTEGER, BALANCE DOUBLE, "
                              "CURRENCY_NAME VARCHAR(62), STORE_CODE VARCHAR(12), CreatedDate DATETIME, "
                              "ModifiedDate DATETIME, LAST_ACTIVITY_DATE DATETIME, ORIGINAL_BALANCE DOUBLE)"),
               true);
    tryExecute(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS VoucherIDIDX ON Voucher (CENT_GIFT_CARD_ID)"), true);
    for (const char* price : {"PriceA", "PriceB", "PriceC"})
        addColumnWhenMissing(
            item, QLatin1String(price),
            QStringLiteral("ALTER TABLE Item ADD %1 DOUBLE NOT NULL DEFAULT 0").arg(QLatin1String(price)));
    tryExecute(QStringLiteral("CREATE TABLE IF NOT EXISTS ItemPrice (ID INTEGER PRIMARY KEY, "
                              "ItemSID varchar(250), PRICE_LVL INTEGER, PRICE DOUBLE NOT NULL DEFAULT 0, "
                              "QTY_REQ INTEGER, SEASON_ID INTEGER, ModifiedDate DATETIME)"),
               true);
    tryExecute(QStringLiteral("CREATE INDEX IF NOT EXISTS ItemPriceIDX ON ItemPrice (ItemSID, PRICE_LVL)"), true);
    addColumnWhenMissing(customer, QStringLiteral("TaxAreaID"),
                         QStringLiteral("ALTER TABLE Customer ADD TaxAreaID INTEGER NOT NULL DEFAULT 0"));
    addColumnWhenMissing(customer, QStringLiteral("TaxAreaName"),
                         QStringLiteral("ALTER TABLE Customer ADD TaxAreaName varchar(50)"));
    addColumnWhenMissing(customer, QStringLiteral("CustDiscPercent"),
                         QStringLiteral("ALTER TABLE Customer ADD CustDiscPercent double NOT NULL DEFAULT 0"));
}

}  // namespace qmx

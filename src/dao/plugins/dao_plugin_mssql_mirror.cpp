// The SQL Server mirrors of QuickBooks POS and Retail Pro 9: the program's tables plus the
// mirrored POS tables, each created only where missing, so that a second run changes nothing.
#include "dao/plugins/dao_plugin_mssql_mirror.h"

#include "common/keys.h"
#include "dao/sql_text.h"

namespace qmx
{
namespace
{

// One index to add to a freshly created table. Both pointers refer to string literals, which live
// as long as the program, so the temporary lists returned by rp9Tables() and rp9LaterTables() can
// carry them without owning the text. createMissingTable reads them as Latin-1.
struct MirrorIndex {
    // SQL Server wants index names unique within a table, not across the database, so "ID" can
    // serve Transaction, Currencies and Stores alike, and "PK" both Taxes and Subcategory.
    const char* name;
    // The key columns, separated by commas. Their order is the index order:
    // "DepartmentID,CategoryID,Name" helps a search by department, but not one by name alone.
    const char* keys;
    // When true, the server refuses a second row with the same whole key. Under
    // "TaxCodeNum,TaxArea", code 1 may occur in two areas, but once in each.
    bool unique;
};

// A mirrored table: its column definitions (constraints included) and the indexes added
// right after it is created.
struct MirrorTable {
    // The plain name, handed as it stands to TableExists and addIndex. createMissingTable escapes
    // it where it builds the CREATE statement.
    QString name;
    // Pieces of SQL that are joined with ", " between the parentheses of CREATE TABLE. A table
    // constraint such as "UNIQUE(ID)" can therefore be an entry of its own, and no entry may end
    // with a comma.
    QStringList columns;
    // Stays empty where no index is added, also when the key is already declared among the
    // columns, as in Tender.
    QList<MirrorIndex> indexes;
};

// Each name followed by the type: {"A", "B"}, "INT" gives "A INT", "B INT".
QStringList typed(const QStringList& names, const QString& type)
{
    QStringList out;
    // The type is appended whole, so it can carry NOT NULL and DEFAULT: "Total" with "FLOAT NOT
    // NULL" gives "Total FLOAT NOT NULL". The order of the names becomes the order of the columns.
    for (const QString& name : names)
        out.append(name + QLatin1Char(' ') + type);
    return out;
}

// The pattern with each number of the range in place of %1, written with at least `width`
// digits: "OnHandStore%1", 1, 2, 2 gives "OnHandStore01", "OnHandStore02".
QStringList numbered(const QString& pattern, int first, int last, int width = 1)
{
    QStringList out;
    // Both ends belong to the range, and a first number above the last gives an empty list. The
    // width is a minimum: with width 2, 7 becomes "07" and 10 stays "10". It shapes the column
    // names, so another width would name columns that an existing database does not have.
    for (int n = first; n <= last; ++n)
        out.append(pattern.arg(n, width, 10, QLatin1Char('0')));
    return out;
}

// Returns nothing: when the CREATE fails, the work on this table ends and the caller's loop goes
// on with the next one. A table that exists is left as it is, so a column or index added to its
// description later does not reach databases that already have the table. Such a change needs a
// guarded step of its own, like the one for Exchange.OrderNumber.
void createMissingTable(TQuillSyncDAOPluginBaseMSSQL& plugin, const MirrorTable& table)
{
    if (plugin.TableExists(table.name))
        return;
    // The name has to be escaped here because Transaction, one of the Retail Pro tables, is a
    // reserved word in T-SQL.
    if (!plugin.tryExecute(QStringLiteral("CREATE TABLE ") + plugin.escapeTableName(table.name) + QStringLiteral(" (")
                               + table.columns.join(QStringLiteral(", ")) + QStringLiteral(")"),
                           true))
        return;
    // Reached only in the run that created the table. The indexes come last because their key
    // columns must exist first.
    for (const MirrorIndex& index : table.indexes)
        plugin.addIndex(table.name, QLatin1String(index.name), QLatin1String(index.keys), index.unique);
}

// Inserts the tender row unless its ID exists, so that a name the mirror changed stays.
void addTenderRow(TQuillSyncDAOPluginBaseMSSQL& plugin, int id, const char* name)
{
    // The check and the insert are one statement. For id 5 it reads SELECT 'DebitCard', 5 WHERE 5
    // NOT IN (SELECT t.ID FROM Tender t WHERE t.ID=5): without row 5 the inner result is empty and
    // one row is inserted, otherwise none. The %s has no quotes around it, so escapeString has to
    // supply them. The id is passed three times, once for each %d.
    plugin.tryExecute(QStringLiteral("INSERT INTO Tender (Name, ID) SELECT %s, %d WHERE %d NOT IN (SELECT t.ID FROM "
                                     "Tender t WHERE t.ID=%d)"),
                      {plugin.escapeString(QLatin1String(name)), id, id, id}, true);
}

// Shared by both mirrors, which fill it with different rows. The ID is not an IDENTITY column
// because addTenderRow supplies the numbers itself, which SQL Server by default refuses for an
// identity.
MirrorTable tenderTable()
{
    return {QStringLiteral("Tender"), {"ID INT NOT NULL PRIMARY KEY", "Name VARCHAR(200)"}, {}};
}

// --- QuickBooks POS ---

QStringList companyColumns()
{
    // With this type a column that an insert leaves out holds an empty string, so readers of these
    // columns meet no NULL.
    const QString text = QStringLiteral("nvarchar(250) not null default ''");
    // The store number is the primary key, so the table holds at most one row for each store, and
    // the company's own fields are repeated in each of these rows.
    QStringList c = {"StoreStoreNumber int not null PRIMARY KEY", "IsSampleCompany bit not null default 0"};
    c << typed({"CompanyName", "AddressStreet", "AddressCity", "AddressState", "AddressZIP"}, text)
      << typed(numbered(QStringLiteral("AddressMisc%1"), 1, 3), text) << typed({"StoreNumber", "StoreCode"}, text)
      << QStringLiteral("StoreStoreCode nvarchar(50) not null default ''")
      << typed({"StoreStoreName", "StoreAddressStreet", "StoreAddressCity", "StoreAddressState", "StoreAddressZIP"},
               text)
      << typed(numbered(QStringLiteral("StoreAddressMisc%1"), 1, 3), text);
    // Four name and markdown pairs. The first arg() fills the level and the second the type, so n
    // = 1 gives "PriceLevel1Name nvarchar(250) not null default ''" and "PriceLevel1Markdown int
    // not null default 0".
    for (int n = 1; n <= 4; ++n) {
        c << QStringLiteral("PriceLevel%1Name %2").arg(n).arg(text)
          << QStringLiteral("PriceLevel%1Markdown int not null default 0").arg(n);
    }
    return c;
}

// Builds one wide row per item: stores, price levels, units and further vendors are numbered
// columns, not rows of other tables. Supporting a 21st store or a sixth price level therefore
// means new columns, and createMissingTable does not add these to an existing table.
QStringList itemInventoryColumns()
{
    // Nullable, so a value that was not supplied stays distinct from zero. DECIMAL(9,2) holds at
    // most 9999999.99. The per-store quantities and reorder points use it too, not just amounts of
    // money.
    const QString money = QStringLiteral("DECIMAL(9,2)");
    // For columns where a missing value counts as zero, such as OrderCost, Price1 to Price5 and
    // the overall quantities.
    const QString moneyOrZero = QStringLiteral("DECIMAL(9,2) NOT NULL DEFAULT 0");
    QStringList c = {"ItemInventoryPictureID BIGINT NOT NULL DEFAULT 0", "ListID VARCHAR(250)"};
    // Store numbers are padded to two digits and price levels are not: OnHandStore01 to
    // OnHandStore20, but Price1 to Price5. Code that builds these names has to follow the same
    // pattern.
    c << typed({"TimeCreated", "TimeModified"}, QStringLiteral("DATETIME"))
      << QStringList{"ALU VARCHAR(250)", "Attribute VARCHAR(20)", "COGSAccount VARCHAR(250)", "Cost DECIMAL(9,2)",
                     "DepartmentCode VARCHAR(20)"}
      << typed({"DepartmentListID", "Desc1"}, QStringLiteral("VARCHAR(250)"))
      << QStringList{"Desc2 NTEXT", "IncomeAccount VARCHAR(250)"}
      << typed({"IsBelowReorder", "IsEligibleForCommission", "IsPrintingTags", "IsUnorderable"}, QStringLiteral("BIT"))
      << QStringLiteral("ItemNumber INTEGER") << typed({"ItemType", "Keywords"}, QStringLiteral("VARCHAR(20)"))
      << QStringLiteral("LastReceived DATE") << typed({"MarginPercent", "MarkupPercent"}, QStringLiteral("INTEGER"))
      << QStringLiteral("MSRP DECIMAL(9,2)") << typed(numbered(QStringLiteral("OnHandStore%1"), 1, 20, 2), money)
      << QStringLiteral("OrderByUnit VARCHAR(250)")
      << typed(QStringList{"OrderCost"} + numbered(QStringLiteral("Price%1"), 1, 5)
                   + QStringList{"QuantityOnCustomerOrder", "QuantityOnHand", "QuantityOnOrder",
                                 "QuantityOnPendingOrder"},
               moneyOrZero)
      << typed(QStringList{"ReorderPoint"} + numbered(QStringLiteral("ReorderPointStore%1"), 1, 20, 2), money)
      << QStringLiteral("SellByUnit VARCHAR(250)")
      << typed({"SerialFlag", "Size", "StoreExchangeStatus"}, QStringLiteral("VARCHAR(20)"))
      << typed({"TAXCODE", "UnitOfMeasure"}, QStringLiteral("VARCHAR(250)"))
      << typed({"UPC", "VendorCode"}, QStringLiteral("VARCHAR(20)"))
      << QStringList{"VendorListID VARCHAR(250)", "WebDesc VARCHAR(20)", "WebPrice DECIMAL(9,2) NOT NULL DEFAULT 0",
                     "Manufacturer VARCHAR(250)", "Weight DECIMAL(9,2) NOT NULL DEFAULT 0"}
      << typed({"WebSKU", "WebCategories"}, QStringLiteral("VARCHAR(20)"));
    // Ten columns for each of three units, 30 in all: ALU, list price, number of base units, five
    // prices, unit name and UPC.
    for (int n = 1; n <= 3; ++n) {
        // The unit number is filled in before numbered() sees the text, which leaves the later %1
        // free for the price level: n = 2 and level 4 give "UnitOfMeasure2Price4".
        const QString unit = QStringLiteral("UnitOfMeasure%1").arg(n);
        // The third unit's list price has no default in the mirror.
        c << unit + QStringLiteral("ALU VARCHAR(250)")
          << unit + QStringLiteral("MSRP ") + (n == 3 ? money : moneyOrZero)
          << unit + QStringLiteral("NumberOfBaseUnits ") + money
          << typed(numbered(unit + QStringLiteral("Price%1"), 1, 5), moneyOrZero)
          << unit + QStringLiteral("UnitOfMeasure VARCHAR(250)") << unit + QStringLiteral("UPC VARCHAR(250)");
    }
    // Starts at 2 because the ALU, OrderCost, UPC and VendorListID columns above already exist
    // once without a number. Vendors 2 to 5 add four columns each, 16 in all, such as
    // "VendorInfo2OrderCost".
    for (int n = 2; n <= 5; ++n) {
        const QString vendor = QStringLiteral("VendorInfo%1").arg(n);
        c << vendor + QStringLiteral("ALU VARCHAR(250)") << vendor + QStringLiteral("OrderCost ") + moneyOrZero
          << vendor + QStringLiteral("UPC VARCHAR(20)") << vendor + QStringLiteral("VendorListID VARCHAR(250)");
    }
    return c;
}

// TimeCreated, TimeModified and EMail are NOT NULL without a default, so an insert has to name all
// three. A customer with no e-mail address needs an empty string there, not NULL.
QStringList qbCustomerColumns()
{
    const QString text = QStringLiteral("varchar(250)");
    // The key is a number here, while ListID in ItemInventory and ItemInventoryPictures is text. A
    // value must convert to BIGINT to be stored as a customer key.
    QStringList c = {"ListID BIGINT PRIMARY KEY"};
    c << typed({"TimeCreated", "TimeModified"}, QStringLiteral("DATETIME NOT NULL"))
      << typed({"AccountBalance", "AccountLimit"}, QStringLiteral("DECIMAL(8,2) NOT NULL DEFAULT 0"))
      << QStringList{"CompanyName VARCHAR(250)", "Salutation varchar(50)"}
      << typed({"FirstName", "LastName"}, QStringLiteral("VARCHAR(100)"))
      << QStringList{"FullName VARCHAR(250)", "EMail VARCHAR(250) NOT NULL"}
      << typed({"BillAddressStreet", "BillAddressStreet2", "BillAddressCity", "BillAddressState",
                "BillAddressPostalCode", "BillAddressCountry"},
               text)
      << QStringList{"CustomerDiscPercent DECIMAL(8,2) NOT NULL DEFAULT 0",
                     "CustomerDiscType varchar(100) not null default 'unknown'", "CustomerID varchar(250)",
                     "CustomerType varchar(100)", "DefaultShipAddress varchar(250)"}
      << typed({"IsAcceptingChecks", "IsNoShipToBilling", "IsOkToEMail", "IsRewardsMember", "IsUsingChargeAccount",
                "IsUsingWithQB"},
               QStringLiteral("bit not null default 0"))
      << QStringList{"LastSale DATE", "PastDue DECIMAL(8,2) not null default 0"} << typed({"Phone", "Phone2"}, text)
      << QStringLiteral("PriceLevelNumber int not null default 0")
      << typed({"StoreExchangeStatus", "TaxCategory"}, text)
      << QStringList{"RewardAmount decimal(8,2) not null default 0",
                     "RewardEarnedDate datetime",
                     "RewardPercent decimal(8,2) not null default 0",
                     "RewardExpirationDate date",
                     "RewardStatus varchar(100)",
                     "EncryptedPassword varchar(100)"};
    return c;
}

// Tender is not in this list, because createStandaloneTables makes and fills it beforehand. No
// definition declares a foreign key, so the order of the entries is free.
QList<MirrorTable> qbTables()
{
    const QString text = QStringLiteral("VARCHAR(250)");
    // Several of these tables have an identity number but a different primary key. DataExtDef, for
    // example, is keyed by name and object together, so the same DataExtName may occur once for
    // each AssignToObject.
    return {
        {QStringLiteral("DataExtDef"),
         QStringList{"id int IDENTITY(1,1)"}
             + typed({"OwnerID", "DataExtName", "DataExtType", "AssignToObject"},
                     QStringLiteral("varchar(250) not null"))
             + QStringList{"PRIMARY KEY (DataExtName, AssignToObject)"},
         {}},
        {QStringLiteral("TableTimestamps"),
         {"TableName nvarchar(200) NOT NULL PRIMARY KEY", "LastModified DateTime",
          "SyncCount BIGINT NOT NULL DEFAULT 0"},
         {}},
        {QStringLiteral("Company"), companyColumns(), {}},
        {QStringLiteral("TaxCategory"),
         QStringList{"ID INTEGER IDENTITY(1,1)"} + typed({"TaxCategoryListID", "TaxCategory"}, text)
             + QStringList{"POSTaxCodeListID VARCHAR(250) NOT NULL PRIMARY KEY"}
             + typed({"POSTaxCode", "QBTaxGroup", "QBTaxCode"}, text)
             + typed(numbered(QStringLiteral("TaxRateID%1"), 1, 10, 2), QStringLiteral("INTEGER NOT NULL DEFAULT 0")),
         {}},
        {QStringLiteral("TaxRate"),
         QStringList{"ID INTEGER IDENTITY(1,1)", "TaxUniqueCode varchar(250) not null PRIMARY KEY",
                     "TaxCategoryID INT NOT NULL", "TaxPercent float NOT NULL"}
             + typed({"TaxRateName", "TaxAgency"}, QStringLiteral("varchar(250)"))
             + typed({"TaxLowRange", "TaxHighRange"}, QStringLiteral("float not null default 0"))
             + QStringList{"IsTaxAppliedOnlyWithinRange bit not null default 0"}
             + typed({"QBTaxGroup", "QBTaxCode"}, text),
         {}},
        {QStringLiteral("ItemInventoryPictures"),
         QStringList{"ID int IDENTITY(1,1) PRIMARY KEY", "ItemNumber int not null", "PictureName varchar(250) not null",
                     "ListID varchar(250) NOT NULL", "Position bigint not null", "ImageChecksum varchar(50) not null"}
             + typed({"TimeModified", "LastChecked"}, QStringLiteral("datetime not null"))
             + QStringList{"ImageData image not null"},
         {}},
        {QStringLiteral("ItemInventory"), itemInventoryColumns(), {}},
        {QStringLiteral("Customer"), qbCustomerColumns(), {}},
    };
}

// --- Retail Pro 9 ---

QStringList rp9ItemColumns()
{
    // The short names for types are local to each function: text is varchar(250) and real is FLOAT
    // here, but TEXT and REAL in rp9Tables(). A typed() call moved from one to the other changes
    // its column types without any error.
    const QString text = QStringLiteral("varchar(250)");
    const QString real = QStringLiteral("FLOAT");
    const QString date = QStringLiteral("DATETIME");
    // The server hands out ItemNum, and getPackingListItemsSQLByExchangeID joins qmxKex.ItemID to
    // it. If the Item table were dropped and filled again, items could get other numbers than the
    // ones qmxKex still holds.
    QStringList c = {"ItemNum INT IDENTITY(1,1) NOT NULL"};
    // Not all numbered groups start at 1: Desc runs from Desc1 to Desc4, but UDF from UDF0 to
    // UDF3.
    c << typed({"DepartmentID", "CategoryID", "SubCategoryID"}, QStringLiteral("INT"))
      << typed({"DCS", "ALU", "Attr"}, text) << QStringList{"CaseQty FLOAT", "Class varchar(250)", "CmpMax FLOAT"}
      << typed({"CmpMin", "Coeff"}, QStringLiteral("MONEY"))
      << QStringList{"CommCod INTEGER", "Committed BIT", "Cost MONEY"}
      << typed(QStringList{"CostCode", "DCSName", "Dept"} + numbered(QStringLiteral("Desc%1"), 1, 4), text)
      << typed({"DiscD", "DocLastEdit"}, date) << QStringList{"DscSch INT", "EDI varchar(250)"}
      << typed({"FC1Prc", "FC1PrcWTx", "FC1Tx", "FCC"}, real) << typed({"FCCType", "Flag"}, text)
      << QStringLiteral("FRecvD DATETIME") << typed({"FrmrPrc", "FrmrPrcWTx"}, real)
      << typed({"ItemPicture", "ItemScale", "ItemSID", "KitItemType"}, text)
      << typed({"LMrkDnD", "LotCrtDate", "LotExpDate", "LotModDate"}, date) << typed({"LotNum", "LRcvdCode"}, text)
      << typed({"LRecvD", "LSoldD"}, date) << typed({"Max", "MaxDisc1", "MaxDisc2", "Mgn"}, real)
      << QStringList{"MgnPrc INT",    "Min FLOAT",        "MkUpPrc INT",   "MrgWTx FLOAT",
                     "NDecimals INT", "NonInventory BIT", "OrdCost FLOAT", "PlnPrc BIT"}
      << typed({"PrcWTx", "Price"}, real) << QStringLiteral("PrintTags BIT")
      << typed({"Qty", "SaleDisc", "SaleDiscPercent"}, real) << typed({"SerialNum", "Size"}, text)
      << typed({"SPIF", "StrOnOrder", "StrRcvd", "StrSold"}, real)
      << typed({"StylePicture", "StyleSID", "SubClass"}, text)
      << QStringList{"Tax FLOAT",           "Tax1Cd varchar(250)", "Tax2 FLOAT",
                     "Tax2Cd varchar(250)", "Tax2Prc FLOAT",       "TaxCd varchar(250)"}
      << typed({"TaxPrc", "TotalTax", "TotOnHnd", "TotOnOrder", "TotRcvd", "TotSold", "TradeDiscPercent"}, real)
      << typed(numbered(QStringLiteral("UDF%1"), 0, 3), text) << QStringLiteral("UnitsCase INT")
      << typed({"UPC", "VendorCode"}, text) << typed({"Weight", "Height", "Length", "Width"}, real)
      << QStringList{"Active BIT DEFAULT 1", "WeightUnit VARCHAR(100)", "DimensionUnit VARCHAR(50)",
                     "LongerDescription TEXT"}
      << typed({"CreatedDate", "ModifiedDate", "SellableDate"}, date) << QStringLiteral("FeaturedFlag BIT")
      << typed({"ShipWeight1", "ShipWeight2"}, real) << QStringLiteral("OversizedItem BIT NOT NULL DEFAULT 0")
      << typed({"PriceA", "PriceB", "PriceC"}, QStringLiteral("MONEY NOT NULL DEFAULT 0"))
      << QStringLiteral("SCHED_NO INT NOT NULL DEFAULT 0");
    return c;
}

QStringList rp9CustomerColumns()
{
    const QString text = QStringLiteral("VARCHAR(250)");
    // CustID is numbered by the server, and CustSID is a separate text column. Neither is declared
    // as a key or given an index here.
    QStringList c = {"CustID INT IDENTITY(1,1) NOT NULL", "CustSID VARCHAR(50)", "AccChk BIT"};
    // Numbered groups are split where the type or position changes. CntUDF0 and CntUDF1 are dates
    // while CntUDF2 to CntUDF7 are text, and CustAux10 and CustAux11 stand before CustAux2, as in
    // a sort by text. An insert should therefore name its columns and not count on their position.
    c << typed(numbered(QStringLiteral("Addr%1"), 1, 3) + QStringList{"CliAR"}, text)
      << typed({"CntUDF0", "CntUDF1"}, QStringLiteral("DATETIME"))
      << typed(numbered(QStringLiteral("CntUDF%1"), 2, 7) + QStringList{"Company"}, text)
      << typed({"CredLim", "CredUsed"}, QStringLiteral("MONEY"))
      << typed(QStringList{"CustAux0", "CustAux1", "CustAux10", "CustAux11"}
                   + numbered(QStringLiteral("CustAux%1"), 2, 9),
               text)
      << typed({"CustDetax", "CustInactive"}, QStringLiteral("BIT"))
      << typed({"CustMark1", "CustMark2", "CustNotes"}, text) << QStringLiteral("CustDiscPercentAlwd FLOAT")
      << typed({"EMail", "FName", "FullName", "Info1", "Info2"}, text) << QStringLiteral("LastSale DATETIME")
      << typed({"LName", "Phone1", "Phone2", "PrcLvl", "Share", "SrchInfo", "SrchPhone"}, text)
      << QStringLiteral("StCred MONEY")
      << typed(QStringList{"StoreStatn", "TaxArea", "Title", "ZIP"} + numbered(QStringLiteral("Addr%1"), 4, 6)
                   + QStringList{"Country", "Status", "WSCLogin", "WSCPassword"},
               text)
      << QStringList{"ModifiedDate DATETIME", "TaxAreaID INTEGER NOT NULL DEFAULT 0", "TaxAreaName varchar(50)",
                     "CustDiscPercent MONEY NOT NULL DEFAULT 0"};
    return c;
}

QStringList quantityDiscountColumns()
{
    QStringList c = {"ID INT IDENTITY(1,1)", "ScheduleNo varchar(250)", "Description VARCHAR(300)"};
    // Four pairs of quantity and price, Quantity1 with Price1 up to Quantity4 with Price4. Unused
    // pairs hold 0, not NULL, so a reader has to treat a quantity of 0 as an empty step.
    for (int n = 1; n <= 4; ++n) {
        c << QStringLiteral("Quantity%1 INTEGER NOT NULL DEFAULT 0").arg(n)
          << QStringLiteral("Price%1 MONEY NOT NULL DEFAULT 0").arg(n);
    }
    c << QStringLiteral("Type INTEGER NOT NULL DEFAULT 1");
    return c;
}

// The tables created before the version-dependent steps.
QList<MirrorTable> rp9Tables()
{
    // TEXT columns cannot be index keys in SQL Server and cannot be compared with "=". Columns
    // that are indexed, such as TaxArea in Taxes, therefore have a VARCHAR or number type instead.
    const QString text = QStringLiteral("TEXT");
    const QString real = QStringLiteral("REAL");
    // The braced lists below use this for plain numbering. It declares no key, so uniqueness has
    // to come from a separate index or constraint.
    const QString identity = QStringLiteral("ID INT IDENTITY(1,1) NOT NULL");
    // Item and Customer are long enough to have functions of their own. Tender has to be in this
    // first group, because VersionDependantCreationRoutines inserts its rows right afterwards.
    return {
        {QStringLiteral("Transaction"),
         QStringList{"ID INTEGER", "BillToCustomerID INT NOT NULL", "Time DateTime NOT NULL DEFAULT GETDATE()",
                     "ShipToCustomerID INT NOT NULL"}
             + typed({"Total", "SalesTax", "Shipping"}, QStringLiteral("FLOAT NOT NULL"))
             + QStringList{"ReferenceNumber VARCHAR(200)", "ExchangeID INTEGER"},
         {{"ID", "ID", true}, {"ExchangeID", "ExchangeID", false}}},
        {QStringLiteral("TransactionEntry"),
         QStringList{"ID INT IDENTITY(1,1)"} + typed({"TransactionID", "ItemID"}, QStringLiteral("INT NOT NULL"))
             + QStringList{"ItemLookupCode VARCHAR(50)", "Description VARCHAR(300) NOT NULL", "Quantity INT NOT NULL"}
             + typed({"Price", "ExtendedPrice"}, QStringLiteral("FLOAT NOT NULL")),
         {{"ID", "ID", true}, {"TransactionID", "TransactionID", false}}},
        {QStringLiteral("Currencies"),
         {"ID INTEGER", "Code varchar(15) NOT NULL DEFAULT ''", "Rate FLOAT NOT NULL DEFAULT 1", "Name VARCHAR(50)",
          "SymbolB VARCHAR(10) NOT NULL", "SymbolA VARCHAR(5)", "Mode bit NOT NULL DEFAULT 0",
          "Field1 VARCHAR(20) NOT NULL DEFAULT 'product_priceweb'",
          "Field2 VARCHAR(20) NOT NULL DEFAULT 'product_price'"},
         {{"ID", "ID", true}}},
        {QStringLiteral("Item"), rp9ItemColumns(), {}},
        {QStringLiteral("Stores"),
         QStringList{"ID INT NOT NULL"}
             + typed({"Name", "StoreCode", "Region", "Address1", "Address2", "City", "Country", "FaxNumber",
                      "PhoneNumber", "State"},
                     text)
             + QStringList{"Zip VARCHAR(15)", "ParentStoreID INTEGER", "LastUpdated DATETIME", "DefaultStore BIT",
                           "ModifiedDate DATETIME", "Active BIT DEFAULT 1"},
         {{"ID", "ID", true}}},
        {QStringLiteral("Shipping"),
         QStringList{"ID INTEGER", "Name VARCHAR(50)", "TaxPercent REAL"}
             + typed({"TaxIncluded", "UseDefaultPercent"}, QStringLiteral("BIT"))
             + QStringList{"Active BIT DEFAULT 1", "DefaultPercent REAL", "UNIQUE(ID)"},
         {}},
        {QStringLiteral("TaxConfig"),
         typed({"ID", "UseVAT", "UseICM", "RoundExtTaxUp", "TaxCodeSubtotalCalc", "MultiTax", "TaxAreaSpecTaxCodes",
                "Include1stTaxIn2nd", "TaxCompatibilityMode"},
               QStringLiteral("INTEGER"))
             + typed({"TaxThreshold1", "TaxThreshold2"}, real)
             + QStringList{"TaxRoundAtDocLevel INTEGER", "TaxRoundMethod VARCHAR(100)", "UNIQUE(ID)"},
         {}},
        {QStringLiteral("Taxes"),
         QStringList{identity, "TaxArea VARCHAR(200)", "TaxCodeNum INTEGER"} + typed({"TaxCode", "AltTaxCode"}, text)
             + QStringList{"Luxury INTEGER", "TaxRebate REAL"} + typed({"Condition", "Ref", "Message"}, text)
             + typed({"At1", "Rate1", "At2", "Rate2", "At3", "Rate3"}, real)
             + QStringList{"UNIQUE(TaxCodeNum,TaxArea)"},
         {{"PK", "TaxCodeNum,TaxArea", true}}},
        {QStringLiteral("Department"), {identity, "Name VARCHAR(200)", "Code VARCHAR(20)", "LastUpdated BIGINT"}, {}},
        {QStringLiteral("Category"),
         {identity, "Name VARCHAR(200)", "Code VARCHAR(20)", "DepartmentID INTEGER", "LastUpdated BIGINT"},
         {}},
        {QStringLiteral("Subcategory"),
         QStringList{identity, "Name VARCHAR(200)"} + typed({"Code", "DCS"}, QStringLiteral("VARCHAR(20)"))
             + typed({"CategoryID", "DepartmentID"}, QStringLiteral("INTEGER")) + QStringList{"LastUpdated BIGINT"},
         {{"PK", "DepartmentID,CategoryID,Name", true}}},
        {QStringLiteral("Customer"), rp9CustomerColumns(), {}},
        tenderTable(),
    };
}

// Kept out of both lists because VersionDependantCreationRoutines creates it, between the two
// groups.
MirrorTable rp9ItemDynamicTable()
{
    // Neither index is unique, so one ITEM_SID can have several rows, for example one for each
    // STORE_NO. DECIMAL(18,2) lets quantities have fractions such as 1.50.
    return {QStringLiteral("ItemDynamic"),
            {"ID BIGINT IDENTITY(1,1) NOT NULL PRIMARY KEY", "STORE_NO int not null", "QTY DECIMAL(18,2) not null",
             "ITEM_SID varchar(32) not null", "XID varchar(50) not null"},
            {{"IX_ITEM_SID", "ITEM_SID", false}, {"IX_XID", "XID", false}}};
}

// The tables created after the version-dependent steps.
QList<MirrorTable> rp9LaterTables()
{
    // ScheduleNo and the pair ItemSID, PRICE_LVL have plain indexes, so a schedule or an item's
    // price level may take several rows, for example with different QTY_REQ values. A voucher's
    // CENT_GIFT_CARD_ID is unique.
    return {
        {QStringLiteral("DefaultStore"), {"ID INT IDENTITY(1,1)", "SBS_NO INT NOT NULL", "STORE_NO INT NOT NULL"}, {}},
        {QStringLiteral("TableXML"), {"ID INT IDENTITY(1,1)", "TableXML TEXT"}, {}},
        {QStringLiteral("QtyDiscount"), quantityDiscountColumns(), {{"ScheduleNo", "ScheduleNo", false}}},
        {QStringLiteral("Voucher"),
         {"CENT_GIFT_CARD_ID BIGINT", "GIFT_CARD_NO VARCHAR(42)", "GIFT_CARD_STATE INTEGER", "BALANCE MONEY",
          "CURRENCY_NAME VARCHAR(62)", "STORE_CODE VARCHAR(12)", "CreatedDate DATETIME", "ModifiedDate DATETIME",
          "LAST_ACTIVITY_DATE DATETIME", "ORIGINAL_BALANCE MONEY"},
         {{"CENT_GIFT_CARD_ID", "CENT_GIFT_CARD_ID", true}}},
        {QStringLiteral("ItemPrice"),
         {"ID INTEGER IDENTITY(1,1)", "ItemSID varchar(250)", "PRICE_LVL INTEGER", "PRICE MONEY NOT NULL DEFAULT 0",
          "QTY_REQ INTEGER", "SEASON_ID INTEGER", "ModifiedDate DATETIME"},
         {{"ItemLvl", "ItemSID, PRICE_LVL", false}}},
    };
}

// A tender ID and its name. Plain members with a pointer to a literal allow the two tables below
// to be constexpr.
struct TenderRow {
    int id;
    const char* name;
};

// The same ID means different things in the two mirrors: 1 is Cash here and Check in Retail Pro, 7
// is Gift here and Deposit there. Changing a name affects new databases only, since addTenderRow
// skips an ID that is present.
constexpr TenderRow kQuickBooksTenders[] = {{1, "Cash"},      {2, "Account"}, {3, "Check"}, {4, "CreditCard"},
                                            {5, "DebitCard"}, {6, "Deposit"}, {7, "Gift"},  {8, "GiftCard"}};

// Retail Pro has no tender 6.
constexpr TenderRow kRetailProTenders[] = {{1, "Check"},          {2, "Credit Card"},        {3, "COD"},
                                           {4, "Charge"},         {5, "Store Credit"},       {7, "Deposit"},
                                           {8, "Payments"},       {9, "Gift Certificate"},   {10, "Gift Card"},
                                           {11, "Debit Card"},    {12, "Foreign Currency"},  {13, "Traveler Check"},
                                           {14, "Foreign Check"}, {15, "Central Gift Card"}, {16, "Central Gift Cert"},
                                           {17, "Central Credit"}};

}  // namespace

// --- Both mirrors ---

bool TQuillSyncDAOPluginMSSQLMirror::CreateSyncDatabaseTables(const QString& imageDetailTable,
                                                              const QString& departmentTableName, bool verbose,
                                                              bool debugLogging)
{
    // The base class goes first because both versions of createStandaloneTables alter Exchange, a
    // table that none of the lists here creates, so it has to exist by then.
    const bool result = TQuillSyncDAOPluginBaseMSSQL::CreateSyncDatabaseTables(imageDetailTable, departmentTableName,
                                                                               verbose, debugLogging);
    // Runs whatever the base call returned, and picks the steps of the actual mirror.
    createStandaloneTables();
    // Reports the base tables only. A mirrored table that could not be created does not turn this
    // to false.
    return result;
}

// --- QuickBooks POS mirror ---

QString TQuillSyncDAOPluginMSSQLQBPOS::myName() const
{
    return QStringLiteral("QuickBooks");
}

// The table starts with ItemID alone. CreateKexTable adds the other columns afterwards, so this
// statement by itself does not give a complete table.
QString TQuillSyncDAOPluginMSSQLQBPOS::GetKexTableCreationSQL() const
{
    return QStringLiteral("CREATE TABLE ") + escapeTableName(KexTableName())
           + QStringLiteral(" ([ItemID] [int] NOT NULL)");
}

bool TQuillSyncDAOPluginMSSQLQBPOS::CreateKexTable()
{
    // The attributes are added whatever this returns, so they are also requested when the base
    // call made no new table. The caller gets the base result, not the outcome of the attributes.
    const bool created = TQuillSyncDAOPluginBaseMSSQL::CreateKexTable();
    addKexAttributes(allKexAttributes());
    return created;
}

void TQuillSyncDAOPluginMSSQLQBPOS::createStandaloneTables()
{
    // Where the mirror keeps the origin of the orders it imported from QuickBooks.
    for (const char* definition : {"ImportedID varchar(100) NULL",
                                   "ImportedType varchar(100) NOT NULL DEFAULT "
                                   "'SalesReceipt'",
                                   "ImportedAt datetime"}) {
        // The first word of the definition is the column name: "ImportedAt datetime" gives
        // "ImportedAt". A definition must therefore begin with the name, followed by a space.
        const QString column = QString::fromLatin1(definition).section(QLatin1Char(' '), 0, 0);
        // The test and the ALTER go to the server as one statement, so a column that exists is not
        // added again. ImportedType can be NOT NULL on a table with rows because its default fills
        // them.
        tryExecute(columnMissingTest(QStringLiteral("Exchange"), column) + QStringLiteral(" ALTER TABLE Exchange ADD ")
                       + QLatin1String(definition),
                   true);
    }
    // Has to follow the loop, which adds the ImportedID column. It is not unique, so the same
    // imported ID may occur on more than one order.
    addIndex(QStringLiteral("Exchange"), QStringLiteral("idxImportedID"), QStringLiteral("ImportedID"), false);

    // The table comes before its rows, because each insert reads Tender to see whether its ID is
    // taken.
    createMissingTable(*this, tenderTable());
    for (const TenderRow& tender : kQuickBooksTenders)
        addTenderRow(*this, tender.id, tender.name);

    for (const MirrorTable& table : qbTables())
        createMissingTable(*this, table);
}

// --- Retail Pro 9 mirror ---

QString TQuillSyncDAOPluginMSSQLReproV9::myName() const
{
    return QStringLiteral("MSSQLREPROv9");
}

// getPackingListItemsSQLByExchangeID writes qmxKex out in its SQL and does not call this method,
// so a new name has to be changed in both places.
QString TQuillSyncDAOPluginMSSQLReproV9::KexTableName() const
{
    return QStringLiteral("qmxKex");
}

QString TQuillSyncDAOPluginMSSQLReproV9::prefixNavTable(const QString& name) const
{
    // Joined without a separator: "Nodes" gives "qmxNodes". The names from formatInternalTableName
    // have underscores instead.
    return QStringLiteral("qmx") + name;
}

QString TQuillSyncDAOPluginMSSQLReproV9::formatInternalTableName(const QString& tableName,
                                                                 const QString& profileName) const
{
    // The profile comes before the table in the result, the reverse of the parameter order: if
    // normalize leaves both unchanged, table "items" and profile "shop" give "qmx_shop_items".
    return formatSql(QStringLiteral("qmx_%s_%s"), {normalize(profileName), normalize(tableName)});
}

// Names the Kex columns in the CREATE statement itself, unlike the QuickBooks mirror, which starts
// with ItemID alone. The flags, PhotoID and UnprocessedQuantity are NOT NULL with default 0, so a
// row can be inserted with just an ItemID.
QString TQuillSyncDAOPluginMSSQLReproV9::GetKexTableCreationSQL() const
{
    return QStringLiteral("CREATE TABLE ") + escapeTableName(KexTableName())
           + QStringLiteral(
               " (  ItemID [int] NOT NULL, Kex_SpecialOffer bit NOT NULL default 0, Kex_Promotion bit NOT NULL "
               "default 0, Kex_NewProduct bit NOT NULL default 0, Kex_Rating int NULL, WebDepartmentID "
               "integer NULL, WebCategoryID integer NULL, WebItem bit NOT NULL default 0, Kex_Priority integer "
               "NULL, Kex_LeadTime varchar(50) NULL, Kex_Theme varchar(50) NULL, Kex_WebPrice MONEY, "
               "Kex_WebSalePrice MONEY, Kex_Brand varchar(50), Kex_Subcategory varchar(50), Kex_ReleaseDate "
               "DATE, ExtendedDescription TEXT, PictureName varchar(250),  WebDescription varchar(250),  "
               "PhotoID bigint not null default 0,  Kex_Keywords varchar(200),UnprocessedQuantity integer NOT "
               "NULL DEFAULT 0 )");
}

// Lists the lines of one web order. Item is reached through qmxKex, so a line without a qmxKex row
// still appears, but its Item columns are NULL even if the item exists. The text from
// GetWebOrderDetailColumnSQL stands directly before Item.*, so unless empty it has to end with its
// own comma. An id of " 42 " becomes 42, and one that is not a number becomes 0.
QString TQuillSyncDAOPluginMSSQLReproV9::getPackingListItemsSQLByExchangeID(const QString& exchangeId,
                                                                            const QString& orderByClause) const
{
    // The id is written as a number, so no text can reach the statement through it.
    QString sql = QStringLiteral("SELECT UPC as ItemLookupCode,  '' as BinLocation, ")
                  + GetWebOrderDetailColumnSQL(QStringLiteral("quillmart_weborderdetail"))
                  + QStringLiteral(" Item.*, qmxKex.* ") + QStringLiteral(" FROM quillmart_weborderdetail ")
                  + QStringLiteral("   LEFT JOIN qmxKex ON quillmart_weborderdetail.ItemID=qmxKex.ItemID ")
                  + QStringLiteral("  LEFT JOIN Item ON qmxKex.ItemID=Item.itemNum ")
                  + QStringLiteral("   WHERE weborderid=") + QString::number(exchangeId.trimmed().toLongLong());
    // The caller passes the sort terms without the words ORDER BY, and they enter the statement
    // unchanged. With an empty clause the server may return the lines in any order.
    if (!orderByClause.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + orderByClause;
    return sql;
}

void TQuillSyncDAOPluginMSSQLReproV9::createStandaloneTables()
{
    // Creates Tender among others, which the next call relies on.
    for (const MirrorTable& table : rp9Tables())
        createMissingTable(*this, table);
    // Must stay between the two groups: it needs the Tender table from the first, while nothing in
    // it uses a table from the second.
    VersionDependantCreationRoutines();
    for (const MirrorTable& table : rp9LaterTables())
        createMissingTable(*this, table);
    // Guarded, so that an installed mirror logs no failed step at every connect.
    tryExecute(columnMissingTest(QStringLiteral("Exchange"), QStringLiteral("OrderNumber"))
                   + QStringLiteral(" ALTER TABLE Exchange ADD [OrderNumber] INT NOT NULL DEFAULT 0"),
               true);
}

void TQuillSyncDAOPluginMSSQLReproV9::VersionDependantCreationRoutines()
{
    // Existing rows keep their names, and a second run fails no statement.
    for (const TenderRow& tender : kRetailProTenders)
        addTenderRow(*this, tender.id, tender.name);

    // The result is not checked, here or in the steps around it, so the linked server is still set
    // up when this table cannot be created.
    createMissingTable(*this, rp9ItemDynamicTable());

    // sp_addlinkedserver fails for a name that is already defined, hence the test. It also means
    // that a definition on the server keeps its data source and provider when these values change
    // here. This step has to come before the login mapping, which needs an existing server entry.
    tryExecute(QStringLiteral("IF NOT EXISTS (SELECT * FROM sys.servers WHERE name = 'RPROODS') EXEC "
                              "sp_addlinkedserver @server = 'RPROODS', @srvProduct = 'Oracle', @provider = "
                              "'OraOLEDB.Oracle', @datasrc = 'RPROODS', @location = NULL, @provstr = NULL, @catalog = "
                              "NULL "),
               true);
    // Creates or updates the mapping, so a changed setting reaches the server at the next
    // connect. The password is masked in every log line.
    tryExecute(QStringLiteral("exec sp_addlinkedsrvlogin @rmtsrvname = 'RPROODS', @useself = 'False', @rmtuser = ")
                   + escapeString(keys().value(Keys::LinkedServerUser)) + QStringLiteral(", @rmtpassword = ")
                   + escapeString(keys().value(Keys::LinkedServerPassword)) + QStringLiteral(" "),
               true);
}

}  // namespace qmx

/*
 * Adds to the SQL Server plugin what a Navision database needs: item numbers in the attribute
 * table, order-header facts inside the inbox table Exchange, and two tables for each company. The
 * inbox upgrade converts the Data column, adds the header columns, fills them for older rows and
 * then turns to the companies; the filling depends on the columns added before it. Progress is
 * kept in the database and not in the object: the type of Data tells whether the conversion is
 * due, and a NULL CustomerFullName marks a row still without facts. New orders reach the same
 * columns through updateWebOrderDetails.
 */
#include "dao/plugins/dao_plugin_navision.h"

#include "dao/sql_session.h"
#include "dao/web_order_header.h"
#include "platform/db/database_error.h"
#include "foundation/log_types.h"
#include "platform/db/statement.h"
#include "platform/exception.h"

namespace qmx
{
// The server numbers the items itself from 1, and ItemNo keeps the Navision item number beside
// that number. In SQL Server a Timestamp column is a binary row version that changes with each
// write, not a date.
QString TQuillSyncDAOPluginNAVISION::GetKexTableCreationSQL() const
{
    return QStringLiteral("CREATE TABLE ") + escapeTableName(KexTableName())
           + QStringLiteral(
               " (\n [ItemID] [int] IDENTITY (1, 1) NOT NULL,\n [ItemNo] nvarchar(20) NOT NULL, DBTimestamp "
               "Timestamp )");
}

// The inherited steps go first, because the lines after them alter the attribute table.
bool TQuillSyncDAOPluginNAVISION::CreateKexTable()
{
    TQuillSyncDAOPluginMSSQL::CreateKexTable();

    const QString kex = KexTableName();
    // Test and ALTER travel as one batch, so the server decides and an existing column costs no
    // refused statement. For CategoryID the text is the test, then " ALTER TABLE <table> ADD
    // CategoryID INT NOT NULL DEFAULT 0".
    const auto addMissing = [this, &kex](const QString& column, const QString& definition) {
        tryExecute(columnMissingTest(kex, column) + QStringLiteral(" ALTER TABLE ") + kex + QStringLiteral(" ADD ")
                       + column + QLatin1Char(' ') + definition,
                   true);
    };
    addMissing(QStringLiteral("ItemNo"), QStringLiteral("varchar(20) NOT NULL"));
    // SQL Server adds a NOT NULL column to a table with rows only when it has a default to fill
    // them, here 0.
    for (const char* column : {"DepartmentID", "SubCategoryID", "CategoryID"})
        addMissing(QLatin1String(column), QStringLiteral("INT NOT NULL DEFAULT 0"));
    addKexAttributes(allKexAttributes());

    if (!TableExists(QStringLiteral("quillbay_kextableimages"))) {
        tryExecute(QStringLiteral("CREATE TABLE quillbay_kextableimages (ID INT IDENTITY(1,1) NOT NULL, ItemID int NOT "
                                  "NULL, Content image NOT NULL, Width int NOT NULL, Height int not null, FileName "
                                  "varchar(250) not null )"),
                   true);
    }
    // UNIQUE(Code) refuses a second row for the same code, so a code leads to exactly one ID.
    if (!TableExists(QStringLiteral("QuillmartNavigationReference"))) {
        tryExecute(QStringLiteral("CREATE TABLE QuillmartNavigationReference (  ID INT IDENTITY(1,1) NOT NULL,  Code "
                                  "nvarchar(50) not null,  ParentID int NOT NULL DEFAULT 0,  UNIQUE(Code) );"),
                   true);
    }
    addMissing(QStringLiteral("QtyOnHand"), QStringLiteral("INT NOT NULL DEFAULT 0"));
    CreateQuillmartIDsTable();
    return true;
}

// An exception abandons the remainder of its own step only; the caller goes on with the next one.
// The step's name appears in the debug line, which is how a failure is told from the others.
// Exceptions that are not a QmxException pass through.
void TQuillSyncDAOPluginNAVISION::tolerated(const QString& step, const std::function<void()>& run)
{
    try {
        run();
    } catch (const QmxException& e) {
        Debug(QStringLiteral("ERROR: Exception in ") + step + QStringLiteral(": ") + e.message(), 1);
    }
}

// The order matters: the filling selects on CustomerFullName, so that column must have been added,
// and it reads Data after the conversion has been tried.
void TQuillSyncDAOPluginNAVISION::CreateWebOrderDetailTable()
{
    tolerated(QStringLiteral("the inbox conversion"), [this] { convertInboxDataToBinary(); });

    for (const char* definition :
         {"CustomerFullName varchar(250) NULL", "OrderSource varchar(200) NULL", "Company nvarchar(200) NULL",
          "printedpicklist [bit] NOT NULL Default 0", "ShippingMethod nvarchar(150)",
          "MarketPlaceOrderNumber nvarchar(150)", "SalesOrderNo nvarchar(100)"}) {
        // The column name is the text before the first space, so "ShippingMethod nvarchar(150)"
        // gives "ShippingMethod". A new entry must start with its bare name followed by a space.
        const QString column = QString::fromLatin1(definition).section(QLatin1Char(' '), 0, 0);
        tryExecute(columnMissingTest(QStringLiteral("Exchange"), column) + QStringLiteral(" ALTER TABLE Exchange ADD ")
                       + QLatin1String(definition),
                   true);
    }
    // Comes after the loop that adds SalesOrderNo. The index is not unique, because many rows have
    // no sales order number and a unique index in SQL Server accepts a single NULL.
    addIndex(QStringLiteral("Exchange"), QStringLiteral("ExchangeSalesNoIDX"), QStringLiteral("SalesOrderNo"), false);

    tolerated(QStringLiteral("the inbox headers"), [this] { fillOlderInboxRows(); });
    tolerated(QStringLiteral("the company tables"), [this] { createCompanyTables(); });
}

// Once converted, Data is no longer ntext, so the test answers 0 and later runs return without a
// change.
void TQuillSyncDAOPluginNAVISION::convertInboxDataToBinary()
{
    const SqlRows isText = session().open(
        QStringLiteral("IF EXISTS(SELECT c.xtype, c.name FROM syscolumns c INNER JOIN sysobjects ON sysobjects.id=c.id "
                       "WHERE sysobjects.name IN ('Exchange') and c.name = 'Data' and c.xtype=99)\n SELECT 1 \n ELSE "
                       "\n SELECT 0 "),
        {});
    // The answer's one column has no name.
    if (isText.isEmpty() || isText.columns().isEmpty()
        || isText.field(0, isText.columns().constFirst().name).asString() != QLatin1String("1"))
        return;

    // A conversion stopped half-way would leave the orders' XML behind in OldData and an
    // empty Data column that no later run converts again: all statements or none. The old
    // column is made nullable for the rows to come; SQL Server alters an ntext column only
    // into nvarchar(max), varchar(max) or xml, so it becomes nvarchar(max), text kept.
    if (!tryExecute(QStringLiteral("BEGIN TRANSACTION"), true))
        return;
    // The old column is renamed before the new one can take the name Data. SQL Server casts no
    // ntext straight to varbinary, hence the text type in between. The steps are sent singly,
    // because a batch is checked as a whole and the UPDATE would name NewData before it exists.
    for (const char* step : {"ALTER TABLE Exchange ADD NewData image NULL",
                             "UPDATE Exchange SET NewData=CAST(CAST(Data AS VARCHAR(MAX)) AS VARBINARY(MAX)) ",
                             "EXECUTE sp_rename N'Exchange.Data', N'OldData', 'COLUMN'",
                             "EXECUTE sp_rename N'Exchange.NewData', N'Data', 'COLUMN'",
                             "ALTER TABLE Exchange ALTER COLUMN OldData NVARCHAR(MAX) NULL"}) {
        // The first refusal undoes the earlier steps, so Data stays ntext under its own name and
        // the next install tries again.
        if (!tryExecute(QLatin1String(step), true)) {
            tryExecute(QStringLiteral("ROLLBACK TRANSACTION"), true);
            return;
        }
    }
    tryExecute(QStringLiteral("COMMIT TRANSACTION"), true);
}

// The rows are read once and then handled one at a time, so a database error in one does not keep
// the others from being filled. Any other exception ends the loop and is left to the caller.
void TQuillSyncDAOPluginNAVISION::fillOlderInboxRows()
{
    const SqlRows rows
        = session().open(QStringLiteral("SELECT ID, Data, Comment FROM Exchange WHERE CustomerFullName IS NULL"), {});
    for (qsizetype row = 0; row < rows.size(); ++row) {
        // Only these three members are set; the rest keep their defaults. The inbox stores the
        // order number in its Comment column.
        TQuillmartWebOrder order;
        order.ExchangeID = rows.field(row, QStringLiteral("ID")).asInt32();
        order.Data = rows.field(row, QStringLiteral("Data")).asString();
        order.Number = rows.field(row, QStringLiteral("Comment")).asString();
        // A row left without its facts is taken up again at the next check (it is still NULL).
        try {
            parseWebOrder(order);
        } catch (const db::EDatabaseError& e) {
            // The server's message is inserted last, so a "%1" inside it is not taken for a
            // placeholder.
            LogNew(QStringLiteral("The order facts of inbox row %1 could not be written: %2")
                       .arg(order.ExchangeID)
                       .arg(e.message()),
                   LogColor::Red);
        }
    }
}

void TQuillSyncDAOPluginNAVISION::createCompanyTables()
{
    // Navision names a company's tables after the company, with "_" in the place of ".".
    const SqlRows companies
        = session().open(QStringLiteral("SELECT Replace(Name, '.', '_') as [key], Name as [value] FROM Company"), {});
    // A company called "Demo Ltd." arrives as "Demo Ltd_", and its tables begin with "Demo Ltd_$".
    // An empty name is passed over, since its tables would belong to no company.
    for (qsizetype row = 0; row < companies.size(); ++row) {
        const QString company = companies.field(row, QStringLiteral("key")).asString();
        if (!company.isEmpty())
            createCompanyTables(company);
    }
}

void TQuillSyncDAOPluginNAVISION::createCompanyTables(const QString& company)
{
    const QString credentials = company + QStringLiteral("$QuillmartCustomerCredentials");
    if (!TableExists(credentials)) {
        QString columns = QStringLiteral(
            "[timestamp] [timestamp] NOT NULL, [ID] [int] IDENTITY(1,1) NOT NULL, [No_] "
            "[nvarchar](20) NOT NULL, [username] [nvarchar](50) NOT NULL, [password] "
            "[nvarchar](100) NOT NULL, [email] [nvarchar](100) NOT NULL, ");
        // Appends CustomText1 to CustomText10. Each piece ends with a comma, which the CONSTRAINT
        // clause that follows relies on.
        for (int n = 1; n <= 10; ++n)
            columns += QStringLiteral("[CustomText%1] [nvarchar](100) NOT NULL, ").arg(n);
        // Constraint names must be unique within a schema, so the key takes the table's own name
        // plus "$0" and every company gets a different one.
        tryExecute(QStringLiteral("CREATE TABLE ") + escapeTableName(credentials) + QStringLiteral(" ( ") + columns
                       + QStringLiteral("CONSTRAINT ") + escapeTableName(credentials + QStringLiteral("$0"))
                       + QStringLiteral(" PRIMARY KEY CLUSTERED ([ID] ASC) )"),
                   true);
    }

    const QString defaults = company + QStringLiteral("$QuillmartDefaults");
    if (!TableExists(defaults)) {
        tryExecute(
            QStringLiteral("CREATE TABLE ") + escapeTableName(defaults)
                + QStringLiteral(" ( [ID] [int] IDENTITY(1,1) NOT NULL, [GuestCustomerNo] nvarchar(20) NOT NULL, "
                                 "[ShortcutCode1] nvarchar(20) NOT NULL DEFAULT '', [ShortcutCode2] nvarchar(20) "
                                 "NOT NULL DEFAULT '', [LocationCode] nvarchar(20) NOT NULL DEFAULT '', "
                                 "[CustomerTemplateCode] nvarchar(20) not null default 'WEB', "
                                 "[ForceMatchAsGuest] BIT NOT NULL default 0, CONSTRAINT ")
                + escapeTableName(defaults + QStringLiteral("$0"))
                + QStringLiteral(" PRIMARY KEY CLUSTERED ([ID] ASC) )"),
            true);
    }
    // Runs for an existing table too, but inserts only when it is empty, so an edited row is kept.
    // GuestCustomerNo is the one column without a default that needs a value; the others come out
    // as "WEB" for the template code, 0 for the flag and empty codes.
    tryExecute(QStringLiteral("IF NOT EXISTS(SELECT * FROM ") + escapeTableName(defaults)
                   + QStringLiteral(") \n\tINSERT INTO ") + escapeTableName(defaults)
                   + QStringLiteral(" (GuestCustomerNo) VALUES (") + escapeString(QStringLiteral("WEBGUEST"))
                   + QStringLiteral(")"),
               true);
}

// Updates and does not insert, so the inbox row with this ID must exist beforehand. Once
// CustomerFullName has a value, fillOlderInboxRows passes the row by.
bool TQuillSyncDAOPluginNAVISION::updateWebOrderDetails(const TQuillmartWebOrderDetails& details)
{
    // The header's texts, cut to their columns; the reference and the ship state are not kept.
    const db::Parameters header = webOrderHeaderParameters(details);
    db::Parameters parameters;
    // The parameters are copied without :reference, because the statement below has no such
    // placeholder.
    for (const auto& [name, value] : header.items()) {
        if (name != QLatin1String(":reference"))
            parameters.set(name, value);
    }
    // A refused header fails the order it belongs to: the caller undoes the order's transaction.
    runStatement(QStringLiteral("UPDATE Exchange SET  CustomerFullName=:fullname,  OrderSource=:domain,  "
                                "ShippingMethod=:shipping,  Company=:companyname,  "
                                "MarketPlaceOrderNumber=:marketplaceordernumber WHERE  ID=:orderid"),
                 parameters, true);
    return true;
}

// A comparison ignores case only when both sides are in upper case, so the other side must go
// through the same function.
QString TQuillSyncDAOPluginNAVISION::caseInsensitiveColumn(const QString& value) const
{
    return QStringLiteral("UPPER(") + value + QStringLiteral(")");
}

// The XML is handed over as a byte array and not as text, to suit the binary Data column that
// convertInboxDataToBinary leaves. An order without XML is stored as a value of length zero.
QVariant TQuillSyncDAOPluginNAVISION::inboxOrderData(const TQuillmartWebOrder& webOrder) const
{
    // A null array would be bound as NULL, which the NOT NULL column refuses.
    const QByteArray bytes = webOrder.Data.toUtf8();
    return bytes.isNull() ? QByteArray("") : bytes;
}

}  // namespace qmx

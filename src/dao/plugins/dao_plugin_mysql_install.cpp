// The installer of the MySQL plugins. Every table is created only when missing and every
// column added only when missing, so that a run on an installed database changes nothing and
// logs no failed step. The statements suit both MySQL in strict mode and MariaDB: text columns
// have no literal default, timestamps that must not be NULL say what they default to, and
// text columns take the database's character set (NVARCHAR would mean utf8mb3, which refuses
// characters outside the Basic Multilingual Plane). A failed step leaves its debug line and the
// run goes on; only a refused order-line table fails the install.
#include "dao/plugins/dao_plugin_mysql.h"

#include "platform/db/database_error.h"

namespace qmx {

// The test comes before the statement, so on an installed database no CREATE TABLE reaches the
// server. The outcome of tryExecute is dropped and the caller learns nothing of a refusal; a table
// whose failure must count goes through createOrderTableWhenMissing, which returns a result. An
// error raised by TableExists itself is not caught here.
void TQuillSyncDAOPluginBaseMYSQL::createWhenMissing(const QString& tableName, const QString& createStatement)
{
    // The lookup takes the bare name, while the statement carries the name already quoted. Callers
    // therefore pass tableName unescaped and escape only inside the statement.
    if (!TableExists(tableName))
        tryExecute(createStatement, true);
}

// The department table name and the verbose flag play no part here. Helper results are dropped
// except that of the order-line table, which is kept from its step to the last line, because the
// steps in between must run whatever it was.
bool TQuillSyncDAOPluginBaseMYSQL::CreateSyncDatabaseTables(const QString& imageDetailTable, const QString&, bool,
                                                            bool debugLogging)
{
    createWhenMissing(QStringLiteral("Cartwire"),
                      QStringLiteral("CREATE TABLE Cartwire (id integer AUTO_INCREMENT NOT NULL PRIMARY KEY, "
                                     "webusernamefield int default 0, webpasswordfield int default 5)"));
    // The fixed id 1 makes this repeatable: when row 1 exists, the duplicate key turns the insert
    // into a no-op, so values changed since then survive. When the row has been deleted, the next
    // run restores it with 0 and 5, the same values as the column defaults.
    tryExecute(QStringLiteral("INSERT IGNORE INTO Cartwire (id, webusernamefield,webpasswordfield) VALUES (1,0,5)"),
               true);

    // Only a db::EDatabaseError stops at this point, so that the tables below are still created.
    // Any other exception leaves the install here.
    try {
        CreateKexTable();
    } catch (const db::EDatabaseError& e) {
        Debug(QStringLiteral("ERROR: Exception in CreateKexTable: ") + e.message(), 1);
    }

    // The backticks are needed because KEY is a reserved word in MySQL. The pair of app and key is
    // the primary key: two applications may hold the same key, but neither can hold it twice.
    createWhenMissing(QStringLiteral("quillbay_applicationsettings"),
                      QStringLiteral("CREATE TABLE quillbay_applicationsettings (app varchar(50) not null, "
                                     "`key` varchar(50) not null, value varchar(200) NOT NULL, "
                                     "PRIMARY KEY (app, `key`))"));
    // There is no unique key, so one order may carry the same item on several lines. The first
    // index serves a search by order, or by order and item; a search by item alone cannot use it,
    // because itemid is its second column, hence the index on itemid.
    bool orderLinesReady = createOrderTableWhenMissing(
        QStringLiteral("quillmart_weborderdetail"),
        QStringLiteral("CREATE TABLE quillmart_weborderdetail (weborderid integer NOT NULL, "
                       "itemid integer NOT NULL, quantity decimal(18,2) NOT NULL, "
                       "domainname varchar(260), description varchar(260) NOT NULL, "
                       "price DOUBLE(18,2) NOT NULL, INDEX (weborderid, itemid), INDEX (itemid))"));

    createMailTables();

    // The key is a number of its own, so an item can have several photos; the table itself does
    // not stop the same PhotoID and ItemID from being entered twice.
    createWhenMissing(QStringLiteral("quillmart_productphotos"),
                      QStringLiteral("CREATE TABLE quillmart_productphotos (ID int NOT NULL AUTO_INCREMENT "
                                     "PRIMARY KEY, PhotoID int NOT NULL, ItemID int NOT NULL)"));
    // CategoryID is the key and is not generated: the writer supplies it, and a category has at
    // most one row.
    createWhenMissing(QStringLiteral("Quillbay_CategoryPictures"),
                      QStringLiteral("CREATE TABLE Quillbay_CategoryPictures (CategoryID int NOT NULL PRIMARY "
                                     "KEY, ItemID int NOT NULL DEFAULT 0)"));

    // Both the creation and the clean-up depend on the flag. With debug logging off, an existing
    // log table is left as it is, old rows included.
    if (debugLogging) {
        createWhenMissing(QStringLiteral("Quillbay_DebugLog"),
                          QStringLiteral("CREATE TABLE Quillbay_DebugLog (logdata varchar(2000) NOT NULL, "
                                         "logdate datetime NOT NULL, logtype int NOT NULL, "
                                         "logapp varchar(50) NOT NULL)"));
        // The limit is worked out by the server's clock at each run. A run on the 20th at 12:00
        // removes the rows stamped before the 10th at 12:00.
        tryExecute(QStringLiteral("DELETE FROM Quillbay_DebugLog WHERE logdate < DATE_SUB(CURRENT_TIMESTAMP, "
                                  "INTERVAL 10 DAY)"),
                   true);
    }

    // A mediumtext holds up to 16 MB, where a plain text column ends at 64 KB. Data, Comment and
    // ProcessorCode have no default, so an insert has to supply them; Status starts at 0. Neither
    // index is unique, so a Comment may occur in several rows.
    createWhenMissing(QStringLiteral("Exchange"),
                      QStringLiteral("CREATE TABLE Exchange (ID int NOT NULL auto_increment PRIMARY KEY, "
                                     "DateCreated datetime, LastUpdated datetime, "
                                     "ProcessorCode varchar(50) NOT NULL, Data mediumtext NOT NULL, "
                                     "Status int NOT NULL default 0, Comment varchar(255) NOT NULL, "
                                     "INDEX(Comment), INDEX(Status))"));

    // The call is virtual, so a descendant can put its own header storage here without repeating
    // the rest of the install.
    CreateWebOrderDetailTable();

    // An empty name skips the step, since no table can be made without one. The name comes from
    // the caller, so it is escaped in the statement, unlike the fixed names above.
    if (!imageDetailTable.isEmpty())
        createWhenMissing(imageDetailTable, QStringLiteral("CREATE TABLE ") + escapeTableName(imageDetailTable)
                                                + QStringLiteral(" ( PictureName varchar(120) NOT NULL PRIMARY "
                                                                 "KEY, PictureStates varchar(150)  NULL )"));
    return orderLinesReady;
}

// The statement sets no primary key: CreateKexTable adds it in a second step through
// addPrimaryKey. A descendant that overrides the columns must keep ItemID, on which that key is
// built.
QString TQuillSyncDAOPluginBaseMYSQL::GetKexTableCreationSQL() const
{
    return QStringLiteral("CREATE TABLE ") + KexTableName() + QStringLiteral(" (") + QLatin1Char('\n')
        + QStringLiteral("ItemID int  NOT NULL, WebDescription varchar(250), UnprocessedQuantity integer NOT NULL "
                         "DEFAULT 0,")
        + QStringLiteral(" DBTimestamp Timestamp )");
}

// The attribute table has to come first, because the navigation step for "Web" adds columns to it.
bool TQuillSyncDAOPluginBaseMYSQL::CreateKexTable()
{
    // The key is added only together with a new table; one that already exists is not touched
    // here.
    if (!TableExists(KexTableName())) {
        tryExecute(GetKexTableCreationSQL(), true);
        addPrimaryKey(KexTableName(), QStringLiteral("ItemID"));
    }
    // The two calls differ in extent. "Web" makes Quillmart_WebProductNavigation, the columns
    // WebCategoryID and WebDepartmentID and the two lookup tables; the empty type makes
    // Quillmart_ProductNavigation and stops there.
    CreateProductNavigationTables(QStringLiteral("Web"));
    CreateProductNavigationTables(QString());
    return true;
}

bool TQuillSyncDAOPluginBaseMYSQL::CreateProductNavigationTables(const QString& type)
{
    const QString navigation = QStringLiteral("Quillmart_%1ProductNavigation").arg(type);
    createWhenMissing(navigation, QStringLiteral("CREATE TABLE ") + escapeTableName(navigation)
                                      + QStringLiteral(" (productnavigation_id varchar(60) NOT NULL, "
                                                       "productnavigation_itemid int NOT NULL, "
                                                       "productnavigation_navid int NOT NULL, "
                                                       "productnavigation_level int NOT NULL, "
                                                       "productnavigation_parentnavid int NOT NULL, "
                                                       "productnavigation_typeid int NOT NULL DEFAULT 0, "
                                                       "PRIMARY KEY(productnavigation_id))"));
    if (type.isEmpty())
        return true;

    const QString kex = KexTableName();
    // For "Web" the columns are WebCategoryID and WebDepartmentID. The default gives the rows
    // already in the table the value 0, so the NOT NULL column can be added to a filled table.
    for (const char* suffix : {"CategoryID", "DepartmentID"}) {
        const QString column = type + QLatin1String(suffix);
        addColumnWhenMissing(kex, column,
                             QStringLiteral("ALTER TABLE ") + escapeTableName(kex) + QStringLiteral(" ADD ")
                                 + escapeColumnName(column) + QStringLiteral(" int NOT NULL DEFAULT 0"));
    }
    // The row stamp of SQL Server's timestamp: set on insert and on every update.
    const QString rowStamp = QStringLiteral("DBTimeStamp timestamp NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE "
                                            "CURRENT_TIMESTAMP");
    // The key clause writes "id" for the column "ID", which works because MySQL compares column
    // names without regard to case. DepartmentID is a plain number with no foreign key, so the
    // order in which the two tables are created does not matter.
    const QString category = prefixNavTable(type + QStringLiteral("Category"));
    createWhenMissing(category, QStringLiteral("CREATE TABLE ") + escapeTableName(category)
                                    + QStringLiteral(" (ID INT NOT NULL auto_increment, DepartmentID int NOT "
                                                     "NULL, Name varchar(30), Code varchar(17), ")
                                    + rowStamp + QStringLiteral(", primary key(id))"));
    const QString department = prefixNavTable(type + QStringLiteral("Department"));
    createWhenMissing(department, QStringLiteral("CREATE TABLE ") + escapeTableName(department)
                                      + QStringLiteral(" (ID int NOT NULL AUTO_INCREMENT, Name varchar(30), "
                                                       "Code varchar(17), ")
                                      + rowStamp + QStringLiteral(", primary key(id))"));
    return true;
}

// Gives callers the mail tables without the rest of the install; both ways share one helper, so
// the definitions cannot drift apart.
void TQuillSyncDAOPluginBaseMYSQL::createQmxMailTables()
{
    createMailTables();
}

void TQuillSyncDAOPluginBaseMYSQL::createMailTables()
{
    const QString templates = getTableName(QStringLiteral("quillbay_mailertemplates"));
    // MySQL's unique index lets NULL repeat, so a template file occurs once but rows without a
    // file may be many. A row inserted without the two stamps starts with lastupdated 1 above
    // lastuploaded 0.
    createWhenMissing(templates, QStringLiteral("CREATE TABLE ") + escapeTableName(templates)
                                     + QStringLiteral(" (templateid integer NOT NULL AUTO_INCREMENT PRIMARY "
                                                      "KEY, templatefile varchar(255) NULL, "
                                                      "templatedescription varchar(255) NULL, "
                                                      "templateallowmanual bit NOT NULL DEFAULT 0, "
                                                      "lastupdated bigint NOT NULL default 1, "
                                                      "lastuploaded bigint NOT NULL default 0, "
                                                      "UNIQUE INDEX(templatefile))"));
    // MySQL refuses a literal default on a text column; every queue insert writes mailvariables.
    createWhenMissing(QStringLiteral("quillbay_mailer"),
                      QStringLiteral("CREATE TABLE quillbay_mailer (mailid integer NOT NULL AUTO_INCREMENT "
                                     "PRIMARY KEY, mailto varchar(90) NOT NULL, mailweborder integer NOT NULL, "
                                     "mailtemplate varchar(50) NOT NULL, mailretries integer NOT NULL DEFAULT 0, "
                                     "maillastretry datetime NULL, "
                                     "mailcreated datetime NOT NULL DEFAULT CURRENT_TIMESTAMP, "
                                     "mailvariables text NULL, maillaststatus integer NOT NULL DEFAULT 0, "
                                     "maillasthandler integer NOT NULL DEFAULT 0)"));
}

// The order number is the primary key, so an order has one header here but any number of rows in
// quillmart_weborderdetail. Name and source have no default and must be given by the insert.
void TQuillSyncDAOPluginBaseMYSQL::CreateWebOrderDetailTable()
{
    // A refused header table is a red line; the install goes on.
    createOrderTableWhenMissing(
        QStringLiteral("quillmart_weborder"),
        QStringLiteral("CREATE TABLE quillmart_weborder (weborderid integer NOT NULL PRIMARY KEY, "
                       "weborderfullname varchar(100) NOT NULL, "
                       "webordersource varchar(200) NOT NULL, "
                       "webordertotalcost DOUBLE(18,2) NOT NULL Default 0, "
                       "webordercompany varchar(200) NOT NULL Default '', "
                       "weborderreference varchar(30) NOT NULL Default '', "
                       "printedpicklist bit NOT NULL Default 0, "
                       "webordershipping varchar(150) NOT NULL Default '?', "
                       "marketplaceordernumber varchar(150))"));
}

}  // namespace qmx

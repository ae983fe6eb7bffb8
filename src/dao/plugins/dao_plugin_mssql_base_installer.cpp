// The installer of the program's tables in a SQL Server POS database. Every step tests first,
// so a second run on an installed database only runs the tests.
#include "dao/plugins/dao_plugin_mssql_base.h"

#include "common/xml_helpers.h"
#include "dao/sql_text.h"
#include "foundation/log_types.h"
#include "platform/db/statement.h"
#include "platform/exception.h"

#include <QBuffer>
#include <QImage>

namespace qmx {
namespace {

const QString kLF = QStringLiteral("\n");
const QString kTab = QStringLiteral("\t");

// The button pictures of the POS's custom buttons: 159 by 35 pixels, 256 colours, as a BMP
// file. The background is the buttons' mask colour, so only the face shows.
constexpr QRgb kMaskColor = 0xFFECE9D8;  // MaskColor 14215660 (0x00D8E9EC, blue-green-red)
constexpr QRgb kWebOrderButtonFace = 0xFF2F6DB5;  // "VRXBUTTON"
constexpr QRgb kPackingButtonFace = 0xFF3C8C46;   // "PACKINGBUTTON"

// Draws a two-pixel margin in the mask colour, a black frame one pixel wide and the face inside
// it. At 159 by 35 the frame lies on columns 2 and 156 and rows 2 and 32: the loops stop two
// pixels short of the size, so the last pixel drawn is the size minus 3.
QByteArray buttonBitmap(QRgb face)
{
    QImage image(159, 35, QImage::Format_Indexed8);
    // The pixels hold positions in this table, not colours: 0 is the mask, 1 the face and 2 the
    // black frame. The table must be set before setPixel, which refuses an index outside it.
    image.setColorTable({kMaskColor, face, 0xFF000000});
    image.fill(0);
    for (int y = 2; y < image.height() - 2; ++y) {
        for (int x = 2; x < image.width() - 2; ++x) {
            const bool edge = y == 2 || y == image.height() - 3 || x == 2 || x == image.width() - 3;
            image.setPixel(x, y, edge ? 2 : 1);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

}  // namespace

QString TQuillSyncDAOPluginBaseMSSQL::dboPrimaryKeySQL(const QString& tableName, const QString& keys) const
{
    // Guard and ALTER both name the dbo schema, so a table of the same name in another schema does
    // not count. The keys go in as written, which lets a caller give several columns or bracket
    // one, as in app,[key].
    return noPrimaryKeyTest(QStringLiteral("[dbo].") + escapeTableName(tableName)) + QStringLiteral(" ALTER TABLE dbo.")
        + tableName + QStringLiteral(" ADD CONSTRAINT PK_") + tableName + QStringLiteral(" PRIMARY KEY CLUSTERED (")
        + keys + QStringLiteral(")");
}

QString TQuillSyncDAOPluginBaseMSSQL::addMissingColumnSQL(const QString& tableName, const QString& columnName,
                                                          const QString& definition) const
{
    // The definition must begin with the column that is tested. If the two differed, the guard
    // would look for a column that is never added, and a later run would try the ADD again and
    // fail.
    return columnMissingTest(tableName, columnName) + QStringLiteral(" ALTER TABLE ") + tableName
        + QStringLiteral(" ADD ") + definition;
}

void TQuillSyncDAOPluginBaseMSSQL::logSkippedStep(const QString& step, const QString& message)
{
    Debug(QStringLiteral("ERROR: Exception in ") + step + QStringLiteral(": ") + message, 1);
}

QString TQuillSyncDAOPluginBaseMSSQL::GetKexTableCreationSQL() const
{
    // Creates just the item key and a column that SQL Server stamps anew at each change of the
    // row. CreateKexTable adds further columns afterwards, so that new and existing tables go
    // through the same statements.
    return QStringLiteral("CREATE TABLE ") + escapeTableName(KexTableName()) + QStringLiteral(" (") + kLF
        + QStringLiteral(" ") + kTab + kTab + QStringLiteral("[ItemID] [int] NOT NULL,")
        + QStringLiteral(" DBTimestamp Timestamp )");
}

bool TQuillSyncDAOPluginBaseMSSQL::CreateKexTable()
{
    const QString t = KexTableName();
    if (!TableExists(t)) {
        execute(GetKexTableCreationSQL());
        addPrimaryKey(t, QStringLiteral("ItemID"));
    }
    // This statement and the next raise when refused, which ends the method before the navigation
    // tables are made. CreateSyncDatabaseTables catches that and goes on with its next step.
    execute(addMissingColumnSQL(t, QStringLiteral("WebDescription"), QStringLiteral("WebDescription nvarchar(250) NULL")));
    // NOT NULL with a default gives existing rows a 0. UpdateUnprocessedQuantityCount depends on
    // it: its != test is not true for NULL, so a NULL count would never be updated.
    execute(addMissingColumnSQL(t, QStringLiteral("UnprocessedQuantity"),
                                QStringLiteral("UnprocessedQuantity integer NOT NULL DEFAULT 0")));
    CreateProductNavigationTables(QStringLiteral("Web"));
    CreateProductNavigationTables(QString());
    return true;
}

// The type becomes part of the names: "Web" gives Quillmart_WebProductNavigation and the columns
// WebCategoryID and WebDepartmentID, while an empty type gives Quillmart_ProductNavigation and
// stops there. The statements are tolerant, so a result of true does not prove that the tables
// exist. For a non-empty type the product-attribute table must be there first, because columns are
// added to it.
bool TQuillSyncDAOPluginBaseMSSQL::CreateProductNavigationTables(const QString& type)
{
    const QString navigation = formatSql(QStringLiteral("Quillmart_%sProductNavigation"), {type});
    if (!TableExists(navigation)) {
        tryExecute(QStringLiteral("CREATE TABLE ") + escapeTableName(navigation) + QStringLiteral(" (")
                       + QStringLiteral("[productnavigation_id] nvarchar(60) NOT NULL PRIMARY KEY,")
                       + QStringLiteral("[productnavigation_itemid] [int] NOT NULL,")
                       + QStringLiteral("[productnavigation_navid] [int] NOT NULL,")
                       + QStringLiteral("[productnavigation_level] [int] NOT NULL,")
                       + QStringLiteral("[productnavigation_parentnavid] [int] NOT NULL,")
                       + QStringLiteral("[productnavigation_typeid] [int] NOT NULL DEFAULT 0 )"),
                   true);
    }
    if (type.isEmpty())
        return true;

    const QString kex = KexTableName();
    for (const QString& column : {type + QStringLiteral("CategoryID"), type + QStringLiteral("DepartmentID")})
        tryExecute(addMissingColumnSQL(kex, column, column + QStringLiteral(" int NOT NULL DEFAULT 0")), true);

    const QString category = prefixNavTable(type + QStringLiteral("Category"));
    if (!TableExists(category)) {
        tryExecute(QStringLiteral("CREATE TABLE [dbo].") + escapeTableName(category) + QStringLiteral(" ")
                       + QStringLiteral("( ") + kTab + QStringLiteral(" ") + kTab
                       + QStringLiteral("[ID] [int] IDENTITY (1, 1) NOT NULL PRIMARY KEY , ") + kTab
                       + QStringLiteral("[DepartmentID] [int] NOT NULL , ") + kTab
                       + QStringLiteral("[Name] [nvarchar] (30)  , ") + kTab + QStringLiteral("[Code] [nvarchar] (17) , ")
                       + kTab + QStringLiteral("[DBTimeStamp] [timestamp] NULL )"),
                   true);
    }
    const QString department = prefixNavTable(type + QStringLiteral("Department"));
    if (!TableExists(department)) {
        tryExecute(QStringLiteral("CREATE TABLE [dbo].") + escapeTableName(department) + QStringLiteral(" ( ") + kTab
                       + QStringLiteral("[ID] [int] IDENTITY (1, 1) NOT NULL PRIMARY KEY, ") + kTab
                       + QStringLiteral("[Name] [nvarchar] (30)  , ") + kTab + QStringLiteral("[Code] [nvarchar] (17) , ")
                       + kTab + QStringLiteral("[DBTimeStamp] [timestamp] NULL )"),
                   true);
    }
    return true;
}

void TQuillSyncDAOPluginBaseMSSQL::createQmxMailTables()
{
    const QString templates = getTableName(QStringLiteral("quillbay_mailertemplates"));
    if (TableExists(templates)) {
        // An existing templates table gets the two columns it may lack. The defaults 1 and 0 put
        // lastupdated ahead of lastuploaded in the rows already there, the same start that rows in
        // a new table have.
        tryExecute(addMissingColumnSQL(templates, QStringLiteral("lastupdated"),
                                       QStringLiteral("lastupdated bigint NOT NULL default 1")),
                   true);
        tryExecute(addMissingColumnSQL(templates, QStringLiteral("lastuploaded"),
                                       QStringLiteral("lastuploaded bigint NOT NULL default 0")),
                   true);
    } else {
        tryExecute(QStringLiteral("CREATE TABLE [dbo].") + escapeTableName(templates) + QStringLiteral(" ( ") + kTab
                       + QStringLiteral("   [templateid] [int] IDENTITY (1, 1) NOT NULL , ") + kTab
                       + QStringLiteral("   [templatefile] [nvarchar] (255) NULL ,  ")
                       + QStringLiteral("   [templatedescription] [nvarchar] (255) NULL , ")
                       + QStringLiteral("   [templateallowmanual] [bit] NOT NULL DEFAULT 0,")
                       + QStringLiteral("   [lastupdated] bigint NOT NULL default 1, ")
                       + QStringLiteral("   [lastuploaded] bigint NOT NULL default 0 ") + QStringLiteral(")"),
                   true);
        tryExecute(dboPrimaryKeySQL(templates, QStringLiteral("templateid")), true);
    }

    const QString mailer = QStringLiteral("quillbay_mailer");
    if (!TableExists(mailer)) {
        // insertQmxMailSQL names neither mailid nor maillastretry, so the first has to stay an
        // identity and the second nullable. A further NOT NULL column would need a default for the
        // same reason.
        tryExecute(QStringLiteral("CREATE TABLE [dbo].") + escapeTableName(mailer) + QStringLiteral(" ( ") + kTab
                       + QStringLiteral("   [mailid] [int] IDENTITY (1, 1) NOT NULL , ") + kTab
                       + QStringLiteral("   [mailto] [nvarchar] (90) NOT NULL , ")
                       + QStringLiteral("   [mailweborder] [int] NOT NULL , ")
                       + QStringLiteral("   [mailtemplate] [nvarchar] (50) NOT NULL , ")
                       + QStringLiteral("   [mailretries] [int] NOT NULL DEFAULT 0, ")
                       + QStringLiteral("   [maillastretry] [datetime] NULL , ")
                       + QStringLiteral("   [mailcreated] [datetime] NOT NULL DEFAULT GETDATE(), ")
                       + QStringLiteral("   [mailvariables] [text] NOT NULL DEFAULT '', ")
                       + QStringLiteral("   [maillaststatus] [int] NOT NULL DEFAULT 0, ")
                       + QStringLiteral("   [maillasthandler] [int] NOT NULL DEFAULT 0 ") + QStringLiteral(")"),
                   true);
        tryExecute(dboPrimaryKeySQL(mailer, QStringLiteral("mailid")), true);
    }
}

void TQuillSyncDAOPluginBaseMSSQL::CreateWebOrderDetailTable()
{
    // weborderid is not an identity, so each insert must supply it. The same holds for
    // weborderfullname and webordersource, which are NOT NULL without a default.
    const QString headers = QStringLiteral("quillmart_weborder");
    // A refused header table is a red line; the install goes on.
    createOrderTableWhenMissing(
        headers, QStringLiteral("CREATE TABLE ") + escapeTableName(headers)
                     + QStringLiteral(" ( [weborderid] [int] NOT NULL PRIMARY KEY, "
                                        "[weborderfullname] [nvarchar] (100) NOT NULL, "
                                        "[webordersource] [nvarchar] (200) NOT NULL, "
                                        "[webordercompany] [nvarchar] (100) NOT NULL Default '', "
                                        "[webordershipping] [nvarchar] (150) NOT NULL Default '?', "
                                        "[webordershipstate] [nvarchar] (150) NOT NULL Default '?', "
                                        "[weborderreference] [nvarchar] (25) NOT NULL Default '', "
                                        "[webordertotalcost] MONEY NOT NULL Default 0, "
                                        "[printedpicklist] [bit] NOT NULL Default 0, "
                                        "[marketplaceordernumber] [nvarchar] (150) NULL )"));
    // Serves an existing table that lacks the column; a table just created has it already, and the
    // guard in addColumn passes over it. Added here it is a nullable varchar(50), against a NOT
    // NULL nvarchar(150) in a new table, so readers must allow for NULL and writers for 50
    // characters.
    addColumn(headers, QStringLiteral("webordershipstate"), QStringLiteral("varchar(50)"), true);
}

const QStringList& TQuillSyncDAOPluginBaseMSSQL::allKexAttributes()
{
    // Capitals do not matter, as addKexAttributes lower-cases the names. A new attribute needs an
    // entry in both lists, since a name found only here adds no column. "saleprice" is known only
    // there, as a second name for the column of WebSalePrice.
    static const QStringList names = {"WebItem",  "SubCategory", "SpecialOffer", "Promotion",   "WebPrice",
                                      "WebSalePrice", "Brand",   "Rating",       "NewProduct",  "Priority",
                                      "ReleaseDate",  "LeadTime", "Theme",       "Keywords",    "ExtendedDescription"};
    return names;
}

void TQuillSyncDAOPluginBaseMSSQL::addKexAttributes(const QStringList& names)
{
    // The key is the attribute name in lower case, and the definition begins with the column name,
    // which is cut out again for the test. websaleprice and saleprice share one column, so asking
    // for both adds it once. The NOT NULL entries need their defaults, or SQL Server would refuse
    // to add them to a table that has rows.
    static const QList<std::pair<const char*, const char*>> columns = {
        {"subcategory", "Kex_SubCategory nvarchar(50) NOT NULL DEFAULT ''"},
        {"webitem", "WebItem bit NOT NULL DEFAULT 0"},
        {"specialoffer", "Kex_SpecialOffer bit NULL"},
        {"promotion", "Kex_Promotion bit NULL"},
        {"webprice", "Kex_WebPrice float NULL"},
        {"websaleprice", "Kex_WebSalePrice float NULL"},
        {"saleprice", "Kex_WebSalePrice float NULL"},
        {"brand", "Kex_Brand nvarchar(50) NULL"},
        {"rating", "Kex_Rating int NULL"},
        {"newproduct", "Kex_NewProduct bit NULL"},
        {"priority", "Kex_Priority int NULL"},
        {"releasedate", "Kex_ReleaseDate datetime NULL"},
        {"leadtime", "Kex_LeadTime nvarchar(50) NULL"},
        {"theme", "Kex_Theme nvarchar(50) NULL"},
        {"keywords", "Kex_Keywords nvarchar(250) NULL"},
        {"extendeddescription", "ExtendedDescription text NULL"},
    };
    const QString kex = KexTableName();
    for (const QString& name : names) {
        const QString attribute = trimBlanks(name.toLower());
        Debug(QStringLiteral("adding default Kex attribute: %s"), {attribute}, 1);
        for (const auto& [key, definition] : columns) {
            if (attribute != QLatin1String(key))
                continue;
            // Takes the text up to the first blank: "Kex_Brand nvarchar(50) NULL" gives Kex_Brand.
            // A definition with a leading blank would give an empty name, and the test below would
            // then find the column missing on every run.
            const QString column = QString::fromLatin1(definition).section(QLatin1Char(' '), 0, 0);
            tryExecute(QStringLiteral("IF (SELECT COLUMNPROPERTY(OBJECT_ID(") + escapeString(kex)
                           + QStringLiteral("), ") + escapeString(column)
                           + QStringLiteral(", 'AllowsNull')) IS NULL ALTER TABLE ") + kex + QStringLiteral(" ADD ")
                           + QLatin1String(definition),
                       true);
        }
    }
}

void TQuillSyncDAOPluginBaseMSSQL::CreateQuillmartIDsTable()
{
    // An existing table ends the method here, so its index is neither tested nor added.
    if (TableExists(QStringLiteral("quillmart_ids")))
        return;
    tryExecute(QStringLiteral("CREATE TABLE [dbo].[quillmart_ids] ( QMID bigint IDENTITY(1,1) NOT NULL,  QMRemoteID "
                              "nvarchar(250) NOT NULL,  QMParentID bigint not null default 0,")
                   + kTab + QStringLiteral("QMTable nvarchar(50) NOT NULL )"),
               true);
    // Unique over both columns: a remote ID may occur once per QMTable value and again under
    // another. The widest key is 50 plus 250 characters, 600 bytes in nvarchar, which stays within
    // the 900 bytes that older servers allow.
    addIndex(QStringLiteral("quillmart_ids"), QStringLiteral("ix_quillmart_tableids"), QStringLiteral("QMTable, QMRemoteID"),
             true);
}

void TQuillSyncDAOPluginBaseMSSQL::installCustomButtons()
{
    // The newer Retail Management System runs its buttons through custom actions.
    const bool newerPos = TableExists(QStringLiteral("CustomerAlias")) && TableExists(QStringLiteral("CashierExt"));
    installWebOrderButton(newerPos);
    installPackingSlipButton(newerPos);
}

void TQuillSyncDAOPluginBaseMSSQL::installWebOrderButton(bool newerPos)
{
    // The command is also how the row is recognised on the next run: with a different text the
    // test below would miss the existing row and add a second button.
    const QString command = newerPos ? QStringLiteral("CustomActionCommand \"5D93F0B2-1C6E-4A87-9E3D-40B7C2A58F16\"")
                                     : QStringLiteral("JXQ40.WebOrder");
    const int style = newerPos ? 4 : 7;
    try {
        db::Parameters picture;
        picture.set(QStringLiteral("Picture"), buttonBitmap(kWebOrderButtonFace));
        // The picture is bound as a parameter, so the raw bytes of the bitmap need no encoding in
        // the SQL text. The existence test leaves a button that is already there as it is, its
        // caption, number and picture included.
        runStatement(QStringLiteral("IF NOT EXISTS(SELECT * FROM CustomButtons WHERE Command=") + escapeString(command)
                         + QStringLiteral(") ")
                         + QStringLiteral("INSERT INTO CustomButtons (Number,Caption,Command,Description,Style,"
                                          "MaskColor,UseMask,Picture) VALUES (99,'',")
                         + escapeString(command) + QStringLiteral(",'Opens the Internet Order processing window',")
                         + QString::number(style) + QStringLiteral(",14215660,1,:Picture)"),
                     picture, true);
        // Removes the button under the older command once the new one is in. When the insert
        // raises, control goes to the handler and the old button stays.
        if (newerPos) {
            tryExecute(QStringLiteral("DELETE FROM CustomButtons WHERE Command=%s"),
                       {escapeString(QStringLiteral("JXQ40.WebOrder"))}, true);
        }
    } catch (const QmxException& e) {
        logSkippedStep(QStringLiteral("the web-order button"), e.message());
    }
}

void TQuillSyncDAOPluginBaseMSSQL::installPackingSlipButton(bool newerPos)
{
    try {
        // The newer POS gets no packing-slip button: one left under this command is removed, and
        // the return keeps the insert below from putting it back.
        if (newerPos) {
            tryExecute(QStringLiteral("DELETE FROM CustomButtons WHERE Command=%s"),
                       {escapeString(QStringLiteral("JXQ40.Crateward"))}, true);
            return;
        }
        db::Parameters picture;
        picture.set(QStringLiteral("Picture"), buttonBitmap(kPackingButtonFace));
        // Two tests stand before the INSERT: the first keeps it from a database without
        // CustomButtons, the second leaves an existing button alone, so a repeated install adds no
        // duplicate.
        runStatement(QStringLiteral("IF exists (select * from dbo.sysobjects where id = object_id(N'[CustomButtons]') "
                                    "and OBJECTPROPERTY(id, N'IsUserTable') = 1)IF NOT EXISTS(SELECT * FROM "
                                    "CustomButtons WHERE Command='JXQ40.Crateward') INSERT INTO CustomButtons "
                                    "(Number,Caption,Command,Description,Style,MaskColor,UseMask,Picture) VALUES "
                                    "(98,'','JXQ40.Crateward','Print a Packing Slip for the current transaction',7,"
                                    "14215660,1,:Picture)"),
                     picture, true);
    } catch (const QmxException& e) {
        logSkippedStep(QStringLiteral("the packing-slip button"), e.message());
    }
}

// Failures weigh differently here. Those of tryExecute are passed over, a refused order-line table
// is remembered in orderLinesReady and returned at the end, and an execute outside the guarded
// third step raises and ends the run. No transaction is opened around the steps, so what was made
// before an exception stays; a later run tests its way past it and takes up the rest.
bool TQuillSyncDAOPluginBaseMSSQL::CreateSyncDatabaseTables(const QString& imageDetailTable, const QString&, bool,
                                                            bool debugLogging)
{
    // 1. The customers' encrypted web passwords.
    if (TableExists(QStringLiteral("Customer")) && TableExists(QStringLiteral("Item"))) {
        tryExecute(QStringLiteral("IF (SELECT COLUMNPROPERTY(OBJECT_ID('Customer'), 'EncryptedPassword', "
                                  "'AllowsNull')) IS NULL ALTER TABLE Customer ADD EncryptedPassword NVARCHAR(100)"),
                   true);
    }

    // 2. The login-field row.
    if (!TableExists(QStringLiteral("Cartwire"))) {
        tryExecute(QStringLiteral("CREATE TABLE [Cartwire] (") + kTab
                       + QStringLiteral("[id] [int] IDENTITY (1, 1) NOT NULL,  webusernamefield int default '0', "
                                        "webpasswordfield int default '5' )"),
                   true);
    }
    // For an ID without the identity property COLUMNPROPERTY gives 0 and the column is replaced,
    // because SQL Server cannot turn IDENTITY on for an existing column. The old numbers are lost
    // and the rows are numbered anew. When the column is missing the result is NULL, the
    // comparison is not true and nothing happens.
    tryExecute(QStringLiteral("IF (SELECT  COLUMNPROPERTY(OBJECT_ID('Cartwire'), 'ID', 'IsIdentity')) != 1 ") + kLF
                   + QStringLiteral(" BEGIN ") + kLF + QStringLiteral("   ALTER TABLE Cartwire DROP COLUMN ID;") + kLF
                   + QStringLiteral("   ALTER TABLE Cartwire ADD ID int IDENTITY(1,1) NOT NULL; ") + kLF
                   + QStringLiteral(" END; "),
               true);
    // Only an empty table gets the row, so values already chosen are kept. It follows the identity
    // step so that the ID can come from the server.
    tryExecute(QStringLiteral("IF NOT EXISTS(SELECT * FROM Cartwire) INSERT INTO Cartwire "
                              "(webusernamefield,webpasswordfield) VALUES (0,5)"),
               true);

    // 3. Product attributes and navigation; a failure skips the rest of this step only.
    try {
        CreateKexTable();
    } catch (const QmxException& e) {
        logSkippedStep(QStringLiteral("CreateKexTable"), e.message());
    }

    // 4. Settings rows.
    if (!TableExists(QStringLiteral("quillbay_applicationsettings"))) {
        tryExecute(QStringLiteral("CREATE TABLE [dbo].[quillbay_applicationsettings] (") + kLF + kTab
                       + QStringLiteral("[app] nvarchar(50) not null, [key] nvarchar(50) not null, [value] "
                                        "nvarchar(200) NOT NULL ) "),
                   true);
        // The key covers both columns, so each app has its own set of keys and updateSyncProperty
        // finds at most one row for 'sync' and a given key.
        tryExecute(dboPrimaryKeySQL(QStringLiteral("quillbay_applicationsettings"), QStringLiteral("app,[key]"))
                       + QStringLiteral(" "),
                   true);
    }

    // 5. Order lines; without them the install fails.
    const QString lines = QStringLiteral("quillmart_weborderdetail");
    // Stays true for an existing table even when its num column cannot be added: only a failed
    // creation makes the install return false, and the later steps still run.
    bool orderLinesReady = true;
    if (TableExists(lines)) {
        tryExecute(columnMissingTest(lines, QStringLiteral("num"))
                       + QStringLiteral("  ALTER TABLE quillmart_weborderdetail ADD num INT NOT NULL DEFAULT 0"),
                   true);
    } else {
        orderLinesReady = createOrderTableWhenMissing(
            lines, QStringLiteral("CREATE TABLE ") + escapeTableName(lines)
                       + QStringLiteral(" ( [weborderid] [int] NOT NULL, [itemid] [int] NOT NULL, "
                                        "[num] [int] NOT NULL DEFAULT 0, [quantity] [decimal] (18,2) NOT NULL, "
                                        "[domainname] [nvarchar] (260) NULL, [description] [nvarchar] (260) NOT NULL, "
                                        "[price] [decimal] (18,2) NOT NULL )"));
        // This index serves a search by order but not one by item alone, since weborderid leads
        // it; the next one covers that, as in the grouping by itemid in
        // UpdateUnprocessedQuantityCount. Neither is unique, so an order may hold the same item on
        // several lines.
        addIndex(lines, QStringLiteral("idx"), QStringLiteral("[weborderid],[itemid]"), false);
        addIndex(lines, QStringLiteral("itemidx"), QStringLiteral("[itemid]"), false);
    }

    // 6. Mail queue and templates.
    createQmxMailTables();

    // 7. and 8. Picture tables.
    if (!TableExists(QStringLiteral("quillmart_productphotos"))) {
        tryExecute(QStringLiteral("CREATE TABLE [quillmart_productphotos]( ") + kTab
                       + QStringLiteral("[ID] [int] IDENTITY(1,1) NOT NULL, ") + kTab
                       + QStringLiteral("[PhotoID] [int] NOT NULL, ") + kTab + QStringLiteral("[ItemID] [int] NOT NULL )"),
                   true);
    }
    if (!TableExists(QStringLiteral("Quillbay_CategoryPictures"))) {
        tryExecute(QStringLiteral("CREATE TABLE [Quillbay_CategoryPictures] ( ") + kTab
                       + QStringLiteral("[CategoryID] [int] NOT NULL, ") + kTab
                       + QStringLiteral("[ItemID] [int] NOT NULL DEFAULT (0) ) "),
                   true);
        // The key allows one row per category: a second picture for the same CategoryID is
        // refused.
        addPrimaryKey(QStringLiteral("Quillbay_CategoryPictures"), QStringLiteral("CategoryID"));
    }

    // 9. The database debug log; its creation raises and ends the installer.
    if (debugLogging) {
        if (!TableExists(QStringLiteral("Quillbay_DebugLog"))) {
            execute(QStringLiteral("CREATE TABLE [Quillbay_DebugLog] ( [logdata] [nvarchar] (2000) NOT NULL, "
                                   "[logdate] [datetime] NOT NULL, [logtype] [int] NOT NULL, "
                                   "[logapp] [nvarchar] (50) NOT NULL )"));
        }
        // Subtracting 10 from GETDATE() goes back ten days, so each install run with debug logging
        // on drops the older lines. A failure here is passed over, unlike one in the creation
        // above.
        tryExecute(QStringLiteral("DELETE FROM Quillbay_DebugLog WHERE (logdate < GETDATE() - 10) "), true);
    }

    // 10. The POS's buttons (Retail Management System only).
    if (TableExists(QStringLiteral("CustomButtons")))
        installCustomButtons();

    // 11. The order inbox; its creation raises and ends the installer.
    if (!TableExists(QStringLiteral("Exchange"))) {
        // The order lines refer to ID through their weborderid, as the join in
        // UpdateUnprocessedQuantityCount shows. Status may be NULL, and such an order is not
        // counted as unprocessed there, because NULL does not equal 0.
        execute(QStringLiteral("CREATE TABLE [Exchange] ( [ID] [int] IDENTITY (1, 1) NOT NULL PRIMARY KEY, "
                               "[DateCreated] [datetime] NULL, [LastUpdated] [datetime] NULL, "
                               "[ProcessorCode] [nvarchar] (50) NOT NULL, [Data] [ntext] NOT NULL, [Status] [int] NULL, "
                               "[Comment] [nvarchar] (255) NOT NULL )"));
    }
    // Stands outside the test above so that an existing table gets the indexes too; the guard in
    // addIndex keeps repeated runs from failing.
    addIndex(QStringLiteral("Exchange"), QStringLiteral("idx_comment"), QStringLiteral("Comment"), false);
    addIndex(QStringLiteral("Exchange"), QStringLiteral("idx_status"), QStringLiteral("Status"), false);

    // 12. Order headers.
    CreateWebOrderDetailTable();

    // 13. The image-detail table.
    if (!imageDetailTable.isEmpty() && !TableExists(imageDetailTable)) {
        // Reached only for a non-empty name of a table that is not there yet. PictureName is the
        // primary key, so a picture has one row and its name at most 120 characters.
        tryExecute(QStringLiteral("CREATE TABLE ") + escapeTableName(imageDetailTable)
                       + QStringLiteral(" ( [PictureName] [nvarchar] (120) NOT NULL PRIMARY KEY, [PictureStates] "
                                        "nvarchar(150)  NULL )"),
                   true);
    }
    return orderLinesReady;
}

}  // namespace qmx

// The installer of the program's tables in an OpenEdge POS database. Tables are created only
// when missing; the numbering of the navigation tables is re-attempted at every run, and its
// "already exist" failures stay out of the user log.
#include "dao/plugins/dao_plugin_openedge.h"

#include "dao/plugins/dao_plugin_columns.h"
#include "foundation/log_types.h"
#include "platform/exception.h"

namespace qmx {
namespace {

// Matched case-sensitively as a substring, so "already exists" counts too. Its place is the three
// numbering steps, which are repeated for tables that already have their sequence and trigger.
const QString kAlreadyExists = QStringLiteral("already exist");

// Numbers a row inserted with a key of 1 or less (the column defaults -1 and 1) from the
// table's sequence; a larger key stays.
const QString kTriggerSql =
    QStringLiteral("CREATE TRIGGER %s BEFORE INSERT ON %s REFERENCING NEWROW FOR EACH ROW\n"
                   "IMPORT\n"
                   "import java.sql.*;\n"
                   "BEGIN\n"
                   "  Long key = (Long) NEWROW.getValue(1, BIGINT);\n"
                   "  if (key == null || key.longValue() <= 1) {\n"
                   "    SQLCursor nextKey = new SQLCursor(\"SELECT TOP 1 %s.NEXTVAL FROM SYSPROGRESS.SYSCALCTABLE\");\n"
                   "    nextKey.open();\n"
                   "    nextKey.fetch();\n"
                   "    Long value = (Long) nextKey.getValue(1, BIGINT);\n"
                   "    nextKey.close();\n"
                   "    NEWROW.setValue(1, value);\n"
                   "  }\n"
                   "END");

// The navigation and item tables, numbered by the program.
struct NumberedTable {
    // Looked up with TableExists and used as the stem of the sequence and trigger names, so it has
    // to be the same name that the creation statement uses.
    const char* name;
    // Run as it stands. The BIGINT key has to come first, because the trigger reads and sets
    // column 1 whatever that column is called.
    const char* creation;
};
// Each key defaults to -1, so an insert that leaves the key out reaches the trigger with a value
// it replaces. Without that default the insert would depend on the caller supplying a key.
constexpr NumberedTable kNavigationTables[] = {
    {"Quillmart_WebCategory",
     "CREATE TABLE \"Quillmart_WebCategory\" (id BIGINT PRIMARY KEY DEFAULT -1, DepartmentID integer NOT NULL, "
     "Name varchar(30), Code varchar(17))"},
    {"Quillmart_WebDepartment",
     "CREATE TABLE \"Quillmart_WebDepartment\" (id BIGINT PRIMARY KEY DEFAULT -1, Name varchar(30), Code varchar(17))"},
    {"Quillmart_NatDepartment",
     "CREATE TABLE \"Quillmart_NatDepartment\" (id BIGINT PRIMARY KEY DEFAULT -1, Name varchar(50), Code varchar(50))"},
    {"Quillmart_NatCategory",
     "CREATE TABLE \"Quillmart_NatCategory\" (id BIGINT PRIMARY KEY DEFAULT -1, DepartmentID integer not null, "
     "Name varchar(50), Code varchar(50))"},
    {"Quillmart_ItemComps",
     "CREATE TABLE Quillmart_ItemComps (component_id BIGINT PRIMARY KEY DEFAULT -1, "
     "component_classid integer not null, component_itemid integer not null, component_detail1 varchar(50) null, "
     "component_detail2 varchar(50) null, component_price float null)"},
    {"Quillmart_Pricelevel",
     "CREATE TABLE Quillmart_Pricelevel (pl_id BIGINT PRIMARY KEY DEFAULT -1, pl_productid integer not null, "
     "pl_level varchar(1) not null, pl_price float null)"},
    {"Quillmart_3rdlevelcat",
     "CREATE TABLE Quillmart_3rdlevelcat (subcat_id BIGINT PRIMARY KEY DEFAULT -1, subcat_name varchar(50) null, "
     "subcat_catid integer null)"},
};

// Columns an older product-attribute table lacks.
struct KexColumn {
    // Given bare to the check for missing columns and escaped in the ALTER statement.
    const char* name;
    // Type, NOT NULL and default together. The default matters: rows already in the table need a
    // value for a NOT NULL column that is added later.
    const char* definition;
};
// The CREATE TABLE in CreateKexTable has these columns as well. A column added only there would
// never reach a table that already exists, so a new one needs an entry here.
constexpr KexColumn kKexUpgrades[] = {
    {"PhotoID", "bigint NOT NULL default 0"},        {"DeptNum", "INT NOT NULL DEFAULT 0"},
    {"DeptNumChanged", "BIT NOT NULL default 0"},    {"SubDeptNum", "varchar(6) NOT NULL default ''"},
    {"SubDeptNumChanged", "BIT NOT NULL default 0"},
};
}  // namespace

// The filter is searched for in the whole message, the caller's prefix included, so a prefix must
// not contain the filter text or real failures would vanish from the log.
void TQuillSyncDAOPluginOpenProgress::LogExceptionIfDoesNotContain(const QString& filter, const QString& message)
{
    if (message.contains(filter))
        return;
    LogNew(message, LogColor::Purple);
}

// Sequence, grant and trigger each have their own try block, so a sequence left from an earlier
// run does not keep a missing trigger from being created. For quillbay_mailer the names are
// quillbay_mailer_seq and quillbay_mailer_trigger.
void TQuillSyncDAOPluginOpenProgress::AddAutoIncrementingColumn(const QString& tableName)
{
    const QString table = escapeTableName(tableName);
    // The suffix is added before escaping. If the name needs quotes, "_seq" then falls inside
    // them; added afterwards it would follow the closing quote and break the statement.
    const QString sequence = escapeTableName(tableName + QStringLiteral("_seq"));
    LogNew(QStringLiteral("Creating sequence ") + tableName + QStringLiteral("_seq"), LogColor::Purple);
    try {
        // NOCYCLE makes an exhausted sequence fail instead of starting over with keys that are
        // already in use.
        execute(QStringLiteral("CREATE SEQUENCE %s START WITH 0, INCREMENT BY 1, NOCYCLE"), {sequence}, true);
    } catch (const QmxException& e) {
        LogExceptionIfDoesNotContain(kAlreadyExists,
                                     QStringLiteral("Exception whilst creating sequence ") + e.message());
    }
    LogNew(QStringLiteral("Updating permission on sequence .."), LogColor::Purple);
    try {
        // Drawing NEXTVAL changes the sequence, which is why the right granted is UPDATE and not
        // just SELECT.
        execute(QStringLiteral("GRANT UPDATE ON SEQUENCE %s TO pub"), {sequence}, true);
    } catch (const QmxException& e) {
        LogExceptionIfDoesNotContain(kAlreadyExists,
                                     QStringLiteral("Exception whilst granting sequence ") + e.message());
    }
    LogNew(QStringLiteral("Creating AutoInc Trigger for ") + tableName, LogColor::Purple);
    try {
        // The placeholders are filled by position: trigger name, table, then the sequence the Java
        // body draws from. This step comes last because the body refers to the sequence created
        // above.
        execute(kTriggerSql, {escapeTableName(tableName + QStringLiteral("_trigger")), table, sequence}, true);
    } catch (const QmxException& e) {
        LogExceptionIfDoesNotContain(kAlreadyExists,
                                     QStringLiteral("Exception whilst creating trigger: ") + e.message());
    }
}

// One try block covers the whole table: when the creation fails, the numbering is skipped, the
// message is logged and the caller's loop goes on to the next table.
void TQuillSyncDAOPluginOpenProgress::createifNotExists(const QString& tableName, const QString& creationSql)
{
    try {
        if (!TableExists(tableName)) {
            LogNew(QStringLiteral("Creating %1 Table").arg(tableName), LogColor::Purple);
            execute(creationSql);
        }
        // Outside the existence check on purpose: a table whose sequence or trigger could not be
        // made in an earlier run gets another attempt here.
        AddAutoIncrementingColumn(tableName);
        // Has no effect on this back end, where the CREATE TABLE declares the key. That is why
        // "ID" can be passed even for tables whose key has another name, such as pl_id.
        addPrimaryKey(tableName, QStringLiteral("ID"));
    } catch (const QmxException& e) {
        LogNew(e.message(), LogColor::Purple);
    }
}

// None of the four arguments is used; the debug-log table, for one, is created whatever
// debugLogging says. The first three steps log their failures and go on, and only the last block
// decides the result.
bool TQuillSyncDAOPluginOpenProgress::CreateSyncDatabaseTables(const QString&, const QString&, bool, bool)
{
    if (!TableExists(QStringLiteral("Cartwire"))) {
        LogNew(QStringLiteral("Creating Cartwire table.."), LogColor::Purple);
        try {
            // This table gets no sequence or trigger. Its key defaults to 1, so a second row
            // inserted without an id would repeat key 1 and be refused by the primary key.
            execute(QStringLiteral("CREATE TABLE Cartwire (id BIGINT PRIMARY KEY DEFAULT 1, webusernamefield int "
                                   "default 0, webpasswordfield int default 5)"));
        } catch (const QmxException& e) {
            LogNew(QStringLiteral("Exception during creation of Cartwire table..") + e.message(), LogColor::Purple);
        }
    }
    try {
        // createQmxMailTables lets its exceptions out. Catching them here keeps a mail failure
        // from stopping the product-attribute tables below.
        createQmxMailTables();
    } catch (const QmxException& e) {
        LogNew(QStringLiteral("Exception during creation of QmxMail table..") + e.message(), LogColor::Purple);
    }
    try {
        // The returned value is ignored because it is true whenever the call returns. What can
        // arrive in the catch is an exception from a step that CreateKexTable does not guard
        // itself, such as its table lookups.
        CreateKexTable();
    } catch (const QmxException& e) {
        LogNew(QStringLiteral("Exception during creation of Kex table..") + e.message(), LogColor::Purple);
    }
    try {
        // Shares its try block with Exchange, so a failure here also skips the order inbox and
        // makes the result false. The logdate column is text because debug-log stamps are written
        // as the text of their Unix seconds.
        if (!TableExists(QStringLiteral("Quillbay_DebugLog"))) {
            execute(
                QStringLiteral("CREATE TABLE Quillbay_DebugLog (logdata CLOB, logdate varchar(50), logtype integer, "
                               "logapp varchar(50))"));
        }
        if (!TableExists(QStringLiteral("Exchange"))) {
            LogNew(QStringLiteral("Creating Exchange table..."), LogColor::Purple);
            // The ID has neither a default nor a trigger: insertInboxRow must supply it, and the
            // primary key refuses the same web order a second time. Status is left out of that
            // insert and so starts at 0.
            execute(
                QStringLiteral("CREATE TABLE Exchange (ID BIGINT PRIMARY KEY, DateCreated BIGINT, LastUpdated BIGINT, "
                               "ProcessorCode varchar(50), Data VARCHAR(30000), Status integer default 0, "
                               "Comment varchar(255))"));
            addPrimaryKey(QStringLiteral("Exchange"), QStringLiteral("ID"));
            LogNew(QStringLiteral("Exchange table created OK "), LogColor::Purple);
        }
    } catch (const QmxException& e) {
        LogNew(QStringLiteral("Exception encountered during main DB routines: ") + e.message(), LogColor::Purple);
        return false;
    }
    return true;
}

// Catches nothing: a failure on the queue table leaves the method before the templates table is
// tried, and the caller logs it.
void TQuillSyncDAOPluginOpenProgress::createQmxMailTables()
{
    const QString mailer = QStringLiteral("quillbay_mailer");
    if (!TableExists(mailer)) {
        LogNew(QStringLiteral("Creating QmxMail table.."), LogColor::Purple);
        // generateQmxMailOrderInsertionSQL fills only mailweborder, mailtemplate and mailcreated.
        // Every other NOT NULL column therefore needs a default, and a new one without it would
        // make those inserts fail.
        execute(
            QStringLiteral("CREATE TABLE quillbay_mailer (mailid BIGINT PRIMARY KEY DEFAULT -1, mailto varchar(120), "
                           "mailweborder int NOT NULL, mailtemplate varchar(50), mailretries int NOT NULL default 0, "
                           "maillastretry BIGINT, mailcreated BIGINT NOT NULL, mailvariables CLOB, "
                           "maillaststatus integer NOT NULL DEFAULT 0, maillasthandler integer NOT NULL DEFAULT 0)"));
        addPrimaryKey(mailer, QStringLiteral("mailid"));
        // Done only just after creation, unlike the navigation tables; an existing mailer table is
        // not numbered again on later runs.
        AddAutoIncrementingColumn(mailer);
        LogNew(QStringLiteral("Created QmxMail table OK"), LogColor::Purple);
    }
    // The name goes through getTableName, as it does in generateQmxMailOrderInsertionSQL. Both
    // places must derive it the same way, or the queue insert would read from another table.
    const QString templates = getTableName(QStringLiteral("quillbay_mailertemplates"));
    if (!TableExists(templates)) {
        LogNew(QStringLiteral("Creating QmxMail Templates table"), LogColor::Purple);
        execute(
            QStringLiteral("CREATE TABLE ") + escapeTableName(templates)
            + QStringLiteral(" (templateid BIGINT PRIMARY KEY DEFAULT -1, lastuploaded integer, lastupdated integer, "
                             "templatefile varchar(255), templatedescription varchar(255), "
                             "templateallowmanual bit)"));
        AddAutoIncrementingColumn(templates);
        addPrimaryKey(templates, QStringLiteral("templateid"));
        LogNew(QStringLiteral("Created QmxMail Templates table OK"), LogColor::Purple);
    }
}

// Builds one ALTER statement for each listed column and hands them all over with the column names,
// so that those already present can be left out.
void TQuillSyncDAOPluginOpenProgress::upgradeKexTable()
{
    QList<ColumnAddition> additions;
    for (const KexColumn& column : kKexUpgrades) {
        const QString name = QString::fromLatin1(column.name);
        // For DeptNum this gives "ALTER TABLE PUB.Quillbay_KexTable ADD", the escaped name and
        // then "INT NOT NULL DEFAULT 0".
        additions.append({name, QStringLiteral("ALTER TABLE PUB.Quillbay_KexTable ADD ") + escapeColumnName(name)
                                    + QLatin1Char(' ') + QLatin1String(column.definition)});
    }
    addMissingColumns(*this, session(), KexTableName(), additions);
}

// The order counts: the attribute table must exist, be numbered and have its newer columns before
// rows are copied from Item. Failures caught inside are logged and the later steps still run, so
// the true returned at the end does not mean that every table was created.
bool TQuillSyncDAOPluginOpenProgress::CreateKexTable()
{
    const QString kex = KexTableName();
    if (!TableExists(kex)) {
        try {
            // ItemNum, Descrpt and PackNum are the only NOT NULL columns without a default, and
            // they are exactly what the copy from Item below supplies. Another such column would
            // make that copy fail.
            execute(QStringLiteral(
                "CREATE TABLE \"Quillbay_KexTable\" (\"ItemID\" BIGINT PRIMARY KEY DEFAULT -1, "
                "\"Kex_SpecialOffer\" bit NOT NULL default 0, \"Kex_Promotion\" bit NOT NULL default 0, "
                "\"Kex_NewProduct\" bit NOT NULL default 0, \"Kex_Rating\" int NULL, \"ItemNum\" varchar(50) NOT NULL, "
                "\"Descrpt\" varchar(250) NOT NULL, \"PackNum\" int NOT NULL, \"WebDepartmentID\" integer NULL, "
                "\"WebCategoryID\" integer NULL, \"WebItem\" bit NOT NULL default 0, \"Kex_Priority\" integer NULL, "
                "\"Kex_LeadTime\" varchar(50) NULL, \"Kex_Theme\" varchar(50) NULL, \"Kex_WebPrice\" decimal(8,2), "
                "\"Kex_WebSalePrice\" decimal(8,2), \"Kex_Brand\" varchar(50), \"Kex_Subcategory\" varchar(50), "
                "\"Kex_ReleaseDate\" DATE, \"ExtendedDescription\" CLOB, \"PictureName\" varchar(250), "
                "\"WebDescription\" varchar(250), \"PhotoID\" bigint not null default 0, "
                "\"SubDeptNum\" varchar(6) NOT NULL default '', \"SubDeptNumChanged\" BIT NOT NULL default 0, "
                "\"DeptNum\" INT NOT NULL default 0, \"DeptNumChanged\" BIT NOT NULL default 0, "
                "\"Kex_Keywords\" varchar(200))"));
            // Must precede the copy from Item. Without the trigger each copied row would keep the
            // default key -1, and the second one would violate the primary key.
            AddAutoIncrementingColumn(kex);
            addPrimaryKey(kex, QStringLiteral("ItemID"));
        } catch (const QmxException& e) {
            LogNew(QStringLiteral("Failed to create Kex table: ") + e.message(), LogColor::Purple);
        }
    }

    // Also runs for a table created a moment ago, which already has these columns and so needs
    // nothing added.
    upgradeKexTable();

    const QString images = QStringLiteral("Quillmart_Images");
    if (!TableExists(images)) {
        try {
            execute(
                QStringLiteral("CREATE TABLE \"Quillmart_Images\" (ID BIGINT PRIMARY KEY DEFAULT -1, \"filename\" "
                               "varchar(250) NOT NULL, \"filepath\" varchar(1050) NOT NULL, \"LastModified\" bigint "
                               "not null default 0)"));
            AddAutoIncrementingColumn(images);
            addPrimaryKey(images, QStringLiteral("ID"));
        } catch (const QmxException& e) {
            LogNew(QStringLiteral("Failed to create Kex table: ") + e.message(), LogColor::Purple);
        }
    }

    const QString vouchers = QStringLiteral("Quillmart_Vouchers");
    if (!TableExists(vouchers)) {
        try {
            tryExecute(QStringLiteral("CREATE TABLE Quillmart_Vouchers (voucher_id BIGINT PRIMARY KEY DEFAULT -1, "
                                      "voucher_number varchar(50) null, voucher_balance numeric (17,2) null)"),
                       true);
            AddAutoIncrementingColumn(vouchers);
        } catch (const QmxException& e) {
            LogNew(QStringLiteral("Failed to create Kex table: ") + e.message(), LogColor::Purple);
        }
    }

    // An item is identified by ItemNum and PackNum; the trigger numbers each new row.
    try {
        // The LEFT JOIN keeps every Item row, and ItemID, a primary key, can be NULL only where no
        // match was found. If Item holds A/1 and A/6 and the attribute table holds A/1, only A/6
        // is inserted, so repeating the statement adds no duplicates. The department columns start
        // at their defaults; DoKexBeforeLoadItems brings in the real values.
        execute(
            QStringLiteral(" INSERT INTO Quillbay_KexTable (ItemNum, Descrpt, PackNum) SELECT Item.ItemNum, "
                           "Item.Descrpt, Item.PackNum FROM Item  LEFT JOIN Quillbay_KexTable ON "
                           "Item.PackNum=Quillbay_KexTable.PackNum AND Item.ItemNum=Quillbay_KexTable.ItemNum WHERE "
                           "ItemID IS NULL"));
    } catch (const QmxException& e) {
        LogNew(QStringLiteral("Failed to populate Kex table: ") + e.message(), LogColor::Purple);
    }

    // Runs even when the copy above failed, since these tables do not depend on it.
    for (const NumberedTable& table : kNavigationTables)
        createifNotExists(QString::fromLatin1(table.name), QString::fromLatin1(table.creation));
    return true;
}

}  // namespace qmx

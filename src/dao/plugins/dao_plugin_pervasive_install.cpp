// The installers of the WindWard S5 and The General Store plugins. Tables are created only
// when missing, indexes only when not found and columns only when the catalogue lacks them,
// so a second run changes nothing; failures are debug lines.
#include "dao/plugins/dao_plugin_pervasive.h"

#include "dao/plugins/dao_plugin_columns.h"
#include "foundation/log_types.h"
#include "platform/db/database_error.h"
#include "platform/exception.h"

namespace qmx {
namespace {

const QString kWebCategoryColumns =
    QStringLiteral(" (id IDENTITY DEFAULT 0, DepartmentID integer NOT NULL, Name varchar(30), Code varchar(17))");
const QString kWebDepartmentColumns = QStringLiteral(" (id IDENTITY DEFAULT 0, Name varchar(30), Code varchar(17))");
}  // namespace

// --- The Pervasive base ---

void TQuillSyncDAOPluginBasePervasive::createifNotExists(const QString& tableName, const QString& creationSql,
                                                         const QString& keyColumn)
{
    if (TableExists(tableName))
        return;
    try {
        LogNew(QStringLiteral("Creating %1 Table").arg(tableName), LogColor::Purple);
        execute(creationSql);
        if (!keyColumn.isEmpty())
            addPrimaryKey(tableName, keyColumn);
    } catch (const QmxException& e) {
        LogNew(e.message(), LogColor::Purple);
    }
}

void TQuillSyncDAOPluginBasePervasive::createKexTableWhenMissing(const QString& creationSql)
{
    const QString kex = KexTableName();
    if (TableExists(kex)) {
        Debug(kex + QStringLiteral(" already exists.."), 1);
        return;
    }
    Debug(QStringLiteral("Creating Kex table with name: ") + kex, 1);
    tryExecute(creationSql, true);
}

void TQuillSyncDAOPluginBasePervasive::createQmxMailTables()
{
    const QString mailer = QStringLiteral("quillbay_mailer");
    if (!TableExists(mailer)) {
        try {
            // The key goes on only once the table is there.
            if (tryExecute(QStringLiteral("CREATE TABLE quillbay_mailer (mailid IDENTITY, mailto varchar(90), "
                                          "mailweborder int, mailtemplate varchar(50), mailretries int, maillastretry "
                                          "DATETIME DEFAULT '2001-01-01 00:00:00.000' NOT NULL, mailcreated DATETIME "
                                          "DEFAULT NOW() NOT NULL, mailvariables longvarchar, maillaststatus int NOT "
                                          "NULL, maillasthandler int NOT NULL)"),
                           true))
                addPrimaryKey(mailer, QStringLiteral("mailid"));
        } catch (const QmxException& e) {
            Debug(QStringLiteral("Error whilst creating quillbay_mailer table: %s"), {e.message()}, 1);
        }
    }
    const QString templates = getTableName(QStringLiteral("quillbay_mailertemplates"));
    if (!TableExists(templates)) {
        try {
            if (tryExecute(QStringLiteral("CREATE TABLE ") + escapeTableName(templates)
                               + QStringLiteral(" (templateid IDENTITY, templatefile varchar(255), templatedescription "
                                                "varchar(255), templateallowmanual bit, lastupdated integer, "
                                                "lastuploaded integer)"),
                           true))
                addPrimaryKey(templates, QStringLiteral("templateid"));
        } catch (const QmxException& e) {
            Debug(QStringLiteral("Error whilst creating %s table: %s"), {templates, e.message()}, 1);
        }
    }
}

bool TQuillSyncDAOPluginBasePervasive::installSyncTables(bool withDebugLogTable)
{
    try {
        Debug(QStringLiteral("Starting pervasive CreateSyncDatabaseTables"), 1);
        if (!TableExists(QStringLiteral("Cartwire"))) {
            tryExecute(QStringLiteral("CREATE TABLE \"Cartwire\" (id IDENTITY, webusernamefield int default 0, "
                                      "webpasswordfield int default 5)"),
                       true);
        }
        try {
            createQmxMailTables();
        } catch (const QmxException& e) {
            Debug(QStringLiteral("ERROR during QMXMail creation routine: ") + e.message(), 1);
        }
        try {
            CreateKexTable();
        } catch (const QmxException& e) {
            Debug(QStringLiteral("ERROR during Kex creation routine: ") + e.message(), 1);
        }
        if (withDebugLogTable) {
            createifNotExists(QStringLiteral("Quillbay_DebugLog"),
                              QStringLiteral("CREATE TABLE \"Quillbay_DebugLog\" (logdata varchar(2000), logdate "
                                             "datetime, logtype int, logapp varchar(50))"),
                              QString());
        }
        createifNotExists(QStringLiteral("Exchange"),
                          QStringLiteral("CREATE TABLE \"Exchange\" (ID IDENTITY, DateCreated datetime, LastUpdated "
                                         "datetime, ProcessorCode varchar(50), Data longvarchar, Status int, Comment "
                                         "varchar(255))"));
        return true;
    } catch (const QmxException& e) {
        Debug(QStringLiteral("hit EXCEPTION during pervasive CreateSyncDatabaseTables: ") + e.message(), 1);
        return false;
    }
}

// --- WindWard S5 ---

QString TQuillSyncDAOPluginWindWardS5Pervasive::getInternalTablePrefix() const
{
    return QStringLiteral("qmx");
}

QString TQuillSyncDAOPluginWindWardS5Pervasive::myName() const
{
    return QStringLiteral("Pervasive:WindWardS5");
}

QString TQuillSyncDAOPluginWindWardS5Pervasive::getTableName(const QString& tableName) const
{
    for (const QString& navigation : {QStringLiteral("WebProductNavigation"), QStringLiteral("ProductNavigation")}) {
        if (tableName.compare(QStringLiteral("Quillmart_") + navigation, Qt::CaseInsensitive) == 0)
            return prefixNavTable(navigation);
    }
    return TQuillSyncDAOPluginBasePervasive::getTableName(tableName);
}

bool TQuillSyncDAOPluginWindWardS5Pervasive::CreateSyncDatabaseTables(const QString&, const QString&, bool, bool)
{
    return installSyncTables(true);
}

bool TQuillSyncDAOPluginWindWardS5Pervasive::CreateKexTable()
{
    createKexTableWhenMissing(QStringLiteral(
        "CREATE TABLE \"qmxAttributes\" (ID identity DEFAULT 0, \"ItemID\" bigint not null, Kex_SpecialOffer bit "
        "default 0 NOT NULL, Kex_Promotion bit default 0 NOT NULL, Kex_NewProduct bit default 0 NOT NULL, Kex_Rating "
        "int, WebDescription varchar(250), WebDepartmentID int default 0, WebCategoryID int default 0, Kex_Priority "
        "int default 0 NOT NULL, Kex_LeadTime varchar(50) default '' NOT NULL, Kex_Theme varchar(50) default '' NOT "
        "NULL, Kex_WebPrice DOUBLE, Kex_WebSalePrice DOUBLE, Kex_Brand varchar(50) default '' NOT NULL, "
        "Kex_Subcategory varchar(50) default '' NOT NULL, Kex_ReleaseDate DATE, Kex_Keywords varchar(250) default '' "
        "NOT NULL)"));
    addIndex(KexTableName(), QStringLiteral("Itm"), QStringLiteral("ItemID"), true);
    return CreateProductNavigationTables(QStringLiteral("Web"));
}

bool TQuillSyncDAOPluginWindWardS5Pervasive::CreateProductNavigationTables(const QString& type)
{
    const QString navigation = prefixNavTable(type + QStringLiteral("ProductNavigation"));
    createifNotExists(navigation,
                      QStringLiteral("CREATE TABLE ") + escapeTableName(navigation)
                          + QStringLiteral(" (productnavigation_id varchar(60) NOT NULL PRIMARY KEY, "
                                           "productnavigation_itemid int NOT NULL, productnavigation_navid int NOT "
                                           "NULL, productnavigation_level int NOT NULL, productnavigation_parentnavid "
                                           "int NOT NULL, productnavigation_typeid int NOT NULL DEFAULT 0 )"));
    if (type.isEmpty())
        return true;

    const QString kex = KexTableName();
    QList<ColumnAddition> additions;
    for (const QString& column : {QStringLiteral("CategoryID"), QStringLiteral("DepartmentID")}) {
        const QString name = type + column;
        additions.append({name, QStringLiteral("ALTER TABLE ") + escapeTableName(kex) + QStringLiteral(" ADD ")
                                    + escapeColumnName(name) + QStringLiteral(" int NOT NULL DEFAULT 0")});
    }
    addMissingColumns(*this, session(), kex, additions);

    const QString category = prefixNavTable(type + QStringLiteral("Category"));
    createifNotExists(category, QStringLiteral("CREATE TABLE ") + escapeTableName(category) + kWebCategoryColumns);
    const QString department = prefixNavTable(type + QStringLiteral("Department"));
    createifNotExists(department,
                      QStringLiteral("CREATE TABLE ") + escapeTableName(department) + kWebDepartmentColumns);
    return true;
}

// --- The General Store ---

QString TQuillSyncDAOPluginTGSPervasive::myName() const
{
    return QStringLiteral("Pervasive:TGS");
}

bool TQuillSyncDAOPluginTGSPervasive::CreateSyncDatabaseTables(const QString&, const QString&, bool, bool)
{
    return installSyncTables(false);
}

void TQuillSyncDAOPluginTGSPervasive::createIndexedTable(const QString& tableName, const QString& creationSql,
                                                         const QList<std::tuple<QString, QString, bool>>& indexes)
{
    if (!TableExists(tableName))
        tryExecute(creationSql, true);
    for (const auto& [index, keys, unique] : indexes)
        addIndex(tableName, index, keys, unique);
}

bool TQuillSyncDAOPluginTGSPervasive::CreateKexTable()
{
    const QString kex = KexTableName();
    createKexTableWhenMissing(QStringLiteral(
        "CREATE TABLE \"qmxAttributes\" (ID identity, \"ItemID\" varchar(100) not null, Kex_SpecialOffer bit default 0 "
        "NOT NULL, Kex_Promotion bit default 0 NOT NULL, Kex_NewProduct bit default 0 NOT NULL, Kex_Rating int, "
        "DepartmentID int default 0, CategoryID int default 0, WebItem bit default 0 NOT NULL, Kex_Priority int "
        "default 0 NOT NULL, Kex_LeadTime varchar(50) default '' NOT NULL, Kex_Theme varchar(50) default '' NOT NULL, "
        "Kex_WebPrice DOUBLE, Kex_WebSalePrice DOUBLE, Kex_Brand varchar(50) default '' NOT NULL, Kex_Subcategory "
        "varchar(50) default '' NOT NULL, Kex_ReleaseDate DATE, ExtendedDescription LONGVARCHAR, TGSDepartment "
        "varchar(250), TGSCategory varchar(250), PictureName varchar(250) default '' NOT NULL, Kex_Keywords "
        "varchar(250) default '' NOT NULL)"));
    addIndex(kex, QStringLiteral("Itm"), QStringLiteral("ItemID"), true);

    // Upgrades of older tables.
    addMissingColumns(
        *this, session(), kex,
        {{QStringLiteral("ID"), QStringLiteral("ALTER TABLE qmxAttributes ADD ID IDENTITY DEFAULT '0'")},
         {QStringLiteral("TGSDepartment"), QStringLiteral("ALTER TABLE qmxAttributes ADD TGSDepartment varchar(250)")},
         {QStringLiteral("TGSCategory"), QStringLiteral("ALTER TABLE qmxAttributes ADD TGSCategory varchar(250)")}});
    tryExecute(QStringLiteral("ALTER TABLE qmxAttributes MODIFY ItemID varchar(100)"), true);

    if (!TableExists(QStringLiteral("qmxCategories"))) {
        tryExecute(QStringLiteral("CREATE TABLE \"qmxCategories\" (id IDENTITY, DepartmentID int NOT NULL, Name "
                                  "varchar(30), Code varchar(17))"),
                   true);
    }
    if (!TableExists(QStringLiteral("qmxDepartments"))) {
        tryExecute(QStringLiteral("CREATE TABLE \"qmxDepartments\" (id IDENTITY, Name varchar(30), Code varchar(17))"),
                   true);
    }

    // The key map.
    if (!TableExists(QStringLiteral("qmxTableID"))) {
        tryExecute(QStringLiteral("CREATE TABLE \"qmxTableID\" (ID identity, TableName varchar(50) NOT NULL, KeyValue "
                                  "varchar(150) NOT NULL)"),
                   true);
    }
    tryExecute(QStringLiteral("ALTER TABLE qmxTableID MODIFY KeyValue  VARCHAR(150) NOT NULL"), true);
    tryExecute(QStringLiteral("ALTER TABLE qmxTableID MODIFY TableName VARCHAR(50) NOT NULL"), true);
    addIndex(QStringLiteral("qmxTableID"), QStringLiteral("TableKeyIDX"), QStringLiteral("TableName, KeyValue"), true);

    // The matrix and native catalogue tables.
    createIndexedTable(QStringLiteral("qmxMatrixStyles"),
                       QStringLiteral("CREATE TABLE qmxMatrixStyles (ID IDENTITY NOT NULL, MatrixID varchar(100) not "
                                      "null, style varchar(20) NOT NULL, styleoriginal varchar(20) NOT NULL, detail1 "
                                      "varchar(20) not null, detail2 varchar(20) not null)"),
                       {{QStringLiteral("StyleIDX"), QStringLiteral("style"), false},
                        {QStringLiteral("MatrixIDIDX"), QStringLiteral("MatrixID"), true}});
    createIndexedTable(QStringLiteral("qmxMatrixItems"),
                       QStringLiteral("CREATE TABLE qmxMatrixItems (ParentItemNumber CHAR(20) NOT NULL, Number "
                                      "VARCHAR(80), StyleNumber VARCHAR(20), StyleNumberOriginal VARCHAR(20), MatrixID "
                                      "VARCHAR(80), Detail1 VARCHAR(30) NOT NULL, Detail2 VARCHAR(30) NOT NULL, "
                                      "PRIMARY KEY(Number))"),
                       {{QStringLiteral("NumberIDX"), QStringLiteral("Number"), false},
                        {QStringLiteral("MatrixIDIDX"), QStringLiteral("MatrixID"), false}});
    createIndexedTable(QStringLiteral("qmxMatrices"),
                       QStringLiteral("CREATE TABLE qmxMatrices (ItemMatrixID varchar(200) not null, Number "
                                      "varchar(200) not null, StyleNumber varchar(30) NOT NULL, "
                                      "PRIMARY KEY(ItemMatrixID))"),
                       {{QStringLiteral("StyleIDX"), QStringLiteral("StyleNumber"), false},
                        {QStringLiteral("NumberID"), QStringLiteral("Number"), false}});
    createIndexedTable(QStringLiteral("qmxNativeDept"),
                       QStringLiteral("CREATE TABLE \"qmxNativeDept\" (DepartmentID INT NOT NULL, Department "
                                      "VARCHAR(200) NOT NULL, PRIMARY KEY(DepartmentID))"),
                       {});
    createIndexedTable(
        QStringLiteral("qmxNativeCat"),
        QStringLiteral("CREATE TABLE \"qmxNativeCat\" (CategoryID BIGINT NOT NULL, Category VARCHAR(200) "
                       "NOT NULL, Department VARCHAR(200) NOT NULL, DepartmentID BIGINT NOT NULL, NavID "
                       "VARCHAR(200) NOT NULL, PRIMARY KEY(CategoryID))"),
        {{QStringLiteral("NavIDIDX"), QStringLiteral("NavID"), false},
         {QStringLiteral("DepartmentIDX"), QStringLiteral("DepartmentID"), false}});
    return true;
}

bool TQuillSyncDAOPluginTGSPervasive::runs(const QString& sql)
{
    try {
        return execute(sql, {}, true);
    } catch (const db::EDatabaseError& e) {
        Debug(QStringLiteral("Probe failed: %s"), {e.message()}, 1);
        return false;
    }
}

int TQuillSyncDAOPluginTGSPervasive::GetTGSVersion()
{
    // Version 11 added the column TopSz; the two forms cover engines with TOP or with LIMIT.
    const bool hasTopSz = runs(QStringLiteral("SELECT TOP 1 TopSz FROM ItemDetail"))
                          || runs(QStringLiteral("SELECT TopSz FROM ItemDetail LIMIT 1"));
    return hasTopSz ? 11 : 10;
}

}  // namespace qmx

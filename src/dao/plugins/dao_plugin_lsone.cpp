/*
 * Installs the tables, columns and procedures that LS One needs on top of the SQL Server ones, and
 * builds the query for the store's mail details. CreateKexTable drives the installation, and its
 * order matters: columns come before the rows that use them, and the id map and its procedure
 * before the call that fills the map. Steps are guarded by tests for what is already there, so the
 * installer can run again on the same database.
 */
#include "dao/plugins/dao_plugin_lsone.h"

#include "dao/sql_session.h"
#include "platform/db/database_error.h"

namespace qmx
{
namespace
{

// A procedure that gives every key of a table that has no map row yet its map row. The
// names are passed as parameters and quoted inside the procedure, so that no caller can
// change the statement it runs.
QString keyMapProcedureBody(const QString& mapTable, const QString& remoteColumn, const QString& tableColumn)
{
    // For CURRENCY and CURRENCYCODE with the map quillmart_ids, the inner statement becomes INSERT
    // INTO quillmart_ids (QMRemoteID, QMTable) SELECT [CURRENCYCODE], @TableName FROM [CURRENCY],
    // limited to codes that have no row under that table name. The table name is used twice:
    // quoted as an identifier after FROM, and as a plain parameter for the value stored in the
    // map. The NOT IN test is what lets a repeated call add only new keys.
    return QStringLiteral(
               "@TableName nvarchar(100), @PrimaryKey nvarchar(150), @whereClause nvarchar(550) AS\n"
               "BEGIN\n"
               "  SELECT @TableName, @PrimaryKey, @whereClause;\n"
               "  DECLARE @sql nvarchar(max);\n"
               "  SET @sql = N'INSERT INTO %1 (%2, %3) SELECT ' + QUOTENAME(@PrimaryKey) + N', @TableName "
               "FROM ' + QUOTENAME(@TableName) + N' WHERE ' + QUOTENAME(@PrimaryKey) + N' NOT IN (SELECT %2 "
               "FROM %1 WHERE %3 =@TableName)';\n"
               "  EXEC sp_executesql @sql, N'@TableName nvarchar(100)', @TableName = @TableName;\n"
               "END")
        .arg(mapTable, remoteColumn, tableColumn);
}

}  // namespace

QString TQuillSyncDAOPluginLSONE::GetKexTableCreationSQL() const
{
    // DBTimestamp is a SQL Server timestamp column: the server gives it a new value on each insert
    // or update of the row, and no statement may set it.
    return QStringLiteral("CREATE TABLE ") + escapeTableName(KexTableName())
           + QStringLiteral(
               " (\n [ItemID] [int] IDENTITY (1, 1) NOT NULL,\n [LSOneItemMasterID] UNIQUEIDENTIFIER NOT "
               "NULL DEFAULT (0x0), DBTimestamp Timestamp )");
}

bool TQuillSyncDAOPluginLSONE::CreateKexTable()
{
    TQuillSyncDAOPluginMSSQL::CreateKexTable();

    // The attribute columns; the sub-category may stay empty here.
    const QString kex = KexTableName();
    // Serves a table that exists without this column. The default lets a NOT NULL column be added
    // to a table with rows, which then hold the zero GUID. The column must be there before the
    // insert below, which fills it.
    tryExecute(columnMissingTest(kex, QStringLiteral("LSOneItemMasterID")) + QStringLiteral(" ALTER TABLE ") + kex
                   + QStringLiteral(" ADD LSOneItemMasterID UNIQUEIDENTIFIER NOT NULL DEFAULT (0x0)"),
               true);
    addKexAttributes({"WebItem", "SpecialOffer", "Promotion", "WebPrice", "WebSalePrice", "Brand", "Rating",
                      "NewProduct", "Priority", "ReleaseDate", "LeadTime", "Theme", "Keywords"});
    tryExecute(columnMissingTest(kex, QStringLiteral("Kex_SubCategory")) + QStringLiteral(" ALTER TABLE dbo.") + kex
                   + QStringLiteral(" ADD Kex_SubCategory nvarchar(50) NULL"),
               true);
    tryExecute(
        columnMissingTest(QStringLiteral("Exchange"), QStringLiteral("LSOneOrderNumber"))
            + QStringLiteral(" ALTER TABLE Exchange ADD LSOneOrderNumber uniqueidentifier NOT NULL default (0x00)"),
        true);

    // One attribute row for every retail item that has none yet.
    tryExecute(QStringLiteral("INSERT INTO ") + kex
                   + QStringLiteral(" (LSOneItemMasterID )  SELECT MASTERID FROM "
                                    "RETAILITEM  WHERE MASTERID NOT IN (SELECT "
                                    "LSOneItemMasterID FROM ")
                   + kex + QStringLiteral(")  AND ITEMTYPE=0"),
               true);

    // The index is created only together with the table, so a change to it here does not reach a
    // database that already has quillmart_guids.
    if (!TableExists(QStringLiteral("quillmart_guids"))) {
        tryExecute(QStringLiteral("CREATE TABLE [dbo].[quillmart_guids] ( QMGUID bigint IDENTITY(1,1) NOT NULL,  "
                                  "QMRemoteGUID uniqueidentifier NOT NULL, QMParentGUID bigint not null default 0,\t"
                                  "QMGUIDTable nvarchar(50) NOT NULL )"),
                   true);
        // Unique over both columns: a GUID has at most one map row per source table, while the
        // same GUID may appear under two tables. The table name leads because the map procedure
        // filters on it.
        addIndex(QStringLiteral("quillmart_guids"), QStringLiteral("ix_quillmart_tableguids"),
                 QStringLiteral("QMGUIDTable, QMRemoteGUID"), true);
    }
    // Must come before the EXEC below, which writes into quillmart_ids.
    CreateQuillmartIDsTable();

    addStoredProcedure(
        QStringLiteral("sp_qmupdateidmap"),
        keyMapProcedureBody(QStringLiteral("quillmart_ids"), QStringLiteral("QMRemoteID"), QStringLiteral("QMTable")));
    addStoredProcedure(QStringLiteral("sp_qmupdateguidmap"),
                       keyMapProcedureBody(QStringLiteral("quillmart_guids"), QStringLiteral("QMRemoteGUID"),
                                           QStringLiteral("QMGUIDTable")));
    // Gives each currency code its map row during installation; codes mapped by an earlier run are
    // skipped.
    tryExecute(QStringLiteral("EXEC sp_qmupdateidmap 'CURRENCY', 'CURRENCYCODE', '';"), true);

    // UNIQUE(AccountNumber) allows one row per customer account, and the empty defaults let a row
    // be inserted with the account number alone.
    if (!TableExists(QStringLiteral("quillmart_CustomerMetaData"))) {
        tryExecute(QStringLiteral("CREATE TABLE quillmart_CustomerMetaData (  CustomerID int IDENTITY(1,1) NOT NULL, "
                                  "AccountNumber nvarchar(20) not null , CustomText1 nvarchar(30) not null default '', "
                                  "CustomText2 nvarchar(30) not null default '', CustomText3 nvarchar(30) not null "
                                  "default '', CustomText4 nvarchar(30) not null default '', CustomText5 nvarchar(130) "
                                  "not null default '', UNIQUE(AccountNumber)  );"),
                   true);
    }
    return true;
}

// Since an existing procedure is kept, a changed body does not reach databases that already have
// one under the same name.
void TQuillSyncDAOPluginLSONE::addStoredProcedure(const QString& name, const QString& body)
{
    try {
        const SqlRows found = session().open(
            QStringLiteral("SELECT name FROM sysobjects WHERE type = 'P' AND name = ") + escapeString(name), {});
        if (!found.isEmpty())
            return;
    } catch (const db::EDatabaseError& e) {
        // The creation below reports what is wrong with the database.
        Debug(QStringLiteral("Could not look for the procedure %s: %s"), {name, e.message()}, 1);
    }
    // SQL Server wants CREATE PROCEDURE first in its batch, so the existence test is a query of
    // its own and not a prefix as with the ALTER TABLE steps. The body follows the name directly
    // and therefore has to begin with the parameter list.
    tryExecute(QStringLiteral("CREATE PROCEDURE %s %s"), {escapeTableName(name), body}, true);
}

QString TQuillSyncDAOPluginLSONE::GetQmxMailStoreSQL() const
{
    const QString empty = escapeString(QString());
    // The inner join ties the store to the STOREID setting, so without that setting or a matching
    // store the query gives no row. Phone and e-mail use left joins, so a missing one leaves the
    // row in place and becomes an empty text. The fax is a constant empty text.
    return QStringLiteral("SELECT ") + topSQL(1)
           + QStringLiteral(
               "s.Name as StoreName, s.ADDRESS as StoreAddress1, s.STREET as StoreAddress2, s.CITY as "
               "StoreCity, s.STATE as StoreState, s.ZIPCODE as StoreZip, s.COUNTRY as StoreCountry, ")
           + isNullSQL(QStringLiteral("phone.[value]"), empty) + QStringLiteral(" as StorePhone, ") + empty
           + QStringLiteral(" as StoreFax, ") + isNullSQL(QStringLiteral("email.[value]"), empty)
           + QStringLiteral(
               " as StoreEmail FROM RBOSTORETABLE s INNER JOIN quillbay_applicationsettings sconfig ON "
               "sconfig.app='sync' AND sconfig.[key]='STOREID' AND s.STOREID=sconfig.[value] LEFT JOIN "
               "quillbay_applicationsettings phone ON phone.app='sync' AND phone.[key]='STOREPHONE' LEFT "
               "JOIN quillbay_applicationsettings email ON email.app='sync' AND email.[key]='STOREEMAIL'");
}

}  // namespace qmx

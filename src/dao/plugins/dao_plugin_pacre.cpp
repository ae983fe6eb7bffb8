#include "dao/plugins/dao_plugin_pacre.h"

namespace qmx
{

QString TQuillSyncDAOPluginPACRE::myName() const
{
    return QStringLiteral("PACRE:MSSQL");
}

bool TQuillSyncDAOPluginPACRE::CreateSyncDatabaseTables(const QString& imageDetailTable,
                                                        const QString& departmentTableName, bool verbose,
                                                        bool debugLogging)
{
    const bool result = TQuillSyncDAOPluginMSSQL::CreateSyncDatabaseTables(imageDetailTable, departmentTableName,
                                                                           verbose, debugLogging);
    addColumn(QStringLiteral("quillmart_weborderdetail"), QStringLiteral("barcode"), QStringLiteral("varchar(50)"),
              true);
    addColumn(QStringLiteral("quillmart_weborderdetail"), QStringLiteral("itemcomment"), QStringLiteral("varchar(250)"),
              true);
    return result;
}

QString TQuillSyncDAOPluginPACRE::GetWebOrderDetailColumnSQL(const QString& tableName) const
{
    const QString& t = tableName;
    return QStringLiteral(" ") + t + QStringLiteral(".ItemID as OrderItemID,") + QStringLiteral(" ") + t
           + QStringLiteral(".quantity as OrderItemQuantity,") + QStringLiteral(" (") + t
           + QStringLiteral(".description + CASE WHEN ") + columnLengthSQL(t + QStringLiteral(".itemcomment"))
           + QStringLiteral(" > 0 THEN ':'+") + t
           + QStringLiteral(".itemcomment ELSE '' END) as OrderItemDescription, ") + QStringLiteral(" ") + t
           + QStringLiteral(".price as OrderItemPrice,  ");
}

QString TQuillSyncDAOPluginPACRE::getPackingListItemsSQLByExchangeID(const QString& exchangeId,
                                                                     const QString& orderByClause) const
{
    // The id is written as a number, so no text can reach the statement through it.
    QString sql = QStringLiteral("SELECT COALESCE(barcode, ItemNum) as ItemLookupCode, ")
                  + GetWebOrderDetailColumnSQL(QStringLiteral("d")) + QStringLiteral(" '' as BinLocation ")
                  + QStringLiteral(" FROM quillmart_weborderdetail d")
                  + QStringLiteral(" LEFT JOIN quillbay_kextable p ON p.ItemID=d.itemid")
                  + QStringLiteral(" LEFT JOIN Inventory_Reference r ON p.ItemID=r.ID ")
                  + QStringLiteral(" WHERE weborderid=") + QString::number(exchangeId.trimmed().toLongLong());
    if (!orderByClause.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + orderByClause;
    return sql;
}

}  // namespace qmx

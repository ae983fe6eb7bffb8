#pragma once

#include "dao/plugins/dao_plugin_mssql.h"

namespace qmx
{

// PACRE keeps its data in a SQL Server database of its own layout; the program installs its
// tables as for Retail Management System and gives the order lines a barcode and a comment.
class TQuillSyncDAOPluginPACRE : public TQuillSyncDAOPluginMSSQL
{
public:
    using TQuillSyncDAOPluginMSSQL::TQuillSyncDAOPluginMSSQL;

    QString myName() const override;
    // The SQL Server installer, then the order lines' "barcode" and "itemcomment"; the result
    // is the installer's.
    bool CreateSyncDatabaseTables(const QString& imageDetailTable, const QString& departmentTableName, bool verbose,
                                  bool debugLogging) override;
    // The line's description followed by ":" and its comment when it has one.
    QString GetWebOrderDetailColumnSQL(const QString& tableName) const override;
    // Looked up by the line's barcode, else the item number.
    QString getPackingListItemsSQLByExchangeID(const QString& exchangeId, const QString& orderByClause) const override;
};

}  // namespace qmx

#pragma once

#include "dao/plugins/dao_plugin_mssql_base.h"

namespace qmx
{

// A SQL Server database that a mirroring process fills with a store's data. The installer adds
// the mirrored POS tables to the program's own, so that an empty database becomes a complete
// mirror.
class TQuillSyncDAOPluginMSSQLMirror : public TQuillSyncDAOPluginBaseMSSQL
{
public:
    using TQuillSyncDAOPluginBaseMSSQL::TQuillSyncDAOPluginBaseMSSQL;

    // The SQL Server installer, then the mirrored tables; the result is the installer's.
    bool CreateSyncDatabaseTables(const QString& imageDetailTable, const QString& departmentTableName, bool verbose,
                                  bool debugLogging) override;
    // The mirrored tables that are missing, and what the mirror's POS adds to the program's own.
    virtual void createStandaloneTables() = 0;
};

// The mirror of a QuickBooks POS store.
class TQuillSyncDAOPluginMSSQLQBPOS : public TQuillSyncDAOPluginMSSQLMirror
{
public:
    using TQuillSyncDAOPluginMSSQLMirror::TQuillSyncDAOPluginMSSQLMirror;

    QString myName() const override;
    QString GetKexTableCreationSQL() const override;
    // The SQL Server steps, then every product attribute the program knows.
    bool CreateKexTable() override;

    // The mirrored tables that are missing, the inbox columns of imported orders and the
    // tender rows; an existing tender row keeps its name.
    void createStandaloneTables() override;
};

// The mirror of a Retail Pro 9 store. The store's Oracle database is registered as the linked
// server "RPROODS".
class TQuillSyncDAOPluginMSSQLReproV9 : public TQuillSyncDAOPluginMSSQLMirror
{
public:
    using TQuillSyncDAOPluginMSSQLMirror::TQuillSyncDAOPluginMSSQLMirror;

    QString myName() const override;
    // "qmxKex".
    QString KexTableName() const override;
    // "qmx" + name.
    QString prefixNavTable(const QString& name) const override;
    // "qmx_<profile>_<table>", both normalised, for every profile name.
    QString formatInternalTableName(const QString& tableName, const QString& profileName) const override;
    QString GetKexTableCreationSQL() const override;
    QString getPackingListItemsSQLByExchangeID(const QString& exchangeId, const QString& orderByClause) const override;

    // The mirrored tables that are missing, then the inbox's order-number column.
    void createStandaloneTables() override;
    // The tender rows, the dynamic item quantities and the linked server with its login (a
    // setting of the program, see Keys).
    virtual void VersionDependantCreationRoutines();
};

}  // namespace qmx

#pragma once

#include "dao/dao_plugin_base.h"

namespace qmx {

// The SQL Server dialect and the installer of the program's own tables in a SQL Server POS
// database. Its tables are the reference schema that the other back ends follow in their
// own dialects. The plugins of the SQL Server mirrors and POS systems derive from it.
class TQuillSyncDAOPluginBaseMSSQL : public TQuillSyncDAOPluginBase {
public:
    using TQuillSyncDAOPluginBase::TQuillSyncDAOPluginBase;

    QString myName() const override;
    QString databaseType() const override;
    // Raises what the database raises.
    bool updateSyncProperty(const QString& key, const QString& value) override;
    bool CreateKexTable() override;
    bool CreateSyncDatabaseTables(const QString& imageDetailTable, const QString& departmentTableName, bool verbose,
                                  bool debugLogging) override;
    // Created, keyed and (for image tables) extended in one transaction: a failure leaves no
    // half-made table behind and raises to the caller.
    bool CreateCacheTable(const QString& tableName, const QString& checksumField, const QString& tableType,
                          const QString& realTableName, const std::optional<CacheKeyColumn>& posKey) override;
    QString escapeTableName(const QString& tableName) const override;
    QString escapeColumnName(const QString& columnName) const override;
    QString escapeString(const QString& text) const override;
    // ISO 8601 with the "T" ("yyyy-MM-ddThh:mm:ss"): the one form that datetime reads the same
    // under every login language and DATEFORMAT.
    QString formatDate(const QDateTime& date) const override;
    QString insertQmxMailSQL(const QString& mailTemplateName, int webOrderId, const QString& toEmail,
                             const QString& engineVars) const override;
    // Makes the key of a cache table a BIGINT, in one transaction; false (and the table as it
    // was) when a step fails.
    bool migrateSyncChecksumIDToInteger(const QString& tableName) override;
    // "<name> WITH (NOLOCK) ": callers append the next clause directly.
    QString withNoLock(const QString& escapedTableName) const override;
    // A server-side cursor when the program runs with the switch "useservercursor".
    void configureDataset(db::Dataset& dataset, TQMAppType appType) override;
    bool RenameTable(const QString& oldName, const QString& newName) override;
    bool addPrimaryKey(const QString& tableName, const QString& keyName) override;
    bool CreateProductNavigationTables(const QString& type) override;
    // The index is named "PK_<table>_<indexName>"; nothing happens when it exists.
    bool addIndex(const QString& tableName, const QString& indexName, const QString& keys, bool uniqueIndex) override;
    // "QmxSync_<profile>_<table>", or "Cartlane_<table>" for an empty profile name and for the
    // profile named exactly "Default".
    QString formatInternalTableName(const QString& tableName, const QString& profileName) const override;
    bool fieldIsInTable(const QString& fieldName, const QString& tableName) override;
    CacheKeyColumn cacheKeyColumn(const QString& cacheTableName, CacheKeyType declared) override;
    // A text key column whose collation is not the database's; nothing for any other.
    std::optional<CacheKeyColumn> posKeyColumn(const QString& tableName, const QString& columnName) override;
    // A text key of another collation than a POS key column of its own.
    std::optional<CacheKeyColumn> cacheKeyToMatch(const QString& cacheTableName, const CacheKeyColumn& posKey) override;
    QString keysMadeOneSQL(const QString& tableName, const QString& columnName, const CacheKeyColumn& collation,
                           const QString& keyAlias) const override;
    // In one transaction, the key column takes the collation with its primary key dropped and
    // added again; rolled back when refused.
    void matchCacheKeyToPosKey(const QString& cacheTableName, const CacheKeyColumn& posKey) override;
    // NotExists: the server plans it as an anti semi join by hash or merge.
    AntiJoinForm antiJoinForm() const override;
    QString getTablesColumnsSQL(const QStringList& tableNames) override;
    void createQmxMailTables() override;
    bool UpdateUnprocessedQuantityCount() override;
    bool dropColumn(const QString& tableName, const QString& columnName) override;
    TQuillDAOAttributeTypes getAttributeTypes() const override;
    // The column is always added as nullable; nothing happens when it exists.
    bool addColumn(const QString& tableName, const QString& columnName, const QString& columnType,
                   bool nullable) override;
    // Reads the order header from the order XML and stores it with updateWebOrderDetails.
    bool parseWebOrder(const TQuillmartWebOrder& insertedWebOrder) override;

    // --- The SQL Server branch. ---

    // The statement that creates the product-attribute table.
    virtual QString GetKexTableCreationSQL() const;
    // Creates the web-order header table, or adds what an older one lacks.
    virtual void CreateWebOrderDetailTable();
    // Inserts the header row of one order into quillmart_weborder, its values bound as
    // parameters and cut to the column sizes; false when the table is missing or the insert
    // fails.
    virtual bool updateWebOrderDetails(const TQuillmartWebOrderDetails& details);

protected:
    // Adds the columns of the named product attributes (lower-cased, trimmed) to the
    // product-attribute table when missing; unknown names add nothing.
    void addKexAttributes(const QStringList& names);
    // Every product attribute addKexAttributes knows.
    static const QStringList& allKexAttributes();
    // The web id map of the LS One and Navision plugins.
    void CreateQuillmartIDsTable();

    // "IF NOT EXISTS (SELECT * FROM dbo.sysobjects WHERE  id = object_id(N'<object>') AND
    // OBJECTPROPERTY(id, N'TableHasPrimaryKey') = 1)": the guard of every key statement.
    QString noPrimaryKeyTest(const QString& objectName) const;
    // "IF (SELECT  COLUMNPROPERTY(OBJECT_ID('<table>'), '<column>', 'AllowsNull')) IS NULL":
    // the guard of most column additions.
    QString columnMissingTest(const QString& tableName, const QString& columnName) const;

private:
    // "<guard> ALTER TABLE dbo.<t> ADD CONSTRAINT PK_<t> PRIMARY KEY CLUSTERED (<keys>)".
    QString dboPrimaryKeySQL(const QString& tableName, const QString& keys) const;
    // "<guard> ALTER TABLE <t> ADD <definition>", the definition beginning with the column.
    QString addMissingColumnSQL(const QString& tableName, const QString& columnName, const QString& definition) const;
    void installCustomButtons();
    void installWebOrderButton(bool newerPos);
    void installPackingSlipButton(bool newerPos);
    // Logs an installer step whose errors are let pass (a debug line).
    void logSkippedStep(const QString& step, const QString& message);
};

}  // namespace qmx

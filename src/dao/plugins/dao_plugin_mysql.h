#pragma once

#include "dao/dao_plugin_base.h"

namespace qmx {

// The MySQL (and MariaDB) dialect, catalogue and installer of the program's tables. Like the
// SQL Server branch it stores the parsed order header in its own table and keeps a settings
// table. It serves every MySQL or MariaDB database but an Ordorite shop's, which runs its
// one descendant.
class TQuillSyncDAOPluginBaseMYSQL : public TQuillSyncDAOPluginBase {
public:
    using TQuillSyncDAOPluginBase::TQuillSyncDAOPluginBase;

    QString myName() const override;
    QString databaseType() const override;
    // Inserts or replaces the row of application 'sync'; raises what the database raises.
    bool updateSyncProperty(const QString& key, const QString& value) override;
    // The product-attribute and navigation tables; false when a step failed.
    bool CreateKexTable() override;
    // Every step runs, also after a failed one; false when any step failed (each failure has
    // its red user-log line), so a lost server is not reported as an installed database.
    bool CreateSyncDatabaseTables(const QString& imageDetailTable, const QString& departmentTableName, bool verbose,
                                  bool debugLogging) override;
    // False when the table could not be created (or given its picture column).
    bool CreateCacheTable(const QString& tableName, const QString& checksumField, const QString& tableType,
                          const QString& realTableName, const std::optional<CacheKeyColumn>& posKey) override;
    QString columnLengthSQL(const QString& columnName) const override;
    QString escapeTableName(const QString& tableName) const override;
    QString escapeColumnName(const QString& columnName) const override;
    bool supportsLimit() const override;
    // Each statement is a round trip to the server, which costs the client more than the rows do:
    // 1000 rows for an INSERT or DELETE, a block of the largest size the options offer; 100 for
    // an UPDATE, whose CASE the server tries key by key.
    int cacheRowsPerStatement() const override;
    int cacheRowsPerUpdate() const override;
    // Cache keys stay varchar(250): false.
    bool migrateSyncChecksumIDToInteger(const QString& tableName) override;
    bool RenameTable(const QString& oldName, const QString& newName) override;
    bool hasPrimaryKey(const QString& tableName) override;
    // Adds "PK_<table>" on the key unless the table has a primary key; false when refused.
    bool addPrimaryKey(const QString& tableName, const QString& keyName) override;
    // False when a step failed.
    bool CreateProductNavigationTables(const QString& type) override;
    // Creates the index "PK_<table>_<index>" unless it exists.
    bool addIndex(const QString& tableName, const QString& indexName, const QString& keys, bool uniqueIndex) override;
    // "QmxSync_<profile>_<table>", or "Cartlane_<table>" for an empty profile name.
    QString formatInternalTableName(const QString& tableName, const QString& profileName) const override;
    bool fieldIsInTable(const QString& fieldName, const QString& tableName) override;
    QString getTablesColumnsSQL(const QStringList& tableNames) override;
    void createQmxMailTables() override;
    // Single quotes and backslashes escaped, so that any text is stored unchanged.
    QString escapeString(const QString& text) const override;
    bool UpdateUnprocessedQuantityCount() override;
    TQuillDAOAttributeTypes getAttributeTypes() const override;
    // Stores the order header taken from the order XML.
    bool parseWebOrder(const TQuillmartWebOrder& insertedWebOrder) override;

    QString isNullSQL(const QString& expression, const QString& replacement) const override;
    QString convertToTextSQL(const QString& expression) const override;
    QString convertToDateTimeSQL(const QString& expression) const override;
    QString currentDateTimeSQL() const override;
    // "..." and '...' are literals with backslash escapes, `name`, "#" and "-- " comments.
    db::SqlSyntax sqlSyntax() const override;
    // "CONCAT(a, b)".
    QString concatenationSQL(const QStringList& parts) const override;
    CacheKeyColumn cacheKeyColumn(const QString& cacheTableName, CacheKeyType declared) override;
    // "CONVERT(x USING <set>) COLLATE <collation>" for a text key: a bare CAST takes the
    // connection's collation, which either makes the server scan the cache table at every row
    // or refuses the join ("Illegal mix of collations").
    QString castToCacheKeySQL(const QString& posKeyExpression, const CacheKeyColumn& keyColumn) const override;
    // IndexedJoin: the server has no hash join, a NOT EXISTS may be planned as a subquery
    // materialised into a temporary table, and a left join on an index is planned as it reads.
    AntiJoinForm antiJoinForm() const override;
    std::optional<CacheKeyColumn> posKeyColumn(const QString& tableName, const QString& columnName) override;
    // A key of another character set or collation than a POS key column of its own.
    std::optional<CacheKeyColumn> cacheKeyToMatch(const QString& cacheTableName, const CacheKeyColumn& posKey) override;
    QString keysMadeOneSQL(const QString& tableName, const QString& columnName, const CacheKeyColumn& collation,
                           const QString& keyAlias) const override;
    // Converts the key column in place: MODIFY keeps the primary key.
    void matchCacheKeyToPosKey(const QString& cacheTableName, const CacheKeyColumn& posKey) override;
    // The cache key in the column's own type: an integer for an integer column (compared with a
    // text key, the server compares both as doubles, row by row), in the column's character set
    // and collation for a text column.
    std::optional<QString> cacheKeyForPosIndex(const QString& tableName, const QString& columnName,
                                               const QString& cacheKeyExpression) override;

    // --- The MySQL branch, in the order of the SQL Server branch. ---

    virtual QString GetKexTableCreationSQL() const;
    // Creates the web-order header table when it is missing.
    virtual void CreateWebOrderDetailTable();
    // Inserts the header row when the table exists; false when it is missing or refused.
    virtual bool updateWebOrderDetails(const TQuillmartWebOrderDetails& details);

private:
    // Whether a query of the catalogue returns a row; database errors propagate.
    bool catalogueHasRow(const QString& sql);
    // Each runs its statement only when needed, as a tolerant step.
    void createWhenMissing(const QString& tableName, const QString& createStatement);
    void createMailTables();
};

// The plugin of Ordorite shops.
class TQuillSyncDAOPluginOrdorite : public TQuillSyncDAOPluginBaseMYSQL {
public:
    using TQuillSyncDAOPluginBaseMYSQL::TQuillSyncDAOPluginBaseMYSQL;

    QString myName() const override;
};

}  // namespace qmx

#pragma once

#include "dao/dao_plugin_base.h"

namespace qmx {

// The Retail Pro 8 mirror: a SQLite file with a copy of the store's items, customers,
// departments, taxes and tenders beside the program's own tables. The installer creates the
// mirror's POS tables too, so an empty file becomes a complete mirror. SQLite has no catalogue
// view with the column types the dialogs expect, so the plugin keeps its own (_TableColumns),
// filled from PRAGMA table_info.
class TQuillSyncDAOPluginSQLiteReproV8 : public TQuillSyncDAOPluginBase {
public:
    using TQuillSyncDAOPluginBase::TQuillSyncDAOPluginBase;

    // The type code ("xtype") and length the catalogue gives a declared column type.
    struct ColumnType {
        int code;
        int length;
        bool operator==(const ColumnType&) const = default;
    };
    static ColumnType detectColumnTypeAndLength(const QString& declaredType);

    QString generateQmxMailOrderInsertionSQL(const TQuillmartWebOrder& order) const override;
    QString myName() const override;
    QString databaseType() const override;
    QString KexTableName() const override;
    // The product-attribute and navigation tables; false when a step failed.
    bool CreateKexTable() override;
    // Every step runs, also after a failed one; false when any step failed (each failure has
    // its red user-log line), so a read-only or locked mirror is not reported as installed.
    bool CreateSyncDatabaseTables(const QString& imageDetailTable, const QString& departmentTableName, bool verbose,
                                  bool debugLogging) override;
    // False when the table could not be created (or given its picture column).
    bool CreateCacheTable(const QString& tableName, const QString& checksumField, const QString& tableType,
                          const QString& realTableName, const std::optional<CacheKeyColumn>& posKey) override;
    QString columnLengthSQL(const QString& columnName) const override;
    // "[name]"; a name holding "]" (which brackets cannot carry) is double-quoted instead.
    QString escapeTableName(const QString& tableName) const override;
    QString escapeColumnName(const QString& columnName) const override;
    bool supportsRightOuterJoin() const override;
    bool supportsLimit() const override;
    // 1000: a block of the largest size the options offer in one statement.
    int cacheRowsPerStatement() const override;
    // "UPDATE t SET c=v.column2,... FROM (VALUES (?,?,...),...) AS v WHERE t.CheckSumID=v.column1":
    // one look-up in the key's index per row (a CASE over the keys would try them in turn).
    QString cacheUpdateFromRowsSQL(const QString& escapedCacheTable, const QStringList& columns,
                                   int rows) const override;
    // SQLite declares keys only in CREATE TABLE: false, with a debug line.
    bool addPrimaryKey(const QString& tableName, const QString& keyName) override;
    bool addIndex(const QString& tableName, const QString& indexName, const QString& keys, bool uniqueIndex) override;
    // "qmx_<profile>_<table>", both normalised.
    QString formatInternalTableName(const QString& tableName, const QString& profileName) const override;
    // From PRAGMA table_info, names compared without regard to case.
    bool fieldIsInTable(const QString& fieldName, const QString& tableName) override;
    // Refreshes the rows of the tables in _TableColumns and returns the select of them; raises
    // when the database refuses the refresh.
    QString getTablesColumnsSQL(const QStringList& tableNames) override;
    void createQmxMailTables() override;
    QString escapeString(const QString& text) const override;
    bool UpdateUnprocessedQuantityCount() override;
    QString getPackingListItemsSQLByExchangeID(const QString& exchangeId, const QString& orderByClause) const override;
    TQuillDAOAttributeTypes getAttributeTypes() const override;

    QString isNullSQL(const QString& expression, const QString& replacement) const override;
    QString convertToTextSQL(const QString& expression) const override;
    QString convertToDateTimeSQL(const QString& expression) const override;
    QString currentDateTimeSQL() const override;
    // [name] without an escape, `name`, "--" to a line feed, block comments that do not nest.
    db::SqlSyntax sqlSyntax() const override;
    // "(a || b)".
    QString concatenationSQL(const QStringList& parts) const override;
    // The key's declared type from the table's columns; its affinity chooses the cast, as a
    // cast into another affinity converts the column at every row and so scans the cache table.
    CacheKeyColumn cacheKeyColumn(const QString& cacheTableName, CacheKeyType declared) override;
    QString castToCacheKeySQL(const QString& posKeyExpression, const CacheKeyColumn& keyColumn) const override;
    // IndexedNotExists: a correlated NOT EXISTS seeks the POS key's index once per cached key.
    AntiJoinForm antiJoinForm() const override;
    // The cache key as it is: the column's affinity converts it, as the column's rows were cast.
    // The index is the table's rowid (an INTEGER PRIMARY KEY) or one whose first column it is.
    std::optional<QString> cacheKeyForPosIndex(const QString& tableName, const QString& columnName,
                                               const QString& cacheKeyExpression) override;

    // --- The SQLite branch. ---

    // What follows the key column of the mirrored Item and Customer tables.
    virtual QString GetPrimaryKeyDefinition() const;
    // The mirror's POS tables; a failed step leaves its debug line.
    virtual void createStandaloneTables();
    // The rows and columns that depend on the Retail Pro version.
    virtual void VersionDependantCreationRoutines();

protected:

private:
    void createMailTables();
    void createProductNavTable(const QString& name);
    void createTableColumnsTable();
};

// The Retail Pro 9 mirror: more tables and columns, other tender rows, Item and Customer keyed
// by their numbers.
class TQuillSyncDAOPluginSQLiteReproV9 : public TQuillSyncDAOPluginSQLiteReproV8 {
public:
    using TQuillSyncDAOPluginSQLiteReproV8::TQuillSyncDAOPluginSQLiteReproV8;

    QString myName() const override;
    QString GetPrimaryKeyDefinition() const override;
    void createStandaloneTables() override;
    void VersionDependantCreationRoutines() override;
};

}  // namespace qmx

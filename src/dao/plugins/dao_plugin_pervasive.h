#pragma once

#include "dao/dao_plugin_base.h"

#include <QList>
#include <tuple>

namespace qmx {

// The Pervasive.SQL dialect shared by the WindWard S5 and The General Store plugins:
// double-quoted names, index tests through psp_indexes, a catalogue over dbo.fSQLColumns,
// cache tables named by a CRC, a longer command time-out and its own image select. It is
// not used on its own: myName and the two installers stay for the plugins to supply.
class TQuillSyncDAOPluginBasePervasive : public TQuillSyncDAOPluginBase {
public:
    using TQuillSyncDAOPluginBase::TQuillSyncDAOPluginBase;

    QString getInternalTablePrefix() const override;  // "Qmx_"
    QString databaseType() const override;
    QString KexTableName() const override;
    // The image select with the cache checksum selected directly and grouped on.
    bool loadSelectQuery(const QString& qualifiedChecksumField, const QString& cacheTable, QString& sql,
                         TQuillSelectQueryType queryType) override;
    // False (with a debug line) when the table could not be created.
    bool CreateCacheTable(const QString& tableName, const QString& checksumField, const QString& tableType,
                          const QString& realTableName, const std::optional<CacheKeyColumn>& posKey) override;
    QString columnLengthSQL(const QString& columnName) const override;
    QString escapeTableName(const QString& tableName) const override;
    QString escapeColumnName(const QString& columnName) const override;
    int getDefaultCommandTimeout() const override;  // 50 seconds
    // Nothing: datasets keep the cursor they have.
    void configureDataset(db::Dataset& dataset, TQMAppType appType) override;
    // Whether the table has any index at all. Database errors propagate.
    bool hasPrimaryKey(const QString& tableName) override;
    // A unique index "PK_<table>" on the key unless the table has an index; false when refused
    // or when the index test fails.
    bool addPrimaryKey(const QString& tableName, const QString& keyName) override;
    // Creates the index unless it exists under its name or the older "I<table><index>"; false
    // when refused or when the index test fails.
    bool addIndex(const QString& tableName, const QString& indexName, const QString& keys, bool uniqueIndex) override;
    // Prefix + CRC-32 of "<profile>_<table>", both normalised.
    QString formatInternalTableName(const QString& tableName, const QString& profileName) const override;
    QString getTableColumnsSQL(const QString& tableName) override;
    QString getTablesColumnsSQL(const QStringList& tableNames) override;
    // Failures are debug lines.
    void createQmxMailTables() override;
    QString escapeString(const QString& text) const override;
    // "quillbay_mailertemplates" (exact) becomes prefix + "MailTemplates".
    QString getTableName(const QString& tableName) const override;
    // The expression as text unless the field is an integer or the native provider serves.
    QString checksumToString(const QString& checksum, db::FieldKind dataType) const override;
    QString caseInsensitiveColumn(const QString& value) const override;
    bool dropColumn(const QString& tableName, const QString& columnName) override;
    TQuillDAOAttributeTypes getAttributeTypes() const override;
    // "ALTER TABLE "t" ADD COLUMN "col" type", with NOT NULL unless nullable.
    bool addColumn(const QString& tableName, const QString& columnName, const QString& columnType,
                   bool nullable) override;
    bool RefreshDatasetAfterBatchCommit() override;

    QString isNullSQL(const QString& expression, const QString& replacement) const override;
    QString convertToTextSQL(const QString& expression) const override;
    QString convertToDateTimeSQL(const QString& expression) const override;
    QString currentDateTimeSQL() const override;
    // Standard SQL: "name", no [name], block comments that do not nest.
    db::SqlSyntax sqlSyntax() const override;
    // Unchanged: the cache key's type follows the real table, not the key type asked for.
    QString castToCacheKeySQL(const QString& posKeyExpression, const CacheKeyColumn& keyColumn) const override;

    // Whether the connection goes through the native Pervasive OLE DB provider.
    bool usingNativeDriver() const;

protected:
    // The steps both installers share; the debug-log table only where asked for.
    bool installSyncTables(bool withDebugLogTable);
    // Creates the table when missing and gives it its key (none for an empty key column);
    // failures go to the user log.
    void createifNotExists(const QString& tableName, const QString& creationSql,
                           const QString& keyColumn = QStringLiteral("ID"));
    // Creates the product-attribute table when missing, with the installers' debug lines.
    void createKexTableWhenMissing(const QString& creationSql);

private:
    // The catalogue select of one table.
    QString getTableColumnSQL(const QString& tableName) const;
};

// WindWard S5 shops.
class TQuillSyncDAOPluginWindWardS5Pervasive : public TQuillSyncDAOPluginBasePervasive {
public:
    using TQuillSyncDAOPluginBasePervasive::TQuillSyncDAOPluginBasePervasive;

    QString getInternalTablePrefix() const override;  // "qmx"
    QString myName() const override;
    bool CreateKexTable() override;
    bool CreateSyncDatabaseTables(const QString& imageDetailTable, const QString& departmentTableName, bool verbose,
                                  bool debugLogging) override;
    bool CreateProductNavigationTables(const QString& type) override;
    // The navigation tables' names (any case), then the mapping of the Pervasive base.
    QString getTableName(const QString& tableName) const override;
};

// The General Store shops, and every connection no other plugin claims.
class TQuillSyncDAOPluginTGSPervasive : public TQuillSyncDAOPluginBasePervasive {
public:
    using TQuillSyncDAOPluginBasePervasive::TQuillSyncDAOPluginBasePervasive;

    QString myName() const override;
    bool CreateKexTable() override;
    bool CreateSyncDatabaseTables(const QString& imageDetailTable, const QString& departmentTableName, bool verbose,
                                  bool debugLogging) override;
    // 11 when ItemDetail has the column TopSz, else 10.
    int GetTGSVersion() override;

private:
    // Creates the table when missing, then its indexes (every run).
    void createIndexedTable(const QString& tableName, const QString& creationSql,
                            const QList<std::tuple<QString, QString, bool>>& indexes);
    // Whether the query runs; a failure is the answer, not a fault: a debug line only.
    bool runs(const QString& sql);
};

}  // namespace qmx

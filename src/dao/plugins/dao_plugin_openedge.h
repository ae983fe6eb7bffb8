#pragma once

#include "dao/dao_plugin_base.h"

namespace qmx {

// UnifyPOS shops on an OpenEdge database. OpenEdge has no identity columns: every table the
// program numbers itself gets a sequence and a Java before-insert trigger, and the order
// inbox takes the web order's id as its key. Dates the plugin writes are Unix seconds, so
// every date literal is a bare number and every date column it creates is BIGINT.
class TQuillSyncDAOPluginOpenProgress : public TQuillSyncDAOPluginBase {
public:
    using TQuillSyncDAOPluginBase::TQuillSyncDAOPluginBase;

    // The queue rows of the thank-you templates for the order just inserted, which has the
    // web store's order id as its inbox key.
    QString generateQmxMailOrderInsertionSQL(const TQuillmartWebOrder& order) const override;
    QString myName() const override;
    QString databaseType() const override;
    QString KexTableName() const override;
    // Creates and upgrades the product-attribute table and the navigation and item tables.
    bool CreateKexTable() override;
    // Failures are logged in purple and the next step runs; false only when the debug-log
    // table or the order inbox could not be created.
    bool CreateSyncDatabaseTables(const QString& imageDetailTable, const QString& departmentTableName, bool verbose,
                                  bool debugLogging) override;
    // False (with a debug line) when the table could not be created.
    bool CreateCacheTable(const QString& tableName, const QString& checksumField, const QString& tableType,
                          const QString& realTableName, const std::optional<CacheKeyColumn>& posKey) override;
    QString columnLengthSQL(const QString& columnName) const override;
    // Plain names as they are; any other name between double quotes.
    QString escapeTableName(const QString& tableName) const override;
    QString escapeColumnName(const QString& columnName) const override;
    // The tables of the PUB schema.
    bool GetTableNames(QStringList& tableList) override;
    bool supportsRightOuterJoin() const override;
    void configureDataset(db::Dataset& dataset, TQMAppType appType) override;
    // Nothing: every key is declared in its CREATE TABLE. True.
    bool addPrimaryKey(const QString& tableName, const QString& keyName) override;
    // The unique flag is not used; false when refused.
    bool addIndex(const QString& tableName, const QString& indexName, const QString& keys, bool uniqueIndex) override;
    // "Qmx_<CRC-32 of the profile>_<table>".
    QString formatInternalTableName(const QString& tableName, const QString& profileName) const override;
    QString getTablesColumnsSQL(const QStringList& tableNames) override;
    void createQmxMailTables() override;
    QString escapeString(const QString& text) const override;
    // Unix seconds, unquoted; "NULL" for an invalid date.
    QString formatDate(const QDateTime& date) const override;
    QString connectionPresentSQL() const override;
    TQuillDAOAttributeTypes getAttributeTypes() const override;
    // "ALTER TABLE t ADD "col" type", with NOT NULL unless nullable.
    bool addColumn(const QString& tableName, const QString& columnName, const QString& columnType,
                   bool nullable) override;
    // The inbox row with the web order's id as its key and its times in Unix seconds; an
    // order without a valid date is refused.
    int insertInboxRow(const TQuillmartWebOrder& webOrder) override;
    // Copies changed department numbers from the product-attribute table to Item.
    void DoPostCommitKexTransaction() override;
    // Copies changed descriptions and department numbers from Item to the product-attribute
    // table.
    void DoKexBeforeLoadItems() override;

    QString isNullSQL(const QString& expression, const QString& replacement) const override;
    QString convertToTextSQL(const QString& expression) const override;
    // Unchanged: the change stamps this back end compares are Unix seconds.
    QString convertToDateTimeSQL(const QString& expression) const override;
    // Now as Unix seconds.
    QString currentDateTimeSQL() const override;
    // Now as the text of its Unix seconds.
    QString debugLogDateSQL() const override;
    // Its logdata is a CLOB.
    int debugLogTextWidth() const override;
    // Standard SQL: "name", no [name], block comments that do not nest.
    db::SqlSyntax sqlSyntax() const override;
    // "(a || b)".
    QString concatenationSQL(const QStringList& parts) const override;
    // Unchanged: the cache key's type follows the table kind, not the key type asked for.
    QString castToCacheKeySQL(const QString& posKeyExpression, const CacheKeyColumn& keyColumn) const override;

    // Seconds since 1970-01-01 00:00 of the date's own clock reading (no time-zone change).
    static qint64 unixSeconds(const QDateTime& date);
    // The text padded with blanks in front to 3 characters, as UnifyPOS keeps sub-department
    // numbers.
    static QString UnifyRPad(const QString& text);

private:
    // A sequence "<table>_seq" and a before-insert trigger "<table>_trigger" that numbers rows
    // inserted with a key of 1 or less; the key must be the table's first column. Never
    // raises; failures other than "already exist" go to the user log.
    void AddAutoIncrementingColumn(const QString& tableName);
    void LogExceptionIfDoesNotContain(const QString& filter, const QString& message);
    // Creates the table when missing, then (re)attempts its numbering.
    void createifNotExists(const QString& tableName, const QString& creationSql);
    // Adds the product-attribute columns an older table lacks.
    void upgradeKexTable();
};

}  // namespace qmx

#pragma once

#include "common/keys.h"
#include "dao/dao_types.h"
#include "platform/db/sql_syntax.h"
#include "foundation/log_types.h"
#include "platform/db/field_kind.h"
#include "platform/db/statement.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <optional>

namespace qmx {

namespace db {
class Dataset;
}
class SqlSession;
class TqmAppDebugger;

// Everything that depends on the kind of POS database: the SQL dialect, catalogue queries,
// the installer of the program's own tables, the order-inbox insert and the cache-table
// names. One plugin at a time serves the facade (TQuillSyncDAOBase), which owns it; a plugin
// holds no state beyond its collaborators and works on the session as it is.
//
// Plugins add no constructor of their own (inherit this one). Every statement runs through
// execute or tryExecute, which log it with its secrets masked.
class TQuillSyncDAOPluginBase {
public:
    using Clock = std::function<QDateTime()>;

    // The session, the debug log and the facade's table-exists test, none owned, and the
    // program's built-in keys (the project defaults unless given).
    TQuillSyncDAOPluginBase(SqlSession& session, TqmAppDebugger& debugger, TQuillSyncDAOFuncExists tableExists,
                            Keys keys = Keys());
    virtual ~TQuillSyncDAOPluginBase();
    TQuillSyncDAOPluginBase(const TQuillSyncDAOPluginBase&) = delete;
    TQuillSyncDAOPluginBase& operator=(const TQuillSyncDAOPluginBase&) = delete;

    // The user-log sink; unset (nothing is written) until the facade hands its sink over.
    const TQuillLogFunction& Logger() const { return m_logger; }
    void SetLogger(TQuillLogFunction logger) { m_logger = std::move(logger); }
    // The time the statements of the plugin call "now"; tests fix it.
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // --- The plugin contract, in its fixed order. ---

    // The statement that queues the thank-you mails of the order just inserted.
    virtual QString generateQmxMailOrderInsertionSQL(const TQuillmartWebOrder& order) const;
    // Prefix of the program's navigation tables: "Quillmart_".
    virtual QString getInternalTablePrefix() const;
    // The plugin's name in log and debug lines.
    virtual QString myName() const = 0;
    // "UNKNOWN".
    virtual QString databaseType() const;
    // The product-attribute table: "quillbay_kextable".
    virtual QString KexTableName() const;
    // Nothing; the facade does not call it.
    virtual void initialize();
    // Stores one settings row; false (nothing stored).
    virtual bool updateSyncProperty(const QString& key, const QString& value);
    // Select-list fragment of the order-line columns of the packing list.
    virtual QString GetWebOrderDetailColumnSQL(const QString& tableName) const;
    // Creates or upgrades the product-attribute table.
    virtual bool CreateKexTable() = 0;
    // Tolerant "DROP TABLE" of the escaped name, logged.
    virtual bool DropTable(const QString& tableName);
    // The back end's store-address query; empty (none).
    virtual QString GetQmxMailStoreSQL() const;
    // A select the plugin builds itself; false: the caller builds it.
    virtual bool loadSelectQuery(const QString& qualifiedChecksumField, const QString& cacheTable, QString& sql,
                                 TQuillSelectQueryType queryType);
    // Removes what the installer added to the POS database (its tables stay); true: the installers
    // of most back ends add nothing else.
    virtual bool ExecuteDatabaseUninstall();
    // Empty; no caller.
    virtual QString insertQmxMailSQL(const QString& mailTemplateName, int webOrderId, const QString& toEmail,
                                     const QString& engineVars) const;
    // The installer of the program's tables.
    virtual bool CreateSyncDatabaseTables(const QString& imageDetailTable, const QString& departmentTableName,
                                          bool verbose, bool debugLogging) = 0;
    // Creates one checksum cache table; a text key column takes the character set and collation of
    // the POS key column (posKey, from posKeyColumn) where the back end has them per column, so that
    // keys the POS tells apart never share a cache row.
    virtual bool CreateCacheTable(const QString& tableName, const QString& checksumField, const QString& tableType,
                                  const QString& realTableName, const std::optional<CacheKeyColumn>& posKey) = 0;
    // "LEN(" + convertToTextSQL(column) + ")".
    virtual QString columnLengthSQL(const QString& columnName) const;
    virtual QString escapeTableName(const QString& tableName) const = 0;
    virtual QString escapeColumnName(const QString& columnName) const = 0;
    // Fills the list with the database's tables; false: the facade asks the connection.
    virtual bool GetTableNames(QStringList& tableList);
    virtual bool supportsRightOuterJoin() const;  // true
    virtual bool supportsLimit() const;           // false
    // How many cache rows one INSERT (a VALUES list of rows) or DELETE (an IN list of keys) may
    // write; 1: a statement per row.
    virtual int cacheRowsPerStatement() const;
    // The same for an UPDATE (cacheUpdateFromRowsSQL, else a CASE over the keys and an IN list of
    // them); cacheRowsPerStatement.
    virtual int cacheRowsPerUpdate() const;
    // An UPDATE of the cache table's columns from `rows` rows of '?' places, each the key and then
    // the columns' values in order, joined on the key; empty (the base) where the back end has
    // no such form.
    virtual QString cacheUpdateFromRowsSQL(const QString& escapedCacheTable, const QStringList& columns,
                                           int rows) const;
    virtual int getDefaultCommandTimeout() const; // 30 seconds
    // getInternalTablePrefix + name.
    virtual QString prefixNavTable(const QString& name) const;
    // 0; no caller.
    virtual int GetTGSVersion();
    // Turns a cache table's text key into a 64-bit integer; false (not done).
    virtual bool migrateSyncChecksumIDToInteger(const QString& tableName);
    // The escaped name with the back end's no-lock hint; unchanged (no hint).
    virtual QString withNoLock(const QString& escapedTableName) const;
    // Client-side cursor.
    virtual void configureDataset(db::Dataset& dataset, TQMAppType appType);
    // False; no caller.
    virtual bool RenameTable(const QString& oldName, const QString& newName);
    // Nothing; no caller.
    virtual void afterKexDatasetOpens(db::Dataset& dataset);
    // The select of the mail-queue rows due for sending (":NumRetries" and ":Status" to bind).
    virtual QString getMailerQuerySQL() const;
    // False.
    virtual bool hasPrimaryKey(const QString& tableName);
    virtual bool addPrimaryKey(const QString& tableName, const QString& keyName) = 0;
    // False.
    virtual bool CreateProductNavigationTables(const QString& type);
    virtual bool addIndex(const QString& tableName, const QString& indexName, const QString& keys,
                          bool uniqueIndex) = 0;
    // "Qmx<profile>_<table>", both normalised.
    virtual QString formatInternalTableName(const QString& tableName, const QString& profileName) const;
    // Whether getTableColumnsSQL(table) returns a row whose "name" is the field.
    virtual bool fieldIsInTable(const QString& fieldName, const QString& tableName);
    // Catalogue queries with the columns "name", "table_name" and "type" (and "xtype", "length");
    // one table's is getTablesColumnsSQL of the one name.
    virtual QString getTableColumnsSQL(const QString& tableName);
    virtual QString getTablesColumnsSQL(const QStringList& tableNames) = 0;
    // Creates the mail-queue and template tables; nothing.
    virtual void createQmxMailTables();
    // The text as a string literal of the back end.
    virtual QString escapeString(const QString& text) const = 0;
    // The physical name of a logical table; unchanged.
    virtual QString getTableName(const QString& tableName) const;
    // Recounts the kex table's quantities on web orders not yet processed; false where the back
    // end keeps none (here). Raises what the database refused. The facade asks only when the kex
    // table is there.
    virtual bool UpdateUnprocessedQuantityCount();
    // escapeString of the date as "yyyy-MM-dd hh:mm:ss".
    virtual QString formatDate(const QDateTime& date) const;
    // The checksum expression as text; unchanged.
    virtual QString checksumToString(const QString& checksum, db::FieldKind dataType) const;
    // "SELECT 0".
    virtual QString connectionPresentSQL() const;
    // Packing-list select of one order; no caller.
    virtual QString getPackingListItemsSQLByExchangeID(const QString& exchangeId, const QString& orderByClause) const;
    // Unchanged; no caller.
    virtual QString caseInsensitiveColumn(const QString& value) const;
    // "ALTER TABLE t DROP COLUMN c"; database errors propagate.
    virtual bool dropColumn(const QString& tableName, const QString& columnName);
    virtual TQuillDAOAttributeTypes getAttributeTypes() const = 0;
    // Adds a column when it is missing (fieldIsInTable), always as NULL; database errors propagate.
    virtual bool addColumn(const QString& tableName, const QString& columnName, const QString& columnType,
                           bool nullable);
    // The order-inbox insert, then the thank-you mails when the order asks for them; false when
    // refused, never raises. Why it was refused goes to *refusal when given (the caller tells it
    // with what became of the order), else to the log in red.
    virtual bool insertWebOrder(const TQuillmartWebOrder& webOrder, WebOrderRefusal* refusal = nullptr);
    // Nothing; no caller.
    virtual void DoPostCommitKexTransaction();
    virtual void DoKexBeforeLoadItems();
    // True; no caller.
    virtual bool RefreshDatasetAfterBatchCommit();
    // Stores the order header; false (not stored).
    virtual bool parseWebOrder(const TQuillmartWebOrder& insertedWebOrder);

    // --- Dialect fragments of the SQL that all back ends share (SQL Server forms here). ---

    // "ISNULL(expression, replacement)".
    virtual QString isNullSQL(const QString& expression, const QString& replacement) const;
    // "CONVERT(nvarchar," + expression + ")".
    virtual QString convertToTextSQL(const QString& expression) const;
    // "CONVERT(smalldatetime, " + expression + ")".
    virtual QString convertToDateTimeSQL(const QString& expression) const;
    // "GETDATE()".
    virtual QString currentDateTimeSQL() const;
    // The logdate of a row of the database debug log: currentDateTimeSQL.
    virtual QString debugLogDateSQL() const;
    // The width of the debug log's logdata column as the installer makes it (2000 characters);
    // 0 for a column of any length.
    virtual int debugLogTextWidth() const;
    // How the back end reads the text of a statement (SQL Server's reading).
    virtual db::SqlSyntax sqlSyntax() const;
    // The text expressions joined into one text: "(a + b)".
    virtual QString concatenationSQL(const QStringList& parts) const;
    // Row limits: "TOP n " after SELECT, or " LIMIT n" at the end when supportsLimit.
    virtual QString topSQL(int rows) const;
    virtual QString limitSQL(int rows) const;
    // The key column of a cache table as the catalogue describes it; only the declared type (the
    // table definition's) where the back end's catalogue is not read, as here, or does not know
    // the table. One catalogue query per call.
    virtual CacheKeyColumn cacheKeyColumn(const QString& cacheTableName, CacheKeyType declared);
    // A POS key cast into the cache key column's own type, so that joins with the cache table
    // seek on its key index: "CAST(x AS nvarchar(250))" or "CAST(x AS BIGINT)" by the declared
    // type, or the catalogue's type and length.
    virtual QString castToCacheKeySQL(const QString& posKeyExpression, const CacheKeyColumn& keyColumn) const;
    // The form of the remove statement's anti-join; KeyList.
    virtual AntiJoinForm antiJoinForm() const;
    // The cache key as the POS table's column meets it on an index that leads with the column;
    // nothing when no index does (or the catalogue is not read, as here).
    virtual std::optional<QString> cacheKeyForPosIndex(const QString& tableName, const QString& columnName,
                                                       const QString& cacheKeyExpression);

    // The POS table's key column as the catalogue describes it, where its character set or
    // collation matter to a cache key; nothing where the catalogue is not read, as here.
    virtual std::optional<CacheKeyColumn> posKeyColumn(const QString& tableName, const QString& columnName);
    // An existing cache table's text key as the catalogue describes it, when it lacks the POS key
    // column's character set or collation and can be given them in place; nothing when it has them
    // (or the back end keeps no collation per column, as here).
    virtual std::optional<CacheKeyColumn> cacheKeyToMatch(const QString& cacheTableName, const CacheKeyColumn& posKey);
    // "SELECT c.<column> AS <keyAlias> ..." of the table's rows whose keys the character set and
    // collation of the given column make one with another's (the cache rows a new collation
    // of their key merges, the POS keys an old cache key cannot tell apart); empty where the
    // back end keeps no collation per column, as here. The column is named as the SQL names it.
    virtual QString keysMadeOneSQL(const QString& tableName, const QString& columnName,
                                   const CacheKeyColumn& collation, const QString& keyAlias) const;
    // Gives the cache key the POS key column's character set and collation, all or nothing; raises
    // EDatabaseError when the database refuses (merged keys, an account without ALTER).
    virtual void matchCacheKeyToPosKey(const QString& cacheTableName, const CacheKeyColumn& posKey);

    // --- Helpers of every plugin. ---

    // Runs one statement; database errors propagate. With arguments the query is a pattern
    // filled by formatSql. When logging, the statement (secrets masked) and "Executed OK"
    // go to the debug log.
    bool execute(const QString& query);
    bool execute(const QString& query, const QVariantList& args, bool logging);
    // The tolerant executor: as execute, but a database error gives false and the debug line
    // "tryExecute FAILED but continuing anyway, error was: ..." (installers carry on).
    bool tryExecute(const QString& query, bool logging);
    bool tryExecute(const QString& query, const QVariantList& args, bool logging);
    // The same with values bound to the ":Name" places of the statement.
    bool tryExecute(const QString& sql, const db::Parameters& parameters, bool logging);

    // Runs the ALTER TABLE statement only when the table lacks the column, so that an
    // installed database logs no failed step at every connect. False when the columns cannot be
    // read or the ALTER failed.
    bool addColumnWhenMissing(const QString& tableName, const QString& columnName, const QString& alterStatement);
    // Creates a table the order import writes into, when it is missing. An import goes on
    // without such a table, so a refused create is a red line and false (the order lines' table
    // fails the install with it).
    bool createOrderTableWhenMissing(const QString& tableName, const QString& createStatement);

    // "[<myName>]: <message filled with the arguments>" to the debug log.
    void Debug(const QString& message, const QVariantList& args, int level);
    // The message as it is, without prefix.
    void Debug(const QString& message, int level);
    // "<myName> Plugin: <message>" to the user log, when a sink is set.
    void LogNew(const QString& message, quint32 color);

    // Lower-case ASCII letters and digits of the text; everything else goes.
    static QString normalize(const QString& text);
    // CRC-32 (ISO-HDLC, as zip) of the UTF-8 bytes, as 8 upper-case hexadecimal digits.
    static QString StrCRC32(const QString& text);
    // The value of one key of the connection string (whole keys, any case); empty when absent.
    QString GetConnectionStringValue(const QString& key) const;

    // The facade's cached table-existence test; plugins ask it before creating a table.
    TQuillSyncDAOFuncExists TableExists;

protected:
    SqlSession& session() const { return m_session; }
    TqmAppDebugger& debugger() const { return m_debugger; }
    const Keys& keys() const { return m_keys; }
    QDateTime now() const { return m_clock(); }
    // Writes the order's inbox row for insertWebOrder; the rows written. Raises what the
    // database raises, or QmxException for an order the back end cannot store.
    virtual int insertInboxRow(const TQuillmartWebOrder& webOrder);
    // The value insertWebOrder binds to the inbox row's Data: the order XML as text.
    virtual QVariant inboxOrderData(const TQuillmartWebOrder& webOrder) const;
    // Runs the thank-you mail statement of an order already in the inbox. A refusal of the mails
    // alone names the order, which stays, in refusal->mailsNotQueued (without a refusal, in a red
    // line); when the database undid the order with them, the reason is returned for the order's
    // refusal.
    std::optional<QString> queueThankYouMails(const TQuillmartWebOrder& webOrder, const QString& mailSql,
                                              WebOrderRefusal* refusal);
    // Runs a statement (parameters bound by name), logging it when asked; returns the number
    // of rows changed. Database errors propagate.
    int runStatement(const QString& sql, const db::Parameters& parameters, bool logging);
    // The expressions joined by the operator, in parentheses: "(a || b)".
    static QString infixConcatenation(const QStringList& parts, const QString& infixOperator);
    // The names as string literals for an IN list; "NULL", which matches no name, for none, so
    // that an empty list is still valid SQL.
    QString nameListSQL(const QStringList& names) const;
    // cacheKeyColumn from INFORMATION_SCHEMA.COLUMNS, for the back ends that have it; the
    // condition (" AND ...") narrows the table to the current schema.
    CacheKeyColumn informationSchemaKeyColumn(const QString& cacheTableName, CacheKeyType declared,
                                              const QString& schemaCondition);
    // A column from INFORMATION_SCHEMA.COLUMNS as a key column; nothing when the catalogue has
    // no such row (the condition " AND ..." narrows it) or the column is of no key kind.
    std::optional<CacheKeyColumn> informationSchemaColumn(const QString& tableName, const QString& columnName,
                                                          const QString& condition);

private:
    SqlSession& m_session;
    TqmAppDebugger& m_debugger;
    Keys m_keys;
    TQuillLogFunction m_logger;
    Clock m_clock;
};

}  // namespace qmx

#pragma once

#include "dao/dao_plugin_base.h"
#include "dao/dao_plugin_kind.h"
#include "dao/dao_plugin_registry.h"
#include "dao/sql_session.h"
#include "foundation/log_types.h"

#include <QStringList>
#include <memory>
#include <optional>

namespace qmx {

namespace db {
class Connection;
}
class ConnectionSession;
class TqmAppDebugger;

// The program's single door to the POS database for everything that depends on the back
// end. It never opens a connection: after every connect the main window re-binds it, and it
// then picks the back-end plugin from the connection string and the tables present, keeps a
// cache of the database's table names and forwards every dialect question to the plugin.
// Until a plugin serves (before the first connect, or when the chosen plugin is not built
// in) a stand-in answers: names are quoted, and what needs the back end logs why it cannot
// run and fails. User-interface thread only.
class TQuillSyncDAOBase {
public:
    // Every plugin is made by the registry and handed the keys (the program's built-in keys
    // and secrets; the project defaults unless given).
    TQuillSyncDAOBase(TQuillLogFunction logger, TqmAppDebugger& debugger,
                      const DAOPluginRegistry& plugins = builtInDAOPlugins(), Keys keys = Keys());
    ~TQuillSyncDAOBase();
    TQuillSyncDAOBase(const TQuillSyncDAOBase&) = delete;
    TQuillSyncDAOBase& operator=(const TQuillSyncDAOBase&) = delete;

    // Re-binds to the connection after a connect (the connection must outlive the facade or
    // the next re-bind). The table cache goes stale; the plugin is chosen again when the
    // connection string differs from the one it was chosen for.
    void reconfigure(db::Connection& connection);
    // The same on any session (not owned).
    void reconfigure(SqlSession& session);

    // The plugin kind serving now; nothing while the stand-in serves.
    std::optional<DAOPluginKind> pluginKind() const { return m_pluginKind; }

    // Whether the database has the table, from the cache, without regard to case.
    bool tableExists(const QString& tableName);
    // Refills the cache from the plugin or, when it has no list of its own, the connection.
    // A database that cannot list its tables leaves a red log line and the cache stale.
    void reloadTables();
    // The table names as the database spells them, and the same lower-cased.
    const QStringList& TableList() const { return m_tableList; }
    const QStringList& NormalizeTableList() const { return m_normalizedTableList; }
    // Whether the name is one of the program's cache tables ("cartlane_", "qmxsync_", "qmx_").
    static bool isInternalTableName(const QString& tableName);

    // As the plugin's, keeping the table cache in step. CreateCacheTable raises what the
    // plugin raises, and reads the table list again after a failed create; DropTable never
    // raises, and a failed drop keeps the name listed.
    bool CreateCacheTable(const QString& tableName, const QString& checksumField, const QString& tableType,
                          const QString& realTableName, const std::optional<CacheKeyColumn>& posKey = std::nullopt);
    bool DropTable(const QString& tableName);

    // Retail Management System when the database has a table Configuration, POS 2009 when it
    // has FileStorage as well, unknown without Configuration.
    TQuillDBType getDatabaseType();
    // The plugin's databaseType in upper case ("MSSQL", "UNKNOWN", ...).
    QString databaseType() const;
    // Whether the connection reaches SQL Server through one of its OLE DB providers.
    bool IsMSSQLConnection() const;

    // The plugin's statement helpers.
    bool execute(const QString& query);
    bool execute(const QString& query, const QVariantList& args, bool logging);
    bool tryExecute(const QString& query, bool loggingEnabled);
    bool tryExecute(const QString& query, const QVariantList& args, bool logging);
    // Copies a user-log line into Quillbay_DebugLog, the text bound and the time the database's
    // own, without waiting for a lock another session holds (SqlSession::tryExecuteWithoutWaiting).
    // True when it was written or the POS connection is closed (nothing run); false with the
    // reason in *error when the insert failed.
    bool insertDebugLogRow(const QString& message, int logType, QString* error);

    // The message (filled by formatSql) to the debug log without a plugin prefix.
    void Debug(const QString& message, const QVariantList& args, int level);
    void Debug(const QString& message, int level);

    // Forwarders to the plugin operations of the same names.
    void configureDataset(db::Dataset& dataset, TQMAppType appType);
    bool CreateSyncDatabaseTables(const QString& imageDetailTable, const QString& departmentTableName, bool verbose,
                                  bool debugLogging);
    bool ExecuteDatabaseUninstall();
    QString escapeTableName(const QString& tableName) const;
    QString escapeColumnName(const QString& columnName) const;
    QString escapeString(const QString& text) const;
    // The comma text of the escaped strings.
    QString escapeStringList(const QStringList& texts) const;
    QString withNoLock(const QString& escapedTableName) const;
    bool supportsRightOuterJoin() const;
    bool supportsLimit() const;
    int cacheRowsPerStatement() const;
    int cacheRowsPerUpdate() const;
    QString cacheUpdateFromRowsSQL(const QString& escapedCacheTable, const QStringList& columns, int rows) const;
    QString checksumToString(const QString& checksum, db::FieldKind dataType) const;
    bool loadSelectQuery(const QString& qualifiedChecksumField, const QString& cacheTable, QString& sql,
                         TQuillSelectQueryType queryType);
    QString formatInternalTableName(const QString& tableName, const QString& profileName) const;
    bool migrateSyncChecksumIDToInteger(const QString& tableName);
    QString getTableName(const QString& tableName) const;
    QString getTableColumnsSQL(const QString& tableName);
    QString KexTableName() const;
    QString getTablesColumnsSQL(const QStringList& tableNames);
    QString formatDate(const QDateTime& date) const;
    QString connectionPresentSQL() const;
    int getDefaultCommandTimeout() const;
    // False, with a red line naming the property, when the database refuses the row.
    bool updateSyncProperty(const QString& key, const QString& value);
    bool UpdateUnprocessedQuantityCount();
    // Why it was refused goes to *refusal when given, else to the log in red.
    bool insertWebOrder(const TQuillmartWebOrder& webOrder, WebOrderRefusal* refusal = nullptr);
    bool parseWebOrder(const TQuillmartWebOrder& insertedWebOrder);
    QString getMailerQuerySQL() const;
    QString getQmxMailStoreSQL() const;

    // Dialect fragments of the SQL that all back ends share.
    QString isNullSQL(const QString& expression, const QString& replacement) const;
    QString convertToTextSQL(const QString& expression) const;
    QString convertToDateTimeSQL(const QString& expression) const;
    QString currentDateTimeSQL() const;
    QString topSQL(int rows) const;
    QString limitSQL(int rows) const;
    db::SqlSyntax sqlSyntax() const;
    QString concatenationSQL(const QStringList& parts) const;
    CacheKeyColumn cacheKeyColumn(const QString& cacheTableName, CacheKeyType declared);
    QString castToCacheKeySQL(const QString& posKeyExpression, const CacheKeyColumn& keyColumn) const;
    AntiJoinForm antiJoinForm() const;
    std::optional<QString> cacheKeyForPosIndex(const QString& tableName, const QString& columnName,
                                               const QString& cacheKeyExpression);
    std::optional<CacheKeyColumn> posKeyColumn(const QString& tableName, const QString& columnName);
    std::optional<CacheKeyColumn> cacheKeyToMatch(const QString& cacheTableName, const CacheKeyColumn& posKey);
    QString keysMadeOneSQL(const QString& tableName, const QString& columnName, const CacheKeyColumn& collation,
                           const QString& keyAlias) const;
    void matchCacheKeyToPosKey(const QString& cacheTableName, const CacheKeyColumn& posKey);

    // Forwarders of the facade's interface that the program itself does not call.
    QString myName() const;
    QString getPackingListItemsSQLByExchangeID(const QString& exchangeId, const QString& orderByClause) const;
    QString GetWebOrderDetailColumnSQL(const QString& tableName) const;
    int GetTGSVersion();
    // Both reload the table cache when the plugin succeeds.
    bool CreateProductNavigationTables(const QString& type);
    bool RenameTable(const QString& oldName, const QString& newName);
    // Queues one mail of the template for the web order.
    bool insertQmxMail(const QString& mailTemplateName, int webOrderId, const QString& toEmail,
                       const QString& engineVars);
    bool fieldIsInTable(const QString& fieldName, const QString& tableName);
    bool dropColumn(const QString& tableName, const QString& columnName);
    bool addColumn(const QString& tableName, const QString& columnName, const QString& columnType, bool nullable);
    TQuillDAOAttributeTypes getAttributeTypes() const;
    QString columnLengthSQL(const QString& columnName) const;
    QString caseInsensitiveColumn(const QString& value) const;
    void afterKexDatasetOpens(db::Dataset& dataset);
    void DoPostCommitKexTransaction();
    void DoKexBeforeLoadItems();
    bool RefreshDatasetAfterBatchCommit();

private:
    void useStandIn(const QString& reason);
    void choosePlugin();
    void logError(const QString& message);
    void addToCache(const QString& tableName);
    void removeFromCache(const QString& tableName);

    TQuillLogFunction m_logger;
    TqmAppDebugger& m_debugger;
    const DAOPluginRegistry& m_plugins;
    Keys m_keys;  // handed to every plugin
    DisconnectedSession m_disconnected;
    std::unique_ptr<ConnectionSession> m_connectionSession;
    SqlSession* m_session = &m_disconnected;
    // The connection string the current plugin was chosen for; nothing before a choice.
    std::optional<QString> m_pluginConnectionString;
    bool m_tablesReloaded = false;
    QStringList m_tableList;
    QStringList m_normalizedTableList;
    std::optional<DAOPluginKind> m_pluginKind;
    // Declared last: the plugin goes before the sessions it works on.
    std::unique_ptr<TQuillSyncDAOPluginBase> m_plugin;
};

}  // namespace qmx

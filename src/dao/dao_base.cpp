#include "dao/dao_base.h"

#include "dao/connection_session.h"
#include "dao/dao_plugin_unavailable.h"
#include "dao/sql_text.h"
#include "foundation/app_debugger.h"
#include "foundation/string_helpers.h"
#include "platform/db/connection_target.h"
#include "platform/db/database_error.h"

namespace qmx {

TQuillSyncDAOBase::TQuillSyncDAOBase(TQuillLogFunction logger, TqmAppDebugger& debugger,
                                     const DAOPluginRegistry& plugins, Keys keys)
    : m_logger(std::move(logger)), m_debugger(debugger), m_plugins(plugins), m_keys(std::move(keys))
{
    useStandIn(QStringLiteral("the POS database is not connected"));
}

TQuillSyncDAOBase::~TQuillSyncDAOBase() = default;

void TQuillSyncDAOBase::reconfigure(db::Connection& connection)
{
    if (m_connectionSession && &m_connectionSession->connection() == &connection) {
        reconfigure(*m_connectionSession);
        return;
    }
    // The plugin moves to the new session before the old one goes.
    auto session = std::make_unique<ConnectionSession>(connection);
    reconfigure(*session);
    m_connectionSession = std::move(session);
}

void TQuillSyncDAOBase::reconfigure(SqlSession& session)
{
    m_tablesReloaded = false;
    if (&session != m_session) {
        m_session = &session;
        m_pluginConnectionString.reset();
        useStandIn(QStringLiteral("the POS database is not connected"));
    }
    if (!session.isOpen())
        return;
    const QString connectionString = session.connectionString();
    if (m_pluginConnectionString != connectionString) {
        choosePlugin();
        m_pluginConnectionString = connectionString;
    }
    session.setSqlSyntax(m_plugin->sqlSyntax());
    // Every statement on the connection, the engine's datasets too, waits for a lock no
    // longer than the back end's command time-out.
    try {
        session.setCommandTimeout(m_plugin->getDefaultCommandTimeout());
    } catch (const db::EDatabaseError& e) {
        logError(QStringLiteral("The POS database's command time-out cannot be set: ") + e.message());
    }
}

void TQuillSyncDAOBase::useStandIn(const QString& reason)
{
    m_pluginKind.reset();
    m_plugin = std::make_unique<TQuillSyncDAOPluginUnavailable>(
        *m_session, m_debugger, [this](const QString& name) { return tableExists(name); }, reason);
    m_plugin->SetLogger(m_logger);
}

void TQuillSyncDAOBase::choosePlugin()
{
    // The table tests run without a plugin, so the cache fills from the connection's own list.
    useStandIn(QStringLiteral("no database plugin has been chosen yet"));
    const DAOPluginKind kind =
        choosePluginKind(m_session->connectionString(), [this](const QString& name) { return tableExists(name); });
    const DAOPluginFactory* factory = m_plugins.find(kind);
    if (!factory) {
        const QString reason = QStringLiteral("the database plugin %1 that serves this POS database is not part of "
                                              "this program").arg(pluginClassName(kind));
        // The connection string goes last: masking runs from a password to the end of its item.
        logError(QStringLiteral("No database plugin can serve the POS database: ") + reason
                 + QStringLiteral(". Connection: ") + m_session->connectionString());
        useStandIn(reason);
        return;
    }
    try {
        m_plugin = (*factory)(*m_session, m_debugger, [this](const QString& name) { return tableExists(name); },
                              m_keys);
    } catch (const QmxException& e) {
        const QString reason = QStringLiteral("the database plugin %1 could not be created: %2")
                                   .arg(pluginClassName(kind), e.message());
        logError(reason);
        useStandIn(reason);
        return;
    }
    m_plugin->SetLogger(m_logger);
    m_pluginKind = kind;
    Debug(QStringLiteral("Database plugin chosen: %s (%s)"), {pluginClassName(kind), m_plugin->myName()}, 1);
}

void TQuillSyncDAOBase::logError(const QString& message)
{
    m_debugger.debug(message, 1);
    if (m_logger)
        m_logger(maskSecrets(message), LogColor::Red);
}

bool TQuillSyncDAOBase::tableExists(const QString& tableName)
{
    if (!m_tablesReloaded)
        reloadTables();
    return m_normalizedTableList.contains(tableName.toLower());
}

void TQuillSyncDAOBase::reloadTables()
{
    QStringList names;
    try {
        if (!m_plugin->GetTableNames(names))
            names = m_session->tableNames();
    } catch (const db::EDatabaseError& e) {
        logError(QStringLiteral("The table list of the POS database cannot be read: ") + e.message());
        // What the cache holds may be out of date now; the next test reads the list again.
        m_tablesReloaded = false;
        return;
    }
    m_tableList = names;
    m_normalizedTableList.clear();
    for (const QString& name : std::as_const(m_tableList))
        m_normalizedTableList.append(name.toLower());
    m_tablesReloaded = true;
}

bool TQuillSyncDAOBase::isInternalTableName(const QString& tableName)
{
    const QString name = tableName.toLower();
    return name.contains(QLatin1String("cartlane_")) || name.contains(QLatin1String("qmxsync_"))
        || name.contains(QLatin1String("qmx_"));
}

void TQuillSyncDAOBase::addToCache(const QString& tableName)
{
    const QString normalized = tableName.toLower();
    if (m_normalizedTableList.contains(normalized))
        return;
    m_tableList.append(tableName);
    m_normalizedTableList.append(normalized);
}

void TQuillSyncDAOBase::removeFromCache(const QString& tableName)
{
    const QString normalized = tableName.toLower();
    for (qsizetype i = m_normalizedTableList.size() - 1; i >= 0; --i) {
        if (m_normalizedTableList.at(i) == normalized) {
            m_normalizedTableList.removeAt(i);
            m_tableList.removeAt(i);
        }
    }
}

bool TQuillSyncDAOBase::CreateCacheTable(const QString& tableName, const QString& checksumField,
                                         const QString& tableType, const QString& realTableName,
                                         const std::optional<CacheKeyColumn>& posKey)
{
    const bool created = m_plugin->CreateCacheTable(tableName, checksumField, tableType, realTableName, posKey);
    if (created)
        addToCache(tableName);
    else
        reloadTables();  // a create that failed half-way may have left the table behind
    return created;
}

bool TQuillSyncDAOBase::DropTable(const QString& tableName)
{
    try {
        const bool dropped = m_plugin->DropTable(tableName);
        // A table that could not be dropped is still there.
        if (dropped)
            removeFromCache(tableName);
        return dropped;
    } catch (const QmxException& e) {
        logError(QStringLiteral("DropTable %1: %2").arg(tableName, e.message()));
        return false;
    }
}

TQuillDBType TQuillSyncDAOBase::getDatabaseType()
{
    if (!tableExists(QStringLiteral("Configuration")))
        return TQuillDBType::dbUnknown;
    return tableExists(QStringLiteral("FileStorage")) ? TQuillDBType::dbPOS2009 : TQuillDBType::dbRMS;
}

QString TQuillSyncDAOBase::databaseType() const
{
    return m_plugin->databaseType().toUpper();
}

bool TQuillSyncDAOBase::IsMSSQLConnection() const
{
    return db::isSqlServerConnectionString(m_session->connectionString());
}

bool TQuillSyncDAOBase::execute(const QString& query)
{
    return m_plugin->execute(query);
}

bool TQuillSyncDAOBase::execute(const QString& query, const QVariantList& args, bool logging)
{
    return m_plugin->execute(query, args, logging);
}

bool TQuillSyncDAOBase::tryExecute(const QString& query, bool loggingEnabled)
{
    return m_plugin->tryExecute(query, loggingEnabled);
}

bool TQuillSyncDAOBase::tryExecute(const QString& query, const QVariantList& args, bool logging)
{
    return m_plugin->tryExecute(query, args, logging);
}

bool TQuillSyncDAOBase::insertDebugLogRow(const QString& message, int logType, QString* error)
{
    if (!m_session->isOpen())
        return true;
    db::Parameters parameters;
    // An empty line is an empty text; the column takes no NULL. A longer line than the column
    // holds is cut: a strict MariaDB refuses it, and each refusal stops the copies for the run.
    parameters.set(QStringLiteral("logdata"),
                   message.isNull() ? QStringLiteral("") : cutToWidth(message, m_plugin->debugLogTextWidth()));
    parameters.set(QStringLiteral("logtype"), logType);
    return m_session->tryExecuteWithoutWaiting(
        QStringLiteral("INSERT INTO Quillbay_DebugLog (logdata,logapp,logdate,logtype) VALUES "
                       "(:logdata,'Cartwire',")
            + m_plugin->debugLogDateSQL() + QStringLiteral(",:logtype)"),
        parameters, error);
}

void TQuillSyncDAOBase::Debug(const QString& message, const QVariantList& args, int level)
{
    m_debugger.debug(formatSql(message, args), level);
}

void TQuillSyncDAOBase::Debug(const QString& message, int level)
{
    m_debugger.debug(message, level);
}

void TQuillSyncDAOBase::configureDataset(db::Dataset& dataset, TQMAppType appType)
{
    m_plugin->configureDataset(dataset, appType);
}

bool TQuillSyncDAOBase::CreateSyncDatabaseTables(const QString& imageDetailTable, const QString& departmentTableName,
                                                 bool verbose, bool debugLogging)
{
    const bool installed = m_plugin->CreateSyncDatabaseTables(imageDetailTable, departmentTableName, verbose, debugLogging);
    // The installer creates tables; later existence tests must see them at once.
    reloadTables();
    return installed;
}

bool TQuillSyncDAOBase::ExecuteDatabaseUninstall()
{
    return m_plugin->ExecuteDatabaseUninstall();
}

QString TQuillSyncDAOBase::escapeTableName(const QString& tableName) const
{
    return m_plugin->escapeTableName(tableName);
}

QString TQuillSyncDAOBase::escapeColumnName(const QString& columnName) const
{
    return m_plugin->escapeColumnName(columnName);
}

QString TQuillSyncDAOBase::escapeString(const QString& text) const
{
    return m_plugin->escapeString(text);
}

QString TQuillSyncDAOBase::escapeStringList(const QStringList& texts) const
{
    QStringList escaped;
    escaped.reserve(texts.size());
    for (const QString& text : texts)
        escaped.append(m_plugin->escapeString(text));
    return escaped.join(QLatin1Char(','));
}

QString TQuillSyncDAOBase::withNoLock(const QString& escapedTableName) const
{
    return m_plugin->withNoLock(escapedTableName);
}

bool TQuillSyncDAOBase::supportsRightOuterJoin() const
{
    return m_plugin->supportsRightOuterJoin();
}

bool TQuillSyncDAOBase::supportsLimit() const
{
    return m_plugin->supportsLimit();
}

int TQuillSyncDAOBase::cacheRowsPerStatement() const
{
    return m_plugin->cacheRowsPerStatement();
}

int TQuillSyncDAOBase::cacheRowsPerUpdate() const
{
    return m_plugin->cacheRowsPerUpdate();
}

QString TQuillSyncDAOBase::cacheUpdateFromRowsSQL(const QString& escapedCacheTable, const QStringList& columns,
                                                  int rows) const
{
    return m_plugin->cacheUpdateFromRowsSQL(escapedCacheTable, columns, rows);
}

QString TQuillSyncDAOBase::checksumToString(const QString& checksum, db::FieldKind dataType) const
{
    return m_plugin->checksumToString(checksum, dataType);
}

bool TQuillSyncDAOBase::loadSelectQuery(const QString& qualifiedChecksumField, const QString& cacheTable,
                                        QString& sql, TQuillSelectQueryType queryType)
{
    return m_plugin->loadSelectQuery(qualifiedChecksumField, cacheTable, sql, queryType);
}

QString TQuillSyncDAOBase::formatInternalTableName(const QString& tableName, const QString& profileName) const
{
    return m_plugin->formatInternalTableName(tableName, profileName);
}

bool TQuillSyncDAOBase::migrateSyncChecksumIDToInteger(const QString& tableName)
{
    return m_plugin->migrateSyncChecksumIDToInteger(tableName);
}

QString TQuillSyncDAOBase::getTableName(const QString& tableName) const
{
    return m_plugin->getTableName(tableName);
}

QString TQuillSyncDAOBase::getTableColumnsSQL(const QString& tableName)
{
    return m_plugin->getTableColumnsSQL(tableName);
}

QString TQuillSyncDAOBase::getTablesColumnsSQL(const QStringList& tableNames)
{
    return m_plugin->getTablesColumnsSQL(tableNames);
}

QString TQuillSyncDAOBase::formatDate(const QDateTime& date) const
{
    return m_plugin->formatDate(date);
}

QString TQuillSyncDAOBase::connectionPresentSQL() const
{
    return m_plugin->connectionPresentSQL();
}

int TQuillSyncDAOBase::getDefaultCommandTimeout() const
{
    return m_plugin->getDefaultCommandTimeout();
}

bool TQuillSyncDAOBase::updateSyncProperty(const QString& key, const QString& value)
{
    try {
        return m_plugin->updateSyncProperty(key, value);
    } catch (const QmxException& e) {
        // The POS database's own programs would go on reading the old value.
        logError(
            QStringLiteral("The sync property %1 could not be stored in the POS database: %2").arg(key, e.message()));
        return false;
    }
}

bool TQuillSyncDAOBase::UpdateUnprocessedQuantityCount()
{
    // A database without the installer's kex table keeps no count.
    return tableExists(KexTableName()) && m_plugin->UpdateUnprocessedQuantityCount();
}

bool TQuillSyncDAOBase::insertWebOrder(const TQuillmartWebOrder& webOrder, WebOrderRefusal* refusal)
{
    return m_plugin->insertWebOrder(webOrder, refusal);
}

bool TQuillSyncDAOBase::parseWebOrder(const TQuillmartWebOrder& insertedWebOrder)
{
    return m_plugin->parseWebOrder(insertedWebOrder);
}

QString TQuillSyncDAOBase::getMailerQuerySQL() const
{
    return m_plugin->getMailerQuerySQL();
}

QString TQuillSyncDAOBase::getQmxMailStoreSQL() const
{
    return m_plugin->GetQmxMailStoreSQL();
}

QString TQuillSyncDAOBase::isNullSQL(const QString& expression, const QString& replacement) const
{
    return m_plugin->isNullSQL(expression, replacement);
}

QString TQuillSyncDAOBase::convertToTextSQL(const QString& expression) const
{
    return m_plugin->convertToTextSQL(expression);
}

QString TQuillSyncDAOBase::convertToDateTimeSQL(const QString& expression) const
{
    return m_plugin->convertToDateTimeSQL(expression);
}

QString TQuillSyncDAOBase::currentDateTimeSQL() const
{
    return m_plugin->currentDateTimeSQL();
}

QString TQuillSyncDAOBase::topSQL(int rows) const
{
    return m_plugin->topSQL(rows);
}

QString TQuillSyncDAOBase::limitSQL(int rows) const
{
    return m_plugin->limitSQL(rows);
}

db::SqlSyntax TQuillSyncDAOBase::sqlSyntax() const
{
    return m_plugin->sqlSyntax();
}

QString TQuillSyncDAOBase::concatenationSQL(const QStringList& parts) const
{
    return m_plugin->concatenationSQL(parts);
}

CacheKeyColumn TQuillSyncDAOBase::cacheKeyColumn(const QString& cacheTableName, CacheKeyType declared)
{
    return m_plugin->cacheKeyColumn(cacheTableName, declared);
}

QString TQuillSyncDAOBase::castToCacheKeySQL(const QString& posKeyExpression, const CacheKeyColumn& keyColumn) const
{
    return m_plugin->castToCacheKeySQL(posKeyExpression, keyColumn);
}

AntiJoinForm TQuillSyncDAOBase::antiJoinForm() const
{
    return m_plugin->antiJoinForm();
}

std::optional<QString> TQuillSyncDAOBase::cacheKeyForPosIndex(const QString& tableName, const QString& columnName,
                                                              const QString& cacheKeyExpression)
{
    return m_plugin->cacheKeyForPosIndex(tableName, columnName, cacheKeyExpression);
}

std::optional<CacheKeyColumn> TQuillSyncDAOBase::posKeyColumn(const QString& tableName, const QString& columnName)
{
    return m_plugin->posKeyColumn(tableName, columnName);
}

std::optional<CacheKeyColumn> TQuillSyncDAOBase::cacheKeyToMatch(const QString& cacheTableName,
                                                                 const CacheKeyColumn& posKey)
{
    return m_plugin->cacheKeyToMatch(cacheTableName, posKey);
}

QString TQuillSyncDAOBase::keysMadeOneSQL(const QString& tableName, const QString& columnName,
                                          const CacheKeyColumn& collation, const QString& keyAlias) const
{
    return m_plugin->keysMadeOneSQL(tableName, columnName, collation, keyAlias);
}

void TQuillSyncDAOBase::matchCacheKeyToPosKey(const QString& cacheTableName, const CacheKeyColumn& posKey)
{
    m_plugin->matchCacheKeyToPosKey(cacheTableName, posKey);
}

QString TQuillSyncDAOBase::myName() const
{
    return m_plugin->myName();
}

QString TQuillSyncDAOBase::KexTableName() const
{
    return m_plugin->KexTableName();
}

QString TQuillSyncDAOBase::getPackingListItemsSQLByExchangeID(const QString& exchangeId,
                                                              const QString& orderByClause) const
{
    return m_plugin->getPackingListItemsSQLByExchangeID(exchangeId, orderByClause);
}

QString TQuillSyncDAOBase::GetWebOrderDetailColumnSQL(const QString& tableName) const
{
    return m_plugin->GetWebOrderDetailColumnSQL(tableName);
}

int TQuillSyncDAOBase::GetTGSVersion()
{
    return m_plugin->GetTGSVersion();
}

bool TQuillSyncDAOBase::CreateProductNavigationTables(const QString& type)
{
    const bool created = m_plugin->CreateProductNavigationTables(type);
    if (created)
        reloadTables();
    return created;
}

bool TQuillSyncDAOBase::RenameTable(const QString& oldName, const QString& newName)
{
    const bool renamed = m_plugin->RenameTable(oldName, newName);
    if (renamed)
        reloadTables();
    return renamed;
}

bool TQuillSyncDAOBase::insertQmxMail(const QString& mailTemplateName, int webOrderId, const QString& toEmail,
                                      const QString& engineVars)
{
    Debug(QStringLiteral("Injecting ") + mailTemplateName + QStringLiteral(".xml email in to Qmx Mail queue ..."), 1);
    const QString sql = m_plugin->insertQmxMailSQL(mailTemplateName, webOrderId, toEmail, engineVars);
    // A back end without the statement has nothing to run.
    if (sql.isEmpty())
        return false;
    return m_plugin->tryExecute(sql, true);
}

bool TQuillSyncDAOBase::fieldIsInTable(const QString& fieldName, const QString& tableName)
{
    return m_plugin->fieldIsInTable(fieldName, tableName);
}

bool TQuillSyncDAOBase::dropColumn(const QString& tableName, const QString& columnName)
{
    return m_plugin->dropColumn(tableName, columnName);
}

bool TQuillSyncDAOBase::addColumn(const QString& tableName, const QString& columnName, const QString& columnType,
                                  bool nullable)
{
    return m_plugin->addColumn(tableName, columnName, columnType, nullable);
}

TQuillDAOAttributeTypes TQuillSyncDAOBase::getAttributeTypes() const
{
    return m_plugin->getAttributeTypes();
}

QString TQuillSyncDAOBase::columnLengthSQL(const QString& columnName) const
{
    return m_plugin->columnLengthSQL(columnName);
}

QString TQuillSyncDAOBase::caseInsensitiveColumn(const QString& value) const
{
    return m_plugin->caseInsensitiveColumn(value);
}

void TQuillSyncDAOBase::afterKexDatasetOpens(db::Dataset& dataset)
{
    m_plugin->afterKexDatasetOpens(dataset);
}

void TQuillSyncDAOBase::DoPostCommitKexTransaction()
{
    m_plugin->DoPostCommitKexTransaction();
}

void TQuillSyncDAOBase::DoKexBeforeLoadItems()
{
    m_plugin->DoKexBeforeLoadItems();
}

bool TQuillSyncDAOBase::RefreshDatasetAfterBatchCommit()
{
    return m_plugin->RefreshDatasetAfterBatchCommit();
}

}  // namespace qmx

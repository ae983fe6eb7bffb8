#include "sync/cache_tables.h"

#include "common/sync_funcs.h"
#include "common/xml_helpers.h"
#include "config/table_definitions.h"
#include "config/table_document.h"
#include "config/webstore_setting.h"
#include "dao/dao_base.h"
#include "dao/sql_session.h"
#include "platform/exception.h"
#include "sync/cache_markers.h"
#include "sync/field_type_ordinal.h"
#include "sync/sync_sql.h"
#include "sync/sync_sql_fragments.h"

namespace qmx {
namespace {

const QString kName = QStringLiteral("NAME");
constexpr qint64 kSecondsPerDay = 86400;

QString nameAndTable(const QString& cacheTable, const QString& name)
{
    return cacheTable + QStringLiteral(" (") + name + QStringLiteral(")");
}

}  // namespace

CacheTables::CacheTables(TQuillSyncDAOBase& dao, SqlSession& session, TableDefinitions& tables,
                         const TQmxWebstoreSetting& setting, EngineLog log,
                         SetActiveImagesChecksum setActiveImagesChecksum, CachePurgeChooserFactory chooser,
                         Clock clock)
    : m_dao(dao),
      m_session(session),
      m_tables(tables),
      m_setting(setting),
      m_log(std::move(log)),
      m_setActiveImagesChecksum(std::move(setActiveImagesChecksum)),
      m_chooser(std::move(chooser)),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); })),
      m_sampleSql(dao, *this)
{
}

QString CacheTables::formatInternalTableName(const QString& tableName) const
{
    return m_dao.formatInternalTableName(tableName, m_setting.ProfileName);
}

bool CacheTables::documentLoaded() const
{
    return !m_tables.TableXML().documentElement().isNull();
}

std::optional<CacheTables::PosKeyPlace> CacheTables::posKeyPlace(const QDomElement& eleTable) const
{
    const QDomElement definition = definitionOf(eleTable);
    const QDomElement primaryTable = definition.firstChildElement(QStringLiteral("PRIMARYTABLE"));
    if (XMLAttribAsBool(primaryTable, QStringLiteral("PERPROFILE"), false))
        return std::nullopt;
    const QString posTable = GetElementContent(primaryTable, QString());
    const QDomElement keyMapping =
        getFieldMapping(eleTable, GetTableDefinitionItem(eleTable, QStringLiteral("PRIMARYKEY"), QString()));
    const QString localKey = keyMapping.isNull() ? GetTableDefinitionItem(eleTable, QStringLiteral("LOCALKEY"), QString())
                                                 : GetElementContent(keyMapping, QString());
    const std::optional<QString> column =
        plainPosKeyColumn(localKey, posTable, !definition.firstChildElement(QStringLiteral("JOIN")).isNull());
    if (!column)
        return std::nullopt;
    return PosKeyPlace{posTable, *column};
}

std::optional<CacheKeyColumn> CacheTables::posKeyColumn(const QDomElement& eleTable)
{
    const std::optional<PosKeyPlace> place = posKeyPlace(eleTable);
    return place ? m_dao.posKeyColumn(place->table, place->column) : std::nullopt;
}

bool CacheTables::CreateCacheTable(const QDomElement& eleTable, bool bVerbose, bool bAutoMigrate)
{
    try {
        const QString name = XMLAttribAsStringLiteral(eleTable, kName, QString());
        const QString cacheTable = formatInternalTableName(name);
        const QString checksumField = XMLAttribAsStringLiteral(eleTable, QStringLiteral("CHECKSUMFIELD"), QString());
        bool exists = true;
        if (m_dao.tableExists(cacheTable)) {
            // Without debugging an existing table waits for the daily key check.
            if (m_log.debugging()) {
                m_log.line(QStringLiteral("Cache table exists: ") + nameAndTable(cacheTable, name), LogColor::Blue);
                if (bAutoMigrate)
                    migrateCacheTable(eleTable);
            }
        } else {
            if (m_log.debugging())
                m_log.line(QStringLiteral("Creating Cache Table: ") + nameAndTable(cacheTable, name), LogColor::Blue);
            exists = m_dao.CreateCacheTable(cacheTable, checksumField,
                                            XMLAttribAsString(eleTable, QStringLiteral("TYPE"), QString()),
                                            upperCaseAscii(name), posKeyColumn(eleTable));
            if (!exists) {
                m_log.line(QStringLiteral("ERROR FAILED TO CREATE CACHE TABLE: ") + nameAndTable(cacheTable, name),
                           LogColor::Red);
            } else {
                m_keysMatched.insert(cacheTable);
                // The account that made the table may add to it; where it may not, the table
                // works without the column, as the table command then says.
                addResendTimes(cacheTable);
                if (bAutoMigrate)
                    migrateCacheTable(eleTable);
            }
        }
        if (bVerbose)
            m_log.line(QStringLiteral("Creating cache table ") + name, LogColor::Blue);
        return exists;
    } catch (const QmxException& e) {
        m_log.line(QStringLiteral("CreateCacheTable Error: ") + e.message(), LogColor::Red);
        return false;
    }
}

void CacheTables::upgradeCacheTable(const QDomElement& eleTable, const RemoveCachedKeys& removeMerged)
{
    const QString name = XMLAttribAsStringLiteral(eleTable, kName, QString());
    const QString cacheTable = formatInternalTableName(name);
    try {
        if (!hasResendTimes(name)) {
            const QString refusal = addResendTimes(cacheTable);
            if (!refusal.isEmpty())
                m_log.line(QStringLiteral("The cache table %1 has no column %2 and the POS database refused to add "
                                          "it (%3): records whose last send is in doubt are sent again at once, "
                                          "without waiting until the call that left them in doubt can no longer be "
                                          "running on the web store. Grant the program's database account ALTER on "
                                          "%4.")
                               .arg(nameAndTable(cacheTable, name), kDoubtUntilColumn, refusal, cacheTable),
                           LogColor::Olive);
        }
        if (!m_keysMatched.contains(cacheTable))
            matchKeyToPosKey(eleTable, cacheTable, name, removeMerged);
    } catch (const QmxException& e) {
        m_log.line(QStringLiteral("CreateCacheTable Error: ") + e.message(), LogColor::Red);
    }
}

bool CacheTables::hasResendTimes(const QString& tableName)
{
    const QString cacheTable = formatInternalTableName(tableName);
    if (m_withResendTimes.contains(cacheTable))
        return true;
    if (!m_dao.fieldIsInTable(kDoubtUntilColumn, cacheTable))
        return false;
    m_withResendTimes.insert(cacheTable);
    return true;
}

bool CacheTables::firstNoticeOfSharedKey(const QString& tableName, const QString& storeKey)
{
    const std::pair<QString, QString> told{formatInternalTableName(tableName), storeKey};
    if (m_sharedKeysTold.contains(told))
        return false;
    m_sharedKeysTold.insert(told);
    return true;
}

QString CacheTables::addResendTimes(const QString& cacheTable)
{
    // Added in place: dropping the table would send every row again as new.
    const QuietRaises quiet;
    try {
        if (m_dao.addColumn(cacheTable, kDoubtUntilColumn, QStringLiteral("bigint"), true)
            && m_dao.fieldIsInTable(kDoubtUntilColumn, cacheTable)) {
            m_withResendTimes.insert(cacheTable);
            return {};
        }
    } catch (const QmxException&) {
        // The reason is the quiet scope's.
    }
    return quiet.lastMessage().isEmpty() ? QStringLiteral("no reason given") : quiet.lastMessage();
}

void CacheTables::matchKeyToPosKey(const QDomElement& eleTable, const QString& cacheTable, const QString& name,
                                   const RemoveCachedKeys& removeMerged)
{
    m_otherKeysRows.remove(cacheTable);
    const std::optional<CacheKeyColumn> posKey = posKeyColumn(eleTable);
    const std::optional<CacheKeyColumn> cacheKey = posKey ? m_dao.cacheKeyToMatch(cacheTable, *posKey) : std::nullopt;
    if (!cacheKey) {
        m_keysMatched.insert(cacheTable);
        return;
    }
    const QString merged = m_dao.keysMadeOneSQL(
        cacheTable, QStringLiteral("CheckSumID"), *posKey,
        m_dao.escapeColumnName(GetTableDefinitionItem(eleTable, QStringLiteral("PRIMARYKEY"), QString())));
    if (!m_session.open(merged, {}).isEmpty()) {
        if (removeMerged)
            removeMerged(merged);
        if (!m_session.open(merged, {}).isEmpty())
            return;
    }
    QString refusal;
    {
        const QuietRaises quiet;
        try {
            m_dao.matchCacheKeyToPosKey(cacheTable, *posKey);
            m_keysMatched.insert(cacheTable);
            return;
        } catch (const QmxException&) {
            refusal = quiet.lastMessage();
        }
    }
    m_log.line(QStringLiteral("The key of the cache table %1 keeps its collation %2: the POS database refused to give "
                              "it the POS key column's %3 (%4). POS keys that only %3 tells apart share one cache "
                              "row, and only one of them reaches the web store (%5). Grant the program's database "
                              "account ALTER on %6.")
                   .arg(nameAndTable(cacheTable, name), cacheKey->collation, posKey->collation, refusal,
                        keysSharingACacheRow(eleTable, cacheTable, *cacheKey), cacheTable),
               LogColor::Olive);
}

QHash<QString, QString> CacheTables::cacheRowsOfOtherKeys(const QString& tableName) const
{
    return m_otherKeysRows.value(GetCacheTableName(tableName));
}

QHash<QString, QString> CacheTables::otherKeysRows(const QString& cacheTable, const QStringList& keys)
{
    QHash<QString, QString> rows;
    // The cache key's collation finds the row the key shares.
    const QString sql =
        QStringLiteral("SELECT CheckSumID FROM %1 WHERE CheckSumID = :Key").arg(m_dao.escapeTableName(cacheTable));
    for (const QString& key : keys) {
        db::Parameters byKey;
        byKey.set(QStringLiteral("Key"), key);
        const SqlRows found = m_session.open(sql, byKey);
        if (found.isEmpty())
            continue;
        const QString rowKey = found.field(0, QStringLiteral("CheckSumID")).asString();
        if (rowKey != key)
            rows.insert(key, rowKey);
    }
    return rows;
}

QString CacheTables::keysSharingACacheRow(const QDomElement& eleTable, const QString& cacheTable,
                                          const CacheKeyColumn& cacheKey)
{
    constexpr qsizetype kShown = 10;
    const std::optional<PosKeyPlace> place = posKeyPlace(eleTable);
    const QString alias = QStringLiteral("PosKey");
    const QuietRaises quiet;
    try {
        const SqlRows rows = m_session.open(
            m_dao.keysMadeOneSQL(place->table, m_dao.escapeColumnName(place->column), cacheKey, alias), {});
        if (rows.isEmpty())
            return QStringLiteral("none do now");
        QStringList all;
        for (qsizetype row = 0; row < rows.size(); ++row)
            all.append(rows.field(row, alias).asString());
        m_otherKeysRows.insert(cacheTable, otherKeysRows(cacheTable, all));
        QStringList keys;
        for (qsizetype row = 0; row < std::min(rows.size(), kShown); ++row)
            keys.append(QLatin1Char('"') + all[row] + QLatin1Char('"'));
        QString shown = QStringLiteral("now: ") + keys.join(QStringLiteral(", "));
        if (rows.size() > kShown)
            shown += QStringLiteral(" and %1 more").arg(rows.size() - kShown);
        return shown;
    } catch (const QmxException& e) {
        return QStringLiteral("which they are cannot be read: ") + e.message();
    }
}

bool CacheTables::ShouldClearRemoteTable(const QString& tableName)
{
    try {
        // Rows whose send is in doubt do not count: the purge may not have reached the store.
        // The first confirmed row settles it, so a full cache is not read to its end.
        db::Parameters doubt;
        return m_session
            .open(QStringLiteral("SELECT ") + m_dao.topSQL(1) + QStringLiteral("1 AS Confirmed FROM ")
                      + confirmedRows(tableName, doubt) + m_dao.limitSQL(1),
                  doubt)
            .isEmpty();
    } catch (const QmxException&) {
        // A cache table that cannot be read (it may not exist yet) says nothing about the store.
        return false;
    }
}

QString CacheTables::confirmedRows(const QString& tableName, db::Parameters& doubt) const
{
    const bool dateChecksum =
        !getTableDefinition(m_tables.TableXML(), tableName).attribute(QStringLiteral("CHECKSUMFIELD")).isEmpty();
    doubt.set(QStringLiteral("Doubt"), doubtChecksum(dateChecksum));
    return m_dao.escapeTableName(GetCacheTableName(tableName))
           + QStringLiteral(" WHERE Checksum IS NULL OR Checksum <> :Doubt");
}

int CacheTables::getConfirmedCountTotal(const QString& tableName)
{
    db::Parameters doubt;
    const SqlRows rows = m_session.open(QStringLiteral("SELECT count(*) FROM ") + confirmedRows(tableName, doubt), doubt);
    return rows.isEmpty() ? 0 : int(rows.field(0, rows.columns().constFirst().name).asInt64());
}

int CacheTables::getCachedCountTotal(const QString& tableName)
{
    const QString column = QStringLiteral("COUNT");
    const SqlRows rows = m_session.open(QStringLiteral("SELECT COUNT(*) as ") + m_dao.escapeColumnName(column)
                                            + QStringLiteral(" FROM ")
                                            + m_dao.escapeTableName(GetCacheTableName(tableName)),
                                        {});
    return rows.isEmpty() ? 0 : rows.field(0, column).asInt32();
}

bool CacheTables::EmptyTable(const QString& tableName, bool bPrefix)
{
    // The facade's drop is tolerant: a refused drop comes back as false, not as an exception.
    const QString dropped = bPrefix ? formatInternalTableName(tableName) : tableName;
    m_withResendTimes.remove(dropped);
    // A table never synchronised has no cache table: it is empty already, which is no error.
    if (!m_dao.tableExists(dropped))
        return true;
    if (!m_dao.DropTable(dropped)) {
        m_log.line(QStringLiteral("Error purging %1 Database").arg(tableName), LogColor::Red);
        return false;
    }
    m_log.line(QStringLiteral("Purging %1 Database").arg(tableName), LogColor::Blue);
    return true;
}

void CacheTables::purgeCache(bool bPrompt)
{
    if (!documentLoaded())
        return;
    const std::unique_ptr<CachePurgeChooser> chooser = m_chooser();
    const QDomElement root = m_tables.TableXML().documentElement();
    for (QDomElement table = root.firstChildElement(QStringLiteral("TABLE")); !table.isNull();
         table = table.nextSiblingElement(QStringLiteral("TABLE"))) {
        if (!XMLAttribAsBool(table, QStringLiteral("HIDDEN"), false))
            chooser->addTable(XMLAttribAsStringLiteral(table, kName, QStringLiteral("Unknown")));
    }
    if (!bPrompt)
        chooser->DoMassCheck(true);
    if (!bPrompt || chooser->choose()) {
        for (const QString& name : chooser->checkedTables()) {
            if (EmptyTable(name, true))
                m_log.line(QStringLiteral("%1 Database will be refreshed upon next synchronization").arg(name),
                           LogColor::Blue);
        }
    }
    // The images go again in full as well, whatever was chosen.
    if (m_setActiveImagesChecksum)
        m_setActiveImagesChecksum(QStringLiteral("0"), 0);
    m_dao.reloadTables();
    m_tables.SaveTableFile(false, true);
}

void CacheTables::MigrateCacheTables(QDomElement currentProfile, const std::function<void()>& saveProfiles)
{
    if (!documentLoaded() || currentProfile.isNull())
        return;
    const qint64 now = m_clock().toSecsSinceEpoch();
    const QString lastValidated = QStringLiteral("LASTVALIDATED");
    if (XMLAttribAsInteger(currentProfile, lastValidated, 0, -1, -1) >= now - kSecondsPerDay)
        return;
    const QDomElement root = m_tables.TableXML().documentElement();
    for (QDomElement table = root.firstChildElement(QStringLiteral("TABLE")); !table.isNull();
         table = table.nextSiblingElement(QStringLiteral("TABLE")))
        migrateCacheTable(table);
    SetXMLAttribAsInt(currentProfile, lastValidated, now);
    if (saveProfiles)
        saveProfiles();
}

bool CacheTables::migrateCacheTable(QDomElement eleTable)
{
    const QString optimized = QStringLiteral("OPTIMIZED");
    const QString today = m_clock().date().toString(QStringLiteral("yyyyMMdd"));
    const QDomElement keyMapping =
        getFieldMapping(eleTable, GetTableDefinitionItem(eleTable, QStringLiteral("PRIMARYKEY"), QString()));
    if (keyMapping.isNull() || XMLAttribAsStringLiteral(eleTable, optimized, QString()) == today
        || XMLAttribAsString(eleTable, QStringLiteral("TYPE"), QStringLiteral("TABLE")) != u"TABLE")
        return true;
    // Stamped first: a check that fails is not tried again the same day.
    SetXMLAttribAsString(eleTable, optimized, today);
    const QString name = XMLAttribAsStringLiteral(eleTable, kName, QString());
    try {
        const QString typicalValue = QStringLiteral("TypicalValue");
        const QString sql = m_sampleSql.buildTableValidationSampleTestSQL(
            eleTable,
            QStringLiteral("CheckSumID, ") + keyMapping.text() + QStringLiteral(" as ")
                + m_dao.escapeColumnName(typicalValue),
            true, 1, QString());
        const SqlRows rows = m_session.open(sql, {});
        // An empty cache table has no typical key: a later day decides.
        if (rows.isEmpty())
            return true;
        const int keyType = fieldTypeOrdinal(rows.field(0, typicalValue).kind());
        const int cacheKeyType = fieldTypeOrdinal(rows.field(0, QStringLiteral("CheckSumID")).kind());
        m_log.line(QStringLiteral("PK datatype: %1").arg(keyType), LogColor::Blue);
        SetXMLAttribAsInt(eleTable, QStringLiteral("CACHETYPE"), cacheKeyType);
        if (isIntegerFieldType(keyType)) {
            m_log.line(QStringLiteral("CheckSUMID datatype: %1").arg(cacheKeyType), LogColor::Blue);
            if (isStringFieldType(cacheKeyType)) {
                m_log.line(QStringLiteral("Optimizing cache structure for ") + name, LogColor::Blue);
                // A back end that keeps text keys, or a failed conversion (logged by the plugin).
                return m_dao.migrateSyncChecksumIDToInteger(GetCacheTableName(name));
            }
        }
        m_log.line(QStringLiteral("No need to migrate cache structure for ") + name, LogColor::Purple);
        return true;
    } catch (const QmxException& e) {
        m_log.line(QStringLiteral("Error during validation: ") + e.message(), LogColor::Red);
        return false;
    }
}

}  // namespace qmx

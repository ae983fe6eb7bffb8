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

std::optional<CacheKeyColumn> CacheTables::posKeyColumn(const QDomElement& eleTable)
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
    return m_dao.posKeyColumn(posTable, *column);
}

bool CacheTables::CreateCacheTable(const QDomElement& eleTable, bool bVerbose, bool bAutoMigrate)
{
    try {
        const QString name = XMLAttribAsStringLiteral(eleTable, kName, QString());
        const QString cacheTable = formatInternalTableName(name);
        const QString checksumField = XMLAttribAsStringLiteral(eleTable, QStringLiteral("CHECKSUMFIELD"), QString());
        bool exists = true;
        const bool created = !m_dao.tableExists(cacheTable);
        if (!created) {
            // A table of an older version, in the database's collation, takes the POS key's once;
            // the records whose keys that merges are sent again, after the DELETE of their key.
            if (bAutoMigrate && !m_keysMatched.contains(cacheTable)) {
                const std::optional<CacheKeyColumn> posKey = posKeyColumn(eleTable);
                if (!posKey
                    || m_dao.matchCacheKeyToPosKey(cacheTable, *posKey, doubtChecksum(!checksumField.isEmpty())))
                    m_keysMatched.insert(cacheTable);
            }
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
                if (bAutoMigrate)
                    migrateCacheTable(eleTable);
            }
        }
        // The resend times of rows in doubt: a new table gets the column now; an existing one,
        // when the table's pass makes sure of it, once per program run. Cache tables of older
        // versions get it in place, as dropping one would send every row again as new.
        if (exists && (created || (bAutoMigrate && !m_withResendTimes.contains(cacheTable)))) {
            if (!m_dao.fieldIsInTable(kDoubtUntilColumn, cacheTable))
                exists = m_dao.addColumn(cacheTable, kDoubtUntilColumn, QStringLiteral("bigint"), true);
            if (exists)
                m_withResendTimes.insert(cacheTable);
        }
        if (bVerbose)
            m_log.line(QStringLiteral("Creating cache table ") + name, LogColor::Blue);
        return exists;
    } catch (const QmxException& e) {
        m_log.line(QStringLiteral("CreateCacheTable Error: ") + e.message(), LogColor::Red);
        return false;
    }
}

bool CacheTables::ShouldClearRemoteTable(const QString& tableName)
{
    try {
        // Rows whose send is in doubt do not count: the purge may not have reached the store.
        return getConfirmedCountTotal(tableName) == 0;
    } catch (const QmxException&) {
        // A cache table that cannot be read (it may not exist yet) says nothing about the store.
        return false;
    }
}

int CacheTables::getConfirmedCountTotal(const QString& tableName)
{
    const bool dateChecksum =
        !getTableDefinition(m_tables.TableXML(), tableName).attribute(QStringLiteral("CHECKSUMFIELD")).isEmpty();
    db::Parameters doubt;
    doubt.set(QStringLiteral("Doubt"), doubtChecksum(dateChecksum));
    const SqlRows rows = m_session.open(QStringLiteral("SELECT count(*) FROM ")
                                            + m_dao.escapeTableName(GetCacheTableName(tableName))
                                            + QStringLiteral(" WHERE Checksum IS NULL OR Checksum <> :Doubt"),
                                        doubt);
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

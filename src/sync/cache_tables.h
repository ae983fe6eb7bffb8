#pragma once

#include "dao/dao_types.h"
#include "sync/cache_purge_chooser.h"
#include "sync/cache_table_creator.h"
#include "sync/engine_log.h"
#include "sync/table_sample_sql.h"

#include <QDateTime>
#include <QDomElement>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

namespace qmx {

class SqlSession;
class TQuillSyncDAOBase;
class TableDefinitions;
struct TQmxWebstoreSetting;

// The checksum cache tables of the current profile in the POS database: one per table
// definition, holding the checksum the web store last acknowledged for each row. Names them,
// creates, counts and drops them, and once a day turns a text key column into an integer one
// where the table's local key is an integer. Statements that read rows run on the session
// (the facade's POS connection); everything else goes through the facade.
class CacheTables : public CacheTableCreator {
public:
    using Clock = std::function<QDateTime()>;
    // Sets the current image profile's active-images checksum and thumbnail count.
    using SetActiveImagesChecksum = std::function<void(const QString& checksum, int thumbnailCount)>;

    // The table document and the settings (for the profile name) are read at every call.
    // The clock gives the local time (the current time when none is given).
    CacheTables(TQuillSyncDAOBase& dao, SqlSession& session, TableDefinitions& tables,
                const TQmxWebstoreSetting& setting, EngineLog log, SetActiveImagesChecksum setActiveImagesChecksum,
                CachePurgeChooserFactory chooser, Clock clock = {});
    CacheTables(const CacheTables&) = delete;
    CacheTables& operator=(const CacheTables&) = delete;

    // The cache-table name of a table for the current profile (both give the same).
    QString formatInternalTableName(const QString& tableName) const;
    QString GetCacheTableName(const QString& tableName) const { return formatInternalTableName(tableName); }

    // Makes sure the table's cache table exists; true when it exists afterwards. Errors are
    // logged, never raised.
    bool CreateCacheTable(const QDomElement& eleTable, bool bVerbose, bool bAutoMigrate) override;
    // True when the table's cache table can be read and holds no rows but those of records
    // whose send is in doubt.
    bool ShouldClearRemoteTable(const QString& tableName);
    // The rows of the table's cache table; database errors propagate.
    int getCachedCountTotal(const QString& tableName);
    // Those of its rows whose records the store confirmed: all but the rows in doubt.
    int getConfirmedCountTotal(const QString& tableName);
    // Drops the table (with prefix: the named table definition's cache table) and logs the
    // outcome; true when it was dropped.
    bool EmptyTable(const QString& tableName, bool bPrefix);
    // Drops the cache tables of the chosen visible tables (every one without prompt), then
    // resets the active-images checksum and saves Tables.XML whatever was chosen. Raises
    // EInOutError when the save fails.
    void purgeCache(bool bPrompt);

    // The daily key check: when the profile's LASTVALIDATED is over a day old, checks every
    // table, stamps LASTVALIDATED with the current Unix time and saves the profiles.
    void MigrateCacheTables(QDomElement currentProfile, const std::function<void()>& saveProfiles);
    // The key check of one table, at most once a day (OPTIMIZED holds the day). False when
    // the check failed or a text key of an integer table was not converted.
    bool migrateCacheTable(QDomElement eleTable);

private:
    bool documentLoaded() const;
    // The POS key column of the table as the catalogue describes it, when the local key is a
    // plain column of the primary table; database errors propagate.
    std::optional<CacheKeyColumn> posKeyColumn(const QDomElement& eleTable);

    TQuillSyncDAOBase& m_dao;
    SqlSession& m_session;
    TableDefinitions& m_tables;
    const TQmxWebstoreSetting& m_setting;
    EngineLog m_log;
    SetActiveImagesChecksum m_setActiveImagesChecksum;
    CachePurgeChooserFactory m_chooser;
    Clock m_clock;
    TableSampleSql m_sampleSql;
    // The cache tables whose key is known to match the POS key column's collation: the catalogue
    // is read once per table while the program runs.
    QSet<QString> m_keysMatched;
    // The cache tables known to have the resend-time column.
    QSet<QString> m_withResendTimes;
};

}  // namespace qmx

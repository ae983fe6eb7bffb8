#pragma once

#include "dao/dao_types.h"
#include "platform/db/statement.h"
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

    // Makes sure the table's cache table exists; true when it exists afterwards. A new table gets
    // the resend-time column at once; an existing one is left as it is (see upgradeCacheTable).
    // Errors are logged, never raised.
    bool CreateCacheTable(const QDomElement& eleTable, bool bVerbose, bool bAutoMigrate) override;
    // Runs the remove pass over a statement of cached keys named as the store's key column.
    using RemoveCachedKeys = std::function<void(const QString& statement)>;
    // What the table command gives an existing cache table of an older version, once a run until
    // it has them: the resend-time column, and the POS key column's character set and collation
    // for its key. A change the database refuses (an account without ALTER) leaves the old shape
    // working, with one line naming the table, what that means and what to grant. Before the key
    // changes, the cached keys that its new collation makes one go through removeMerged, so that
    // the store loses their rows and the cache their keys (a key the POS spells another way, or no
    // longer has, would otherwise stay on the store); their POS records are then sent as new. While
    // any of them is left (a DELETE held back or not answered) the key waits for a later run.
    void upgradeCacheTable(const QDomElement& eleTable, const RemoveCachedKeys& removeMerged);
    // Whether the table's cache table keeps the resend times of rows in doubt; without them a row
    // in doubt may be sent again at once. Read from the catalogue once while the program runs
    // when it does.
    bool hasResendTimes(const QString& tableName);
    // While the table's cache table keeps a key collation that makes POS keys one: each POS key
    // whose cache row another POS key wrote, with that key. Its record is not sent: the store
    // keeps the other's, instead of the two taking turns on its row run after run.
    QHash<QString, QString> cacheRowsOfOtherKeys(const QString& tableName) const;
    // True the first time while the program runs that the table's POS keys of a store key are
    // told to share it.
    bool firstNoticeOfSharedKey(const QString& tableName, const QString& storeKey);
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
    // The cache table of the table with the condition for its confirmed rows, the doubt checksum
    // put into the parameters.
    QString confirmedRows(const QString& tableName, db::Parameters& doubt) const;
    // The POS key column of the table as the catalogue describes it, when the local key is a
    // plain column of the primary table; database errors propagate.
    std::optional<CacheKeyColumn> posKeyColumn(const QDomElement& eleTable);
    struct PosKeyPlace {
        QString table;
        QString column;
    };
    // The POS table and key column of posKeyColumn.
    std::optional<PosKeyPlace> posKeyPlace(const QDomElement& eleTable) const;
    // The POS keys that share one row of a cache key in its collation, for the user to read;
    // remembers which of them another key's cache row stands for.
    QString keysSharingACacheRow(const QDomElement& eleTable, const QString& cacheTable, const CacheKeyColumn& cacheKey);
    // The key of the cache row each key shares, where it is another key.
    QHash<QString, QString> otherKeysRows(const QString& cacheTable, const QStringList& keys);
    // Adds the resend-time column, raising nothing where the program would show it; the
    // database's reason when it refuses, empty once added.
    QString addResendTimes(const QString& cacheTable);
    void matchKeyToPosKey(const QDomElement& eleTable, const QString& cacheTable, const QString& name,
                          const RemoveCachedKeys& removeMerged);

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
    // is read once per table while the program runs, or once a run while it does not.
    QSet<QString> m_keysMatched;
    // The cache tables known to have the resend-time column.
    QSet<QString> m_withResendTimes;
    // cacheRowsOfOtherKeys, by cache table, as the last key check found them.
    QHash<QString, QHash<QString, QString>> m_otherKeysRows;
    // The store keys whose POS keys were told to share them, by cache table.
    QSet<std::pair<QString, QString>> m_sharedKeysTold;
};

}  // namespace qmx

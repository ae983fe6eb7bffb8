#pragma once

#include "dao/dao_types.h"
#include "foundation/log_types.h"
#include "sync/remove_statement.h"

#include <QDomElement>
#include <QString>
#include <functional>
#include <optional>

namespace qmx {

class CacheTableCreator;
class SyncSqlFragments;
class TQuillSyncDAOBase;
class TqmAppDebugger;
struct TQmxWebstoreSetting;

// The statement a table pass asks for.
enum class TsyncCallbackType { tableSyncRemove, tableSyncAddUpdate, tableSyncImageBlob, tableSyncImages };

// The run window's two status lines; unset functions drop their texts.
struct SyncStatusSink {
    std::function<void(const QString&)> OverallStatus;
    std::function<void(const QString&)> CurrentStatus;
};

// The column of the POS table (its own name; empty for a table of the profile) that a local key
// names plainly ("Column", "Table.Column", "[Table].[Column]" or "`Table`.`Column`"), qualified by
// that table or, when nothing is joined, unqualified; nothing for any other key.
std::optional<QString> plainPosKeyColumn(const QString& localKey, const QString& posTable, bool joined);

// Builds, from one TABLE or UNION element, the statement that reads a table's POS rows
// against its checksum cache table: the add/update rows with their cached checksums, the
// cached keys whose rows are gone, or the row of one picture. The finished statement has its
// "%QMX:" tokens expanded as a whole, which also trims it: it never ends in a blank.
class SyncSqlBuilder {
public:
    // The profile name is read from the settings at every call.
    SyncSqlBuilder(TQuillSyncDAOBase& dao, const SyncSqlFragments& fragments, const TQmxWebstoreSetting& setting,
                   CacheTableCreator& cacheTables, SyncStatusSink status, TQuillLogFunction log,
                   TqmAppDebugger& debugger);

    // True when a statement of the kind was built into sqlSync (emptied otherwise, so that no
    // stale statement runs by mistake). A definition that cannot give sound SQL (missing parts,
    // a join type outside 0..9, nested unions, a UNION that fails) gives false with a red line
    // saying why; kinds the table has no statement for give false silently. sID (a picture's
    // key) is used by the picture forms only. Reads the cache key column from the catalogue
    // once per call, so that the POS key meets it in its own type.
    bool getTableSyncSQL(const QDomElement& tableElement, TsyncCallbackType syncType, QString& sqlSync,
                         const QString& sID);
    // The number of rows the statement of the kind reads, as
    // "SELECT COUNT(*) AS RowsToSend FROM (<rows>) QmxRows": the same rows with only their key
    // (as QmxKey) and cached checksum, so that no two columns of the derived table share a name,
    // whatever the mappings are named. False, silently and without status texts, where
    // getTableSyncSQL gives none.
    bool getTableCountSQL(const QDomElement& tableElement, TsyncCallbackType syncType, QString& sqlCount);
    // The count of the rows of a statement whose columns have names of their own.
    static QString rowCountSQL(const QString& statement);

private:
    struct Parts;
    // What the statement selects: the mapped columns, or only the key (for a count of its rows).
    enum class SelectList { Mapped, KeyOnly };
    // How a kind of table reads its removed keys.
    struct RemoveOptions {
        bool lockPosTables;  // the POS table with the back end's no-lock hint
        bool lockCache;      // the cache table with it
        bool grouped;        // the keys keep the table's GROUP
        bool withUnions;     // the keys of the UNION elements count too
    };

    // The statement with its tokens expanded and the picture key still a placeholder;
    // nothing for a kind without a statement. Raises for a definition it refuses. The cache
    // key column is read from the catalogue unless known (the unions take their table's).
    std::optional<QString> build(const QDomElement& element, TsyncCallbackType syncType, const QString& sID,
                                 const std::optional<CacheKeyColumn>& knownKeyColumn, SelectList selectList);
    Parts partsOf(const QDomElement& element) const;
    // The remove template R, the cache table right- or left-joined with the POS table.
    QString removeTemplate(const Parts& p) const;
    // The cached keys whose rows are gone from the element and (withUnions) its unions.
    QString removedKeys(const QDomElement& element, const Parts& p, const RemoveOptions& options,
                        const CacheKeyColumn& keyColumn);
    // The keys of one element (the table or a UNION) and the anti-join that leaves them out.
    PosKeySource keySource(const Parts& p, const RemoveOptions& options, const CacheKeyColumn& keyColumn);
    // The anti-join of one element, chosen once from the back end's form and the catalogue.
    RemovedKeysAntiJoin antiJoinOf(const Parts& p, const QString& castKey);
    // The cache key as the POS key meets it on an index of the primary table, when the POS key
    // is a plain column of it that an index leads with.
    std::optional<QString> cacheKeyOnPosIndex(const Parts& p, const QString& cacheKey);
    // The statements of the element's UNION elements, each after a "UNION" line.
    QString unions(const QDomElement& element, TsyncCallbackType syncType, const QString& sID,
                   const CacheKeyColumn& keyColumn, SelectList selectList);
    void debug(const QString& message) const;

    TQuillSyncDAOBase& m_dao;
    const SyncSqlFragments& m_fragments;
    const TQmxWebstoreSetting& m_setting;
    CacheTableCreator& m_cacheTables;
    SyncStatusSink m_status;
    TQuillLogFunction m_log;
    TqmAppDebugger& m_debugger;
};

}  // namespace qmx

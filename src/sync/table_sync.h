#pragma once
#include "platform/required_hook.h"

#include "sync/remote_statements.h"
#include "sync/row_checksum.h"
#include "sync/statement_block.h"
#include "sync/shared_store_keys.h"
#include "sync/sync_record_update_type.h"
#include "sync/sync_sql.h"

#include <QDateTime>
#include <QDomElement>
#include <QString>
#include <functional>
#include <optional>

namespace qmx {

namespace db {
class Connection;
class Dataset;
class Field;
}  // namespace db
class CacheTables;
class ICartwireService;
struct ImagePassServices;
class SqlSession;
class SyncRun;
class TableCommands;
class TableDefinitions;
class TQuillSyncDAOBase;
struct TQmxWebstoreSetting;

// Writes an outcome into a STATISTICS element. Messages that name an unreachable or unknown
// server count as soft whatever the caller says.
void recordTableError(QDomElement statistics, bool bHadError, const QString& sErrorDetail, bool bSoftError,
                      const QDateTime& now);
// Writes the counts of an add/update pass (nothing removed) into a STATISTICS element:
// the records in step with the store, and those the store confirmed added or updated.
void recordPassCounts(QDomElement statistics, int synchronized, int added, int updated);
// Adds the records a pass held back (their last send may still be running on the store) to a
// STATISTICS element, with the latest time one of them may be sent.
void recordHeldBack(QDomElement statistics, int held, const QDateTime& until);
// The failure a table shows for the records the store refused.
QString refusedRecordsText(const RefusedRecords& refused);
// Marks the STATISTICS element as synchronised at that time.
void recordSynchronizedAt(QDomElement statistics, const QDateTime& now);
// Writes a pass that failed before it wrote anything into a STATISTICS element: the failure, and
// none of an earlier run's records added, updated, removed or held back.
void recordFailedPass(QDomElement statistics, const QString& message, const QDateTime& now);

// The columns GetRecordUpdateType reads, found by name once per pass (the cached checksum is the
// last column of its name, as a "checksum" mapping comes before it). Raises, as a lookup by name
// does, when the rows lack one.
struct RecordColumns {
    // withChecksum: the rows carry the cached checksum (every pass but a remove pass).
    RecordColumns(const db::Dataset& dataset, const QString& localPrimaryKey, bool withChecksum);
    int key;
    int checksum = -1;
};

// The number of blocks a pass shows beside each block's number: ceiling(rows to send ÷ block
// size), for an image pass times its image profiles. Once the pass has read every row, the
// block under way is the last; before, the rows still to read are taken to change as often as
// those read so far, which needs the pass's rows. A forward read cannot tell them, so they are
// counted once, as the first block before the end goes; where the database refuses the count
// (a debug line, as a refusal here costs nothing but the total), the blocks are counted as they go.
class BlockTotal {
public:
    // countStatement gives the statement that counts the pass's rows, empty for none.
    BlockTotal(SqlSession& session, const db::Dataset& dataset, std::function<QString()> countStatement,
               int blockSize, int profiles, std::function<void(const QString&)> debug);
    // How far the pass has read when a block goes.
    struct Reading {
        int rowsRead = 0;
        int rowsToSend = 0;  // of the rows read, the new, changed or removed ones
        bool finished = false;  // every row has been read
    };
    // The total to show with the next block, blocksSent having gone before it.
    int value(int blocksSent, const Reading& reading);

    // The count of the rows a pass of the kind reads from the dataset: the table's own count,
    // or, for a remove pass, its statement's (whose one column is the key).
    static std::function<QString()> passRows(SyncSqlBuilder& sql, const QDomElement& table, TsyncCallbackType type,
                                             const db::Dataset& dataset);

private:
    int countedRows();

    SqlSession& m_session;
    const db::Dataset& m_dataset;
    std::function<QString()> m_countStatement;
    const int m_blockSize;
    const int m_profiles;
    std::function<void(const QString&)> m_debug;
    std::optional<int> m_rows;
};

// What the table pass works with besides the run and the web store.
struct TableSyncContext {
    TQuillSyncDAOBase& dao;
    // The POS connection the rows are read from, and the facade's session on it.
    db::Connection& connection;
    SqlSession& session;
    CacheTables& cacheTables;
    TableDefinitions& tables;
    SyncSqlBuilder& sql;
    TableCommands& commands;
    const TQmxWebstoreSetting& setting;
    // The account's HashedPasswords and its integer options.
    RequiredHook<bool()> hashedPasswords;
    RequiredHook<qint64(const QString& name, qint64 defaultValue)> accountOption;
    ItemLookups lookups = {};
    // Development mode: saves a statement in a file of that name on the desktop.
    std::function<void(const QString& fileName, const QString& text)> debugFile = nullptr;
    RequiredHook<QDateTime()> now;
    // The pictures, folders and account limits of image tables; without them an image table
    // fails with a message saying so.
    ImagePassServices* images = nullptr;
};

// The table command of a run ("200 <table>"): the cache table, the PRE commands, the refresh
// of the cache from the web store, the add/update pass and the remove pass, the POST commands,
// and the outcome in the table's STATISTICS element. Rows are read once, forward only, so
// memory does not grow with the table.
class TableSync {
public:
    TableSync(SyncRun& run, ICartwireService& remote, TableSyncContext context);

    // False when the run must stop.
    bool DoSyncroniseTable(const QString& tableName);
    // False, with the error text, when the table failed.
    bool SyncroniseTable(const QString& tableName, QString& error);
    // One pass over the rows of the dataset's statement; true when it ran to its end.
    bool SyncDataset(QDomElement TableElement, const QString& sRemoteTable, const QString& LocalPrimaryKey,
                     const QString& PrimaryKey, db::Dataset& SQLDataset, int SkipTrailingFields,
                     const QString& strChecksumField, TsyncCallbackType CallbackType);

    // A row whose cached checksum says its last INSERT is in doubt is new.
    static TSyncRecordUpdateType GetRecordUpdateType(TsyncCallbackType callbackType, const db::Dataset& dataset,
                                                     const RecordColumns& columns, const QString& newChecksum);
    // A new record whose last INSERT is in doubt: the store may hold it already.
    static bool sendInDoubt(TSyncRecordUpdateType type, const db::Dataset& dataset, const RecordColumns& columns);

private:
    void tableCommand(QDomElement table);
    // Reads which cached keys the store cannot tell apart, before the add/update pass.
    void readSharedStoreKeys(const QDomElement& table, const QString& remoteTable, const QString& primaryKey);
    // Says once which POS keys the store holds as one.
    void tellSharedStoreKeys(const QDomElement& table);
    // The remove pass's statement of the table, read when asked.
    std::function<QString()> removedKeys(const QDomElement& table);
    void recordOutcome(const QString& tableName, bool bHadError, const QString& sErrorDetail, bool bSoftError);
    QDomElement statisticsOf(const QString& tableName) const;
    void showScanning(const QString& name, TsyncCallbackType type);
    // What the row texts of the table end with: for the customer table whether passwords are
    // hashed, so that switching that option changes every customer's checksum.
    QString rowTextSuffix(const QString& tableName) const;

    SyncRun& m_run;
    ICartwireService& m_remote;
    TableSyncContext m_context;
    // The keys of the table command's table that the store cannot tell apart; none until read.
    SharedStoreKeys m_sharedKeys;
    // The updates of the table's add/update pass that the store refused: their cache rows still
    // count as confirmed, but the store keeps the records' old values.
    int m_refusedUpdates = 0;
};

}  // namespace qmx

#pragma once

#include "sync/image_data.h"
#include "sync/item_ary_element.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace qmx {

namespace db {
class Connection;
}
class ICartwireService;
class SqlSession;
class SyncRun;
class TQuillSyncDAOBase;

// What a record's cache row becomes once the store has done its statement.
struct CacheChange {
    enum class Kind {
        None,    // nothing to settle: the purge, an image slot without a statement
        Insert,  // a new record: its row is written, marked in doubt, before the block is sent
        Update,  // a changed record, or a new one whose row is in doubt already
        Remove,
    };
    Kind kind = Kind::None;
    QString checksum;
    QString pictureStates;  // image tables only

    bool operator==(const CacheChange&) const = default;
};

// The block of a table pass: entry i of each array belongs to the same record. Entries are
// placed by their 1-based position; positions skipped on the way stay empty.
struct StatementBlock {
    ItemAryElement ExecuteQueryArray;     // the web store's statements
    QList<CacheChange> SuccessQueryArray;  // the cache changes, made once the store has done them
    ItemAryElement KeyArray;              // the records' keys
    // A statement the store runs just before entry i's: it removes what the store may hold of
    // a record whose last INSERT is in doubt, so that the INSERT cannot make a second copy.
    ItemAryElement DoubtGuardArray;
    // The pictures of an image pass and their file names.
    ImageData aryImageData;
    ItemAryElement aryFilenames;

    void PopulateSOAPBlock(int position, const QString& executeQuery, const CacheChange& successQuery);
    void DoPopulateSOAPBlock(int position, const QString& key);
    void PopulateDoubtGuard(int position, const QString& guard);
    // Starts a new block.
    void Clear();
};

// The table a block belongs to.
struct BlockTable {
    QString name;
    // The table's cache table (unquoted).
    QString cacheTable;
    // The cache table's checksum column holds dates: the table has a CHECKSUMFIELD.
    bool dateChecksum = false;
    // The cache rows carry the records' picture states (the image pass).
    bool pictureStates = false;
    // The cache table keeps the resend times of rows in doubt (one of an older version, which the
    // account may not change, does not: its rows in doubt have no time).
    bool resendTimes = true;

    bool operator==(const BlockTable&) const = default;
};

// Records a failed outcome in a table's STATISTICS element.
using RecordTableError =
    std::function<void(const QString& table, bool bHadError, const QString& sErrorDetail, bool bSoftError)>;

// The records whose statements the store said it did, by their class.
struct ConfirmedRecords {
    int added = 0;
    int updated = 0;
    int removed = 0;

    ConfirmedRecords& operator+=(const ConfirmedRecords& other);
};

// The records whose statements the store refused (its reply said failed, or it gave none), with
// the key of the first.
struct RefusedRecords {
    int count = 0;
    QString firstKey;
    // Of them, the updates of records whose cache rows still hold what the store last confirmed.
    int updates = 0;

    RefusedRecords& operator+=(const RefusedRecords& other);
};

// Sends a block to the web store and settles the local checksum cache by the store's answers.
// Before the call the rows of the block's new records are written, marked in doubt with the
// earliest time they may be sent again (once the call can no longer be running on the store),
// and committed: whatever becomes of the call (a lost answer, a fault, a time-out, Cancel, the
// program killed), a later pass sends those records as a DELETE of their key followed by their
// INSERT, so the store never holds one twice. A record whose doubt cannot be recorded is left
// out of the block. The answers are applied in one transaction through prepared statements,
// each writing as many rows as the back end takes in one; a row that cannot be written stays as
// it was (in doubt for a new record), and the rows that were written are kept.
class BlockUploader {
public:
    // remote may be null (the service got lost); the connection and session are the POS's.
    // The clock gives the local time (the current time when none is given).
    BlockUploader(SyncRun& run, ICartwireService* remote, TQuillSyncDAOBase& dao, db::Connection& connection,
                  SqlSession& session, StatementBlock& block, RecordTableError recordTableError,
                  std::function<QDateTime()> now = {});
    ~BlockUploader();

    // Sends the block's statements (ThisBlock counts the blocks sent, from 1) and applies the
    // answer; true when it was sent and its answers were applied. Failures are logged, counted
    // and recorded in the table's statistics, never raised.
    bool UploadData(const BlockTable& table, int TotalBlocks, int& ThisBlock);
    // The records confirmed, and those refused, by the blocks sent so far.
    const ConfirmedRecords& confirmed() const { return m_confirmed; }
    const RefusedRecords& refused() const { return m_refused; }
    // After a block whose cache rows could not all be written: why the pass must stop after it
    // rather than send what it cannot record (a cache statement timed out on a lock, the POS
    // connection no longer answers), as the line to log.
    std::optional<QString> passMustStop();
    // Settles the record of every reply that says done, and marks records the store already
    // had so that they are sent again. Raises when every reply of the block failed.
    bool UpdateBlockCache(const BlockTable& table, const QList<CacheChange>& cacheChanges, const ItemAryElement& replies);

private:
    struct CacheRow;
    class CacheWriter;
    // The statements on the wire: each entry's doubt guard, then its statement.
    ItemAryElement requestArray() const;
    // One reply per entry from the replies on the wire; an entry whose guard failed failed.
    ItemAryElement entryReplies(const ItemAryElement& wireReplies) const;
    // Writes the doubt of the block's records whose send goes in doubt; leaves out, logged,
    // those whose doubt cannot be written. False, with nothing written, when a statement timed out.
    bool rememberDoubt(const BlockTable& table);
    // A cache statement of the step timed out: the pass stops after this block.
    void cacheWriteTimedOut(const QString& step, const QString& error);
    // Entry i is a record whose send goes in doubt: a new one, or one in doubt already.
    bool goesInDoubt(int i) const;
    void leaveOut(const BlockTable& table, const QList<std::pair<QString, QString>>& unrecorded);
    void logFailure(const BlockTable& table, const std::exception& e, bool recordInStatistics);
    // The number of replies that said done.
    int applyReplies(const BlockTable& table, const QString& curProc, const QList<CacheChange>& cacheChanges,
                     const ItemAryElement& replies);
    // The table's writer, kept from block to block with its prepared statements.
    CacheWriter& cacheWriter(const BlockTable& table);

    SyncRun& m_run;
    ICartwireService* m_remote;
    TQuillSyncDAOBase& m_dao;
    db::Connection& m_connection;
    SqlSession& m_session;
    StatementBlock& m_block;
    RecordTableError m_recordTableError;
    std::function<QDateTime()> m_now;
    std::unique_ptr<CacheWriter> m_cacheWriter;
    ConfirmedRecords m_confirmed;
    RefusedRecords m_refused;
    bool m_cacheWriteFailed = false;
    std::optional<QString> m_cacheTimedOut;
};

}  // namespace qmx

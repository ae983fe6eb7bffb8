#pragma once

#include "sync/image_data.h"
#include "sync/item_ary_element.h"

#include <QString>
#include <functional>

namespace qmx {

class ICartwireService;
class SqlSession;
class SyncRun;
class TableCommands;
class TQuillSyncDAOBase;

// The block of a table pass: entry i of each array belongs to the same record. Entries are
// placed by their 1-based position; positions skipped on the way stay empty.
struct StatementBlock {
    ItemAryElement ExecuteQueryArray;  // the web store's statements
    ItemAryElement SuccessQueryArray;  // the cache statements, run once the store has done them
    ItemAryElement KeyArray;           // the records' keys
    // The pictures of an image pass and their file names.
    ImageData aryImageData;
    ItemAryElement aryFilenames;

    void PopulateSOAPBlock(int position, const QString& executeQuery, const QString& successQuery);
    void DoPopulateSOAPBlock(int position, const QString& key);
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
};

// Records a failed outcome in a table's STATISTICS element.
using RecordTableError =
    std::function<void(const QString& table, bool bHadError, const QString& sErrorDetail, bool bSoftError)>;

// Sends a block to the web store and settles the local checksum cache by the store's answers.
// The cache statements of one block run in one transaction: the block's cache is settled
// whole or not at all, so a block the store did not answer, or whose cache could not be
// written, is sent again on the next run.
class BlockUploader {
public:
    // remote may be null (the service got lost); the session is the one the facade runs on.
    BlockUploader(SyncRun& run, ICartwireService* remote, TQuillSyncDAOBase& dao, SqlSession& session,
                  TableCommands& commands, StatementBlock& block, RecordTableError recordTableError);

    // Sends the block's statements (ThisBlock counts the blocks sent, from 1) and applies the
    // answer; true when it was sent and its cache statements were applied. Failures are
    // logged and counted, never raised.
    bool UploadData(const BlockTable& table, int TotalBlocks, int& ThisBlock);
    // Runs the cache statement of every reply that says done, and marks records the store
    // already had so that they are sent again. Raises when every reply of the block failed.
    bool UpdateBlockCache(const BlockTable& table, const ItemAryElement& cacheStatements, const ItemAryElement& replies);

private:
    // Runs the cache statements of the block in one transaction; the number of replies that
    // said done.
    int applyReplies(const BlockTable& table, const QString& curProc, const ItemAryElement& cacheStatements,
                     const ItemAryElement& replies);
    bool runCacheStatement(const BlockTable& table, const QString& statement);
    QString resendMarker(const BlockTable& table, const QString& key) const;

    SyncRun& m_run;
    ICartwireService* m_remote;
    TQuillSyncDAOBase& m_dao;
    SqlSession& m_session;
    TableCommands& m_commands;
    StatementBlock& m_block;
    RecordTableError m_recordTableError;
};

}  // namespace qmx

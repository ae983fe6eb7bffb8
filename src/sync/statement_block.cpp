#include "sync/statement_block.h"

#include "dao/dao_base.h"
#include "dao/sql_session.h"
#include "platform/db/connection.h"
#include "platform/db/secret_masking.h"
#include "platform/db/statement.h"
#include "platform/exception.h"
#include "sync/cache_markers.h"
#include "sync/cartwire_service.h"
#include "sync/sync_run.h"

#include <QLocale>
#include <algorithm>
#include <optional>

namespace qmx {
namespace {

// What a reply code stands for.
enum class Reply { Failed, Done, AlreadyThere };

Reply replyOf(const QString& text)
{
    bool isNumber = false;
    const int code = text.trimmed().toInt(&isNumber);
    if (!isNumber || code == 0 || code == -1)
        return Reply::Failed;
    return code == 2 ? Reply::AlreadyThere : Reply::Done;
}

template <typename Array, typename Value>
void placeAt(Array& array, int position, const Value& value)
{
    array.Resize(position);
    array.setItems(position - 1, value);
}

void placeAt(QList<CacheChange>& array, int position, const CacheChange& value)
{
    array.resize(position);
    array[position - 1] = value;
}

QString successShare(int successes, int replies)
{
    if (replies == 0 || successes == 0)
        return QStringLiteral("0%");
    return QLocale::system().toString(100.0 * successes / replies, 'f', 2) + QLatin1Char('%');
}

}  // namespace

// The cache statements of one table, each prepared on first use and run once per row.
class BlockUploader::CacheWriter {
public:
    CacheWriter(db::Connection& connection, const TQuillSyncDAOBase& dao, const BlockTable& table)
        : m_connection(connection), m_table(table), m_cacheTable(dao.escapeTableName(table.cacheTable))
    {
    }

    // Writes the row of a new record, its checksum saying that its send is in doubt.
    bool markInDoubt(const QString& key, QString* error)
    {
        return run(m_insert, QStringLiteral("INSERT INTO %1 (CheckSumID,Checksum) VALUES (?,?)"),
                   {key, doubtChecksum(m_table.dateChecksum)}, error);
    }
    // The row once the store has done the record's statement; a record the store already had
    // keeps the resend mark instead of its checksum.
    bool settle(const QString& key, const CacheChange& change, bool alreadyThere, QString* error)
    {
        if (change.kind == CacheChange::Kind::Remove)
            return run(m_remove, QStringLiteral("DELETE FROM %1 WHERE CheckSumID=?"), {key}, error);
        const QVariant checksum = alreadyThere ? resendChecksum(m_table.dateChecksum) : QVariant(change.checksum);
        if (m_table.pictureStates)
            return run(m_update, QStringLiteral("UPDATE %1 SET Checksum=?,PictureStates=? WHERE CheckSumID=?"),
                       {checksum, change.pictureStates, key}, error);
        return run(m_update, QStringLiteral("UPDATE %1 SET Checksum=? WHERE CheckSumID=?"), {checksum, key}, error);
    }

private:
    bool run(std::optional<db::PreparedStatement>& statement, const QString& sql, const QVariantList& values,
             QString* error)
    {
        if (!statement)
            statement.emplace(m_connection, sql.arg(m_cacheTable));
        return statement->tryExecute(values, error);
    }

    db::Connection& m_connection;
    const BlockTable& m_table;
    const QString m_cacheTable;
    std::optional<db::PreparedStatement> m_insert;
    std::optional<db::PreparedStatement> m_update;
    std::optional<db::PreparedStatement> m_remove;
};

void StatementBlock::PopulateSOAPBlock(int position, const QString& executeQuery, const CacheChange& successQuery)
{
    placeAt(ExecuteQueryArray, position, executeQuery);
    placeAt(SuccessQueryArray, position, successQuery);
}

void StatementBlock::DoPopulateSOAPBlock(int position, const QString& key)
{
    placeAt(KeyArray, position, key);
}

void StatementBlock::PopulateDoubtGuard(int position, const QString& guard)
{
    placeAt(DoubtGuardArray, position, guard);
}

void StatementBlock::Clear()
{
    ExecuteQueryArray.Clear();
    SuccessQueryArray.clear();
    KeyArray.Clear();
    DoubtGuardArray.Clear();
    aryImageData.Clear();
    aryFilenames.Clear();
}

BlockUploader::BlockUploader(SyncRun& run, ICartwireService* remote, TQuillSyncDAOBase& dao,
                             db::Connection& connection, SqlSession& session, StatementBlock& block,
                             RecordTableError recordTableError)
    : m_run(run),
      m_remote(remote),
      m_dao(dao),
      m_connection(connection),
      m_session(session),
      m_block(block),
      m_recordTableError(std::move(recordTableError))
{
}

bool BlockUploader::UploadData(const BlockTable& table, int TotalBlocks, int& ThisBlock)
{
    if (!m_run.AmIConnected())
        return false;
    ++ThisBlock;
    m_run.setCurProc(QStringLiteral("UploadData(") + table.name + QLatin1Char(')'));
    m_run.ProgressSetCurrent(0);
    m_run.OverallStatus(QStringLiteral("Uploading Data: Block (%1 entries) %2 of %3")
                            .arg(m_block.ExecuteQueryArray.Count())
                            .arg(ThisBlock)
                            .arg(TotalBlocks));
    try {
        if (!m_remote)
            throw QmxException(QStringLiteral("Remote Object pointer got lost"));
        rememberDoubt(table);
        ItemAryElement replies = entryReplies(m_remote->QueryDatabase(requestArray()));
        // Missing answers read as failed.
        replies.Resize(int(m_block.SuccessQueryArray.size()));
        return UpdateBlockCache(table, m_block.SuccessQueryArray, replies);
    } catch (const std::exception& e) {
        // A fault may quote the statement it failed on.
        m_run.DoLogErrorMessage(db::maskSecrets(QString::fromUtf8(e.what())));
        return false;
    }
}

ItemAryElement BlockUploader::requestArray() const
{
    if (m_block.DoubtGuardArray.Count() == 0)
        return m_block.ExecuteQueryArray;
    ItemAryElement request;
    for (int i = 0; i < m_block.ExecuteQueryArray.Count(); ++i) {
        const QString guard = m_block.DoubtGuardArray.Items(i);
        if (!guard.isEmpty())
            request.Add(guard);
        request.Add(m_block.ExecuteQueryArray.Items(i));
    }
    return request;
}

ItemAryElement BlockUploader::entryReplies(const ItemAryElement& wireReplies) const
{
    if (m_block.DoubtGuardArray.Count() == 0)
        return wireReplies;
    ItemAryElement replies;
    int next = 0;
    for (int i = 0; i < m_block.ExecuteQueryArray.Count(); ++i) {
        // The INSERT after a failed guard may have made a second copy: the record stays in doubt.
        const bool guardFailed =
            !m_block.DoubtGuardArray.Items(i).isEmpty() && replyOf(wireReplies.Items(next++)) == Reply::Failed;
        const QString reply = wireReplies.Items(next++);
        replies.Add(guardFailed ? QStringLiteral("0") : reply);
    }
    return replies;
}

void BlockUploader::rememberDoubt(const BlockTable& table)
{
    const auto isInsert = [](const CacheChange& change) { return change.kind == CacheChange::Kind::Insert; };
    if (std::none_of(m_block.SuccessQueryArray.begin(), m_block.SuccessQueryArray.end(), isInsert))
        return;
    // Committed before the call, so that a call that never returns is covered too.
    CacheWriter writer(m_connection, m_dao, table);
    SessionTransaction transaction(m_session);
    for (int i = 0; i < m_block.SuccessQueryArray.size(); ++i) {
        if (!isInsert(m_block.SuccessQueryArray[i]))
            continue;
        QString error;
        if (!writer.markInDoubt(m_block.KeyArray.Items(i), &error))
            throw QmxException(
                QStringLiteral("The block was not sent: the send of %1 could not be recorded in its cache table: %2")
                    .arg(m_block.KeyArray.Items(i), error));
    }
    transaction.commit();
}

bool BlockUploader::UpdateBlockCache(const BlockTable& table, const QList<CacheChange>& cacheChanges,
                                     const ItemAryElement& replies)
{
    const QString curProc = QStringLiteral("UpdateBlockCache(") + table.name + QLatin1Char(')');
    m_run.setCurProc(curProc);
    m_run.ProgressSetCurrent(replies.Count() - 1);
    m_run.CurrentStatus(QStringLiteral("Updating cache segment..."));
    m_block.KeyArray.Resize(replies.Count());

    const int successes = applyReplies(table, curProc, cacheChanges, replies);
    const int failures = int(replies.Count()) - successes;
    m_run.UpdateStatus(TUpdateLabelType::usMainLabel,
                       QStringLiteral("%1 : Block was %2 (%3/%4) successful")
                           .arg(curProc, successShare(successes, replies.Count()), QString::number(successes),
                                QString::number(replies.Count())),
                       TUpdateMessageType::usLogONLY);
    if (successes == 0 && replies.Count() > 0) {
        if (m_recordTableError)
            m_recordTableError(table.name, true,
                               QStringLiteral("%1 of the %2 update blocks failed (Error Code: E1350)")
                                   .arg(failures)
                                   .arg(replies.Count()),
                               false);
        throw QmxException(QStringLiteral("%1 of the %2 update blocks failed - this is a fatal error, check log for "
                                          "details.")
                               .arg(failures)
                               .arg(replies.Count()));
    }
    m_block.KeyArray.Clear();
    m_block.aryImageData.Clear();
    m_block.aryFilenames.Clear();
    m_run.CurrentStatus(QStringLiteral("Cache segment updated."));
    return true;
}

int BlockUploader::applyReplies(const BlockTable& table, const QString& curProc,
                                const QList<CacheChange>& cacheChanges, const ItemAryElement& replies)
{
    int successes = 0;
    int unwritten = 0;
    CacheWriter writer(m_connection, m_dao, table);
    SessionTransaction transaction(m_session);
    for (int i = 0; i < replies.Count(); ++i) {
        m_run.IncrementCurrent(1);
        const Reply reply = replyOf(replies.Items(i));
        if (reply == Reply::Failed) {
            m_run.Debug(QStringLiteral("%1:%2 QUERY FAILED: %3")
                            .arg(table.name, m_block.KeyArray.Items(i),
                                 db::maskSecrets(m_block.ExecuteQueryArray.Items(i))));
            continue;
        }
        ++successes;
        const CacheChange change = cacheChanges.value(i);
        if (change.kind == CacheChange::Kind::None)
            continue;
        QString error;
        if (!writer.settle(m_block.KeyArray.Items(i), change, reply == Reply::AlreadyThere, &error)) {
            ++unwritten;
            m_run.Debug(QStringLiteral("Failed to Execute: ") + error);
            m_run.SetErrorMessage(
                QStringLiteral("Caught exception while performing %1 cache segment update").arg(table.name));
        }
    }
    transaction.commit();
    if (unwritten > 0)
        m_run.UpdateStatus(TUpdateLabelType::usMainLabel,
                           curProc
                               + QStringLiteral(" : %1 cache rows of this block could not be written; their records "
                                                "are sent again on the next run")
                                     .arg(unwritten),
                           TUpdateMessageType::usLogONLY);
    return successes;
}

}  // namespace qmx

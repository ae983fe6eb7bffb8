#include "sync/statement_block.h"

#include "dao/dao_base.h"
#include "dao/sql_session.h"
#include "platform/db/secret_masking.h"
#include "platform/exception.h"
#include "sync/cartwire_service.h"
#include "sync/sync_run.h"
#include "sync/table_commands.h"

#include <QDateTime>
#include <QLocale>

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

// Marks a cache row for sending again; no computed checksum equals it. A date checksum column
// cannot hold "-", so it gets a date no POS row carries: inside every back end's date range,
// past the zero date that default dates hold.
const QString kResendChecksum = QStringLiteral("-");
const QDateTime kResendDate(QDate(1900, 1, 1), QTime(0, 1));

void placeAt(ItemAryElement& array, int position, const QString& value)
{
    array.Resize(position);
    array.setItems(position - 1, value);
}

QString successShare(int successes, int replies)
{
    if (replies == 0 || successes == 0)
        return QStringLiteral("0%");
    return QLocale::system().toString(100.0 * successes / replies, 'f', 2) + QLatin1Char('%');
}

}  // namespace

void StatementBlock::PopulateSOAPBlock(int position, const QString& executeQuery, const QString& successQuery)
{
    placeAt(ExecuteQueryArray, position, executeQuery);
    placeAt(SuccessQueryArray, position, successQuery);
}

void StatementBlock::DoPopulateSOAPBlock(int position, const QString& key)
{
    placeAt(KeyArray, position, key);
}

void StatementBlock::Clear()
{
    ExecuteQueryArray.Clear();
    SuccessQueryArray.Clear();
    KeyArray.Clear();
    aryImageData.Clear();
    aryFilenames.Clear();
}

BlockUploader::BlockUploader(SyncRun& run, ICartwireService* remote, TQuillSyncDAOBase& dao, SqlSession& session,
                             TableCommands& commands, StatementBlock& block, RecordTableError recordTableError)
    : m_run(run),
      m_remote(remote),
      m_dao(dao),
      m_session(session),
      m_commands(commands),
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
        ItemAryElement replies = m_remote->QueryDatabase(m_block.ExecuteQueryArray);
        // Missing answers read as failed.
        replies.Resize(m_block.SuccessQueryArray.Count());
        return UpdateBlockCache(table, m_block.SuccessQueryArray, replies);
    } catch (const std::exception& e) {
        // A fault may quote the statement it failed on.
        m_run.DoLogErrorMessage(db::maskSecrets(QString::fromUtf8(e.what())));
        return false;
    }
}

bool BlockUploader::UpdateBlockCache(const BlockTable& table, const ItemAryElement& cacheStatements,
                                     const ItemAryElement& replies)
{
    const QString curProc = QStringLiteral("UpdateBlockCache(") + table.name + QLatin1Char(')');
    m_run.setCurProc(curProc);
    m_run.ProgressSetCurrent(replies.Count() - 1);
    m_run.CurrentStatus(QStringLiteral("Updating cache segment..."));
    m_block.KeyArray.Resize(replies.Count());

    const int successes = applyReplies(table, curProc, cacheStatements, replies);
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

int BlockUploader::applyReplies(const BlockTable& table, const QString& curProc, const ItemAryElement& cacheStatements,
                                const ItemAryElement& replies)
{
    int successes = 0;
    bool cacheWritten = true;
    // Rolled back unless every cache statement of the block ran: nothing is marked done that
    // did not happen, and the block's records are sent again.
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
        const QString statement = cacheStatements.Items(i);
        if (!statement.isEmpty() && !runCacheStatement(table, statement))
            cacheWritten = false;
        if (reply == Reply::AlreadyThere && !runCacheStatement(table, resendMarker(table, m_block.KeyArray.Items(i))))
            cacheWritten = false;
    }
    if (cacheWritten)
        transaction.commit();
    else
        m_run.UpdateStatus(TUpdateLabelType::usMainLabel,
                           curProc
                               + QStringLiteral(" : The cache of this block was left as it was; its records are sent "
                                                "again on the next run"),
                           TUpdateMessageType::usLogONLY);
    return successes;
}

bool BlockUploader::runCacheStatement(const BlockTable& table, const QString& statement)
{
    if (m_commands.DoCommand(statement, true))
        return true;
    m_run.Debug(QStringLiteral("Failed to Execute: ") + statement);
    m_run.SetErrorMessage(QStringLiteral("Caught exception while performing %1 cache segment update").arg(table.name));
    return false;
}

QString BlockUploader::resendMarker(const BlockTable& table, const QString& key) const
{
    const QString checksum = table.dateChecksum ? m_dao.formatDate(kResendDate) : m_dao.escapeString(kResendChecksum);
    return QStringLiteral("UPDATE %1 SET Checksum=%2 WHERE CheckSumID=%3")
        .arg(m_dao.escapeColumnName(table.cacheTable), checksum, m_dao.escapeString(key));
}

}  // namespace qmx

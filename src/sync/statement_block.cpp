#include "sync/statement_block.h"

#include "dao/dao_base.h"
#include "dao/sql_session.h"
#include "platform/db/connection.h"
#include "platform/db/database_error.h"
#include "platform/db/secret_masking.h"
#include "platform/db/statement.h"
#include "platform/exception.h"
#include "sync/cache_markers.h"
#include "sync/cartwire_service.h"
#include "sync/sync_run.h"

#include <QLocale>
#include <QSet>
#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <span>
#include <utility>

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

// A cache row to write: the key, for a settled record its checksum (and picture states), for
// a record in doubt the earliest time it may be sent again.
struct BlockUploader::CacheRow {
    QString key;
    QVariant checksum;
    QString pictureStates;
    qint64 doubtUntil = 0;
};

// The cache statements of one table. Rows go in statements of up to the back end's rows per
// statement (a block in one, as a rule), each text prepared on first use; a statement that
// fails is run again row by row, so that only the row that cannot be written stays as it was and
// the others are kept. A statement that timed out (on a lock another program holds) ends the
// write: every row after it would wait as long again.
class BlockUploader::CacheWriter {
public:
    enum class Statement {
        MarkInDoubt,  // the row of a new record, its checksum saying that its send is in doubt
        RenewDoubt,   // the resend time of a record in doubt already, sent once more
        Settle,       // the checksum (and picture states) once the store has done the statement
        Remove,
    };
    // A row that could not be written, with the database's error.
    using Failed = std::function<void(const CacheRow& row, const QString& error)>;

    CacheWriter(db::Connection& connection, const TQuillSyncDAOBase& dao, BlockTable table)
        : m_connection(connection),
          m_table(std::move(table)),
          m_cacheTable(dao.escapeTableName(m_table.cacheTable)),
          m_doubtUntil(dao.escapeColumnName(kDoubtUntilColumn)),
          m_rowsPerStatement(std::max(1, dao.cacheRowsPerStatement())),
          m_rowsPerUpdate(std::max(1, dao.cacheRowsPerUpdate())),
          m_dao(dao),
          m_updatesFromRows(!dao.cacheUpdateFromRowsSQL(m_cacheTable, settledColumns(), 1).isEmpty())
    {
    }

    const BlockTable& table() const { return m_table; }

    // The error of the statement that timed out, when one did; the rows from it on are not written.
    std::optional<QString> write(Statement statement, const QList<CacheRow>& rows, const Failed& failed)
    {
        if (statement == Statement::RenewDoubt && !m_table.resendTimes)
            return std::nullopt;
        const int rowsPerStatement = statement == Statement::Settle ? m_rowsPerUpdate : m_rowsPerStatement;
        qsizetype first = 0;
        while (first < rows.size()) {
            // A key met twice goes in the next statement: rows written one after the other
            // leave the last one's values, a CASE over the keys would take the first's and an
            // UPDATE from rows any one of them.
            QSet<QString> keys;
            qsizetype end = first;
            while (end < rows.size() && end - first < rowsPerStatement && !keys.contains(rows[end].key)) {
                if (rowsPerStatement > 1)
                    keys.insert(rows[end].key);
                ++end;
            }
            const std::span<const CacheRow> chunk(rows.constData() + first, size_t(end - first));
            first = end;
            QString error;
            if (chunk.size() > 1) {
                const Outcome outcome = execute(statement, chunk, &error);
                if (outcome == Outcome::Written)
                    continue;
                if (outcome == Outcome::TimedOut)
                    return error;
            }
            for (const CacheRow& row : chunk) {
                const Outcome outcome = execute(statement, {&row, 1}, &error);
                if (outcome == Outcome::TimedOut)
                    return error;
                if (outcome == Outcome::Refused)
                    failed(row, error);
            }
        }
        return std::nullopt;
    }

private:
    enum class Outcome { Written, Refused, TimedOut };

    Outcome execute(Statement statement, std::span<const CacheRow> rows, QString* error)
    {
        std::optional<db::PreparedStatement>& prepared = m_statements[{statement, rows.size()}];
        if (!prepared)
            prepared.emplace(m_connection, text(statement, rows.size()));
        if (prepared->tryExecute(values(statement, rows), error))
            return Outcome::Written;
        return prepared->timedOut() ? Outcome::TimedOut : Outcome::Refused;
    }

    QString text(Statement statement, size_t rows) const
    {
        const auto repeated = [rows](const QString& part, QLatin1Char separator) {
            QStringList parts;
            parts.fill(part, qsizetype(rows));
            return parts.join(separator);
        };
        const QString keyList = QStringLiteral(" IN (") + repeated(QStringLiteral("?"), QLatin1Char(',')) + u')';
        const QString byKey = QStringLiteral("CASE CheckSumID") + repeated(QStringLiteral(" WHEN ? THEN ?"), QLatin1Char(' '))
                              + QStringLiteral(" END");
        switch (statement) {
        case Statement::MarkInDoubt:
            if (!m_table.resendTimes)
                return QStringLiteral("INSERT INTO %1 (CheckSumID,Checksum) VALUES ").arg(m_cacheTable)
                       + repeated(QStringLiteral("(?,?)"), QLatin1Char(','));
            return QStringLiteral("INSERT INTO %1 (CheckSumID,Checksum,%2) VALUES ").arg(m_cacheTable, m_doubtUntil)
                   + repeated(QStringLiteral("(?,?,?)"), QLatin1Char(','));
        case Statement::RenewDoubt:
            if (rows == 1)
                return QStringLiteral("UPDATE %1 SET %2=? WHERE CheckSumID=?").arg(m_cacheTable, m_doubtUntil);
            return QStringLiteral("UPDATE %1 SET %2=? WHERE CheckSumID").arg(m_cacheTable, m_doubtUntil) + keyList;
        case Statement::Remove:
            if (rows == 1)
                return QStringLiteral("DELETE FROM %1 WHERE CheckSumID=?").arg(m_cacheTable);
            return QStringLiteral("DELETE FROM %1 WHERE CheckSumID").arg(m_cacheTable) + keyList;
        case Statement::Settle:
            break;
        }
        if (rows == 1)
            return m_table.pictureStates
                       ? QStringLiteral("UPDATE %1 SET Checksum=?,PictureStates=? WHERE CheckSumID=?").arg(m_cacheTable)
                       : QStringLiteral("UPDATE %1 SET Checksum=? WHERE CheckSumID=?").arg(m_cacheTable);
        if (m_updatesFromRows)
            return m_dao.cacheUpdateFromRowsSQL(m_cacheTable, settledColumns(), int(rows));
        return QStringLiteral("UPDATE %1 SET Checksum=").arg(m_cacheTable) + byKey
               + (m_table.pictureStates ? QStringLiteral(",PictureStates=") + byKey : QString())
               + QStringLiteral(" WHERE CheckSumID") + keyList;
    }

    // The values for text(statement, rows.size()), in the order of its places.
    QVariantList values(Statement statement, std::span<const CacheRow> rows) const
    {
        QVariantList values;
        const auto keys = [&] {
            for (const CacheRow& row : rows)
                values.append(row.key);
        };
        switch (statement) {
        case Statement::MarkInDoubt:
            for (const CacheRow& row : rows) {
                values << row.key << doubtChecksum(m_table.dateChecksum);
                if (m_table.resendTimes)
                    values << row.doubtUntil;
            }
            return values;
        case Statement::RenewDoubt:
            // The rows of one block share their time.
            values << rows[0].doubtUntil;
            keys();
            return values;
        case Statement::Remove:
            keys();
            return values;
        case Statement::Settle:
            break;
        }
        if (rows.size() == 1) {
            values << rows[0].checksum;
            if (m_table.pictureStates)
                values << rows[0].pictureStates;
            keys();
            return values;
        }
        if (m_updatesFromRows) {
            for (const CacheRow& row : rows) {
                values << row.key << row.checksum;
                if (m_table.pictureStates)
                    values << row.pictureStates;
            }
            return values;
        }
        for (const CacheRow& row : rows)
            values << row.key << row.checksum;
        if (m_table.pictureStates) {
            for (const CacheRow& row : rows)
                values << row.key << row.pictureStates;
        }
        keys();
        return values;
    }

    // The columns a settled record's row takes.
    QStringList settledColumns() const
    {
        return m_table.pictureStates ? QStringList{QStringLiteral("Checksum"), QStringLiteral("PictureStates")}
                                     : QStringList{QStringLiteral("Checksum")};
    }

    db::Connection& m_connection;
    const BlockTable m_table;
    const QString m_cacheTable;
    const QString m_doubtUntil;
    const int m_rowsPerStatement;
    const int m_rowsPerUpdate;
    const TQuillSyncDAOBase& m_dao;
    const bool m_updatesFromRows;  // the back end updates from a list of rows
    std::map<std::pair<Statement, size_t>, std::optional<db::PreparedStatement>> m_statements;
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

ConfirmedRecords& ConfirmedRecords::operator+=(const ConfirmedRecords& other)
{
    added += other.added;
    updated += other.updated;
    removed += other.removed;
    return *this;
}

RefusedRecords& RefusedRecords::operator+=(const RefusedRecords& other)
{
    if (count == 0)
        firstKey = other.firstKey;
    count += other.count;
    updates += other.updates;
    return *this;
}

BlockUploader::BlockUploader(SyncRun& run, ICartwireService* remote, TQuillSyncDAOBase& dao,
                             db::Connection& connection, SqlSession& session, StatementBlock& block,
                             RecordTableError recordTableError, std::function<QDateTime()> now)
    : m_run(run),
      m_remote(remote),
      m_dao(dao),
      m_connection(connection),
      m_session(session),
      m_block(block),
      m_recordTableError(std::move(recordTableError)),
      m_now(now ? std::move(now) : std::function<QDateTime()>([] { return QDateTime::currentDateTime(); }))
{
}

BlockUploader::~BlockUploader() = default;

BlockUploader::CacheWriter& BlockUploader::cacheWriter(const BlockTable& table)
{
    if (!m_cacheWriter || m_cacheWriter->table() != table)
        m_cacheWriter = std::make_unique<CacheWriter>(m_connection, m_dao, table);
    return *m_cacheWriter;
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
    ItemAryElement replies;
    try {
        if (!m_remote)
            throw QmxException(QStringLiteral("Remote Object pointer got lost"));
        // A doubt that cannot be recorded for a lock sends nothing: the pass stops and says why.
        if (!rememberDoubt(table) || m_block.ExecuteQueryArray.Count() == 0)
            return false;
        replies = entryReplies(m_remote->QueryDatabase(requestArray()));
    } catch (const std::exception& e) {
        // The table shows as failed: what the store did of the block is not known.
        logFailure(table, e, true);
        return false;
    }
    try {
        // Missing answers read as failed.
        replies.Resize(int(m_block.SuccessQueryArray.size()));
        return UpdateBlockCache(table, m_block.SuccessQueryArray, replies);
    } catch (const std::exception& e) {
        // A block whose every statement failed is in the statistics already.
        logFailure(table, e, dynamic_cast<const db::EDatabaseError*>(&e) != nullptr);
        return false;
    }
}

void BlockUploader::logFailure(const BlockTable& table, const std::exception& e, bool recordInStatistics)
{
    if (dynamic_cast<const db::EDatabaseError*>(&e))
        m_cacheWriteFailed = true;
    // A fault may quote the statement it failed on.
    const QString message = db::maskSecrets(QString::fromUtf8(e.what()));
    if (recordInStatistics && m_recordTableError)
        m_recordTableError(table.name, true, message, false);
    m_run.DoLogErrorMessage(message);
}

std::optional<QString> BlockUploader::passMustStop()
{
    if (std::optional<QString> timedOut = std::exchange(m_cacheTimedOut, std::nullopt))
        return timedOut;
    if (!std::exchange(m_cacheWriteFailed, false))
        return std::nullopt;
    try {
        m_session.execute(m_dao.connectionPresentSQL(), {});
        return std::nullopt;
    } catch (const std::exception& e) {
        return QStringLiteral("The connection to the POS database was lost, so the pass stops after this block and "
                              "the next run connects again: %1")
            .arg(QString::fromUtf8(e.what()));
    }
}

void BlockUploader::cacheWriteTimedOut(const QString& step, const QString& error)
{
    m_cacheTimedOut = QStringLiteral("%1 : %2 ; the records of this block are sent again on the next run")
                          .arg(step, db::maskSecrets(error));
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

bool BlockUploader::goesInDoubt(int i) const
{
    const CacheChange::Kind kind = m_block.SuccessQueryArray.value(i).kind;
    return kind == CacheChange::Kind::Insert
           || (kind == CacheChange::Kind::Update && !m_block.DoubtGuardArray.Items(i).isEmpty());
}

bool BlockUploader::rememberDoubt(const BlockTable& table)
{
    // The call may last up to the time-out, and the store may go on with it as long again after
    // the call ended without its answer.
    const qint64 until = m_now().toSecsSinceEpoch() + 2 * qint64(std::chrono::ceil<std::chrono::seconds>(
                                                              m_run.callTimeout()).count());
    QList<CacheRow> inserts;
    QList<CacheRow> renewals;
    for (int i = 0; i < m_block.SuccessQueryArray.size(); ++i) {
        if (!goesInDoubt(i))
            continue;
        const CacheRow row{m_block.KeyArray.Items(i), {}, {}, until};
        if (m_block.SuccessQueryArray[i].kind == CacheChange::Kind::Insert)
            inserts.append(row);
        else
            renewals.append(row);
    }
    if (inserts.isEmpty() && renewals.isEmpty())
        return true;
    // Committed before the call, so that a call that never returns is covered too.
    CacheWriter& writer = cacheWriter(table);
    QList<std::pair<QString, QString>> unrecorded;
    const CacheWriter::Failed failed = [&](const CacheRow& row, const QString& error) {
        unrecorded.append({row.key, error});
    };
    SessionTransaction transaction(m_session);
    std::optional<QString> timedOut = writer.write(CacheWriter::Statement::MarkInDoubt, inserts, failed);
    if (!timedOut)
        timedOut = writer.write(CacheWriter::Statement::RenewDoubt, renewals, failed);
    if (timedOut) {
        // Rolled back: the block's records stand as they were.
        cacheWriteTimedOut(QStringLiteral("UploadData(") + table.name + QLatin1Char(')'), *timedOut);
        return false;
    }
    transaction.commit();
    leaveOut(table, unrecorded);
    return true;
}

void BlockUploader::leaveOut(const BlockTable& table, const QList<std::pair<QString, QString>>& unrecorded)
{
    if (unrecorded.isEmpty())
        return;
    m_cacheWriteFailed = true;
    QSet<QString> keys;
    for (const auto& [key, error] : unrecorded) {
        keys.insert(key);
        const QString text =
            QStringLiteral("%1 is left out of this block: its send could not be recorded in its cache table: %2")
                .arg(key, error);
        if (m_recordTableError)
            m_recordTableError(table.name, true, text, false);
        m_run.DoLogErrorMessage(text);
    }
    // From the end, so that the positions still to look at stay where they are.
    for (int i = int(m_block.SuccessQueryArray.size()) - 1; i >= 0; --i) {
        if (!goesInDoubt(i) || !keys.contains(m_block.KeyArray.Items(i)))
            continue;
        for (ItemAryElement* array : {&m_block.ExecuteQueryArray, &m_block.KeyArray, &m_block.DoubtGuardArray}) {
            if (i < array->Count())
                array->Delete(i);
        }
        m_block.SuccessQueryArray.removeAt(i);
    }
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
    if (m_cacheTimedOut)
        return false;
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
    ConfirmedRecords confirmed;
    std::optional<QString> timedOut;
    CacheWriter& writer = cacheWriter(table);
    const CacheWriter::Failed failed = [&](const CacheRow&, const QString& error) {
        ++unwritten;
        m_cacheWriteFailed = true;
        m_run.Debug(QStringLiteral("Failed to Execute: ") + error);
        m_run.SetErrorMessage(QStringLiteral("Caught exception while performing %1 cache segment update").arg(table.name));
    };
    // The rows of one statement kind in reply order; a change of kind writes those before it.
    QList<CacheRow> rows;
    QList<CacheRow> answered;
    CacheWriter::Statement statement = CacheWriter::Statement::Settle;
    const auto writeRows = [&] {
        if (!timedOut)
            timedOut = writer.write(statement, rows, failed);
        rows.clear();
    };
    SessionTransaction transaction(m_session);
    for (int i = 0; i < replies.Count(); ++i) {
        m_run.IncrementCurrent(1);
        const Reply reply = replyOf(replies.Items(i));
        const CacheChange change = cacheChanges.value(i);
        if (reply == Reply::Failed) {
            m_run.Debug(QStringLiteral("%1:%2 QUERY FAILED: %3")
                            .arg(table.name, m_block.KeyArray.Items(i),
                                 db::maskSecrets(m_block.ExecuteQueryArray.Items(i))));
            if (change.kind != CacheChange::Kind::None)
                m_refused += {1, m_block.KeyArray.Items(i),
                              change.kind == CacheChange::Kind::Update && !goesInDoubt(i) ? 1 : 0};
            // The store has answered: the call no longer runs there, so the record goes again
            // on the next run without waiting for it.
            if (goesInDoubt(i))
                answered.append({m_block.KeyArray.Items(i), {}, {}, 0});
            continue;
        }
        ++successes;
        if (change.kind == CacheChange::Kind::None)
            continue;
        // A record in doubt already goes as an update of its row, but is a new record.
        if (change.kind == CacheChange::Kind::Remove)
            ++confirmed.removed;
        else if (change.kind == CacheChange::Kind::Insert || !m_block.DoubtGuardArray.Items(i).isEmpty())
            ++confirmed.added;
        else
            ++confirmed.updated;
        const CacheWriter::Statement kind =
            change.kind == CacheChange::Kind::Remove ? CacheWriter::Statement::Remove : CacheWriter::Statement::Settle;
        if (kind != statement)
            writeRows();
        statement = kind;
        // A record the store already had keeps the resend mark instead of its checksum.
        rows.append({m_block.KeyArray.Items(i),
                     reply == Reply::AlreadyThere ? resendChecksum(table.dateChecksum) : QVariant(change.checksum),
                     change.pictureStates});
    }
    writeRows();
    statement = CacheWriter::Statement::RenewDoubt;
    rows = answered;
    writeRows();
    if (timedOut) {
        // Rolled back: the block's records stand as they were (new ones in doubt), so the next
        // run settles them.
        cacheWriteTimedOut(curProc, *timedOut);
        return successes;
    }
    transaction.commit();
    m_confirmed += confirmed;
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

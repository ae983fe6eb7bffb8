#include "sync/table_sync.h"

#include "common/qmx_consts.h"
#include "common/sync_funcs.h"
#include "common/xml_helpers.h"
#include "config/table_definitions.h"
#include "config/table_document.h"
#include "config/webstore_setting.h"
#include "dao/dao_base.h"
#include "dao/sql_session.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/secret_masking.h"
#include "platform/db/streaming_reader.h"
#include "platform/exception.h"
#include "sync/cache_markers.h"
#include "sync/cache_tables.h"
#include "sync/checksum_cache_refresh.h"
#include "sync/cell_text.h"
#include "sync/image_pass.h"
#include "sync/moved_pos_file.h"
#include "sync/field_type_ordinal.h"
#include "sync/send_doubt_window.h"
#include "sync/sync_sql_fragments.h"
#include "sync/statement_block.h"
#include "sync/sync_run.h"
#include "sync/table_commands.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace qmx {
namespace {

constexpr qint64 kForcedUploadSeconds = 30 * 60;
constexpr int kSkipTrailingFields = 2;
const QString kChecksum = QStringLiteral("checksum");

QString trueFalse(bool value)
{
    return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}

QString passName(TsyncCallbackType type)
{
    switch (type) {
    case TsyncCallbackType::tableSyncRemove:
        return QStringLiteral("Remove");
    case TsyncCallbackType::tableSyncImages:
    case TsyncCallbackType::tableSyncImageBlob:
        return QStringLiteral("Images");
    case TsyncCallbackType::tableSyncAddUpdate:
        break;
    }
    return QStringLiteral("AddUpdate");
}

// The column's text (asString) is empty; read from the cursor's cell where it tells, as for the
// key of every row.
bool isEmptyText(const db::Dataset& dataset, int column)
{
    const db::Cell cell = dataset.cell(column);
    switch (cell.type) {
    case db::Cell::Type::Null:
        return true;
    case db::Cell::Type::Integer:
    case db::Cell::Type::Unsigned:
    case db::Cell::Type::Double:
        return false;
    case db::Cell::Type::Utf8:
    case db::Cell::Type::Bytes:
        // A text a number or date column cannot read stays as it is, but for a byte-order mark
        // first, which the readers drop.
        if (!startsWithByteOrderMark(cell.bytes))
            return cell.bytes.isEmpty();
        return dataset.fieldRef(column).asString().isEmpty();
    default:
        return dataset.fieldRef(column).asString().isEmpty();
    }
}

// The counts of what one run did to the table, before the run has done anything.
void clearRunCounts(QDomElement statistics)
{
    for (const char* counter : {"RECORDADDED", "RECORDUPDATED", "RECORDREMOVED", "RECORDHELDBACK"})
        SetXMLAttribAsInt(statistics, QLatin1String(counter), 0);
    statistics.removeAttribute(QStringLiteral("HELDBACKUNTIL"));
}

}  // namespace

BlockTotal::BlockTotal(SqlSession& session, const db::Dataset& dataset, std::function<QString()> countStatement,
                       int blockSize, int profiles, std::function<void(const QString&)> debug)
    : m_session(session),
      m_dataset(dataset),
      m_countStatement(std::move(countStatement)),
      m_blockSize(blockSize),
      m_profiles(profiles),
      m_debug(std::move(debug))
{
}

int BlockTotal::value(int blocksSent, const Reading& reading)
{
    if (reading.finished)
        return blocksSent + 1;
    if (!m_rows)
        m_rows = m_dataset.recordCount() >= 0 ? m_dataset.recordCount() : countedRows();
    const qint64 toSend = reading.rowsRead > 0
                              ? (qint64(reading.rowsToSend) * *m_rows + reading.rowsRead - 1) / reading.rowsRead
                              : *m_rows;
    return std::max(int((toSend + m_blockSize - 1) / m_blockSize) * m_profiles, blocksSent + 1);
}

int BlockTotal::countedRows()
{
    const QString statement = m_countStatement ? m_countStatement() : QString();
    if (statement.isEmpty())
        return 0;
    const QuietRaises quiet;
    try {
        const SqlRows counted = m_session.open(statement, {});
        return counted.isEmpty() ? 0 : int(counted.field(0, QStringLiteral("RowsToSend")).asInt64());
    } catch (const QmxException& e) {
        if (m_debug)
            m_debug(QStringLiteral("The rows to send could not be counted, so the blocks are counted as they go: ")
                    + e.message());
        return 0;
    }
}

std::function<QString()> BlockTotal::passRows(SyncSqlBuilder& sql, const QDomElement& table, TsyncCallbackType type,
                                              const db::Dataset& dataset)
{
    return [&sql, table, type, &dataset] {
        if (type == TsyncCallbackType::tableSyncRemove)
            return SyncSqlBuilder::rowCountSQL(dataset.commandText());
        // An image pass reads the rows of its table's add/update statement.
        QString statement;
        sql.getTableCountSQL(table,
                             type == TsyncCallbackType::tableSyncImages ? TsyncCallbackType::tableSyncAddUpdate : type,
                             statement);
        return statement;
    };
}

RecordColumns::RecordColumns(const db::Dataset& dataset, const QString& localPrimaryKey, bool withChecksum)
    : key(dataset.fieldIndex(localPrimaryKey)), checksum(withChecksum ? dataset.fieldIndex(kChecksum) : -1)
{
    // The cached checksum comes last, after a mapped column of that name.
    for (int index = dataset.fieldCount() - 1; withChecksum && index > checksum; --index)
        if (dataset.fieldInfo(index).name.compare(kChecksum, Qt::CaseInsensitive) == 0) {
            checksum = index;
            break;
        }
}

void recordPassCounts(QDomElement statistics, int synchronized, int added, int updated)
{
    SetXMLAttribAsInt(statistics, QStringLiteral("RECORDTOTAL"), synchronized);
    SetXMLAttribAsString(statistics, QStringLiteral("RECORDREMOVED"), QStringLiteral("0"));
    SetXMLAttribAsInt(statistics, QStringLiteral("RECORDADDED"), added);
    SetXMLAttribAsInt(statistics, QStringLiteral("RECORDUPDATED"), updated);
}

void recordHeldBack(QDomElement statistics, int held, const QDateTime& until)
{
    if (held == 0)
        return;
    SetXMLAttribAsInt(statistics, QStringLiteral("RECORDHELDBACK"),
                      int(XMLAttribAsInteger(statistics, QStringLiteral("RECORDHELDBACK"), 0, -1, -1)) + held);
    const QDateTime before = QDateTime::fromString(statistics.attribute(QStringLiteral("HELDBACKUNTIL")), Qt::ISODate);
    if (!before.isValid() || until > before)
        statistics.setAttribute(QStringLiteral("HELDBACKUNTIL"), until.toString(Qt::ISODate));
}

QString refusedRecordsText(const RefusedRecords& refused)
{
    if (refused.count == 1)
        return QStringLiteral("The web store refused 1 record (key %1)").arg(refused.firstKey);
    return QStringLiteral("The web store refused %1 records (the first: key %2)").arg(refused.count).arg(refused.firstKey);
}

void recordSynchronizedAt(QDomElement statistics, const QDateTime& now)
{
    SetXMLAttribAsString(statistics, QStringLiteral("RECORDDETAIL"),
                         QStringLiteral("Synchronized at %1").arg(regionalDateTimeText(now)));
}

void recordFailedPass(QDomElement statistics, const QString& message, const QDateTime& now)
{
    recordTableError(statistics, true, message, false, now);
    clearRunCounts(statistics);
}

void recordTableError(QDomElement statistics, bool bHadError, const QString& sErrorDetail, bool bSoftError,
                      const QDateTime& now)
{
    // The two unreachable-server texts, and what our transport says for the same two cases.
    static const QStringList unreachable{QStringLiteral("connection with the server could not be established"),
                                         QStringLiteral("The server name or address could not be resolved"),
                                         QStringLiteral("Couldn't connect to server"),
                                         QStringLiteral("Could not resolve host")};
    const bool soft = bSoftError || std::any_of(unreachable.begin(), unreachable.end(), [&](const QString& text) {
                          return sErrorDetail.contains(text);
                      });
    SetXMLAttribAsString(statistics, QStringLiteral("SUCCESSFUL"), trueFalse(!bHadError));
    SetElementContent(statistics, sErrorDetail);
    SetXMLAttribAsString(statistics, QStringLiteral("SOFT"), trueFalse(soft));
    SetXMLAttribAsString(statistics, QStringLiteral("LASTSYNCTIME"), regionalDateTimeText(now));
}

TableSync::TableSync(SyncRun& run, ICartwireService& remote, TableSyncContext context)
    : m_run(run), m_remote(remote), m_context(std::move(context))
{
}

bool TableSync::DoSyncroniseTable(const QString& tableName)
{
    m_run.OverallStatus(QStringLiteral("Synchronizing ") + tableName);
    m_run.setCurProc(QStringLiteral("DoSynchroniseTable(") + tableName + QLatin1Char(')'));
    // Moved away since the run began: the pass would send the store rows whose cache nobody reads.
    if (const std::optional<QString> moved = movedPosFile(m_context.connection)) {
        if (const QDomElement statistics = statisticsOf(tableName); !statistics.isNull())
            recordFailedPass(statistics, *moved, m_context.now());
        m_run.PosDatabaseLost(*moved);
        return false;
    }
    try {
        QString error;
        if (!SyncroniseTable(tableName, error)) {
            m_run.SetErrorMessage(error);
            m_run.DoLogErrorMessage(m_run.fErrorMsg());
        }
    } catch (const std::exception& e) {
        m_run.DoLogErrorMessage(QString::fromUtf8(e.what()));
        return false;
    }
    return m_run.KeepRunning();
}

bool TableSync::SyncroniseTable(const QString& tableName, QString& error)
{
    QDomElement table = findTableElement(m_context.tables.TableXML().documentElement(), tableName);
    if (table.isNull()) {
        m_run.log().line(QStringLiteral("Could not locate table definition for: ") + tableName, LogColor::Red);
        return true;
    }
    m_context.cacheTables.CreateCacheTable(table, false, true);
    if (!XMLAttribAsBool(table, QStringLiteral("ENABLED"), true))
        return true;

    try {
        tableCommand(table);
        return true;
    } catch (const std::exception& e) {
        const QString message = db::maskSecrets(QString::fromUtf8(e.what()));
        error = QStringLiteral("Error processing %1 table sync").arg(tableName);
        m_run.log().line(error, LogColor::Red);
        m_run.log().line(message, LogColor::Black);
        recordOutcome(tableName, true, message, false);
        return false;
    }
}

void TableSync::tableCommand(QDomElement table)
{
    const QString remoteTable = GetTableDefinitionItem(table, QStringLiteral("REMOTETABLE"), QString());
    const QString primaryKey = GetTableDefinitionItem(table, QStringLiteral("PRIMARYKEY"), QString());
    const QString checksumField = table.attribute(QStringLiteral("CHECKSUMFIELD"));

    QDomElement statistics = getTableStatistics(table);
    recordTableError(statistics, false, QString(), false, m_context.now());
    SetXMLAttribAsString(statistics, QStringLiteral("RECORDDETAIL"), QString());
    SetXMLAttribAsInt(statistics, QStringLiteral("RECORDTOTAL"), 0);
    clearRunCounts(statistics);

    // A command that fails is an error of the run; the pass still runs.
    for (const QString& failure : m_context.commands.ExecuteTableCommands(
             table, QStringLiteral("PRE"), [this](int count) { m_run.SetupPreCommandProgress(count); },
             [this](int step) { m_run.IncrementCurrent(step); }))
        m_run.countLoggedError(failure);

    SyncRunRefreshProgress progress(m_run);
    ChecksumCacheRefresh refresh(
        m_remote, m_context.connection, m_context.dao, m_context.cacheTables, m_context.tables, progress,
        m_context.accountOption,
        m_context.now);
    refresh.refreshCacheTable(table);
    m_sharedKeys = SharedStoreKeys();
    m_refusedUpdates = 0;
    // An older cache table gets what this version keeps in it; the keys a new collation of its key
    // makes one leave the store as the remove pass sends removed keys.
    m_context.cacheTables.upgradeCacheTable(table, [&](const QString& merged) {
        db::Dataset keys(m_context.connection);
        keys.setCursorLocation(db::CursorLocation::Server);
        keys.setCommandText(merged);
        SyncDataset(table, remoteTable, primaryKey, primaryKey, keys, kSkipTrailingFields, checksumField,
                    TsyncCallbackType::tableSyncRemove);
    });

    QString sql;
    if (!m_context.sql.getTableSyncSQL(table, TsyncCallbackType::tableSyncAddUpdate, sql, QString()))
        return;
    const bool images = table.attribute(QStringLiteral("TYPE")).compare(QStringLiteral("IMAGE"), Qt::CaseInsensitive) == 0;
    if (!images)
        readSharedStoreKeys(table, remoteTable, primaryKey);
    bool passed = false;
    {
        // Forward only, so the rows stream through whatever the table's size; where the database
        // allows, from a reader of its own, while this connection writes the cache. A PRE command
        // may leave state that only this connection's session sees (a temporary table, a variable).
        const std::unique_ptr<db::Connection> reader = tableCommandsOfType(table, QStringLiteral("PRE")).isEmpty()
                                                           ? db::openStreamingReader(m_context.connection)
                                                           : nullptr;
        db::Dataset dataset(reader ? *reader : m_context.connection);
        dataset.setCursorLocation(reader ? db::CursorLocation::Stream : db::CursorLocation::Server);
        dataset.setCommandText(sql);
        passed = SyncDataset(table, remoteTable, primaryKey, primaryKey, dataset, kSkipTrailingFields, checksumField,
                             images ? TsyncCallbackType::tableSyncImages : TsyncCallbackType::tableSyncAddUpdate);
    }
    if (passed && !images)
        tellSharedStoreKeys(table);

    // After a pass the database failed (a lock held elsewhere, a lost connection) the remove
    // pass would only wait for the same failure.
    if (passed && m_run.KeepRunning()
        && m_context.sql.getTableSyncSQL(table, TsyncCallbackType::tableSyncRemove, sql, QString())) {
        db::Dataset removed(m_context.connection);
        removed.setCursorLocation(db::CursorLocation::Server);
        removed.setCommandText(sql);
        SyncDataset(table, remoteTable, primaryKey, primaryKey, removed, kSkipTrailingFields, checksumField,
                    TsyncCallbackType::tableSyncRemove);
    }
    for (const QString& failure : m_context.commands.ExecuteTableCommands(table, QStringLiteral("POST")))
        m_run.countLoggedError(failure);
}

void TableSync::readSharedStoreKeys(const QDomElement& table, const QString& remoteTable, const QString& primaryKey)
{
    const QString name = XMLAttribAsStringLiteral(table, QStringLiteral("NAME"), QString());
    const QString cacheTable = m_context.cacheTables.GetCacheTableName(name);
    // Integer keys are their own store form.
    if (m_context.dao.cacheKeyColumn(cacheTable, cacheKeyTypeOfFieldType(GetTableChecksumDataType(table))).type
        != CacheKeyType::Text)
        return;
    const QString keyField = SanitizeRemoteFieldName(primaryKey);
    m_sharedKeys = SharedStoreKeys([remoteTable, keyField](QStringView key) {
        return storeValueText(remoteTable, keyField, key);
    });
    m_sharedKeys.readCache(m_context.connection, m_context.session, m_context.dao, cacheTable, removedKeys(table),
                           doubtChecksum(!table.attribute(QStringLiteral("CHECKSUMFIELD")).isEmpty()),
                           m_context.cacheTables.hasResendTimes(name));
}

std::function<QString()> TableSync::removedKeys(const QDomElement& table)
{
    return [this, table] {
        QString removed;
        m_context.sql.getTableSyncSQL(table, TsyncCallbackType::tableSyncRemove, removed, QString());
        return removed;
    };
}

void TableSync::tellSharedStoreKeys(const QDomElement& table)
{
    const QString tableName = XMLAttribAsStringLiteral(table, QStringLiteral("NAME"), QString());
    m_sharedKeys.readPresentKeys(m_context.connection, m_context.session, m_context.dao,
                                 m_context.cacheTables.GetCacheTableName(tableName), removedKeys(table));
    for (const auto& [storeKey, posKeys] : m_sharedKeys.sharedKeys()) {
        if (!m_context.cacheTables.firstNoticeOfSharedKey(tableName, storeKey))
            continue;
        QStringList quoted;
        for (const QString& key : posKeys)
            quoted.append(QLatin1Char('"') + key + QLatin1Char('"'));
        m_run.log().line(QStringLiteral("%1: the POS keys %2 are one key \"%3\" on the web store, which holds one row "
                                        "for them, with the values of one of them")
                             .arg(tableName, quoted.join(QStringLiteral(", ")), storeKey),
                         LogColor::Olive);
    }
}

bool TableSync::SyncDataset(QDomElement TableElement, const QString& sRemoteTable, const QString& LocalPrimaryKey,
                            const QString& PrimaryKey, db::Dataset& SQLDataset, int SkipTrailingFields,
                            const QString& strChecksumField, TsyncCallbackType CallbackType)
{
    const QString name = XMLAttribAsStringLiteral(TableElement, QStringLiteral("NAME"), QStringLiteral("?UNKNOWN_TABLE?"));
    const bool remove = CallbackType == TsyncCallbackType::tableSyncRemove;
    m_run.setCurProc(QStringLiteral("SyncDataset(%1:%2)").arg(passName(CallbackType), name));
    QDomElement statistics = getTableStatistics(TableElement);
    const auto closeDataset = qScopeGuard([&] {
        SQLDataset.close();
        m_run.IncrementOverall(1);
    });

    if (CallbackType == TsyncCallbackType::tableSyncImages || CallbackType == TsyncCallbackType::tableSyncImageBlob) {
        if (!m_context.images) {
            recordOutcome(name, true, QStringLiteral("Image tables cannot be synchronized without image services"),
                          false);
            m_run.SetErrorMessage(QStringLiteral("The image pass for %1 has no image services").arg(name));
            return false;
        }
        ImagePass pass(m_run, &m_remote, m_context, *m_context.images,
                       [this](const QString& table, bool hadError, const QString& detail, bool soft) {
                           recordOutcome(table, hadError, detail, soft);
                       });
        return pass.SyncDataset(TableElement, sRemoteTable, LocalPrimaryKey, PrimaryKey, SQLDataset,
                                SkipTrailingFields, strChecksumField);
    }

    const QString cacheTable = m_context.cacheTables.GetCacheTableName(name);
    const QString passStep = QStringLiteral("SyncDataset(%1:%2)").arg(passName(CallbackType), name);
    StatementBlock block;
    BlockUploader uploader(
        m_run, &m_remote, m_context.dao, m_context.connection, m_context.session, block,
        [this](const QString& table, bool hadError, const QString& detail, bool soft) {
            recordOutcome(table, hadError, detail, soft);
        },
        m_context.now);
    const bool resendTimes = m_context.cacheTables.hasResendTimes(name);
    SendDoubtWindow doubts(m_context.session, m_context.dao, cacheTable, !strChecksumField.isEmpty(), resendTimes,
                           m_context.now());
    int rows = 0;
    // Rows that were new, changed or removed: sent, held back or left out.
    int changed = 0;
    const QHash<QString, QString> otherKeysRows =
        remove ? QHash<QString, QString>() : m_context.cacheTables.cacheRowsOfOtherKeys(name);
    QStringList keysLeftOut;
    // However the pass ends, only what the store confirmed counts, and what it refused or was
    // not sent yet shows.
    const auto recordRecords = [&] {
        const ConfirmedRecords& confirmed = uploader.confirmed();
        if (remove)
            SetXMLAttribAsInt(statistics, QStringLiteral("RECORDREMOVED"), confirmed.removed);
        else
            recordPassCounts(statistics, rows - changed + confirmed.added + confirmed.updated, confirmed.added,
                             confirmed.updated);
        recordHeldBack(statistics, doubts.held(), doubts.heldUntil());
        if (!remove)
            m_refusedUpdates += uploader.refused().updates;
        if (uploader.refused().count > 0) {
            const QString refused = refusedRecordsText(uploader.refused());
            recordOutcome(name, true, refused, false);
            m_run.SetErrorMessage(QStringLiteral("%1 : %2").arg(passStep, refused));
        }
    };
    try {
        const int blockSize = m_context.setting.BlockSizeASCII;
        if (blockSize <= 0)
            throw QmxException(QStringLiteral("The block size of the settings is %1; it must be at least 1 entry")
                                   .arg(blockSize));
        m_run.UpdateStatus(TUpdateLabelType::usSubLabel, QStringLiteral("Block size is %1").arg(blockSize),
                           TUpdateMessageType::usDebugLogONLY);

        RemoteStatementBuilder builder(m_context.lookups, m_context.hashedPasswords(), [this](const QString& text) {
            m_run.UpdateStatus(TUpdateLabelType::usSubLabel, text, TUpdateMessageType::usDebugLogONLY);
        });
        const BlockTable blockTable{.name = name,
                                    .cacheTable = cacheTable,
                                    .dateChecksum = !strChecksumField.isEmpty(),
                                    .resendTimes = resendTimes};
        int entries = 0;
        int blockNumber = 0;
        QDateTime forcedUpload = m_context.now().addSecs(kForcedUploadSeconds);

        showScanning(name, CallbackType);
        m_run.CurrentStatus(QStringLiteral("Querying data from local database"));
        if (m_context.debugFile)
            m_context.debugFile(QStringLiteral("SQLDataset_%1.sql").arg(int(CallbackType)), SQLDataset.commandText());
        SQLDataset.open();
        m_run.CurrentStatus(QStringLiteral("Data Retrieved"));
        // A forward-only read cannot tell its count: the bar shows activity and the total
        // follows from the rows read.
        const int count = SQLDataset.recordCount();
        m_run.ProgressSetCurrent(count > 0 ? count : 0);
        BlockTotal totalBlocks(m_context.session, SQLDataset,
                               BlockTotal::passRows(m_context.sql, TableElement, CallbackType, SQLDataset), blockSize, 1,
                               [this](const QString& text) { m_run.Debug(text); });

        const bool purge = !remove && !SQLDataset.eof() && m_context.cacheTables.ShouldClearRemoteTable(name)
                           && getFieldMapping(TableElement, kChecksum).isNull();
        if (purge) {
            block.PopulateSOAPBlock(1, QStringLiteral("TRUNCATE TABLE ") + sRemoteTable, {});
            block.DoPopulateSOAPBlock(1, QString());
            entries = 1;
        }

        const auto upload = [&](bool finished) {
            m_run.UpdateStatus(TUpdateLabelType::usSubLabel,
                               QStringLiteral("Block ready, (%1) - preparing to upload").arg(entries),
                               TUpdateMessageType::usDebugLogONLY);
            const int total = totalBlocks.value(blockNumber, {rows, changed, finished});
            uploader.UploadData(blockTable, total, blockNumber);
            m_run.ShowOverallStep(blockNumber, total);
            block.Clear();
            entries = 0;
            forcedUpload = m_context.now().addSecs(kForcedUploadSeconds);
            m_run.setCurProc(passStep);
            // What the pass sends from here on could not be recorded either.
            if (const std::optional<QString> stop = uploader.passMustStop())
                throw QmxException(*stop);
        };

        // Column positions and the row-text buffers serve every row of the pass.
        std::optional<RecordColumns> columns;
        std::optional<RowChecksums> checksums;
        if (!SQLDataset.eof()) {
            columns.emplace(SQLDataset, LocalPrimaryKey, !remove);
            if (!remove)
                checksums.emplace(SQLDataset, SkipTrailingFields, rowTextSuffix(name), strChecksumField,
                                  [this](const QString& column, const QString& message) {
                                      m_run.log().line(QStringLiteral("Error during checksum creation with %1 field: %2")
                                                           .arg(column, message),
                                                       LogColor::Red);
                                  });
        }
        for (; !SQLDataset.eof() && m_run.KeepRunning(); SQLDataset.next()) {
            ++rows;
            m_run.IncrementCurrent(1);
            const QString checksum = checksums ? checksums->checksum(SQLDataset) : QString();
            const TSyncRecordUpdateType type = GetRecordUpdateType(CallbackType, SQLDataset, *columns, checksum);
            // Every record the POS has counts for the keys the store cannot tell apart.
            const bool sharedKey = !remove && m_sharedKeys.shares(SQLDataset, columns->key, type == TSyncRecordUpdateType::syncNew);
            if (type == TSyncRecordUpdateType::syncNochange)
                continue;
            const QString key = SQLDataset.fieldRef(columns->key).asString();
            ++changed;
            // Its cache row is another POS key's, whose record the store keeps.
            if (const auto row = otherKeysRows.constFind(key); row != otherKeysRows.cend()) {
                keysLeftOut.append(QStringLiteral("\"%1\" shares the row of \"%2\"").arg(key, *row));
                continue;
            }
            const bool inDoubt = sendInDoubt(type, SQLDataset, *columns);
            // A removed record's row may be in doubt too: its DELETE must not go before a late INSERT.
            if ((inDoubt || remove) && !doubts.mayResend(key))
                continue;
            // The store's row of the key is another record's: only the cache row goes.
            if (remove && m_sharedKeys.heldByAnother(key)) {
                db::Parameters removedKey;
                removedKey.set(QStringLiteral("Key"), key);
                m_context.session.execute(SharedStoreKeys::cacheRowOnlySQL(m_context.dao, cacheTable), removedKey);
                continue;
            }
            switch (type) {
            case TSyncRecordUpdateType::syncNew:
                m_run.UpdateStatus(TUpdateLabelType::usSubLabel, QStringLiteral("Adding ") + key,
                                   TUpdateMessageType::usNotice);
                break;
            case TSyncRecordUpdateType::syncModified:
                m_run.UpdateStatus(TUpdateLabelType::usSubLabel, QStringLiteral("Updating ") + key,
                                   TUpdateMessageType::usNotice);
                break;
            default:
                m_run.UpdateStatus(TUpdateLabelType::usSubLabel, QStringLiteral("Removing ") + key,
                                   TUpdateMessageType::usNotice);
            }
            CacheChange successQuery;
            QString executeQuery;
            QString doubtGuard;
            const NewRecordGuard guard = inDoubt                                             ? NewRecordGuard::InDoubt
                                         : sharedKey && type == TSyncRecordUpdateType::syncNew ? NewRecordGuard::SharedKey
                                                                                               : NewRecordGuard::None;
            if (builder.BuildQueries(type, SQLDataset, QString(), CallbackType, SkipTrailingFields, checksum,
                                     PrimaryKey, guard, sRemoteTable, successQuery, executeQuery, doubtGuard)) {
                ++entries;
                block.PopulateSOAPBlock(entries, executeQuery, successQuery);
                block.DoPopulateSOAPBlock(entries, key);
                if (!doubtGuard.isEmpty())
                    block.PopulateDoubtGuard(entries, doubtGuard);
            }
            if (entries >= blockSize || (entries > 0 && m_context.now() >= forcedUpload)) {
                upload(false);
                showScanning(name, CallbackType);
            }
        }

        if (!m_run.KeepRunning()) {
            recordRecords();
            recordOutcome(name, true, QStringLiteral("User aborted at %1").arg(regionalDateTimeText(m_context.now())),
                          true);
            return false;
        }
        // A pass whose rows were all unchanged sends nothing.
        if (entries > 0)
            upload(true);
        if (const QString heldBack = doubts.heldBackNotice(passStep); !heldBack.isEmpty())
            m_run.UpdateStatus(TUpdateLabelType::usMainLabel, heldBack, TUpdateMessageType::usLogONLY);
        if (!keysLeftOut.isEmpty())
            m_run.log().line(QStringLiteral("%1 : %2 record(s) are not sent, as the key of the cache table %3 cannot "
                                            "tell their POS keys from others: %4. The web store keeps the other "
                                            "key's record.")
                                 .arg(passStep)
                                 .arg(keysLeftOut.size())
                                 .arg(cacheTable, keysLeftOut.mid(0, 10).join(QStringLiteral("; "))),
                             LogColor::Olive);
        recordRecords();
        // The records the store holds as far as it confirmed them: not those still in doubt.
        if (remove)
            SetXMLAttribAsInt(statistics, QStringLiteral("RECORDTOTAL"),
                              m_context.cacheTables.getConfirmedCountTotal(name) - m_refusedUpdates);
        if (rows > 0)
            recordSynchronizedAt(statistics, m_context.now());
        else if (!remove && m_context.cacheTables.ShouldClearRemoteTable(name)) {
            recordOutcome(name, false, QString(), false);
            SetXMLAttribAsString(statistics, QStringLiteral("RECORDDETAIL"), QStringLiteral("No records found"));
        }
        if (rows == 0 && !strChecksumField.isEmpty())
            SetXMLAttribAsInt(statistics, QStringLiteral("RECORDTOTAL"),
                              m_context.cacheTables.getConfirmedCountTotal(name));
        return true;
    } catch (const std::exception& e) {
        const QString message = db::maskSecrets(QString::fromUtf8(e.what()));
        recordRecords();
        recordOutcome(name, true, message + QStringLiteral(" (Error Code: E1351)"), false);
        // The failure is the pass's, whichever step ran last (a block's cache update, say).
        m_run.setCurProc(passStep);
        m_run.DoLogErrorMessage(message);
        return false;
    }
}

QString TableSync::rowTextSuffix(const QString& tableName) const
{
    if (trimBlanks(tableName).compare(QStringLiteral("customer"), Qt::CaseInsensitive) != 0)
        return {};
    return m_context.hashedPasswords() ? QStringLiteral("\t1") : QStringLiteral("\t0");
}

TSyncRecordUpdateType TableSync::GetRecordUpdateType(TsyncCallbackType callbackType, const db::Dataset& dataset,
                                                     const RecordColumns& columns, const QString& newChecksum)
{
    if (callbackType == TsyncCallbackType::tableSyncRemove)
        return TSyncRecordUpdateType::syncRemoved;
    if (isEmptyText(dataset, columns.key))
        return TSyncRecordUpdateType::syncNochange;
    // Every row reads its cached checksum: read where the cursor keeps it when it is plain text.
    if (const std::optional<QLatin1StringView> ascii = dataset.asciiText(columns.checksum)) {
        if (isSendInDoubt(*ascii))
            return TSyncRecordUpdateType::syncNew;
        return *ascii != newChecksum ? TSyncRecordUpdateType::syncModified : TSyncRecordUpdateType::syncNochange;
    }
    const db::FieldRef cached = dataset.fieldRef(columns.checksum);
    if (cached.isNull())
        return TSyncRecordUpdateType::syncNew;
    const QString text = cached.asString();
    if (isSendInDoubt(text))
        return TSyncRecordUpdateType::syncNew;
    return text != newChecksum ? TSyncRecordUpdateType::syncModified : TSyncRecordUpdateType::syncNochange;
}

bool TableSync::sendInDoubt(TSyncRecordUpdateType type, const db::Dataset& dataset, const RecordColumns& columns)
{
    return type == TSyncRecordUpdateType::syncNew && isSendInDoubt(dataset.fieldRef(columns.checksum).asString());
}

void TableSync::recordOutcome(const QString& tableName, bool bHadError, const QString& sErrorDetail, bool bSoftError)
{
    const QDomElement statistics = statisticsOf(tableName);
    if (statistics.isNull())
        return;
    // The table command starts as a success; the first failure of its passes is the one shown.
    if (bHadError && !XMLAttribAsBool(statistics, QStringLiteral("SUCCESSFUL"), true))
        return;
    recordTableError(statistics, bHadError, sErrorDetail, bSoftError, m_context.now());
}

QDomElement TableSync::statisticsOf(const QString& tableName) const
{
    return getTableStatistics(findTableElement(m_context.tables.TableXML().documentElement(), tableName));
}

void TableSync::showScanning(const QString& name, TsyncCallbackType type)
{
    m_run.OverallStatus(type == TsyncCallbackType::tableSyncRemove
                            ? QStringLiteral("Searching for unused %1 entries").arg(name)
                            : QStringLiteral("Searching for new/updated %1 entries").arg(name));
}

}  // namespace qmx

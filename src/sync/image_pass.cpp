/*
 * Sends the pictures of one image table to the web store in blocks, with the statements that
 * belong to them. SyncDataset walks the local rows, skips unchanged ones and has ProcessImage add
 * the record's pictures to the shared block. UploadImages sends a full block: first the pictures,
 * then, through a BlockUploader, the statements of the records whose pictures were not refused.
 * Block, record slots and tallies are members; the running slot number belongs to SyncDataset and
 * is passed on by reference. A record's statements sit at the slot of its last picture, which
 * dropRefused relies on.
 */
#include "sync/image_pass.h"

#include "common/sync_funcs.h"
#include "common/xml_helpers.h"
#include "config/table_document.h"
#include "config/webstore_setting.h"
#include "images/image_directory.h"
#include "images/image_profile.h"
#include "images/image_resizer.h"
#include "images/picture_stamps.h"
#include "platform/db/dataset.h"
#include "platform/db/secret_masking.h"
#include "platform/exception.h"
#include "sync/cache_tables.h"
#include "sync/cartwire_service.h"
#include "sync/remote_statements.h"
#include "sync/send_doubt_window.h"
#include "sync/sync_run.h"
#include "sync/table_sync.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <optional>

namespace qmx {
namespace {

// These local field names also steer the pass: a dataset with the first one takes its pictures
// from the database instead of from files, and a mapping for the last one keeps the remote table
// from being emptied.
const QString kImageData = QStringLiteral("productimage_data");
const QString kImageName = QStringLiteral("productimage_name");
const QString kChecksum = QStringLiteral("checksum");
// A picture file beyond this is not read into memory: no product picture is that large, and a
// block holds many pictures at once.
constexpr qint64 kLargestPictureFile = 64 * 1024 * 1024;

// The file's name without the folders of a Windows or POSIX path.
QString bareFileName(const QString& name)
{
    // lastIndexOf gives -1 for a separator that does not occur, so a plain name yields a cut of -1
    // and mid(0) returns it whole. "C:\pics\a.jpg" is cut at its last backslash and gives "a.jpg".
    const qsizetype cut = std::max({name.lastIndexOf(QLatin1Char('\\')), name.lastIndexOf(QLatin1Char('/')),
                                    name.lastIndexOf(QLatin1Char(':'))});
    return name.mid(cut + 1);
}

// The slots of an image block count from 1, as the positions of a StatementBlock do; the
// arrays behind them count from 0.
constexpr int entryOfSlot(int slot)
{
    return slot - 1;
}

// The purge of a pass that empties the remote table takes the first slot, without an image.
constexpr int kPurgeSlot = 1;

// UploadImage answers once per image sent: in a block that holds the purge, slot 1 has no reply.
constexpr int replyOfSlot(int slot, bool hasPurge)
{
    // Slot 2 has reply 1 in an ordinary block and reply 0 in a block that holds the purge.
    return entryOfSlot(slot) - (hasPurge ? 1 : 0);
}

// The reply of UploadImage has no defined form: a call without a fault stored the pictures,
// unless the reply holds, for a picture, a code that says it failed.
bool refused(const QString& reply)
{
    // Text that is not a number, an empty reply included, leaves isNumber false and so counts as
    // stored. Of the numbers, 0 and -1 refuse the picture; 1 or 25 do not.
    bool isNumber = false;
    const int code = reply.trimmed().toInt(&isNumber);
    return isNumber && (code == 0 || code == -1);
}

}  // namespace

// Builds the list of picture states in an order of its own: the default profile goes to the end
// and other views go to the front, so later views come before earlier ones. With default taken,
// then view a taken, then view b not taken, the list grows from 1 to 1,1 to 0,1,1. Thumbnails and
// enlarged copies get no entry.
void PictureStates::add(const ImageProfile& profile, bool taken)
{
    const QString name = profile.prefixName();
    if (name.contains(u"thumb") || name.contains(u"large"))
        return;
    const QString entry = taken ? QStringLiteral("1") : QStringLiteral("0");
    if (name == u"default")
        m_entries.append(entry);
    else
        m_entries.prepend(entry);
}

QString PictureStates::text() const
{
    return getCommaText(m_entries);
}

// Keeps the file and reason of the first call and merely counts the later ones, so the message
// stays short however many pictures fail.
void UnsentPictures::add(const QString& file, const QString& reason)
{
    if (count++ == 0) {
        firstFile = file;
        firstReason = reason;
    }
}

QString UnsentPictures::text() const
{
    if (count == 1)
        return QStringLiteral("1 picture not sent: %1 (%2)").arg(firstReason, firstFile);
    return QStringLiteral("%1 pictures not sent: %2 (the first: %3)").arg(count).arg(firstReason, firstFile);
}

// The remote service may be null here; UploadImages checks it when a block is due and fails that
// block.
ImagePass::ImagePass(SyncRun& run, ICartwireService* remote, TableSyncContext& context, ImagePassServices& services,
                     RecordTableError recordTableError)
    : m_run(run),
      m_remote(remote),
      m_context(context),
      m_services(services),
      m_recordTableError(std::move(recordTableError))
{
}

// Runs the whole pass for one table. It returns false when a block inside the loop fails, when the
// user stops the run or when an exception ends the pass; before each of these returns,
// recordRecords writes down what earlier blocks achieved, so confirmed records are not lost from
// the statistics.
bool ImagePass::SyncDataset(QDomElement TableElement, const QString& sRemoteTable, const QString& LocalPrimaryKey,
                            const QString& PrimaryKey, db::Dataset& SQLDataset, int SkipTrailingFields,
                            const QString& strChecksumField)
{
    m_table = XMLAttribAsStringLiteral(TableElement, QStringLiteral("NAME"), QStringLiteral("?UNKNOWN_TABLE?"));
    m_cacheTable = m_context.cacheTables.GetCacheTableName(m_table);
    m_dateChecksum = !strChecksumField.isEmpty();
    const QString curProc = QStringLiteral("SyncDataset(Images:%1)").arg(m_table);
    m_run.setCurProc(curProc);
    QDomElement statistics = getTableStatistics(TableElement);
    const QString target = XMLAttribAsStringLiteral(TableElement, QStringLiteral("TARGET"), QString());
    const QString remoteFolder = target.isEmpty() ? QStringLiteral("product_images") : target;
    const int profileCount = GetImageProfileCount(TableElement);
    // The tallies are members and outlive the call, so they start from zero here; otherwise the
    // figures of an earlier pass would be added to this table's statistics.
    m_confirmed = {};
    m_refused = {};
    m_unsent = {};
    int rows = 0;
    // Rows that were new or changed: sent, held back or left out.
    int changed = 0;
    // Optional because recordRecords refers to it and also runs when an exception comes before the
    // window is set up, for example for a bad block size or a query that fails to open.
    std::optional<SendDoubtWindow> doubts;
    // However the pass ends, only what the store confirmed counts, and what it refused or was
    // not sent yet shows.
    const auto recordRecords = [&] {
        // Unchanged rows are in step already, and changed ones join them once confirmed. With 100
        // rows, 10 of them changed, 6 confirmed as added and 2 as updated, the first figure is 100
        // - 10 + 6 + 2 = 98.
        recordPassCounts(statistics, rows - changed + m_confirmed.added + m_confirmed.updated, m_confirmed.added,
                         m_confirmed.updated);
        if (doubts)
            recordHeldBack(statistics, doubts->held(), doubts->heldUntil());
        if (m_refused.count > 0) {
            const QString refused = refusedRecordsText(m_refused);
            m_recordTableError(m_table, true, refused, false);
            m_run.SetErrorMessage(QStringLiteral("%1 : %2").arg(curProc, refused));
        }
        // Their records are not in step with the store either, run after run until mended.
        if (m_unsent.count > 0)
            m_recordTableError(m_table, true, m_unsent.text(), false);
    };
    try {
        m_resendTimes = m_context.cacheTables.hasResendTimes(m_table);
        const int binaryBlockSize = m_context.setting.BlockSizeBinary;
        // The setting counts pictures, and a record may bring one per profile, so it is divided:
        // 100 with 3 profiles gives 33. The division rounds down, so a setting below the number of
        // profiles gives 0 and is rejected, as it would otherwise close a block after every
        // record.
        const int blockSize = binaryBlockSize / profileCount;
        if (blockSize <= 0)
            throw QmxException(QStringLiteral("The image block size of the settings is %1 for %2 image profiles; it "
                                              "must be at least the number of profiles")
                                   .arg(binaryBlockSize)
                                   .arg(profileCount));
        m_run.UpdateStatus(TUpdateLabelType::usSubLabel, QStringLiteral("Block size is %1").arg(blockSize),
                           TUpdateMessageType::usDebugLogONLY);
        RemoteStatementBuilder builder({}, false, [this](const QString& text) {
            m_run.UpdateStatus(TUpdateLabelType::usSubLabel, text, TUpdateMessageType::usDebugLogONLY);
        });
        // A pass that the user stopped or an exception ended returns without emptying the block,
        // so leftovers are dropped before slots are counted from 1 again.
        clearBlock();
        m_run.OverallStatus(QStringLiteral("Searching for new/updated %1 entries").arg(m_table));
        m_run.CurrentStatus(QStringLiteral("Querying data from local database"));
        if (m_context.debugFile)
            m_context.debugFile(QStringLiteral("SQLDataset_%1.sql").arg(int(TsyncCallbackType::tableSyncImages)),
                                SQLDataset.commandText());
        SQLDataset.open();
        m_run.CurrentStatus(QStringLiteral("Data Retrieved"));
        const int count = SQLDataset.recordCount();
        m_run.ProgressSetCurrent(count > 0 ? count : 0);
        BlockTotal totalBlocks(
            m_context.session, SQLDataset,
            BlockTotal::passRows(m_context.sql, TableElement, TsyncCallbackType::tableSyncImages, SQLDataset),
            blockSize, profileCount, [this](const QString& text) { m_run.Debug(text); });
        doubts.emplace(m_context.session, m_context.dao, m_cacheTable, m_dateChecksum, m_resendTimes, m_context.now());

        int slot = 0;
        int blockNumber = 0;
        // The remote table is emptied only when there are local rows to fill it again and no
        // checksum field is mapped. The statement takes slot 1 with an empty key and no success
        // query, so the first picture lands in slot 2. It travels with the first block, and
        // UploadImages sends no block without a picture.
        if (!SQLDataset.eof() && m_context.cacheTables.ShouldClearRemoteTable(m_table)
            && getFieldMapping(TableElement, kChecksum).isNull()) {
            slot = kPurgeSlot;
            m_block.PopulateSOAPBlock(slot, QStringLiteral("TRUNCATE TABLE ") + sRemoteTable, {});
            m_block.DoPopulateSOAPBlock(slot, QString());
        }

        std::optional<RecordColumns> columns;
        if (!SQLDataset.eof())
            columns.emplace(SQLDataset, LocalPrimaryKey, true);
        bool uploadFailed = false;
        for (; !SQLDataset.eof() && m_run.KeepRunning() && !uploadFailed; SQLDataset.next()) {
            ++rows;
            m_run.IncrementCurrent(1);
            const QString key = SQLDataset.field(LocalPrimaryKey).asString();
            // What decides whether a row changed is either the date in the checksum field, written
            // as text down to the second, or a checksum over the record's image files.
            const QString checksum = m_dateChecksum
                ? SQLDataset.field(strChecksumField).asDateTime().toString(QStringLiteral("yyyyMMdd HH:mm:ss"))
                : getImageChecksum(m_services.stamps, m_services.directories, TableElement, key);
            const TSyncRecordUpdateType type =
                TableSync::GetRecordUpdateType(TsyncCallbackType::tableSyncImages, SQLDataset, *columns, checksum);
            // An unchanged row has already been counted in rows but not in changed, which is how
            // recordRecords knows it is in step.
            if (type == TSyncRecordUpdateType::syncNochange)
                continue;
            ++changed;
            // A row whose earlier send may or may not have reached the store is resent only when
            // the doubt window allows it. A held back row stays counted in changed, so it does not
            // pass for one in step.
            const bool inDoubt = TableSync::sendInDoubt(type, SQLDataset, *columns);
            if (inDoubt && !doubts->mayResend(key))
                continue;
            // The record's images take the slots after the current one.
            const int firstSlot = slot + 1;
            QString states;
            // ProcessImage moves slot on by one for each picture it takes. When it takes none,
            // slot is unchanged and the row gets no statement, so the store is not told of a
            // record without a picture.
            if (!ProcessImage(m_table, PrimaryKey, states, TableElement, slot, SQLDataset))
                continue;
            CacheChange successQuery;
            QString executeQuery;
            QString doubtGuard;
            if (builder.BuildQueries(type, SQLDataset, states, TsyncCallbackType::tableSyncImages,
                                     SkipTrailingFields, checksum, PrimaryKey,
                                     inDoubt ? NewRecordGuard::InDoubt : NewRecordGuard::None, sRemoteTable, successQuery,
                                     executeQuery, doubtGuard)) {
                // By now slot is that of the record's last picture. A record with pictures in
                // slots 4 to 6 has its statements and key at 6, while 4 and 5 carry pictures
                // alone; the range 4 to 6 is remembered so that a refusal of any of the three can
                // be traced back to the record.
                m_block.PopulateSOAPBlock(slot, executeQuery, successQuery);
                m_block.DoPopulateSOAPBlock(slot, key);
                if (!doubtGuard.isEmpty())
                    m_block.PopulateDoubtGuard(slot, doubtGuard);
                m_records.append({firstSlot, slot});
            }
            // Checked between records, so the pictures of one record stay together in a block.
            // With a block size of 33, a record that starts after slot 32 and brings three
            // pictures closes the block at 35.
            if (slot >= blockSize) {
                // UploadImages raises blockNumber itself. A false result ends the loop, so no
                // further rows are read after a failed block.
                uploadFailed = !UploadImages(m_table, remoteFolder,
                                             totalBlocks.value(blockNumber, {rows, changed, false}), blockNumber);
                // UploadImages and UploadImage put their own names here, so the name of the pass
                // is restored for later messages.
                m_run.setCurProc(curProc);
                slot = 0;
                clearBlock();
            }
        }
        if (uploadFailed) {
            m_run.log().line(QStringLiteral("WARNING: ") + curProc
                                 + QStringLiteral(" Too many errors during this table - aborting"),
                             LogColor::Red);
            recordRecords();
            return false;
        }
        // When the user stops the run, the block being filled is not sent. Its records stay
        // unconfirmed, and the statistics count them as changed but not in step.
        if (!m_run.KeepRunning()) {
            recordRecords();
            m_recordTableError(m_table, true,
                               QStringLiteral("User aborted at %1").arg(regionalDateTimeText(m_context.now())), true);
            return false;
        }
        // Sends the remainder that did not fill a block. The true tells the block total that no
        // more rows follow.
        if (slot > 0)
            UploadImages(m_table, remoteFolder, totalBlocks.value(blockNumber, {rows, changed, true}), blockNumber);
        clearBlock();
        if (const QString heldBack = doubts->heldBackNotice(curProc); !heldBack.isEmpty())
            m_run.UpdateStatus(TUpdateLabelType::usMainLabel, heldBack, TUpdateMessageType::usLogONLY);
        recordRecords();
        // The time is recorded for a pass that read at least one row and came to its end. An empty
        // result on a table due for clearing records "No records found" instead, without an error.
        if (rows > 0)
            recordSynchronizedAt(statistics, m_context.now());
        else if (m_context.cacheTables.ShouldClearRemoteTable(m_table)) {
            m_recordTableError(m_table, false, QString(), false);
            SetXMLAttribAsString(statistics, QStringLiteral("RECORDDETAIL"), QStringLiteral("No records found"));
        }
        return true;
    } catch (const std::exception& e) {
        // The exception may carry database text, so it goes through maskSecrets before it reaches
        // the table's error or the log.
        const QString message = db::maskSecrets(QString::fromUtf8(e.what()));
        recordRecords();
        m_recordTableError(m_table, true, message + QStringLiteral(" (Error Code: E1351)"), false);
        m_run.setCurProc(curProc);
        m_run.DoLogErrorMessage(message);
        return false;
    }
}

// Makes the copies of one record's picture, at most one per image profile, and adds them to the
// block. It returns true when at least one copy was taken; slot then stands at the last of them,
// and sPictureStates holds the states for the record's statements.
bool ImagePass::ProcessImage(const QString& sTable, const QString& PrimaryKey, QString& sPictureStates,
                             const QDomElement& TableElement, int& slot, const db::Dataset& SQLDataset)
{
    const QString fileName = SQLDataset.field(PrimaryKey).asString();
    // The pass still goes on without the attribute, as SyncDataset falls back to the folder
    // "product_images".
    if (!TableElement.hasAttribute(QStringLiteral("TARGET")))
        m_run.log().line(QStringLiteral("WARNING: Image sync definition %1 has no TARGET attribute set!")
                             .arg(XMLAttribAsStringLiteral(TableElement, QStringLiteral("NAME"), sTable)),
                         LogColor::Red);
    // With the data field alone, the picture is the field's own bytes. With the name field as
    // well, databaseImage runs a further query for it.
    const bool fromDatabase = SQLDataset.hasField(kImageData);
    const bool namedInDatabase = fromDatabase && SQLDataset.hasField(kImageName);
    ImageProfileAllowance allowance(m_services.maxImageProfileCount(), m_services.accountOptionAsBool);
    PictureStates states;
    bool anyTaken = false;
    // Why a copy of the record's picture could not be made; empty while every copy could.
    QString unreadable;
    for (const QDomElement& element : imageProfileElements(TableElement)) {
        const ImageProfile profile = ImageProfile::read(element);
        const QString folder = m_services.directories.GetImageDirectory(profile.directory());
        const QString fullPath = folder + fileName;
        // Database pictures have no file behind them, so no stamp is taken and the test for a
        // missing file does not apply to them.
        const QString stamp = fromDatabase ? QString() : m_services.stamps.getChecksum(folder, fileName);
        // listed decides whether the profile gets an entry in the states at all, taken whether
        // that entry is 1 or 0. A missing file leaves listed true and gives 0; a profile that is
        // switched off or refused, or has no database picture, gives no entry when this branch
        // gets to test it.
        bool listed = true;
        bool taken = false;
        if (fromDatabase || stamp != PictureStamps::kMissing) {
            bool enabled = profile.enabled;
            if (enabled && !allowance.allows(profile)) {
                enabled = false;
                refuseProfile(profile);
            }
            QByteArray data;
            bool noDatabasePicture = false;
            if (enabled && fromDatabase) {
                data = namedInDatabase ? databaseImage(TableElement, SQLDataset) : SQLDataset.field(kImageData).asBytes();
                noDatabasePicture = data.isEmpty();
                // An empty database picture switches the profile off for this record, so it is
                // left out of the states rather than listed as 0. It also does not count as
                // unsent, since there is nothing to send.
                enabled = !noDatabasePicture;
            }
            if (noDatabasePicture) {
                m_run.log().line(QStringLiteral("The database holds no picture for %1 image %2 (no row, or an empty "
                                                "one) - skipping")
                                     .arg(profile.logPrefix(), fileName),
                                 LogColor::Black);
            } else if (enabled) {
                m_run.log().line(QStringLiteral("Processing image %1%2 ..").arg(profile.logPrefix(), fileName),
                                 LogColor::Fuchsia);
                // fileImage gives empty bytes for a failure and puts the reason into unreadable,
                // which is read after the loop.
                if (!fromDatabase)
                    data = fileImage(profile, fileName, fullPath, unreadable);
                if (!data.isEmpty()) {
                    // The folders of the local name are dropped and the profile's prefix goes in
                    // front, so "shoes\a.jpg" with the prefix "t_" is sent as "t_a.jpg". The
                    // prefix keeps the copies of one picture apart in the remote folder.
                    const QString remoteName = profile.targetPrefix() + bareFileName(fileName);
                    // Without resizing, the bytes go out as they were read. With it, the picture
                    // is added only if ResizeImage succeeds; a failure costs this one copy, and
                    // the remaining profiles are still tried.
                    if (!profile.resize)
                        taken = UploadImage(remoteName, slot, data);
                    else if (m_services.resizer.ResizeImage(data, fullPath, profile.copySettings()))
                        taken = UploadImage(remoteName, slot, data);
                    else {
                        m_run.log().line(
                            QStringLiteral("Error processing %1 image %2").arg(profile.logPrefix(), fileName),
                            LogColor::Red);
                        unreadable = QStringLiteral("damaged or too large");
                    }
                } else if (!fromDatabase) {
                    // A file that gave no bytes must not keep the stamp obtained for it above, or
                    // it could pass for a picture that was dealt with.
                    m_services.stamps.removeChecksum(folder, fileName);
                }
            } else {
                m_run.log().line(QStringLiteral("Profile %1 is disabled - skipping").arg(profile.logPrefix()),
                                 LogColor::Black);
            }
            listed = enabled;
        } else {
            m_run.log().line(QStringLiteral("Unable to find %1 (%2) - skipping").arg(fullPath, stamp),
                             LogColor::Black);
        }
        anyTaken = anyTaken || taken;
        if (listed)
            states.add(profile, taken);
    }
    // One entry per record, however many of its copies failed; the last reason set is the one
    // kept. A record can be counted here and still be sent with the copies that worked.
    if (!unreadable.isEmpty())
        m_unsent.add(fileName, unreadable);
    sPictureStates = states.text();
    return anyTaken;
}

// For a profile other than the default one nothing is stored: it is passed over for this record
// and tested again at the next.
void ImagePass::refuseProfile(const ImageProfile& profile)
{
    // Written once: the profile is off from then on, so the store hears of it at the next
    // image configuration check.
    if (!profile.isDefault)
        return;
    // A QDomElement refers to its node and is not a copy of it, so this changes the table
    // definition itself and later records find the profile disabled. The marker "0" is the value
    // that ImageConfigurationCheck takes as a reason to push the settings again.
    SetXMLAttribAsBool(profile.element, QStringLiteral("ENABLED"), false);
    m_services.setActiveImagesChecksum(QStringLiteral("0"), 0);
}

// Fetches one picture by a query of its own, either through the sub-query named in the field
// mapping, with the data field as a numeric key, or through the general blob query, with the name
// field as key. Empty bytes mean that no query could be built or that it found nothing, and
// ProcessImage then skips the profile.
QByteArray ImagePass::databaseImage(const QDomElement& table, const db::Dataset& dataset) const
{
    QString sql;
    const QString subquery =
        XMLAttribAsString(getFieldMapping(table, kImageData), QStringLiteral("SUBQUERY"), QString());
    if (!subquery.isEmpty()) {
        const QString format = GetTableDefinitionItem(table, QStringLiteral("SUBQUERY_") + subquery, QString());
        // The data field holds a number here, not the picture: a value of 42 turns "ID = %d" into
        // "ID = 42". The replacement works in place, hence the copy of the constant format.
        sql = QString(format).replace(QStringLiteral("%d"), QString::number(dataset.field(kImageData).asInt64()));
    } else if (!m_context.sql.getTableSyncSQL(table, TsyncCallbackType::tableSyncImageBlob, sql,
                                              dataset.field(kImageName).asString())) {
        return {};
    }
    // A dataset of its own, so the one the pass is walking through stays on its current row.
    db::Dataset rows(m_context.connection);
    rows.setCommandText(sql);
    rows.open();
    QByteArray data;
    // A sub-query gives the picture in chunks, in row order; the blob form gives one row.
    for (; !rows.eof(); rows.next()) {
        // Chunks are joined in the order the rows arrive, so a sub-query must sort them itself.
        // The picture column may have another name, in which case the first column is taken.
        data += rows.hasField(kImageData) ? rows.field(kImageData).asBytes() : rows.field(0).asBytes();
        if (subquery.isEmpty())
            break;
    }
    return data;
}

// Reads a picture file whole, or logs why it cannot and returns empty bytes.
QByteArray ImagePass::fileImage(const ImageProfile& profile, const QString& fileName, const QString& fullPath,
                                QString& unreadable) const
{
    const QFileInfo info(fullPath);
    // A file that is not there sets no reason in unreadable, so the record is not reported as
    // unsent on its account.
    if (!info.exists()) {
        m_run.log().line(QStringLiteral("Image does not exist, %1 image at %2").arg(profile.logPrefix(), fileName),
                         LogColor::Red);
        return {};
    }
    QString problem;
    QByteArray data;
    QFile file(fullPath);
    // The size is tested before the file is opened, so an oversized file takes no memory. The
    // limit is 67108864 bytes, and a file of exactly that size is still read.
    if (info.size() > kLargestPictureFile) {
        problem = QStringLiteral("the file holds %1 bytes, more than the %2 a picture may have")
                      .arg(info.size())
                      .arg(kLargestPictureFile);
        unreadable = QStringLiteral("too large");
    } else if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        problem = info.isFile() ? file.errorString() : QStringLiteral("it is not a file");
        unreadable = QStringLiteral("unreadable");
    } else if ((data = file.readAll()).isEmpty()) {
        // readAll gives empty bytes both for an empty file and for a failed read; the error state
        // of the file tells the two apart.
        const bool empty = file.error() == QFileDevice::NoError;
        problem = empty ? QStringLiteral("the file is empty") : file.errorString();
        unreadable = empty ? QStringLiteral("empty") : QStringLiteral("unreadable");
    }
    if (problem.isEmpty())
        return data;
    m_run.log().line(QStringLiteral("Error loading %1 image %2: %3").arg(profile.logPrefix(), fileName, problem),
                     LogColor::Red);
    return {};
}

// Adds the picture to the block under the next slot; nothing goes over the network until
// UploadImages. On success, the picture and its name both sit at entry slot - 1.
bool ImagePass::UploadImage(const QString& fileName, int& slot, const QByteArray& stream)
{
    const QString curProc = QStringLiteral("UploadImage(") + m_table + QLatin1Char(')');
    m_run.setCurProc(curProc);
    // Empty streams are kept out because an empty first entry is what UploadImages recognises the
    // purge by.
    if (stream.isEmpty())
        return false;
    try {
        ++slot;
        // Fills up slots that have no picture. After a purge in slot 1, the first picture takes
        // slot 2: one empty entry is added, the picture lands at entry 1, and the names are
        // resized to 2 to match.
        while (m_block.aryImageData.Count() < entryOfSlot(slot))
            m_block.aryImageData.Add(QByteArray());
        m_block.aryImageData.Add(stream);
        m_block.aryFilenames.Resize(slot);
        m_block.aryFilenames.setItems(entryOfSlot(slot), fileName);
        return true;
    } catch (const std::bad_alloc&) {
        // The slot number is given back, so the caller's count covers just the pictures that were
        // taken.
        --slot;
        m_run.DoLogErrorMessage(curProc + QStringLiteral(" Error appending image data to request stream!"));
        return false;
    }
}

// Sends one block: the pictures first, then the statements of the records whose pictures were not
// refused. In that order, a record is not written to the store before its pictures have been
// handed over. It returns false when the block could not be sent or the pass has to stop.
bool ImagePass::UploadImages(const QString& sTable, const QString& sPath, int TotalBlocks, int& ThisBlock)
{
    // Counts the real pictures; the empty entry that stands in for the purge is left out. This
    // return comes before ThisBlock is raised, so a block that was not attempted does not count as
    // done.
    int images = 0;
    for (const QByteArray& image : m_block.aryImageData)
        images += image.isEmpty() ? 0 : 1;
    if (images == 0 || !m_run.AmIConnected())
        return false;
    ++ThisBlock;
    // However the block ends, the pass has come that far.
    const auto showBlocksDone = qScopeGuard([&] { m_run.ShowOverallStep(ThisBlock, TotalBlocks); });
    const QString curProc = QStringLiteral("UploadImages(") + sTable + QLatin1Char(')');
    m_run.setCurProc(curProc);
    m_run.ProgressSetCurrent(0);
    m_run.OverallStatus(
        QStringLiteral("Uploading Data: Block (%1 entries), block %2 of %3").arg(images).arg(ThisBlock).arg(TotalBlocks));
    try {
        if (!m_remote)
            throw QmxException(QStringLiteral("Remote Object pointer got lost"));
        // Only the purge leaves the first slot without an image; it is not sent as one.
        const bool hasPurge = m_block.aryImageData.Items(entryOfSlot(kPurgeSlot)).isEmpty();
        // Works on copies, because the block's own arrays must keep their slot positions. Without
        // the purge entry, the first picture sent is that of slot 2, which is why dropRefused has
        // to know about the purge.
        QStringList names = m_block.aryFilenames.toStringList();
        QList<QByteArray> streams = m_block.aryImageData.toList();
        if (hasPurge) {
            names.removeFirst();
            streams.removeFirst();
        }
        const ItemAryElement replies = m_remote->UploadImage(sPath, ItemAryElement(names), ImageData(streams));
        // The pictures have been handed over and are released before the statements go out, so the
        // uploader gets a block with statements only.
        m_block.aryImageData.Clear();
        m_block.aryFilenames.Clear();
        // Must come before the statements are sent: a record with a refused picture would
        // otherwise be written to the store and marked as done locally.
        dropRefused(replies, hasPurge);
        // Brings both arrays to the same length, so that a slot number fits the one as well as the
        // other.
        m_block.ExecuteQueryArray.Resize(int(m_block.SuccessQueryArray.size()));
        BlockUploader uploader(m_run, m_remote, m_context.dao, m_context.connection, m_context.session, m_block,
                               m_recordTableError, m_context.now);
        // The statements go as part of this block: the uploader counts it again.
        int statementBlock = ThisBlock - 1;
        const bool sent =
            uploader.UploadData({sTable, m_cacheTable, m_dateChecksum, true, m_resendTimes}, TotalBlocks, statementBlock);
        // Added up over the blocks of the pass. The refusals found here join those that
        // dropRefused has already counted for pictures.
        m_confirmed += uploader.confirmed();
        m_refused += uploader.refused();
        m_block.ExecuteQueryArray.Clear();
        m_block.SuccessQueryArray.clear();
        m_block.DoubtGuardArray.Clear();
        // What the pass sends from here on could not be recorded either.
        if (const std::optional<QString> stop = uploader.passMustStop()) {
            m_run.setCurProc(curProc);
            blockFailed(*stop);
            return false;
        }
        return sent;
    } catch (const std::exception& e) {
        // A failure anywhere in the block ends up here as an error of the table, and the false
        // result makes the loop in SyncDataset stop.
        blockFailed(db::maskSecrets(QString::fromUtf8(e.what())));
        return false;
    }
}

void ImagePass::blockFailed(const QString& message)
{
    m_recordTableError(m_table, true, message, false);
    m_run.DoLogErrorMessage(message);
}

// Takes the records with a refused picture out of the block before its statements are sent. With a
// purge in slot 1 and a record in slots 2 and 3, replies 0 and 1 are looked at and the statements
// are blanked at entry 2.
void ImagePass::dropRefused(const ItemAryElement& replies, bool hasPurge)
{
    for (const RecordSlots& record : std::as_const(m_records)) {
        bool anyRefused = false;
        // One refused picture is enough to hold back the whole record, and the search stops there,
        // so a record with several refusals is counted once.
        for (int slot = record.first; slot <= record.last && !anyRefused; ++slot)
            anyRefused = refused(replies.Items(replyOfSlot(slot, hasPurge)));
        if (!anyRefused)
            continue;
        // The record's statements and key sit at the slot of its last image.
        const int statements = entryOfSlot(record.last);
        m_refused += RefusedRecords{.count = 1, .firstKey = m_block.KeyArray.Items(statements)};
        m_run.UpdateStatus(TUpdateLabelType::usMainLabel,
                           QStringLiteral("%1 : The web store refused an image of %2; it is sent again on the next "
                                          "run")
                               .arg(QStringLiteral("UploadImages(") + m_table + QLatin1Char(')'),
                                    m_block.KeyArray.Items(statements)),
                           TUpdateMessageType::usLogONLY);
        // In place: the slots after it belong to other records.
        m_block.ExecuteQueryArray.setItems(statements, QString());
        // Without its success query, the local cache does not take the record as sent, so the next
        // run finds it new or changed again.
        m_block.SuccessQueryArray[statements] = {};
        if (statements < m_block.DoubtGuardArray.Count())
            m_block.DoubtGuardArray.setItems(statements, QString());
    }
    // The slot ranges belong to this block alone; the next one counts from 1 again.
    m_records.clear();
}

// Block and slot ranges are emptied together, as ranges left behind would point at the slots of
// other records.
void ImagePass::clearBlock()
{
    m_block.Clear();
    m_records.clear();
}

}  // namespace qmx

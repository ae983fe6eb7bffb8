#pragma once
#include "platform/required_hook.h"

#include "sync/statement_block.h"

#include <QDomElement>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace qmx {

namespace db {
class Dataset;
}
class ImageDirectoryResolver;
class ImageResizer;
class PictureStamps;
struct ImageProfile;
struct TableSyncContext;

// What the image pass needs besides the table pass's own context.
struct ImagePassServices {
    const ImageResizer& resizer;
    const ImageDirectoryResolver& directories;
    PictureStamps& stamps;
    // The account's MaxImageProfileCount and its Boolean options (false when absent).
    RequiredHook<int()> maxImageProfileCount;
    RequiredHook<bool(const QString& option)> accountOptionAsBool;
    // The current profile's image-configuration marker.
    RequiredHook<void(const QString& marker, int thumbnails)> setActiveImagesChecksum;
};

// The picture states of a record: "1" or "0" (its image taken or not) for each profile that
// stayed enabled, leaving out thumbnails and enlarged pictures. The default profile's entry
// goes last and each other one in front, so the others stand in reverse document order.
class PictureStates {
public:
    void add(const ImageProfile& profile, bool taken);
    // The entries as comma text; empty without any.
    QString text() const;

private:
    QStringList m_entries;
};

// The pictures of a pass the program could not read (damaged, cut short, too large), which were
// therefore not sent, with the first one's file and why.
struct UnsentPictures {
    int count = 0;
    QString firstFile;
    QString firstReason;

    void add(const QString& file, const QString& reason);
    // What the table's summary says of them.
    QString text() const;
};

// The image pass of a table whose TYPE is "IMAGE": for every new or changed picture record one
// copy per enabled image profile, in blocks of images followed by the records' statements.
// A record's statements sit at the slot of its last image; the cache of a record settles when
// the store took its images without a fault, refused none of them, and then did its statement.
class ImagePass {
public:
    ImagePass(SyncRun& run, ICartwireService* remote, TableSyncContext& context, ImagePassServices& services,
              RecordTableError recordTableError);

    // The pass over the dataset (which the caller closes); true when it ran to its end.
    bool SyncDataset(QDomElement TableElement, const QString& sRemoteTable, const QString& LocalPrimaryKey,
                     const QString& PrimaryKey, db::Dataset& SQLDataset, int SkipTrailingFields,
                     const QString& strChecksumField);
    // The copies of the record the dataset stands on, appended to the block; true when at
    // least one was taken. sPictureStates gets the states of the listed profiles.
    bool ProcessImage(const QString& sTable, const QString& PrimaryKey, QString& sPictureStates,
                      const QDomElement& TableElement, int& slot, const db::Dataset& SQLDataset);
    // Appends one image at the next slot; false (nothing appended) for an empty stream.
    bool UploadImage(const QString& fileName, int& slot, const QByteArray& stream);
    // Sends the block's images to sPath, then its statements; false when nothing could be
    // sent or the sending failed.
    bool UploadImages(const QString& sTable, const QString& sPath, int TotalBlocks, int& ThisBlock);

private:
    // The slots a record's images took, from 1; its statements and key sit at the last one.
    struct RecordSlots {
        int first;
        int last;
    };
    // The picture of a record from the database; empty when there is none.
    QByteArray databaseImage(const QDomElement& table, const db::Dataset& dataset) const;
    // The picture file's bytes; empty, with the reason logged, when it cannot be read. unreadable
    // gets why in a few words, unless the file is not there.
    QByteArray fileImage(const ImageProfile& profile, const QString& fileName, const QString& fullPath,
                         QString& unreadable) const;
    void refuseProfile(const ImageProfile& profile);
    // Leaves out the statements of every record the store answered a failure code for one of
    // its images; hasPurge: the block's first slot is the purge, which has no image.
    void dropRefused(const ItemAryElement& replies, bool hasPurge);
    // A block that failed ends the pass: the table shows why, and the run counts it.
    void blockFailed(const QString& message);
    void clearBlock();

    SyncRun& m_run;
    ICartwireService* m_remote;
    TableSyncContext& m_context;
    ImagePassServices& m_services;
    RecordTableError m_recordTableError;
    StatementBlock m_block;
    QList<RecordSlots> m_records;
    QString m_table;
    QString m_cacheTable;
    bool m_dateChecksum = false;
    bool m_resendTimes = true;
    ConfirmedRecords m_confirmed;
    RefusedRecords m_refused;
    UnsentPictures m_unsent;
};

}  // namespace qmx

#pragma once

#include <QDomElement>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace qmx {

class ImageDirectoryResolver;

namespace db {
class Connection;
}

// A picture folder and the archive folder beside its pictures.
struct ArchiveDirectory {
    QString folder;   // as resolved, with a trailing separator
    QString archive;  // folder + "Archived/"
};

// The distinct existing picture folders of the table's image profiles (compared upper-cased):
// that of the default profile (an empty PREFIX) first, the others in profile order. Creates
// the archive folder of each; raises EInOutError when one cannot be created.
QList<ArchiveDirectory> collectArchiveDirectories(const QDomElement& imageTable,
                                                  const ImageDirectoryResolver& directories);

// The picture names of the active POS items, lower-cased, sorted, without duplicates. The
// length expression is the back end's for "PictureName"; database errors propagate.
QStringList readActiveImages(db::Connection& connection, const QString& pictureNameLength);

struct ImageArchiveResult {
    int active = 0;
    int archived = 0;
    // The active pictures missing from the first folder, lower-cased and sorted.
    QStringList orphans;
};

// Moves the pictures no active item uses into the archive folder beside them. Only plain
// entries of each folder move, by rename inside that folder's own tree; a name already in
// the archive is left where it is (counted as archived, as a move that fails).
class ImageArchiver {
public:
    // The current folder's entry count so far, and the folders done.
    using Progress = std::function<void(int currentPosition, int overallPosition)>;

    explicit ImageArchiver(Progress progress = {});
    ImageArchiveResult archive(const QList<ArchiveDirectory>& directories, QStringList activeImages) const;

private:
    Progress m_progress;
};

// Writes the names, one per line, as "orphaned.sql" in the folder; false when it cannot.
bool writeOrphanList(const QString& folder, const QStringList& names);

}  // namespace qmx

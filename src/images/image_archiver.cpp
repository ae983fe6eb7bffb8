/*
 * Clears picture folders of files that no active POS item names. The folders come from the image
 * profiles, the default profile's at the front, and the active names come from the database,
 * lower-cased and sorted. The sweep relies on both orders: it finds names by binary search, and
 * the front folder alone decides which active pictures are orphans. The orphans can then be
 * written to a list.
 */
#include "images/image_archiver.h"

#include "common/xml_helpers.h"
#include "images/image_directory.h"
#include "images/image_profile.h"
#include "platform/db/dataset.h"
#include "platform/exception.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <algorithm>

namespace qmx {
QList<ArchiveDirectory> collectArchiveDirectories(const QDomElement& imageTable,
                                                  const ImageDirectoryResolver& directories)
{
    QList<ArchiveDirectory> collected;
    QSet<QString> seen;
    for (const QDomElement& profile : imageProfileElements(imageTable)) {
        const QString resolved = trimBlanks(directories.GetImageDirByProfileElement(profile));
        if (resolved.isEmpty())
            continue;
        const QString folder = withTrailingSeparator(resolved);
        const QString key = pictureFolderKey(folder);
        if (seen.contains(key))
            continue;
        // Remembered before the folder is checked, so a folder shared by several profiles is
        // looked at once even when it does not exist.
        seen.insert(key);
        if (!QFileInfo(folder).isDir())
            continue;
        const ArchiveDirectory directory{folder, folder + QStringLiteral("Archived/")};
        if (!QDir().mkpath(directory.archive))
            throw EInOutError(QStringLiteral("Unable to create the archive folder %1").arg(directory.archive));
        const QString prefix = trimBlanks(profile.attribute(QStringLiteral("PREFIX"))).toLower();
        if (prefix.isEmpty() || prefix == QLatin1String("default"))
            collected.prepend(directory);
        else
            collected.append(directory);
    }
    return collected;
}

QStringList readActiveImages(db::Connection& connection, const QString& pictureNameLength)
{
    db::Dataset items(connection);
    items.setCommandText(QStringLiteral("SELECT PictureName FROM Item WHERE ") + pictureNameLength +
                         QStringLiteral(" > 3 AND Inactive=0 GROUP BY PictureName"));
    items.open();
    QStringList names;
    for (; !items.eof(); items.next())
        names.append(items.field(QStringLiteral("PictureName")).asString().toLower());
    // Lower-casing can upset the database's order and make names equal, such as A.jpg and a.jpg,
    // so sorting and removing duplicates come after it.
    names.sort();
    names.removeDuplicates();
    return names;
}

ImageArchiver::ImageArchiver(Progress progress) : m_progress(std::move(progress)) {}

ImageArchiveResult ImageArchiver::archive(const QList<ArchiveDirectory>& directories, QStringList activeImages) const
{
    ImageArchiveResult result;
    // Back to front, so that index 0 comes last: it alone takes names out of activeImages, and the
    // other folders must still find them there.
    for (qsizetype index = directories.size() - 1; index >= 0; --index) {
        const ArchiveDirectory& directory = directories.at(index);
        const bool first = index == 0;
        QStringList names = QDir(directory.folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                                             QDir::System);
        int position = 0;
        for (const QString& name : names) {
            if (m_progress)
                m_progress(++position, int(directories.size() - 1 - index));
            const QString path = directory.folder + name;
            const QFileInfo info(path);
            // Real subfolders stay, the archive folder among them; a link to a folder is treated
            // like a file.
            if (info.isDir() && !info.isSymLink())
                continue;
            const QString lower = name.toLower();
            const auto active = std::lower_bound(activeImages.begin(), activeImages.end(), lower);
            // With a.jpg and c.jpg active, B.JPG lands on c.jpg, which differs, so it is archived.
            if (active == activeImages.end() || *active != lower) {
                // rename never replaces an existing file of the archive.
                QFile::rename(path, directory.archive + name);
                ++result.archived;
                continue;
            }
            ++result.active;
            if (first)
                activeImages.erase(active);
        }
        if (m_progress)
            m_progress(position, int(directories.size() - index));
    }
    // The names the first folder did not strike off; without folders, the whole list.
    result.orphans = activeImages;
    return result;
}

bool writeOrphanList(const QString& folder, const QStringList& names)
{
    QSaveFile file(withTrailingSeparator(folder) + QStringLiteral("orphaned.sql"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    for (const QString& name : names)
        file.write(name.toUtf8() + '\n');
    // The new list replaces an old one only here, and commit also fails after a failed write, so
    // the writes above go unchecked.
    return file.commit();
}

}  // namespace qmx

/*
 * Turns an image profile's DIRECTORY element into a picture folder, asking the cache first and the
 * POS lookup only on a miss. It also gives folders a common form with a closing separator, and a
 * key to compare them by.
 */
#include "images/image_directory.h"

#include "common/xml_helpers.h"

#include <QDir>

namespace qmx {

QString withTrailingSeparator(const QString& folder)
{
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QDir::separator()))
        return folder;
    return folder + QDir::separator();
}

QString pictureFolderKey(const QString& folder)
{
    const QString trimmed = trimBlanks(folder);
    // A blank folder is caught first, since withTrailingSeparator would make it the bare
    // separator, which is the root folder.
    return trimmed.isEmpty() ? QString() : withTrailingSeparator(trimmed).toUpper();
}

ImageDirectoryResolver::ImageDirectoryResolver(const PosPictureDirLookup& lookup, ImagePathCache& cache)
    : m_lookup(lookup), m_cache(cache)
{
}

QString ImageDirectoryResolver::GetImageDirectory(const QDomElement& directory) const
{
    if (directory.isNull())
        return m_lookup.GetPictureDirByEditionCode(QStringLiteral("RMS")).folder;

    const QString source = XMLAttribAsString(directory, QStringLiteral("SOURCE"), QString());
    // SOURCE CUSTOM with the text D:/Pics gives the key CUSTOM/D:/PICS.
    const QString key = trimBlanks(source + QLatin1Char('/') + GetElementContent(directory, QString())).toUpper();
    // An empty cached folder is a hit too, so FILESYSTEM is answered here the second time.
    if (const auto cached = m_cache.GetCachedImagePath(key))
        return *cached;

    QString folder;  // stays empty for FILESYSTEM: the picture values are full paths
    if (source == QLatin1String("CUSTOM")) {
        folder = directory.text();
    } else if (source != QLatin1String("FILESYSTEM")) {
        const PosPictureDir dir = m_lookup.GetPictureDirByEditionCode(source);
        folder = dir.found ? dir.folder : directory.text();
    }
    m_cache.SetCachedImagePath(key, folder);
    return folder;
}

QString ImageDirectoryResolver::GetImageDirByProfileElement(const QDomElement& profile) const
{
    return GetImageDirectory(profile.firstChildElement(QStringLiteral("DIRECTORY")));
}

}  // namespace qmx

/*
 * Turns the last-write times of picture files into text stamps and folds them into one MD5 per
 * picture. getImageChecksum asks the given PictureStamps once for each distinct profile folder;
 * FileDateStamps answers through fileDateStamp and dosDateTimeStamp. FileDateStamps keeps nothing
 * between calls, so each question goes to the file system.
 */
#include "images/picture_stamps.h"

#include "images/image_directory.h"
#include "images/image_profile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSet>

#include <cerrno>
#include <sys/stat.h>

namespace qmx {

QString FileDateStamps::getChecksum(const QString& folder, const QString& fileName)
{
    return fileDateStamp(folder + fileName);
}

QString MD5Checksum(const QString& text)
{
    QByteArray ascii = text.toLatin1();
    // toLatin1 gives one byte per UTF-16 unit, so one index fits both. This pass also replaces
    // U+0080 to U+00FF, which Latin-1 would keep.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).unicode() > 0x7F)
            ascii[i] = '?';
    }
    return QString::fromLatin1(QCryptographicHash::hash(ascii, QCryptographicHash::Md5).toHex().toUpper());
}

QString fileDateStamp(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? PictureStamps::kMissing : PictureStamps::kUnreadable;
    return dosDateTimeStamp(QDateTime::fromSecsSinceEpoch(info.st_mtim.tv_sec));
}

QString dosDateTimeStamp(const QDateTime& lastWrite)
{
    const QDateTime local = lastWrite.toLocalTime();
    const QDate date = local.date();
    const QTime time = local.time();
    if (!local.isValid() || date.year() < 1980 || date.year() > 2107)
        return PictureStamps::kUnreadable;
    // 5 March 2024, 14:30:10 gives 44<<9 | 3<<5 | 5 = 22629 and 14<<11 | 30<<5 | 5 = 29637,
    // together 1483043781. From 2044 on the top bit is set and the number is negative.
    const quint32 dosDate = quint32(date.year() - 1980) << 9 | quint32(date.month()) << 5 | quint32(date.day());
    const quint32 dosTime = quint32(time.hour()) << 11 | quint32(time.minute()) << 5 | quint32(time.second() / 2);
    return QString::number(qint32(dosDate << 16 | dosTime));
}

QString getImageChecksum(PictureStamps& stamps, const ImageDirectoryResolver& directories, const QDomElement& table,
                         const QString& fileName)
{
    QString text = fileName.toUpper() + QLatin1Char(',');
    QSet<QString> seen;
    for (const QDomElement& profile : imageProfileElements(table)) {
        const QDomElement directory = profile.firstChildElement(QStringLiteral("DIRECTORY"));
        const QString folder = directory.isNull() ? QString() : directories.GetImageDirectory(directory);
        // Folders that differ only in case count as one, and a profile without DIRECTORY stands
        // for the empty folder.
        if (seen.contains(folder.toUpper()))
            continue;
        seen.insert(folder.toUpper());
        text += stamps.getChecksum(folder, fileName) + QLatin1Char(',');
    }
    return MD5Checksum(text);
}

}  // namespace qmx

#include "images/picture_stamps.h"

#include "images/image_directory.h"
#include "images/image_profile.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSet>

namespace qmx {

QString FileDateStamps::getChecksum(const QString& folder, const QString& fileName)
{
    const QFileInfo file(folder + fileName);
    if (!file.exists())
        return kMissing;
    const QDateTime written = file.lastModified();
    return written.isValid() ? dosDateTimeStamp(written) : kUnreadable;
}

QString dosDateTimeStamp(const QDateTime& local)
{
    const QDate date = local.date();
    const QTime time = local.time();
    const quint32 dosDate = quint32((date.year() - 1980) << 9 | date.month() << 5 | date.day());
    const quint32 dosTime = quint32(time.hour() << 11 | time.minute() << 5 | time.second() / 2);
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
        if (seen.contains(folder.toUpper()))
            continue;
        seen.insert(folder.toUpper());
        text += stamps.getChecksum(folder, fileName) + QLatin1Char(',');
    }
    // The digest of the ASCII text: other characters count as "?".
    QByteArray ascii = text.toLatin1();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).unicode() > 127)
            ascii[i] = '?';
    }
    return QString::fromLatin1(QCryptographicHash::hash(ascii, QCryptographicHash::Md5).toHex().toUpper());
}

}  // namespace qmx

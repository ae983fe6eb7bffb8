#pragma once

#include <QDateTime>
#include <QDomElement>
#include <QString>

namespace qmx {

class ImageDirectoryResolver;

// Change stamps of the picture files in the image folders: what the image pass asks to find
// out whether a picture file changed. A folder index can answer from memory; the stamp is
// the file's last-write time as an MS-DOS date-time in decimal, "-1" for a missing file and
// "N/A" when its date cannot be read.
class PictureStamps {
public:
    static inline const QString kMissing = QStringLiteral("-1");
    static inline const QString kUnreadable = QStringLiteral("N/A");

    virtual ~PictureStamps() = default;
    // folder ends with a separator, or is empty when the file name is a full path.
    virtual QString getChecksum(const QString& folder, const QString& fileName) = 0;
    // Forgets what is known of the file, so that it is looked at again.
    virtual void removeChecksum(const QString& folder, const QString& fileName) = 0;
};

// Reads the file's date at every question.
class FileDateStamps : public PictureStamps {
public:
    QString getChecksum(const QString& folder, const QString& fileName) override;
    void removeChecksum(const QString&, const QString&) override {}
};

// The MD5 of the text's US-ASCII bytes (other characters become "?") as 32 upper-case
// hexadecimal digits.
QString MD5Checksum(const QString& text);

// A file's last-write time as an MS-DOS date-time in local time (date in the high 16 bits,
// time in the low ones, to two seconds) written as a signed 32-bit number; "-1" when the file
// does not exist, "N/A" when its date cannot be read or lies outside 1980 to 2107.
QString fileDateStamp(const QString& path);
// The stamp of a last-write time.
QString dosDateTimeStamp(const QDateTime& lastWrite);

// The change stamp of one picture over the distinct folders of the table's profiles: the MD5
// of the name and each folder's stamp, so it changes when the file changes in any of them.
QString getImageChecksum(PictureStamps& stamps, const ImageDirectoryResolver& directories, const QDomElement& table,
                         const QString& fileName);

}  // namespace qmx

#include "images/readers/plain_bitmap.h"

#include "images/readers/picture_input.h"
#include "platform/exception.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>
#include <cstdlib>
#include <limits>

namespace qmx {
namespace {
constexpr qsizetype FileHeaderSize = 14;
constexpr qsizetype CoreHeaderSize = 12;
constexpr qsizetype InfoHeaderSize = 40;
constexpr quint32 BI_RGB = 0;
constexpr quint32 BI_RLE8 = 1;
constexpr quint32 BI_RLE4 = 2;
constexpr quint32 BI_BITFIELDS = 3;
constexpr quint32 BI_ALPHABITFIELDS = 6;

[[noreturn]] void refuse(const QString& why)
{
    throw QmxException(QStringLiteral("Invalid bitmap: %1").arg(why));
}

template <typename T>
T field(const QByteArray& file, qsizetype at)
{
    return qFromLittleEndian<T>(file.constData() + at);
}

struct BitmapHeaders {
    qint64 width = 0;
    qint64 height = 0;
    int bitCount = 0;
    quint32 compression = BI_RGB;
    quint32 pixelsAt = 0;
};

BitmapHeaders readHeaders(const QByteArray& file)
{
    if (file.size() < FileHeaderSize + CoreHeaderSize || !file.startsWith("BM"))
        refuse(QStringLiteral("not a bitmap file"));
    BitmapHeaders headers;
    headers.pixelsAt = field<quint32>(file, 10);
    const quint32 infoSize = field<quint32>(file, FileHeaderSize);
    if (infoSize == CoreHeaderSize) {
        headers.width = field<quint16>(file, 18);
        headers.height = field<quint16>(file, 20);
        headers.bitCount = field<quint16>(file, 24);
        return headers;
    }
    if (infoSize < InfoHeaderSize || file.size() < FileHeaderSize + InfoHeaderSize)
        refuse(QStringLiteral("information header of %1 bytes").arg(infoSize));
    headers.width = field<qint32>(file, 18);
    headers.height = field<qint32>(file, 22);  // below 0 for rows stored top-down
    headers.bitCount = field<quint16>(file, 28);
    headers.compression = field<quint32>(file, 30);
    return headers;
}

}  // namespace

PlainBitmapHeader readPlainBitmapHeader(const QByteArray& file)
{
    const BitmapHeaders headers = readHeaders(file);
    PlainBitmapHeader header;
    header.width = headers.width;
    header.height = std::llabs(headers.height);
    header.pixelsAt = headers.pixelsAt;
    if (header.width <= 0 || header.height == 0)
        refuse(QStringLiteral("%1 x %2 pixels").arg(headers.width).arg(headers.height));
    const bool uncompressed = headers.compression == BI_RGB || headers.compression == BI_BITFIELDS
                              || headers.compression == BI_ALPHABITFIELDS;
    // Run-length rows have no fixed size; runLengthShortfall walks them.
    const qint64 rowBytes = uncompressed ? (header.width * headers.bitCount + 31) / 32 * 4 : 0;
    // Asked before the product is made, which can be beyond a 64-bit integer.
    if (rowBytes > 0 && header.height > (std::numeric_limits<qint64>::max() - header.pixelsAt) / rowBytes)
        refuse(QStringLiteral("%1 rows of %2 bytes, beyond what a file can hold").arg(header.height).arg(rowBytes));
    header.fileBytes = header.pixelsAt + rowBytes * header.height;
    if (headers.compression == BI_RLE8 || headers.compression == BI_RLE4)
        header.runLengthBits = headers.compression == BI_RLE8 ? 8 : 4;
    return header;
}

QString runLengthShortfall(const QByteArray& file, const PlainBitmapHeader& header)
{
    if (header.runLengthBits == 0)
        return {};
    const auto byte = [&file](qint64 at) { return int(uchar(file[qsizetype(at)])); };
    qint64 row = 0;
    for (qint64 at = header.pixelsAt; at + 2 <= file.size();) {
        const int count = byte(at);
        const int value = byte(at + 1);
        at += 2;
        if (count > 0)
            continue;  // a run of one value
        if (value == 0 && ++row >= header.height)
            return {};  // the end of the last row
        if (value == 1)
            return {};  // the end of the bitmap
        if (value == 2) {
            // A move right and down: the rows it passes are left as the format leaves them.
            if (at + 2 > file.size())
                break;
            row += byte(at + 1);
            at += 2;
            if (row >= header.height)
                return {};
        } else if (value > 2) {
            // That many pixels as they are, padded to a 16-bit boundary.
            const qint64 bytes = header.runLengthBits == 8 ? value : (value + 1) / 2;
            at += (bytes + 1) / 2 * 2;
        }
    }
    return QStringLiteral("the run-length data ends at row %1 of %2").arg(qMin(row, header.height) + 1).arg(header.height);
}

QImage decodePlainBitmap(const QByteArray& file)
{
    const PlainBitmapHeader header = readPlainBitmapHeader(file);
    if (header.width * header.height > MaxPicturePixels)
        refuse(QStringLiteral("%1 x %2 pixels is more than %3 pixels").arg(header.width).arg(header.height).arg(MaxPicturePixels));
    if (header.pixelsAt > file.size())
        refuse(QStringLiteral("pixel data at byte %1 of a file of %2 bytes").arg(header.pixelsAt).arg(file.size()));
    if (header.fileBytes > file.size())
        refuse(QStringLiteral("cut short: %1 bytes of %2").arg(file.size()).arg(header.fileBytes));
    if (const QString shortfall = runLengthShortfall(file, header); !shortfall.isEmpty())
        refuse(shortfall);
    QBuffer device;
    device.setData(file);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device, "bmp");
    QImage image = reader.read();
    if (image.isNull())
        refuse(reader.errorString());
    return image;
}

}  // namespace qmx

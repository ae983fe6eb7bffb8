#include "images/readers/plain_bitmap.h"

#include "images/readers/picture_input.h"
#include "platform/exception.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>
#include <cstdlib>

namespace qmx {
namespace {
constexpr qsizetype FileHeaderSize = 14;
constexpr qsizetype CoreHeaderSize = 12;
constexpr qsizetype InfoHeaderSize = 40;
constexpr quint32 BI_RGB = 0;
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
    // Run-length rows have no fixed size; the platform's reader stops at the end of the data.
    const qint64 rowBytes = uncompressed ? (header.width * headers.bitCount + 31) / 32 * 4 : 0;
    header.fileBytes = header.pixelsAt + rowBytes * header.height;
    return header;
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

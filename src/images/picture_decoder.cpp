#include "images/picture_decoder.h"

#include "images/jpeg_decoder.h"
#include "images/readers/plain_bitmap.h"

#include <QBuffer>
#include <QImageReader>
#include <QTransform>
#include <optional>

namespace qmx {
namespace {

constexpr qint64 kMegabyte = 1024 * 1024;

// The size libjpeg decodes at 1/denominator: it rounds the reduced sides up.
QSize reducedBy(const QSize& size, int denominator)
{
    return {(size.width() + denominator - 1) / denominator, (size.height() + denominator - 1) / denominator};
}

// The largest of the scales libjpeg decodes at directly (1/8, 1/4, 1/2) that keeps both sides
// at least twice as large as needed; 1 for the picture's own size. A decode straight to the
// needed size averages the picture's 8 x 8 blocks, not the areas the shrink averages; with
// twice the size the shrink that follows gives what it gives from the whole picture.
int jpegDenominator(const QSize& size, const QSize& needed)
{
    for (const int denominator : {8, 4, 2}) {
        const QSize reduced = reducedBy(size, denominator);
        if (reduced.width() >= 2 * needed.width() && reduced.height() >= 2 * needed.height())
            return denominator;
    }
    return 1;
}

// What the bitmap of that size takes: 32 bits a pixel at least, more for deep formats.
qint64 bitmapBytes(const QSize& size, QImage::Format format)
{
    const int bits = format == QImage::Format_Invalid ? 32 : qMax(32, int(QImage::toPixelFormat(format).bitsPerPixel()));
    return qint64(size.width()) * size.height() * (bits / 8);
}

QString megapixels(qint64 width, qint64 height)
{
    return QString::number(double(width) * double(height) / 1e6, 'f', 1);
}

// Refuses a picture that declares more pixels than a camera makes.
void checkDeclaredSize(qint64 width, qint64 height)
{
    if (width * height > qint64(kMaxPictureMegapixels) * 1000000)
        throw PictureRefused(QStringLiteral("The picture declares %1 x %2 pixels (%3 megapixels), more than a camera "
                                            "makes (%4 megapixels at most)")
                                 .arg(width)
                                 .arg(height)
                                 .arg(megapixels(width, height))
                                 .arg(kMaxPictureMegapixels));
}

// Refuses a picture whose decode would take more than the ceiling: its bitmap, and what the
// decoder holds of the whole picture besides.
void checkMemory(const QSize& size, qint64 bitmap, qint64 wholePicture)
{
    const qint64 bytes = bitmap + wholePicture;
    if (bytes <= kMaxPictureMegabytes * kMegabyte)
        return;
    QString message = QStringLiteral("The picture of %1 x %2 pixels (%3 megapixels) needs %4 MB, more than the %5 MB "
                                     "a picture may take")
                          .arg(size.width())
                          .arg(size.height())
                          .arg(megapixels(size.width(), size.height()))
                          .arg((bytes + kMegabyte - 1) / kMegabyte)
                          .arg(kMaxPictureMegabytes);
    if (wholePicture > 0)
        message += QStringLiteral(" (%1 MB of it for the coefficients of the whole picture, which libjpeg holds "
                                  "while it decodes a JPEG stored in several scans)")
                       .arg((wholePicture + kMegabyte - 1) / kMegabyte);
    throw PictureRefused(message);
}

// The picture turned as its orientation says, the way Qt's readers turn it: mirrored or
// flipped first, then turned a quarter clockwise.
QImage upright(QImage image, QImageIOHandler::Transformations turn)
{
    const bool mirror = turn.testFlag(QImageIOHandler::TransformationMirror);
    const bool flip = turn.testFlag(QImageIOHandler::TransformationFlip);
    if (mirror || flip)
        image = std::move(image).mirrored(mirror, flip);
    if (turn.testFlag(QImageIOHandler::TransformationRotate90))
        image = image.transformed(QTransform().rotate(90));
    return image;
}

QSize uprightSize(const QSize& stored, QImageIOHandler::Transformations turn)
{
    return turn.testFlag(QImageIOHandler::TransformationRotate90) ? stored.transposed() : stored;
}

// The orientation the picture's metadata gives (EXIF in a JPEG), as Qt's reader reads it.
QImageIOHandler::Transformations orientationOf(const QByteArray& data, const char* format)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    return reader.transformation();
}

std::optional<DecodedPicture> decodeJpeg(const QByteArray& data, const NeededSize& neededSize)
{
    JpegDecoder jpeg(data);
    if (!jpeg.isJpeg()) {
        // The start of a JPEG (its start-of-image marker and the next marker's first byte)
        // whose headers end early or are damaged: no other decoder knows it either.
        if (data.startsWith("\xFF\xD8\xFF"))
            throw PictureRefused(damagedPictureMessage(jpeg.headerFault()));
        return std::nullopt;
    }
    const QSize stored = jpeg.size();
    checkDeclaredSize(stored.width(), stored.height());
    const QImageIOHandler::Transformations turn = orientationOf(data, "jpeg");
    const QSize size = uprightSize(stored, turn);
    const QSize needed = neededSize ? neededSize(size) : QSize();
    const int denominator = needed.isValid() && needed != size ? jpegDenominator(size, needed) : 1;
    const QSize decoded = reducedBy(stored, denominator);
    checkMemory(stored, bitmapBytes(decoded, QImage::Format_RGB32), jpeg.wholePictureBytes());
    return DecodedPicture{upright(jpeg.read(denominator), turn), size};
}

// Qt's GIF reader gives what it could decode of a file cut short, and says nothing. Where the
// first picture's data ends shows in the file's blocks: they are walked forward to the end of
// that picture's data. The reason when the file ends first; empty when it does not, and for a
// file that ends its blocks without a picture, which the reader refuses itself.
QString gifCutShort(const QByteArray& data)
{
    qsizetype at = 0;
    const auto next = [&]() { return at < data.size() ? int(uchar(data[at++])) : -1; };
    const auto skipColourTable = [&](int flags) {
        if (flags >= 0 && (flags & 0x80))
            at += 3 * (qsizetype(1) << ((flags & 7) + 1));
    };
    // The data sub-blocks up to the empty one that ends them; false when the file ends first.
    const auto skipSubBlocks = [&]() {
        for (int length = next(); length != 0; length = next()) {
            if (length < 0)
                return false;
            at += length;
        }
        return true;
    };
    const QString cut = QStringLiteral("the file ends before the data of its picture does");
    at = 10;
    const int screenFlags = next();
    at = 13;
    skipColourTable(screenFlags);
    for (;;) {
        const int introducer = next();
        if (introducer == 0x21) {
            next();  // the extension's label
            if (!skipSubBlocks())
                return cut;
        } else if (introducer == 0x2C) {
            at += 8;
            skipColourTable(next());
            next();  // the smallest LZW code size
            return skipSubBlocks() ? QString() : cut;
        } else {
            return introducer < 0 ? cut : QString();
        }
    }
}

// What the header of a picture in one of the formats Qt reads declares: its size, and why its
// data cannot be whole when the header already says so.
struct Declared {
    QSize size;
    QString damage;
};

// A bitmap's size from its headers, which Qt's reader does not give for sizes it will not read;
// Qt's reader leaves the rows of a bitmap or GIF blank where the file ends early.
Declared declared(QImageReader& reader, const char* format, const QByteArray& data)
{
    if (qstrcmp(format, "gif") == 0) {
        const QSize size = reader.size();
        return {size, size.isValid() ? gifCutShort(data) : QString()};
    }
    if (qstrcmp(format, "bmp") != 0)
        return {reader.size(), {}};
    PlainBitmapHeader header;
    try {
        header = readPlainBitmapHeader(data);
    } catch (const QmxException&) {
        return {};  // not a bitmap
    }
    // Before the sides are narrowed to a size.
    checkDeclaredSize(header.width, header.height);
    const QString damage = header.fileBytes <= data.size()
        ? QString()
        : QStringLiteral("the file holds %1 bytes of the %2 its headers declare").arg(data.size()).arg(header.fileBytes);
    return {QSize(int(header.width), int(header.height)), damage};
}

}  // namespace

PictureRefused::PictureRefused(const QString& message, std::source_location where)
    : QmxException(QStringLiteral("PictureRefused"), message, where)
{
}

QString damagedPictureMessage(const QString& reason)
{
    return QStringLiteral("The picture's data ends early or is damaged (%1)").arg(reason);
}

DecodedPicture decodePicture(const QByteArray& data, const NeededSize& neededSize)
{
    if (data.isEmpty())
        throw PictureRefused(QStringLiteral("The picture is empty (0 bytes)"));
    if (std::optional<DecodedPicture> jpeg = decodeJpeg(data, neededSize))
        return *std::move(jpeg);
    for (const char* format : {"png", "gif", "bmp"}) {
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, format);
        // Each decoder gets its turn; Qt's own guess from the content would skip the order.
        reader.setAutoDetectImageFormat(false);
        reader.setAutoTransform(true);
        const Declared header = declared(reader, format, data);
        const QSize stored = header.size;
        if (!stored.isValid())
            continue;
        checkDeclaredSize(stored.width(), stored.height());
        checkMemory(stored, bitmapBytes(stored, reader.imageFormat()), 0);
        if (!header.damage.isEmpty())
            throw PictureRefused(damagedPictureMessage(header.damage));
        reader.setAllocationLimit(kMaxPictureMegabytes);
        QImage image = reader.read();
        // The decoder knew the picture by its header but could not read its data.
        if (image.isNull())
            throw PictureRefused(damagedPictureMessage(reader.errorString()));
        const QSize size = image.size();
        return {std::move(image), size};
    }
    throw PictureRefused(QStringLiteral("Unsupported Image format! (the pictures read are JPEG, PNG, GIF and BMP)"));
}

}  // namespace qmx

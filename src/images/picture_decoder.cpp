#include "images/picture_decoder.h"

#include "images/gif_first_picture.h"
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

// What the bitmap of that size takes in the format; 32 bits a pixel when the reader does not say.
qint64 bitmapBytes(const QSize& size, QImage::Format format)
{
    const qint64 bits = format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
    return (size.width() * bits + 31) / 32 * 4 * size.height();
}

// The bitmaps a decode holds: the decoded one, and what is made while it lives.
struct Bitmaps {
    qint64 decoded = 0;
    qint64 wholePicture = 0;  // what libjpeg holds of the whole picture while it decodes
    qint64 turned = 0;        // the copy a quarter turn makes
    qint64 workCopy = 0;      // the 32-bit copy the callers work on
};

// turnCopies: turning the bitmap upright makes a copy of it.
Bitmaps bitmapsOf(const QSize& size, QImage::Format format, bool turnCopies)
{
    Bitmaps bitmaps;
    bitmaps.decoded = bitmapBytes(size, format);
    bitmaps.turned = turnCopies ? bitmaps.decoded : 0;
    // A bitmap decoded in 32-bit RGB is worked on as it is; one with an alpha channel is drawn
    // over white into a new one.
    bitmaps.workCopy = format == QImage::Format_RGB32 ? 0 : bitmapBytes(size, QImage::Format_RGB32);
    return bitmaps;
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

// Refuses a JPEG whose scans cost more to decode than any camera's picture: too many scans, or
// too many passes over its blocks.
void checkScans(const JpegScanWork& work)
{
    if (work.scans > kMaxJpegScans)
        throw PictureRefused(QStringLiteral("The picture is stored in %1 scans, more than the %2 a JPEG may have")
                                 .arg(work.scans)
                                 .arg(kMaxJpegScans));
    const auto millions = [](qint64 count) { return QString::number(double(count) / 1e6, 'f', 1); };
    if (work.blockVisits > kMaxJpegBlockVisits)
        throw PictureRefused(QStringLiteral("The picture's %1 scans make libjpeg go over %2 million blocks, more than "
                                            "the %3 million a JPEG may take")
                                 .arg(work.scans)
                                 .arg(millions(work.blockVisits), millions(kMaxJpegBlockVisits)));
}

// Refuses a picture whose decode would take more than the ceiling at its peak: its bitmap, and
// the largest of what is made while it lives.
void checkMemory(const QSize& size, const Bitmaps& bitmaps)
{
    const qint64 beside = qMax(bitmaps.wholePicture, qMax(bitmaps.turned, bitmaps.workCopy));
    const qint64 bytes = bitmaps.decoded + beside;
    if (bytes <= kMaxPictureMegabytes * kMegabyte)
        return;
    const auto megabytes = [](qint64 count) { return (count + kMegabyte - 1) / kMegabyte; };
    QString message = QStringLiteral("The picture of %1 x %2 pixels (%3 megapixels) needs %4 MB, more than the %5 MB "
                                     "a picture may take")
                          .arg(size.width())
                          .arg(size.height())
                          .arg(megapixels(size.width(), size.height()))
                          .arg(megabytes(bytes))
                          .arg(kMaxPictureMegabytes);
    const QString what = beside == 0                          ? QString()
                         : beside == bitmaps.wholePicture ? QStringLiteral("for the coefficients of the whole picture, which "
                                                                           "libjpeg holds while it decodes a JPEG stored in "
                                                                           "several scans")
                         : beside == bitmaps.turned       ? QStringLiteral("for the copy its quarter turn makes")
                                                          : QStringLiteral("for the 32-bit copy it is worked on in");
    if (!what.isEmpty())
        message += QStringLiteral(" (%1 MB of it %2)").arg(megabytes(beside)).arg(what);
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
    checkScans(jpeg.scanWork());
    // upright() mirrors and flips in place.
    Bitmaps bitmaps = bitmapsOf(decoded, jpeg.format(), turn.testFlag(QImageIOHandler::TransformationRotate90));
    bitmaps.wholePicture = jpeg.wholePictureBytes();
    checkMemory(stored, bitmaps);
    return DecodedPicture{upright(jpeg.read(denominator), turn), size};
}

// What the header of a picture in one of the formats Qt reads declares: its size, and why its
// data cannot be whole when the header already says so.
struct Declared {
    QSize size;
    QString damage;
    QImage::Format format = QImage::Format_Invalid;  // what the reader decodes it in
};

// A bitmap's size from its headers, which Qt's reader does not give for sizes it will not read;
// Qt's reader leaves the rows of a bitmap or GIF blank where the file ends early.
Declared declared(QImageReader& reader, const char* format, const QByteArray& data)
{
    if (qstrcmp(format, "gif") == 0) {
        const QSize size = reader.size();
        if (!size.isValid())
            return {};
        const GifFirstPicture first = gifFirstPicture(data);
        return {size, first.damage, first.transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32};
    }
    if (qstrcmp(format, "bmp") != 0)
        return {reader.size(), {}, reader.imageFormat()};
    PlainBitmapHeader header;
    try {
        header = readPlainBitmapHeader(data);
    } catch (const QmxException&) {
        return {};  // not a bitmap
    }
    // Before the sides are narrowed to a size.
    checkDeclaredSize(header.width, header.height);
    const QString damage = header.fileBytes <= data.size()
        ? runLengthShortfall(data, header)
        : QStringLiteral("the file holds %1 bytes of the %2 its headers declare").arg(data.size()).arg(header.fileBytes);
    return {QSize(int(header.width), int(header.height)), damage, reader.imageFormat()};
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
        // Qt's reader turns a picture upright into a copy, whatever the turn.
        checkMemory(stored, bitmapsOf(stored, header.format, reader.transformation() != QImageIOHandler::TransformationNone));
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

#include "images/picture_decoder.h"

#include "platform/exception.h"

#include <QBuffer>
#include <QImageReader>

namespace qmx {
namespace {

constexpr qint64 kMegabyte = 1024 * 1024;

// The smallest of the scales libjpeg decodes at directly (1/8, 1/4, 1/2) that keeps both sides
// at least twice as large as needed: the size to ask the reader for, or the picture's own size.
// A decode straight to the needed size averages the picture's 8 x 8 blocks, not the areas the
// shrink averages; with twice the size the shrink that follows gives what it gives from the
// whole picture.
QSize reducedJpegSize(const QSize& size, const QSize& needed)
{
    for (const int denominator : {8, 4, 2}) {
        // Qt decodes at the scale the requested size asks for and gives exactly that size.
        const QSize reduced(size.width() / denominator, size.height() / denominator);
        if (reduced.width() >= 2 * needed.width() && reduced.height() >= 2 * needed.height())
            return reduced;
    }
    return size;
}

// What the bitmap of that size takes: 32 bits a pixel at least, more for deep formats.
qint64 bitmapBytes(const QSize& size, QImage::Format format)
{
    const int bits = format == QImage::Format_Invalid ? 32 : qMax(32, int(QImage::toPixelFormat(format).bitsPerPixel()));
    return qint64(size.width()) * size.height() * (bits / 8);
}

}  // namespace

DecodedPicture decodePicture(const QByteArray& data, const NeededSize& neededSize)
{
    static const char* const formats[] = {"jpeg", "png", "gif", "bmp"};
    for (const char* format : formats) {
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, format);
        // Each decoder gets its turn; Qt's own guess from the content would skip the order.
        reader.setAutoDetectImageFormat(false);
        // The size as stored; the picture comes out turned when its orientation says so.
        const QSize stored = reader.size();
        const bool turned = reader.autoTransform() && (reader.transformation() & QImageIOHandler::TransformationRotate90);
        const QSize size = turned ? stored.transposed() : stored;
        if (size.isValid()) {
            QSize decoded = size;
            const QSize needed = neededSize ? neededSize(size) : QSize();
            if (qstrcmp(format, "jpeg") == 0 && needed.isValid() && needed != size) {
                decoded = reducedJpegSize(size, needed);
                // The reader scales before it turns.
                if (decoded != size)
                    reader.setScaledSize(turned ? decoded.transposed() : decoded);
            }
            const qint64 bytes = bitmapBytes(decoded, reader.imageFormat());
            if (bytes > kMaxPictureMegabytes * kMegabyte)
                throw QmxException(QStringLiteral("ERROR: The picture of %1 x %2 pixels (%3 megapixels) needs %4 MB, "
                                                  "more than the %5 MB a picture may take")
                                       .arg(size.width())
                                       .arg(size.height())
                                       .arg(double(size.width()) * size.height() / 1e6, 0, 'f', 1)
                                       .arg((bytes + kMegabyte - 1) / kMegabyte)
                                       .arg(kMaxPictureMegabytes));
        }
        reader.setAllocationLimit(kMaxPictureMegabytes);
        QImage image = reader.read();
        if (!image.isNull())
            return {std::move(image), size.isValid() ? size : image.size()};
    }
    throw QmxException(QStringLiteral("ERROR: Unsupported Image format!"));
}

}  // namespace qmx

#include "images/image_resizer.h"

#include "config/pushed_files.h"
#include "images/picture_decoder.h"
#include "images/watermark.h"
#include "platform/exception.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageWriter>
#include <QPainter>
#include <cmath>
#include <utility>

namespace qmx {
namespace {
// std::round takes halves away from zero; the shrink rule takes them to the even neighbour.
int roundHalfEven(double value)
{
    if (std::abs(value - std::trunc(value)) == 0.5)
        return int(2.0 * std::round(value / 2.0));
    return int(std::round(value));
}

// Qt reports a bitmap it could not allocate as a null image.
QImage allocated(QImage bitmap, const QSize& size)
{
    if (bitmap.isNull())
        throw QmxException(
            QStringLiteral("Not enough memory for a %1 x %2 bitmap").arg(size.width()).arg(size.height()));
    return bitmap;
}

// Pictures of one pixel's width or height are widened to two by repeating that pixel.
QImage atLeastTwoPixels(const QImage& picture)
{
    if (picture.width() >= 2 && picture.height() >= 2)
        return picture;
    return picture.scaled(qMax(picture.width(), 2), qMax(picture.height(), 2), Qt::IgnoreAspectRatio,
                          Qt::FastTransformation);
}

// The 32-bit work bitmap. JPEG has no transparency; a transparent product picture shows its
// page colour, white, rather than whatever colour the hidden pixels happen to hold.
QImage workBitmap(const QImage& picture)
{
    if (!picture.hasAlphaChannel())
        return allocated(picture.convertToFormat(QImage::Format_RGB32), picture.size());
    QImage bitmap = allocated(QImage(picture.size(), QImage::Format_RGB32), picture.size());
    bitmap.fill(Qt::white);
    QPainter painter(&bitmap);
    painter.drawImage(0, 0, picture);
    return bitmap;
}

// Qt's smooth scaling averages every source pixel a target pixel covers when it shrinks.
QImage stretch(const QImage& source, const QSize& size)
{
    return allocated(source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), size);
}

QByteArray encodeJpeg(const QImage& image, int quality)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(qBound(1, quality, 100));
    if (!writer.write(image))
        throw QmxException(QStringLiteral("JPEG encoding failed: ") + writer.errorString());
    return jpeg;
}
}  // namespace

QSize fitIntoBox(const QSize& source, int maxWidth, int maxHeight)
{
    if (source.isEmpty() || maxWidth <= 0 || maxHeight <= 0)
        return source;
    const double ratio = double(source.width()) / double(source.height());
    QSize target = source;
    while (target.width() > maxWidth || target.height() > maxHeight) {
        if (target.width() > maxWidth)
            target = QSize(maxWidth, qMax(1, roundHalfEven(maxWidth / ratio)));
        if (target.height() > maxHeight)
            target = QSize(qMax(1, roundHalfEven(maxHeight * ratio)), maxHeight);
    }
    return target;
}

ImageResizer::ImageResizer(TQuillLogFunction logNew, std::function<void(const QString&)> setUpdateSubAction)
    : m_logNew(std::move(logNew)), m_setUpdateSubAction(std::move(setUpdateSubAction))
{
}

void ImageResizer::progress(const QString& text) const
{
    if (m_setUpdateSubAction)
        m_setUpdateSubAction(text);
}

bool ImageResizer::ResizeImage(QByteArray& ImageData, const QString& sFilename, const ImageCopySettings& settings) const
{
    QString step;
    const auto fail = [&](const QString& message) {
        if (m_logNew)
            m_logNew(QStringLiteral("Image Processing Exception during %1 - exception: %2").arg(step, message),
                     LogColor::Red);
        return false;
    };
    // Whether the picture of that size is shrunk, and to what size.
    const auto shrunk = [&settings](const QSize& size) {
        const bool shrinks = settings.Resized && settings.MaxWidth > 0 && settings.MaxHeight > 0
                             && (size.width() > settings.MaxWidth || size.height() > settings.MaxHeight);
        return shrinks ? fitIntoBox(size, settings.MaxWidth, settings.MaxHeight) : QSize();
    };
    try {
        DecodedPicture decoded = [&] {
            // A picture refused is told once, in the line that names its file.
            const QuietRaises quiet;
            return decodePicture(ImageData, shrunk);
        }();
        const bool reduced = decoded.image.size() != decoded.size;
        // Picture values and POS folders use Windows separators on every platform.
        const QString fileName = bareFileName(sFilename);
        progress(settings.Resized ? QStringLiteral("Processing ") + settings.sName + QLatin1Char(' ') + fileName
                                  : QStringLiteral("Processing ") + fileName);
        // The work bitmap is the one bitmap kept: the watermark then draws on it in place, and
        // the decoder's count of the bitmaps alive at once holds.
        QImage target = workBitmap(atLeastTwoPixels(std::exchange(decoded.image, QImage())));
        // The picture's own size decides, also when a JPEG was decoded at a reduced one (never a
        // picture widened to two pixels).
        const QSize own = reduced ? decoded.size : target.size();
        if (const QSize size = shrunk(own); size.isValid()) {
            step = QStringLiteral("ResizeCalcs");
            progress(QStringLiteral("Creating & Resizing ") + settings.sName + QLatin1Char(' ') + fileName);
            step = QStringLiteral("ResizeImage");
            // Lets the windows repaint while a large picture is shrunk.
            QCoreApplication::processEvents();
            target = stretch(target, size);
        } else {
            progress(QStringLiteral("Creating ") + fileName);
        }
        step = QStringLiteral("Watermark");
        if (settings.bWaterMarkEnabled)
            drawWatermark(target, settings.sWatermarkText, settings.bWatermarkBlockMode);
        step = QStringLiteral("CompressToStream");
        // Replaced only now, so a failure leaves the caller's picture as it was.
        ImageData = encodeJpeg(target, settings.Compression);
        return true;
    } catch (const PictureRefused& e) {
        return fail(QStringLiteral("ERROR: %1 : %2").arg(bareFileName(sFilename), e.message()));
    } catch (const QmxException& e) {
        return fail(e.message());
    } catch (const std::exception& e) {
        return fail(QString::fromLocal8Bit(e.what()));
    }
}

}  // namespace qmx

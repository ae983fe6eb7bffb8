#include "images/picture_decoder.h"

#include "platform/exception.h"

#include <QBuffer>
#include <QImageReader>

namespace qmx {

QImage decodePicture(const QByteArray& data)
{
    static const char* const formats[] = {"jpeg", "png", "gif", "bmp"};
    for (const char* format : formats) {
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, format);
        // Each decoder gets its turn; Qt's own guess from the content would skip the order.
        reader.setAutoDetectImageFormat(false);
        QImage image = reader.read();
        if (!image.isNull())
            return image;
    }
    throw QmxException(QStringLiteral("ERROR: Unsupported Image format!"));
}

}  // namespace qmx

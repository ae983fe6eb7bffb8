#include "images/readers/picture_reader_plugin.h"

#include "images/readers/sgif_bitmap.h"

#include <QFile>
#include <QLoggingCategory>
#include <memory>

namespace qmx {
namespace {
Q_LOGGING_CATEGORY(lcPictureReaders, "qmx.images.readers")

bool isGif(QIODevice* device)
{
    return device->peek(3) == "GIF";
}

bool isOurFormat(const QByteArray& format)
{
    static const QByteArrayList formats{"bmp", "blz", "dib", "gif"};
    return format.isEmpty() || formats.contains(format.toLower());
}
}  // namespace

bool PictureReaderHandler::canRead(QIODevice* device)
{
    if (!device || !device->isReadable())
        return false;
    const QByteArray start = device->peek(4);
    return start.startsWith("GIF") || start == "LZRW" || start == "WRZL" || start.startsWith("BM");
}

bool PictureReaderHandler::canRead() const
{
    return canRead(device());
}

bool PictureReaderHandler::read(QImage* image)
{
    if (!canRead())
        return false;
    const std::unique_ptr<TUniBitmap> bitmap = isGif(device()) ? std::make_unique<TSGIFBitmap>()
                                                               : std::make_unique<TUniBitmap>();
    try {
        bitmap->LoadFromStream(*device());
    } catch (const std::exception& e) {
        qCWarning(lcPictureReaders, "Picture not read: %s", e.what());
        return false;
    }
    if (bitmap->image().isNull()) {
        qCWarning(lcPictureReaders, "Picture not read: the file holds no image");
        return false;
    }
    *image = bitmap->image();
    return true;
}

QImageIOPlugin::Capabilities PictureReaderPlugin::capabilities(QIODevice* device, const QByteArray& format) const
{
    if (!isOurFormat(format))
        return {};
    if (!device)
        return format.isEmpty() ? Capabilities() : CanRead;
    // Only files opened by name: pictures decoded from memory, as the image pass decodes
    // them, stay with the platform's readers. This also keeps the platform's bitmap reader,
    // which the readers use themselves, from handing a bitmap back here.
    if (!qobject_cast<QFile*>(device))
        return {};
    return PictureReaderHandler::canRead(device) ? CanRead : Capabilities();
}

QImageIOHandler* PictureReaderPlugin::create(QIODevice* device, const QByteArray& format) const
{
    auto* handler = new PictureReaderHandler;
    handler->setDevice(device);
    handler->setFormat(format);
    return handler;
}

}  // namespace qmx

#pragma once

#include <QImageIOHandler>
#include <QImageIOPlugin>

namespace qmx {

// Reads one picture through TUniBitmap, or TSGIFBitmap for GIF content. What a reader
// raises is logged and makes the read fail.
class PictureReaderHandler : public QImageIOHandler {
public:
    // True when the device's first bytes are a GIF, an LZR stream or a bitmap file header.
    static bool canRead(QIODevice* device);

    bool canRead() const override;
    bool read(QImage* image) override;
};

// Puts the program's readers in the place of the platform's for picture files of the
// extensions "bmp", "blz", "dib" and "gif", so every picture opened by file name goes
// through them; pictures read from memory are left to the platform's readers. Linked in
// statically and registered at program start with Q_IMPORT_PLUGIN(PictureReaderPlugin).
// Qt ranks its shared plugins before static ones, so where Qt has its own GIF plugin that
// one keeps ".gif" files; GIF content under the other extensions still comes here.
class PictureReaderPlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "picture_readers.json")
public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
    QImageIOHandler* create(QIODevice* device, const QByteArray& format = QByteArray()) const override;
};

}  // namespace qmx

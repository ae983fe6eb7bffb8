#pragma once

#include "foundation/log_types.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <functional>

namespace qmx {

// What one image profile asks of its copy, with the profile's bounds already applied.
struct ImageCopySettings {
    int MaxWidth = 0;   // the box; shrinking happens only when both sides are above 0
    int MaxHeight = 0;
    int Compression = 88;  // JPEG quality, 1 to 100 (values outside are moved to the nearer end)
    bool Resized = true;   // shrinking allowed
    QString sName;         // profile name for the progress texts
    QString sWatermarkText;
    bool bWaterMarkEnabled = false;
    bool bWatermarkBlockMode = false;
};

// The size a picture is shrunk to so that it fits the box, keeping its proportions (sides
// rounded to the nearest pixel, halves to the even one; never below 1). A picture that fits,
// an empty picture and a box without width or height keep their size: pictures are never
// enlarged.
QSize fitIntoBox(const QSize& source, int maxWidth, int maxHeight);

// Turns one product picture into the JPEG copy an image profile asks for.
class ImageResizer {
public:
    // setUpdateSubAction: the run window's sub-action line; unset when there is no run window.
    ImageResizer(TQuillLogFunction logNew, std::function<void(const QString&)> setUpdateSubAction);

    // Decodes the picture (JPEG, PNG, GIF or BMP, by content), turns it upright as its
    // orientation says, shrinks it into the box, draws the watermark and encodes it as JPEG at
    // the quality. Transparent parts come out white. On success the bytes are replaced by the
    // JPEG and the result is true; on failure one red line "Image Processing Exception during
    // <step> - exception: <message>" is logged, the bytes are left as they were and the result
    // is false. A picture refused for its size or for data that ends early or is damaged has
    // the message "ERROR: <file name> : <why>". sFilename only names the picture in progress
    // texts and refusals.
    bool ResizeImage(QByteArray& ImageData, const QString& sFilename, const ImageCopySettings& settings) const;

private:
    void progress(const QString& text) const;

    TQuillLogFunction m_logNew;
    std::function<void(const QString&)> m_setUpdateSubAction;
};

}  // namespace qmx

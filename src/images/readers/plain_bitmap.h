#pragma once

#include <QByteArray>
#include <QImage>

namespace qmx {

// What the headers of a plain Windows bitmap file declare.
struct PlainBitmapHeader {
    qint64 width = 0;
    qint64 height = 0;  // the number of rows, whichever way they are stored
    qint64 pixelsAt = 0;
    // The bytes the file needs to hold every pixel row; for run-length rows, which have no
    // fixed size, only the headers and colour table.
    qint64 fileBytes = 0;
};

// Reads the headers of a plain Windows bitmap file; raises QmxException when it is not one or
// declares no pixels.
PlainBitmapHeader readPlainBitmapHeader(const QByteArray& file);

// Decodes a plain Windows bitmap file with the platform's bitmap reader, after checking its
// headers against the data: a bitmap that is not one, has no pixels, has more than
// MaxPicturePixels (picture_input.h), or whose pixel rows do not fit in the file raises QmxException saying
// which, as does a bitmap the platform's reader cannot decode.
QImage decodePlainBitmap(const QByteArray& file);

}  // namespace qmx

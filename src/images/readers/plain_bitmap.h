#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace qmx {

// What the headers of a plain Windows bitmap file declare.
struct PlainBitmapHeader {
    qint64 width = 0;
    qint64 height = 0;  // the number of rows, whichever way they are stored
    qint64 pixelsAt = 0;
    // The bytes the file needs to hold every pixel row; for run-length rows, which have no
    // fixed size, only the headers and colour table.
    qint64 fileBytes = 0;
    // The bits a pixel of run-length rows (8 or 4); 0 for rows of a fixed size.
    int runLengthBits = 0;
};

// Reads the headers of a plain Windows bitmap file; raises QmxException when it is not one,
// declares no pixels, or declares rows that no file could hold.
PlainBitmapHeader readPlainBitmapHeader(const QByteArray& file);

// Why the run-length rows of the bitmap end before its declared pixels do: the file ends before
// the runs reach their end of bitmap or the end of the last row. Empty when they reach it, and
// for rows of a fixed size, which fileBytes measures.
QString runLengthShortfall(const QByteArray& file, const PlainBitmapHeader& header);

// Decodes a plain Windows bitmap file with the platform's bitmap reader, after checking its
// headers against the data: a bitmap that is not one, has no pixels, has more than
// MaxPicturePixels (picture_input.h), or whose pixel rows (fixed or run-length) do not fit in the file raises QmxException saying
// which, as does a bitmap the platform's reader cannot decode.
QImage decodePlainBitmap(const QByteArray& file);

}  // namespace qmx

#pragma once

#include <QByteArray>
#include <QImage>

namespace qmx {

// Decodes a plain Windows bitmap file with the platform's bitmap reader, after checking its
// headers against the data: a bitmap that is not one, has no pixels, has more than
// MaxPicturePixels (picture_input.h), or whose pixel rows do not fit in the file raises QmxException saying
// which, as does a bitmap the platform's reader cannot decode.
QImage decodePlainBitmap(const QByteArray& file);

}  // namespace qmx

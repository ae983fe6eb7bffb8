#pragma once

#include <QByteArray>

class QIODevice;

namespace qmx {

// The most pixels a picture reader accepts (32 megapixels); larger pictures are refused
// before anything is allocated for them.
inline constexpr qint64 MaxPicturePixels = qint64(1) << 25;
// The largest plain bitmap file the readers build or accept: one of the largest pictures at
// 32 bits a pixel, with room for headers and a colour table.
inline constexpr qint64 MaxPlainBitmapFile = 4 * MaxPicturePixels + 4096;
// The largest picture file read at all: a compressed bitmap adds three bytes to every
// 32768-byte piece of the plain file it holds.
inline constexpr qint64 MaxPictureFile = MaxPlainBitmapFile + MaxPlainBitmapFile / 1024;

// The whole stream from its start. Raises EInOutError when the stream cannot be rewound and
// QmxException when it holds more than MaxPictureFile bytes.
QByteArray readWholePicture(QIODevice& stream);

}  // namespace qmx

#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <functional>

namespace qmx {

// A decoded picture: its bitmap, which a JPEG may give at a reduced size, and the picture's own
// size.
struct DecodedPicture {
    QImage image;
    QSize size;
};

// The most one decoded bitmap may take. Qt's own limit (128 MB, some 33.5 megapixels) refuses
// what current cameras take; this one leaves a 32-bit bitmap of 134 megapixels and the copies a
// resize makes of it within what a shop's machine can give.
inline constexpr int kMaxPictureMegabytes = 512;

// The size the picture is shrunk to, given its own; an invalid size when it is kept as it is.
using NeededSize = std::function<QSize(const QSize& pictureSize)>;

// Decodes a product picture with the first decoder that reads it, in this order: JPEG, PNG,
// GIF (its first frame), BMP. The file name plays no part. A JPEG that is shrunk afterwards is
// decoded directly at 1/8, 1/4 or 1/2 of its size, the smallest that keeps twice the needed
// size on either side (faster, and no more memory than that). Raises QmxException with "ERROR:
// Unsupported Image format!" when no decoder reads the bytes, and with the picture's size when
// its bitmap would take more than kMaxPictureMegabytes.
DecodedPicture decodePicture(const QByteArray& data, const NeededSize& neededSize = {});

}  // namespace qmx

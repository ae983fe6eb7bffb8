#pragma once

#include <QByteArray>
#include <QImage>

namespace qmx {

// Decodes a product picture with the first decoder that reads it, in this order: JPEG, PNG,
// GIF (its first frame), BMP. The file name plays no part. Raises QmxException with
// "ERROR: Unsupported Image format!" when none of them reads the bytes.
QImage decodePicture(const QByteArray& data);

}  // namespace qmx

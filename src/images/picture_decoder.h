#pragma once

#include "platform/exception.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <functional>

namespace qmx {

// A decoded picture, turned upright as its orientation says: its bitmap, which a JPEG may give
// at a reduced size, and the picture's own size upright.
struct DecodedPicture {
    QImage image;
    QSize size;
};

// The most one decoded picture may take, counting every bitmap alive at once: its bitmap, and
// beside it the largest of what is made while it lives (for a JPEG stored in several scans the
// coefficients libjpeg keeps of the whole picture while it decodes, the copy a quarter turn
// makes, the 32-bit copy a picture decoded in another format is worked on in). Qt's own limit (128 MB,
// some 33.5 megapixels) refuses what current cameras take; this one leaves a 32-bit bitmap of
// 134 megapixels and the copies a resize makes of it within what a shop's machine can give.
inline constexpr int kMaxPictureMegabytes = 512;
// The most pixels a picture may declare, above what the largest cameras make (some 150
// megapixels). The work of decoding grows with the declared pixels whatever the scale a JPEG
// is decoded at, so this holds for pictures that are shrunk too.
inline constexpr int kMaxPictureMegapixels = 200;
// The most scans a JPEG may be stored in. Encoders store a progressive JPEG in some ten; this is
// the scan limit libjpeg-turbo's own tools are run with against hostile files.
inline constexpr int kMaxJpegScans = 500;
// The most blocks libjpeg may go over, summed over a JPEG's scans: five passes over every block
// of the largest picture a camera makes, in full colour. A progressive JPEG as encoders write it
// goes over its blocks fewer times than that; one that repeats its scans costs a pass a scan.
inline constexpr qint64 kMaxJpegBlockVisits = qint64(kMaxPictureMegapixels) * 1000000 / 64 * 3 * 5;

// A picture refused for what its bytes are: a size beyond the limits, or data that ends early
// or is damaged. The message says which, with the size or the decoder's reason.
class PictureRefused : public QmxException {
public:
    explicit PictureRefused(const QString& message, std::source_location where = std::source_location::current());
};

// The refusal of a picture whose data ends early or is damaged, with the decoder's reason.
QString damagedPictureMessage(const QString& reason);

// The size the picture is shrunk to, given its own (upright); an invalid size when it is kept
// as it is.
using NeededSize = std::function<QSize(const QSize& pictureSize)>;

// Decodes a product picture with the first decoder that reads it, in this order: JPEG, PNG,
// GIF (its first frame), BMP; the file name plays no part. The picture's declared size is
// checked against kMaxPictureMegapixels and kMaxPictureMegabytes before anything is decoded,
// and so are a JPEG's scans against kMaxJpegScans and kMaxJpegBlockVisits; a picture whose data
// ends early, ends before its declared pixels or is damaged is refused rather than filled in: all
// raise PictureRefused. A JPEG that is shrunk afterwards is decoded directly at 1/8, 1/4 or 1/2
// of its size, the smallest that keeps twice the needed size on either side (faster, and no
// more memory than that). Raises PictureRefused too for no bytes, and with "Unsupported Image
// format! (...)" when no decoder recognises them.
DecodedPicture decodePicture(const QByteArray& data, const NeededSize& neededSize = {});

}  // namespace qmx

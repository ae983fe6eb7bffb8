#pragma once

#include "images/jpeg_scan_work.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <memory>

namespace qmx {

// A JPEG decoded through libjpeg, which says what Qt's reader keeps to itself: the header
// before any pixel, how much of the picture the library holds while it decodes, and data that
// ends early or is damaged, which Qt's reader fills in grey without a word.
class JpegDecoder {
public:
    // Reads the header of the bytes, which must outlive the decoder.
    explicit JpegDecoder(const QByteArray& data);
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // The bytes hold a JPEG frame header (its size is known).
    bool isJpeg() const;
    // libjpeg's reason when the headers up to the frame header could not be read.
    QString headerFault() const;
    // The size the frame header declares, as stored (before any orientation).
    QSize size() const;
    // What libjpeg allocates for the whole picture before the first pixel when the JPEG is
    // stored in several scans (progressive, or one component a scan): its coefficients at full
    // size, whatever the scale. 0 for a JPEG in one scan, which is decoded a band at a time.
    qint64 wholePictureBytes() const;
    // The format read() decodes into.
    QImage::Format format() const;
    // The scans the bytes hold and the blocks libjpeg would go over to decode them, found
    // without decoding.
    JpegScanWork scanWork() const;
    // Decodes at 1/denominator of the size (1, 2, 4 or 8; sides rounded up) into 32-bit RGB,
    // or 8-bit grey for a grey JPEG; CMYK is taken as Adobe's programs store it (inverted), as
    // Qt's reader does. Raises PictureRefused "The picture's data ends early or is damaged
    // (...)" with libjpeg's reason at the first fault that would leave pixels made up.
    QImage read(int denominator);

private:
    struct State;
    std::unique_ptr<State> m;
};

}  // namespace qmx

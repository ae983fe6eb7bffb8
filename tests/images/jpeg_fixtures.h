#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>

namespace qmx::test {

// A JPEG of one colour written a row at a time: a picture of any size costs one row of memory
// to make, and being flat it compresses to little.
QByteArray flatJpeg(int width, int height, QColor colour);

// How libjpeg is to store a picture.
struct JpegLayout {
    enum class Colours { Grey, Rgb, InvertedCmyk } colours = Colours::Rgb;
    bool progressive = false;
    // Chroma at full resolution (4:4:4) rather than halved both ways (4:2:0).
    bool fullChroma = false;
    // Above 0: each coefficient of each component in scans of its own, every AC one in that
    // many steps of successive approximation (1 to 11): 1 + 63 x steps scans a component.
    int coefficientSteps = 0;
};

// The picture written by libjpeg at quality 90 in the layout. InvertedCmyk stores each pixel's
// inks as Adobe's programs do (255 for no ink), so that it shows the picture's colours.
QByteArray libjpegEncoded(const QImage& picture, const JpegLayout& layout);

// The JPEG with the size its frame header declares replaced; its data stays as it was.
QByteArray withDeclaredSize(QByteArray jpeg, int width, int height);

// The JPEG with an EXIF segment giving the orientation (1 to 8) right after its start.
QByteArray withExifOrientation(const QByteArray& jpeg, int orientation);

}  // namespace qmx::test

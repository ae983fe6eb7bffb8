#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>

namespace qmx::test {

// The image encoded by Qt's writer for the format ("jpeg", "png", "bmp").
QByteArray encoded(const QImage& image, const char* format, int quality = -1);
// A GIF of full-canvas frames, each of one solid colour (at most four frames). Qt reads GIF
// but cannot write it.
QByteArray solidColourGif(int width, int height, const QList<QRgb>& frameColours);
// The JPEG bytes decoded; a null image when they are not a JPEG.
QImage decodedJpeg(const QByteArray& bytes);
// A picture of one colour.
QImage solidPicture(int width, int height, QColor colour);
// The smallest rectangle holding every pixel that differs between the two pictures.
QRect changedArea(const QImage& before, const QImage& after);

}  // namespace qmx::test

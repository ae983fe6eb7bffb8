#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>

namespace qmx::test {

// LZW codes written least significant bit first, at a fixed width.
class BitWriter {
public:
    void put(int code, int width)
    {
        for (int i = 0; i < width; ++i) {
            if (m_bit == 0)
                m_bytes.append('\0');
            if (code & (1 << i))
                m_bytes[m_bytes.size() - 1] = char(m_bytes.back() | (1 << m_bit));
            m_bit = (m_bit + 1) % 8;
        }
    }
    QByteArray bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
    int m_bit = 0;
};

// The image encoded by Qt's writer for the format ("jpeg", "png", "bmp").
QByteArray encoded(const QImage& image, const char* format, int quality = -1);
// A GIF of full-canvas frames, each of one solid colour (at most four frames). Qt reads GIF
// but cannot write it.
QByteArray solidColourGif(int width, int height, const QList<QRgb>& frameColours);
// A bitmap of one colour whose rows are coded in runs of 8-bit palette indices, four pixels a
// run; palette colour 0 is black and unused.
QByteArray runLengthBitmap(int width, int height, QRgb colour);
// The PNG with the size its header declares replaced (its checksum made anew); its data stays.
QByteArray pngWithDeclaredSize(QByteArray png, int width, int height);
// The JPEG bytes decoded, at 1/reduction of its size; a null image when they are not a JPEG.
// *size, when given, gets the picture's own size.
QImage decodedJpeg(const QByteArray& bytes, int reduction = 1, QSize* size = nullptr);
// A picture of one colour.
QImage solidPicture(int width, int height, QColor colour);
// A picture of random pixels, the same for the same seed: nothing in it compresses.
QImage noisePicture(int width, int height, quint32 seed = 42);
// The smallest rectangle holding every pixel that differs between the two pictures.
QRect changedArea(const QImage& before, const QImage& after);

}  // namespace qmx::test

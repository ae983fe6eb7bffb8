/*
 * Makes pictures and image files in memory for the image tests, and decodes or compares the
 * results. What Qt can write goes through its writer, while the GIF and the run-length bitmap are
 * put together byte by byte, both through the little-endian put16. The functions share no state,
 * and the noise follows from its seed, so a test can be repeated.
 */
#include "test_pictures.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QtEndian>

namespace qmx::test {
namespace {

void put16(QByteArray& out, int value)
{
    // Low byte first, as GIF and BMP store numbers: 300 goes out as 2C 01.
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
}

// Every pixel as its own code, with a clear code every two pixels so that the code table,
// and with it the code width, never grows.
QByteArray lzwOfOneIndex(int pixels, int index)
{
    constexpr int width = 3;
    // Two-bit indices take 0 to 3 for colours, and 4 and 5 are the control codes, so codes start
    // three bits wide. Three pixels of index 1 become 4 1 1 4 1 5.
    constexpr int clear = 4;
    constexpr int end = 5;
    BitWriter writer;
    for (int i = 0; i < pixels; ++i) {
        if (i % 2 == 0)
            writer.put(clear, width);
        writer.put(index, width);
    }
    writer.put(end, width);
    return writer.bytes();
}
}  // namespace

QByteArray encoded(const QImage& image, const char* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    return writer.write(image) ? bytes : QByteArray();
}

QByteArray solidColourGif(int width, int height, const QList<QRgb>& frameColours)
{
    QByteArray gif("GIF89a");
    put16(gif, width);
    put16(gif, height);
    gif.append(char(0x91));  // global colour table of four entries
    gif.append(2, '\0');     // background index, aspect
    for (int i = 0; i < 4; ++i) {
        // The table has four entries whatever the number of frames; the unused ones are black.
        const QRgb colour = i < frameColours.size() ? frameColours[i] : qRgb(0, 0, 0);
        gif.append(char(qRed(colour))).append(char(qGreen(colour))).append(char(qBlue(colour)));
    }
    for (int frame = 0; frame < frameColours.size(); ++frame) {
        gif.append(char(0x2C));
        put16(gif, 0);
        put16(gif, 0);
        put16(gif, width);
        put16(gif, height);
        gif.append('\0');
        gif.append(char(2));  // minimum code size
        // The frame number is also its palette index, so a fifth frame has no place: index 4 is
        // the clear code.
        const QByteArray data = lzwOfOneIndex(width * height, frame);
        // A block states its length in one byte, so 600 bytes go out as 255, 255 and 90, closed by
        // an empty block.
        for (qsizetype at = 0; at < data.size(); at += 255) {
            const QByteArray block = data.mid(at, 255);
            gif.append(char(block.size())).append(block);
        }
        gif.append('\0');
    }
    gif.append(char(0x3B));
    return gif;
}

QByteArray runLengthBitmap(int width, int height, QRgb colour)
{
    QByteArray rows;
    for (int y = 0; y < height; ++y) {
        // A run is a count and palette index 1: a width of 10 gives 4, 4 and 2.
        for (int x = 0; x < width; x += 4)
            rows.append(char(qMin(4, width - x))).append('\1');
        rows.append(2, '\0');  // end of the row
    }
    // The length is given because the text starts with a zero byte and would otherwise count as
    // empty.
    rows.append("\0\1", 2);  // end of the bitmap
    constexpr int pixelsAt = 14 + 40 + 256 * 4;
    QByteArray file("BM");
    const auto put32 = [&file](quint32 value) {
        put16(file, int(value & 0xFFFF));
        put16(file, int(value >> 16));
    };
    put32(quint32(pixelsAt + rows.size()));
    put32(0);
    put32(pixelsAt);
    put32(40);
    put32(quint32(width));
    put32(quint32(height));
    put16(file, 1);  // planes
    put16(file, 8);  // bits a pixel
    put32(1);        // run-length coded, 8 bits
    put32(quint32(rows.size()));
    put32(2835);
    put32(2835);
    put32(256);
    put32(0);
    put32(0);  // palette colour 0, black
    // Low byte first turns the QRgb into blue, green, red; the mask clears alpha, as the fourth
    // byte is reserved.
    put32(colour & 0xFFFFFF);
    file.append(254 * 4, '\0');
    return file + rows;
}

QByteArray pngWithDeclaredSize(QByteArray png, int width, int height)
{
    // The header chunk follows the signature: length, "IHDR", width, height, ..., checksum.
    constexpr qsizetype header = 8 + 4;
    // The array came by value, so the caller's bytes stay as they were. It must hold the whole
    // header chunk, 33 bytes with the signature.
    qToBigEndian<quint32>(quint32(width), png.data() + header + 4);
    qToBigEndian<quint32>(quint32(height), png.data() + header + 8);
    quint32 crc = 0xFFFFFFFF;
    // The checksum covers the chunk type and its 13 data bytes, not the length.
    for (qsizetype at = header; at < header + 4 + 13; ++at) {
        crc ^= uchar(png[at]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    qToBigEndian<quint32>(~crc, png.data() + header + 4 + 13);
    return png;
}

QImage decodedJpeg(const QByteArray& bytes, int reduction, QSize* size)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    // Without this, bytes of another format could be recognised and decoded instead of giving a
    // null image.
    reader.setAutoDetectImageFormat(false);
    if (size)
        *size = reader.size();
    if (reduction > 1)
        reader.setScaledSize(reader.size() / reduction);
    return reader.read();
}

QImage solidPicture(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QImage noisePicture(int width, int height, quint32 seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = random.generate() | 0xFF000000u;
    }
    return image;
}

QRect changedArea(const QImage& before, const QImage& after)
{
    // A null rectangle takes on the first one united with it, so equal pictures give an empty
    // area. The second picture must be at least as large as the first.
    QRect area;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            if (before.pixel(x, y) != after.pixel(x, y))
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

}  // namespace qmx::test

/*
 * Builds test images in memory: a patterned picture, its bitmap bytes, and GIF files put together
 * byte by byte. gifFile appends the header, palette and image blocks in stream order, passing each
 * image's pixels through optional interlacing, LZW coding and sub-block splitting. A ready code
 * stream skips the first two steps.
 */
#include "picture_samples.h"

#include "test_pictures.h"

#include <QHash>

namespace qmx::test {
namespace {
void put16(QByteArray& out, int value)
{
    out.append(char(value & 0xFF)).append(char((value >> 8) & 0xFF));
}

// A block's length must fit in one byte, so 600 bytes become blocks of 255, 255 and 90. The
// closing zero is written even for empty data.
void appendSubBlocks(QByteArray& out, const QByteArray& data)
{
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        out.append(char(block.size())).append(block);
    }
    out.append('\0');
}

void appendPalette(QByteArray& out, QRgb (*colour)(int))
{
    for (int i = 0; i < 16; ++i)
        out.append(char(qRed(colour(i)))).append(char(qGreen(colour(i)))).append(char(qBlue(colour(i))));
}

// Rows in the order an interlaced file stores them.
QByteArray interlacedOrder(const GifImage& image)
{
    QByteArray out;
    static constexpr int starts[] = {0, 4, 2, 1};
    static constexpr int steps[] = {8, 8, 4, 2};
    // Five rows come out as 0, then 4, then 2, then 1 and 3.
    for (int pass = 0; pass < 4; ++pass) {
        for (int row = starts[pass]; row < image.height; row += steps[pass])
            out.append(image.pixels.mid(qsizetype(row) * image.width, image.width));
    }
    return out;
}

}  // namespace

QImage patternPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 37) & 0xFF, (y * 59) & 0xFF, ((x + y) * 11) & 0xFF));
    }
    return image;
}

QByteArray bitmapFile(const QImage& image)
{
    return encoded(image, "bmp");
}

// Indices 0 to 15 keep red and green within a byte; blue wraps, so index 3 gives 270 - 256 = 14.
QRgb gifColour(int index)
{
    return qRgb(index * 16, 255 - index * 8, (index * 90) & 0xFF);
}

// Each channel is 255 minus the one from gifColour, so reading the wrong table changes the
// colours.
QRgb localGifColour(int index)
{
    return qRgb(255 - index * 16, index * 8, 255 - ((index * 90) & 0xFF));
}

QByteArray gifFile(const QList<GifImage>& images, int screenWidth, int screenHeight)
{
    QByteArray gif("GIF89a");
    // For an empty list value(0) gives a default GifImage, so the size is 0 and nothing is read
    // out of range.
    put16(gif, screenWidth ? screenWidth : images.value(0).width);
    put16(gif, screenHeight ? screenHeight : images.value(0).height);
    gif.append(char(0x83));  // global colour table of 16 entries
    gif.append(2, '\0');     // background index, aspect
    appendPalette(gif, gifColour);
    for (const GifImage& image : images) {
        if (image.transparentIndex >= 0) {
            gif.append("\x21\xF9\x04\x01", 4);
            put16(gif, 0);
            gif.append(char(image.transparentIndex)).append('\0');
        }
        gif.append(',');
        put16(gif, 0);
        put16(gif, 0);
        put16(gif, image.width);
        put16(gif, image.height);
        gif.append(char((image.interlaced ? 0x40 : 0) | (image.localPalette ? 0x83 : 0)));
        if (image.localPalette)
            appendPalette(gif, localGifColour);
        gif.append(char(image.minimumCodeSize));
        const QByteArray pixels = image.interlaced ? interlacedOrder(image) : image.pixels;
        appendSubBlocks(gif, image.codeStream.isEmpty() ? lzwCodeStream(pixels, image.minimumCodeSize)
                                                        : image.codeStream);
    }
    gif.append(';');
    return gif;
}

// Each pixel must be below 1 << minimumCodeSize, or it would be taken for a clear, end or table
// code. With size 4, pixels 1, 1, 1 give the codes 16, 1, 18, 17, each 5 bits wide.
QByteArray lzwCodeStream(const QByteArray& pixels, int minimumCodeSize)
{
    const int clear = 1 << minimumCodeSize;
    BitWriter writer;
    QHash<quint32, int> table;  // (prefix code << 8 | byte) -> code
    int width = minimumCodeSize + 1;
    int next = clear + 2;
    writer.put(clear, width);
    int current = -1;
    for (const char c : pixels) {
        const quint8 byte = quint8(c);
        if (current < 0) {
            current = byte;
            continue;
        }
        const quint32 key = (quint32(current) << 8) | byte;
        if (const auto found = table.constFind(key); found != table.cend()) {
            current = *found;
            continue;
        }
        writer.put(current, width);
        // The decoder learns each entry one code later, so the width follows the entry
        // before the one just made.
        table.insert(key, next++);
        // With size 4 the width starts at 5 and the first entry is 18; making entry 32 raises the
        // width to 6.
        if (next - 1 == (1 << width) && width < 12)
            ++width;
        // Twelve bits end at 4095. The clear code still goes out at the old width, because a
        // reader drops back only after reading it.
        if (next == 4096) {
            writer.put(clear, width);
            table.clear();
            next = clear + 2;
            width = minimumCodeSize + 1;
        }
        current = byte;
    }
    if (current >= 0)
        writer.put(current, width);
    writer.put(clear + 1, width);
    return writer.bytes();
}

QByteArray packedCodes(const QList<std::pair<int, int>>& codesAndWidths)
{
    BitWriter writer;
    for (const auto& [code, width] : codesAndWidths)
        writer.put(code, width);
    return writer.bytes();
}

}  // namespace qmx::test

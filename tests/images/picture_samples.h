#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <utility>

namespace qmx::test {

// A picture whose every pixel differs from its neighbours, so a misplaced pixel shows.
QImage patternPicture(int width, int height);
// The plain Windows bitmap file Qt writes for the picture.
QByteArray bitmapFile(const QImage& image);

// One image of a GIF file as the test builds it.
struct GifImage {
    int width = 0;
    int height = 0;
    QByteArray pixels;      // palette indices, row after row in display order
    bool interlaced = false;
    bool localPalette = false;   // a local colour table (the inverted palette) instead of the global one
    int transparentIndex = -1;   // a graphic control extension naming this index transparent
    int minimumCodeSize = 4;
    QByteArray codeStream;  // when set, written as the image data instead of the pixels' LZW codes
};

// A GIF89a file: a logical screen (0 for the first image's size), a global colour table of
// 16 entries (gifColour) and the images, each with its LZW data in sub-blocks.
QByteArray gifFile(const QList<GifImage>& images, int screenWidth = 0, int screenHeight = 0);
// The colour the builder writes for a palette index, in the global and in the local table.
QRgb gifColour(int index);
QRgb localGifColour(int index);
// The pixels encoded as GIF LZW codes (clear code first, end code last), packed least
// significant bit first, with the code table growing as the published encoder grows it.
QByteArray lzwCodeStream(const QByteArray& pixels, int minimumCodeSize);
// Codes of the given widths packed least significant bit first.
QByteArray packedCodes(const QList<std::pair<int, int>>& codesAndWidths);

}  // namespace qmx::test

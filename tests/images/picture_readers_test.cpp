/*
 * Checks the picture readers from the inside out: single LZRW1-KH blocks, the two compressed
 * bitmap layouts made of them, TUniBitmap, and the GIF decoder with its bitmap class. Inputs are
 * built in memory and either loaded directly from a buffer or written to a temporary folder and
 * opened through QImageReader, which reaches the same code by way of the plugin. For bad input the
 * direct path must give a message and the QImageReader path a null image.
 */
#include "images/readers/lzr_format.h"
#include "images/readers/lzrw1kh.h"
#include "images/readers/picture_reader_plugin.h"
#include "images/readers/sgif.h"
#include "images/readers/sgif_bitmap.h"
#include "images/readers/uni_bitmap.h"
#include "picture_samples.h"
#include "test_pictures.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtPlugin>
#include <gtest/gtest.h>
#include <random>

// Registers the statically linked plugin with Qt; without it QImageReader would not find the
// program's readers. It refers to a function by its global name, so it has to stand outside the
// namespaces.
Q_IMPORT_PLUGIN(PictureReaderPlugin)

namespace qmx {
namespace {

// Takes ints because a braced list of signed chars would reject values such as 0x80 as narrowing.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out.append(char(v));
    return out;
}

// Lets the reader's exception pass to the caller, which refusal relies on.
template <typename Bitmap = TUniBitmap>
QImage loaded(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    Bitmap bitmap;
    bitmap.LoadFromStream(buffer);
    return bitmap.image();
}

// Turns a refusal into its text, and a successful load into a text that no expected message
// matches. Exceptions of other types are not caught and fail the test.
template <typename Bitmap = TUniBitmap>
QString refusal(const QByteArray& data)
{
    try {
        loaded<Bitmap>(data);
    } catch (const QmxException& e) {
        return e.message();
    }
    return QStringLiteral("(accepted)");
}

// QImage compares formats as well as pixels, so a loaded picture is brought to RGB32 before it is
// compared.
QImage rgb(const QImage& image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

// ---- LZRW1-KH blocks

struct KnownBlock {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    QByteArray piece;
    QByteArray block;
};

class KnownBlocks : public testing::TestWithParam<KnownBlock> {};

TEST_P(KnownBlocks, CompressToTheBlockAndBack)
{
    // Compared as hex so that a failure prints readable bytes.
    EXPECT_EQ(Compression(GetParam().piece).toHex(), GetParam().block.toHex());
    EXPECT_EQ(Decompression(GetParam().block), GetParam().piece);
}

// A block opens with a flag: 0x80 for stored bytes, 0x40 for compressed ones. Control words
// follow, read from the highest bit, where a set bit means a copy item. The run stores its length
// less 16, so 84 stands for 100. In the overlapping match 0x10 0x00 means three literals and a
// copy; 0x00 0x36 is offset 3 and length 6 + 3 = 9, which completes the 12 characters.
INSTANTIATE_TEST_SUITE_P(Lzrw1kh, KnownBlocks, testing::Values(
    KnownBlock{"RunOfOneByte", QByteArray(100, 'z'), bytes({0x40, 0x80, 0x00, 0x00, 0x00, 84, 'z'})},
    KnownBlock{"ThreeDistinctBytesAreStored", "xyz", bytes({0x80, 'x', 'y', 'z'})},
    KnownBlock{"OverlappingMatch", "abcabcabcabc", bytes({0x40, 0x10, 0x00, 'a', 'b', 'c', 0x00, 0x36})},
    KnownBlock{"EmptyPiece", QByteArray(), bytes({0x80})}),
    [](const auto& info) { return std::string(info.param.name); });

// Streams built by hand from the block format: every item kind, more than one group.
TEST(Lzrw1khDecompression, DecodesHandBuiltBlocks)
{
    // 17 literals need a second control word; then a match of 18 bytes 4 back and a run of 20.
    QByteArray block = bytes({0x40, 0x00, 0x00});
    const QByteArray literals("ABCDEFGHIJKLMNOPQ");
    block.append(literals.first(16));
    block.append(bytes({0x60, 0x00}));  // literal, then two copy items
    block.append(literals.back());
    block.append(bytes({0x00, 0x4F}));              // offset 4, length 15 + 3
    block.append(bytes({0x00, 0x00, 0x04, '#'}));   // run of 4 + 16
    QByteArray expected = literals;
    // Appends byte by byte because the match overlaps its own output: the last four letters, NOPQ,
    // repeat until 18 bytes are added. Copying a ready-made stretch would not do, as only 4 bytes
    // exist at first.
    for (int i = 0; i < 18; ++i)
        expected.append(expected.at(expected.size() - 4));
    expected.append(20, '#');
    EXPECT_EQ(Decompression(block), expected);
}

TEST(Lzrw1khCompression, RoundTripsEveryKindOfPiece)
{
    std::mt19937 random(7);
    QByteArray noise(LZRWMaxPiece, '\0');
    for (char& c : noise)
        c = char(random());
    QByteArray text;
    while (text.size() < LZRWMaxPiece)
        text.append("the quick brown fox jumps over the lazy dog; ");
    text.truncate(LZRWMaxPiece);
    QByteArray runs;
    // Runs of 1, 2, 3 and more bytes, each of another value. They stop after the run of 245, at
    // 30,135 bytes, which still fits in one piece.
    for (int i = 0; runs.size() < 30000; ++i)
        runs.append(i % 5000 + 1, char(i));
    const QByteArray bitmap = test::bitmapFile(test::patternPicture(128, 100)).first(LZRWMaxPiece);

    // The doubled noise repeats at a distance of 4095, the largest a 12-bit offset can express.
    // The 17 characters of text are one more than a control word describes.
    for (const QByteArray& piece : {noise, text, runs, bitmap, QByteArray(LZRWMaxPiece, '\0'), QByteArray("q"),
                                    noise.first(4095) + noise.first(4095), text.first(17)}) {
        const QByteArray block = Compression(piece);
        // A piece that does not shrink can be stored as it is behind the flag byte, so one extra
        // byte is the most a block may cost.
        EXPECT_LE(block.size(), piece.size() + 1);
        EXPECT_EQ(Decompression(block), piece) << "piece of " << piece.size() << " bytes";
    }
    // The bound above would also hold if nothing were ever compressed; repetitive text shows that
    // matches are found.
    EXPECT_LT(Compression(text).size(), text.size() / 4);
}

struct BadBlock {
    const char* name;
    QByteArray block;
};

class BadBlocks : public testing::TestWithParam<BadBlock> {};

TEST_P(BadBlocks, AreRefused)
{
    EXPECT_THROW(Decompression(GetParam().block), QmxException);
}

// Each block breaks one rule. The cut ones end inside a control word or a copy item, the run
// lacking the byte to repeat. In MatchBeforeTheStart the item 0x00 0x20 points 2 back when only
// the letter a has been written. The last two would produce more than a piece can hold.
INSTANTIATE_TEST_SUITE_P(Lzrw1kh, BadBlocks, testing::Values(
    BadBlock{"Empty", QByteArray()},
    BadBlock{"UnknownFlag", bytes({0x41, 0x00, 0x00, 'a'})},
    BadBlock{"ControlWordCut", bytes({0x40, 0x00})},
    BadBlock{"CopyItemCut", bytes({0x40, 0x40, 0x00, 'a', 0x00})},
    BadBlock{"RunItemCut", bytes({0x40, 0x80, 0x00, 0x00, 0x00, 0x01})},
    BadBlock{"MatchBeforeTheStart", bytes({0x40, 0x40, 0x00, 'a', 0x00, 0x20})},
    BadBlock{"RunBeyondThePiece", bytes({0x40, 0xC0, 0x00, 0x00, 0x7F, 0xF0, 'a', 0x00, 0x7F, 0xF0, 'b'})},
    BadBlock{"StoredBeyondThePiece", bytes({0x80}) + QByteArray(LZRWMaxPiece + 1, 'x')}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the two compressed layouts

TEST(LzrStream, PlainFileOfTwoFullPiecesEndsWithAnEmptyStoredBlock)
{
    // Exactly two pieces of 32,768 bytes. A piece shorter than that marks the end of a stream, so
    // a plain file of this size needs a third, empty one.
    QByteArray plain(65536, '\0');
    for (qsizetype i = 0; i < plain.size(); ++i)
        plain[i] = char(i * 7 % 251);
    const QByteArray stream = encodeLZRStream(plain);
    ASSERT_TRUE(stream.startsWith("LZRW"));
    EXPECT_EQ(qFromLittleEndian<quint32>(stream.constData() + 4), 65536u);

    // Eight bytes of header, the marker and the plain size, come first; each block then has a
    // two-byte length in front that does not count itself.
    qsizetype at = 8;
    QList<qsizetype> lengths;
    while (at < stream.size()) {
        lengths.append(qFromLittleEndian<quint16>(stream.constData() + at));
        at += 2 + lengths.back();
    }
    ASSERT_EQ(lengths.size(), 3);
    EXPECT_EQ(lengths[2], 1);
    // The last block is just the flag for stored bytes with nothing behind it.
    EXPECT_EQ(stream.back(), char(0x80));
    // Reading stops after the short third block, whatever follows it.
    EXPECT_EQ(decodeLZRStream(stream + "trailing bytes"), plain);
}

TEST(BmpLzrFile, KeepsTheHeadersReadable)
{
    const QByteArray plain = test::bitmapFile(test::patternPicture(40, 30));
    const QByteArray file = encodeBMPLZRFile(plain);
    EXPECT_TRUE(file.startsWith("BM"));
    EXPECT_EQ(file.mid(2, 4), plain.mid(2, 4));                                           // bfSize
    EXPECT_EQ(qFromLittleEndian<quint32>(file.constData() + 6), quint32(plain.size()));  // bfLZRReserved
    // Covers the pixel offset, header size, width, height, planes and bit depth, so these can be
    // read without decompressing.
    EXPECT_EQ(file.mid(10, 20), plain.mid(10, 20));
    EXPECT_EQ(file.mid(30, 4), "LZRW");
    EXPECT_EQ(file.mid(34, 20), plain.mid(34, 20));
    // The marker at 30 takes the place of the compression field, whose old value is kept right
    // behind the 54 header bytes. Decoding needs it to restore the plain file.
    EXPECT_EQ(file.mid(54, 4), plain.mid(30, 4));  // biOrigCompression
    EXPECT_EQ(decodeBMPLZRFile(file), plain);
}

TEST(BmpLzrFile, WithoutThePlainFileSizeLoadsNothing)
{
    QByteArray file = encodeBMPLZRFile(test::bitmapFile(test::patternPicture(8, 8)));
    // Clears the plain size. The result is then no picture at all, not a refusal: the decoder
    // returns an empty optional and the load does not throw.
    qToLittleEndian(quint32(0), file.data() + 6);
    EXPECT_FALSE(decodeBMPLZRFile(file).has_value());
    EXPECT_TRUE(loaded(file).isNull());
}

// ---- TUniBitmap

QString writtenFile(const QTemporaryDir& dir, const QString& name, const QByteArray& data)
{
    const QString path = dir.filePath(name);
    QFile out(path);
    // A function with a result cannot use ASSERT, so the failure is recorded and the path returned
    // all the same. The file is closed on return, before a reader opens it.
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}


struct Layout {
    const char* name;
    // A plain function pointer, which the lambdas below convert to because they capture nothing.
    QByteArray (*encode)(const QByteArray& plain);
};

class BitmapLayouts : public testing::TestWithParam<Layout> {};

TEST_P(BitmapLayouts, LoadAsThePictureTheyHold)
{
    const QImage picture = test::patternPicture(300, 150);  // larger than one piece
    const QByteArray file = GetParam().encode(test::bitmapFile(picture));
    EXPECT_EQ(rgb(loaded(file)), picture);
}

TEST_P(BitmapLayouts, OpenThroughTheirExtensions)
{
    const QImage picture = test::patternPicture(37, 21);
    QTemporaryDir dir;
    // The content does not depend on the extension, so each layout has to open under each name.
    // Where file names ignore case, BLZ overwrites the earlier blz file.
    for (const char* extension : {"bmp", "blz", "dib", "BLZ"}) {
        QImageReader reader(writtenFile(dir, QStringLiteral("picture.") + QLatin1String(extension),
                                        GetParam().encode(test::bitmapFile(picture))));
        const QImage image = reader.read();
        EXPECT_EQ(rgb(image), picture) << extension << ": " << reader.errorString().toStdString();
    }
}

// The older variants differ from the current ones in the four marker bytes alone: at 0 in a
// stream, at 30 in a file with readable headers.
INSTANTIATE_TEST_SUITE_P(Readers, BitmapLayouts, testing::Values(
    Layout{"Plain", [](const QByteArray& plain) { return plain; }},
    Layout{"LzrStream", [](const QByteArray& plain) { return encodeLZRStream(plain); }},
    Layout{"OlderLzrStream", [](const QByteArray& plain) { return encodeLZRStream(plain).replace(0, 4, "WRZL"); }},
    Layout{"BmpLzrFile", [](const QByteArray& plain) { return encodeBMPLZRFile(plain); }},
    Layout{"OlderBmpLzrFile", [](const QByteArray& plain) { return encodeBMPLZRFile(plain).replace(30, 4, "WRZL"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PictureReaderPlugin, LeavesPicturesInMemoryToThePlatformsReaders)
{
    // The image pass decodes from memory with the platform's readers only.
    QBuffer buffer;
    buffer.setData(encodeLZRStream(test::bitmapFile(test::patternPicture(8, 8))));
    buffer.open(QIODevice::ReadOnly);
    // The platform's bitmap reader cannot read an LZRW stream, so a null image shows that the
    // plugin did not take the buffer. If it had, the picture would have come out.
    EXPECT_TRUE(QImageReader(&buffer, "bmp").read().isNull());
}

TEST(UniBitmap, WritesBothLayoutsOfItsPicture)
{
    TUniBitmap bitmap;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.bmp"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(test::bitmapFile(test::patternPicture(9, 5)));
    // Closing writes the buffered bytes to disk; LoadFromFile opens the file on its own and could
    // otherwise find it incomplete.
    file.close();
    bitmap.LoadFromFile(path);
    EXPECT_EQ(bitmap.srcFile(), path);

    QBuffer lzr;
    lzr.open(QIODevice::ReadWrite);
    bitmap.LZRSaveToStream(lzr);
    QBuffer bmpLzr;
    bmpLzr.open(QIODevice::ReadWrite);
    bitmap.BMPLZRSaveToStream(bmpLzr);

    TUniBitmap fromLzr;
    // The buffers are passed on as the save calls left them, without a seek to the start.
    fromLzr.LZRLoadFromStream(lzr);
    TUniBitmap fromBmpLzr;
    fromBmpLzr.BMPLZRLoadFromStream(bmpLzr);
    EXPECT_EQ(rgb(fromLzr.image()), rgb(bitmap.image()));
    EXPECT_EQ(rgb(fromBmpLzr.image()), rgb(bitmap.image()));
}

// Headers of a bitmap with chosen fields and no pixels; callers append what data they want. The
// remaining fields, the file size among them, stay those of the 4 x 4 picture. A negative height
// means rows stored from the top down.
QByteArray bitmapHeaders(qint32 width, qint32 height, int bitCount, quint32 compression = 0)
{
    QByteArray file = test::bitmapFile(test::patternPicture(4, 4)).first(54);
    // Puts the pixel data right behind the 54 header bytes, leaving no room for a palette.
    qToLittleEndian(quint32(54), file.data() + 10);
    qToLittleEndian(width, file.data() + 18);
    qToLittleEndian(height, file.data() + 22);
    qToLittleEndian(quint16(bitCount), file.data() + 28);
    qToLittleEndian(compression, file.data() + 30);
    return file;
}

struct BadFile {
    const char* name;
    QByteArray data;
    const char* message;  // part of the refusal
};

class BadBitmaps : public testing::TestWithParam<BadFile> {};

TEST_P(BadBitmaps, AreRefusedSayingWhy)
{
    // An accepted file yields a text without the expected message, so it fails here too, and the
    // output shows what was returned.
    EXPECT_TRUE(refusal(GetParam().data).contains(QLatin1String(GetParam().message)))
        << refusal(GetParam().data).toStdString();
}

TEST_P(BadBitmaps, FailToOpenThroughTheirExtension)
{
    QTemporaryDir dir;
    // Through Qt a refusal has to show as a null image; an exception escaping from the reader
    // would fail the test.
    EXPECT_TRUE(QImageReader(writtenFile(dir, QStringLiteral("bad.blz"), GetParam().data)).read().isNull());
}

// Objects in one file are initialised in the order they are defined, so goodPlain must stay ahead
// of the two made from it.
const QByteArray goodPlain = test::bitmapFile(test::patternPicture(200, 100));
const QByteArray goodLzr = encodeLZRStream(goodPlain);
const QByteArray goodBmpLzr = encodeBMPLZRFile(goodPlain);

// Overwrites the two length bytes in front of a block; the block itself stays as it was, so the
// length no longer fits it.
QByteArray withBlockLength(QByteArray stream, qsizetype at, quint16 length)
{
    qToLittleEndian(length, stream.data() + at);
    return stream;
}

// The offsets follow the layouts. In a stream the first block's length is at 8, so 8 + 2 + that
// length keeps one full piece and drops the short one that should end it. A block may have 32,768
// bytes and a flag, 32,769 in all, so 32,770 is the first length refused. In the other layout 54
// header bytes, 4 of saved compression and 2 of length put the first flag at 60, where 0x11 is
// written.
INSTANTIATE_TEST_SUITE_P(Readers, BadBitmaps, testing::Values(
    BadFile{"Empty", QByteArray(), "not a bitmap"},
    BadFile{"NotABitmap", "GIF is not what this is", "not a bitmap"},
    BadFile{"HeaderOnly", QByteArray("BM"), "not a bitmap"},
    BadFile{"ZeroWidth", bitmapHeaders(0, 10, 24) + QByteArray(400, '\0'), "0 x 10 pixels"},
    BadFile{"ZeroHeight", bitmapHeaders(10, 0, 24) + QByteArray(400, '\0'), "10 x 0 pixels"},
    BadFile{"HundredMegapixels", bitmapHeaders(10000, 10000, 8) + QByteArray(4096, '\0'), "more than"},
    BadFile{"HundredMegapixelsCompressed", bitmapHeaders(10000, -10000, 8, 1) + QByteArray(64, '\0'), "more than"},
    BadFile{"RowsCutShort", goodPlain.first(goodPlain.size() - 1), "cut short"},
    // Rows of 76,730,368,000 bytes, 1,879,057,408 of them: beyond a 64-bit integer.
    BadFile{"RowsBeyondAnyFile", bitmapHeaders(16768000, 1879057408, 0x8F00), "beyond what a file can hold"},
    BadFile{"RunLengthRowsCutShort", test::runLengthBitmap(200, 100, qRgb(200, 30, 30)).first(6768),
            "the run-length data ends at row 56 of 100"},
    BadFile{"PixelsBeyondTheEnd", bitmapHeaders(1, 1, 24).replace(10, 4, "\xFF\xFF\xFF\x7F", 4), "pixel data at byte"},
    BadFile{"LzrStreamHeaderOnly", QByteArray("LZRW\0\0\0", 7), "header"},
    BadFile{"LzrStreamWithoutBlocks", goodLzr.first(8), "no block"},
    BadFile{"LzrStreamBlockCut", goodLzr.first(goodLzr.size() - 1), "cut short"},
    BadFile{"LzrStreamEndsBeforeTheShortPiece", goodLzr.first(8 + 2 + qFromLittleEndian<quint16>(goodLzr.constData() + 8)), "no block"},
    BadFile{"LzrBlockTooLong", withBlockLength(goodLzr, 8, 32770), "more than 32769"},
    BadFile{"LzrHoldsNoBitmap", encodeLZRStream("not a bitmap at all"), "not a bitmap"},
    BadFile{"BmpLzrBlocksCut", goodBmpLzr.first(goodBmpLzr.size() - 3), "cut short"},
    BadFile{"BmpLzrFlagDamaged", QByteArray(goodBmpLzr).replace(60, 1, "\x11"), "unknown flag"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- GIF

QByteArray indexPattern(int width, int height, int colours = 16)
{
    QByteArray pixels;
    for (int y = 0; y < height; ++y) {
        // Neighbouring pixels and rows differ, so shifted or swapped ones are noticed. At x = 2, y
        // = 1 the index is 6 + 5 + 2 = 13.
        for (int x = 0; x < width; ++x)
            pixels.append(char((x * 3 + y * 5 + (x * y) % 7) % colours));
    }
    return pixels;
}

test::GifImage gifImage(int width, int height, const QByteArray& pixels)
{
    test::GifImage image;
    image.width = width;
    image.height = height;
    image.pixels = pixels;
    return image;
}

void expectPixels(const QImage& image, const test::GifImage& gif, QRgb (*colour)(int) = test::gifColour)
{
    // Has to stop on a wrong size, as the loops below would otherwise read outside the image.
    ASSERT_EQ(image.size(), QSize(gif.width, gif.height));
    for (int y = 0; y < gif.height; ++y) {
        for (int x = 0; x < gif.width; ++x) {
            // Through quint8, so that indexes from 128 up do not turn negative where char is
            // signed.
            const int index = quint8(gif.pixels[qsizetype(y) * gif.width + x]);
            ASSERT_EQ(image.pixel(x, y), colour(index)) << "pixel " << x << "," << y;
        }
    }
}

TEST(SGIFBitmap, DecodesTheFirstImageInDisplayOrder)
{
    const test::GifImage first = gifImage(61, 37, indexPattern(61, 37));
    // Filled with a single index, so that showing the second image in place of the first would
    // fail.
    const test::GifImage second = gifImage(61, 37, QByteArray(61 * 37, '\3'));
    const QImage image = loaded<TSGIFBitmap>(test::gifFile({first, second}));
    EXPECT_EQ(image.format(), QImage::Format_Indexed8);
    expectPixels(image, first);
}

TEST(SGIFBitmap, LongRunsFillTheCodeTableAndClearIt)
{
    // Enough pixels that the encoder's table fills up and it clears it again.
    QByteArray pixels = indexPattern(400, 300);
    // A run of 75 whole rows. In LZW each new code for a run stands for one more pixel than the
    // last, so this also gives the decoder very long strings to unfold.
    pixels.replace(0, 30000, QByteArray(30000, '\5'));
    const test::GifImage gif = gifImage(400, 300, pixels);
    expectPixels(loaded<TSGIFBitmap>(test::gifFile({gif})), gif);
}

TEST(SGIFBitmap, InterlacedImageComesOutInDisplayOrder)
{
    QByteArray pixels;
    // Each row is filled with its own number, so a row in the wrong place shows at once.
    for (int row = 0; row < 13; ++row)
        pixels.append(3, char(row));
    test::GifImage gif = gifImage(3, 13, pixels);
    gif.interlaced = true;
    expectPixels(loaded<TSGIFBitmap>(test::gifFile({gif})), gif);

    QBuffer buffer;
    buffer.setData(test::gifFile({gif}));
    buffer.open(QIODevice::ReadOnly);
    TSGIF decoder;
    decoder.LoadFromStream(buffer);
    QList<int> order;
    for (const TSGIF::Row& row : decoder.rows())
        order.append(row.number);
    // The decoder keeps the rows in file order, and the bitmap class sorts them. Four passes make
    // up the list: 0 and 8, then 4 and 12, then 2, 6 and 10, then the odd rows.
    EXPECT_EQ(order, (QList<int>{0, 8, 4, 12, 2, 6, 10, 1, 3, 5, 7, 9, 11}));
}

TEST(SGIFBitmap, LocalColourTableReplacesTheGlobalOne)
{
    test::GifImage gif = gifImage(5, 4, indexPattern(5, 4));
    gif.localPalette = true;
    // The indexes are the same with either table, so only the colours tell which one was used.
    expectPixels(loaded<TSGIFBitmap>(test::gifFile({gif})), gif, test::localGifColour);
}

TEST(SGIFBitmap, FileWithoutAnImageGivesAnEmptyPicture)
{
    // A file with a screen but no image is valid: it must load without an exception.
    EXPECT_TRUE(loaded<TSGIFBitmap>(test::gifFile({}, 10, 10)).isNull());
}

TEST(SGIF, WritesABottomUpEightBitBitmap)
{
    const test::GifImage gif = gifImage(5, 3, indexPattern(5, 3));
    QBuffer in;
    in.setData(test::gifFile({gif}));
    in.open(QIODevice::ReadOnly);
    TSGIF decoder;
    decoder.LoadFromStream(in);
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    decoder.SaveToStream(out);
    const QByteArray file = out.data();

    EXPECT_TRUE(file.startsWith("BM"));
    // 14 and 40 bytes of headers and 256 palette entries of 4 bytes put the pixels at 1078.
    EXPECT_EQ(qFromLittleEndian<quint32>(file.constData() + 10), 1078u);
    EXPECT_EQ(qFromLittleEndian<quint16>(file.constData() + 26), 1u);
    EXPECT_EQ(qFromLittleEndian<quint16>(file.constData() + 28), 8u);
    EXPECT_EQ(qFromLittleEndian<quint32>(file.constData() + 38), 143u);
    EXPECT_EQ(qFromLittleEndian<quint32>(file.constData() + 42), 143u);
    const QRgb second = test::gifColour(1);
    // Palette entries are stored as blue, green, red and a zero byte; entry 1 starts 4 bytes into
    // the table.
    EXPECT_EQ(file.mid(54 + 4, 4), bytes({qBlue(second), qGreen(second), qRed(second), 0}));
    // Bitmap rows are padded to a multiple of 4, so 5 pixels take 8 bytes.
    ASSERT_EQ(file.size(), 1078 + 3 * 8);
    EXPECT_EQ(file.mid(1078, 8), gif.pixels.mid(10, 5) + QByteArray(3, '\0'));  // the last row first
}

TEST(GifReader, GifFilesOpenByName)
{
    const test::GifImage first = gifImage(7, 5, indexPattern(7, 5));
    const test::GifImage second = gifImage(7, 5, QByteArray(35, '\1'));
    QTemporaryDir dir;
    expectPixels(QImageReader(writtenFile(dir, QStringLiteral("p.gif"), test::gifFile({first, second}))).read(), first);
}

TEST(GifReader, GifContentUnderABitmapNameOpensThroughTheProgramsReader)
{
    // A screen larger than the image and a transparent index: the program's reader gives the
    // image at its own size with every colour as the palette says.
    test::GifImage gif = gifImage(7, 5, indexPattern(7, 5));
    gif.transparentIndex = 0;
    QTemporaryDir dir;
    const QImage image = QImageReader(writtenFile(dir, QStringLiteral("p.bmp"), test::gifFile({gif}, 20, 20))).read();
    expectPixels(image, gif);
}

QByteArray gifWith(test::GifImage image)
{
    return test::gifFile({image});
}

const test::GifImage smallGif = gifImage(4, 4, indexPattern(4, 4));
const QByteArray goodGif = gifWith(smallGif);
// The header has 13 bytes, a table of 16 colours 48 and the descriptor 10. At 71 stands the
// minimum code size, which two of the bad files overwrite.
constexpr qsizetype imageDataAt = 13 + 48 + 10;  // header, global table, descriptor

// Each pair is a code and its width in bits. With a minimum code size of 2, codes 0 to 3 are
// colours, 4 clears the table, 5 ends the data and 6 is the first free one.
test::GifImage withCodes(const QList<std::pair<int, int>>& codes)
{
    test::GifImage image = smallGif;
    image.minimumCodeSize = 2;
    image.codeStream = test::packedCodes(codes);
    return image;
}

// One pixel of data is enough for these, as the refusal they expect concerns the declared size.
test::GifImage sized(int width, int height)
{
    return gifImage(width, height, QByteArray(1, '\0'));
}

class BadGifs : public testing::TestWithParam<BadFile> {};

TEST_P(BadGifs, AreRefusedSayingWhy)
{
    // Compares the whole message, where the bitmap tests look for a part of it.
    EXPECT_EQ(refusal<TSGIFBitmap>(GetParam().data), QLatin1String(GetParam().message));
}

TEST_P(BadGifs, FailToOpenThroughTheProgramsReader)
{
    QTemporaryDir dir;
    // Named bmp so that the program's reader gets the file, not the platform's GIF reader.
    EXPECT_TRUE(QImageReader(writtenFile(dir, QStringLiteral("bad.bmp"), GetParam().data)).read().isNull());
}

// Where a file is cut decides the message: inside the 13 header bytes or right after the
// descriptor it is Bad File, inside the colour table or descriptor Bad Read. After 4 and 1 the
// next free code is 6, so 7 is too high. A 6 directly after the clear has no previous code to
// build on. The width of 8000 is still allowed, so 8000 x 12500 fails on its 100,000,000 pixels.
INSTANTIATE_TEST_SUITE_P(Readers, BadGifs, testing::Values(
    BadFile{"Empty", QByteArray(), "Bad File"},
    BadFile{"NotGif", QByteArray(goodGif).replace(0, 3, "GIX"), "Bad File"},
    BadFile{"HeaderCut", goodGif.first(12), "Bad File"},
    BadFile{"GlobalTableCut", goodGif.first(30), "Bad Read"},
    BadFile{"DescriptorCut", goodGif.first(13 + 48 + 5), "Bad Read"},
    BadFile{"EndsAfterTheDescriptor", goodGif.first(imageDataAt), "Bad File"},
    BadFile{"SymbolSizeNine", QByteArray(goodGif).replace(imageDataAt, 1, "\x09"), "Bad Symbol Size"},
    BadFile{"SymbolSizeOne", QByteArray(goodGif).replace(imageDataAt, 1, "\x01"), "Bad Symbol Size"},
    BadFile{"DataCut", goodGif.first(goodGif.size() - 4), "Unexpected End"},
    BadFile{"NoEndCode", gifWith(withCodes({{4, 3}, {1, 3}, {2, 3}})), "Unexpected End"},
    BadFile{"CodeAboveTheNextFree", gifWith(withCodes({{4, 3}, {1, 3}, {7, 3}, {5, 3}})), "Bad LZW Code"},
    BadFile{"NewCodeWithoutAPrevious", gifWith(withCodes({{4, 3}, {6, 3}, {5, 3}})), "Bad First Code"},
    BadFile{"ZeroWidth", gifWith(sized(0, 5)), "GIF image of 0 x 5 pixels"},
    BadFile{"WiderThan8000", gifWith(sized(8001, 1)), "GIF image 8001 pixels wide, more than 8000"},
    BadFile{"HundredMegapixels", gifWith(sized(8000, 12500)), "GIF image of 8000 x 12500 pixels, more than 33554432"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qmx

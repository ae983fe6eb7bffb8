/*
 * Checks that ResizeImage turns the bytes of a picture into a JPEG that fits a box, and that a
 * picture it refuses keeps its bytes and leaves one red log line. The pictures are made in memory,
 * so the paths passed along serve as names for the messages and need not exist. A test usually
 * encodes a picture, lets ResizeImage replace the byte array in place, then decodes the array
 * again to look at size and colours. The parameterised suites share one fixture, whose resizer
 * reports into two lists that the tests read afterwards. Sizes, colours and message texts are
 * compared with fixed values, so a changed limit or wording shows up here.
 */
#include "images/image_resizer.h"
#include "platform/exception.h"

#include "platform/qt_printers.h"
#include "jpeg_fixtures.h"
#include "picture_samples.h"
#include "test_pictures.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QtEndian>
#include <array>
#include <cmath>
#include <gtest/gtest.h>

namespace qmx {
namespace {

using test::decodedJpeg;
using test::encoded;
using test::solidPicture;

// One call of the resizer's log callback, kept so that a test can check both the wording and the
// colour of what was reported.
struct LogLine {
    QString message;
    quint32 color;
};

// GoogleTest builds a new fixture for each test and each parameter, so both lists start empty. A
// test that calls the resizer several times sees the lines of all its calls added up unless it
// clears the list.
class ResizeImageTest : public ::testing::Test {
protected:
    // The callbacks write into the two lists declared below, which are constructed after the
    // resizer. They may therefore run only once the fixture is complete, that is, from inside a
    // test body.
    ImageResizer resizer{[this](const QString& message, quint32 color) { log.append({message, color}); },
                         [this](const QString& text) { progress.append(text); }};
    QList<LogLine> log;
    QStringList progress;

    // Settings for a box of the given size with everything else at its default. The tests rely on
    // those defaults: shrinking is on, as 1000 x 500 comes out smaller without Resized being set,
    // and the watermark is off until a test enables it.
    static ImageCopySettings box(int width, int height)
    {
        ImageCopySettings settings;
        settings.MaxWidth = width;
        settings.MaxHeight = height;
        // This name is part of the expected progress texts, such as "Processing Large pic.jpg", so
        // it can change only together with kProcessing and kShrinking.
        settings.sName = QStringLiteral("Large");
        return settings;
    }
};

// ---- sizes -----------------------------------------------------------------------------------

struct SizeCase {
    const char* name;
    QSize source;
    int maxWidth;
    int maxHeight;
    // Goes into settings.Resized. When it is false the box is ignored, and the first progress line
    // leaves out the name of the size.
    bool resized;
    QSize expected;
    // The complete list of progress lines in the order they must arrive, so a missing, extra or
    // swapped line fails the case.
    QStringList progress;
};

// GoogleTest finds this overload through the namespace of the type and prints the case's name when
// a test fails, instead of a dump of the structure. It has to stay in the same namespace as
// SizeCase.
void PrintTo(const SizeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ResizeImageSizes : public ResizeImageTest, public ::testing::WithParamInterface<SizeCase> {};

// In the size cases kProcessing or its form without the size's name comes first, followed by one
// of these two. kShrinking is expected when the picture gets smaller, kCopying when it keeps its
// size or a single pixel is widened.
const QString kShrinking = QStringLiteral("Creating & Resizing Large pic.jpg");
const QString kCopying = QStringLiteral("Creating pic.jpg");
const QString kProcessing = QStringLiteral("Processing Large pic.jpg");

TEST_P(ResizeImageSizes, FitsTheBoxKeepingProportions)
{
    const SizeCase& c = GetParam();
    QByteArray data = encoded(solidPicture(c.source.width(), c.source.height(), QColor(200, 60, 30)), "jpeg");
    ImageCopySettings settings = box(c.maxWidth, c.maxHeight);
    settings.Resized = c.resized;

    ASSERT_TRUE(resizer.ResizeImage(data, QStringLiteral("/shop/pictures/pic.jpg"), settings));

    // ResizeImage has overwritten data with its result, so this decodes the output and not the
    // picture encoded above.
    const QImage result = decodedJpeg(data);
    ASSERT_FALSE(result.isNull());
    EXPECT_EQ(result.size(), c.expected);
    EXPECT_EQ(progress, c.progress);
    EXPECT_TRUE(log.isEmpty());
}

// The sizes come from scaling to the width first and then, if still too tall, to the height. For
// 1000 x 500 in 450 x 370 the height becomes 500 * 450 / 1000 = 225, which already fits. A box
// side of 0 switches the fitting off as a whole: with a width of 0 the height of 370 does not
// shrink a 500-row picture either.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResizeImageSizes,
    ::testing::Values(
        SizeCase{"WideShrinksToWidth", {1000, 500}, 450, 370, true, {450, 225}, {kProcessing, kShrinking}},
        // First 450 x 900, then into the height.
        SizeCase{"TallShrinksInTwoSteps", {500, 1000}, 450, 370, true, {185, 370}, {kProcessing, kShrinking}},
        SizeCase{"SmallerIsNotEnlarged", {300, 200}, 450, 370, true, {300, 200}, {kProcessing, kCopying}},
        SizeCase{"ExactlyTheBoxIsKept", {450, 370}, 450, 370, true, {450, 370}, {kProcessing, kCopying}},
        SizeCase{"NoBoxWidthKeepsTheSize", {1000, 500}, 0, 370, true, {1000, 500}, {kProcessing, kCopying}},
        SizeCase{"NoBoxHeightKeepsTheSize", {1000, 500}, 450, 0, true, {1000, 500}, {kProcessing, kCopying}},
        SizeCase{"ResizeOffKeepsTheSize", {1000, 500}, 450, 370, false, {1000, 500},
                 {QStringLiteral("Processing pic.jpg"), kCopying}},
        // 450 / 180 is 2.5 exactly; the half goes to the even neighbour.
        SizeCase{"HalvesRoundToEven", {1800, 10}, 450, 370, true, {450, 2}, {kProcessing, kShrinking}},
        // 450 / 1500 rounds to 0; a picture keeps at least one row.
        SizeCase{"ThinPictureKeepsARow", {3000, 2}, 450, 370, true, {450, 1}, {kProcessing, kShrinking}},
        SizeCase{"OnePixelIsWidenedToTwo", {1, 1}, 450, 370, true, {2, 2}, {kProcessing, kCopying}},
        SizeCase{"OnePixelColumnIsWidened", {1, 100}, 450, 370, true, {2, 100}, {kProcessing, kCopying}}),
    [](const auto& info) { return std::string(info.param.name); });

// Picture values and POS picture folders are Windows paths on every platform.
TEST_F(ResizeImageTest, TheProgressNamesOnlyThePicturesFile)
{
    // The second path mixes both kinds of separator, so taking the name after the last separator
    // of one kind alone is not enough in general.
    for (const QString& path : {QStringLiteral("D:\\Images\\Back\\pic.jpg"), QStringLiteral("C:\\Pics/sub\\pic.jpg")}) {
        SCOPED_TRACE(path.toStdString());
        // The fixture lives through both passes of the loop. Without clearing, the second pass
        // would find four lines instead of two.
        progress.clear();
        QByteArray data = encoded(solidPicture(1000, 500, QColor(200, 60, 30)), "jpeg");
        ASSERT_TRUE(resizer.ResizeImage(data, path, box(450, 370)));
        EXPECT_EQ(progress, (QStringList{kProcessing, kShrinking}));
    }
}

// Calls the size calculation directly, without a picture. A box with a side of zero or below means
// no limit, and an empty picture stays empty.
TEST(FitIntoBox, NeverLoopsOnAnEmptyBoxOrPicture)
{
    EXPECT_EQ(fitIntoBox({1000, 500}, 0, 0), QSize(1000, 500));
    // A negative side counts like zero: the valid height of 370 is ignored as well and the size
    // comes back unchanged.
    EXPECT_EQ(fitIntoBox({1000, 500}, -5, 370), QSize(1000, 500));
    EXPECT_EQ(fitIntoBox({0, 0}, 450, 370), QSize(0, 0));
}

// Nearest-pixel sampling of a one-pixel checkerboard gives black or white; averaging the
// area each target pixel covers gives an even grey.
TEST_F(ResizeImageTest, ShrinkAveragesTheArea)
{
    // Going from 400 to 100 pixels a side, each target pixel covers 4 x 4 source pixels, eight
    // black and eight white. Their mean is 127.5, which is where the expected grey of 128 comes
    // from.
    QImage board(400, 400, QImage::Format_RGB32);
    for (int y = 0; y < board.height(); ++y) {
        for (int x = 0; x < board.width(); ++x)
            board.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    }
    // PNG is lossless, so the resizer gets the exact checkerboard. JPEG would already have altered
    // such a hard pattern before the shrink.
    QByteArray data = encoded(board, "png");
    ASSERT_TRUE(resizer.ResizeImage(data, QStringLiteral("board.png"), box(100, 100)));

    const QImage result = decodedJpeg(data);
    ASSERT_EQ(result.size(), QSize(100, 100));
    // Every seventh row and column is sampled, 15 x 15 points in all. The tolerance of 12 leaves
    // room for the loss of the output JPEG but is far from black or white.
    for (int y = 0; y < result.height(); y += 7) {
        for (int x = 0; x < result.width(); x += 7)
            ASSERT_NEAR(qGray(result.pixel(x, y)), 128, 12) << x << "," << y;
    }
}

// ---- formats -----------------------------------------------------------------------------------

struct FormatCase {
    const char* name;
    // A function and not the bytes themselves, so a picture is encoded only when its own test runs
    // and not while the cases are being registered.
    std::function<QByteArray()> picture;
};

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.name;
}

class ResizeImageFormats : public ResizeImageTest, public ::testing::WithParamInterface<FormatCase> {};

const QColor kRed(220, 20, 20);

// Converts to three bytes a pixel before encoding, since the depth of the image decides the depth
// of the bitmap that Qt writes. The Bmp24 case checks the result before using it.
QByteArray bmp24()
{
    QImage image = solidPicture(64, 48, kRed).convertToFormat(QImage::Format_RGB888);
    return encoded(image, "bmp");
}

TEST_P(ResizeImageFormats, ComeOutAsJpeg)
{
    QByteArray data = GetParam().picture();
    // Also catches a Bmp24 picture that was not written with 24 bits, because that case then hands
    // over an empty array.
    ASSERT_FALSE(data.isEmpty());
    // The name has no extension, so the format has to be recognised from the bytes. At 64 x 48 the
    // picture fits the box and is re-encoded without scaling.
    ASSERT_TRUE(resizer.ResizeImage(data, QStringLiteral("pic"), box(450, 370)));

    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    // The format is read from the content of the buffer, which proves that a picture of another
    // format was really converted and not passed through.
    EXPECT_EQ(QImageReader::imageFormat(&buffer), QByteArray("jpeg"));
    const QImage result = decodedJpeg(data);
    ASSERT_EQ(result.size(), QSize(64, 48));
    // One pixel in the middle is enough because the picture has a single colour. The tolerance of
    // 8 a channel allows for JPEG's rounding and colour conversion.
    const QColor centre = result.pixelColor(32, 24);
    EXPECT_NEAR(centre.red(), kRed.red(), 8);
    EXPECT_NEAR(centre.green(), kRed.green(), 8);
    EXPECT_NEAR(centre.blue(), kRed.blue(), 8);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResizeImageFormats,
    ::testing::Values(FormatCase{"Jpeg", [] { return encoded(solidPicture(64, 48, kRed), "jpeg", 95); }},
                      FormatCase{"Png", [] { return encoded(solidPicture(64, 48, kRed), "png"); }},
                      // The second frame is blue: only the first counts.
                      FormatCase{"GifFirstFrame", [] { return test::solidColourGif(64, 48, {kRed.rgb(), qRgb(0, 0, 255)}); }},
                      FormatCase{"RunLengthBmp", [] { return test::runLengthBitmap(64, 48, kRed.rgb()); }},
                      FormatCase{"Bmp24", [] {
                          // Byte 28 lies after the 14 bytes of the file header and 14 bytes into
                          // the info header. With another depth the case returns an empty array,
                          // so the test fails instead of quietly checking a different kind of
                          // bitmap.
                          const QByteArray bytes = bmp24();
                          // Bits per pixel of the bitmap header.
                          return bytes.size() > 29 && bytes[28] == 24 ? bytes : QByteArray();
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

// The count of the pixels a GIF's codes stand for follows the code table as it grows to its
// full size and is cleared, in either row order.
TEST_F(ResizeImageTest, AGifWhoseCodesFillTheTableIsReadWhole)
{
    // The fixture is shared by both passes, and the log must still be empty after the second.
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "in order");
        test::GifImage image;
        image.width = 300;
        image.height = 200;
        image.interlaced = interlaced;
        // Spreads the 60000 pixels over the colour indexes 0 to 15 with few long repeats, so that
        // the code table keeps growing. The term i / 300 is the row and shifts the pattern by 3
        // from one row to the next. Pixel 305, for example, gives (2135 + 3 + 8) % 16 = 2.
        for (int i = 0; i < image.width * image.height; ++i)
            image.pixels.append(char((i * 7 + i / 300 * 3 + (i % 11)) % 16));
        QByteArray data = test::gifFile({image});
        EXPECT_TRUE(resizer.ResizeImage(data, QStringLiteral("pattern.gif"), box(450, 370)));
        EXPECT_TRUE(log.isEmpty()) << (log.isEmpty() ? std::string() : log[0].message.toStdString());
    }
}

TEST_F(ResizeImageTest, TransparentPartsComeOutWhite)
{
    QImage picture(40, 40, QImage::Format_ARGB32);
    // Qt::transparent is black with an alpha of zero. If the alpha were merely dropped the output
    // would be black, so a bright pixel shows that the picture was laid over white.
    picture.fill(Qt::transparent);
    QByteArray data = encoded(picture, "png");
    ASSERT_TRUE(resizer.ResizeImage(data, QStringLiteral("logo.png"), box(450, 370)));
    EXPECT_GT(qGray(decodedJpeg(data).pixel(20, 20)), 245);
}

// ---- quality and watermark ---------------------------------------------------------------------

TEST_F(ResizeImageTest, QualityChangesTheSizeNotTheDimensions)
{
    // Noise compresses badly, so a change of quality has a clear effect on the number of bytes. A
    // flat picture would come out at nearly the same size either way.
    const QByteArray original = encoded(test::noisePicture(300, 240), "png");
    // ResizeImage replaces the array it is given, so each run needs its own copy of the same
    // original.
    QByteArray low = original;
    QByteArray high = original;
    ImageCopySettings settings = box(200, 200);
    settings.Compression = 88;
    ASSERT_TRUE(resizer.ResizeImage(low, QStringLiteral("noise.png"), settings));
    settings.Compression = 95;
    ASSERT_TRUE(resizer.ResizeImage(high, QStringLiteral("noise.png"), settings));

    // The width shrinks from 300 to 200 and the height follows: 240 * 200 / 300 = 160. Both
    // qualities must give the same dimensions.
    EXPECT_EQ(decodedJpeg(low).size(), QSize(200, 160));
    EXPECT_EQ(decodedJpeg(high).size(), QSize(200, 160));
    // The better quality has to cost more than a tenth extra, so a difference of a few bytes does
    // not pass for a working setting.
    EXPECT_GT(high.size(), low.size() * 11 / 10);
}

// The watermark of a wide picture lies along its bottom edge; the rest of the picture is
// untouched (JPEG works in 16-pixel blocks, so rows above the text's block stay equal).
TEST_F(ResizeImageTest, WatermarkMarksOnlyTheBottomEdgeOfAWidePicture)
{
    const QByteArray original = encoded(solidPicture(320, 200, QColor(128, 128, 128)), "png");
    QByteArray plain = original;
    QByteArray marked = original;
    ImageCopySettings settings = box(450, 370);
    // The text is set for both runs and only the switch differs. If the text alone caused drawing,
    // both results would be the same and the check for a changed area would fail.
    settings.sWatermarkText = QStringLiteral("Qmx Sync");
    ASSERT_TRUE(resizer.ResizeImage(plain, QStringLiteral("pic.png"), settings));
    settings.bWaterMarkEnabled = true;
    ASSERT_TRUE(resizer.ResizeImage(marked, QStringLiteral("pic.png"), settings));

    const QRect changed = test::changedArea(decodedJpeg(plain), decodedJpeg(marked));
    ASSERT_FALSE(changed.isEmpty());
    // Row 168 leaves the bottom 32 of the 200 rows for the text. The limit of 8 for the left side
    // means the text has to begin near the left edge.
    EXPECT_GE(changed.top(), 168);
    EXPECT_LE(changed.left(), 8);
}

TEST_F(ResizeImageTest, EmptyWatermarkTextLeavesThePicture)
{
    const QByteArray original = encoded(solidPicture(320, 200, QColor(128, 128, 128)), "png");
    QByteArray plain = original;
    QByteArray marked = original;
    ImageCopySettings settings = box(450, 370);
    ASSERT_TRUE(resizer.ResizeImage(plain, QStringLiteral("pic.png"), settings));
    settings.bWaterMarkEnabled = true;
    ASSERT_TRUE(resizer.ResizeImage(marked, QStringLiteral("pic.png"), settings));
    // Whole arrays are compared and not just pixels. This works because encoding the same pixels
    // with the same settings yields the same bytes.
    EXPECT_EQ(marked, plain);
}

// ---- bad input ---------------------------------------------------------------------------------

struct BadInputCase {
    const char* name;
    // The cases with zero bytes in them give their length explicitly. Without it QByteArray would
    // stop at the first zero and the case would hold less than it shows.
    QByteArray data;
    // Only the last part of the message. The test puts the fixed beginning and the file's name in
    // front of it.
    const char* reason;
};

void PrintTo(const BadInputCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr const char* kUnsupported = "Unsupported Image format! (the pictures read are JPEG, PNG, GIF and BMP)";

class ResizeImageBadInput : public ResizeImageTest, public ::testing::WithParamInterface<BadInputCase> {};

// A failure must return false, leave the caller's array as it was and report exactly once. The
// folder in the path is there to show that the message carries the bare file name.
TEST_P(ResizeImageBadInput, FailsWithOneRedLineThatNamesTheFileAndKeepsTheBytes)
{
    QByteArray data = GetParam().data;
    EXPECT_FALSE(resizer.ResizeImage(data, QStringLiteral("D:\\Pictures\\broken.jpg"), box(450, 370)));
    EXPECT_EQ(data, GetParam().data);
    ASSERT_EQ(log.size(), 1);
    // No step is under way while the picture is decoded.
    EXPECT_EQ(log[0].message.toStdString(),
              QStringLiteral("Image Processing Exception during  - exception: ERROR: broken.jpg : %1")
                  .arg(QLatin1String(GetParam().reason))
                  .toStdString());
    EXPECT_EQ(log[0].color, LogColor::Red);
    // The first progress line is due only after the picture has been decoded, so a picture that
    // cannot be read announces nothing.
    EXPECT_TRUE(progress.isEmpty());
}

// The beginnings of files are told apart by how far they are recognised. A cut JPEG is reported as
// damaged, while a bare PNG signature or the first six bytes of a bitmap count as an unsupported
// format.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResizeImageBadInput,
    ::testing::Values(
        BadInputCase{"TextFile", QByteArray("Item;Description\n1001;Blue mug\n"), kUnsupported},
        BadInputCase{"EmptyFile", QByteArray(), "The picture is empty (0 bytes)"},
        BadInputCase{"PngSignatureOnly", QByteArray("\x89PNG\r\n\x1a\n", 8), kUnsupported},
        BadInputCase{"JpegHeaderOnly", encoded(solidPicture(64, 48, kRed), "jpeg").left(40),
                     "The picture's data ends early or is damaged (Premature end of JPEG file)"},
        // An application segment that declares 64 KB in a file of 12 bytes.
        BadInputCase{"JpegMarkerLengthPastItsEnd", QByteArray("\xFF\xD8\xFF\xE0\xFF\xF0JFIF\x00\x01", 12),
                     "The picture's data ends early or is damaged (Premature end of JPEG file)"},
        BadInputCase{"BitmapHeaderOnly", QByteArray("BM\x36\x00\x00\x00", 6), kUnsupported},
        // A TIFF header: a picture, in a format no decoder here reads.
        BadInputCase{"TiffWithNoReader", QByteArray("II*\x00\x08\x00\x00\x00\x00\x00", 10), kUnsupported}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- large pictures ----------------------------------------------------------------------------

// The size and colour of a JPEG too large for Qt's own limit, read at 1/8 of its size.
struct JpegFacts {
    // The full size of the picture, not that of the reduced image the colour is taken from.
    QSize size;
    QColor centre;
};

JpegFacts jpegFacts(const QByteArray& bytes)
{
    QSize size;
    const QImage small = decodedJpeg(bytes, 8, &size);
    // If decoding fails the colour is an invalid QColor, whose channels read as 0. The colour
    // checks then fail, since the smallest channel of kShopBlue is 40.
    return {size, small.isNull() ? QColor() : small.pixelColor(small.width() / 2, small.height() / 2)};
}

struct LargeCase {
    const char* name;
    QSize picture;
    int maxWidth;  // 0: kept at its own size
    QSize expected;
};

void PrintTo(const LargeCase& c, std::ostream* os)
{
    *os << c.name;
}

const QColor kShopBlue(40, 90, 160);

// Adds a store of generated JPEGs that lasts for the whole test run. The 8200 x 5500 picture
// serves two cases, and the 15000 x 10000 one serves a case and the test of the ceiling.
class ResizeImageLarge : public ResizeImageTest, public ::testing::WithParamInterface<LargeCase> {
protected:
    // Made once: a flat JPEG costs a row of memory to write, but time for every pixel.
    static const QByteArray& picture(const QSize& size)
    {
        static QMap<QPair<int, int>, QByteArray> made;
        // QSize has no ordering and so cannot be a key of QMap, hence the pair of width and
        // height.
        const QPair<int, int> key(size.width(), size.height());
        if (!made.contains(key))
            made.insert(key, test::flatJpeg(size.width(), size.height(), kShopBlue));
        // The reference points into the static map. Callers copy it into a QByteArray of their
        // own, which they must do before ResizeImage changes the bytes, or later tests would get
        // the altered picture.
        return made[key];
    }
};

TEST_P(ResizeImageLarge, IsShrunkOrKeptAsFromACamera)
{
    QByteArray data = picture(GetParam().picture);
    // Confirms that the generated JPEG really has the size the case is about, so a fault in the
    // generator does not look like one in the resizer.
    ASSERT_EQ(jpegFacts(data).size, GetParam().picture);
    // The height is fixed at 370. With a width of 0 the box has no effect, which makes the "Kept"
    // case decode and encode all 45 megapixels.
    ImageCopySettings settings = box(GetParam().maxWidth, 370);
    ASSERT_TRUE(resizer.ResizeImage(data, QStringLiteral("camera.jpg"), settings))
        << (log.isEmpty() ? std::string() : log[0].message.toStdString());
    const JpegFacts result = jpegFacts(data);
    EXPECT_EQ(result.size, GetParam().expected);
    // A flat colour survives shrinking and JPEG almost exactly, so the tolerance can be tighter
    // than for the smaller pictures.
    EXPECT_NEAR(result.centre.red(), kShopBlue.red(), 3);
    EXPECT_NEAR(result.centre.green(), kShopBlue.green(), 3);
    EXPECT_NEAR(result.centre.blue(), kShopBlue.blue(), 3);
    EXPECT_TRUE(log.isEmpty());
}

// The heights follow from the width of 450: 5500 * 450 / 8200 = 301.8 gives 302, and 8000 * 450 /
// 12500 gives 288. The last case passes only because of the reduced decode: 1875 x 1250 pixels
// take about 9 MB, the whole picture 573 MB.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResizeImageLarge,
    ::testing::Values(LargeCase{"Kept45Megapixels", {8200, 5500}, 0, {8200, 5500}},
                      LargeCase{"Shrunk45Megapixels", {8200, 5500}, 450, {450, 302}},
                      LargeCase{"Shrunk100Megapixels", {12500, 8000}, 450, {450, 288}},
                      // Above what a bitmap may take, but decoded at an eighth of it.
                      LargeCase{"Shrunk150Megapixels", {15000, 10000}, 450, {450, 300}}),
    [](const auto& info) { return std::string(info.param.name); });

// Uses the parameterised fixture for its stored picture only. A plain TEST_F has no parameter, so
// GetParam() must not be called here.
TEST_F(ResizeImageLarge, APictureAboveTheCeilingIsRefusedWithItsSize)
{
    const QByteArray original = picture({15000, 10000});
    QByteArray data = original;
    // The same picture passes with a box 450 wide. Without a box it has to be decoded whole: 15000
    // x 10000 pixels of 4 bytes are 572.2 MB, which the message rounds up to 573.
    EXPECT_FALSE(resizer.ResizeImage(data, QStringLiteral("camera.jpg"), box(0, 0)));
    EXPECT_EQ(data, original);
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].message, QStringLiteral("Image Processing Exception during  - exception: ERROR: camera.jpg : The "
                                             "picture of 15000 x 10000 pixels (150.0 megapixels) needs 573 MB, more "
                                             "than the 512 MB a picture may take"));
    EXPECT_EQ(log[0].color, LogColor::Red);
}

// A JPEG decoded at a reduced size comes out as the area-averaging shrink of the whole picture.
TEST_F(ResizeImageTest, AReducedDecodeKeepsTheShrinkOfTheWholePicture)
{
    // Smooth like a photo, with detail finer than the shrunk picture's pixels.
    QImage gradient(4096, 2730, QImage::Format_RGB32);
    for (int y = 0; y < gradient.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(gradient.scanLine(y));
        // Dividing by 4095 and 2729, one less than the width and height, makes red and green run
        // from 0 to 255. Blue swings by at most 60 around 128, so it stays between 68 and 188 and
        // never overflows its channel.
        for (int x = 0; x < gradient.width(); ++x)
            line[x] = qRgb(x * 255 / 4095, y * 255 / 2729, 128 + int(60 * std::sin(x / 37.0) * std::cos(y / 53.0)));
    }
    QByteArray data = encoded(gradient, "jpeg", 95);
    // Has to happen before ResizeImage overwrites data. The reference starts from this decoded
    // JPEG and not from the gradient, so both sides carry the loss of the first encoding.
    const QImage whole = decodedJpeg(data);
    ASSERT_FALSE(whole.isNull());
    ASSERT_TRUE(resizer.ResizeImage(data, QStringLiteral("gradient.jpg"), box(450, 370)));
    const QImage shrunk = decodedJpeg(data);
    ASSERT_EQ(shrunk.size(), QSize(450, 300));
    const QImage reference =
        decodedJpeg(encoded(whole.scaled(450, 300, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), "jpeg", 88));
    // Sums the differences over all pixels and channels. Single pixels may differ a little, as the
    // two ways of shrinking do not round alike.
    qint64 difference = 0;
    for (int y = 0; y < shrunk.height(); ++y) {
        for (int x = 0; x < shrunk.width(); ++x) {
            const QRgb a = shrunk.pixel(x, y);
            const QRgb b = reference.pixel(x, y);
            difference += qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
        }
    }
    // There are 450 * 300 * 3 = 405000 channel values, so the total must stay below 405000. That
    // is a mean difference of less than one level out of 255.
    EXPECT_LT(double(difference) / (450.0 * 300 * 3), 1.0);
}

// ---- pictures refused for what they are ---------------------------------------------------------

struct RefusalCase {
    const char* name;
    std::function<QByteArray()> picture;
    // Used twice: it ends the path given to the resizer and it is the name expected in the
    // message.
    const char* file;
    QString reason;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

class ResizeImageRefusals : public ResizeImageTest, public ::testing::WithParamInterface<RefusalCase> {};

// Each would otherwise cost seconds and hundreds of megabytes, or come out partly grey.
TEST_P(ResizeImageRefusals, AreRefusedWithTheirReasonAndTheFilesName)
{
    const RefusalCase& c = GetParam();
    const QByteArray original = c.picture();
    // Guards against a generator that failed, since an empty picture would be refused too, but for
    // another reason.
    ASSERT_FALSE(original.isEmpty());
    QByteArray data = original;
    // The line below is the refusal's one report: the window announces nothing beside it.
    QStringList announced;
    // The notifier holds a reference to the local list, so it must be removed before the test
    // returns. The check between adding and removing is an EXPECT for that reason: an ASSERT would
    // leave the function and skip the removal.
    const int notifier = addExceptionNotifier([&](const QmxException& e) { announced.append(e.message()); });
    EXPECT_FALSE(resizer.ResizeImage(data, QStringLiteral("D:\\Pictures\\") + QLatin1String(c.file), box(450, 370)));
    removeExceptionNotifier(notifier);
    EXPECT_TRUE(announced.isEmpty()) << announced.join(u'\n').toStdString();
    EXPECT_EQ(data, original);
    ASSERT_EQ(log.size(), 1);
    // Both values go into a single arg() call, which fills the places in one pass. A percent sign
    // inside the file name or the reason is then not taken for another place.
    EXPECT_EQ(log[0].message.toStdString(), QStringLiteral("Image Processing Exception during  - exception: ERROR: %1 : %2")
                                                .arg(QLatin1String(c.file), c.reason)
                                                .toStdString());
    EXPECT_EQ(log[0].color, LogColor::Red);
}

using Colours = test::JpegLayout::Colours;

QByteArray noiseJpeg()
{
    // Noise makes the compressed data large compared with the headers, so cutting or changing the
    // file well past its beginning hits picture data.
    return encoded(test::noisePicture(400, 300), "jpeg", 90);
}

QByteArray cutTo40Percent(const QByteArray& bytes)
{
    // Whole-number division rounds down. The bitmap of 360054 bytes becomes 360054 * 4 / 10 =
    // 144021 bytes, the number its expected message names.
    return bytes.left(bytes.size() * 4 / 10);
}

// A 24-bit bitmap header whose size says width x height.
QByteArray bitmapHeader(qint32 width, qint32 height)
{
    // Takes the headers of a real 4 x 4 bitmap: 14 bytes of file header and 40 of info header. No
    // pixel rows follow, so the size has to be refused before missing data is noticed.
    QByteArray header = encoded(solidPicture(4, 4, kRed).convertToFormat(QImage::Format_RGB888), "bmp").left(54);
    // Width and height are little-endian 32-bit fields at offsets 18 and 22. The qint32 type of
    // the arguments makes each call write exactly four bytes.
    qToLittleEndian(width, header.data() + 18);
    qToLittleEndian(height, header.data() + 22);
    return header;
}

// A GIF declaring width x height whose codes stand for `pixels` pixels only, with a transparent
// colour when asked.
QByteArray gifHolding(int width, int height, int pixels, bool transparent)
{
    test::GifImage image;
    image.width = width;
    image.height = height;
    // The pixels all have index 1, so declaring index 0 transparent makes none of them
    // transparent. The declaration alone is what calls for an alpha channel.
    image.transparentIndex = transparent ? 0 : -1;
    // The code stream is supplied ready-made, so the number of pixels it holds is independent of
    // the declared size. With 48 * 48 pixels in a 4000 x 4000 picture the message speaks of 2304.
    image.codeStream = test::lzwCodeStream(QByteArray(pixels, '\1'), image.minimumCodeSize);
    return test::gifFile({image});
}

// A small PNG in the format, declaring width x height: refused before its data is read.
QByteArray pngDeclaring(QImage::Format format, int width, int height)
{
    // The format sets the depth in the PNG's header and with it the memory needed. At 8000 x 7700
    // pixels, 8 bytes each take 470 MB and the 4-byte working copy 235 MB, together the 705 MB
    // expected. Grey needs one byte a pixel, so there the copy is the larger part.
    return test::pngWithDeclaredSize(encoded(solidPicture(8, 8, kRed).convertToFormat(format), "png"), width, height);
}

// 65500 * 65500 is 4290250000 pixels, shown as 4290.3 megapixels. The JPEG and the bitmap case
// share the text because the limit does not depend on the format.
const QString kCameraLimit = QStringLiteral("The picture declares 65500 x 65500 pixels (4290.3 megapixels), more than a "
                                            "camera makes (200 megapixels at most)");

INSTANTIATE_TEST_SUITE_P(
    Cases, ResizeImageRefusals,
    ::testing::Values(
        // 911 bytes that libjpeg would decode as 4.3 gigapixels, even at an eighth of it.
        RefusalCase{"JpegDeclaringMoreThanACameraMakes",
                    [] { return test::withDeclaredSize(encoded(solidPicture(64, 48, kRed), "jpeg"), 65500, 65500); },
                    "huge.jpg", kCameraLimit},
        RefusalCase{"BitmapDeclaringMoreThanACameraMakes", [] { return bitmapHeader(65500, 65500); }, "huge.bmp",
                    kCameraLimit},
        // Shrunk at an eighth, but libjpeg holds the coefficients of all 150 megapixels: three
        // components of 1875 x 1250 blocks of 128 bytes.
        RefusalCase{"ProgressiveJpegWholeAboveTheCeiling",
                    [] {
                        // Full chroma gives all three components the same number of blocks, where
                        // reduced colour components would need fewer. The coefficients come to 3 *
                        // 1875 * 1250 * 128 = 900000000 bytes, or 859 MB rounded up. The bitmap at
                        // an eighth adds about 9 MB, which makes 868.
                        return test::withDeclaredSize(
                            test::libjpegEncoded(test::noisePicture(64, 48), {.progressive = true, .fullChroma = true}),
                            15000, 10000);
                    },
                    "progressive.jpg",
                    QStringLiteral("The picture of 15000 x 10000 pixels (150.0 megapixels) needs 868 MB, more than the "
                                   "512 MB a picture may take (859 MB of it for the coefficients of the whole picture, "
                                   "which libjpeg holds while it decodes a JPEG stored in several scans)")},
        RefusalCase{"JpegCutShort", [] { return cutTo40Percent(noiseJpeg()); }, "cut.jpg",
                    QStringLiteral("The picture's data ends early or is damaged (Premature end of JPEG file)")},
        RefusalCase{"JpegWithAMarkerInItsData",
                    [] {
                        QByteArray jpeg = noiseJpeg();
                        // Inside the compressed data 0xFF followed by 0xD9 is the marker for the
                        // end of the image. The decoder meets it halfway through, with the rest of
                        // the file still behind it, which gives a different message from a file
                        // that simply stops.
                        jpeg[jpeg.size() / 2] = char(0xFF);
                        jpeg[jpeg.size() / 2 + 1] = char(0xD9);
                        return jpeg;
                    },
                    "broken.jpg",
                    QStringLiteral("The picture's data ends early or is damaged (Corrupt JPEG data: premature end of "
                                   "data segment)")},
        RefusalCase{"ProgressiveJpegCutShort",
                    [] {
                        // A progressive JPEG refines the whole picture from scan to scan, so a cut
                        // file can still yield a coarse image of full size. It must be refused all
                        // the same.
                        return cutTo40Percent(test::libjpegEncoded(test::noisePicture(400, 300), {.progressive = true}));
                    },
                    "cut.jpg", QStringLiteral("The picture's data ends early or is damaged (Premature end of JPEG file)")},
        RefusalCase{"PngCutShort", [] { return cutTo40Percent(encoded(test::noisePicture(400, 300), "png")); },
                    "cut.png", QStringLiteral("The picture's data ends early or is damaged (Unable to read image data)")},
        RefusalCase{"GifCutShort",
                    [] {
                        // A single frame, so the cut falls into the data of the picture that
                        // counts and not into a later frame.
                        const QByteArray gif = test::solidColourGif(64, 48, {kRed.rgb()});
                        return gif.left(gif.size() * 6 / 10);
                    },
                    "cut.gif",
                    QStringLiteral("The picture's data ends early or is damaged (the file ends before the data of its "
                                   "picture does)")},
        // 694 scans of one grey component: each goes over all its blocks.
        RefusalCase{"JpegInTooManyScans",
                    [] {
                        // The expected counts follow 63 * coefficientSteps + 1 for one component.
                        // Here that is 63 * 11 + 1 = 694, above the limit of 500.
                        return test::libjpegEncoded(test::noisePicture(64, 48),
                                                    {.colours = Colours::Grey, .coefficientSteps = 11});
                    },
                    "scans.jpg", QStringLiteral("The picture is stored in 694 scans, more than the 500 a JPEG may have")},
        // 64 scans of 192 megapixels, 3 million blocks each; decoded at an eighth, within the ceiling.
        RefusalCase{"JpegWhoseScansGoOverTooManyBlocks",
                    [] {
                        // With one step there are 64 scans, well under 500, so only the work is
                        // too much: 16000 * 12000 / 64 = 3 million blocks, times 64 scans, is 192
                        // million. The coefficients of one component take 366 MB and stay below
                        // the memory ceiling.
                        return test::withDeclaredSize(
                            test::libjpegEncoded(test::noisePicture(64, 48),
                                                 {.colours = Colours::Grey, .coefficientSteps = 1}),
                            16000, 12000);
                    },
                    "scans.jpg",
                    QStringLiteral("The picture's 64 scans make libjpeg go over 192.0 million blocks, more than the "
                                   "46.9 million a JPEG may take")},
        // Decoded with an alpha channel, then drawn over white into a second bitmap.
        RefusalCase{"TransparentGifAndItsWorkingCopyAboveTheCeiling", [] { return gifHolding(9000, 9000, 2, true); },
                    "huge.gif",
                    QStringLiteral("The picture of 9000 x 9000 pixels (81.0 megapixels) needs 618 MB, more than the 512 "
                                   "MB a picture may take (309 MB of it for the 32-bit copy it is worked on in)")},
        RefusalCase{"SixteenBitPngAndItsWorkingCopyAboveTheCeiling",
                    [] { return pngDeclaring(QImage::Format_RGBX64, 8000, 7700); }, "deep.png",
                    QStringLiteral("The picture of 8000 x 7700 pixels (61.6 megapixels) needs 705 MB, more than the 512 "
                                   "MB a picture may take (235 MB of it for the 32-bit copy it is worked on in)")},
        RefusalCase{"GreyPngAndItsWorkingCopyAboveTheCeiling",
                    [] { return pngDeclaring(QImage::Format_Grayscale8, 11000, 11000); }, "grey.png",
                    QStringLiteral("The picture of 11000 x 11000 pixels (121.0 megapixels) needs 577 MB, more than the "
                                   "512 MB a picture may take (462 MB of it for the 32-bit copy it is worked on in)")},
        RefusalCase{"GifWhoseDataHoldsFewerPixelsThanItDeclares", [] { return gifHolding(4000, 4000, 48 * 48, false); },
                    "made-up.gif",
                    QStringLiteral("The picture's data ends early or is damaged (the data of its picture holds 2304 of "
                                   "its 4000 x 4000 pixels)")},
        RefusalCase{"RunLengthBitmapCutShort",
                    [] {
                        const QByteArray bitmap = test::runLengthBitmap(200, 100, kRed.rgb());
                        // The 60 per cent is taken of the whole file, headers included, so the
                        // rows run out at 56 and not at 60.
                        return bitmap.left(bitmap.size() * 6 / 10);
                    },
                    "cut.bmp",
                    QStringLiteral("The picture's data ends early or is damaged (the run-length data ends at row 56 of "
                                   "100)")},
        // 54 bytes of headers and 400 x 300 rows of 1200 bytes.
        RefusalCase{"BitmapCutShort",
                    [] {
                        // Three bytes a pixel give rows of 1200 bytes, already a multiple of four.
                        // No padding is added, and the total is 300 * 1200 + 54 = 360054.
                        return cutTo40Percent(
                            encoded(test::noisePicture(400, 300).convertToFormat(QImage::Format_RGB888), "bmp"));
                    },
                    "cut.bmp",
                    QStringLiteral("The picture's data ends early or is damaged (the file holds 144021 bytes of the "
                                   "360054 its headers declare)")}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- every kind of JPEG keeps its colours ------------------------------------------------------

struct JpegKindCase {
    const char* name;
    // How the source JPEG is stored: its colour model, chroma, and scans. The output is judged by
    // the colour alone, whatever the layout.
    test::JpegLayout layout;
    QColor colour;
};

void PrintTo(const JpegKindCase& c, std::ostream* os)
{
    *os << c.name;
}

class ResizeImageJpegKinds : public ResizeImageTest, public ::testing::WithParamInterface<JpegKindCase> {};

TEST_P(ResizeImageJpegKinds, KeepTheirColours)
{
    const JpegKindCase& c = GetParam();
    QByteArray data = test::libjpegEncoded(solidPicture(640, 480, c.colour), c.layout);
    ASSERT_TRUE(resizer.ResizeImage(data, QStringLiteral("pic.jpg"), box(450, 370)));
    const QImage result = decodedJpeg(data);
    // 480 * 450 / 640 is exactly 337.5, and the half goes to the even neighbour, 338.
    ASSERT_EQ(result.size(), QSize(450, 338));
    const QColor centre = result.pixelColor(225, 169);
    EXPECT_NEAR(centre.red(), c.colour.red(), 8);
    EXPECT_NEAR(centre.green(), c.colour.green(), 8);
    EXPECT_NEAR(centre.blue(), c.colour.blue(), 8);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResizeImageJpegKinds,
    ::testing::Values(JpegKindCase{"Grey", {.colours = Colours::Grey}, QColor(90, 90, 90)},
                      JpegKindCase{"Rgb", {.colours = Colours::Rgb}, kRed},
                      JpegKindCase{"RgbFullChroma", {.colours = Colours::Rgb, .fullChroma = true}, kRed},
                      JpegKindCase{"Progressive", {.colours = Colours::Rgb, .progressive = true}, kRed},
                      // 192 scans, each coefficient of each component on its own.
                      JpegKindCase{"ProgressiveCoefficientByCoefficient",
                                   {.colours = Colours::Rgb, .coefficientSteps = 1}, kRed},
                      // As Adobe's programs store CMYK, which Qt's reader shows in its colours.
                      JpegKindCase{"InvertedCmyk", {.colours = Colours::InvertedCmyk}, kRed}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- orientation -------------------------------------------------------------------------------

const QColor kTopLeft(220, 20, 20);
// The four colours lie much further apart than the tolerance of the orientation test, so a quarter
// in the wrong place cannot pass for the right one.
const QColor kTopRight(20, 200, 20);
const QColor kBottomLeft(20, 20, 220);
const QColor kBottomRight(240, 240, 240);

// A wide picture in four quarters of their own colours.
QImage quarters(int width, int height)
{
    // QImage leaves the pixels of a new image uninitialised, so the four rectangles together have
    // to cover all of it.
    QImage picture(width, height, QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.fillRect(0, 0, width / 2, height / 2, kTopLeft);
    // The right and lower parts take what is left after halving. A width of 65 would be split into
    // 32 and 33, with no column left unpainted.
    painter.fillRect(width / 2, 0, width - width / 2, height / 2, kTopRight);
    painter.fillRect(0, height / 2, width / 2, height - height / 2, kBottomLeft);
    painter.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, kBottomRight);
    return picture;
}

// The size is that of the upright picture, so orientations 5 to 8 swap 64 x 32 into 32 x 64. With
// 6, a quarter turn clockwise, the stored bottom left quarter ends up at the top left, which is
// why its list begins with kBottomLeft.
struct OrientationCase {
    int orientation;
    QSize size;
    // The colours of the upright picture's quarters: top left, top right, bottom left, bottom right.
    std::array<QColor, 4> corners;
};

void PrintTo(const OrientationCase& c, std::ostream* os)
{
    *os << "Orientation" << c.orientation;
}

class ResizeImageOrientations : public ResizeImageTest, public ::testing::WithParamInterface<OrientationCase> {};

TEST_P(ResizeImageOrientations, TurnThePictureUpright)
{
    const OrientationCase& c = GetParam();
    // The rows are stored as drawn and only the tag says how to turn them. Full chroma keeps the
    // colours from bleeding across the borders of such small quarters.
    QByteArray data =
        test::withExifOrientation(test::libjpegEncoded(quarters(64, 32), {.fullChroma = true}), c.orientation);
    ASSERT_TRUE(resizer.ResizeImage(data, QStringLiteral("phone.jpg"), box(450, 370)));
    const QImage result = decodedJpeg(data);
    ASSERT_EQ(result.size(), c.size);
    const int w = result.width();
    const int h = result.height();
    // The middles of the four quarters, in the order of the corners array. For 64 x 32 they are
    // (16, 8), (48, 8), (16, 24) and (48, 24), away from the borders where JPEG mixes the colours.
    const QPoint centres[] = {{w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}};
    for (int i = 0; i < 4; ++i) {
        const QColor seen = result.pixelColor(centres[i]);
        SCOPED_TRACE(i);
        EXPECT_NEAR(seen.red(), c.corners[size_t(i)].red(), 12);
        EXPECT_NEAR(seen.green(), c.corners[size_t(i)].green(), 12);
        EXPECT_NEAR(seen.blue(), c.corners[size_t(i)].blue(), 12);
    }
}

// The EXIF orientations: how the stored rows are to be turned to stand upright.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResizeImageOrientations,
    ::testing::Values(
        OrientationCase{1, {64, 32}, {kTopLeft, kTopRight, kBottomLeft, kBottomRight}},
        OrientationCase{2, {64, 32}, {kTopRight, kTopLeft, kBottomRight, kBottomLeft}},    // mirrored
        OrientationCase{3, {64, 32}, {kBottomRight, kBottomLeft, kTopRight, kTopLeft}},    // upside down
        OrientationCase{4, {64, 32}, {kBottomLeft, kBottomRight, kTopLeft, kTopRight}},    // flipped
        OrientationCase{5, {32, 64}, {kTopLeft, kBottomLeft, kTopRight, kBottomRight}},    // transposed
        OrientationCase{6, {32, 64}, {kBottomLeft, kTopLeft, kBottomRight, kTopRight}},    // a quarter clockwise
        OrientationCase{7, {32, 64}, {kBottomRight, kTopRight, kBottomLeft, kTopLeft}},    // transversed
        OrientationCase{8, {32, 64}, {kTopRight, kBottomRight, kTopLeft, kBottomLeft}}),   // a quarter anticlockwise
    [](const auto& info) { return "Orientation" + std::to_string(info.param.orientation); });

// A phone held upright: the picture is boxed and watermarked standing, not lying on its side.
TEST_F(ResizeImageTest, APictureIsBoxedAndWatermarkedUpright)
{
    // Stored as 600 x 400 and tagged 6, so it stands upright as 400 x 600.
    const QByteArray phone = test::withExifOrientation(test::libjpegEncoded(quarters(600, 400), {}), 6);
    ImageCopySettings settings = box(450, 370);
    settings.sWatermarkText = QStringLiteral("Qmx Sync");
    QByteArray plain = phone;
    ASSERT_TRUE(resizer.ResizeImage(plain, QStringLiteral("phone.jpg"), settings));
    settings.bWaterMarkEnabled = true;
    QByteArray marked = phone;
    ASSERT_TRUE(resizer.ResizeImage(marked, QStringLiteral("phone.jpg"), settings));
    // Upright, the width of 400 already fits and the height decides: 400 * 370 / 600 = 246.7, so
    // 247. Boxed before turning it would become 450 x 300 and then stand 450 high, above the limit
    // of 370.
    ASSERT_EQ(decodedJpeg(plain).size(), QSize(247, 370));
    // The text of a tall picture runs up its right edge.
    const QRect changed = test::changedArea(decodedJpeg(plain), decodedJpeg(marked));
    ASSERT_FALSE(changed.isEmpty());
    // The text has to stay within the last 32 of the 247 columns, the same margin as the bottom
    // rows of the wide picture.
    EXPECT_GE(changed.left(), 247 - 32);

    // A camera picture decoded at a quarter of its size is turned as well.
    QByteArray camera = test::withExifOrientation(test::flatJpeg(4000, 3000, kShopBlue), 8);
    ASSERT_TRUE(resizer.ResizeImage(camera, QStringLiteral("camera.jpg"), box(450, 370)));
    // Upright the picture is 3000 x 4000, and 3000 * 370 / 4000 is 277.5, which goes to the even
    // 278.
    EXPECT_EQ(decodedJpeg(camera).size(), QSize(278, 370));
}

}  // namespace
}  // namespace qmx

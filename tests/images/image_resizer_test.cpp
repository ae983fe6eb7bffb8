#include "images/image_resizer.h"

#include "platform/qt_printers.h"
#include "test_pictures.h"

#include <QBuffer>
#include <QImageReader>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace qmx {
namespace {

using test::decodedJpeg;
using test::encoded;
using test::solidPicture;

struct LogLine {
    QString message;
    quint32 color;
};

class ResizeImageTest : public ::testing::Test {
protected:
    ImageResizer resizer{[this](const QString& message, quint32 color) { log.append({message, color}); },
                         [this](const QString& text) { progress.append(text); }};
    QList<LogLine> log;
    QStringList progress;

    static ImageCopySettings box(int width, int height)
    {
        ImageCopySettings settings;
        settings.MaxWidth = width;
        settings.MaxHeight = height;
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
    bool resized;
    QSize expected;
    QStringList progress;
};

void PrintTo(const SizeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ResizeImageSizes : public ResizeImageTest, public ::testing::WithParamInterface<SizeCase> {};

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

    const QImage result = decodedJpeg(data);
    ASSERT_FALSE(result.isNull());
    EXPECT_EQ(result.size(), c.expected);
    EXPECT_EQ(progress, c.progress);
    EXPECT_TRUE(log.isEmpty());
}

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
    for (const QString& path : {QStringLiteral("D:\\Images\\Back\\pic.jpg"), QStringLiteral("C:\\Pics/sub\\pic.jpg")}) {
        SCOPED_TRACE(path.toStdString());
        progress.clear();
        QByteArray data = encoded(solidPicture(1000, 500, QColor(200, 60, 30)), "jpeg");
        ASSERT_TRUE(resizer.ResizeImage(data, path, box(450, 370)));
        EXPECT_EQ(progress, (QStringList{kProcessing, kShrinking}));
    }
}

TEST(FitIntoBox, NeverLoopsOnAnEmptyBoxOrPicture)
{
    EXPECT_EQ(fitIntoBox({1000, 500}, 0, 0), QSize(1000, 500));
    EXPECT_EQ(fitIntoBox({1000, 500}, -5, 370), QSize(1000, 500));
    EXPECT_EQ(fitIntoBox({0, 0}, 450, 370), QSize(0, 0));
}

// Nearest-pixel sampling of a one-pixel checkerboard gives black or white; averaging the
// area each target pixel covers gives an even grey.
TEST_F(ResizeImageTest, ShrinkAveragesTheArea)
{
    QImage board(400, 400, QImage::Format_RGB32);
    for (int y = 0; y < board.height(); ++y) {
        for (int x = 0; x < board.width(); ++x)
            board.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    }
    QByteArray data = encoded(board, "png");
    ASSERT_TRUE(resizer.ResizeImage(data, QStringLiteral("board.png"), box(100, 100)));

    const QImage result = decodedJpeg(data);
    ASSERT_EQ(result.size(), QSize(100, 100));
    for (int y = 0; y < result.height(); y += 7) {
        for (int x = 0; x < result.width(); x += 7)
            ASSERT_NEAR(qGray(result.pixel(x, y)), 128, 12) << x << "," << y;
    }
}

// ---- formats -----------------------------------------------------------------------------------

struct FormatCase {
    const char* name;
    std::function<QByteArray()> picture;
};

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.name;
}

class ResizeImageFormats : public ResizeImageTest, public ::testing::WithParamInterface<FormatCase> {};

const QColor kRed(220, 20, 20);

QByteArray bmp24()
{
    QImage image = solidPicture(64, 48, kRed).convertToFormat(QImage::Format_RGB888);
    return encoded(image, "bmp");
}

TEST_P(ResizeImageFormats, ComeOutAsJpeg)
{
    QByteArray data = GetParam().picture();
    ASSERT_FALSE(data.isEmpty());
    ASSERT_TRUE(resizer.ResizeImage(data, QStringLiteral("pic"), box(450, 370)));

    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    EXPECT_EQ(QImageReader::imageFormat(&buffer), QByteArray("jpeg"));
    const QImage result = decodedJpeg(data);
    ASSERT_EQ(result.size(), QSize(64, 48));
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
                      FormatCase{"Bmp24", [] {
                          const QByteArray bytes = bmp24();
                          // Bits per pixel of the bitmap header.
                          return bytes.size() > 29 && bytes[28] == 24 ? bytes : QByteArray();
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResizeImageTest, TransparentPartsComeOutWhite)
{
    QImage picture(40, 40, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    QByteArray data = encoded(picture, "png");
    ASSERT_TRUE(resizer.ResizeImage(data, QStringLiteral("logo.png"), box(450, 370)));
    EXPECT_GT(qGray(decodedJpeg(data).pixel(20, 20)), 245);
}

// ---- quality and watermark ---------------------------------------------------------------------

TEST_F(ResizeImageTest, QualityChangesTheSizeNotTheDimensions)
{
    QImage noise(300, 240, QImage::Format_RGB32);
    QRandomGenerator random(42);
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, random.generate() | 0xFF000000u);
    }
    const QByteArray original = encoded(noise, "png");
    QByteArray low = original;
    QByteArray high = original;
    ImageCopySettings settings = box(200, 200);
    settings.Compression = 88;
    ASSERT_TRUE(resizer.ResizeImage(low, QStringLiteral("noise.png"), settings));
    settings.Compression = 95;
    ASSERT_TRUE(resizer.ResizeImage(high, QStringLiteral("noise.png"), settings));

    EXPECT_EQ(decodedJpeg(low).size(), QSize(200, 160));
    EXPECT_EQ(decodedJpeg(high).size(), QSize(200, 160));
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
    settings.sWatermarkText = QStringLiteral("Qmx Sync");
    ASSERT_TRUE(resizer.ResizeImage(plain, QStringLiteral("pic.png"), settings));
    settings.bWaterMarkEnabled = true;
    ASSERT_TRUE(resizer.ResizeImage(marked, QStringLiteral("pic.png"), settings));

    const QRect changed = test::changedArea(decodedJpeg(plain), decodedJpeg(marked));
    ASSERT_FALSE(changed.isEmpty());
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
    EXPECT_EQ(marked, plain);
}

// ---- bad input ---------------------------------------------------------------------------------

struct BadInputCase {
    const char* name;
    QByteArray data;
};

void PrintTo(const BadInputCase& c, std::ostream* os)
{
    *os << c.name;
}

class ResizeImageBadInput : public ResizeImageTest, public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(ResizeImageBadInput, FailsWithOneRedLineAndKeepsTheBytes)
{
    QByteArray data = GetParam().data;
    EXPECT_FALSE(resizer.ResizeImage(data, QStringLiteral("broken.jpg"), box(450, 370)));
    EXPECT_EQ(data, GetParam().data);
    ASSERT_EQ(log.size(), 1);
    // No step is under way while the picture is decoded.
    EXPECT_EQ(log[0].message, QStringLiteral("Image Processing Exception during  - exception: ERROR: Unsupported Image format!"));
    EXPECT_EQ(log[0].color, LogColor::Red);
    EXPECT_TRUE(progress.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResizeImageBadInput,
    ::testing::Values(BadInputCase{"TextFile", QByteArray("Item;Description\n1001;Blue mug\n")},
                      BadInputCase{"EmptyFile", QByteArray()},
                      BadInputCase{"PngSignatureOnly", QByteArray("\x89PNG\r\n\x1a\n", 8)},
                      BadInputCase{"JpegHeaderOnly", encoded(solidPicture(64, 48, kRed), "jpeg").left(40)},
                      BadInputCase{"BitmapHeaderOnly", QByteArray("BM\x36\x00\x00\x00", 6)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qmx

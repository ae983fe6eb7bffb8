#include "images/image_resizer.h"

#include "platform/qt_printers.h"
#include "large_jpeg.h"
#include "test_pictures.h"

#include <QBuffer>
#include <QImageReader>
#include <QRandomGenerator>
#include <cmath>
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

// ---- large pictures ----------------------------------------------------------------------------

// The size and colour of a JPEG too large for Qt's own limit, read at 1/8 of its size.
struct JpegFacts {
    QSize size;
    QColor centre;
};

JpegFacts jpegFacts(const QByteArray& bytes)
{
    QSize size;
    const QImage small = decodedJpeg(bytes, 8, &size);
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

class ResizeImageLarge : public ResizeImageTest, public ::testing::WithParamInterface<LargeCase> {
protected:
    // Made once: a flat JPEG costs a row of memory to write, but time for every pixel.
    static const QByteArray& picture(const QSize& size)
    {
        static QMap<QPair<int, int>, QByteArray> made;
        const QPair<int, int> key(size.width(), size.height());
        if (!made.contains(key))
            made.insert(key, test::flatJpeg(size.width(), size.height(), kShopBlue));
        return made[key];
    }
};

TEST_P(ResizeImageLarge, IsShrunkOrKeptAsFromACamera)
{
    QByteArray data = picture(GetParam().picture);
    ASSERT_EQ(jpegFacts(data).size, GetParam().picture);
    ImageCopySettings settings = box(GetParam().maxWidth, 370);
    ASSERT_TRUE(resizer.ResizeImage(data, QStringLiteral("camera.jpg"), settings))
        << (log.isEmpty() ? std::string() : log[0].message.toStdString());
    const JpegFacts result = jpegFacts(data);
    EXPECT_EQ(result.size, GetParam().expected);
    EXPECT_NEAR(result.centre.red(), kShopBlue.red(), 3);
    EXPECT_NEAR(result.centre.green(), kShopBlue.green(), 3);
    EXPECT_NEAR(result.centre.blue(), kShopBlue.blue(), 3);
    EXPECT_TRUE(log.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResizeImageLarge,
    ::testing::Values(LargeCase{"Kept45Megapixels", {8200, 5500}, 0, {8200, 5500}},
                      LargeCase{"Shrunk45Megapixels", {8200, 5500}, 450, {450, 302}},
                      LargeCase{"Shrunk100Megapixels", {12500, 8000}, 450, {450, 288}},
                      // Above what a bitmap may take, but decoded at an eighth of it.
                      LargeCase{"Shrunk150Megapixels", {15000, 10000}, 450, {450, 300}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResizeImageLarge, APictureAboveTheCeilingIsRefusedWithItsSize)
{
    const QByteArray original = picture({15000, 10000});
    QByteArray data = original;
    EXPECT_FALSE(resizer.ResizeImage(data, QStringLiteral("camera.jpg"), box(0, 0)));
    EXPECT_EQ(data, original);
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].message, QStringLiteral("Image Processing Exception during  - exception: ERROR: The picture of "
                                             "15000 x 10000 pixels (150.0 megapixels) needs 573 MB, more than the "
                                             "512 MB a picture may take"));
    EXPECT_EQ(log[0].color, LogColor::Red);
}

// A JPEG decoded at a reduced size comes out as the area-averaging shrink of the whole picture.
TEST_F(ResizeImageTest, AReducedDecodeKeepsTheShrinkOfTheWholePicture)
{
    // Smooth like a photo, with detail finer than the shrunk picture's pixels.
    QImage gradient(4096, 2730, QImage::Format_RGB32);
    for (int y = 0; y < gradient.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(gradient.scanLine(y));
        for (int x = 0; x < gradient.width(); ++x)
            line[x] = qRgb(x * 255 / 4095, y * 255 / 2729, 128 + int(60 * std::sin(x / 37.0) * std::cos(y / 53.0)));
    }
    QByteArray data = encoded(gradient, "jpeg", 95);
    const QImage whole = decodedJpeg(data);
    ASSERT_FALSE(whole.isNull());
    ASSERT_TRUE(resizer.ResizeImage(data, QStringLiteral("gradient.jpg"), box(450, 370)));
    const QImage shrunk = decodedJpeg(data);
    ASSERT_EQ(shrunk.size(), QSize(450, 300));
    const QImage reference =
        decodedJpeg(encoded(whole.scaled(450, 300, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), "jpeg", 88));
    qint64 difference = 0;
    for (int y = 0; y < shrunk.height(); ++y) {
        for (int x = 0; x < shrunk.width(); ++x) {
            const QRgb a = shrunk.pixel(x, y);
            const QRgb b = reference.pixel(x, y);
            difference += qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
        }
    }
    EXPECT_LT(double(difference) / (450.0 * 300 * 3), 1.0);
}

}  // namespace
}  // namespace qmx

#include "images/watermark.h"

#include "test_pictures.h"

#include <gtest/gtest.h>

namespace qmx {
namespace {

// A colour no black, white or grey text pixel can take.
const QColor kBackground(40, 160, 90);

int countPixels(const QImage& image, const QRect& area, const std::function<bool(QColor)>& test)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            count += test(image.pixelColor(x, y)) ? 1 : 0;
    }
    return count;
}

bool isWhite(QColor c)
{
    return c.red() > 240 && c.green() > 240 && c.blue() > 240;
}

bool isDark(QColor c)
{
    return c.red() < 60 && c.green() < 60 && c.blue() < 60;
}

struct PlacementCase {
    const char* name;
    int width;
    int height;
    bool upRightEdge;
    int dotsPerInch;  // declared by the picture file; the text size must not follow it
};

void PrintTo(const PlacementCase& c, std::ostream* os)
{
    *os << c.name;
}

class WatermarkPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(WatermarkPlacement, FollowsThePictureShape)
{
    const PlacementCase& c = GetParam();
    QImage picture = test::solidPicture(c.width, c.height, kBackground);
    picture.setDotsPerMeterX(qRound(c.dotsPerInch / 0.0254));
    picture.setDotsPerMeterY(qRound(c.dotsPerInch / 0.0254));
    const QImage before = picture;

    drawWatermark(picture, QStringLiteral("WWW"), false);

    const QRect text = test::changedArea(before, picture);
    ASSERT_FALSE(text.isEmpty());
    // Three letters at screen size are some 30 pixels long; at the file's 300 dpi they would
    // be over a hundred.
    if (c.upRightEdge) {
        // In the last 15 columns (one more for the halo), starting at the bottom corner and
        // running up.
        EXPECT_GE(text.left(), c.width - 16);
        EXPECT_GE(text.bottom(), c.height - 4);
        EXPECT_GT(text.height(), text.width());
        EXPECT_LE(text.height(), 45);
    } else {
        EXPECT_GE(text.top(), c.height - 16);
        EXPECT_LE(text.left(), 3);
        EXPECT_GT(text.width(), text.height());
        EXPECT_LE(text.width(), 60);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WatermarkPlacement,
                         ::testing::Values(PlacementCase{"Tall", 100, 200, true, 96},
                                           // 130 / 1.3 is 100: as tall as it must be.
                                           PlacementCase{"TallAtTheLimit", 100, 130, true, 96},
                                           PlacementCase{"JustBelowTheLimit", 100, 129, false, 96},
                                           PlacementCase{"Wide", 200, 100, false, 96},
                                           PlacementCase{"TallAt300Dpi", 100, 200, true, 300},
                                           PlacementCase{"WideAt300Dpi", 200, 100, false, 300}),
                         [](const auto& info) { return std::string(info.param.name); });

// Block mode covers the text cell with white; the halo leaves the picture between the letters.
TEST(Watermark, BlockModeHidesThePictureBehindTheTextHaloModeDoesNot)
{
    const QImage before = test::solidPicture(200, 100, kBackground);
    const auto isBackground = [](QColor c) { return c == kBackground; };

    QImage halo = before;
    drawWatermark(halo, QStringLiteral("Qmx Sync"), false);
    const QRect haloText = test::changedArea(before, halo);
    ASSERT_FALSE(haloText.isEmpty());
    EXPECT_GT(countPixels(halo, haloText, isBackground), 0);
    EXPECT_GT(countPixels(halo, haloText, isWhite), 0);
    EXPECT_GT(countPixels(halo, haloText, isDark), 0);

    QImage block = before;
    drawWatermark(block, QStringLiteral("Qmx Sync"), true);
    const QRect blockText = test::changedArea(before, block);
    ASSERT_FALSE(blockText.isEmpty());
    EXPECT_EQ(countPixels(block, blockText, isBackground), 0);
    EXPECT_GT(countPixels(block, blockText, isWhite), blockText.width() * blockText.height() / 2);
    EXPECT_GT(countPixels(block, blockText, isDark), 0);
}

TEST(Watermark, EmptyTextDrawsNothing)
{
    for (const bool blockMode : {false, true}) {
        QImage picture = test::solidPicture(100, 200, kBackground);
        drawWatermark(picture, QString(), blockMode);
        EXPECT_TRUE(test::changedArea(test::solidPicture(100, 200, kBackground), picture).isEmpty()) << blockMode;
    }
}

}  // namespace
}  // namespace qmx

/*
 * Feeds cut and damaged picture files to the bitmap and GIF readers and checks that each input is
 * either loaded within the pixel limit or refused with a message. Each test builds one well-formed
 * sample; fuzz derives the bad inputs from it and passes them one by one to loadOrRefuse.
 */
#include "images/readers/lzr_format.h"
#include "images/readers/picture_input.h"
#include "images/readers/sgif_bitmap.h"
#include "picture_samples.h"
#include "platform/exception.h"

#include <QBuffer>
#include <gtest/gtest.h>
#include <random>

namespace qmx {
namespace {

// Loads the bytes; a refusal is a QmxException with a message, anything else fails the test.
template <typename Bitmap>
void loadOrRefuse(const QByteArray& data, const char* what)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    Bitmap bitmap;
    try {
        bitmap.LoadFromStream(buffer);
    } catch (const QmxException& e) {
        EXPECT_FALSE(e.message().isEmpty()) << what;
        return;
    } catch (const std::exception& e) {
        ADD_FAILURE() << what << ": " << e.what();
        return;
    }
    // Widened to 64 bits before multiplying, so a huge size cannot wrap round and pass. An empty
    // picture counts 0 pixels and is accepted.
    EXPECT_LE(qint64(bitmap.image().width()) * bitmap.image().height(), MaxPicturePixels) << what;
}

template <typename Bitmap>
void fuzz(const QByteArray& sample)
{
    // Every cut (in steps, for the larger samples), then damaged copies of single to several bits.
    const qsizetype step = std::max<qsizetype>(1, sample.size() / 400);
    for (qsizetype length = 0; length < sample.size(); length += step)
        loadOrRefuse<Bitmap>(sample.first(length), "cut");

    // The fixed seed repeats the same damage on each run, so a failure can be reproduced.
    std::mt19937 random(20240611);
    for (int round = 0; round < 600; ++round) {
        QByteArray damaged = sample;
        const int flips = 1 + int(random() % 4);
        for (int i = 0; i < flips; ++i) {
            // The sample must not be empty, as the position is a remainder by its size. Two flips
            // may hit the same bit and cancel out.
            const qsizetype at = qsizetype(random() % quint32(damaged.size()));
            damaged[at] = char(damaged[at] ^ (1 << (random() % 8)));
        }
        loadOrRefuse<Bitmap>(damaged, "bit flip");
    }
}

const QByteArray plainBitmap = test::bitmapFile(test::patternPicture(120, 100));  // two pieces

TEST(ReaderFuzzing, PlainBitmap)
{
    fuzz<TUniBitmap>(test::bitmapFile(test::patternPicture(23, 9)));
}

TEST(ReaderFuzzing, IndexedBitmap)
{
    fuzz<TUniBitmap>(test::bitmapFile(test::patternPicture(31, 7).convertToFormat(QImage::Format_Indexed8)));
}

TEST(ReaderFuzzing, LzrStream)
{
    fuzz<TUniBitmap>(encodeLZRStream(plainBitmap));
}

TEST(ReaderFuzzing, BmpLzrFile)
{
    fuzz<TUniBitmap>(encodeBMPLZRFile(plainBitmap));
}

TEST(ReaderFuzzing, Gif)
{
    QByteArray pixels;
    for (int i = 0; i < 40 * 30; ++i)
        pixels.append(char((i / 7 + i % 5) % 16));
    test::GifImage interlaced;
    interlaced.width = 40;
    interlaced.height = 30;
    interlaced.pixels = pixels;
    interlaced.interlaced = true;
    interlaced.localPalette = true;
    interlaced.transparentIndex = 2;
    // Between them the two images cover both row orders and both kinds of colour table.
    test::GifImage plain = interlaced;
    plain.interlaced = false;
    plain.localPalette = false;
    fuzz<TSGIFBitmap>(test::gifFile({interlaced, plain}, 50, 40));
}

}  // namespace
}  // namespace qmx

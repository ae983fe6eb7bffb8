/*
 * Makes the JPEG files that picture tests read. One shared routine drives libjpeg into a memory
 * buffer; two encoders give it a colour space, a setup step and a function that fills a row. Two
 * further functions work on finished JPEG bytes without decoding them: one overwrites the size in
 * the frame header, the other inserts an EXIF segment. They take and return byte arrays, so their
 * results can be chained.
 */
#include "jpeg_fixtures.h"

#include <QtEndian>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <stdexcept>
#include <vector>

namespace qmx::test {
namespace {

// Runs a compression into memory: setUp chooses the layout after the defaults, rows gives
// each row in the input colour space.
template <typename SetUp, typename Rows>
QByteArray compressed(int width, int height, int components, J_COLOR_SPACE space, SetUp setUp, Rows rows)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it. The standard one prints a fatal error and ends the process, so no error return
    // is checked below.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* output = nullptr;
    unsigned long size = 0;
    // Starting from a null pointer and size 0 makes libjpeg allocate the buffer and enlarge it as
    // needed; the caller owns it afterwards.
    jpeg_mem_dest(&info, &output, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    info.in_color_space = space;
    // Reads the input colour space set just above, and resets sampling and scan script. That is
    // why setUp runs after it: changes made earlier would be lost.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    setUp(info);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(size_t(width) * size_t(components));
    JSAMPROW rowPointer[1] = {row.data()};
    while (info.next_scanline < info.image_height) {
        // The same row buffer is used throughout, so rows must fill it completely. The row number
        // is taken before the write, which advances next_scanline.
        rows(int(info.next_scanline), row.data());
        jpeg_write_scanlines(&info, rowPointer, 1);
    }
    // Flushes the last data and sets output and size to their final values; before this call
    // neither can be relied on.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray bytes(reinterpret_cast<const char*>(output), qsizetype(size));
    // Freed with std::free because libjpeg allocated it with malloc; the QByteArray above has its
    // own copy.
    std::free(output);
    return bytes;
}

}  // namespace

QByteArray flatJpeg(int width, int height, QColor colour)
{
    return compressed(width, height, 3, JCS_RGB, [](jpeg_compress_struct&) {},
                      [&](int, unsigned char* row) {
                          for (int x = 0; x < width; ++x) {
                              row[size_t(x) * 3] = static_cast<unsigned char>(colour.red());
                              row[size_t(x) * 3 + 1] = static_cast<unsigned char>(colour.green());
                              row[size_t(x) * 3 + 2] = static_cast<unsigned char>(colour.blue());
                          }
                      });
}

QByteArray libjpegEncoded(const QImage& picture, const JpegLayout& layout)
{
    using Colours = JpegLayout::Colours;
    // RGB32 gives one QRgb per pixel, which the cast of the scan line below depends on.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    // Read by libjpeg until the compression ends.
    std::vector<jpeg_scan_info> script;
    const int components = layout.colours == Colours::Grey ? 1 : layout.colours == Colours::Rgb ? 3 : 4;
    const J_COLOR_SPACE space = layout.colours == Colours::Grey ? JCS_GRAYSCALE
                                : layout.colours == Colours::Rgb ? JCS_RGB
                                                                 : JCS_CMYK;
    const auto setUp = [&](jpeg_compress_struct& info) {
        // By default libjpeg halves the chroma of YCbCr in both directions; factors of 1 for each
        // component keep full resolution.
        if (layout.fullChroma) {
            for (int i = 0; i < info.num_components; ++i)
                info.comp_info[i].h_samp_factor = info.comp_info[i].v_samp_factor = 1;
        }
        if (layout.progressive)
            jpeg_simple_progression(&info);
        // Replaces the script of jpeg_simple_progression if both options are set. With 3 steps a
        // coefficient is sent first without its 2 lowest bits, then refined from bit 2 to 1 and
        // from 1 to 0: three scans, hence 1 + 63 x 3 = 190 for a component.
        if (layout.coefficientSteps > 0) {
            for (int component = 0; component < info.num_components; ++component) {
                // The DC scan comes first, since libjpeg refuses AC scans of a component that has
                // had none.
                script.push_back({1, {component}, 0, 0, 0, 0});
                const int lowest = layout.coefficientSteps - 1;
                for (int k = 1; k < DCTSIZE2; ++k) {
                    script.push_back({1, {component}, k, k, 0, lowest});
                    for (int bit = lowest; bit > 0; --bit)
                        script.push_back({1, {component}, k, k, bit, bit - 1});
                }
            }
            // Taken only when the script is complete, as a later push_back could move its storage.
            info.scan_info = script.data();
            info.num_scans = int(script.size());
        }
    };
    return compressed(rgb.width(), rgb.height(), components, space, setUp, [&](int y, unsigned char* row) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const int r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
            unsigned char* out = row + size_t(x) * size_t(components);
            if (layout.colours == Colours::Grey) {
                // qGray weighs the channels 11:16:5, so pure red becomes 255 x 11 / 32 = 87.
                out[0] = static_cast<unsigned char>(qGray(line[x]));
            } else if (layout.colours == Colours::Rgb) {
                out[0] = static_cast<unsigned char>(r);
                out[1] = static_cast<unsigned char>(g);
                out[2] = static_cast<unsigned char>(b);
            } else {
                // No black ink: cyan, magenta and yellow make the colour; stored as 255 - ink.
                out[0] = static_cast<unsigned char>(r);
                out[1] = static_cast<unsigned char>(g);
                out[2] = static_cast<unsigned char>(b);
                out[3] = 255;
            }
        }
    });
}

// Walks from segment to segment and overwrites the first frame header's two size fields. Throws if
// it meets a byte that is not a marker start, or the end, before such a header.
QByteArray withDeclaredSize(QByteArray jpeg, int width, int height)
{
    // The segments after the start of image, up to the frame header (SOF0 to SOF15 but the
    // Huffman, arithmetic and restart tables that share their codes).
    for (qsizetype at = 2; at + 9 < jpeg.size();) {
        if (uchar(jpeg[at]) != 0xFF)
            break;
        const uchar marker = uchar(jpeg[at + 1]);
        // C4 and CC introduce coding tables and C8 is reserved, so none of the three carries a
        // size.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // Marker, length and one precision byte take 5 bytes; height then comes before width,
            // both big-endian.
            qToBigEndian<quint16>(quint16(height), jpeg.data() + at + 5);
            qToBigEndian<quint16>(quint16(width), jpeg.data() + at + 7);
            return jpeg;
        }
        // The length counts its own two bytes but not the marker: a segment of length 16 at 2
        // leads to 20.
        at += 2 + qFromBigEndian<quint16>(jpeg.constData() + at + 2);
    }
    throw std::runtime_error("the JPEG has no frame header");
}

QByteArray withExifOrientation(const QByteArray& jpeg, int orientation)
{
    // A little-endian TIFF structure with one entry in its first directory: Orientation
    // (0x0112), a SHORT, count 1.
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    const auto put16 = [&](int value) {
        tiff.append(char(value & 0xFF)).append(char((value >> 8) & 0xFF));
    };
    const auto put32 = [&](int value) {
        put16(value & 0xFFFF);
        put16((value >> 16) & 0xFFFF);
    };
    put16(1);
    put16(0x0112);
    put16(3);
    put32(1);
    put16(orientation);
    // Fills up the entry's four-byte value field, of which a SHORT uses the first two.
    put16(0);
    put32(0);  // no further directory
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    // Unlike the TIFF data, the segment length is big-endian, and it includes its own two bytes:
    // 26 bytes of TIFF and 6 of prefix give 34, written as 00 22.
    segment.append(char((payload.size() + 2) >> 8)).append(char((payload.size() + 2) & 0xFF)).append(payload);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

}  // namespace qmx::test

/*
 * Encodes a picture of a single colour with libjpeg into memory and hands back the bytes. The
 * pixel row is filled once and then passed to the encoder again for each line of the height.
 */
#include "large_jpeg.h"

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <vector>

namespace qmx::test {

QByteArray flatJpeg(int width, int height, QColor colour)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* output = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the buffer itself, as it is given a null pointer and size 0, so it has to
    // be released with std::free after copying.
    jpeg_mem_dest(&info, &output, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(size_t(width) * 3);
    for (int x = 0; x < width; ++x) {
        row[size_t(x) * 3] = static_cast<unsigned char>(colour.red());
        row[size_t(x) * 3 + 1] = static_cast<unsigned char>(colour.green());
        row[size_t(x) * 3 + 2] = static_cast<unsigned char>(colour.blue());
    }
    JSAMPROW rows[1] = {row.data()};
    while (info.next_scanline < info.image_height)
        jpeg_write_scanlines(&info, rows, 1);
    // Completes the output and its size, so the copy must come later.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray bytes(reinterpret_cast<const char*>(output), qsizetype(size));
    std::free(output);
    return bytes;
}

}  // namespace qmx::test

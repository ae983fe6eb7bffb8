#include "images/gif_first_picture.h"

#include <array>

namespace qmx {
namespace {

constexpr int kMaxCodes = 4096;
constexpr int kMaxCodeBits = 12;

// The data sub-blocks of a picture read as one stream of codes, least significant bit first.
class CodeReader {
public:
    CodeReader(const QByteArray& data, qsizetype at) : m_data(data), m_at(at) {}

    // The next code of the width; -1 when the sub-blocks end first.
    int next(int width)
    {
        while (m_bits < width) {
            if (m_left == 0) {
                m_left = byte();
                if (m_left <= 0)
                    return -1;
            }
            const int value = byte();
            if (value < 0)
                return -1;
            --m_left;
            m_buffer |= quint32(value) << m_bits;
            m_bits += 8;
        }
        const int code = int(m_buffer & ((1u << width) - 1));
        m_buffer >>= width;
        m_bits -= width;
        return code;
    }

private:
    int byte() { return m_at < m_data.size() ? int(uchar(m_data[m_at++])) : -1; }

    const QByteArray& m_data;
    qsizetype m_at;
    int m_left = 0;
    quint32 m_buffer = 0;
    int m_bits = 0;
};

// The pixels the codes stand for, counted up to `wanted`: each code adds the length of its
// string, which is all the count needs of the table.
qint64 pixelsOfCodes(CodeReader& codes, int minimumCodeSize, qint64 wanted)
{
    if (minimumCodeSize < 2 || minimumCodeSize > 8)
        return 0;
    const int clear = 1 << minimumCodeSize;
    const int end = clear + 1;
    std::array<qint64, kMaxCodes> length{};
    for (int code = 0; code < clear; ++code)
        length[size_t(code)] = 1;
    int width = minimumCodeSize + 1;
    int free = clear + 2;
    int previous = -1;
    qint64 pixels = 0;
    while (pixels < wanted) {
        const int code = codes.next(width);
        if (code < 0 || code == end)
            break;
        if (code == clear) {
            width = minimumCodeSize + 1;
            free = clear + 2;
            previous = -1;
            continue;
        }
        // A code beyond the table, or the next free one with no previous string to make it of.
        if (code > free || (code == free && previous < 0))
            break;
        pixels += code == free ? length[size_t(previous)] + 1 : length[size_t(code)];
        if (previous >= 0 && free < kMaxCodes) {
            length[size_t(free)] = length[size_t(previous)] + 1;
            if (++free == 1 << width && width < kMaxCodeBits)
                ++width;
        }
        previous = code;
    }
    return pixels;
}

}  // namespace

GifFirstPicture gifFirstPicture(const QByteArray& data)
{
    GifFirstPicture picture;
    qsizetype at = 0;
    const auto byteAt = [&](qsizetype where) { return where < data.size() ? int(uchar(data[where])) : -1; };
    const auto next = [&]() { return byteAt(at++); };
    const auto skipColourTable = [&](int flags) {
        if (flags >= 0 && (flags & 0x80))
            at += 3 * (qsizetype(1) << ((flags & 7) + 1));
    };
    // The data sub-blocks up to the empty one that ends them; false when the file ends first.
    const auto skipSubBlocks = [&]() {
        for (int length = next(); length != 0; length = next()) {
            if (length < 0)
                return false;
            at += length;
        }
        return true;
    };
    const QString cut = QStringLiteral("the file ends before the data of its picture does");
    at = 10;
    const int screenFlags = next();
    at = 13;
    skipColourTable(screenFlags);
    for (;;) {
        const int introducer = next();
        if (introducer == 0x21) {
            // A graphic control extension: its flags, after the sub-block's length, mark the
            // transparent colour; the last one before the picture counts.
            if (next() == 0xF9 && byteAt(at) >= 1)
                picture.transparent = (byteAt(at + 1) & 1) != 0;
            if (!skipSubBlocks()) {
                picture.damage = cut;
                return picture;
            }
        } else if (introducer == 0x2C) {
            const qint64 width = byteAt(at + 4) | (byteAt(at + 5) << 8);
            const qint64 height = byteAt(at + 6) | (byteAt(at + 7) << 8);
            at += 8;
            skipColourTable(next());
            const int minimumCodeSize = next();
            const qsizetype codesAt = at;
            if (!skipSubBlocks()) {
                picture.damage = cut;
                return picture;
            }
            CodeReader codes(data, codesAt);
            const qint64 pixels = pixelsOfCodes(codes, minimumCodeSize, width * height);
            if (pixels < width * height)
                picture.damage = QStringLiteral("the data of its picture holds %1 of its %2 x %3 pixels")
                                     .arg(pixels)
                                     .arg(width)
                                     .arg(height);
            return picture;
        } else {
            if (introducer < 0)
                picture.damage = cut;
            return picture;
        }
    }
}

}  // namespace qmx

#include "images/readers/sgif.h"

#include "images/readers/picture_input.h"

#include <QIODevice>
#include <QtEndian>
#include <algorithm>
#include <optional>

namespace qmx {
namespace {
constexpr int MaxCodes = 4096;
constexpr int MaxCodeLength = 12;

[[noreturn]] void fail(int code)
{
    throw EGIFException(GifError(code));
}

// The file's bytes, taken from the front.
class ByteSource {
public:
    explicit ByteSource(const QByteArray& data) : m_data(data) {}

    bool atEnd() const { return m_at >= m_data.size(); }
    qsizetype left() const { return m_data.size() - m_at; }
    quint8 next() { return quint8(m_data[m_at++]); }
    // The next count bytes, or nothing when fewer are left.
    std::optional<QByteArrayView> take(qsizetype count)
    {
        if (left() < count)
            return std::nullopt;
        const QByteArrayView bytes = QByteArrayView(m_data).sliced(m_at, count);
        m_at += count;
        return bytes;
    }
    void skip(qsizetype count) { m_at += std::min(count, left()); }
    // Sub-blocks up to a zero-length one or the end of the data.
    void skipSubBlocks()
    {
        while (!atEnd()) {
            const quint8 length = next();
            if (length == 0)
                return;
            skip(length);
        }
    }

private:
    const QByteArray& m_data;
    qsizetype m_at = 0;
};

void readColourTable(ByteSource& source, int flags, std::array<QRgb, 256>& palette)
{
    const int entries = 1 << ((flags & 7) + 1);
    const auto table = source.take(3 * entries);
    if (!table)
        fail(GifBadRead);
    for (int i = 0; i < entries; ++i)
        palette[i] = qRgb(quint8((*table)[3 * i]), quint8((*table)[3 * i + 1]), quint8((*table)[3 * i + 2]));
}

// Codes read least-significant bit first from the image's data sub-blocks.
class CodeReader {
public:
    explicit CodeReader(ByteSource& source) : m_source(source) {}

    int read(int length)
    {
        while (m_bits < length) {
            if (m_blockLeft == 0) {
                // A zero-length or short sub-block before the end code.
                const quint8 blockLength = m_source.atEnd() ? 0 : m_source.next();
                if (blockLength == 0 || m_source.left() < blockLength)
                    fail(GifUnexpectedEnd);
                m_blockLeft = blockLength;
            }
            m_buffer |= quint32(m_source.next()) << m_bits;
            m_bits += 8;
            --m_blockLeft;
        }
        const int code = int(m_buffer & ((1u << length) - 1));
        m_buffer >>= length;
        m_bits -= length;
        return code;
    }

private:
    ByteSource& m_source;
    quint32 m_buffer = 0;
    int m_bits = 0;
    int m_blockLeft = 0;
};

// Places decoded pixels into rows, in display order or in the interlace order of passes.
class RowSink {
public:
    RowSink(int width, int height, bool interlaced, QList<TSGIF::Row>& rows)
        : m_width(width), m_height(height), m_interlaced(interlaced), m_rows(rows)
    {
        m_current.reserve(width);
    }

    void put(quint8 index)
    {
        if (m_row >= m_height)
            return;  // pixels beyond the last row have nowhere to go
        m_current.append(char(index));
        if (m_current.size() < m_width)
            return;
        m_rows.append({m_row, m_current});
        m_current.clear();
        advance();
    }

private:
    void advance()
    {
        static constexpr int starts[] = {0, 4, 2, 1};
        static constexpr int steps[] = {8, 8, 4, 2};
        if (!m_interlaced) {
            ++m_row;
            return;
        }
        m_row += steps[m_pass];
        while (m_row >= m_height && m_pass < 3)
            m_row = starts[++m_pass];
    }

    int m_width;
    int m_height;
    bool m_interlaced;
    QList<TSGIF::Row>& m_rows;
    QByteArray m_current;
    int m_row = 0;
    int m_pass = 0;
};

void decodeLZW(ByteSource& source, int minimumCodeSize, RowSink& sink)
{
    if (minimumCodeSize < 2 || minimumCodeSize > 8)
        fail(GifBadSymbolSize);
    const int clear = 1 << minimumCodeSize;
    const int end = clear + 1;
    std::array<quint16, MaxCodes> prefix{};
    std::array<quint8, MaxCodes> suffix{};
    std::array<quint8, MaxCodes> first{};
    for (int code = 0; code < clear; ++code)
        first[code] = quint8(code);
    std::array<quint8, MaxCodes> string{};

    CodeReader reader(source);
    int next = clear + 2;
    int length = minimumCodeSize + 1;
    int previous = -1;
    for (;;) {
        const int code = reader.read(length);
        if (code > next)
            fail(GifBadLZWCode);
        if (code == clear) {
            next = clear + 2;
            length = minimumCodeSize + 1;
            previous = -1;
            continue;
        }
        if (code == end)
            return;
        if (code == next && previous < 0)
            fail(GifBadFirstCode);
        if (previous >= 0 && next < MaxCodes) {
            // For the code being defined right now its first byte is the previous string's.
            prefix[next] = quint16(previous);
            suffix[next] = code == next ? first[previous] : first[code];
            first[next] = first[previous];
            ++next;
            if (next == (1 << length) && length < MaxCodeLength)
                ++length;
        }
        int count = 0;
        int at = code;
        for (; at > end; at = prefix[at])
            string[count++] = suffix[at];
        string[count++] = quint8(at);
        while (count > 0)
            sink.put(string[--count]);
        previous = code;
    }
}
}  // namespace

QString GifError(int code)
{
    switch (code) {
    case GifOk: return QStringLiteral("Ok");
    case GifBadFile: return QStringLiteral("Bad File");
    case GifBadRead: return QStringLiteral("Bad Read");
    case GifUnexpectedEnd: return QStringLiteral("Unexpected End");
    case GifBadLZWCode: return QStringLiteral("Bad LZW Code");
    case GifBadFirstCode: return QStringLiteral("Bad First Code");
    case GifFileNotFound: return QStringLiteral("File Not Found");
    case GifBadSymbolSize: return QStringLiteral("Bad Symbol Size");
    default: return QStringLiteral("Unknown");
    }
}

EGIFException::EGIFException(const QString& message, std::source_location where)
    : QmxException(QStringLiteral("EGIFException"), message, where)
{
}

void TSGIF::LoadFromStream(QIODevice& stream)
{
    const QByteArray data = readWholePicture(stream);
    ByteSource source(data);
    const auto header = source.take(13);
    if (!header || !header->startsWith("GIF"))
        fail(GifBadFile);
    std::array<QRgb, 256> palette{};
    const int screenFlags = quint8((*header)[10]);
    if (screenFlags & 0x80)
        readColourTable(source, screenFlags, palette);

    for (;;) {
        if (source.atEnd())
            break;
        const quint8 introducer = source.next();
        if (introducer == 0)
            continue;
        if (introducer == '!') {
            const quint8 label = source.atEnd() ? 0 : source.next();
            switch (label) {
            case 0x01: source.skip(13); source.skipSubBlocks(); break;
            case 0xF9: source.skip(6); break;
            case 0xFE: source.skipSubBlocks(); break;
            case 0xFF: source.skip(12); source.skipSubBlocks(); break;
            default: source.skip(source.atEnd() ? 0 : source.next()); break;
            }
            continue;
        }
        if (introducer != ',')
            break;

        const auto descriptor = source.take(9);
        if (!descriptor)
            fail(GifBadRead);
        const int width = qFromLittleEndian<quint16>(descriptor->data() + 4);
        const int height = qFromLittleEndian<quint16>(descriptor->data() + 6);
        const int flags = quint8((*descriptor)[8]);
        if (width == 0 || height == 0)
            throw EGIFException(QStringLiteral("GIF image of %1 x %2 pixels").arg(width).arg(height));
        if (width > MaxWidth)
            throw EGIFException(QStringLiteral("GIF image %1 pixels wide, more than %2").arg(width).arg(MaxWidth));
        if (qint64(width) * height > MaxPicturePixels)
            throw EGIFException(QStringLiteral("GIF image of %1 x %2 pixels, more than %3")
                                    .arg(width).arg(height).arg(MaxPicturePixels));
        if (flags & 0x80)
            readColourTable(source, flags, palette);
        if (source.atEnd())
            fail(GifBadFile);
        QList<Row> rows;
        RowSink sink(width, height, (flags & 0x40) != 0, rows);
        decodeLZW(source, source.next(), sink);

        m_palette = palette;
        m_width = width;
        m_height = height;
        m_rows = std::move(rows);
        return;
    }
    *this = TSGIF();
}

void TSGIF::SaveToStream(QIODevice& stream) const
{
    constexpr quint32 pixelsAt = 14 + 40 + 256 * 4;
    constexpr quint32 pixelsPerMetre = 143;
    const qsizetype rowBytes = (qsizetype(m_width) + 3) / 4 * 4;
    const qsizetype pixelBytes = rowBytes * m_height;

    QByteArray file(pixelsAt + pixelBytes, '\0');
    char* at = file.data();
    const auto put16 = [&](qsizetype offset, quint16 value) { qToLittleEndian(value, at + offset); };
    const auto put32 = [&](qsizetype offset, quint32 value) { qToLittleEndian(value, at + offset); };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, quint32(file.size()));
    put32(10, pixelsAt);
    put32(14, 40);
    put32(18, quint32(m_width));
    put32(22, quint32(m_height));
    put16(26, 1);
    put16(28, 8);
    put32(34, quint32(pixelBytes));
    put32(38, pixelsPerMetre);
    put32(42, pixelsPerMetre);
    for (int i = 0; i < 256; ++i) {
        const QRgb colour = m_palette[i];
        char* entry = at + 54 + 4 * i;
        entry[0] = char(qBlue(colour));
        entry[1] = char(qGreen(colour));
        entry[2] = char(qRed(colour));
    }
    // Bottom-up: the last row comes first.
    for (const Row& row : m_rows)
        std::copy(row.pixels.cbegin(), row.pixels.cend(), at + pixelsAt + rowBytes * (m_height - 1 - row.number));
    if (stream.write(file) != file.size())
        throw EInOutError(QStringLiteral("Cannot write the decoded GIF: %1").arg(stream.errorString()));
}

}  // namespace qmx

/*
 * Packs and unpacks one piece of data as an LZRW1-KH block: a flag byte, then either the piece
 * itself or groups of up to 16 items, each group led by a 16-bit control word. A control bit of 0
 * marks a literal byte, 1 a back-reference or a run. Compression finds earlier matches through a
 * hash table and falls back to storing; Decompression checks each item against the block's end and
 * the piece limit before using it. Both functions keep their state local.
 */
#include "images/readers/lzrw1kh.h"

#include "platform/exception.h"

#include <algorithm>
#include <array>

namespace qmx {
namespace {
constexpr char FlagCompressed = char(0x40);
constexpr char FlagStored = char(0x80);
constexpr int ItemsPerGroup = 16;
constexpr qsizetype MinRun = 16;
constexpr qsizetype MaxRun = 4095;
// A copy item has 16 bits: 12 for the offset, hence the window of 4096, and 4 for the length less
// 3, hence 3 to 18.
constexpr qsizetype MinMatch = 3;
constexpr qsizetype MaxMatch = 18;
constexpr qsizetype Window = 4096;
// Positions are kept in 16 bits, so a piece must be short enough that no position reaches 65535.
constexpr quint16 EmptySlot = 0xFFFF;

quint8 byteAt(QByteArrayView data, qsizetype at)
{
    return quint8(data[at]);
}

// Reduces three bytes to a slot from 0 to 4095. Different bytes may share a slot, so Compression
// compares the data itself before using a match.
int hashAt(QByteArrayView piece, qsizetype x)
{
    // Key bytes past the end of the piece count as 0.
    const auto key = [&](qsizetype i) -> quint32 { return x + i < piece.size() ? byteAt(piece, x + i) : 0; };
    const quint32 mixed = (((key(0) << 4) ^ key(1)) << 4) ^ key(2);
    return int(((mixed * 40543u) >> 4) & 0xFFF);
}

void putBigEndian16(QByteArray& out, qsizetype at, quint32 value)
{
    out[at] = char((value >> 8) & 0xFF);
    out[at + 1] = char(value & 0xFF);
}

void appendBigEndian16(QByteArray& out, quint32 value)
{
    out.append(char((value >> 8) & 0xFF)).append(char(value & 0xFF));
}

quint32 bigEndian16(QByteArrayView data, qsizetype at)
{
    return (quint32(byteAt(data, at)) << 8) | byteAt(data, at + 1);
}

[[noreturn]] void invalidBlock(const QString& why)
{
    throw QmxException(QStringLiteral("Invalid LZRW1-KH block: %1").arg(why));
}
}  // namespace

QByteArray Compression(QByteArrayView piece)
{
    const qsizetype n = piece.size();
    // A table per call keeps the encoder re-entrant; it is only 8 KB.
    std::array<quint16, 4096> hash;
    hash.fill(EmptySlot);

    QByteArray out;
    out.reserve(n + 8);
    out.append(FlagCompressed);
    // The control word's place is reserved first and filled in when its group is full or the piece
    // ends, as its bits are known only then.
    qsizetype controlAt = out.size();
    out.append(2, '\0');
    quint32 control = 0;
    int items = 0;

    qsizetype x = 0;
    // Stops early once the output is longer than the piece, because the block will be stored
    // anyway.
    while (x < n && out.size() <= n) {
        if (items == ItemsPerGroup) {
            putBigEndian16(out, controlAt, control);
            controlAt = out.size();
            out.append(2, '\0');
            control = 0;
            items = 0;
        }
        bool copyItem = false;

        qsizetype run = 1;
        while (x + run < n && run < MaxRun && piece[x + run] == piece[x])
            ++run;
        // Twenty equal bytes become 0, 0, 4 and the byte. The count less 16 is at most 4079, so
        // its high byte stays below 16 and the first two bytes read as offset 0, which is how the
        // decoder knows a run.
        if (run >= MinRun) {
            out.append('\0');
            appendBigEndian16(out, quint32(run - MinRun));
            out.append(piece[x]);
            x += run;
            copyItem = true;
        } else {
            const int slot = hashAt(piece, x);
            // The old position is read before x replaces it, so the offset x - p is at least 1 and
            // cannot be taken for a run.
            const quint16 p = hash[slot];
            hash[slot] = quint16(x);
            if (p != EmptySlot && x - p < Window) {
                const qsizetype limit = std::min(MaxMatch, n - x);
                qsizetype length = 0;
                // The comparison may run past x into the bytes being matched; the decoder copes by
                // copying one byte at a time.
                while (length < limit && piece[x + length] == piece[p + length])
                    ++length;
                if (length >= MinMatch) {
                    // A match of 5 bytes at x = 10 with p = 4 gives (6 << 4) + 2 = 98.
                    appendBigEndian16(out, quint32(((x - p) << 4) + (length - MinMatch)));
                    x += length;
                    copyItem = true;
                }
            }
            if (!copyItem) {
                out.append(piece[x]);
                ++x;
            }
        }
        control = (control << 1) | (copyItem ? 1u : 0u);
        ++items;
    }
    // Moves the bits of a partly filled group to the top, where the decoder starts reading: three
    // items are shifted by 13.
    putBigEndian16(out, controlAt, control << (ItemsPerGroup - items));

    // Keeps the result to at most one byte more than the piece, which the block length limit of
    // the file formats relies on.
    if (out.size() > n) {
        out.clear();
        out.append(FlagStored).append(piece);
    }
    return out;
}

QByteArray Decompression(QByteArrayView block)
{
    if (block.isEmpty())
        invalidBlock(QStringLiteral("the block is empty"));
    if (block[0] == FlagStored) {
        if (block.size() - 1 > LZRWMaxPiece)
            invalidBlock(QStringLiteral("a stored piece longer than %1 bytes").arg(LZRWMaxPiece));
        return block.sliced(1).toByteArray();
    }
    if (block[0] != FlagCompressed)
        invalidBlock(QStringLiteral("unknown flag %1").arg(byteAt(block, 0)));

    QByteArray out;
    out.reserve(LZRWMaxPiece);
    const auto need = [&](qsizetype pos, qsizetype count) {
        if (block.size() - pos < count)
            invalidBlock(QStringLiteral("an item cut short at byte %1").arg(pos));
    };
    const auto room = [&](qsizetype count) {
        if (out.size() + count > LZRWMaxPiece)
            invalidBlock(QStringLiteral("the piece grows beyond %1 bytes").arg(LZRWMaxPiece));
    };

    qsizetype pos = 1;
    while (pos < block.size()) {
        need(pos, 2);
        quint32 control = bigEndian16(block, pos);
        pos += 2;
        // No item count is stored: the end of the block ends the last group, and its unused
        // control bits are ignored.
        for (int item = 0; item < ItemsPerGroup && pos < block.size(); ++item, control <<= 1) {
            if (!(control & 0x8000)) {
                room(1);
                out.append(block[pos++]);
                continue;
            }
            need(pos, 2);
            const quint32 value = bigEndian16(block, pos);
            const qsizetype offset = value >> 4;
            if (offset == 0) {
                need(pos, 4);
                // The bytes 0, 0, 4 and 65 give 4 + 16 = 20 times the byte 65.
                const qsizetype count = bigEndian16(block, pos + 1) + MinRun;
                room(count);
                out.append(count, block[pos + 3]);
                pos += 4;
                continue;
            }
            const qsizetype length = (value & 15) + MinMatch;
            if (offset > out.size())
                invalidBlock(QStringLiteral("a match reaching before the start of the piece at byte %1").arg(pos));
            room(length);
            // One byte at a time: a match may overlap the bytes it writes.
            for (qsizetype i = 0; i < length; ++i) {
                // The output grows with each append, so the source moves along with it: offset 1
                // and length 5 after "a" add five more "a".
                const char repeated = out.at(out.size() - offset);
                out.append(repeated);
            }
            pos += 2;
        }
    }
    return out;
}

}  // namespace qmx

/*
 * Writes and reads two compressed forms of a bitmap file around the LZRW1-KH codec. The encoders
 * write a header and hand the remaining bytes to appendBlocks; the decoders check the header and
 * hand the rest to appendDecodedBlocks. Both loops stop at the first piece shorter than
 * LZRWMaxPiece, so they must keep the same rule. Nothing is shared between calls.
 */
#include "images/readers/lzr_format.h"

#include "images/readers/lzrw1kh.h"
#include "images/readers/picture_input.h"
#include "platform/exception.h"

#include <QtEndian>
#include <algorithm>

namespace qmx {
namespace {
// The largest block is a stored one: a flag byte and a full piece. This has to fit the 16-bit
// length before each block.
constexpr qsizetype MaxBlock = LZRWMaxPiece + 1;
constexpr QByteArrayView LZRWIdentifier("LZRW");
constexpr QByteArrayView OldIdentifier("WRZL");

constexpr qsizetype FileHeaderSize = 14;
constexpr qsizetype InfoHeaderSize = 40;
constexpr qsizetype PlainHeadersSize = FileHeaderSize + InfoHeaderSize;
// 14 + 40 + 4 = 58, where the blocks of a BMP-LZR file begin.
constexpr qsizetype LZRHeadersSize = PlainHeadersSize + 4;  // biOrigCompression follows
constexpr qsizetype ReservedAt = 6;
// The compression field lies 16 bytes into the info header: 14 + 16 = 30.
constexpr qsizetype CompressionAt = 30;
constexpr qsizetype StreamDataAt = 8;

bool isIdentifier(QByteArrayView data, qsizetype at)
{
    if (data.size() < at + 4)
        return false;
    const QByteArrayView field = data.sliced(at, 4);
    return field == LZRWIdentifier || field == OldIdentifier;
}

void appendLittleEndian32(QByteArray& out, quint32 value)
{
    const quint32 stored = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&stored), sizeof stored);
}

void appendBlocks(QByteArray& out, QByteArrayView data)
{
    // A data length that is a multiple of the piece size ends with an empty piece.
    for (qsizetype at = 0;; at += LZRWMaxPiece) {
        const QByteArrayView piece = data.sliced(at, std::min(LZRWMaxPiece, data.size() - at));
        const QByteArray block = Compression(piece);
        const quint16 length = qToLittleEndian(quint16(block.size()));
        out.append(reinterpret_cast<const char*>(&length), sizeof length).append(block);
        // Data of exactly two full pieces gives three blocks, the last being the single flag byte
        // of an empty stored piece. Without it the reader would look for another block and raise.
        if (piece.size() < LZRWMaxPiece)
            return;
    }
}

void appendDecodedBlocks(QByteArray& data, QByteArrayView stream, qsizetype at)
{
    for (;;) {
        if (stream.size() - at < 2)
            throw QmxException(QStringLiteral("Compressed bitmap cut short: no block at byte %1").arg(at));
        const qsizetype length = qFromLittleEndian<quint16>(stream.data() + at);
        if (length > MaxBlock)
            throw QmxException(QStringLiteral("Compressed bitmap block at byte %1 is %2 bytes long, more than %3")
                                   .arg(at).arg(length).arg(MaxBlock));
        // Written as a subtraction from the bytes left, so the check comes before sliced, which
        // requires the range to lie inside the view.
        if (stream.size() - at - 2 < length)
            throw QmxException(QStringLiteral("Compressed bitmap cut short: block at byte %1 needs %2 bytes")
                                   .arg(at).arg(length));
        const QByteArray piece = Decompression(stream.sliced(at + 2, length));
        at += 2 + length;
        // Checked before appending, so the result does not grow past the limit however many blocks
        // follow.
        if (data.size() + piece.size() > MaxPlainBitmapFile)
            throw QmxException(QStringLiteral("Compressed bitmap holds more than %1 bytes").arg(MaxPlainBitmapFile));
        data.append(piece);
        // The short piece alone ends the data; bytes after it are not looked at.
        if (piece.size() < LZRWMaxPiece)
            return;
    }
}
}  // namespace

bool isLZRStream(QByteArrayView data)
{
    return isIdentifier(data, 0);
}

bool isBMPLZRFile(QByteArrayView data)
{
    return data.size() >= LZRHeadersSize && isIdentifier(data, CompressionAt);
}

QByteArray encodeLZRStream(QByteArrayView plainFile)
{
    QByteArray out(LZRWIdentifier.toByteArray());
    appendLittleEndian32(out, quint32(plainFile.size()));
    appendBlocks(out, plainFile);
    return out;
}

QByteArray encodeBMPLZRFile(QByteArrayView plainFile)
{
    if (plainFile.size() < PlainHeadersSize)
        throw QmxException(QStringLiteral("A bitmap file of %1 bytes has no room for its headers").arg(plainFile.size()));
    QByteArray out = plainFile.first(PlainHeadersSize).toByteArray();
    // The plain size goes into the reserved bytes, where decodeBMPLZRFile requires a positive
    // value.
    qToLittleEndian(quint32(plainFile.size()), out.data() + ReservedAt);
    out.replace(CompressionAt, 4, LZRWIdentifier.data(), 4);
    // The displaced compression value is taken from plainFile, since out already holds the
    // identifier in that place.
    out.append(plainFile.sliced(CompressionAt, 4));
    appendBlocks(out, plainFile.sliced(PlainHeadersSize));
    return out;
}

QByteArray decodeLZRStream(QByteArrayView stream)
{
    // The identifier test needs four bytes, but the blocks start at byte 8, so the length is
    // checked as well. The size in bytes 4 to 7 is not consulted.
    if (!isLZRStream(stream) || stream.size() < StreamDataAt)
        throw QmxException(QStringLiteral("Not an LZR stream: the header is missing"));
    QByteArray plain;
    appendDecodedBlocks(plain, stream, StreamDataAt);
    return plain;
}

std::optional<QByteArray> decodeBMPLZRFile(QByteArrayView file)
{
    if (!isBMPLZRFile(file) || qFromLittleEndian<qint32>(file.data() + ReservedAt) <= 0)
        return std::nullopt;
    QByteArray plain = file.first(PlainHeadersSize).toByteArray();
    // Undoes the header changes: the reserved bytes become 0 whatever they held before encoding,
    // and the compression value returns from byte 54.
    qToLittleEndian(quint32(0), plain.data() + ReservedAt);
    plain.replace(CompressionAt, 4, file.data() + PlainHeadersSize, 4);
    appendDecodedBlocks(plain, file, LZRHeadersSize);
    return plain;
}

}  // namespace qmx

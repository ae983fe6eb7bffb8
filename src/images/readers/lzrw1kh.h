#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace qmx {

// LZRW1-KH: the block compression of the program's compressed bitmaps. A block holds one
// piece of at most LZRWMaxPiece bytes; its first byte says whether the rest is compressed
// or stored as it is.
inline constexpr qsizetype LZRWMaxPiece = 32768;

// The block for one piece (at most LZRWMaxPiece bytes): at most one byte longer than the
// piece, since a piece that does not shrink is stored.
QByteArray Compression(QByteArrayView piece);

// The piece a block holds. Raises QmxException when the block is not a valid LZRW1-KH block:
// empty, an unknown flag, an item cut short, a match reaching before the start of the piece
// or a piece longer than LZRWMaxPiece.
QByteArray Decompression(QByteArrayView block);

}  // namespace qmx

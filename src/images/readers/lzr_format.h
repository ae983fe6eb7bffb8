#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace qmx {

// The program's two compressed forms of a Windows bitmap file. Both hold the data as a block
// sequence: pieces of LZRWMaxPiece bytes, each written as a 16-bit little-endian length and
// one LZRW1-KH block; the last piece is shorter, possibly empty, and so ends the sequence.
//
// LZR stream: "LZRW" (or "WRZL" in older files), the plain file's size, then the whole
// plain file as blocks.
// BMP-LZR file: the plain file's two headers kept readable, with "LZRW" in place of the
// compression and the plain file's own compression after them, then the plain file's bytes
// from the end of its headers on as blocks.

// True when the bytes begin as an LZR stream.
bool isLZRStream(QByteArrayView data);
// True when the bytes hold a bitmap file header whose compression field is an LZRW identifier.
bool isBMPLZRFile(QByteArrayView data);

QByteArray encodeLZRStream(QByteArrayView plainFile);
// Raises QmxException when the plain file is too short to hold its two headers.
QByteArray encodeBMPLZRFile(QByteArrayView plainFile);

// The plain bitmap file an LZR stream holds. Raises QmxException when the stream is cut
// short, a block is invalid or the content is larger than MaxPlainBitmapFile (picture_input.h).
QByteArray decodeLZRStream(QByteArrayView stream);
// The plain bitmap file a BMP-LZR file holds; nothing when the headers carry no LZRW
// identifier or no plain file size. Raises QmxException as decodeLZRStream.
std::optional<QByteArray> decodeBMPLZRFile(QByteArrayView file);

}  // namespace qmx

#pragma once

#include "platform/exception.h"

#include <QByteArray>
#include <QList>
#include <QRgb>
#include <array>

class QIODevice;

namespace qmx {

// The decoder's result codes; each has its text in GifError.
enum GifErrorCode {
    GifOk = 0,
    GifBadFile = 1,
    GifBadRead = 2,
    GifUnexpectedEnd = 3,
    GifBadLZWCode = 4,
    GifBadFirstCode = 5,
    GifFileNotFound = 6,
    GifBadSymbolSize = 7,
};

QString GifError(int code);

// A GIF file could not be decoded; the message says why.
class EGIFException : public QmxException {
public:
    explicit EGIFException(const QString& message, std::source_location where = std::source_location::current());
};

// Decodes the first image of a GIF file into palette indices, one byte a pixel.
class TSGIF {
public:
    static constexpr int MaxWidth = 8000;

    struct Row {
        int number = 0;
        QByteArray pixels;
    };

    // Decodes from the start of the stream. A file that ends before its first image gives an
    // empty picture. Raises EGIFException with the GifError text, or a text of its own for an
    // image without pixels, wider than MaxWidth or larger than MaxPicturePixels; the decoder
    // is then left as it was.
    void LoadFromStream(QIODevice& stream);
    // Writes the image as a bottom-up 8-bit Windows bitmap file; rows the data left
    // undecoded hold palette index 0.
    void SaveToStream(QIODevice& stream) const;

    bool isEmpty() const { return m_width == 0 || m_height == 0; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    const std::array<QRgb, 256>& palette() const { return m_palette; }
    // In the order they were decoded, each with its row number.
    const QList<Row>& rows() const { return m_rows; }

private:
    std::array<QRgb, 256> m_palette{};
    int m_width = 0;
    int m_height = 0;
    QList<Row> m_rows;
};

}  // namespace qmx

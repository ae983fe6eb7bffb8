#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

class QIODevice;

namespace qmx {

// The bitmap picture class: reads plain Windows bitmaps and the program's two compressed
// layouts of them (the LZR stream and the BMP-LZR file), telling them apart by content.
class TUniBitmap {
public:
    TUniBitmap() = default;
    virtual ~TUniBitmap() = default;
    TUniBitmap(const TUniBitmap&) = delete;
    TUniBitmap& operator=(const TUniBitmap&) = delete;

    // Remembers the name as the source file and loads the file's bytes. Raises EInOutError
    // when the file cannot be read.
    void LoadFromFile(const QString& fileName);
    // Loads the stream from its start in whichever layout it holds. Raises QmxException
    // saying what is wrong when the content is not a valid picture; the picture is then
    // left as it was.
    virtual void LoadFromStream(QIODevice& stream);
    void LZRLoadFromStream(QIODevice& stream);
    // A BMP-LZR file without an LZRW identifier or without the plain file's size loads
    // nothing and raises nothing.
    void BMPLZRLoadFromStream(QIODevice& stream);

    // The two compressed layouts of the picture's plain bitmap file.
    void LZRSaveToStream(QIODevice& stream) const;
    void BMPLZRSaveToStream(QIODevice& stream) const;

    const QImage& image() const { return m_image; }
    const QString& srcFile() const { return m_srcFile; }

protected:
    void loadPlainBitmap(const QByteArray& file);
    void clear() { m_image = QImage(); }
    void loadLZR(const QByteArray& stream);
    void loadBMPLZR(const QByteArray& file);

private:
    QByteArray plainFile() const;
    static void write(QIODevice& stream, const QByteArray& bytes);

    QImage m_image;
    QString m_srcFile;
};

}  // namespace qmx

#include "images/readers/uni_bitmap.h"

#include "images/readers/lzr_format.h"
#include "images/readers/picture_input.h"
#include "images/readers/plain_bitmap.h"
#include "platform/exception.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>

namespace qmx {

void TUniBitmap::LoadFromFile(const QString& fileName)
{
    m_srcFile = fileName;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Cannot open picture %1: %2").arg(fileName, file.errorString()));
    LoadFromStream(file);
}

void TUniBitmap::LoadFromStream(QIODevice& stream)
{
    const QByteArray data = readWholePicture(stream);
    if (isLZRStream(data))
        loadLZR(data);
    else if (isBMPLZRFile(data))
        loadBMPLZR(data);
    else
        loadPlainBitmap(data);
}

void TUniBitmap::LZRLoadFromStream(QIODevice& stream)
{
    loadLZR(readWholePicture(stream));
}

void TUniBitmap::BMPLZRLoadFromStream(QIODevice& stream)
{
    loadBMPLZR(readWholePicture(stream));
}

void TUniBitmap::LZRSaveToStream(QIODevice& stream) const
{
    write(stream, encodeLZRStream(plainFile()));
}

void TUniBitmap::BMPLZRSaveToStream(QIODevice& stream) const
{
    write(stream, encodeBMPLZRFile(plainFile()));
}

void TUniBitmap::loadPlainBitmap(const QByteArray& file)
{
    m_image = decodePlainBitmap(file);
}

void TUniBitmap::loadLZR(const QByteArray& stream)
{
    loadPlainBitmap(decodeLZRStream(stream));
}

void TUniBitmap::loadBMPLZR(const QByteArray& file)
{
    if (const auto plain = decodeBMPLZRFile(file))
        loadPlainBitmap(*plain);
}

QByteArray TUniBitmap::plainFile() const
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "bmp");
    if (!writer.write(m_image))
        throw QmxException(QStringLiteral("Cannot write the bitmap: %1").arg(writer.errorString()));
    return bytes;
}

void TUniBitmap::write(QIODevice& stream, const QByteArray& bytes)
{
    if (stream.write(bytes) != bytes.size())
        throw EInOutError(QStringLiteral("Cannot write the compressed bitmap: %1").arg(stream.errorString()));
}

}  // namespace qmx

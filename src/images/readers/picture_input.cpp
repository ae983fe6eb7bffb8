#include "images/readers/picture_input.h"

#include "platform/exception.h"

#include <QIODevice>

namespace qmx {

QByteArray readWholePicture(QIODevice& stream)
{
    if (!stream.isSequential() && !stream.seek(0))
        throw EInOutError(QStringLiteral("Cannot read picture: %1").arg(stream.errorString()));
    // Read in pieces: one read of the whole limit would allocate it in full.
    QByteArray data;
    while (!stream.atEnd()) {
        const QByteArray chunk = stream.read(1 << 16);
        if (chunk.isEmpty())
            break;
        if (data.size() + chunk.size() > MaxPictureFile)
            throw QmxException(QStringLiteral("Picture file larger than %1 bytes").arg(MaxPictureFile));
        data.append(chunk);
    }
    // Give back what growing by chunks reserved beyond the data.
    data.squeeze();
    return data;
}

}  // namespace qmx

#include "images/readers/sgif_bitmap.h"

#include "images/readers/sgif.h"

#include <QBuffer>

namespace qmx {

void TSGIFBitmap::LoadFromStream(QIODevice& stream)
{
    TSGIF gif;
    gif.LoadFromStream(stream);
    if (gif.isEmpty()) {
        clear();
        return;
    }
    QByteArray bitmap;
    QBuffer buffer(&bitmap);
    buffer.open(QIODevice::WriteOnly);
    gif.SaveToStream(buffer);
    loadPlainBitmap(bitmap);
}

}  // namespace qmx

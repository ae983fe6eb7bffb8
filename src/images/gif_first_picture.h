#pragma once

#include <QByteArray>
#include <QString>

namespace qmx {

// What a GIF's blocks say of its first picture, the one the image pass decodes, found without
// decoding it.
struct GifFirstPicture {
    // A transparent colour is given for it, so Qt's reader decodes it with an alpha channel.
    bool transparent = false;
    // Why its data cannot give every pixel it declares: the file ends first, or the codes end
    // (or go wrong) first, where Qt's reader would fill in the rest without a word. Empty when
    // the data is whole, and for a file that ends its blocks without a picture, which the
    // reader refuses itself.
    QString damage;
};

// Walks the GIF's blocks forward to the end of its first picture's data, following the LZW
// codes only as far as to count the pixels they stand for: the walk costs one look at each
// code, however many pixels the codes stand for.
GifFirstPicture gifFirstPicture(const QByteArray& data);

}  // namespace qmx

#pragma once

#include "images/readers/uni_bitmap.h"

namespace qmx {

// The GIF picture class: the first image of a GIF file, as an 8-bit bitmap.
class TSGIFBitmap : public TUniBitmap {
public:
    // Decodes the GIF; a file without an image gives an empty picture. Raises EGIFException
    // when the GIF cannot be decoded, leaving the picture as it was.
    void LoadFromStream(QIODevice& stream) override;
};

}  // namespace qmx

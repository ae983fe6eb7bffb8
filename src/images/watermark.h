#pragma once

#include <QImage>
#include <QString>

namespace qmx {

// Writes the watermark text onto the picture. A tall picture (height / 1.3 at least its
// width) gets the text in 8-point Arial running up the right edge from the bottom corner, its
// cell's upper-left corner at (width - 15, height) before the turn; any other picture gets it
// in the application font along the bottom edge, cell corner at (0, height - 15). In block
// mode the text is black on an opaque white cell; otherwise it is black with a white halo on
// six sides, so it stays readable on dark and light pictures. Fonts are sized as a 96-dpi
// screen shows them, whatever density the picture file declared. The empty text draws nothing.
void drawWatermark(QImage& image, const QString& text, bool blockMode);

}  // namespace qmx

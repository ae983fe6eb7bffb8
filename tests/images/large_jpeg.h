#pragma once

#include <QByteArray>
#include <QColor>

namespace qmx::test {

// A JPEG of one colour written a row at a time: a picture of any size costs one row of memory
// to make, and being flat it compresses to little.
QByteArray flatJpeg(int width, int height, QColor colour);

}  // namespace qmx::test

#pragma once

#include <QStringList>

class QWidget;

namespace qmx::test {

// The visible labels of the window whose text does not fit in them (cut at a side, or wrapped
// to more lines than they are high), that reach out of the window, or that overlap another
// visible label: each as "<object name>: <what is wrong>". Empty when every text can be read.
// Lay the window out first (show it).
QStringList clippedTexts(const QWidget& window);

}  // namespace qmx::test

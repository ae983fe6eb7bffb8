#pragma once

#include <QIcon>

class QObject;

namespace qmx {

class TQuillImageListHiColor;

// The program's icon (window and tray).
QIcon applicationIcon();

// The log's image list, one icon per colour class: 0 blue milestone, 1 plain, 2 red error,
// 3 green settings, 4 purple debug, 5 maroon shut-down, 6 fuchsia image processing; then 7
// (no class uses it) and 8, the table rows of the summary.
TQuillImageListHiColor* createLogImages(QObject* parent);

}  // namespace qmx

#pragma once

#include <QString>
#include <functional>

namespace qmx {

// Where the image code writes its debug lines; the main window passes its DebugLog, so they
// show only while debugging is on. An unset function drops them.
using TDebugFunc = std::function<void(const QString& line)>;

}  // namespace qmx

#pragma once

#include <QString>

namespace qmx {

// The remote field name a typed mapping name stands for: trimmed, lower-cased, and with every
// character but letters, digits and "_" removed (blanks, quotes and brackets among them).
QString remoteFieldName(const QString& typed);

}  // namespace qmx

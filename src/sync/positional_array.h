#pragma once

#include "platform/exception.h"

namespace qmx {

// Raises the error of a write or delete at an index outside an array of that many items.
inline void checkArrayIndex(int index, qsizetype count)
{
    if (index < 0 || index >= count)
        throw QmxException(QStringLiteral("Index %1 is outside the array of %2 items").arg(index).arg(count));
}

}  // namespace qmx

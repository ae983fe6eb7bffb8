/*
 * Gives each known log colour its icon index by a fixed table; black and olive share 1, unknown
 * colours give -1.
 */
#include "foundation/log_types.h"

namespace qmx {

int logIconForColor(quint32 color)
{
    switch (color) {
    case LogColor::Blue: return 0;
    case LogColor::Black:
    case LogColor::Olive: return 1;
    case LogColor::Red: return 2;
    case LogColor::Green: return 3;
    case LogColor::Purple: return 4;
    case LogColor::Maroon: return 5;
    case LogColor::Fuchsia: return 6;
    default: return -1;
    }
}

}  // namespace qmx

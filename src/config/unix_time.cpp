/*
 * Converts milliseconds to whole seconds, rounding halves away from zero: 1500 gives 2.
 */
#include "config/unix_time.h"

#include <cmath>

namespace qmx {

qint64 LocalTimeToUNIXUTC(const QDateTime& local)
{
    if (!local.isValid())
        return 0;
    return std::llround(static_cast<double>(local.toMSecsSinceEpoch()) / 1000.0);
}

}  // namespace qmx

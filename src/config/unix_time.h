#pragma once

#include <QDateTime>

namespace qmx {

// Unix seconds (UTC) of a local date and time, converted with the machine's current time-zone
// rules, daylight saving included, and rounded to the nearest second. 64 bits, so times after
// 2038 keep their value. An invalid date and time gives 0.
qint64 LocalTimeToUNIXUTC(const QDateTime& local);

}  // namespace qmx

#include "platform/local_time_zone.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <QFileInfo>
#include <ctime>
#endif

namespace qmx {

void readLocalTimeZoneOnce()
{
#ifdef Q_OS_LINUX
    if (qEnvironmentVariableIsSet("TZ") || !QFileInfo::exists(QStringLiteral("/etc/localtime")))
        return;
    // The leading colon names a file; Qt reads this value as the system's own zone.
    qputenv("TZ", ":/etc/localtime");
    tzset();
#endif
}

}  // namespace qmx

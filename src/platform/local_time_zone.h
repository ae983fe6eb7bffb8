#pragma once

namespace qmx {

// With TZ unset, glibc looks at /etc/localtime again (a stat system call) on every conversion
// between local time and UTC, and every date a dataset reads is one. Naming that same file in
// TZ makes it read the zone's rules once, with the same results. Call first in main, before
// any thread runs; it leaves a TZ the user set alone and does nothing where the zone is not
// kept in that file.
void readLocalTimeZoneOnce();

}  // namespace qmx

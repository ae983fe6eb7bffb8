#pragma once

#include "config/webstore_setting.h"
#include "foundation/log_types.h"

#include <functional>

namespace qmx {

// Counts failed logins against successful ones for the program's lifetime, across runs and
// profiles, and switches timed synchronisation off after too many failures in a row.
class FailedLoginCounter {
public:
    static constexpr int kMaxFailures = 14;

    // switchOffTimedSync stops timed synchronisation without a notice (timer, menu and the
    // stored setting).
    FailedLoginCounter(const TQmxWebstoreSetting& setting, TQuillLogFunction log,
                       std::function<void()> switchOffTimedSync);

    // A failure adds 1, a success takes 1 away (never below 0). Past kMaxFailures with timed
    // synchronisation on, the counter restarts at 0 and timed synchronisation goes off.
    void RecordWebStoreAuthenticationResult(bool bLoginSuccessful);
    int iFailedLoginCount() const { return m_failedLoginCount; }

private:
    const TQmxWebstoreSetting& m_setting;
    TQuillLogFunction m_log;
    std::function<void()> m_switchOffTimedSync;
    int m_failedLoginCount = 0;
};

}  // namespace qmx

/*
 * Keeps a running balance of failed against successful web store logins and switches timed
 * synchronisation off when it grows too high.
 */
#include "sync/failed_login_counter.h"

namespace qmx {

FailedLoginCounter::FailedLoginCounter(const TQmxWebstoreSetting& setting, TQuillLogFunction log,
                                       std::function<void()> switchOffTimedSync)
    : m_setting(setting), m_log(std::move(log)), m_switchOffTimedSync(std::move(switchOffTimedSync))
{
}

void FailedLoginCounter::RecordWebStoreAuthenticationResult(bool bLoginSuccessful)
{
    m_failedLoginCount += bLoginSuccessful ? -1 : 1;
    // A balance of 14 is still tolerated; 15 trips the switch. Without timed synchronisation the
    // balance just keeps rising.
    if (m_failedLoginCount > kMaxFailures && m_setting.TimedSync) {
        m_log(QStringLiteral("TOO MANY FAILED AUTHENTICATIONS! DISABLING TIMED SYNCHRONIZATION!"), LogColor::Red);
        m_failedLoginCount = 0;
        m_switchOffTimedSync();
    } else if (m_failedLoginCount < 0) {
        m_failedLoginCount = 0;
    }
}

}  // namespace qmx

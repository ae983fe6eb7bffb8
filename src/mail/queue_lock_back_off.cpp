/*
 * A set start time holds until kLongest has passed on the given clock; starting again restarts the
 * wait.
 */
#include "mail/queue_lock_back_off.h"

namespace qmx {

QueueLockBackOff::QueueLockBackOff(Clock clock) : m_clock(std::move(clock)) {}

void QueueLockBackOff::start()
{
    m_since = m_clock();
}

void QueueLockBackOff::end()
{
    m_since.reset();
}

bool QueueLockBackOff::holds() const
{
    return m_since && m_clock() - *m_since < kLongest;
}

}  // namespace qmx

#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace qmx {

// How long the mail poll leaves the queue alone after a read that gave up waiting for a lock:
// until the next synchronization run has ended or kLongest has passed, whichever comes first.
// The program holding the lock is likely to hold it a while, and every read would wait the
// whole statement time-out on the window's thread.
class QueueLockBackOff {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::minutes kLongest{5};

    explicit QueueLockBackOff(Clock clock);

    // A read gave up waiting for a lock.
    void start();
    // A read succeeded, or a synchronization run ended.
    void end();
    // Whether the poll still leaves the queue alone.
    bool holds() const;

private:
    Clock m_clock;
    std::optional<std::chrono::steady_clock::time_point> m_since;
};

}  // namespace qmx

#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QtGlobal>

namespace qmx::test {

// A field of /proc/self/status given in kilobytes ("VmRSS:", "VmHWM:"); -1 when it cannot be read.
qint64 statusKilobytes(const char* field);

// Wall time, CPU time, instructions and peak resident memory of this process over one phase of
// work. Instructions are the user-space instructions of all its threads, the ones started during
// the phase included: unlike time, they hardly change with other work on the machine.
class UsageMeter {
public:
    struct Usage {
        double wallSeconds;
        double cpuSeconds;
        double peakMegabytes;  // the high-water mark, since start() where the kernel lets it restart
        qint64 instructions;   // -1 where the kernel keeps the counters from the process
    };

    UsageMeter() = default;
    ~UsageMeter();
    UsageMeter(const UsageMeter&) = delete;
    UsageMeter& operator=(const UsageMeter&) = delete;

    // Restarts the high-water mark at the resident size, so the peak is this phase's own.
    void start();
    Usage stop() const;

private:
    void closeCounters();

    QElapsedTimer m_wall;
    double m_cpu = 0;
    QList<int> m_counters;  // one per thread there at start(), each counting its new threads too
};

}  // namespace qmx::test

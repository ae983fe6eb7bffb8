#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

namespace qmx::test {

// A field of /proc/self/status given in kilobytes ("VmRSS:", "VmHWM:"); -1 when it cannot be read.
qint64 statusKilobytes(const char* field);

// Wall time, CPU time and peak resident memory of this process over one phase of work.
class UsageMeter {
public:
    struct Usage {
        double wallSeconds;
        double cpuSeconds;
        double peakMegabytes;  // the high-water mark, since start() where the kernel lets it restart
    };

    // Restarts the high-water mark at the resident size, so the peak is this phase's own.
    void start();
    Usage stop() const;

private:
    QElapsedTimer m_wall;
    double m_cpu = 0;
};

}  // namespace qmx::test

#include "support/process_usage.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qmx::test {
namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A counter of the thread's user-space instructions and those of the threads it starts; -1 where
// the kernel refuses one.
int instructionCounter(pid_t thread)
{
    perf_event_attr attr{};
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_HARDWARE;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    attr.inherit = 1;
    return int(syscall(SYS_perf_event_open, &attr, thread, -1, -1, 0));
}

}  // namespace

qint64 statusKilobytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

UsageMeter::~UsageMeter()
{
    closeCounters();
}

void UsageMeter::closeCounters()
{
    for (int counter : std::as_const(m_counters))
        close(counter);
    m_counters.clear();
}

void UsageMeter::start()
{
    closeCounters();
    const QStringList threads = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& thread : threads) {
        const int counter = instructionCounter(pid_t(thread.toInt()));
        if (counter < 0) {
            closeCounters();
            break;
        }
        m_counters.append(counter);
    }
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        std::fprintf(stderr, "warning: could not reset VmHWM; the peak covers the whole process\n");
    m_cpu = cpuSeconds();
    m_wall.start();
}

UsageMeter::Usage UsageMeter::stop() const
{
    qint64 instructions = m_counters.isEmpty() ? -1 : 0;
    for (int counter : m_counters) {
        quint64 count = 0;
        if (read(counter, &count, sizeof count) != sizeof count) {
            instructions = -1;
            break;
        }
        instructions += qint64(count);
    }
    return {m_wall.nsecsElapsed() / 1e9, cpuSeconds() - m_cpu, statusKilobytes("VmHWM:") / 1024.0, instructions};
}

}  // namespace qmx::test

#include "support/process_usage.h"

#include <QByteArray>
#include <QFile>
#include <cstdio>
#include <sys/resource.h>

namespace qmx::test {
namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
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

void UsageMeter::start()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        std::fprintf(stderr, "warning: could not reset VmHWM; the peak covers the whole process\n");
    m_cpu = cpuSeconds();
    m_wall.start();
}

UsageMeter::Usage UsageMeter::stop() const
{
    return {m_wall.nsecsElapsed() / 1e9, cpuSeconds() - m_cpu, statusKilobytes("VmHWM:") / 1024.0};
}

}  // namespace qmx::test

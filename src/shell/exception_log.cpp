#include "shell/exception_log.h"

#include "platform/exception.h"
#include "shell/exception_report.h"
#include "shell/user_log.h"

#include <QThread>

namespace qmx {

ExceptionLog::ExceptionLog(UserLog& log, QObject* parent)
    : QObject(parent),
      m_log(log),
      m_notifier(addExceptionNotifier([this](const QmxException& e) { keepReport(e); }))
{
}

ExceptionLog::~ExceptionLog()
{
    removeExceptionNotifier(m_notifier);
}

void ExceptionLog::keepReport(const QmxException& e)
{
    const QList<ReportLine> lines = exceptionReportLines(e);
    auto keep = [this, lines, tag = e.serial()] {
        for (const ReportLine& line : lines)
            m_log.keepForFiles(line.text, line.color, tag);
    };
    // The log belongs to the user-interface thread; raises elsewhere are kept there.
    if (QThread::currentThread() == thread())
        keep();
    else
        QMetaObject::invokeMethod(this, keep, Qt::QueuedConnection);
}

void ExceptionLog::reportUnhandled(const std::exception& e)
{
    const auto* own = dynamic_cast<const QmxException*>(&e);
    if (!own || m_log.showKept(own->serial()))
        return;
    for (const ReportLine& line : exceptionReportLines(*own))
        m_log.LogNew(line.text, line.color);
}

}  // namespace qmx

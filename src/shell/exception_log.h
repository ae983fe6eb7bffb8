#pragma once

#include <QObject>
#include <exception>

namespace qmx {

class QmxException;
class UserLog;

// The report of every exception the program raises (its class and message, where it was raised
// and its frames) goes to the log files as it is raised, but reaches the Log tab only when the
// exception reaches the application's handler: a raise the code catches and handles is told there
// by the handler's own line of what became of the work, once, without a frame dump per retry.
class ExceptionLog : public QObject {
public:
    explicit ExceptionLog(UserLog& log, QObject* parent = nullptr);
    ~ExceptionLog() override;
    ExceptionLog(const ExceptionLog&) = delete;
    ExceptionLog& operator=(const ExceptionLog&) = delete;

    // An exception nobody handled: its report joins the Log tab where it was raised, or is added
    // now when it was never kept (a raise kept back by QuietRaises, or trimmed from the view).
    void reportUnhandled(const std::exception& e);

private:
    void keepReport(const QmxException& e);

    UserLog& m_log;
    int m_notifier;
};

}  // namespace qmx

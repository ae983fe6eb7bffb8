#pragma once

#include "platform/stack_trace.h"

#include <QString>
#include <exception>
#include <functional>
#include <source_location>

namespace qmx {

// Base of the program's own exceptions. Each records where it was raised (function, source
// file and line, and the call stack) and is announced to the registered notifiers as it is
// constructed, so that a raise is reported even when a caller catches it later.
class QmxException : public std::exception {
public:
    explicit QmxException(const QString& message,
                          std::source_location where = std::source_location::current());

    // Class name as shown in the exception log ("Exception", "EInOutError", ...).
    const QString& className() const { return m_className; }
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_what.constData(); }

    // The raising function: its address, module, procedure, source file and line.
    const StackFrame& raisedAt() const { return m_raisedAt; }
    // The call stack at the raise, innermost first, starting at the raising function.
    const QList<StackFrame>& frames() const { return m_frames; }
    // Tells this raise from every other one of the program's run; copies share it.
    quint64 serial() const { return m_serial; }

protected:
    QmxException(const QString& className, const QString& message, std::source_location where);

private:
    QString m_className;
    QString m_message;
    QByteArray m_what;
    StackFrame m_raisedAt;
    QList<StackFrame> m_frames;
    quint64 m_serial;
};

// A file or folder operation failed.
class EInOutError : public QmxException {
public:
    explicit EInOutError(const QString& message,
                         std::source_location where = std::source_location::current());
};

// The words of an exception for the user: the message of our own exceptions, what() of others.
QString exceptionMessage(const std::exception& e);

// Notifiers are called on the raising thread, in registration order, for every
// QmxException as it is raised. What a notifier throws is swallowed, and an exception a
// notifier raises itself is not announced again. A notifier removed while another thread
// is calling it may still run to its end.
using ExceptionNotifier = std::function<void(const QmxException&)>;
int addExceptionNotifier(ExceptionNotifier notifier);
void removeExceptionNotifier(int id);

// While one lives, the exceptions raised on its thread are not announced: the code that made it
// expects a refusal (a statement the account may not run), handles it and reports it in its own
// words. It keeps the message of the last exception kept back. Scopes nest; each sees the raises
// made while it is the innermost.
class QuietRaises {
public:
    QuietRaises();
    ~QuietRaises();
    QuietRaises(const QuietRaises&) = delete;
    QuietRaises& operator=(const QuietRaises&) = delete;

    // Empty while nothing was raised.
    const QString& lastMessage() const { return m_lastMessage; }

private:
    friend class QmxException;
    QuietRaises* m_outer;
    QString m_lastMessage;
};

}  // namespace qmx

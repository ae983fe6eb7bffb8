#pragma once

#include <QApplication>
#include <exception>
#include <functional>

namespace qmx {

// The application object. An exception that escapes an event handler reaches the
// exception handler instead of ending the program.
class QmxApplication : public QApplication {
    Q_OBJECT
public:
    using ExceptionHandler = std::function<void(const std::exception&)>;

    QmxApplication(int& argc, char** argv);
    void setExceptionHandler(ExceptionHandler handler) { m_handler = std::move(handler); }
    bool notify(QObject* receiver, QEvent* event) override;

private:
    ExceptionHandler m_handler;
};

}  // namespace qmx

#include "shell/program_start.h"

#include "foundation/command_line.h"
#include "foundation/controls/widget_prompts.h"
#include "platform/single_instance.h"
#include "platform/termination_signals.h"
#include "shell/command_forwarding.h"
#include "shell/frm_main.h"
#include "shell/qmx_application.h"

#include <QEvent>
#include <QMetaObject>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace qmx {
namespace {
QStringList parametersOf(int argc, char** argv)
{
    QStringList parameters;
    for (int i = 1; i < argc; ++i)
        parameters << QString::fromLocal8Bit(argv[i]);
    return parameters;
}

// A termination signal that comes while the main window is still being built, a dialog of the
// start open (the "Database Setup" window, a message box): that dialog and every one the start
// opens after it are closed as they show, so the start comes to its end and the program can
// close as Exit does.
class StartInterruption : public QObject {
public:
    void request(const QString& cause)
    {
        if (!m_cause.isEmpty())
            return;
        m_cause = cause;
        qApp->installEventFilter(this);
        if (QWidget* modal = QApplication::activeModalWidget())
            closeSoon(modal);
    }
    // The main window is built: dialogs are the user's again. The signal's name, empty when
    // none came during the start.
    QString startEnded()
    {
        qApp->removeEventFilter(this);
        return m_cause;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show && widget && widget->isWindow() && widget->isModal())
            closeSoon(widget);
        return false;
    }

private:
    // Once its own event loop runs, so that its exec returns.
    static void closeSoon(QWidget* dialog) { QMetaObject::invokeMethod(dialog, &QWidget::close, Qt::QueuedConnection); }

    QString m_cause;
};
}  // namespace

int runProgram(int argc, char** argv)
{
    const CommandLine commandLine(parametersOf(argc, argv));

    InstanceMutex mutex(kInstanceMutexName);
    if (!mutex.acquire() && !commandLine.firstIs(QStringLiteral("/nomutex"))) {
        // The running program does what was asked (its window restored, a file imported, its
        // Database Setup opened); this start says so where it was started and ends.
        const bool handed =
            sendToRunningInstance(kInstanceWindowName, joinForwardedCommandLine(commandLine.parameters()));
        std::fprintf(stderr, "%s\n",
                     handed ? "Qmx Sync is already running: this start handed its command line to it and ends."
                            : "Qmx Sync is already running, but its window did not answer: this start ends.");
        return 0;
    }

    QmxApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Qmx Sync"));
    QApplication::setApplicationDisplayName(QStringLiteral("Qmx Sync"));
    // Closing the window sends it to the tray; the program ends only through Exit.
    QApplication::setQuitOnLastWindowClosed(false);

    // A log-out or shut-down closes as Exit does, so the session's log and settings are saved
    // and the instance lock and channel go; also while the start still has a dialog open.
    TerminationSignals termination;
    StartInterruption interruption;
    std::unique_ptr<TfrmMain> frmMain;
    QObject::connect(&termination, &TerminationSignals::received, &app, [&frmMain, &interruption](int signalNumber) {
        if (frmMain)
            frmMain->closeForSessionEnd(TerminationSignals::signalName(signalNumber));
        else
            interruption.request(TerminationSignals::signalName(signalNumber));
    });

    WidgetPrompts prompts;
    frmMain = std::make_unique<TfrmMain>(commandLine, prompts);
    prompts.setOwner(frmMain.get());
    app.setExceptionHandler([&frmMain](const std::exception& e) { frmMain->AppException(e); });

    InstanceServer server;
    server.listen(kInstanceWindowName);
    QObject::connect(&server, &InstanceServer::messageReceived, frmMain.get(), &TfrmMain::WMCopyData);

    // The window's last close (Exit) ends the loop, or the start when it comes before the loop.
    bool closed = false;
    QObject::connect(frmMain.get(), &TfrmMain::closed, &app, [&closed] {
        closed = true;
        QCoreApplication::quit();
    });
    if (const QString cause = interruption.startEnded(); !cause.isEmpty())
        frmMain->closeForSessionEnd(cause);

    int code = 0;
    // A start that cannot go on (its data folder, its data move) has said why and ends here:
    // a quit asked for before the loop runs would never end it.
    if (!closed && !frmMain->terminateRequested()) {
        if (!commandLine.firstIs(QStringLiteral("/hide")) && frmMain->showMainForm())
            frmMain->show();
        // Once the loop runs, so that the window paints while the POS database is reached and
        // the configuration dialog the welcome may open is modal over a live window. One slot:
        // a second timer would fire inside the connect's wait.
        QTimer::singleShot(0, frmMain.get(), [main = frmMain.get()] {
            main->connectAtStart();
            main->showWelcomeWhenUnconfigured();
        });
        code = app.exec();
    }
    // Whoever started it (a service, a script) learns that it did not run.
    if (frmMain->startFailed())
        code = 1;
    app.setExceptionHandler({});
    frmMain.reset();
    return code;
}

}  // namespace qmx

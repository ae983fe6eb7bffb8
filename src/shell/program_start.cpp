#include "shell/program_start.h"

#include "foundation/command_line.h"
#include "foundation/controls/widget_prompts.h"
#include "platform/single_instance.h"
#include "platform/termination_signals.h"
#include "shell/command_forwarding.h"
#include "shell/frm_main.h"
#include "shell/qmx_application.h"

#include <QStringList>
#include <QTimer>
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
}  // namespace

int runProgram(int argc, char** argv)
{
    const CommandLine commandLine(parametersOf(argc, argv));

    InstanceMutex mutex(kInstanceMutexName);
    if (!mutex.acquire() && !commandLine.firstIs(QStringLiteral("/nomutex"))) {
        // Whether or not a running window answers, this start ends here without a word.
        sendToRunningInstance(kInstanceWindowName, joinForwardedCommandLine(commandLine.parameters()));
        return 0;
    }

    QmxApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Qmx Sync"));
    QApplication::setApplicationDisplayName(QStringLiteral("Qmx Sync"));
    // Closing the window sends it to the tray; the program ends only through Exit.
    QApplication::setQuitOnLastWindowClosed(false);

    WidgetPrompts prompts;
    auto frmMain = std::make_unique<TfrmMain>(commandLine, prompts);
    prompts.setOwner(frmMain.get());
    app.setExceptionHandler([&frmMain](const std::exception& e) { frmMain->AppException(e); });

    InstanceServer server;
    server.listen(kInstanceWindowName);
    QObject::connect(&server, &InstanceServer::messageReceived, frmMain.get(), &TfrmMain::WMCopyData);

    // The window's last close (Exit) ends the loop.
    QObject::connect(frmMain.get(), &TfrmMain::closed, &app, &QCoreApplication::quit);
    // A log-out or shut-down closes as Exit does, so the session's log and settings are saved
    // and the instance lock and channel go.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::received, frmMain.get(), [&frmMain](int signalNumber) {
        frmMain->closeForSessionEnd(TerminationSignals::signalName(signalNumber));
    });

    if (!commandLine.firstIs(QStringLiteral("/hide")) && frmMain->showMainForm() && !frmMain->terminateRequested())
        frmMain->show();
    // Once the loop runs, so the configuration dialog it may open is modal over a live window.
    QTimer::singleShot(0, frmMain.get(), &TfrmMain::showWelcomeWhenUnconfigured);
    const int code = app.exec();
    app.setExceptionHandler({});
    frmMain.reset();
    return code;
}

}  // namespace qmx

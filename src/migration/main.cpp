// Carryover: started by the installer with the new install folder and the installer
// identifier, carries older installations over into the new one.
#include "foundation/controls/widget_prompts.h"
#include "migration/carryover.h"
#include "migration/migration_log.h"
#include "migration/migration_window.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Qmx Sync Migration"));

    // Nothing may change before the arguments are known to be right.
    QString error;
    const auto arguments = qmx::CarryoverArguments::parse(QApplication::arguments().mid(1), &error);
    if (!arguments) {
        std::fprintf(stderr, "carryover: %s\n", qPrintable(error));
        return 2;
    }

    qmx::MigrationWindow window;
    qmx::MigrationLog log;
    log.setLineListener([&window](const QString& line) { window.AddLogLine(line); });
    qmx::WidgetPrompts prompts(&window);
    qmx::Carryover carryover(*arguments, log, prompts);
    window.showMinimized();

    int exitCode = 0;
    // The window shows before the run begins.
    QTimer::singleShot(500, &window, [&] {
        window.setHeader(QStringLiteral("Qmx Sync Service Migration in progress..."));
        carryover.run();
        if (!carryover.SaveLogAndClose(&error)) {
            std::fprintf(stderr, "carryover: the log cannot be saved: %s\n", qPrintable(error));
            exitCode = 1;
        }
        QApplication::exit(exitCode);
    });
    return QApplication::exec() == 0 ? exitCode : 1;
}

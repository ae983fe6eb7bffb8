#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QProcess;

namespace qmx {

// Opens a document, folder or web address with the program the desktop associates with it.
bool shellOpen(const QString& pathOrUrl);

struct ProcessOptions {
    QString workingFolder;      // empty: the current folder
    bool showWindow = true;     // Windows: show the program's window normally
    bool elevated = false;      // Windows: the "runas" verb; no effect elsewhere
    bool newConsole = false;    // Windows: give a console program a window of its own
};

// A started program that the caller can poll or wait for. Destroying the object leaves a
// program that still runs running, as closing a process handle does.
class ChildProcess {
public:
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Also notices the program's end without an event loop.
    bool running();
    // Exit code once it has ended; -1 while it runs or when it crashed.
    int exitCode();
    // Whether it has ended by a crash (a signal) rather than by exiting.
    bool crashed();
    // Waits at most timeoutMs (negative: no limit); true when it has ended.
    bool waitForFinished(int timeoutMs);

private:
    friend std::unique_ptr<ChildProcess> startProcess(const QString&, const QStringList&,
                                                      const ProcessOptions&, QString*);
    explicit ChildProcess(std::unique_ptr<QProcess> process);
    std::unique_ptr<QProcess> m_process;
#ifdef Q_OS_WIN
    // A program started elevated through the shell, which QProcess cannot do.
    explicit ChildProcess(void* elevatedProcess);
    void* m_elevated = nullptr;
#endif
};

// Starts a program; null with the reason in *error when it cannot be started. Its output goes
// to this program's output and it reads this program's input, as inherited handles do.
std::unique_ptr<ChildProcess> startProcess(const QString& program, const QStringList& arguments,
                                           const ProcessOptions& options = {},
                                           QString* error = nullptr);

// Starts a program and waits until it ends. The program's exit code, or -1 when it could not
// be started, crashed or did not end within timeoutMs (negative: no limit).
int startAndWait(const QString& program, const QStringList& arguments,
                 const ProcessOptions& options = {}, int timeoutMs = -1,
                 QString* error = nullptr);

}  // namespace qmx

/*
 * Hands files and web addresses to the desktop and starts programs whose end the caller can poll
 * or wait for. A started program is held by a QProcess or, when started elevated on Windows, by a
 * raw process handle; the methods of ChildProcess test the handle first, because the QProcess
 * pointer is null in that case. startProcess picks between the two, and startAndWait builds on it,
 * turning a failed start, a timeout or a crash into -1 with an error text.
 */
#include "platform/shell.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#ifdef Q_OS_WIN
#include <windows.h>
#include <shellapi.h>
#endif

namespace qmx {
namespace {
// "C:\file" has a one-letter scheme in URL terms; every real scheme is longer.
bool isWebAddress(const QString& text)
{
    const QUrl url(text);
    // A file on disk wins over a scheme: an existing file named "notes:2" is opened as a file
    // although it parses as a URL.
    return url.isValid() && url.scheme().size() > 1 && !QFileInfo::exists(text);
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

#ifdef Q_OS_WIN
// One argument as the C runtime parses it back (the rule QProcess follows as well).
QString quotedArgument(const QString& argument)
{
    // An empty argument must be quoted too, or it would vanish from the command line.
    if (!argument.isEmpty() && !argument.contains(QLatin1Char(' ')) && !argument.contains(QLatin1Char('\t'))
        && !argument.contains(QLatin1Char('"')))
        return argument;
    QString quoted = QStringLiteral("\"");
    qsizetype backslashes = 0;
    for (const QChar c : argument) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote, so they are held back until the next
        // character is known. One backslash before a quote becomes 1 * 2 + 1 = 3; before a letter
        // it stays one.
        quoted += QString(c == QLatin1Char('"') ? backslashes * 2 + 1 : backslashes, QLatin1Char('\\'));
        quoted += c;
        backslashes = 0;
    }
    // Trailing backslashes are doubled, or the last one would escape the closing quote.
    return quoted + QString(backslashes * 2, QLatin1Char('\\')) + QLatin1Char('"');
}

// The "runas" verb, which only the shell offers; null with the reason when it fails.
HANDLE startElevated(const QString& program, const QStringList& arguments, const ProcessOptions& options,
                     QString* error)
{
    QStringList quoted;
    for (const QString& a : arguments)
        quoted << quotedArgument(a);
    // The structure below keeps bare pointers into these strings, so they must live until the call
    // returns.
    const std::wstring file = QDir::toNativeSeparators(program).toStdWString();
    const std::wstring parameters = quoted.join(QLatin1Char(' ')).toStdWString();
    const std::wstring folder = QDir::toNativeSeparators(options.workingFolder).toStdWString();
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // Without SEE_MASK_NOCLOSEPROCESS the shell returns no process handle, and there would be
    // nothing to wait on.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
    info.lpVerb = L"runas";
    info.lpFile = file.c_str();
    info.lpParameters = parameters.c_str();
    info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
    info.nShow = options.showWindow ? SW_SHOWNORMAL : SW_HIDE;
    if (!ShellExecuteExW(&info) || !info.hProcess) {
        setError(error, QStringLiteral("Cannot start \"%1\" : %2")
                            .arg(program, qt_error_string(int(GetLastError()))));
        return nullptr;
    }
    return info.hProcess;
}

void applyWindowOptions(QProcess& process, const ProcessOptions& options)
{
    // QProcess runs this while starting the program, so it must be set before start(); the options
    // are captured by copy.
    process.setCreateProcessArgumentsModifier([options](QProcess::CreateProcessArguments* args) {
        if (options.newConsole)
            args->flags |= CREATE_NEW_CONSOLE;
        else if (!options.showWindow)
            args->flags |= CREATE_NO_WINDOW;
        // Applies with newConsole as well, so a new console can start hidden.
        if (!options.showWindow) {
            args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
            args->startupInfo->wShowWindow = SW_HIDE;
        }
    });
}
#endif
}  // namespace

bool shellOpen(const QString& pathOrUrl)
{
    QString target = pathOrUrl.trimmed();
    // The Windows shell accepts a path in double quotes; so do we.
    if (target.size() >= 2 && target.startsWith(QLatin1Char('"')) && target.endsWith(QLatin1Char('"')))
        target = target.mid(1, target.size() - 2);
    // A relative path is resolved against the current folder, since a file URL needs an absolute
    // one.
    const QUrl url = isWebAddress(target) ? QUrl(target) : QUrl::fromLocalFile(QFileInfo(target).absoluteFilePath());
    return QDesktopServices::openUrl(url);
}

ChildProcess::ChildProcess(std::unique_ptr<QProcess> process) : m_process(std::move(process)) {}

#ifdef Q_OS_WIN
ChildProcess::ChildProcess(void* elevatedProcess) : m_elevated(elevatedProcess) {}
#endif

ChildProcess::~ChildProcess()
{
#ifdef Q_OS_WIN
    if (m_elevated)
        CloseHandle(m_elevated);
#endif
    if (m_process && running()) {
        // QProcess would kill the program on destruction; let it run and clean up after it.
        QProcess* process = m_process.release();
        // Deletion comes through the event loop of this thread.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    }
}

bool ChildProcess::running()
{
#ifdef Q_OS_WIN
    if (m_elevated)
        return WaitForSingleObject(m_elevated, 0) == WAIT_TIMEOUT;
#endif
    return m_process->state() != QProcess::NotRunning && !m_process->waitForFinished(0);
}

int ChildProcess::exitCode()
{
#ifdef Q_OS_WIN
    DWORD code = 0;
    // Asking a running process would yield STILL_ACTIVE (259), which looks like a real exit code.
    if (m_elevated)
        return !running() && GetExitCodeProcess(m_elevated, &code) ? int(code) : -1;
#endif
    return running() || m_process->exitStatus() == QProcess::CrashExit ? -1 : m_process->exitCode();
}

bool ChildProcess::crashed()
{
#ifdef Q_OS_WIN
    // A crash shows here only in the exit code, for example 0xC0000005, read as -1073741819.
    if (m_elevated)
        return false;
#endif
    return !running() && m_process->exitStatus() == QProcess::CrashExit;
}

bool ChildProcess::waitForFinished(int timeoutMs)
{
#ifdef Q_OS_WIN
    if (m_elevated)
        return WaitForSingleObject(m_elevated, timeoutMs < 0 ? INFINITE : DWORD(timeoutMs)) == WAIT_OBJECT_0;
#endif
    // QProcess returns false when asked to wait for a program that has already ended, hence the
    // check first.
    return !running() || m_process->waitForFinished(timeoutMs);
}

std::unique_ptr<ChildProcess> startProcess(const QString& program, const QStringList& arguments,
                                           const ProcessOptions& options, QString* error)
{
#ifdef Q_OS_WIN
    if (options.elevated) {
        HANDLE process = startElevated(program, arguments, options, error);
        // The ChildProcess takes over the handle and closes it.
        return process ? std::unique_ptr<ChildProcess>(new ChildProcess(static_cast<void*>(process))) : nullptr;
    }
#endif
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    if (!options.workingFolder.isEmpty())
        process->setWorkingDirectory(options.workingFolder);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setInputChannelMode(QProcess::ForwardedInputChannel);
#ifdef Q_OS_WIN
    applyWindowOptions(*process, options);
#endif
    process->start();
    // start() reports nothing itself; a missing program shows up here.
    if (!process->waitForStarted(-1)) {
        setError(error, QStringLiteral("Cannot start \"%1\" : %2").arg(program, process->errorString()));
        return nullptr;
    }
    return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(process)));
}

int startAndWait(const QString& program, const QStringList& arguments, const ProcessOptions& options,
                 int timeoutMs, QString* error)
{
    const auto child = startProcess(program, arguments, options, error);
    if (!child)
        return -1;
    // On a timeout the program is not ended: destroying child leaves it running.
    if (!child->waitForFinished(timeoutMs)) {
        setError(error, QStringLiteral("\"%1\" did not end within %2 ms").arg(program).arg(timeoutMs));
        return -1;
    }
    if (child->crashed()) {
        setError(error, QStringLiteral("\"%1\" crashed").arg(program));
        return -1;
    }
    return child->exitCode();
}

}  // namespace qmx

/*
 * Runs a function in a forked child under a lowered file size limit and carries its text back
 * through a pipe. The limit is set after the fork, so the parent's own writes stay unrestricted.
 * The parent reads to the end before it waits, since a child with more text than the pipe holds
 * would block and never exit.
 */
#include "support/file_size_limit.h"

#include <QByteArray>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qmx::test {

QString runWithFileSizeLimit(qint64 limitBytes, const std::function<QString()>& body)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return QStringLiteral("cannot create a pipe");
    const pid_t child = ::fork();
    if (child < 0)
        return QStringLiteral("cannot fork");
    if (child == 0) {
        ::close(channel[0]);
        // Without this the first write past the limit kills the child instead of failing.
        std::signal(SIGXFSZ, SIG_IGN);
        // Lowering the hard limit too keeps an unprivileged body from raising it again.
        const rlimit limit{rlim_t(limitBytes), rlim_t(limitBytes)};
        QByteArray outcome = ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? body().toUtf8() : QByteArray("setrlimit failed");
        // A pipe is not a file, so the limit does not apply to it.
        const char* data = outcome.constData();
        // One write may take just part of the text, so the loop goes on with the rest.
        qsizetype left = outcome.size();
        while (left > 0) {
            const ssize_t written = ::write(channel[1], data, size_t(left));
            if (written <= 0)
                break;
            data += written;
            left -= written;
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    // Reading ends when no write end is open, so the parent had to close its own first.
    QByteArray outcome;
    char buffer[4096];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        outcome.append(buffer, n);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("the child process ended abnormally (status %1): %2")
            .arg(status)
            .arg(QString::fromUtf8(outcome));
    return QString::fromUtf8(outcome);
}

}  // namespace qmx::test

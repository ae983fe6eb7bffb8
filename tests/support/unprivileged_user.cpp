#include "support/unprivileged_user.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <chrono>
#include <csignal>
#include <grp.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#endif

namespace qmx::test {

#ifdef Q_OS_UNIX
bool asUnprivilegedUser(const std::function<bool()>& step)
{
    if (::geteuid() != 0)
        return step();
    const pid_t child = ::fork();
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
        ::_exit(dropped && step() ? 0 : 1);
    }
    if (child < 0)
        return false;
    // A child that hangs (a lock some other thread held at the fork) fails the test, not the run.
    int status = 0;
    for (int waited = 0; waited < 600; ++waited) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return false;
}
#else
bool asUnprivilegedUser(const std::function<bool()>& step)
{
    return step();
}
#endif

}  // namespace qmx::test

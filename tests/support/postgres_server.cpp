#include "support/postgres_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <grp.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace qmx::test {
namespace {
constexpr uid_t kNobody = 65534;
constexpr int kStepTimeoutMs = 120000;
constexpr int kStartTimeoutMs = 60000;
constexpr int kShutdownTimeoutMs = 20000;

// The newest installed server's programs (Debian keeps them in /usr/lib/postgresql/N/bin).
QString programFolder()
{
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(found.begin(), found.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    for (auto it = found.crbegin(); it != found.crend(); ++it) {
        const QString bin = versions.filePath(*it + QStringLiteral("/bin"));
        if (QFile::exists(bin + QStringLiteral("/postgres")) && QFile::exists(bin + QStringLiteral("/initdb")))
            return bin;
    }
    return {};
}

// In the child before exec: leave root, and end with the test process.
void asServerUser()
{
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
        ::_exit(126);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

std::unique_ptr<PostgresServer>& sharedSlot()
{
    static std::unique_ptr<PostgresServer> server;
    return server;
}
}  // namespace

PostgresServer::~PostgresServer()
{
    stop();
}

PostgresServer& PostgresServer::shared()
{
    static PostgresServer& server = []() -> PostgresServer& {
        sharedSlot() = std::make_unique<PostgresServer>();
        if (missingProgramsReason().isEmpty())
            sharedSlot()->start();
        return *sharedSlot();
    }();
    return server;
}

QString PostgresServer::missingProgramsReason()
{
    if (programFolder().isEmpty())
        return QStringLiteral("PostgreSQL tests skipped: initdb and postgres not found (install the package postgresql)");
    return {};
}

bool PostgresServer::fail(const QString& message)
{
    m_error = message;
    stop();
    return false;
}

bool PostgresServer::run(const QString& program, const QStringList& arguments, QString* output)
{
    QProcess step;
    step.setProcessChannelMode(QProcess::MergedChannels);
    step.setChildProcessModifier(asServerUser);
    step.start(programFolder() + QLatin1Char('/') + program, arguments);
    const bool ended = step.waitForFinished(kStepTimeoutMs);
    *output = QString::fromLocal8Bit(step.readAll()).right(2000);
    if (!ended)
        step.kill();
    return ended && step.exitStatus() == QProcess::NormalExit && step.exitCode() == 0;
}

bool PostgresServer::start()
{
    if (isRunning())
        return true;
    m_error.clear();
    if (const QString missing = missingProgramsReason(); !missing.isEmpty())
        return fail(missing);
    // The server gets a signal when the thread that started it ends.
    if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread())
        return fail(QStringLiteral("the PostgreSQL server must be started from the main thread"));
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/qmx-pg-XXXXXX"));
    if (!m_dir->isValid())
        return fail(QStringLiteral("cannot create a temporary folder: ") + m_dir->errorString());
    if (::geteuid() == 0 && ::chown(QFile::encodeName(m_dir->path()).constData(), kNobody, gid_t(kNobody)) != 0)
        return fail(QStringLiteral("cannot hand %1 to nobody").arg(m_dir->path()));
    const QString data = m_dir->filePath(QStringLiteral("data"));
    QString output;
    if (!run(QStringLiteral("initdb"),
             {QStringLiteral("-D"), data, QStringLiteral("-U"), userName(), QStringLiteral("-A"), QStringLiteral("trust"),
              QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync")},
             &output))
        return fail(QStringLiteral("initdb failed: ") + output);

    m_server = std::make_unique<QProcess>();
    m_server->setChildProcessModifier(asServerUser);
    m_server->setStandardOutputFile(QProcess::nullDevice());
    m_server->setStandardErrorFile(m_dir->filePath(QStringLiteral("server.log")));
    m_server->start(programFolder() + QStringLiteral("/postgres"),
                    {QStringLiteral("-D"), data, QStringLiteral("-k"), m_dir->path(), QStringLiteral("-c"),
                     QStringLiteral("listen_addresses="), QStringLiteral("-c"), QStringLiteral("fsync=off")});
    if (!m_server->waitForStarted())
        return fail(QStringLiteral("cannot start postgres: ") + m_server->errorString());
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired()) {
        if (run(QStringLiteral("pg_isready"), {QStringLiteral("-q"), QStringLiteral("-h"), m_dir->path()}, &output))
            return true;
        if (m_server->waitForFinished(200)) {
            QFile log(m_dir->filePath(QStringLiteral("server.log")));
            log.open(QIODevice::ReadOnly);
            return fail(QStringLiteral("postgres stopped while starting: ") + QString::fromLocal8Bit(log.readAll()));
        }
    }
    return fail(QStringLiteral("postgres did not answer within %1 s").arg(kStartTimeoutMs / 1000));
}

void PostgresServer::stop()
{
    if (m_server && m_server->state() != QProcess::NotRunning) {
        // SIGINT: the fast shutdown, which ends the sessions still open.
        ::kill(pid_t(m_server->processId()), SIGINT);
        if (!m_server->waitForFinished(kShutdownTimeoutMs)) {
            m_server->kill();
            m_server->waitForFinished();
        }
    }
    m_server.reset();
    m_dir.reset();
}

bool PostgresServer::isRunning() const
{
    return m_server && m_server->state() == QProcess::Running;
}

QString PostgresServer::socketFolder() const
{
    return m_dir ? m_dir->path() : QString();
}

}  // namespace qmx::test

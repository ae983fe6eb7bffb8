/*
 * Runs a throw-away MariaDB server for tests: start() builds a data folder, launches mariadbd on a
 * socket in the same temporary folder and tries connections until one opens. A failure on the way
 * goes through fail(), which keeps the message for error() and kills a running server. Tests share
 * the instance in sharedSlot(), which a GoogleTest environment stops at the end, and take separate
 * databases from createDatabase(). Administrative statements use short-lived connections whose
 * names a counter keeps apart.
 */
#include "support/mariadb_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>
#include <pwd.h>
#include <unistd.h>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace qmx::test {
namespace {

// Upper bounds: a wait ends as soon as the process finishes or answers, so large values cost time
// only when something hangs.
constexpr int kInstallTimeoutMs = 120'000;
constexpr int kStartTimeoutMs = 60'000;
constexpr int kShutdownTimeoutMs = 30'000;
constexpr int kKillTimeoutMs = 5'000;
// The pause between two connection attempts in waitUntilAnswering().
constexpr int kProbeIntervalMs = 100;
// Unix socket paths are limited to about 107 bytes.
constexpr int kMaxSocketPath = 100;

QString findProgram(const QString& name)
{
    // The server lives in sbin, which is often not on a normal user's PATH.
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    return path;
}

QString installProgram() { return findProgram(QStringLiteral("mariadb-install-db")); }
QString serverProgram() { return findProgram(QStringLiteral("mariadbd")); }

// Options the bootstrap server of mariadb-install-db shares with the real one. Test data need
// not survive a power cut: without the flushes, installing and each commit take a fraction of
// the time.
QStringList storageOptions()
{
    // Both programs get the same list, so the data folder is created with the settings it is later
    // served under.
    return {QStringLiteral("--lower-case-table-names=1"),
            QStringLiteral("--innodb-log-file-size=4M"),
            QStringLiteral("--innodb-buffer-pool-size=16M"),
            QStringLiteral("--innodb-flush-log-at-trx-commit=0"),
            QStringLiteral("--innodb-doublewrite=0"),
            QStringLiteral("--innodb-flush-method=nosync")};
}

// mariadbd refuses to run as root unless told which account to use.
QStringList userOption()
{
    if (::geteuid() != 0)
        return {};
    const passwd* pw = ::getpwuid(::geteuid());
    // An account without a passwd entry gives a null pointer; the effective user is root here, so
    // that name serves instead.
    return {QStringLiteral("--user=") + QString::fromLocal8Bit(pw ? pw->pw_name : "root")};
}

quint16 freeLoopbackPort()
{
    // Port 0 lets the system pick a free port. The probe lets go of it on return, so that mariadbd
    // can bind it.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

QString sanitizedName(const QString& text)
{
    // A run of other characters becomes one underscore: "Import/Two Rows" gives "import_two_rows".
    // Cutting at 40 leaves room for the prefix and counter of createDatabase() within the 64
    // characters MariaDB allows for a database name.
    QString name = text.toLower();
    name.replace(QRegularExpression(QStringLiteral("[^a-z0-9_]+")), QStringLiteral("_"));
    return name.left(40);
}

QString runningTestName()
{
    // GoogleTest has no current test outside a test's run, for example in SetUpTestSuite().
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!info)
        return QStringLiteral("db");
    return QString::fromUtf8(info->test_suite_name()) + QLatin1Char('_') + QString::fromUtf8(info->name());
}

std::unique_ptr<MariaDbServer>& sharedSlot()
{
    // Kept apart from shared() so that the teardown can look for a server without starting one.
    static std::unique_ptr<MariaDbServer> server;
    return server;
}

// The shared server must stop while the application object still exists.
class StopSharedServer : public ::testing::Environment {
public:
    void TearDown() override
    {
        // The slot is empty when no test asked for the server. It is stopped but not destroyed, so
        // references from shared() stay valid.
        if (sharedSlot())
            sharedSlot()->stop();
    }
};
// Registered during static initialization, before the tests run. GoogleTest takes ownership of the
// environment and deletes it.
[[maybe_unused]] ::testing::Environment* const stopSharedServer =
    ::testing::AddGlobalTestEnvironment(new StopSharedServer);

std::atomic<int> connectionCount{0};

QString uniqueConnectionName(const char* purpose)
{
    // Qt keeps connection names per process, and adding a name twice replaces the earlier
    // connection. The atomic counter gives "qmx_mariadb_admin_1", then for instance
    // "qmx_mariadb_probe_2", from whichever thread.
    return QStringLiteral("qmx_mariadb_%1_%2").arg(QLatin1String(purpose)).arg(++connectionCount);
}

// Runs one statement on a short-lived connection of its own, so any thread may call it.
bool runAdminStatement(const MariaDbServer& server, const QString& sql, QString* error)
{
    const QString name = uniqueConnectionName("admin");
    bool ok = false;
    {
        // The inner block destroys the query and the handle before removeDatabase(), which needs a
        // connection that nothing uses any more.
        QSqlDatabase db = server.open(QString(), name);
        if (db.isOpen()) {
            QSqlQuery query(db);
            ok = query.exec(sql);
            if (!ok && error)
                *error = query.lastError().text();
        } else if (error) {
            *error = db.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

}  // namespace

MariaDbServer::MariaDbServer() : MariaDbServer(Options{}) {}

MariaDbServer::MariaDbServer(Options options) : m_options(options) {}

MariaDbServer::~MariaDbServer()
{
    stop();
}

MariaDbServer& MariaDbServer::shared()
{
    // The initializer runs once, so a failed start is not tried again here; later callers find
    // isRunning() false and the reason in error(). With programs missing, start() is not called
    // and error() stays empty, which is why missingProgramsReason() has to be asked first.
    static MariaDbServer& server = [] () -> MariaDbServer& {
        sharedSlot() = std::make_unique<MariaDbServer>();
        if (missingProgramsReason().isEmpty())
            sharedSlot()->start();
        return *sharedSlot();
    }();
    return server;
}

QString MariaDbServer::missingProgramsReason()
{
    QStringList missing;
    if (installProgram().isEmpty())
        missing << QStringLiteral("mariadb-install-db");
    if (serverProgram().isEmpty())
        missing << QStringLiteral("mariadbd");
    if (missing.isEmpty())
        return {};
    return QStringLiteral("MariaDB tests skipped: %1 not found (install the package mariadb-server)")
        .arg(missing.join(QStringLiteral(", ")));
}

bool MariaDbServer::start()
{
    // A second call on a running server keeps its folder and databases.
    if (isRunning())
        return true;
    m_error.clear();
    if (const QString missing = missingProgramsReason(); !missing.isEmpty())
        return fail(missing);
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QMYSQL")))
        return fail(QStringLiteral("the Qt MySQL driver (QMYSQL) is not installed"));
    // The server gets a signal when the thread that started it ends; only the main thread
    // lives as long as the test process.
    if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread())
        return fail(QStringLiteral("the MariaDB server must be started from the main thread"));

    // A folder left by a failed start is removed when its QTemporaryDir is replaced here.
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/qmx-mariadb-XXXXXX"));
    if (!m_dir->isValid())
        return fail(QStringLiteral("cannot create a temporary folder: ") + m_dir->errorString());
    // Measured in encoded bytes, because the system's limit counts bytes and a character outside
    // ASCII can take several.
    if (socketPath().toLocal8Bit().size() > kMaxSocketPath)
        return fail(QStringLiteral("the socket path %1 is too long; set TMPDIR to a shorter folder").arg(socketPath()));
    if (!installDataFolder())
        return false;

    if (m_options.tcp) {
        m_tcpPort = freeLoopbackPort();
        if (m_tcpPort == 0)
            return fail(QStringLiteral("no free TCP port on 127.0.0.1"));
    }
    m_server = std::make_unique<QProcess>();
    m_server->setProgram(serverProgram());
    m_server->setArguments(serverOptions());
    // Output goes to the null device and a file, not to pipes: a pipe that nobody reads during the
    // tests could fill up and block the server.
    m_server->setStandardOutputFile(QProcess::nullDevice());
    m_server->setStandardErrorFile(folder(QStringLiteral("stderr.log")));
#ifdef Q_OS_LINUX
    // A test process that crashes takes its server with it. SIGKILL, because the server blocks
    // SIGTERM until it has finished starting; its data are throw-away.
    m_server->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
    m_server->start();
    if (!m_server->waitForStarted())
        return fail(QStringLiteral("cannot start %1: %2").arg(serverProgram(), m_server->errorString()));
    // A started process is not yet a usable server, so success waits for a connection.
    return waitUntilAnswering();
}

bool MariaDbServer::installDataFolder()
{
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    // --no-defaults must be the first option; it keeps the machine's option files out of the test
    // server. The "normal" method gives a root account without a password, which open() relies on.
    QStringList args{QStringLiteral("--no-defaults"),
                     QStringLiteral("--datadir=") + folder(QStringLiteral("data")),
                     QStringLiteral("--auth-root-authentication-method=normal"),
                     QStringLiteral("--skip-test-db"),
                     // Temporary tables stay in the server's own folder, away from other servers.
                     QStringLiteral("--tmpdir=") + m_dir->path()};
    args << userOption() << storageOptions();
    install.start(installProgram(), args);
    // This is false after a timeout and also when the program could not be started, so both end in
    // the same message.
    if (!install.waitForFinished(kInstallTimeoutMs)) {
        install.kill();
        install.waitForFinished(kKillTimeoutMs);
        return fail(QStringLiteral("mariadb-install-db did not finish: ") + QString::fromLocal8Bit(install.readAll()));
    }
    // The exit code means something only after a normal exit, so the exit status is tested first.
    // The message keeps the last 2000 characters of output.
    if (install.exitStatus() != QProcess::NormalExit || install.exitCode() != 0)
        return fail(QStringLiteral("mariadb-install-db failed (exit code %1): %2")
                        .arg(install.exitCode())
                        .arg(QString::fromLocal8Bit(install.readAll()).right(2000)));
    return true;
}

QStringList MariaDbServer::serverOptions() const
{
    // Data, socket, pid file and logs lie in the temporary folder and go away with it.
    QStringList args{QStringLiteral("--no-defaults"),
                     QStringLiteral("--datadir=") + folder(QStringLiteral("data")),
                     QStringLiteral("--socket=") + socketPath(),
                     QStringLiteral("--pid-file=") + folder(QStringLiteral("mariadbd.pid")),
                     QStringLiteral("--log-error=") + folder(QStringLiteral("error.log")),
                     QStringLiteral("--tmpdir=") + m_dir->path(),
                     QStringLiteral("--character-set-server=utf8mb4"),
                     QStringLiteral("--collation-server=utf8mb4_general_ci"),
                     // The stock mode without NO_BACKSLASH_ESCAPES: web-store SQL escapes with backslashes.
                     QStringLiteral("--sql-mode=STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION")};
    args << storageOptions();
    // start() must have chosen m_tcpPort before this runs. Without TCP the server listens on its
    // socket alone, so test processes running side by side do not compete for a port.
    if (m_options.tcp)
        args << QStringLiteral("--bind-address=127.0.0.1") << QStringLiteral("--port=%1").arg(m_tcpPort);
    else
        args << QStringLiteral("--skip-networking");
    args << userOption();
    return args;
}

bool MariaDbServer::waitUntilAnswering()
{
    const QDeadlineTimer deadline(kStartTimeoutMs);
    const QString name = uniqueConnectionName("probe");
    bool answered = false;
    QString lastError;
    while (!answered && !deadline.hasExpired()) {
        {
            // A refused connection is normal while the server starts. The handle must be gone
            // before the name is removed, and the name must be removed before the next round uses
            // it again.
            QSqlDatabase db = open(QString(), name);
            answered = db.isOpen();
            lastError = db.lastError().text();
        }
        QSqlDatabase::removeDatabase(name);
        // The wait doubles as the pause between attempts and notices a server that exits early. At
        // 100 ms a round, the 60 s allow about 600 attempts at most.
        if (!answered && m_server->waitForFinished(kProbeIntervalMs))
            return fail(QStringLiteral("mariadbd stopped while starting (exit code %1): %2")
                            .arg(m_server->exitCode())
                            .arg(serverLogTail()));
    }
    if (!answered)
        return fail(QStringLiteral("mariadbd did not answer within %1 s (%2): %3")
                        .arg(kStartTimeoutMs / 1000)
                        .arg(lastError, serverLogTail()));
    return true;
}

void MariaDbServer::stop()
{
    if (m_server && m_server->state() != QProcess::NotRunning) {
        QString ignored;
        // The result does not matter: if the statement fails, the wait below runs out and the
        // process is killed.
        runAdminStatement(*this, QStringLiteral("SHUTDOWN"), &ignored);
        if (!m_server->waitForFinished(kShutdownTimeoutMs)) {
            m_server->kill();
            m_server->waitForFinished(kKillTimeoutMs);
        }
    }
    // The process goes before the folder, so that no server is still writing there during removal.
    // m_databaseCount is kept, so names do not repeat after a restart.
    m_server.reset();
    m_dir.reset();
    m_tcpPort = 0;
}

bool MariaDbServer::isRunning() const
{
    return m_server && m_server->state() == QProcess::Running;
}

QString MariaDbServer::socketPath() const
{
    return folder(QStringLiteral("mariadbd.sock"));
}

QString MariaDbServer::connectionString(const QString& database) const
{
    // PWD stays empty because root has no password. Passing both values to one arg() call fills
    // them in a single pass, so a percent sign in the path is not taken for a marker.
    return QStringLiteral("Provider=MSDASQL.1;Extended Properties=\"DRIVER={MySQL ODBC 8.0 Unicode Driver};"
                          "SERVER=localhost;SOCKET=%1;DATABASE=%2;UID=root;PWD=\"")
        .arg(socketPath(), database);
}

QString MariaDbServer::createDatabase(QString* error)
{
    // The third database, asked for in test KeepsRows of suite OrderImport, is
    // "t_orderimport_keepsrows_3". The counter keeps names apart even when two long test names are
    // cut to the same 40 characters.
    const QString name =
        QStringLiteral("t_%1_%2").arg(sanitizedName(runningTestName())).arg(++m_databaseCount);
    QString reason;
    if (!isRunning())
        reason = QStringLiteral("the MariaDB server is not running: ") + m_error;
    else if (!runAdminStatement(*this,
                                QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci")
                                    .arg(name),
                                &reason))
        reason = QStringLiteral("CREATE DATABASE %1 failed: %2").arg(name, reason);
    else
        return name;
    if (error)
        *error = reason;
    return {};
}

QSqlDatabase MariaDbServer::open(const QString& database, const QString& connectionName) const
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connectionName);
    // For the MySQL client library "localhost" means the Unix socket, not TCP; the connect option
    // below names which socket.
    db.setHostName(QStringLiteral("localhost"));
    db.setUserName(userName());
    db.setDatabaseName(database);
    db.setConnectOptions(QStringLiteral("UNIX_SOCKET=") + socketPath());
    // The result is left to the caller's isOpen(), as waitUntilAnswering() and runAdminStatement()
    // do. Qt allows the connection to be used only in the thread that opened it.
    db.open();
    return db;
}

QString MariaDbServer::folder(const QString& name) const
{
    // Empty before the first start and after stop(), when there is no folder.
    return m_dir ? QDir(m_dir->path()).filePath(name) : QString();
}

QString MariaDbServer::serverLogTail() const
{
    QFile log(folder(QStringLiteral("error.log")));
    if (!log.open(QIODevice::ReadOnly))
        return QStringLiteral("(no server log)");
    // A log of 5000 bytes is read from byte 3000, since the latest lines tell why the server
    // stopped.
    if (log.size() > 2000)
        log.seek(log.size() - 2000);
    return QString::fromLocal8Bit(log.readAll());
}

bool MariaDbServer::fail(const QString& message)
{
    // Returns false so that callers can write "return fail(...)". The server is killed, not asked
    // to shut down, as it may never have answered. m_dir stays until the next start() or stop().
    m_error = message;
    if (m_server && m_server->state() != QProcess::NotRunning) {
        m_server->kill();
        m_server->waitForFinished(kKillTimeoutMs);
    }
    m_server.reset();
    return false;
}

}  // namespace qmx::test

// Drives the real program: two starts under one private HOME share one running instance.
#include "foundation/controls/smart_list_view.h"
#include "platform/single_instance.h"
#include "shell/command_forwarding.h"
#include "support/test_env.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>
#include <algorithm>
#include <csignal>

namespace {

class ProgramTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (auto& p : processes) {
            p->kill();
            p->waitForFinished(5000);
        }
    }

    QProcess& start(const QStringList& args,
                    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                    QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel)
    {
        auto p = std::make_unique<QProcess>();
        p->setProgram(QStringLiteral(QMX_SYNC_BINARY));
        p->setArguments(args);
        p->setProcessEnvironment(environment);
        p->setProcessChannelMode(channels);
        p->start();
        EXPECT_TRUE(p->waitForStarted(5000));
        processes.push_back(std::move(p));
        return *processes.back();
    }

    static QString logFolder()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
               + QStringLiteral("/Quillmart/Logs/");
    }
    static QByteArray debugLog()
    {
        QFile file(logFolder() + QStringLiteral("Debug.log"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // An instance is ready once it answers on its channel; a text without a blank is
    // ignored by it.
    static bool waitUntilListening()
    {
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            if (qmx::sendToRunningInstance(qmx::kInstanceWindowName, QStringLiteral("ping"), 1000))
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    static bool waitForLog(const QByteArray& text)
    {
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            if (debugLog().contains(text))
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    static QString globalSettingsFolder()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
               + QStringLiteral("/Quillmart/Qmx Sync/");
    }

#ifdef Q_OS_UNIX
    // Sends the signal and expects the close of Exit: the settings and the session's log are
    // written (removed beforehand, they come only from the close), and no lock or channel is left.
    static void expectSignalClosesAsExitDoes(QProcess& program, int signalNumber, const QString& name)
    {
        ASSERT_EQ(::kill(pid_t(program.processId()), signalNumber), 0);
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);

        EXPECT_TRUE(QFile::exists(globalSettingsFolder() + QStringLiteral("config.xml")));
        // Only an existing file is read: a missing one would be reported in a message box.
        ASSERT_TRUE(QFile::exists(logFolder() + QStringLiteral("Default.log")));
        qmx::TSmartListView saved;
        ASSERT_TRUE(saved.LoadFromFile(logFolder() + QStringLiteral("Default.log")));
        QStringList shown;
        for (const qmx::ListViewRow& row : saved.rows())
            shown << row.subItems.value(2);
        EXPECT_TRUE(shown.contains(QStringLiteral("Qmx Sync received %1 and closes").arg(name)))
            << shown.join(u'|').toStdString();
        EXPECT_EQ(shown.last(), QStringLiteral("Free'ing Config file handle"));
        expectNoLockOrChannel();
    }

    // The next start finds no single-instance lock or channel left behind.
    static void expectNoLockOrChannel()
    {
        EXPECT_FALSE(QFile::exists(qmx::instanceChannelPath(qmx::kInstanceWindowName)));
        EXPECT_FALSE(QFile::exists(qEnvironmentVariable("XDG_RUNTIME_DIR") + QLatin1Char('/')
                                   + qmx::kInstanceMutexName + QStringLiteral(".lock")));
    }

    static void removeWhatTheCloseWrites()
    {
        QFile::remove(globalSettingsFolder() + QStringLiteral("config.xml"));
        QFile::remove(logFolder() + QStringLiteral("Default.log"));
    }
#endif

    std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(ProgramTest, SecondStartHandsItsCommandLineToTheFirstAndEnds)
{
    QProcess& first = start({QStringLiteral("/hide"), QStringLiteral("/debug")});
    ASSERT_TRUE(waitUntilListening());

    const QString file = qmx::test::writeFile(qmx::test::testHome(), QStringLiteral("my credentials.xml"), "<x/>");
    QProcess& second = start({QStringLiteral("/import"), file});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitForLog("Command line received from a second start: /import " + file.toUtf8() + "\r\n"));
    EXPECT_EQ(first.state(), QProcess::Running);
}

// -configuredb while the program runs: the running program opens its Database Setup, and the
// second start says where its command line went.
TEST_F(ProgramTest, SecondStartWithConfigureDbOpensTheRunningProgramsDatabaseSetup)
{
    start({QStringLiteral("/hide"), QStringLiteral("/debug")});
    ASSERT_TRUE(waitUntilListening());

    QProcess& second = start({QStringLiteral("-configuredb")}, QProcessEnvironment::systemEnvironment(),
                             QProcess::SeparateChannels);
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0);
    const QByteArray said = second.readAllStandardError();
    EXPECT_TRUE(said.contains("Qmx Sync is already running: this start handed its command line to it and ends.\n"))
        << said.toStdString();
    EXPECT_TRUE(waitForLog("A second start asked for the Database Setup: it opens in this window"));
}

TEST_F(ProgramTest, NomutexRunsAFurtherInstance)
{
    start({QStringLiteral("/hide")});
    ASSERT_TRUE(waitUntilListening());
    QProcess& further = start({QStringLiteral("/nomutex"), QStringLiteral("/hide")});
    EXPECT_FALSE(further.waitForFinished(2000));
    EXPECT_EQ(further.state(), QProcess::Running);
}

TEST_F(ProgramTest, DebugSwitchWritesTheHeaderAndRegistryZeroSilencesIt)
{
    start({QStringLiteral("/hide"), QStringLiteral("/debug")});
    ASSERT_TRUE(waitUntilListening());
    ASSERT_TRUE(waitForLog("Debug mode is enabled at level 199\r\n"));
    const QList<QByteArray> lines = debugLog().split('\n');
    EXPECT_TRUE(lines[1].contains("- Qmx Sync Debug Output BEGINNING "));
    for (const QByteArray& line : lines) {
        if (!line.isEmpty()) {
            EXPECT_TRUE(line.startsWith('[') && line.contains("] ") && line.endsWith('\r')) << line.constData();
        }
    }
    TearDown();
    processes.clear();
    QFile::remove(qmx::instanceChannelPath(qmx::kInstanceWindowName));

    QFile::remove(logFolder() + QStringLiteral("Debug.log"));
    QSettings machine(qEnvironmentVariable("XDG_CONFIG_DIRS") + QStringLiteral("/Quillmart Limited/Debug.ini"),
                      QSettings::IniFormat);
    machine.setValue(QStringLiteral("Qmx Sync"), 0);
    machine.sync();
    start({QStringLiteral("/hide"), QStringLiteral("/debug")});
    const bool listening = waitUntilListening();
    // Later tests in this process debug again.
    machine.remove(QStringLiteral("Qmx Sync"));
    machine.sync();
    ASSERT_TRUE(listening);
    EXPECT_FALSE(QFile::exists(logFolder() + QStringLiteral("Debug.log")));
}

#ifdef Q_OS_UNIX
// The process has its handler for SIGTERM in place (its caught-signals mask says so).
bool catchesSigterm(const QProcess& process)
{
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && process.state() == QProcess::Running) {
        QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("SigCgt:") && (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1)
                    return true;
            }
        }
        QThread::msleep(20);
    }
    return false;
}

// A start whose data folder cannot be made says so in a box; once the box is closed (here by a
// log-out, which closes what the start has open) the process ends with a non-zero code and leaves
// no lock or channel, so the next start is not handed to a process without a window.
TEST_F(ProgramTest, AStartThatCannotMakeItsDataFolderEndsWhenItsMessageCloses)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"),
                       qmx::test::writeFile(qmx::test::testHome(), QStringLiteral("not a folder"), "x"));
    QProcess& program = start({QStringLiteral("/hide")}, environment);
    ASSERT_TRUE(catchesSigterm(program));
    ASSERT_EQ(::kill(pid_t(program.processId()), SIGTERM), 0);
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    // It did not run: whoever started it learns so.
    EXPECT_EQ(program.exitCode(), 1);
    expectNoLockOrChannel();
}

// SIGTERM while the start-up "Database Setup" window of -configuredb is open closes the
// program as Exit does.
TEST_F(ProgramTest, ALogOutDuringTheDatabaseSetupWindowClosesAsExitDoes)
{
    removeWhatTheCloseWrites();
    QProcess& program = start({QStringLiteral("/hide"), QStringLiteral("/debug"), QStringLiteral("-configuredb")});
    // The window opens once the connection has been tried.
    ASSERT_TRUE(waitForLog("AttemptConnection() Called"));
    ASSERT_TRUE(catchesSigterm(program));
    expectSignalClosesAsExitDoes(program, SIGTERM, QStringLiteral("SIGTERM"));
}

struct SessionEnd {
    const char* name;
    int signalNumber;
};

class ProgramSessionEnd : public ProgramTest, public ::testing::WithParamInterface<SessionEnd> {};

// A log-out or shut-down closes the program as Exit does: the session's log and the settings
// are written, and the next start finds no lock or channel left behind.
TEST_P(ProgramSessionEnd, ClosesAsExitDoes)
{
    QProcess& program = start({QStringLiteral("/hide")});
    ASSERT_TRUE(waitUntilListening());
    removeWhatTheCloseWrites();
    expectSignalClosesAsExitDoes(program, GetParam().signalNumber, QString::fromLatin1(GetParam().name));
}

// A log-out whose save at exit fails (a folder in the settings file's place refuses it, whoever
// runs the test) still ends the program: the failure goes to the saved log and to stderr, not
// to a box that nobody may be there to close.
TEST_F(ProgramTest, ASessionEndWhoseSaveFailsEndsAndSaysWhyOnStderr)
{
    QProcess& program = start({QStringLiteral("/hide")}, QProcessEnvironment::systemEnvironment(),
                              QProcess::SeparateChannels);
    ASSERT_TRUE(waitUntilListening());
    removeWhatTheCloseWrites();
    const QString settings = globalSettingsFolder() + QStringLiteral("config.xml");
    ASSERT_TRUE(QDir().mkdir(settings));
    const auto unblock = qScopeGuard([&settings] { QDir(settings).removeRecursively(); });

    ASSERT_EQ(::kill(pid_t(program.processId()), SIGTERM), 0);
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    const QString failure = QStringLiteral("Cannot save ") + settings + QLatin1Char(':');
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_TRUE(errors.contains(failure)) << errors.toStdString();
    qmx::TSmartListView saved;
    ASSERT_TRUE(saved.LoadFromFile(logFolder() + QStringLiteral("Default.log")));
    const auto rows = saved.rows();
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&failure](const qmx::ListViewRow& row) {
        return row.subItems.value(2).startsWith(failure);
    }));
    expectNoLockOrChannel();
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramSessionEnd,
                         ::testing::Values(SessionEnd{"SIGTERM", SIGTERM}, SessionEnd{"SIGINT", SIGINT},
                                           SessionEnd{"SIGHUP", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });
#endif

}  // namespace

/*
 * Runs real child programs through /bin/sh to check what startAndWait and startProcess report,
 * then checks which addresses shellOpen hands to the desktop. The process tests expect either the
 * program's own exit code or -1 with a reason in the error text, and a null child when a start
 * fails. The shellOpen tests register a recorder as the handler for two URL schemes, so the
 * addresses can be compared and no desktop program opens.
 */
#include "platform/shell.h"

#include "qt_printers.h"
#include "support/test_env.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace qmx {
namespace {

const QString kShell = QStringLiteral("/bin/sh");

struct ExitCase {
    const char* name;
    const char* script;
    int exitCode;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// ExitCase.
void PrintTo(const ExitCase& c, std::ostream* os)
{
    *os << c.script;
}

class StartAndWaitExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(StartAndWaitExit, ReturnsTheProgramsExitCode)
{
    QString error;
    EXPECT_EQ(startAndWait(kShell, {QStringLiteral("-c"), QString::fromLatin1(GetParam().script)}, {}, -1, &error),
              GetParam().exitCode);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
}

// An exit status keeps eight bits, so 255 is the highest a script can return. The generated names
// become part of the test names and must be unique.
INSTANTIATE_TEST_SUITE_P(Codes, StartAndWaitExit,
                         ::testing::Values(ExitCase{"Zero", "exit 0", 0}, ExitCase{"Three", "exit 3", 3},
                                           ExitCase{"Highest", "exit 255", 255}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StartAndWait, MissingProgramSaysWhichAndWhy)
{
    const QString program = test::testHome() + QStringLiteral("/no-such-program");
    QString error;
    EXPECT_EQ(startAndWait(program, {}, {}, -1, &error), -1);
    EXPECT_TRUE(error.contains(program)) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("No such file"))) << error.toStdString();
    // Without an error argument, the null pointer is the sign that the start failed.
    EXPECT_EQ(startProcess(program, {}), nullptr);
}

TEST(StartAndWait, CrashIsMinusOneWithAReason)
{
    QString error;
    // The shell puts its own process ID in place of $$ and so kills itself. Signal 9 cannot be
    // caught, so the program ends without an exit code.
    EXPECT_EQ(startAndWait(kShell, {QStringLiteral("-c"), QStringLiteral("kill -9 $$")}, {}, -1, &error), -1);
    EXPECT_TRUE(error.contains(QStringLiteral("crashed"))) << error.toStdString();
}

TEST(StartAndWait, ProgramStillRunningAfterTheTimeLimitIsMinusOne)
{
    QString error;
    // exec with its output elsewhere, so the left-over sleep holds no pipe of the test run.
    const QString script = QStringLiteral("exec sleep 5 </dev/null >/dev/null 2>&1");
    // The limit of 100 ms runs out long before the sleep of 5 s ends.
    EXPECT_EQ(startAndWait(kShell, {QStringLiteral("-c"), script}, {}, 100, &error), -1);
    EXPECT_TRUE(error.contains(QStringLiteral("did not end"))) << error.toStdString();
}

TEST(StartAndWait, RunsInTheWorkingFolder)
{
    QTemporaryDir folder;
    ProcessOptions options;
    options.workingFolder = folder.path();
    // Both sides are free of symbolic links: pwd -P resolves them in the shell and canonicalPath
    // does so here. The status of the test command becomes the exit code, 0 for a match.
    const QString script = QStringLiteral("test \"$(pwd -P)\" = \"%1\"").arg(QDir(folder.path()).canonicalPath());
    EXPECT_EQ(startAndWait(kShell, {QStringLiteral("-c"), script}, options), 0);
}

TEST(StartProcess, PollingSeesTheEndWithoutAnEventLoop)
{
    auto child = startProcess(kShell, {QStringLiteral("-c"), QStringLiteral("exit 7")});
    ASSERT_NE(child, nullptr);
    // Nothing in this test runs an event loop, so the loop ends only if these calls notice the
    // exit themselves.
    while (child->running())
        child->waitForFinished(50);
    EXPECT_EQ(child->exitCode(), 7);
    EXPECT_FALSE(child->crashed());
}

TEST(StartProcess, LettingGoOfARunningProgramLeavesItRunning)
{
    QTemporaryDir folder;
    const QString marker = folder.filePath(QStringLiteral("done"));
    {
        // The handle is destroyed at the end of this block, while the shell is still in its 0.3 s
        // sleep. The marker is written after that sleep, so it appears only if the shell outlives
        // the handle.
        auto child = startProcess(
            kShell, {QStringLiteral("-c"), QStringLiteral("sleep 0.3; echo done > \"%1\"").arg(marker)});
        ASSERT_NE(child, nullptr);
        EXPECT_TRUE(child->running());
        EXPECT_EQ(child->exitCode(), -1);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker); }, 20000));
}

// Takes the place of the desktop's handler for a scheme.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls << url; }
};

class ShellOpen : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt calls the handler by its name at run time, so the string must match the slot
        // UrlRecorder::open.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    }
    void TearDown() override
    {
        // The handlers are registered for the whole process, so they are removed before the
        // recorder they point to is destroyed.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
    UrlRecorder recorder;
};

TEST_F(ShellOpen, WebAddressesStayAddresses)
{
    EXPECT_TRUE(shellOpen(QStringLiteral("https://example.com/help?topic=a b")));
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(recorder.urls.at(0).scheme(), QStringLiteral("https"));
    EXPECT_EQ(recorder.urls.at(0).host(), QStringLiteral("example.com"));
}

TEST_F(ShellOpen, PathsBecomeFileAddresses)
{
    // The space and the # matter: read as an address, the # would start a fragment and cut the
    // path off after "report ".
    const QString path = test::testHome() + QStringLiteral("/My Documents/report #1.txt");
    EXPECT_TRUE(shellOpen(path));
    // Quotes around the path must be taken off, giving the same address as the bare path.
    EXPECT_TRUE(shellOpen(QLatin1Char('"') + path + QLatin1Char('"')));
    ASSERT_EQ(recorder.urls.size(), 2);
    for (const QUrl& url : recorder.urls)
        EXPECT_EQ(url.toLocalFile(), path);
}

TEST_F(ShellOpen, RelativePathsAreTakenFromTheCurrentFolder)
{
    EXPECT_TRUE(shellOpen(QStringLiteral("notes.txt")));
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(recorder.urls.at(0).toLocalFile(), QDir::current().absoluteFilePath(QStringLiteral("notes.txt")));
}

}  // namespace
}  // namespace qmx

#include "shell_test.moc"

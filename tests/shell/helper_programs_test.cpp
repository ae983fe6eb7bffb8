/*
 * Runs HelperPrograms against small shell scripts that stand for the programs it starts, and
 * checks what they received and what was reported. The fixture keeps an install folder, a settings
 * folder and registry data in a temporary folder, and builds the object under test with callbacks
 * that collect log messages, debug lines, prompts and process starts. A typical test writes a fake
 * program, calls a method through helpers(), then compares the script's args.txt and the collected
 * records with the expected values. Parameterised suites cover helper arguments, template filling
 * and the image archiver's conditions.
 */
#include "shell/helper_programs.h"

#include "config/webstore_setting.h"
#include "dao/dao_types.h"
#include "foundation/log_types.h"
#include "platform/exception.h"
#include "platform/registry.h"
#include "support/recording_prompts.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <signal.h>
#include <optional>

namespace qmx {
namespace {

// Under this key the value name is the helper's file name, edition included, and the data is the
// full path to it.
const QString kAppDirsKey = QStringLiteral("SOFTWARE\\Quillmart Limited\\AppDirs");
// Here each value name is the tool's display name and its data is the program to start.
const QString kToolsKey = QStringLiteral("Software\\Quillbay Technology Group\\Tillnet\\Helpers");
// Tests search logs, debug lines, prompts and an error message for the password part of this
// string. If it changes, the searched text must change too, or those checks pass without checking
// anything.
const QString kConnection = QStringLiteral("Provider=SQLOLEDB;Data Source=pos;User ID=sa;Password=S3cret!");

// The edition code becomes part of the file name, so RMSSO gives TidehandRMSSO.exe on Windows and
// TidehandRMSSO elsewhere.
QString helperFileName(const QString& edition)
{
#ifdef Q_OS_WIN
    return QStringLiteral("Tidehand") + edition + QStringLiteral(".exe");
#else
    return QStringLiteral("Tidehand") + edition;
#endif
}

// Splitting "a\nb\n" yields a, b and an empty piece after the last newline; that piece is dropped,
// leaving two lines. A file that cannot be opened gives an empty list, the same as an empty file,
// so a program that never ran shows up as a failed comparison.
QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// One request to the process starter, kept so tests can check the console options, which the
// script itself cannot report.
struct Started {
    QString program;
    QStringList arguments;
    ProcessOptions options;
};

class HelperProgramsTest : public ::testing::Test {
protected:
    // QSettings::setPath applies to the whole process, so it has to run before a test opens a
    // registry key. As each test has a new fixture and folder, no keys carry over from an earlier
    // test.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The local-machine keys live in this test's own folder.
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, m_dir.filePath(QStringLiteral("registry")));
        installDir = m_dir.filePath(QStringLiteral("install/"));
        // The space in the folder name makes paths below it break if they are ever split at
        // blanks. The trailing slash matters as well, because a test appends Tables.XML directly
        // to this string.
        settingsDir = m_dir.filePath(QStringLiteral("Shop 1/"));
        QDir().mkpath(installDir);
        QDir().mkpath(settingsDir);
    }

    // Builds a new object on each call and destroys the previous one, so a reference from an
    // earlier call must not be used afterwards. Tests that set a callback or make several runs on
    // one object keep the returned reference instead of calling this again. The collected records
    // belong to the fixture and keep growing across calls.
    HelperPrograms& helpers(const QStringList& switches = {}, int waitLimitMs = HelperPrograms::kDefaultWaitLimitMs)
    {
        m_commandLine = std::make_unique<CommandLine>(switches);
        // The install folder is copied now, while the edition and settings folder are read from
        // the fixture when the callbacks run.
        HelperProgramsContext context{.installDir = installDir,
                                      .editionCode = [this] { return edition; },
                                      .settingsDir = [this] { return settingsDir; },
                                      .posConnectionString = [] { return kConnection; }};
        m_helpers = std::make_unique<HelperPrograms>(
            std::move(context), *m_commandLine, prompts,
            [this](const QString& message, quint32 color) { logged.append({message, color}); },
            [this](const QString& line) { debugLines << line; },
            [this](const QString& program, const QStringList& arguments, const ProcessOptions& options,
                   QString* error) {
                // Recorded before the start is tried, so a start that fails is in the list too. An
                // empty list therefore means that no start was even attempted.
                started.append({program, arguments, options});
                return startProcess(program, arguments, options, error);
            },
            waitLimitMs);
        return *m_helpers;
    }

    // A program that writes the arguments it got, one a line, to args.txt in its own folder
    // and ends with the exit code (or runs the extra shell lines first).
    QString writeFakeProgram(const QString& folder, const QString& name, int exitCode, const QByteArray& extra = {})
    {
        const QString argsFile = QDir(folder).filePath(QStringLiteral("args.txt"));
        const QString path = test::writeFile(
            folder, name,
            "#!/bin/sh\n: > '" + argsFile.toUtf8() + "'\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '"
                + argsFile.toUtf8() + "'; done\n" + extra + "exit " + QByteArray::number(exitCode) + "\n");
        // The script can be started directly only with the owner's execute permission.
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
        return path;
    }

    // Uses the edition at the time of the call, so a test that changes the edition must do so
    // first. A second call replaces the earlier script.
    QString writeHelper(int exitCode, const QByteArray& extra = {})
    {
        return writeFakeProgram(installDir, helperFileName(edition), exitCode, extra);
    }

    QStringList helperArguments() const { return readLines(QDir(installDir).filePath(QStringLiteral("args.txt"))); }

    // Joins debug lines, log messages and prompt texts, so one loop can check that something
    // appears in none of them.
    QStringList everyText() const
    {
        QStringList texts = debugLines;
        for (const auto& [message, color] : logged)
            texts << message;
        for (const auto& shown : prompts.shown)
            texts << shown.text;
        return texts;
    }

    QString installDir;
    QString settingsDir;
    QString edition = QStringLiteral("RMSSO");
    test::RecordingPrompts prompts;
    QList<QPair<QString, quint32>> logged;
    QStringList debugLines;
    QList<Started> started;

private:
    // Members are destroyed in reverse order: the helper object goes first, then the command line
    // it was given by reference, then the folder. Keep this order.
    QTemporaryDir m_dir;
    std::unique_ptr<CommandLine> m_commandLine;
    std::unique_ptr<HelperPrograms> m_helpers;
};

TEST_F(HelperProgramsTest, TheHelperIsNamedAfterTheEditionInTheProgramFolder)
{
    EXPECT_EQ(helpers().TidehandExePath(), QDir(installDir).filePath(helperFileName(QStringLiteral("RMSSO"))));
    EXPECT_FALSE(helpers().TidehandExists());
    writeHelper(0);
    EXPECT_TRUE(helpers().TidehandExists());
}

// Goes through three states of the registry entry: no value, a value naming a file that does not
// exist, and the same value once the file is there. The first two fall back to the install folder,
// and each state leaves its own debug line.
TEST_F(HelperProgramsTest, TheRegistryNamesTheHelperOnlyWhenThatFileExists)
{
    RegistryKey appDirs(RegistryRoot::LocalMachine, kAppDirsKey);
    ASSERT_TRUE(appDirs.create());
    EXPECT_EQ(helpers().TidehandExePath(), QDir(installDir).filePath(helperFileName(edition)));
    EXPECT_TRUE(debugLines.contains(QStringLiteral("Accessing TidehandExePath, method1 no value exists")));

    const QString missing = QDir(settingsDir).filePath(QStringLiteral("elsewhere/") + helperFileName(edition));
    ASSERT_TRUE(appDirs.writeString(helperFileName(edition), missing));
    // The write is synced because the lookup goes through a different object than this key.
    ASSERT_TRUE(appDirs.sync());
    EXPECT_EQ(helpers().TidehandExePath(), QDir(installDir).filePath(helperFileName(edition)));
    EXPECT_TRUE(debugLines.contains(QStringLiteral("Accessing TidehandExePath, method1 exe does not exist: ") + missing));

    // Creates the file at the very path already registered, so the answer changes without another
    // registry write.
    const QString elsewhere = writeFakeProgram(QDir(settingsDir).filePath(QStringLiteral("elsewhere")),
                                               helperFileName(edition), 0);
    EXPECT_EQ(helpers().TidehandExePath(), elsewhere);
    EXPECT_TRUE(debugLines.contains(QStringLiteral("TidehandExePath, method1: ") + elsewhere));
}

// A shop without the helper is no error: the check returns true, logs nothing to the user and
// leaves just a debug note.
TEST_F(HelperProgramsTest, AMissingHelperCountsAsSuccessAndStartsNothing)
{
    EXPECT_TRUE(helpers().HelperConfigIsValid());
    EXPECT_TRUE(started.isEmpty());
    EXPECT_TRUE(logged.isEmpty());
    EXPECT_TRUE(debugLines.contains(QStringLiteral("NOTE: Tidehand does not exist so nothing to do: ")
                                    + helpers().TidehandExePath()));
}

// The name becomes part of the test's name, so it may hold only letters, digits and underscores
// and must be unique in its suite. The expected words are those that follow the three fixed
// arguments.
struct HelperCase {
    const char* name;
    QString parameter;
    QStringList switches;
    QStringList expectedWords;
    bool consoleWindow;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name in
// failures instead of the object's raw bytes.
void PrintTo(const HelperCase& c, std::ostream* os)
{
    *os << c.name;
}

class HelperCommandLineTest : public HelperProgramsTest, public ::testing::WithParamInterface<HelperCase> {};

TEST_P(HelperCommandLineTest, TheHelperGetsTablesConnectionAndParameterWordsAsSeparateArguments)
{
    // Quotes, blanks and $(...) in the path show that no shell or quoting step changes it on the
    // way. The folder need not exist, since the path is only passed on as text.
    settingsDir = QDir(settingsDir).filePath(QStringLiteral("it's a \"$(shop)\"/"));
    const QString helper = writeHelper(0);
    ASSERT_TRUE(helpers(GetParam().switches).ExecuteHelperIfExists(GetParam().parameter));

    // The script must see the tables path, the switch, the connection string in Base64 and then
    // the parameter words, in that order.
    const QStringList expected =
        QStringList{QDir::toNativeSeparators(settingsDir + QStringLiteral("Tables.XML")), QStringLiteral("/connectstring"),
                    QString::fromLatin1(kConnection.toUtf8().toBase64())}
        + GetParam().expectedWords;
    EXPECT_EQ(helperArguments(), expected);
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0].program, helper);
    EXPECT_EQ(started[0].options.newConsole, GetParam().consoleWindow);
    EXPECT_EQ(started[0].options.showWindow, GetParam().consoleWindow);
    // Neither the password nor its Base64 form, expected[2], may reach text that people can read.
    // Encoding alone hides nothing, so both are searched for.
    for (const QString& text : everyText()) {
        EXPECT_FALSE(text.contains(QStringLiteral("S3cret"))) << qPrintable(text);
        EXPECT_FALSE(text.contains(expected[2])) << qPrintable(text);
    }
}

// The cases fix three rules. "-devel" is passed on as "/devel"; the order is the helper's own, so
// "/devel /debug" arrives as "/debug /devel"; and the same two switches open a console window with
// /onlyorders but not with /checkconfig.
INSTANTIATE_TEST_SUITE_P(
    Parameters, HelperCommandLineTest,
    ::testing::Values(
        HelperCase{"Empty", QString(), {}, {}, false},
        HelperCase{"OnlyOrdersDebugDevel", QStringLiteral("/onlyorders"), {QStringLiteral("/debug"), QStringLiteral("-devel")},
                   {QStringLiteral("/onlyorders"), QStringLiteral("/debug"), QStringLiteral("/devel")}, true},
        HelperCase{"CheckConfigDebugDevel", QStringLiteral("/checkconfig"), {QStringLiteral("/devel"), QStringLiteral("/debug")},
                   {QStringLiteral("/checkconfig"), QStringLiteral("/debug"), QStringLiteral("/devel")}, false},
        HelperCase{"ForceConfigVerbose", QStringLiteral("/forceconfig"), {QStringLiteral("/verbose"), QStringLiteral("/devel")},
                   {QStringLiteral("/forceconfig"), QStringLiteral("/verbose"), QStringLiteral("/devel")}, false}),
    [](const ::testing::TestParamInfo<HelperCase>& info) { return info.param.name; });

TEST_F(HelperProgramsTest, TheExitCodeDecidesTheConfigurationCheck)
{
    writeHelper(0);
    EXPECT_TRUE(helpers().HelperConfigIsValid());
    EXPECT_TRUE(logged.isEmpty());

    writeHelper(3);
    EXPECT_FALSE(helpers().HelperConfigIsValid());
    EXPECT_EQ(logged.size(), 1);
    // value(0) gives a default entry when the list is empty, so a missing message fails the
    // comparison instead of ending the program.
    EXPECT_EQ(logged.value(0).first, QStringLiteral("Helper configuration failed or is not valid!"));
    EXPECT_EQ(logged.value(0).second, LogColor::Red);
    EXPECT_TRUE(debugLines.contains(QStringLiteral("\"%1\" ended with exit code 3").arg(helpers().TidehandExePath())));

    // A crash is no success either.
    writeHelper(0, "kill -SEGV $$\n");
    // The script kills itself before it reaches its "exit 0", so success must depend on a normal
    // end as well as on the code. A crash returns false here rather than raising.
    EXPECT_FALSE(helpers().ExecuteHelperIfExists(QString()));
}

TEST_F(HelperProgramsTest, TheRunWindowShowsTheHelperOutsideConfigurationRuns)
{
    writeHelper(0);
    QStringList actions;
    // The display callback belongs to this one object; another helpers() call would replace the
    // object and lose it.
    HelperPrograms& programs = helpers();
    programs.setRunActionDisplay([&actions](const QString& action) { actions << action; });
    ASSERT_TRUE(programs.ExecuteHelperIfExists(QString()));
    EXPECT_EQ(actions, (QStringList{QStringLiteral("Executing Helper Application.."), QStringLiteral("Processing Sync..")}));
    actions.clear();
    ASSERT_TRUE(programs.HelperConfigIsValid());
    EXPECT_EQ(actions, QStringList{QStringLiteral("Processing Sync..")});
}

// The zero timer fires once the wait is running the event loop. It tries a nested run, stores the
// refusal, then creates the file the script is polling for. Without a running event loop the file
// would never appear and the wait could not succeed.
TEST_F(HelperProgramsTest, TheEventLoopRunsDuringTheWaitAndASecondWaitIsRefused)
{
    // The helper ends once the test has seen the wait from inside the event loop.
    const QString release = QDir(installDir).filePath(QStringLiteral("release"));
    writeHelper(0, "while [ ! -e '" + release.toUtf8() + "' ]; do sleep 0.05; done\n");
    HelperPrograms& programs = helpers();
    std::optional<QString> nestedError;
    QTimer::singleShot(0, [&] {
        // The exception is caught inside the timer callback, because Qt does not support
        // exceptions passing through its event loop.
        try {
            programs.ExecuteAndWait(QStringLiteral("/bin/true"), {});
        } catch (const QmxException& e) {
            nestedError = e.message();
        }
        QFile marker(release);
        marker.open(QIODevice::WriteOnly);
    });
    EXPECT_TRUE(programs.ExecuteHelperIfExists(QString()));
    ASSERT_TRUE(nestedError.has_value());
    EXPECT_EQ(*nestedError,
              QStringLiteral("Cannot start \"/bin/true\" : \"%1\" is still running").arg(programs.TidehandExePath()));
    // The refusal left nothing behind: the next run starts.
    EXPECT_TRUE(programs.ExecuteAndWait(QStringLiteral("/bin/true"), {}));
}

TEST_F(HelperProgramsTest, AHelperThatCannotStartOrHangsRaisesTheReasonAndTheNextRunStarts)
{
    // Present but not executable.
    const QString helper = test::writeFile(installDir, helperFileName(edition), "#!/bin/sh\nexit 0\n");
    // Takes away the execute permission, so the file passes the existence check but the start
    // itself fails.
    QFile::setPermissions(helper, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    try {
        helpers().HelperConfigIsValid();
        ADD_FAILURE() << "a helper that cannot start must raise";
    } catch (const QmxException& e) {
        // Only the beginning is compared, as the reason after the colon comes from the system.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot start \"%1\" : ").arg(helper))) << qPrintable(e.message());
        EXPECT_FALSE(e.message().contains(QStringLiteral("S3cret")));
    }

    const QString pidFile = QDir(installDir).filePath(QStringLiteral("pid"));
    // exec keeps the shell's process id, so the id written to the file is that of the sleep and
    // can be used to end it.
    writeHelper(0, "echo $$ > '" + pidFile.toUtf8() + "'\nexec sleep 60\n");
    QStringList actions;
    // The limit of 300 ms appears in the message as 0.3 seconds. The same object is used again
    // below, which shows that a timeout does not block the next run.
    HelperPrograms& programs = helpers({}, 300);
    programs.setRunActionDisplay([&actions](const QString& action) { actions << action; });
    try {
        programs.ExecuteHelperIfExists(QStringLiteral("/onlyorders"));
        ADD_FAILURE() << "a hung helper must raise";
    } catch (const QmxException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("\"%1\" did not end within 0.3 seconds and was left running").arg(helper));
    }
    // Only the start was shown: the helper's run never ended.
    EXPECT_EQ(actions, QStringList{QStringLiteral("Executing Helper Application..")});
    // The timed-out helper is left running, so the test has to end it itself, or it would sleep on
    // for up to a minute.
    const QStringList pid = readLines(pidFile);
    ASSERT_EQ(pid.size(), 1);
    ::kill(pid[0].toInt(), SIGKILL);

    writeHelper(0);
    EXPECT_TRUE(programs.ExecuteHelperIfExists(QStringLiteral("/onlyorders")));
    // Index 3 is the first word after the tables path, the switch and the connection string.
    EXPECT_EQ(helperArguments().value(3), QStringLiteral("/onlyorders"));
}

struct TemplateCase {
    const char* name;
    QString tmpl;
    QString number;
    QString expected;
};

void PrintTo(const TemplateCase& c, std::ostream* os)
{
    *os << c.name;
}

class ParseParametersTest : public ::testing::TestWithParam<TemplateCase> {};

// The placeholders are %s for the order number and %d for the inbox id, in either case. The id is
// 42 in each case.
TEST_P(ParseParametersTest, FillsOrderNumberAndInboxId)
{
    TQuillmartWebOrder order;
    order.Number = GetParam().number;
    order.ExchangeID = 42;
    EXPECT_EQ(HelperPrograms::DoParseParameters(GetParam().tmpl, order), GetParam().expected);
}

// NumberHoldingPercentD requires filling in a single pass: number "A%d" in "%s-%d" must give
// "A%d-42", while replacing %s first and %d afterwards would give "A42-42". Percent signs that
// start neither placeholder stay as they are.
INSTANTIATE_TEST_SUITE_P(
    Templates, ParseParametersTest,
    ::testing::Values(TemplateCase{"UpperCaseS", QStringLiteral("%S-%d"), QStringLiteral("W1001"), QStringLiteral("W1001-42")},
                      TemplateCase{"EveryPlaceAnyCase", QStringLiteral("/o %s /i %D /again %s"), QStringLiteral("7"),
                                   QStringLiteral("/o 7 /i 42 /again 7")},
                      TemplateCase{"NumberHoldingPercentD", QStringLiteral("%s-%d"), QStringLiteral("A%d"),
                                   QStringLiteral("A%d-42")},
                      TemplateCase{"OtherPercentKept", QStringLiteral("100% %x"), QStringLiteral("1"),
                                   QStringLiteral("100% %x")}),
    [](const ::testing::TestParamInfo<TemplateCase>& info) { return info.param.name; });

// The template must be split into words before the order is filled in. The number holds blanks, a
// quote and shell characters, yet arrives whole, and the quotes around "id %d" keep these two
// words together as "id 9".
TEST_F(HelperProgramsTest, TheRunProgramGetsTheOrderAsOneArgumentAndIsNotWaitedFor)
{
    const QString folder = QDir(settingsDir).filePath(QStringLiteral("run program"));
    const QString done = QDir(folder).filePath(QStringLiteral("done"));
    TQmxWebstoreSetting setting;
    setting.bRunProgram = true;
    // The relative names land in the program's folder only if that is the working directory. The
    // done file is written last, so once it exists the other two files are complete.
    setting.RunProgramPAth = writeFakeProgram(folder, QStringLiteral("on order"), 0, "pwd > 'cwd'\n: > 'done'\n");
    setting.RunProgramPArams = QStringLiteral("--order=%S \"id %d\" %s");
    TQuillmartWebOrder order;
    order.Number = QStringLiteral("W 1\"; rm -rf x; $(echo) &");
    order.ExchangeID = 9;
    helpers().RunProgramForWebOrder(setting, order);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged[0].first, QStringLiteral("Launching helper application: ") + setting.RunProgramPAth);
    EXPECT_EQ(logged[0].second, LogColor::Blue);

    QElapsedTimer waited;
    waited.start();
    // The call returns without waiting, so the test polls for the marker. After 30 seconds it
    // gives up and lets the comparisons below fail instead of hanging.
    while (!QFile::exists(done) && !waited.hasExpired(30000))
        QThread::msleep(10);
    EXPECT_EQ(readLines(QDir(folder).filePath(QStringLiteral("args.txt"))),
              (QStringList{QStringLiteral("--order=") + order.Number, QStringLiteral("id 9"), order.Number}));
    // The canonical path is used because the temporary folder may be reached through a symbolic
    // link.
    EXPECT_EQ(readLines(QDir(folder).filePath(QStringLiteral("cwd"))), QStringList{QDir(folder).canonicalPath()});
}

TEST_F(HelperProgramsTest, ADisabledOrMissingRunProgramStartsNothingAndSaysWhy)
{
    TQmxWebstoreSetting setting;
    setting.RunProgramPAth = QDir(settingsDir).filePath(QStringLiteral("missing"));
    helpers().RunProgramForWebOrder(setting, TQuillmartWebOrder{});
    EXPECT_TRUE(started.isEmpty());
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged[0].first, QStringLiteral("Helper application is disabled.."));
    EXPECT_EQ(logged[0].second, LogColor::Purple);

    logged.clear();
    setting.bRunProgram = true;
    // Unlike the helper runs, a failed start here raises nothing: it becomes a second, red log
    // entry after the launch message.
    helpers().RunProgramForWebOrder(setting, TQuillmartWebOrder{});
    ASSERT_EQ(logged.size(), 2);
    EXPECT_TRUE(logged[1].first.startsWith(QStringLiteral("Cannot start \"%1\" : ").arg(setting.RunProgramPAth)));
    EXPECT_EQ(logged[1].second, LogColor::Red);
}

// A tool whose path is empty is still listed, but launching it shows a prompt and starts nothing.
TEST_F(HelperProgramsTest, ToolsComeFromTheRegistryAndStartByName)
{
    EXPECT_TRUE(helpers().HelperAppNames().isEmpty());
    const QString toolFolder = QDir(settingsDir).filePath(QStringLiteral("tool"));
    RegistryKey tools(RegistryRoot::LocalMachine, kToolsKey);
    ASSERT_TRUE(tools.writeString(QStringLiteral("Stock & Prices"), writeFakeProgram(toolFolder, QStringLiteral("stock tool"), 0)));
    ASSERT_TRUE(tools.writeString(QStringLiteral("Empty"), QString()));
    ASSERT_TRUE(tools.sync());
    EXPECT_EQ(helpers().HelperAppNames(), (QStringList{QStringLiteral("Empty"), QStringLiteral("Stock & Prices")}));

    helpers().LaunchHelperApp(QStringLiteral("Stock & Prices"));
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0].program, QDir(toolFolder).filePath(QStringLiteral("stock tool")));
    EXPECT_TRUE(started[0].arguments.isEmpty());
    EXPECT_TRUE(prompts.shown.isEmpty());

    helpers().LaunchHelperApp(QStringLiteral("Empty"));
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("No program is registered for \"Empty\""));
    EXPECT_EQ(started.size(), 1);
}

struct ArchiverCase {
    const char* name;
    QString edition;
    QString tables;
    QString refusal;  // empty: the table is handed over
};

void PrintTo(const ArchiverCase& c, std::ostream* os)
{
    *os << c.name;
}

class ImageArchiverTest : public HelperProgramsTest, public ::testing::WithParamInterface<ArchiverCase> {};

// A refusal returns a null element and shows exactly one prompt; a match returns the table element
// and shows none.
TEST_P(ImageArchiverTest, RefusesOtherEditionsAndProfilesWithoutImages)
{
    edition = GetParam().edition;
    QDomDocument tables;
    ASSERT_TRUE(tables.setContent(GetParam().tables));
    const QDomElement table = helpers().imageArchiverTable(tables);
    if (GetParam().refusal.isEmpty()) {
        EXPECT_EQ(table.attribute(QStringLiteral("NAME")), QStringLiteral("productimages"));
        EXPECT_TRUE(prompts.shown.isEmpty());
    } else {
        EXPECT_TRUE(table.isNull());
        ASSERT_EQ(prompts.shown.size(), 1);
        EXPECT_EQ(prompts.shown[0].text, GetParam().refusal);
    }
}

// The image table comes second, so the search has to look past the first table.
const QString kWithImages = QStringLiteral("<TABLES><TABLE NAME=\"Item\"/><TABLE NAME=\"productimages\"/></TABLES>");
const QString kWithoutImages = QStringLiteral("<TABLES><TABLE NAME=\"Item\"/></TABLES>");
const QString kNotHere = QStringLiteral("ImageArchiver is not available for your current platform");
const QString kNoImages = QStringLiteral(
    "ImageArchiver is not available because no image configuration exists in the current Qmx Sync Profile");

// RMSSO, RMHQ and DCS are accepted. PACRE and an empty edition are refused although the image
// table is present, and an accepted edition without that table gets the other message. No case
// combines both reasons, so which one is reported first is not fixed here.
INSTANTIATE_TEST_SUITE_P(Editions, ImageArchiverTest,
                         ::testing::Values(ArchiverCase{"Rms", QStringLiteral("RMSSO"), kWithImages, QString()},
                                           ArchiverCase{"Rmh", QStringLiteral("RMHQ"), kWithImages, QString()},
                                           ArchiverCase{"Dcs", QStringLiteral("DCS"), kWithImages, QString()},
                                           ArchiverCase{"OtherEdition", QStringLiteral("PACRE"), kWithImages, kNotHere},
                                           ArchiverCase{"NoEdition", QString(), kWithImages, kNotHere},
                                           ArchiverCase{"NoImageTable", QStringLiteral("RMSSO"), kWithoutImages, kNoImages}),
                         [](const ::testing::TestParamInfo<ArchiverCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qmx

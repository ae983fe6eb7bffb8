/*
 * Runs the debug log against real files under the test home and reads them back line by line. The
 * level comes from the command line or the registry, and decides both what debug() returns and
 * whether a log file appears. Because the footer is written when the debugger is destroyed, the
 * tests control its lifetime closely: some read the log while it is alive, others destroy it
 * first. Message boxes go to a recorder, where alerts and failure reports can be counted.
 */
#include "foundation/app_debugger.h"

#include "platform/registry.h"
#include "support/file_size_limit.h"
#include "support/recording_prompts.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <gtest/gtest.h>

namespace qmx {
namespace {

class AppDebuggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // QSettings applies a new path only to objects created later, so this comes before any
        // registry key is opened.
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope,
                           test::testHome() + QStringLiteral("/machine"));
        // A level left by an earlier test would override the switches given in the next one.
        RegistryKey(RegistryRoot::LocalMachine, TqmAppDebugger::levelRegistryKey()).remove();
        logPath = test::testHome() + QStringLiteral("/Logs/Debug.log");
        QFile::remove(logPath);
    }

    // The log path is read at the moment of the call, so a test that wants another path must set
    // logPath first.
    std::unique_ptr<TqmAppDebugger> make(const QStringList& args, bool truncate = true)
    {
        return std::make_unique<TqmAppDebugger>(QStringLiteral("Qmx Sync"), logPath, truncate,
                                                CommandLine(args), prompts);
    }

    void setRegistryLevel(int level)
    {
        RegistryKey key(RegistryRoot::LocalMachine, TqmAppDebugger::levelRegistryKey());
        // A failed ASSERT leaves only this helper, not the calling test, and it needs the void
        // return type.
        ASSERT_TRUE(key.writeInteger(QStringLiteral("Qmx Sync"), level));
        key.sync();
    }

    QStringList logLines() const
    {
        QFile file(logPath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // Latin-1 maps each byte to one character, so no byte is lost or merged in decoding.
        const QString text = QString::fromLatin1(file.readAll());
        EXPECT_TRUE(text.isEmpty() || text.endsWith(QStringLiteral("\r\n")));
        QStringList lines = text.split(QStringLiteral("\r\n"));
        // Text ending in a line break splits into one empty item too many: "a\r\nb\r\n" gives a, b
        // and an empty string. An empty file gives just that empty string, so the result is an
        // empty list.
        lines.removeLast();
        return lines;
    }

    // The message part of each "[time] message" line.
    QStringList messages() const
    {
        // The first bracket pair stops at its first closing bracket, so "[time] [VERSIONINFO] OS"
        // still yields "[VERSIONINFO] OS".
        static const QRegularExpression form(QStringLiteral("^\\[[^\\]]+\\] (.*)$"));
        QStringList out;
        for (const QString& line : logLines()) {
            const auto m = form.match(line);
            EXPECT_TRUE(m.hasMatch()) << line.toStdString();
            out << m.captured(1);
        }
        return out;
    }

    test::RecordingPrompts prompts;
    QString logPath;
};

TEST_F(AppDebuggerTest, OffWithoutSwitchOrRegistryValue)
{
    auto debugger = make({});
    EXPECT_EQ(debugger->DebugLevel(), 0);
    EXPECT_FALSE(debugger->debug(QStringLiteral("hello"), 1));
    EXPECT_FALSE(QFile::exists(logPath));
}

TEST_F(AppDebuggerTest, SwitchInAnyCaseGivesLevel199)
{
    auto debugger = make({QStringLiteral("/DEBUG")});
    EXPECT_TRUE(debugger->debug(QStringLiteral("deep"), 199));
    EXPECT_FALSE(debugger->debug(QStringLiteral("too deep"), 200));
    // The debugger is still alive, so no footer follows and the last line is the message itself.
    // This also shows that a message reaches the file without waiting for the destructor.
    const QStringList lines = messages();
    EXPECT_EQ(lines.last(), QStringLiteral("deep"));
    EXPECT_FALSE(lines.contains(QStringLiteral("too deep")));
}

TEST_F(AppDebuggerTest, HeaderAndFooter)
{
    // Resetting the temporary destroys the debugger at once, which puts the footer in the file
    // before it is read.
    make({QStringLiteral("-debug")}).reset();
    const QString rule(70, QLatin1Char('-'));
    const QStringList lines = messages();
    // Five header lines and three footer lines; the assertion guards the indexing below.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[0], rule);
    EXPECT_EQ(lines[1], QStringLiteral("- Qmx Sync Debug Output BEGINNING "));
    EXPECT_EQ(lines[2], rule);
    EXPECT_EQ(lines[3], QStringLiteral("Debug mode is enabled at level 199"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[VERSIONINFO\\] OS: \\S+, Version: \\d+\\.\\d+ $"))
                    .match(lines[4]).hasMatch()) << lines[4].toStdString();
    EXPECT_EQ(lines[5], rule);
    EXPECT_EQ(lines[6], QStringLiteral("- Debug Output FINISHED "));
    EXPECT_EQ(lines[7], rule);
}

TEST_F(AppDebuggerTest, RegistryValueOverridesSwitch)
{
    // A stored 0 counts as a value and beats the switch, unlike a missing value, which leaves the
    // switch in charge.
    setRegistryLevel(0);
    auto off = make({QStringLiteral("/debug")});
    EXPECT_EQ(off->DebugLevel(), 0);
    EXPECT_FALSE(off->debug(QStringLiteral("x"), 1));
    EXPECT_FALSE(QFile::exists(logPath));
    off.reset();

    // Now no switch is given, so level 5 can come only from the registry. A message passes when
    // its level is at most that number.
    setRegistryLevel(5);
    auto on = make({});
    EXPECT_TRUE(on->debug(QStringLiteral("five"), 5));
    EXPECT_FALSE(on->debug(QStringLiteral("six"), 6));
}

TEST_F(AppDebuggerTest, TruncateEmptiesAndAppendKeeps)
{
    // Each temporary debugger dies at the end of its statement, so one run is finished before the
    // next opens the file.
    make({QStringLiteral("/debug")})->debug(QStringLiteral("first run"), 1);
    make({QStringLiteral("/debug")}, false)->debug(QStringLiteral("second run"), 1);
    QStringList lines = messages();
    EXPECT_TRUE(lines.contains(QStringLiteral("first run")));
    EXPECT_TRUE(lines.contains(QStringLiteral("second run")));

    make({QStringLiteral("/debug")}, true)->debug(QStringLiteral("third run"), 1);
    lines = messages();
    EXPECT_FALSE(lines.contains(QStringLiteral("first run")));
    // The title sits in the second line, directly after the rule, so the file starts with the new
    // run's header.
    EXPECT_EQ(lines[1], QStringLiteral("- Qmx Sync Debug Output BEGINNING "));
}

TEST_F(AppDebuggerTest, TextIsWrittenInTheAnsiCodePage)
{
    make({QStringLiteral("/debug")})->debug(QStringLiteral("caf\u00e9 \u20ac"), 1);
    QFile file(logPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // In Windows-1252 the accented e is byte E9 and the euro sign is byte 80, whereas UTF-8 would
    // need two and three bytes. The raw bytes are compared because decoding could hide the
    // difference.
    EXPECT_TRUE(file.readAll().contains("caf\xe9 \x80"));
}

TEST_F(AppDebuggerTest, AlertLevelShowsMessageBox)
{
    auto debugger = make({QStringLiteral("/debug")});
    debugger->setAlertLevel(3);
    debugger->debug(QStringLiteral("not this"), 2);
    // Reaching the alert level is enough: level 3 opens a box, level 2 does not.
    debugger->debug(QStringLiteral("alert me"), 3);
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Debug Alert"));
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("alert me"));
}

TEST_F(AppDebuggerTest, UnwritableFolderContinuesWithoutLog)
{
    // An ordinary file stands where a folder is needed, so the path below it cannot be created.
    const QString blocker = test::writeFile(test::testHome(), QStringLiteral("blocker"), "file");
    logPath = blocker + QStringLiteral("/sub/Debug.log");
    auto debugger = make({QStringLiteral("/debug")});
    EXPECT_FALSE(debugger->isOpen());
    // The return value reports the level test and not the writing, so it stays true without a log.
    EXPECT_TRUE(debugger->debug(QStringLiteral("still answers"), 1));
}

TEST_F(AppDebuggerTest, NoSecretIsShownOrWritten)
{
    auto debugger = make({QStringLiteral("/debug"), QStringLiteral("/devel")});
    // The level 1 text goes only to the log and the level 2 text also to a box, so both outputs
    // are checked for masking.
    debugger->setAlertLevel(2);
    debugger->debug(QStringLiteral("Connecting Provider=SQLOLEDB;Password=Hunter2;User ID=sa"), 1);
    debugger->debug(QStringLiteral("UPDATE Customer SET EncryptedPassword='Hunter2' WHERE ID=1"), 2);
    const QStringList lines = messages();
    EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("Hunter2")));
    // The mask has ten asterisks although the password has seven characters, so its length is not
    // revealed.
    EXPECT_TRUE(lines.contains(QStringLiteral("Connecting Provider=SQLOLEDB;Password=**********;User ID=sa")));
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("UPDATE Customer SET EncryptedPassword='**********' WHERE ID=1"));
}

// A full disk at start-up: the header cannot be written.
TEST_F(AppDebuggerTest, FullDiskIsReportedOnceAndSwitchesTheLogOff)
{
    // On Linux this device can be opened, but every write to it fails for lack of space.
    logPath = QStringLiteral("/dev/full");
    auto debugger = make({QStringLiteral("/debug")});
    EXPECT_FALSE(debugger->isOpen());
    EXPECT_EQ(debugger->DebugLevel(), 0);
    EXPECT_FALSE(debugger->debug(QStringLiteral("later"), 1));
    // Destroyed before counting, so that a second report from the footer would be noticed.
    debugger.reset();
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].kind, PromptKind::Warning);
    EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Debug Log Switched Off"));
    EXPECT_TRUE(prompts.shown[0].text.startsWith(QStringLiteral("The debug log /dev/full cannot be written: ")))
        << prompts.shown[0].text.toStdString();
}

// The file reaches the size limit while the program runs.
TEST_F(AppDebuggerTest, FailingWriteMidRunIsReportedOnceAndSwitchesTheLogOff)
{
    auto debugger = make({QStringLiteral("/debug")});
    ASSERT_TRUE(debugger->isOpen());
    // With the limit set to the present size, even one more byte cannot be written.
    const qint64 size = QFileInfo(logPath).size();
    const QString outcome = test::runWithFileSizeLimit(size, [&] {
        // Findings are collected as text and handed back through the helper, and an empty text
        // means that all went as expected.
        QStringList wrong;
        debugger->debug(QStringLiteral("past the limit"), 1);
        if (debugger->isOpen())
            wrong << QStringLiteral("the log is still open");
        if (debugger->debug(QStringLiteral("after the failure"), 1))
            wrong << QStringLiteral("the level test still passes");
        // Still under the limit, so an attempt to write the footer would fail here and add a
        // second report.
        debugger.reset();
        if (prompts.shown.size() != 1)
            wrong << QStringLiteral("%1 reports").arg(prompts.shown.size());
        else if (prompts.shown[0].caption != QStringLiteral("Debug Log Switched Off"))
            wrong << prompts.shown[0].caption;
        return wrong.join(QStringLiteral("; "));
    });
    EXPECT_EQ(outcome, QString());
    // An unchanged size shows that neither part of the message nor a footer was added.
    EXPECT_EQ(QFileInfo(logPath).size(), size);
}

// The dumps of development mode replace what is there and are written only with "devel".
TEST_F(AppDebuggerTest, DevelopmentDumpsGoToTheFolderOnlyInDevelopmentMode)
{
    const QString folder = test::testHome() + QStringLiteral("/dumps");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString dump = folder + QStringLiteral("/SQLDataset_1.sql");
    QFile::remove(dump);

    make({QStringLiteral("/debug")})->debugFile(folder, QStringLiteral("SQLDataset_1.sql"), "SELECT 1");
    EXPECT_FALSE(QFile::exists(dump));

    // The old text is longer than the eight bytes of the new one, so a dump that overwrote without
    // truncating would leave a tail behind.
    test::writeFile(folder, QStringLiteral("SQLDataset_1.sql"), "an older and longer statement");
    make({QStringLiteral("/devel")})->debugFile(folder, QStringLiteral("SQLDataset_1.sql"), "SELECT 1");
    QFile file(dump);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("SELECT 1"));
}

}  // namespace
}  // namespace qmx

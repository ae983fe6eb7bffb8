#include "shell/command_forwarding.h"

#include "platform/single_instance.h"
#include "shell/frm_main.h"
#include "support/recording_prompts.h"
#include "support/test_env.h"

#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace qmx {
namespace {

TEST(CommandForwardingTest, JoinsParametersWithOneBlankAndTrims)
{
    EXPECT_EQ(joinForwardedCommandLine({}), QString());
    EXPECT_EQ(joinForwardedCommandLine({QStringLiteral("autostart")}), QStringLiteral("autostart"));
    EXPECT_EQ(joinForwardedCommandLine({QStringLiteral("/import"), QStringLiteral("/tmp/my file.xml")}),
              QStringLiteral("/import /tmp/my file.xml"));
}

struct ForwardCase {
    const char* text;
    bool restore;
    const char* importFile;  // null: no import
    bool configureDatabase = false;
};

class ParseForwardedCommandTest : public ::testing::TestWithParam<ForwardCase> {};

TEST_P(ParseForwardedCommandTest, ActsOnlyAsTheChannelAllows)
{
    const ForwardCase& c = GetParam();
    const ForwardedCommand command = parseForwardedCommand(QString::fromUtf8(c.text));
    EXPECT_EQ(command.restore, c.restore);
    EXPECT_EQ(command.configureDatabase, c.configureDatabase);
    ASSERT_EQ(command.importFile.has_value(), c.importFile != nullptr);
    if (c.importFile) {
        EXPECT_EQ(*command.importFile, QString::fromUtf8(c.importFile));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseForwardedCommandTest,
    ::testing::Values(ForwardCase{"autostart", false, nullptr},
                      ForwardCase{"", false, nullptr},
                      ForwardCase{"/import", false, nullptr},
                      ForwardCase{"/import /home/shop/my credentials.xml", true, "/home/shop/my credentials.xml"},
                      ForwardCase{"/IMPORT   C:\\Users\\a b\\c.qmx  ", true, "C:\\Users\\a b\\c.qmx"},
                      ForwardCase{"autostart debug", true, nullptr},
                      ForwardCase{"import file.xml", true, nullptr},
                      ForwardCase{"-configuredb", true, nullptr, true},
                      ForwardCase{"/ConfigureDB /nomutex", true, nullptr, true},
                      ForwardCase{"configuredb", false, nullptr}));

TEST(CommandForwardingTest, ImportPathIsCutAt2999Characters)
{
    const QString longPath(5000, QLatin1Char('x'));
    const ForwardedCommand command = parseForwardedCommand(QStringLiteral("/import ") + longPath);
    ASSERT_TRUE(command.importFile);
    EXPECT_EQ(command.importFile->size(), 2999);
}

// Message boxes that stay open a while, as a user who reads them keeps them.
class LingeringPrompts : public test::RecordingPrompts {
public:
    explicit LingeringPrompts(std::function<void()> whileOpen) : m_whileOpen(std::move(whileOpen)) {}
    void message(PromptKind kind, const QString& caption, const QString& text, bool topMost) override
    {
        RecordingPrompts::message(kind, caption, text, topMost);
        m_whileOpen();
    }

private:
    std::function<void()> m_whileOpen;
};

// The import's message box outlasts the second start's wait: the second start has its
// answer at once, and the running instance survives the box being closed after it has gone.
TEST(ForwardedCommandTest, ASecondStartReturnsWhileTheImportsMessageIsOpen)
{
    constexpr int kSenderTimeoutMs = 1000;
    std::atomic<bool> senderReturned = false;
    bool returnedWhileOpen = false;
    LingeringPrompts prompts([&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return senderReturned.load(); }, 20000));
        QTest::qWait(kSenderTimeoutMs + 500);
        returnedWhileOpen = senderReturned;
    });
    const CommandLine commandLine{QStringList()};
    TfrmMain window(commandLine, prompts);
    prompts.shown.clear();

    const QString channel = QStringLiteral("QmxForwardTest");
    InstanceServer server;
    ASSERT_TRUE(server.listen(channel));
    QObject::connect(&server, &InstanceServer::messageReceived, &window, &TfrmMain::WMCopyData);

    const QString file = test::writeFile(test::testHome(), QStringLiteral("not credentials.qmx"), "plain text");
    bool sent = false;
    std::thread secondStart([&] {
        sent = sendToRunningInstance(channel, QStringLiteral("/import ") + file, kSenderTimeoutMs);
        senderReturned = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return senderReturned.load() && !prompts.shown.isEmpty(); }, 20000));
    secondStart.join();
    EXPECT_TRUE(sent);
    EXPECT_TRUE(returnedWhileOpen);
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_TRUE(prompts.shown[0].text.contains(file));
}

}  // namespace
}  // namespace qmx

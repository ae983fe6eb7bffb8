#include "shell/command_forwarding.h"

#include <gtest/gtest.h>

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
};

class ParseForwardedCommandTest : public ::testing::TestWithParam<ForwardCase> {};

TEST_P(ParseForwardedCommandTest, ActsOnlyAsTheChannelAllows)
{
    const ForwardCase& c = GetParam();
    const ForwardedCommand command = parseForwardedCommand(QString::fromUtf8(c.text));
    EXPECT_EQ(command.restore, c.restore);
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
                      ForwardCase{"import file.xml", true, nullptr}));

TEST(CommandForwardingTest, ImportPathIsCutAt2999Characters)
{
    const QString longPath(5000, QLatin1Char('x'));
    const ForwardedCommand command = parseForwardedCommand(QStringLiteral("/import ") + longPath);
    ASSERT_TRUE(command.importFile);
    EXPECT_EQ(command.importFile->size(), 2999);
}

}  // namespace
}  // namespace qmx

#include "config/windows_startup.h"

#include "platform/registry.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qmx {
namespace {

// Points XDG_CONFIG_HOME at a folder of its own for the test's lifetime.
class AutostartTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_config.isValid()); }

    QString entryPath() const { return m_config.filePath(QStringLiteral("autostart/qmxsync.desktop")); }
    QStringList entryLines() const
    {
        QFile file(entryPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))
                                              : QStringList();
    }

    test::ScopedConfigHome m_config;
};

struct ExecCase {
    const char* programPath;
    const char* execValue;  // as it stands in the file
};

void PrintTo(const ExecCase& c, std::ostream* os)
{
    *os << c.programPath;
}

class AutostartExecLine : public AutostartTest, public ::testing::WithParamInterface<ExecCase> {};

TEST_P(AutostartExecLine, QuotesAndEscapesByTheRulesOfDesktopEntries)
{
    const AutostartDesktopEntry entry(QString::fromUtf8(GetParam().programPath));
    EXPECT_EQ(entry.execLine(), QString::fromUtf8(GetParam().execValue));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, AutostartExecLine,
    ::testing::Values(ExecCase{"/opt/qmx/qmxsync", "/opt/qmx/qmxsync /autostart"},
                      ExecCase{"/opt/qmx sync/qmxsync", "\"/opt/qmx sync/qmxsync\" /autostart"},
                      ExecCase{"/opt/it's/qmxsync", "\"/opt/it's/qmxsync\" /autostart"},
                      // Inside quotes: \" \` \$ \\ ; then the string escape doubles each backslash.
                      ExecCase{"/opt/a\"b/$HOME/`x`/c\\d", "\"/opt/a\\\\\"b/\\\\$HOME/\\\\`x\\\\`/c\\\\\\\\d\" /autostart"},
                      ExecCase{"/opt/100%/qmxsync", "/opt/100%%/qmxsync /autostart"},
                      ExecCase{"/opt/\u00fcber/qmxsync", "/opt/\u00fcber/qmxsync /autostart"}));

TEST_F(AutostartTest, TheStartupSettingWritesAndRemovesTheEntryBesideTheRunValue)
{
    const WindowsStartupEntry startup(QStringLiteral("/opt/qmx sync/qmxsync"));
    ASSERT_TRUE(startup.write());
    const QStringList lines = entryLines();
    EXPECT_EQ(lines.value(0), QStringLiteral("[Desktop Entry]"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Type=Application")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Exec=\"/opt/qmx sync/qmxsync\" /autostart")));
    EXPECT_EQ(QDir(QFileInfo(entryPath()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("qmxsync.desktop")});

    EXPECT_TRUE(startup.remove());
    EXPECT_FALSE(QFileInfo::exists(entryPath()));
    EXPECT_FALSE(startup.remove());
}

TEST_F(AutostartTest, TheEntryIsRemovedAlsoWhenTheRunKeyIsGone)
{
    const QString keyPath = QStringLiteral("\\Software\\Qmx Autostart Tests\\Run\\");
    const WindowsStartupEntry startup(QStringLiteral("/opt/qmx/qmxsync"), RegistryRoot::CurrentUser, keyPath);
    ASSERT_TRUE(startup.write());
    ASSERT_TRUE(RegistryKey(RegistryRoot::CurrentUser, keyPath).remove());

    EXPECT_TRUE(startup.remove());
    EXPECT_FALSE(QFileInfo::exists(entryPath()));
}

TEST_F(AutostartTest, AnEntryThatCannotBeSavedFailsTheWrite)
{
    // A file where the folder should be.
    QFile blocker(m_config.filePath(QStringLiteral("autostart")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(AutostartDesktopEntry(QStringLiteral("/opt/qmx/qmxsync")).write());
}

}  // namespace
}  // namespace qmx

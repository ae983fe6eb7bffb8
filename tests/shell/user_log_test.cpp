#include "shell/user_log.h"

#include "foundation/app_debugger.h"
#include "foundation/controls/smart_list_view.h"
#include "foundation/log_types.h"
#include "support/recording_prompts.h"
#include "support/test_env.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qmx {
namespace {

class UserLogTest : public ::testing::Test {
protected:
    void start(const QStringList& switches)
    {
        log.reset();
        debugger.reset();
        QFile::remove(debugPath());
        commandLine = std::make_unique<CommandLine>(switches);
        log = std::make_unique<UserLog>(view, *commandLine);
        debugger = std::make_unique<TqmAppDebugger>(QStringLiteral("Qmx Sync"), debugPath(), true,
                                                    *commandLine, prompts);
        log->setDebugger(debugger.get());
    }

    QString debugPath() const { return test::testHome() + QStringLiteral("/Debug.log"); }
    QByteArray debugText() const
    {
        QFile file(debugPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList shownMessages() const
    {
        QStringList out;
        for (const ListViewRow& row : view.rows())
            out << row.subItems.value(2);
        return out;
    }

    TSmartListView view;
    test::RecordingPrompts prompts;
    std::unique_ptr<CommandLine> commandLine;
    std::unique_ptr<UserLog> log;
    std::unique_ptr<TqmAppDebugger> debugger;
};

TEST_F(UserLogTest, LineHasClassIconOriginTimeAndMessage)
{
    start({});
    log->LogNew(QStringLiteral("Connected"), LogColor::Blue);
    log->LogNew(QStringLiteral("Failed"), LogColor::Red);
    log->LogNew(QStringLiteral("Odd colour"), 0x123456);
    ASSERT_EQ(view.rowCount(), 3);
    const ListViewRow first = view.row(0);
    EXPECT_EQ(first.imageIndex, 0);
    EXPECT_EQ(first.caption, QString());
    ASSERT_EQ(first.subItems.size(), 3);
    EXPECT_EQ(first.subItems[0], QStringLiteral("Local"));
    EXPECT_FALSE(first.subItems[1].isEmpty());
    EXPECT_EQ(first.subItems[2], QStringLiteral("Connected"));
    EXPECT_EQ(view.row(1).imageIndex, 2);
    EXPECT_EQ(view.row(2).imageIndex, -1);
}

TEST_F(UserLogTest, RepeatedLineIsShownOnce)
{
    start({});
    for (const char* m : {"A", "A", "B", "A", "A"})
        log->LogNew(QString::fromLatin1(m), LogColor::Black);
    EXPECT_EQ(shownMessages(), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("A")}));
}

TEST_F(UserLogTest, PurpleLineHiddenWithoutDebuggingStillBecomesLastMessage)
{
    start({});
    log->LogNew(QStringLiteral("detail"), LogColor::Purple);
    log->LogNew(QStringLiteral("detail"), LogColor::Black);
    EXPECT_EQ(view.rowCount(), 0);
    EXPECT_EQ(log->lastLogMessage(), QStringLiteral("detail"));

    log->setDebugLoggingSetting(true);
    log->LogNew(QStringLiteral("shown now"), LogColor::Purple);
    EXPECT_EQ(view.rowCount(), 1);
}

TEST_F(UserLogTest, TickTrimsToTheNewest2000Lines)
{
    start({});
    for (int i = 0; i < 2500; ++i)
        log->LogNew(QString::number(i), LogColor::Black);
    EXPECT_EQ(view.rowCount(), 2500);
    log->LogTimerTimer();
    ASSERT_EQ(view.rowCount(), UserLog::kMaxLines);
    EXPECT_EQ(view.row(0).subItems[2], QStringLiteral("500"));
    EXPECT_EQ(view.row(1999).subItems[2], QStringLiteral("2499"));
}

TEST_F(UserLogTest, BurstSuspendsRepaintUntilTheTick)
{
    start({});
    for (int i = 0; i < UserLog::kBatchThreshold - 1; ++i)
        log->LogNew(QString::number(i), LogColor::Black);
    EXPECT_TRUE(view.updatesEnabled());
    log->LogNew(QStringLiteral("fifth"), LogColor::Black);
    EXPECT_FALSE(view.updatesEnabled());
    log->LogTimerTimer();
    EXPECT_TRUE(view.updatesEnabled());
}

TEST_F(UserLogTest, DebugLogGoesToFileOnlyWithDebugAndToViewWithVerbose)
{
    start({QStringLiteral("/debug")});
    log->DebugLog(QStringLiteral("quiet detail"));
    EXPECT_EQ(view.rowCount(), 0);
    EXPECT_TRUE(debugText().contains("] quiet detail\r\n"));

    start({QStringLiteral("/debug"), QStringLiteral("-VERBOSE")});
    log->DebugLog(QStringLiteral("loud detail"));
    ASSERT_EQ(view.rowCount(), 1);
    EXPECT_EQ(view.row(0).imageIndex, 4);
    EXPECT_TRUE(debugText().contains("] loud detail\r\n"));
}

TEST_F(UserLogTest, EveryLineReachesDebugLogWhileDebugging)
{
    start({QStringLiteral("/debug")});
    log->LogNew(QStringLiteral("twice"), LogColor::Black);
    log->LogNew(QStringLiteral("twice"), LogColor::Black);
    EXPECT_EQ(debugText().count("] twice\r\n"), 2);
    EXPECT_EQ(view.rowCount(), 1);
}

TEST_F(UserLogTest, WithoutDebuggingNothingReachesTheFile)
{
    start({});
    log->LogNew(QStringLiteral("plain"), LogColor::Black);
    log->DebugLog(QStringLiteral("detail"));
    EXPECT_FALSE(QFile::exists(debugPath()));
    EXPECT_FALSE(log->DebugEnabled(false, 30));
    log->setDebugLoggingSetting(true);
    EXPECT_TRUE(log->DebugEnabled(false, 30));
    EXPECT_FALSE(log->DebugEnabled(false, 31));
    EXPECT_FALSE(log->DebugEnabled(true, 30));
}

TEST_F(UserLogTest, SavedLogLoadsBackIntoAView)
{
    start({});
    log->LogNew(QStringLiteral("one"), LogColor::Blue);
    log->LogNew(QStringLiteral("two"), LogColor::Red);
    const QString path = test::testHome() + QStringLiteral("/Default.log");
    log->SaveActiveLogFile(path);
    TSmartListView other;
    ASSERT_TRUE(other.LoadFromFile(path));
    EXPECT_EQ(other.rows(), view.rows());
}

}  // namespace
}  // namespace qmx

/*
 * Checks the counter of failed web store logins: a failure adds one, a success takes one off down
 * to zero. With timed sync on, the fifteenth outstanding failure logs one red line, calls the
 * switch-off callback and restarts the count at zero. The fixture's callbacks record both effects
 * for the tests.
 */
#include "sync/failed_login_counter.h"

#include <QList>
#include <gtest/gtest.h>

namespace qmx {
namespace {

class FailedLoginCounterTest : public ::testing::Test {
protected:
    void fail(int times)
    {
        for (int i = 0; i < times; ++i)
            counter.RecordWebStoreAuthenticationResult(false);
    }

    TQmxWebstoreSetting setting;
    QList<QPair<QString, quint32>> log;
    int switchedOff = 0;
    FailedLoginCounter counter{setting, [this](const QString& text, quint32 color) { log.append({text, color}); },
                               [this] {
                                   ++switchedOff;
                                   // Clears the same setting object the counter was built with.
                                   setting.TimedSync = false;
                               }};
};

TEST_F(FailedLoginCounterTest, FifteenthFailureSwitchesTimedSyncOff)
{
    setting.TimedSync = true;
    fail(14);
    EXPECT_EQ(counter.iFailedLoginCount(), 14);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(switchedOff, 0);

    fail(1);
    EXPECT_EQ(counter.iFailedLoginCount(), 0);
    EXPECT_EQ(switchedOff, 1);
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log.first().first, QStringLiteral("TOO MANY FAILED AUTHENTICATIONS! DISABLING TIMED SYNCHRONIZATION!"));
    EXPECT_EQ(log.first().second, LogColor::Red);
}

TEST_F(FailedLoginCounterTest, WithoutTimedSyncTheCountKeepsGrowing)
{
    // Five past the limit, to show that the limit does nothing while timed sync is not on.
    fail(20);
    EXPECT_EQ(counter.iFailedLoginCount(), 20);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(switchedOff, 0);
}

TEST_F(FailedLoginCounterTest, SuccessesTakeFailuresBackButNeverBelowZero)
{
    setting.TimedSync = true;
    fail(14);
    // 14 - 1 + 1 = 14, so the limit is not reached.
    counter.RecordWebStoreAuthenticationResult(true);
    fail(1);
    EXPECT_EQ(counter.iFailedLoginCount(), 14);
    EXPECT_EQ(switchedOff, 0);

    // Six more successes than failures. Without the floor the count would be -6, and the next
    // failure would give -5, not 1.
    for (int i = 0; i < 20; ++i)
        counter.RecordWebStoreAuthenticationResult(true);
    EXPECT_EQ(counter.iFailedLoginCount(), 0);
    counter.RecordWebStoreAuthenticationResult(false);
    EXPECT_EQ(counter.iFailedLoginCount(), 1);
}

}  // namespace
}  // namespace qmx

#include "platform/exception.h"

#include "qt_printers.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace qmx::test {

// Raisers with external linkage, so that their frames carry names. No call here may become a
// jump (the platform library switches that off), or the caller's frame would be missing.
Q_NEVER_INLINE void raiseInOutError(int* line)
{
    *line = __LINE__ + 1;
    throw EInOutError(QStringLiteral("disk gone"));
}

Q_NEVER_INLINE void callRaiser(int* line)
{
    raiseInOutError(line);
}

struct RaisingWidget {
    RaisingWidget();
};

RaisingWidget::RaisingWidget()
{
    throw QmxException(QStringLiteral("no widget"));
}

namespace {

template <typename Raise>
auto caught(Raise raise)
{
    try {
        raise();
    } catch (const QmxException& e) {
        return e;
    }
    ADD_FAILURE() << "nothing raised";
    return QmxException(QString());
}

TEST(QmxException, RecordsTheRaisingFunctionAndLine)
{
    int line = 0;
    const QmxException e = caught([&] { callRaiser(&line); });

    EXPECT_EQ(e.className(), QStringLiteral("EInOutError"));
    EXPECT_EQ(e.message(), QStringLiteral("disk gone"));
    EXPECT_STREQ(e.what(), "disk gone");

    const StackFrame& at = e.raisedAt();
    EXPECT_TRUE(at.procedure.contains(QStringLiteral("qmx::test::raiseInOutError(int*)"))) << at.procedure.toStdString();
    EXPECT_EQ(at.unit, QStringLiteral("exception_test.cpp"));
    EXPECT_EQ(at.line, line);
    EXPECT_EQ(at.module, QFileInfo(QCoreApplication::applicationFilePath()).fileName());

    // The stack starts at the raiser, without the exception's own constructors.
    ASSERT_GE(e.frames().size(), 2);
    EXPECT_EQ(e.frames().at(0).procedure, QStringLiteral("qmx::test::raiseInOutError(int*)"));
    EXPECT_EQ(e.frames().at(1).procedure, QStringLiteral("qmx::test::callRaiser(int*)"));
    EXPECT_EQ(at.address, e.frames().at(0).address);
    for (const StackFrame& f : e.frames())
        EXPECT_FALSE(f.procedure.contains(QStringLiteral("Exception::"))) << f.procedure.toStdString();
}

TEST(QmxException, BaseClassIsNamedException)
{
    const QmxException e = caught([] { throw QmxException(QStringLiteral("plain")); });
    EXPECT_EQ(e.className(), QStringLiteral("Exception"));
    EXPECT_EQ(e.message(), QStringLiteral("plain"));
}

TEST(QmxException, RaiseInsideAConstructorStartsAtThatConstructor)
{
    const QmxException e = caught([] { RaisingWidget widget; });
    ASSERT_FALSE(e.frames().isEmpty());
    EXPECT_EQ(e.frames().at(0).procedure, QStringLiteral("qmx::test::RaisingWidget::RaisingWidget()"));
    EXPECT_TRUE(e.raisedAt().procedure.contains(QStringLiteral("RaisingWidget::RaisingWidget")));
}

class ExceptionNotifiers : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (int id : ids)
            removeExceptionNotifier(id);
    }

    void add(ExceptionNotifier notifier) { ids.push_back(addExceptionNotifier(std::move(notifier))); }

    std::vector<int> ids;
};

TEST_F(ExceptionNotifiers, CalledOncePerRaiseInOrderWithTheFieldsSet)
{
    QStringList calls;
    add([&](const QmxException& e) {
        calls << QStringLiteral("first %1: %2 line %3").arg(e.className(), e.message()).arg(e.raisedAt().line);
    });
    add([&](const QmxException& e) { calls << QStringLiteral("second %1").arg(e.message()); });

    int line = 0;
    caught([&] { callRaiser(&line); });

    EXPECT_EQ(calls, QStringList({QStringLiteral("first EInOutError: disk gone line %1").arg(line),
                                  QStringLiteral("second disk gone")}));
}

TEST_F(ExceptionNotifiers, ARemovedNotifierIsNotCalled)
{
    int calls = 0;
    const int id = addExceptionNotifier([&](const QmxException&) { ++calls; });
    caught([] { throw QmxException(QStringLiteral("one")); });
    removeExceptionNotifier(id);
    caught([] { throw QmxException(QStringLiteral("two")); });
    EXPECT_EQ(calls, 1);
}

TEST_F(ExceptionNotifiers, AFailingNotifierNeitherEscapesNorStopsTheOthers)
{
    int later = 0;
    int nested = 0;
    add([](const QmxException&) { throw std::runtime_error("notifier broke"); });
    // A notifier that raises one of ours itself is not told of that raise again.
    add([&](const QmxException&) {
        ++nested;
        throw QmxException(QStringLiteral("raised by a notifier"));
    });
    add([&](const QmxException&) { ++later; });

    const QmxException e = caught([] { throw QmxException(QStringLiteral("original")); });

    EXPECT_EQ(e.message(), QStringLiteral("original"));
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(later, 1);
}

TEST_F(ExceptionNotifiers, CalledOnTheRaisingThread)
{
    std::thread::id notifiedOn;
    add([&](const QmxException&) { notifiedOn = std::this_thread::get_id(); });
    std::thread::id raisingThread;
    std::thread worker([&] {
        raisingThread = std::this_thread::get_id();
        caught([] { throw EInOutError(QStringLiteral("in a worker")); });
    });
    worker.join();
    EXPECT_EQ(notifiedOn, raisingThread);
}

// A refusal the code expects is its own to report: the raises of a quiet scope reach no notifier,
// the scope keeps the last message, and raises on other threads or after the scope are announced.
TEST_F(ExceptionNotifiers, RaisesInAQuietScopeAreKeptBackForItsOwner)
{
    QStringList announced;
    add([&](const QmxException& e) { announced << e.message(); });
    {
        QuietRaises outer;
        caught([] { throw QmxException(QStringLiteral("expected one")); });
        {
            QuietRaises inner;
            caught([] { throw QmxException(QStringLiteral("expected two")); });
            EXPECT_EQ(inner.lastMessage(), QStringLiteral("expected two"));
        }
        std::thread worker([] { caught([] { throw QmxException(QStringLiteral("elsewhere")); }); });
        worker.join();
        EXPECT_EQ(outer.lastMessage(), QStringLiteral("expected one"));
    }
    caught([] { throw QmxException(QStringLiteral("after")); });
    EXPECT_EQ(announced, (QStringList{QStringLiteral("elsewhere"), QStringLiteral("after")}));
    EXPECT_TRUE(QuietRaises().lastMessage().isEmpty());
}

}  // namespace
}  // namespace qmx::test

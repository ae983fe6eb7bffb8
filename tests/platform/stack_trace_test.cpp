/*
 * Takes stack traces through small functions that may not be inlined and checks the module,
 * procedure, source file and line reported for their frames. outerTraceFrame calls
 * innerTraceFrame, which captures, so a trace starts with a known pair of frames against which the
 * skip count can be checked. innerTraceFrame also records the line of its capture in
 * g_captureLine, which the source line test reads after the call. describeAddress is tested on its
 * own, with a function's address and with one that belongs to nothing.
 */
#include "platform/stack_trace.h"

#include "qt_printers.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <thread>

namespace qmx::test {

// Named functions with external linkage, so that even the dynamic symbol table knows them.
int g_captureLine = 0;

Q_NEVER_INLINE QList<StackFrame> innerTraceFrame(int skip)
{
    // The capture has to stay on the line directly below, since the number stored is this line
    // plus one; a line put between them makes SourceLineIsRightOrEmpty fail where debug
    // information is present.
    g_captureLine = __LINE__ + 1;
    return captureStackTrace(skip);
}

Q_NEVER_INLINE QList<StackFrame> outerTraceFrame(int skip)
{
    return innerTraceFrame(skip);
}

namespace {

// Internal linkage: absent from the dynamic symbol table.
Q_NEVER_INLINE QList<StackFrame> hiddenTraceFrame()
{
    return captureStackTrace();
}

QString programModule()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

// Traces taken while the reading runs wait for it and come out as complete as after it.
TEST(StackTrace, PreloadedDebugInformationServesEveryThread)
{
    preloadDebugInformation();
    QList<StackFrame> other;
    std::thread tracer([&other] { other = outerTraceFrame(0); });
    const QList<StackFrame> here = outerTraceFrame(0);
    // The other thread writes its result through a reference, so it has to finish before that list
    // is read.
    tracer.join();
    ASSERT_FALSE(here.isEmpty());
    ASSERT_FALSE(other.isEmpty());
    EXPECT_EQ(here.first().procedure, other.first().procedure);
    EXPECT_EQ(here.first().line, other.first().line);
    EXPECT_TRUE(here.first().procedure.startsWith(QStringLiteral("qmx::test::innerTraceFrame(")));
}

TEST(StackTrace, StartsAtTheCallerAndNamesItsFunctions)
{
    const QList<StackFrame> frames = outerTraceFrame(0);
    // Inner, outer and the test body make three frames; the check also guards the at() calls
    // below.
    ASSERT_GE(frames.size(), 3);
    EXPECT_TRUE(frames.at(0).procedure.startsWith(QStringLiteral("qmx::test::innerTraceFrame(")))
        << frames.at(0).procedure.toStdString();
    EXPECT_TRUE(frames.at(1).procedure.startsWith(QStringLiteral("qmx::test::outerTraceFrame(")))
        << frames.at(1).procedure.toStdString();
    EXPECT_EQ(frames.at(0).module, programModule());
    EXPECT_NE(frames.at(0).address, 0u);
}

// The source line is known where the program carries debug information, else left out.
TEST(StackTrace, SourceLineIsRightOrEmpty)
{
    const StackFrame frame = outerTraceFrame(0).value(0);
    if (frame.unit.isEmpty()) {
        EXPECT_EQ(frame.line, 0);
    } else {
        EXPECT_EQ(frame.unit, QStringLiteral("stack_trace_test.cpp"));
        EXPECT_EQ(frame.line, g_captureLine);
    }
}

#if defined(Q_CC_GNU) && !defined(Q_CC_CLANG) && defined(Q_OS_LINUX)
// GCC's symbol-table reader names what dladdr cannot.
TEST(StackTrace, NamesFunctionsOfInternalLinkage)
{
    const QList<StackFrame> frames = hiddenTraceFrame();
    ASSERT_FALSE(frames.isEmpty());
    EXPECT_EQ(frames.at(0).procedure, QStringLiteral("qmx::test::(anonymous namespace)::hiddenTraceFrame()"));
}
#endif

TEST(StackTrace, SkipLeavesOutInnerFrames)
{
    // Skipping one frame drops innerTraceFrame, so the list begins with its caller.
    const QList<StackFrame> frames = outerTraceFrame(1);
    ASSERT_FALSE(frames.isEmpty());
    EXPECT_TRUE(frames.at(0).procedure.startsWith(QStringLiteral("qmx::test::outerTraceFrame(")))
        << frames.at(0).procedure.toStdString();
}

TEST(StackTrace, DescribesAFunctionAddress)
{
    const auto address = reinterpret_cast<quintptr>(&outerTraceFrame);
    const StackFrame frame = describeAddress(address);
    EXPECT_EQ(frame.address, address);
    EXPECT_EQ(frame.procedure, QStringLiteral("qmx::test::outerTraceFrame(int)"));
    EXPECT_EQ(frame.module, programModule());
}

TEST(StackTrace, UnknownAddressGivesAnEmptyFrame)
{
    // Address 1 lies in no loaded module; the address still comes back while the names stay empty.
    const StackFrame frame = describeAddress(1);
    EXPECT_EQ(frame.address, 1u);
    EXPECT_TRUE(frame.module.isEmpty());
    EXPECT_TRUE(frame.procedure.isEmpty());
}

}  // namespace
}  // namespace qmx::test

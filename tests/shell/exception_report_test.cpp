/*
 * Throws an exception two calls deep and checks the lines exceptionReportLines() makes of it:
 * message, place of the raise, frame dump and closing line. The throwing function notes its own
 * line number first, so the expected number follows when the file is edited.
 */
#include "shell/exception_report.h"

#include "foundation/log_types.h"
#include "platform/exception.h"

#include <gtest/gtest.h>

// Outside an anonymous namespace, so the stack trace can name them.
namespace qmx::report_test {

int g_raiseLine = 0;

// Kept out of line so that it has a stack frame of its own, apart from its caller.
[[gnu::noinline]] void openTheInbox()
{
    // The throw has to stay on the very next line, as the + 1 counts on it.
    g_raiseLine = __LINE__ + 1;
    throw EInOutError(QStringLiteral("the inbox is locked"));
}

[[gnu::noinline]] void importOrders()
{
    openTheInbox();
}

}  // namespace qmx::report_test

namespace qmx {
namespace {
using report_test::g_raiseLine;
using report_test::importOrders;

TEST(ExceptionReportTest, NamesClassMessageRaisingFunctionAndLine)
{
    QList<ReportLine> lines;
    try {
        importOrders();
    } catch (const QmxException& e) {
        lines = exceptionReportLines(e);
    }
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0].text, QStringLiteral("Exception EInOutError: the inbox is locked"));
    EXPECT_EQ(lines[0].color, LogColor::Red);

    const QString& at = lines[1].text;
    EXPECT_TRUE(at.startsWith(QStringLiteral("  Exception occured at $"))) << at.toStdString();
    EXPECT_TRUE(at.contains(QStringLiteral("openTheInbox"))) << at.toStdString();
    EXPECT_TRUE(at.contains(QStringLiteral("Unit \"exception_report_test.cpp\""))) << at.toStdString();
    EXPECT_TRUE(at.endsWith(QStringLiteral("Line %1)").arg(g_raiseLine))) << at.toStdString();

    EXPECT_EQ(lines[2].text, QStringLiteral("  Except frame-dump:"));
    EXPECT_EQ(lines[2].color, LogColor::Purple);
    EXPECT_EQ(lines.last().text, QStringLiteral("end of backtrace"));

    // The frames name the callers that led to the raise.
    bool callerNamed = false;
    for (const ReportLine& line : lines)
        callerNamed = callerNamed || (line.text.contains(QStringLiteral("importOrders"))
                                      && line.text.startsWith(QStringLiteral("      Module \"")));
    EXPECT_TRUE(callerNamed);
    // Frames take three lines each from index 3 on, and the bound leaves out the closing line:
    // with 7 lines i = 3 is checked, and at i = 6 the loop ends.
    for (int i = 3; i + 2 < lines.size(); i += 3) {
        EXPECT_TRUE(lines[i].text.startsWith(QStringLiteral("    Frame at $"))) << lines[i].text.toStdString();
        EXPECT_TRUE(lines[i + 1].text.startsWith(QStringLiteral("      Code at $")));
    }
}

}  // namespace
}  // namespace qmx

#include "shell/synchronization_report.h"

#include <QDomDocument>
#include <QLocale>
#include <QTime>
#include <gtest/gtest.h>
#include <ostream>

namespace qmx {
namespace {

QDomDocument tables(const QString& children, const QString& rootAttributes = {})
{
    QDomDocument document;
    EXPECT_TRUE(document.setContent(QStringLiteral("<TABLES %1>%2</TABLES>").arg(rootAttributes, children)));
    return document;
}

QStringList captions(const QList<SummaryRow>& rows)
{
    QStringList out;
    for (const SummaryRow& row : rows)
        out << row.caption;
    return out;
}

struct RowCase {
    const char* name;
    const char* statistics;  // the STATISTICS element of a table named "Item"
    QStringList details;
    int imageIndex;
};

// The time of day the records held back may go, as the machine shows times.
QString heldUntilText()
{
    return QLocale().toString(QTime(14, 36, 20), QLocale::ShortFormat);
}

const char* const kHeldBack =
    "<STATISTICS RECORDTOTAL=\"10400\" RECORDADDED=\"5\" RECORDHELDBACK=\"600\" HELDBACKUNTIL=\"2026-12-16T14:36:20\"/>";

void PrintTo(const RowCase& c, std::ostream* os)
{
    *os << c.name;
}

class SummaryRowText : public ::testing::TestWithParam<RowCase> {};

TEST_P(SummaryRowText, ShowsTheTablesLastOutcome)
{
    const RowCase& c = GetParam();
    const QDomDocument document =
        tables(QStringLiteral("<TABLE NAME=\"Item\">%1</TABLE>").arg(QString::fromUtf8(c.statistics)));
    const QList<SummaryRow> rows = SynchronizationReport::rows(document.documentElement());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].caption, QStringLiteral("Item"));
    EXPECT_EQ(rows[0].details, c.details);
    EXPECT_EQ(rows[0].imageIndex, c.imageIndex);
    EXPECT_EQ(rows[0].isError(), c.details.size() == 2);
    EXPECT_EQ(rows[0].statistics.tagName(), QStringLiteral("STATISTICS"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SummaryRowText,
    ::testing::Values(
        RowCase{"AddedOnly", "<STATISTICS RECORDTOTAL=\"120\" RECORDADDED=\"3\" RECORDUPDATED=\"0\" "
                             "RECORDREMOVED=\"0\">Uploaded in 2 blocks</STATISTICS>",
                {"120 records synchronized, 3 added.  Uploaded in 2 blocks"}, 8},
        RowCase{"EveryCount", "<STATISTICS RECORDTOTAL=\"5\" RECORDADDED=\"1\" RECORDUPDATED=\"2\" RECORDREMOVED=\"3\"/>",
                {"5 records synchronized, 1 added, 2 updated, 3 removed.  "}, 8},
        RowCase{"CountsAsStored", "<STATISTICS RECORDTOTAL=\"9\" RECORDUPDATED=\"007\"/>",
                {"9 records synchronized, 007 updated.  "}, 8},
        RowCase{"NeverSynchronized", "<STATISTICS RECORDTOTAL=\"-1\"/>", {"Not yet Synchronized.  "}, 8},
        RowCase{"NoTotal", "<STATISTICS RECORDADDED=\"2\"/>", {"Not yet Synchronized, 2 added.  "}, 8},
        RowCase{"NothingInTheTable", "<STATISTICS RECORDTOTAL=\"0\" SUCCESSFUL=\"TRUE\"/>",
                {"0 records synchronized.  "}, 8},
        RowCase{"Failed", "<STATISTICS SUCCESSFUL=\"FALSE\" RECORDTOTAL=\"4\">E1351 : the store refused</STATISTICS>",
                {"4 records synchronized.  E1351 : the store refused", "error"}, -1},
        // The confirmed counts, then the cause ahead of the long address it came with.
        RowCase{"FailedCallCauseFirst",
                "<STATISTICS SUCCESSFUL=\"FALSE\" RECORDTOTAL=\"2\" RECORDADDED=\"2\">The call to "
                "https://secure1.quillmart.example/shop.example/store/soap.asp failed: Couldn't connect to server"
                "</STATISTICS>",
                {"2 records synchronized, 2 added.  Couldn't connect to server", "error"}, -1},
        RowCase{"FailedBeforeAnyCount", "<STATISTICS SUCCESSFUL=\"FALSE\" RECORDADDED=\"2\">The call to x failed: "
                "Empty reply from server</STATISTICS>",
                {"Empty reply from server", "error"}, -1},
        RowCase{"Refused",
                "<STATISTICS SUCCESSFUL=\"FALSE\" RECORDTOTAL=\"15\" RECORDADDED=\"15\">The web store refused 1 "
                "record (key 16)</STATISTICS>",
                {"15 records synchronized, 15 added.  The web store refused 1 record (key 16)", "error"}, -1},
        RowCase{"HeldBack", kHeldBack,
                {QStringLiteral("10400 records synchronized, 5 added, 600 held back until %1 (the store may still be "
                                "running the last call).  ")
                     .arg(heldUntilText())},
                8},
        RowCase{"NeverReported", "", {}, 8}),
    [](const ::testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

TEST(SynchronizationReport, ListsOnlyVisibleEnabledTablesAndGivesEachStatistics)
{
    const QDomDocument document = tables(QStringLiteral(
        "<TABLE NAME=\"Item\"/><TABLE NAME=\"Hidden\" HIDDEN=\"TRUE\"/><TABLE NAME=\"Off\" ENABLED=\"FALSE\"/>"
        "<TABLE NAME=\"Customer\" HIDDEN=\"FALSE\" ENABLED=\"TRUE\"/><NOTE NAME=\"NotATable\"/>"));
    const QList<SummaryRow> rows = SynchronizationReport::rows(document.documentElement());
    EXPECT_EQ(captions(rows), (QStringList{"Item", "Customer"}));
    // The shown tables got an empty STATISTICS element in the document; the others did not.
    const QString text = document.toString(-1);
    EXPECT_EQ(text.count(QStringLiteral("<STATISTICS/>")), 2) << text.toStdString();
}

TEST(SynchronizationReport, ADocumentWithoutAVisibleTableShowsOneRowSayingSo)
{
    for (const QString& children : {QString(), QStringLiteral("<TABLE NAME=\"Off\" ENABLED=\"FALSE\"/>"),
                                    QStringLiteral("<TABLE NAME=\"Hidden\" HIDDEN=\"TRUE\"/>")}) {
        const QList<SummaryRow> rows = SynchronizationReport::rows(tables(children).documentElement());
        ASSERT_EQ(rows.size(), 1) << children.toStdString();
        EXPECT_EQ(rows[0].caption, QStringLiteral("No data has been synchronized yet"));
        EXPECT_EQ(rows[0].imageIndex, 8);
        EXPECT_TRUE(rows[0].details.isEmpty());
        EXPECT_TRUE(rows[0].statistics.isNull());
    }
}

TEST(SynchronizationReport, TheStatusTextNamesTheLastRunOrNever)
{
    EXPECT_EQ(SynchronizationReport::statusText(
                  tables({}, QStringLiteral("LASTSYNCTIME=\"12/16/2026 9:30:00 AM\"")).documentElement()),
              QStringLiteral("Your WebStore was last synchronized at 12/16/2026 9:30:00 AM "));
    EXPECT_EQ(SynchronizationReport::statusText(tables({}).documentElement()),
              QStringLiteral("Your WebStore was last synchronized at never "));
}

struct TipCase {
    const char* name;
    const char* statistics;
    QString body;  // between the opening rule and the closing one
    const char* lastSynchronized;
};

void PrintTo(const TipCase& c, std::ostream* os)
{
    *os << c.name;
}

class SummaryInfoTip : public ::testing::TestWithParam<TipCase> {};

TEST_P(SummaryInfoTip, FramesTheTotalsOrTheErrorBetweenRules)
{
    const TipCase& c = GetParam();
    QDomDocument document;
    ASSERT_TRUE(document.setContent(QString::fromUtf8(c.statistics)));
    const QString rule(56, QLatin1Char('_'));
    EXPECT_EQ(SynchronizationReport::infoTip(QStringLiteral("Item"), document.documentElement()),
              QStringLiteral("Item\n") + rule + QStringLiteral("\n\n") + c.body + QStringLiteral("\n")
                  + rule + QStringLiteral("\nLast synchronized: ") + QString::fromUtf8(c.lastSynchronized)
                  + QStringLiteral("\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SummaryInfoTip,
    ::testing::Values(
        TipCase{"Counts",
                "<STATISTICS RECORDTOTAL=\"120\" RECORDADDED=\"3\" RECORDUPDATED=\"1\" RECORDREMOVED=\"0\" "
                "LASTSYNCTIME=\"12/16/2026 9:30:00 AM\"/>",
                "120 records in total\n3 record(s) added.\n1 record(s) updated.\n", "12/16/2026 9:30:00 AM"},
        TipCase{"NoFigures", "<STATISTICS/>", "? records in total\n", "Never"},
        TipCase{"Failed", "<STATISTICS SUCCESSFUL=\"FALSE\" RECORDADDED=\"3\">E1351 : refused</STATISTICS>",
                "\n\nError while synchronizing: E1351 : refused\n\n", "Never"},
        // A failed table that had confirmed some records tells them before the error.
        TipCase{"FailedAfterSomeRecords",
                "<STATISTICS SUCCESSFUL=\"FALSE\" RECORDTOTAL=\"15\" RECORDADDED=\"15\">The call to "
                "https://shop/soap.asp failed: Couldn't connect to server</STATISTICS>",
                "15 records in total\n15 record(s) added.\n\n\nError while synchronizing: The call to "
                "https://shop/soap.asp failed: Couldn't connect to server\n\n",
                "Never"},
        TipCase{"HeldBack", kHeldBack,
                QStringLiteral("10400 records in total\n5 record(s) added.\n600 record(s) held back until %1: the "
                               "web store may still be running the call that left them in doubt.\n")
                    .arg(heldUntilText()),
                "Never"}),
    [](const ::testing::TestParamInfo<TipCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qmx

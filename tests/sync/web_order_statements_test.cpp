// A web order's statements on the back ends that run in the field through ODBC, as the import
// sends them: every statement of an order runs inside its one transaction, and any of them that
// fails ends the order there, undone, with nothing of it written after the failure.
#include "sync/web_orders.h"

#include "common/xml_ini_file.h"
#include "config/program_settings.h"
#include "dao/dao_base.h"
#include "dao_test_support.h"
#include "recording_session.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qmx {
namespace {

const QString kOrder = QStringLiteral(
    "<Order domain=\"shop.example\" source=\"web\"><Shipping>Post</Shipping><AddressInfo type=\"BILL\">"
    "<Company>ACME</Company><Name><Full>Anna Example</Full></Name></AddressInfo><Item num=\"1\"><Code>B-1</Code>"
    "<Description>Tea</Description><Quantity>2</Quantity><Id>7</Id><Unit-Price>9.5</Unit-Price></Item></Order>");

struct Backend {
    const char* name;
    const char* connectionString;
    QStringList tables;          // beside the order tables every installation has
    const char* header;          // the header statement's start; empty where the back end stores none
    bool countsQuantities;       // the back end keeps the unprocessed quantities in its kex table
};

void PrintTo(const Backend& backend, std::ostream* os)
{
    *os << backend.name;
}

const char* const kSqlServer = "Provider=SQLOLEDB.1;User ID=sa;Initial Catalog=Pos;Data Source=till";

const Backend kBackends[] = {
    {"StoreOperations", kSqlServer, {}, "INSERT INTO quillmart_weborder", true},
    {"QuickBooksMirror", "Provider=SQLOLEDB.1;Initial Catalog=QBPOS;Data Source=till", {},
     "INSERT INTO quillmart_weborder", true},
    {"RetailProMirror", "Provider=SQLOLEDB.1;Initial Catalog=QuillmartREPRO;Data Source=till", {},
     "INSERT INTO quillmart_weborder", true},
    {"LsOne", kSqlServer, {"LSHFLOORLAYOUT", "KITCHENDISPLAYLOG"}, "INSERT INTO quillmart_weborder", true},
    {"Navision", kSqlServer, {"NAV App Tenant App"}, "UPDATE Exchange SET  CustomerFullName", true},
    {"OpenEdge", "DSN=UnifyPOS", {}, "", false},
    {"Pervasive", "DSN=Shopfront", {}, "", false},
};

class WebOrderStatementsTest : public ::testing::TestWithParam<Backend> {
protected:
    WebOrderStatementsTest()
    {
        setting.QmxMailIntegration = true;
        session.setTables(QStringList{"Exchange", "quillmart_weborder", "quillmart_weborderdetail",
                                      "quillbay_mailer", "quillbay_mailertemplates", "quillbay_kextable", "qmxKex"}
                          + GetParam().tables);
        // The inbox knows the order once its row is in.
        session.answerAfter(QStringLiteral("INSERT INTO Exchange"), QStringLiteral("WHERE Comment="),
                            test::makeRows({"ID", "Data"}, {{5, kOrder}}));
        connect(dao, session);
    }

    // The facade on the session, its table list read as at connect (OpenEdge reads it itself).
    static void connect(TQuillSyncDAOBase& facade, test::RecordingSession& on)
    {
        QList<QVariantList> tables;
        for (const QString& table : on.tableNames())
            tables.append({table});
        on.answer(QStringLiteral("sysprogress.systables"), test::makeRows({"TBL"}, tables));
        facade.reconfigure(on);
        facade.reloadTables();
    }

    bool importOrder() { return import.DecryptWebOrder(9, QStringLiteral("W-1"), kOrder, QStringLiteral("2024-03-01 16:05:09")); }

    // The journal's statements from the first BEGIN on, each with the number of transactions
    // open while it ran.
    QList<std::pair<QString, int>> statementsInTransaction() const
    {
        QList<std::pair<QString, int>> out;
        int depth = 0;
        bool begun = false;
        for (const QString& entry : session.journal()) {
            if (entry == u"BEGIN") {
                ++depth;
                begun = true;
            } else if (entry == u"COMMIT" || entry == u"ROLLBACK") {
                --depth;
            } else if (begun) {
                out.append({entry, depth});
            }
        }
        return out;
    }

    test::RecordingSession session{QString::fromLatin1(GetParam().connectionString)};
    test::DebugLogCapture debugLog;
    test::UserLogRecorder userLog;
    TQuillSyncDAOBase dao{userLog.sink(), debugLog.debugger()};
    TQmxWebstoreSetting setting;
    QTemporaryDir folder;
    TXMLIniFile ini{folder.filePath(QStringLiteral("config.xml"))};
    // An import on the facade and its session, logging nowhere.
    WebOrderContext contextOn(TQuillSyncDAOBase& facade, SqlSession& on)
    {
        return WebOrderContext{.dao = facade,
                               .session = on,
                               .setting = setting,
                               .iniFile = ini,
                               .installDir = folder.path(),
                               .log = {.log = [](const QString&, quint32) {}},
                               .now = [] { return QDateTime(QDate(2024, 6, 1), QTime(12, 0)); }};
    }
    WebOrderImport import{contextOn(dao, session), WebOrderNotices{}};
};

TEST_P(WebOrderStatementsTest, EveryStatementOfAnOrderRunsInsideItsOneTransaction)
{
    ASSERT_TRUE(importOrder()) << import.failure().toStdString();
    ASSERT_FALSE(session.journal().isEmpty());
    EXPECT_EQ(session.transactionSteps().count(QStringLiteral("ROLLBACK")), 0);
    EXPECT_EQ(session.journal().last(), QStringLiteral("COMMIT"));

    const QList<std::pair<QString, int>> inside = statementsInTransaction();
    QStringList written;
    for (const auto& [statement, depth] : inside) {
        EXPECT_GT(depth, 0) << "outside the order's transaction: " << statement.toStdString();
        if (!statement.startsWith(QLatin1String("SELECT")))
            written.append(statement);
    }
    const auto wrote = [&written](const QString& start) {
        return std::any_of(written.begin(), written.end(), [&start](const QString& s) { return s.startsWith(start); });
    };
    EXPECT_TRUE(wrote(QStringLiteral("INSERT INTO Exchange"))) << written.join(u'\n').toStdString();
    EXPECT_TRUE(wrote(QStringLiteral("INSERT INTO quillbay_mailer"))) << written.join(u'\n').toStdString();
    EXPECT_TRUE(wrote(QStringLiteral("INSERT INTO quillmart_weborderdetail"))) << written.join(u'\n').toStdString();
    if (*GetParam().header) {
        EXPECT_TRUE(wrote(QString::fromLatin1(GetParam().header))) << written.join(u'\n').toStdString();
    }
    EXPECT_EQ(wrote(QStringLiteral("UPDATE quillbay_kextable")) || wrote(QStringLiteral("UPDATE [quillbay_kextable]"))
                  || wrote(QStringLiteral("UPDATE [qmxKex]")) || wrote(QStringLiteral("UPDATE qmxKex")),
              GetParam().countsQuantities)
        << written.join(u'\n').toStdString();
}

// Each statement of the order refused in turn (taken from the order's own run): the order is
// undone, no statement of it runs after the refused one, and the reason names the step. Only a
// refused mail leaves the order standing, and says its mails are missing.
TEST_P(WebOrderStatementsTest, AnyStatementThatFailsEndsTheOrderUndoneWithNothingWrittenAfterIt)
{
    ASSERT_TRUE(importOrder());
    const QList<std::pair<QString, int>> inside = statementsInTransaction();
    ASSERT_FALSE(inside.isEmpty());

    for (const auto& [refused, depth] : inside) {
        SCOPED_TRACE(refused.toStdString());
        test::RecordingSession failing{session.connectionString()};
        failing.setTables(session.tableNames());
        failing.answerAfter(QStringLiteral("INSERT INTO Exchange"), QStringLiteral("WHERE Comment="),
                            test::makeRows({"ID", "Data"}, {{5, kOrder}}));
        // Its start names it: the mails' statement holds the time it runs at.
        const QString fragment = refused.left(40);
        failing.failOn(fragment, QStringLiteral("refused by a trigger"));
        TQuillSyncDAOBase failingDao{userLog.sink(), debugLog.debugger()};
        connect(failingDao, failing);
        WebOrderImport failingImport{contextOn(failingDao, failing), WebOrderNotices{}};
        const bool imported =
            failingImport.DecryptWebOrder(9, QStringLiteral("W-1"), kOrder, QStringLiteral("2024-03-01 16:05:09"));

        if (refused.startsWith(QLatin1String("INSERT INTO quillbay_mailer"))) {
            EXPECT_TRUE(imported) << failingImport.failure().toStdString();
            ASSERT_EQ(failingImport.announcementFailures().size(), 1);
            EXPECT_TRUE(failingImport.announcementFailures().first().contains(
                QStringLiteral("the thank-you mails of order W-1 could not be queued")));
            continue;
        }
        EXPECT_FALSE(imported);
        EXPECT_TRUE(failingImport.failure().contains(QStringLiteral("refused by a trigger")))
            << failingImport.failure().toStdString();
        const QStringList journal = failing.journal();
        qsizetype at = journal.size() - 1;
        while (at >= 0 && !journal.at(at).startsWith(fragment))
            --at;
        ASSERT_GE(at, 0);
        for (const QString& after : journal.mid(at + 1))
            EXPECT_EQ(after, QStringLiteral("ROLLBACK")) << "ran after the refused statement";
        EXPECT_EQ(failing.transactionSteps().count(QStringLiteral("COMMIT")),
                  failing.transactionSteps().count(QStringLiteral("BEGIN"))
                      - failing.transactionSteps().count(QStringLiteral("ROLLBACK")));
        // The order's first look-up in the inbox comes before its transaction.
        if (failing.transactionSteps().contains(QStringLiteral("BEGIN"))) {
            EXPECT_GT(failing.transactionSteps().count(QStringLiteral("ROLLBACK")), 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, WebOrderStatementsTest, ::testing::ValuesIn(kBackends),
                         [](const ::testing::TestParamInfo<Backend>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qmx

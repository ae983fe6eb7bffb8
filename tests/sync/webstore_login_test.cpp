/*
 * Checks that a login sends the right request to the store, reports its progress in a fixed order
 * and runs its follow-up work, with failures ending either in a refused login or in an error the
 * login survives. A test sets fixture fields, scripts the store's answer and calls login(), which
 * builds a fresh WebStoreLogin from those fields. The run window and the follow-up callbacks
 * append to the same run.events list, so one comparison covers the order between them. Two tests
 * put the real CartwireService on a recording transport in place of the mock, to cover the
 * envelope and transport errors.
 */
#include "platform/db/database_error.h"
#include "platform/qt_printers.h"
#include "platform/soap/soap_envelope_reader.h"
#include "platform/soap/soap_errors.h"
#include "mock_cartwire_service.h"
#include "recording_run_window.h"
#include "recording_transport.h"
#include "config/program_settings.h"
#include "sync/authorization_xml.h"
#include "sync/cartwire_service.h"
#include "sync/webstore_login.h"
#include "sync/webstore_url.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qmx {
namespace {
using ::testing::_;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Return;
using ::testing::Throw;

using test::MockCartwireService;

// COUNT is what the download callback receives, so a login answered with this account records
// "download 3".
const QString kAccount = QStringLiteral("<ACCOUNT ID=\"42\"><WEBORDERS COUNT=\"3\"/></ACCOUNT>");
// Compared as exact text after the "sql: " prefix; the DoCommand callback records it and no
// database runs it, so a change of case or spacing in the statement fails the test.
const QString kUpdateExchange = QStringLiteral(
    "UPDATE exchange SET lastupdated=GETDATE() WHERE ID = (SELECT TOP 1 ID FROM Exchange WHERE status=0)");

class WebStoreLoginTest : public ::testing::Test {
protected:
    // Runs after the member initialisers, so urls is already built when WebstoreURL is filled in
    // here. The expected target URL contains this address, so the qualifier has to read the
    // setting when it is asked and not when it is constructed.
    WebStoreLoginTest()
    {
        setting.Username = QStringLiteral("shopowner");
        // The & and < need escaping in XML, so the envelope test can show that the password comes
        // back unchanged from the request.
        setting.Password = QStringLiteral("s3cret&<");
        setting.WebstoreURL = QStringLiteral("127.0.0.1:8443/store/");
        setting.DownloadWebOrders = true;
    }

    // The callbacks capture the fixture and read its flags when they are called, so a test may set
    // rms, touchFails and the like at any point before login().
    LoginFollowUps followUps()
    {
        return {.LoadStoreDataXML = [this](const QString& accountData) {
                    // Recorded before parsing, so tests can see exactly what text was passed on,
                    // and how many times, even when it is not XML.
                    loadedAccount.append(accountData);
                    QDomDocument document;
                    // setContent reports bad XML by its return value and does not throw, so text
                    // such as "not xml" yields a document without a root element instead of a
                    // failed login.
                    document.setContent(accountData);
                    return document;
                },
                .downloadWebOrders = [this](int count) {
                    // Throws before anything is recorded, so a failed download leaves no
                    // "download" event behind.
                    if (downloadFails)
                        throw EInOutError(QStringLiteral("order inbox is locked"));
                    run.events.append(QStringLiteral("download %1").arg(count));
                },
                .isRMS = [this] { return rms; },
                .DoCommand = [this](const QString& sql) {
                    if (touchFails)
                        throw db::EDatabaseError(QStringLiteral("lock request time out period exceeded"));
                    run.events.append(QStringLiteral("sql: ") + sql);
                },
                .trimWebOrders = [this] {
                    run.events.append(QStringLiteral("trim"));
                    // Trimming reports failure by its text: an empty string means it worked,
                    // anything else becomes an "error:" event of the run.
                    return trimFailure;
                }};
    }

    // The parameter hides the mock field of the same name, which lets the same path run with the
    // mock or with a real service.
    bool login(ICartwireService& remote)
    {
        WebStoreLogin exchange(setting, remote, transport, urls, authorization, run, followUps(),
                               [this](const QString& text, quint32 color) { log.append({text, color}); });
        // The version text comes back in two places: as the third item of the request and at the
        // end of the user agent.
        return exchange.DoAuthenticateUser(QStringLiteral("1.2.3.4"), 0, 0);
    }

    TQmxWebstoreSetting setting;
    test::RecordingTransport transport;
    RemoteURLQualifier urls{setting, WebstoreHosts{QStringLiteral("front%1"), QStringLiteral("127.0.0.1")},
                            CommandLine({QStringLiteral("/enforcehttps")}), [] { return 1; }};
    QDomDocument tableXML;
    AuthorizationXml authorization{tableXML,
                                   {[] { return false; }, [](const QString&) { return QList<QVariantMap>(); },
                                    [] { return QStringLiteral("RMS"); }, [] { return QStringLiteral("sqlite"); },
                                    [] { return QStringLiteral("mailtemplates"); }, [] { return QString(); },
                                    [] {}},
                                   {}};
    test::RecordingRunWindow run;
    QList<QPair<QString, quint32>> log;
    QStringList loadedAccount;
    bool rms = false;
    bool downloadFails = false;
    bool touchFails = false;
    QString trimFailure;
    MockCartwireService remote;
};

ItemAryElement reply(QStringList items)
{
    return ItemAryElement(std::move(items));
}

// The login reads the answer by position: item 0 is the verdict, item 1 the message and item 8 the
// account XML. The six empty items keep the account at index 8.
QStringList successReply(const QString& account)
{
    return {QStringLiteral("Y"), QStringLiteral("Welcome back"), {}, {}, {}, {}, {}, {}, account};
}

TEST_F(WebStoreLoginTest, SuccessfulLoginRunsItsFollowUps)
{
    // Both switches are needed for the full chain: rms brings the UPDATE statement,
    // WebOrderTrimming brings the trim.
    rms = true;
    setting.WebOrderTrimming = true;
    ItemAryElement sent;
    EXPECT_CALL(remote, Authenticate(_)).WillOnce([&](const ItemAryElement& request) {
        // Copied out so that the request can still be examined after the call has returned.
        sent = request;
        return reply(successReply(kAccount));
    });

    EXPECT_TRUE(login(remote));

    // Fatal on purpose, since the lines below index up to item 3.
    ASSERT_EQ(sent.Count(), 4);
    EXPECT_EQ(sent.Items(0), QStringLiteral("shopowner"));
    EXPECT_EQ(sent.Items(1), QStringLiteral("s3cret&<"));
    EXPECT_EQ(sent.Items(2), QStringLiteral("1.2.3.4"));
    EXPECT_TRUE(sent.Items(3).startsWith(QLatin1String("<AUTHDATA VERSION=\"2\">")));
    EXPECT_EQ(transport.userAgent(), QStringLiteral("Qmx Sync 1.2.3.4"));
    EXPECT_EQ(transport.targetURL(), QUrl(QStringLiteral("https://127.0.0.1:8443/store/soap.asp")));
    EXPECT_EQ(loadedAccount, QStringList{kAccount});
    // The whole list is compared, so an extra, missing or moved event fails. Follow-ups start
    // after "logged in", and the waiting order is touched between scheduling the item tables and
    // trimming.
    EXPECT_EQ(run.events,
              (QStringList{QStringLiteral("step: DoAuthenticateUser"), QStringLiteral("main: Attempting to Connect"),
                           QStringLiteral("sub: Connecting to your Cartwire webstore .."),
                           QStringLiteral("main: Attempting to Authenticate"),
                           QStringLiteral("sub: Authenticating with your Cartwire webstore .."),
                           QStringLiteral("debug: Calling AuthorizeUser : shopowner"),
                           QStringLiteral("debug: Target URL is: https://127.0.0.1:8443/store/soap.asp"),
                           QStringLiteral("debug: Authenticate: BEGINNING"),
                           QStringLiteral("debug: Calling AuthorizeUser Return OK"),
                           QStringLiteral("main: SUCCESS! Welcome back"), QStringLiteral("logged in"),
                           QStringLiteral("download 3"), QStringLiteral("schedule item tables"),
                           QStringLiteral("sql: ") + kUpdateExchange, QStringLiteral("trim"),
                           QStringLiteral("sub: Finalizing connection protocol "),
                           QStringLiteral("sub: Finalized connection protocol, starting sync..")}));
    EXPECT_EQ(log, (QList<QPair<QString, quint32>>{{QStringLiteral("AuthorizeUser was Successful!"), LogColor::Purple}}));
    // The debug lines name the user, and no event may carry the password along with it.
    for (const QString& event : run.events)
        EXPECT_FALSE(event.contains(setting.Password)) << event.toStdString();
}

struct FollowUpCase {
    const char* name;
    bool downloadWebOrders;
    const char* account;
    QStringList expected;  // the events between "logged in" and the finalising lines
};

// googletest finds this by argument-dependent lookup and uses it to print the parameter; without
// it a failing case would be shown as raw bytes.
void PrintTo(const FollowUpCase& c, std::ostream* os)
{
    *os << c.name;
}

class WebStoreLoginFollowUps : public WebStoreLoginTest, public ::testing::WithParamInterface<FollowUpCase> {};

TEST_P(WebStoreLoginFollowUps, DependOnSettingAndAccount)
{
    setting.DownloadWebOrders = GetParam().downloadWebOrders;
    EXPECT_CALL(remote, Authenticate(_)).WillOnce(Return(reply(successReply(QString::fromUtf8(GetParam().account)))));
    EXPECT_TRUE(login(remote));
    // A missing "logged in" gives -1 + 1 = 0, so the comparison then starts at the first event and
    // fails visibly. The length leaves out the two finalising lines: with one follow-up there are
    // three events after "logged in", and 3 - 2 = 1 is compared.
    const qsizetype from = run.events.indexOf(QStringLiteral("logged in")) + 1;
    EXPECT_EQ(run.events.mid(from, run.events.size() - from - 2), GetParam().expected);
}

// A count of 0 gets a note, while a missing WEBORDERS element or unreadable account passes
// silently. In the last case rms keeps its default of false, so no UPDATE follows the scheduling.
// The case names become test names and so must be made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, WebStoreLoginFollowUps,
    ::testing::Values(
        FollowUpCase{"DownloadsOff", false, "<ACCOUNT><WEBORDERS COUNT=\"3\"/></ACCOUNT>",
                     {QStringLiteral("sub: Note: WebOrder Downloads are disabled (skipping)")}},
        FollowUpCase{"NoOrdersWaiting", true, "<ACCOUNT><WEBORDERS COUNT=\"0\"/></ACCOUNT>",
                     {QStringLiteral("sub: No WebOrders to download...")}},
        FollowUpCase{"NoWebOrdersElement", true, "<ACCOUNT/>", {}},
        FollowUpCase{"AccountNotXml", true, "not xml", {}},
        FollowUpCase{"OrdersOnOtherDatabase", true, "<ACCOUNT><WEBORDERS COUNT=\"2\"/></ACCOUNT>",
                     {QStringLiteral("download 2"), QStringLiteral("schedule item tables")}}),
    [](const auto& info) { return std::string(info.param.name); });

// Downloads asked for, kept from happening by the profile's tables: the login says why, once.
TEST_F(WebStoreLoginTest, DownloadsWithoutACustomerTableAreExplained)
{
    setting.DownloadWebOrders = false;
    setting.WebOrdersLackCustomerTable = true;
    EXPECT_CALL(remote, Authenticate(_)).WillOnce(Return(reply(successReply(kAccount))));
    EXPECT_TRUE(login(remote));
    // Colour and text must both match, and exactly once, so a repeated note fails as well.
    EXPECT_EQ(log.count({noCustomerTableNote(), LogColor::Blue}), 1);
    // The count above compares the note with its own source, so its wording needs this separate
    // check.
    EXPECT_THAT(noCustomerTableNote().toStdString(), HasSubstr("no Customer table"));
}

// Items 1 and 8 lie beyond the end of a one-item answer and read as empty: the success line keeps
// its trailing blank, and the account is still handed on once, as empty text.
TEST_F(WebStoreLoginTest, ShortSuccessReplyReadsAsEmptyStrings)
{
    EXPECT_CALL(remote, Authenticate(_)).WillOnce(Return(reply({QStringLiteral("Y")})));
    EXPECT_TRUE(login(remote));
    EXPECT_THAT(run.events, Contains(QStringLiteral("main: SUCCESS! ")));
    EXPECT_EQ(loadedAccount, QStringList{QString()});
}

// The verdict is compared with case, and the error quotes item 0 ("y"), not the message "hello".
TEST_F(WebStoreLoginTest, AnswerOtherThanCapitalYIsAFailedLogin)
{
    EXPECT_CALL(remote, Authenticate(_)).WillOnce(Return(reply({QStringLiteral("y"), QStringLiteral("hello")})));
    EXPECT_FALSE(login(remote));
    EXPECT_EQ(run.events.mid(run.events.size() - 4),
              (QStringList{QStringLiteral("debug: AuthorizeUser FAILED"), QStringLiteral("error: Auth FAILED: y"),
                           QStringLiteral("tables failed: Auth FAILED: y"), QStringLiteral("stop")}));
    EXPECT_FALSE(run.events.contains(QStringLiteral("logged in")));
    EXPECT_TRUE(loadedAccount.isEmpty());
}

// The exception does not leave the login: it becomes a false result and an error line made of its
// message and its class name in brackets.
TEST_F(WebStoreLoginTest, FaultIsAConnectionError)
{
    EXPECT_CALL(remote, Authenticate(_))
        .WillOnce(Throw(soap::ESoapFault(QStringLiteral("SOAP-ENV:Server"), QStringLiteral("Service down"), QString())));
    EXPECT_FALSE(login(remote));
    EXPECT_EQ(run.events.mid(run.events.size() - 3),
              (QStringList{QStringLiteral("error: Error connecting - Service down (ESoapFault)"),
                           QStringLiteral("tables failed: Error connecting - Service down (ESoapFault)"),
                           QStringLiteral("stop")}));
}

// Here the store had already accepted the user, yet an exception from the download makes the
// result false. The run shows a general sentence, and the cause goes to the log in red.
TEST_F(WebStoreLoginTest, FailingFollowUpFailsTheLogin)
{
    downloadFails = true;
    EXPECT_CALL(remote, Authenticate(_)).WillOnce(Return(reply(successReply(kAccount))));
    EXPECT_FALSE(login(remote));
    EXPECT_EQ(run.events.mid(run.events.size() - 3),
              (QStringList{QStringLiteral("error: Failure during auth switch process"),
                           QStringLiteral("tables failed: Failure during auth switch process"), QStringLiteral("stop")}));
    EXPECT_EQ(log.last(), (QPair<QString, quint32>{QStringLiteral("DoAuthenticateUser : order inbox is locked"),
                                                   LogColor::Red}));
}

TEST_F(WebStoreLoginTest, ATrimmingTheDatabaseRefusesIsAnErrorOfTheRunAndTheLoginStands)
{
    setting.WebOrderTrimming = true;
    trimFailure = QStringLiteral("Old web orders could not be deleted: table is locked");
    EXPECT_CALL(remote, Authenticate(_)).WillOnce(Return(reply(successReply(kAccount))));
    EXPECT_TRUE(login(remote));
    const qsizetype trim = run.events.indexOf(QStringLiteral("trim"));
    // Without this check an index of -1 would make mid(trim + 1) compare the complete event list.
    ASSERT_GE(trim, 0);
    EXPECT_EQ(run.events.mid(trim + 1),
              (QStringList{QStringLiteral("error: Old web orders could not be deleted: table is locked"),
                           QStringLiteral("sub: Finalizing connection protocol "),
                           QStringLiteral("sub: Finalized connection protocol, starting sync..")}));
}

TEST_F(WebStoreLoginTest, ARefusedTouchOfTheWaitingOrderIsAnErrorOfTheRunAndTheLoginStands)
{
    // The touch is attempted for rms alone, so touchFails would have no effect without it.
    // Trimming is on to show that the run goes on to its next step after the refused statement.
    rms = true;
    touchFails = true;
    setting.WebOrderTrimming = true;
    EXPECT_CALL(remote, Authenticate(_)).WillOnce(Return(reply(successReply(kAccount))));
    EXPECT_TRUE(login(remote));
    const qsizetype scheduled = run.events.indexOf(QStringLiteral("schedule item tables"));
    ASSERT_GE(scheduled, 0);
    EXPECT_EQ(run.events.mid(scheduled + 1),
              (QStringList{QStringLiteral("error: The quantities committed to the downloaded web orders could not be "
                                          "brought up to date: lock request time out period exceeded"),
                           QStringLiteral("trim"), QStringLiteral("sub: Finalizing connection protocol "),
                           QStringLiteral("sub: Finalized connection protocol, starting sync..")}));
}

TEST_F(WebStoreLoginTest, LoginOverTheServiceSendsTheEnvelope)
{
    // The account has no WEBORDERS element, so no download joins in and the test stays with the
    // request.
    transport.replyWith(soap::SoapValue::stringArray(successReply(QStringLiteral("<ACCOUNT/>"))));
    CartwireService service(transport);
    EXPECT_TRUE(login(service));

    ASSERT_EQ(transport.posts.size(), 1);
    EXPECT_EQ(transport.posts.first().userAgent, QStringLiteral("Qmx Sync 1.2.3.4"));
    EXPECT_EQ(transport.posts.first().url, QUrl(QStringLiteral("https://127.0.0.1:8443/store/soap.asp")));
    // Reading the posted bytes back undoes the XML escaping, which makes a plain comparison with
    // the original password possible.
    const soap::SoapReadResult request = soap::SoapEnvelopeReader().read(transport.posts.first().envelope);
    ASSERT_TRUE(request.ok());
    const QStringList sent = soap::toStringList(request.message.parts.value(0).value, QStringLiteral("AuthArray"));
    ASSERT_EQ(sent.size(), 4);
    EXPECT_EQ(sent.at(1), QStringLiteral("s3cret&<"));
    QDomDocument authData;
    // The fourth item is XML carried as text inside the envelope, so it has to parse by itself
    // once it is unescaped.
    EXPECT_TRUE(authData.setContent(sent.at(3)));
    EXPECT_EQ(authData.documentElement().tagName(), QStringLiteral("AUTHDATA"));
}

TEST_F(WebStoreLoginTest, UnreachableServiceIsAConnectionError)
{
    CartwireService service(transport);  // no reply scripted: the transport raises
    EXPECT_FALSE(login(service));
    // The transport's exception passes through CartwireService and is reported in the same form as
    // a fault, with its own class name in brackets.
    EXPECT_THAT(run.events, Contains(QStringLiteral("error: Error connecting - No scripted reply (ESoapTransportError)")));
}

}  // namespace
}  // namespace qmx

/*
 * Checks the mail path from the text of one request up to the mail window's polling. The engine
 * tests queue orders in a database, let the engine post them to a local reference store, and then
 * compare the mails the store recorded, the state left in the queue row and the log lines. Work
 * runs through the event loop, so the tests wait for the workers to end before they look at
 * results. The lock tests drive the window instead, with a second connection that holds the lock
 * and a clock that they move by hand.
 */
#include "common/xml_ini_file.h"
#include "mail/frm_mailer.h"
#include "mail/mail_engine.h"
#include "foundation/string_helpers.h"
#include "mail/mail_request.h"
#include "mail_fixture.h"
#include "platform/db/statement.h"
#include "platform/local_wait.h"
#include "support/mariadb_server.h"
#include "ui/options_values.h"
#include "webstore/reference_web_store.h"

#include <QDir>
#include <QDomDocument>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

namespace qmx {
namespace {

using test::MailReply;

// The store and the engine are given the same secret, so the store can check the authkey. The
// first engine test also looks for this text in both logs, where it must not appear.
const QString kSecret = QStringLiteral("T3st-secret");

// One template for three sources of values: DBFIELD reads a database column, FIELD a path in the
// order's XML, and VARIABLE the table properties. For order W-200 the subject becomes "Your order
// W-200" and the body "Dear Ann, thanks for a book."
const QString kThankYou = QStringLiteral(
    "<MAILTEMPLATE><DESCRIPTION> Thank you mail </DESCRIPTION><HEADERS>"
    "<HEADER TYPE=\"Subject\">Your order <DBFIELD NAME=\"Comment\" TABLE=\"ordersummary\"/></HEADER>"
    "<HEADER TYPE=\"toaddress\"><FIELD NAME=\"Customer/Email\"/></HEADER>"
    "<HEADER TYPE=\"toname\"><FIELD NAME=\"Customer/Name\"/></HEADER>"
    "<HEADER TYPE=\"fromaddress\">shop@example.com</HEADER><HEADER TYPE=\"fromname\">The Shop</HEADER>"
    "<HEADER TYPE=\"additionalrecipient\">office@example.com</HEADER></HEADERS>"
    "<BODY>Dear <FIELD NAME=\"Customer/Name\"/>, thanks for <VARIABLE NAME=\"GIFT\"/>.</BODY></MAILTEMPLATE>");

// Runs the event loop between the checks, so replies, timers and worker ends are handled while the
// test waits; a plain sleep would hold them up. Gives false when the condition still fails at the
// bound.
bool waitUntil(const std::function<bool()>& done)
{
    // A bound for hang detection only, on the clock: a poll inside the wait may itself wait
    // for a lock.
    const QDeadlineTimer bound(30000);
    while (!done() && !bound.hasExpired())
        QTest::qWait(10);
    // Asked once more because the condition may have come true during the last wait, just as the
    // bound expired.
    return done();
}

// The digest is taken over the secret followed by the Base64 text as it stands, before the form
// encoding. The "+" must travel as %2B, since a form reader takes a bare "+" for a blank and the
// digest would no longer match the data.
TEST(MailRequestTest, TheFormCarriesPlusAsPercentTwoBAndTheDigestOverTheBase64Text)
{
    // "?>>" is "Pz4+" in Base64.
    const QByteArray digest =
        QCryptographicHash::hash("secret" + QByteArray("Pz4+"), QCryptographicHash::Md5).toHex().toUpper();
    EXPECT_EQ(mailRequestBody(QStringLiteral("?>>"), QStringLiteral("secret")),
              "data=Pz4%2B&authkey=" + digest);
}

TEST(MailRequestTest, CommaTextQuotesWhatNeedsItAndSplitsOnCommasAndBlanks)
{
    // The plain address stays bare, the entry with blanks is put in quotes, and quotes inside an
    // entry are doubled.
    EXPECT_EQ(toCommaText({QStringLiteral("a@x.com"), QStringLiteral("Ann <a@x.com>"), QStringLiteral("say \"hi\"")}),
              QStringLiteral("a@x.com,\"Ann <a@x.com>\",\"say \"\"hi\"\"\""));
    // Reading is more lenient than writing: blanks around entries are skipped, a blank separates
    // like a comma, the empty entry between two commas is dropped, and a doubled quote becomes
    // one.
    EXPECT_EQ(fromCommaText(QStringLiteral(" a@x.com, b@y.org \"C D\",,\"e\"\"f\"")),
              QStringList({QStringLiteral("a@x.com"), QStringLiteral("b@y.org"), QStringLiteral("C D"),
                           QStringLiteral("e\"f")}));
}

TEST(MailRequestTest, TheDocumentHoldsTheHeadersInOrderTheBodyAndTheVariables)
{
    // The last field holds the variables, one to a line. " gift = a book " is trimmed and its name
    // put in capitals, "noline" has no equals sign and is left out, and "EMPTY=" stays with an
    // empty value. The ampersand in the body must come out escaped.
    MailRequest request{QStringLiteral("Thanks"), QStringLiteral("W-1"), QStringLiteral("thankyou.xml"),
                        QStringLiteral("Ann"), QStringLiteral("ann@x.com"), QStringLiteral("Shop"),
                        QStringLiteral("shop@x.com"), QStringLiteral("Hi"), {QStringLiteral("b@x.com")},
                        QStringLiteral("Body & more"), QStringLiteral(" gift = a book \nnoline\nEMPTY=")};
    EXPECT_EQ(mailRequestDocument(request),
              QStringLiteral("<MAIL VERSION=\"1\" NAME=\"Thanks\" ORDER=\"W-1\" FILENAME=\"thankyou.xml\">"
                             "<HEADER TYPE=\"TONAME\">Ann</HEADER><HEADER TYPE=\"TOADDRESS\">ann@x.com</HEADER>"
                             "<HEADER TYPE=\"FROMNAME\">Shop</HEADER><HEADER TYPE=\"FROMADDRESS\">shop@x.com</HEADER>"
                             "<HEADER TYPE=\"SUBJECT\">Hi</HEADER><HEADER TYPE=\"BCC\">b@x.com</HEADER>"
                             "<HEADER TYPE=\"TEMPLATE\">thankyou.xml</HEADER><BODY>Body &amp; more</BODY>"
                             "<VARIABLE NAME=\"GIFT\">a book</VARIABLE><VARIABLE NAME=\"EMPTY\"></VARIABLE></MAIL>"));
}

// The mail engine against queue rows in a real POS database and the reference web store's
// mail engine.
class MailEngineTest : public ::testing::Test, protected test::MailDatabaseFixture {
protected:
    // The store has to run before the engine is built, because engine() takes the certificate from
    // it and the address lambda asks for its front host.
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(store.start(&error)) << error.toStdString();
        store.setMailSecret(kSecret);
        // The domain as the store wrote it into the order; the engine makes it a store address.
        orderXml = QStringLiteral("<Order domain=\"Shop.Example\"><Customer><Name>Ann</Name>"
                                  "<Email>ann@example.com</Email></Customer></Order>");
        writeTemplate(QStringLiteral("thankyou.xml"), kThankYou);
    }

    // Builds the engine on first use, so a test can still choose the deadline and the test mode
    // before its first call; changes after that do not reach the engine. The template folder and
    // the copy list go in as lambdas and are read from the fixture whenever the engine calls them.
    MailEngine& engine()
    {
        if (!mailer) {
            MailEngine::Environment environment;
            environment.logNew = userLog.sink();
            environment.templateDir = [this] { return templateDir; };
            environment.ccList = [this] { return ccList; };
            environment.tableProperties = [] {
                return QList<TableProperty>{{QStringLiteral("GIFT"), QStringLiteral("a book"), {}}};
            };
            // The store's front host in front of the address the engine gives.
            environment.qualifyRemoteURL = [this](const QString& path, const QString& storeAddress) {
                // The shop's address becomes the first part of the path, so one local server can
                // answer for any shop domain.
                return QStringLiteral("https://") + store.frontHost() + u'/' + storeAddress + path;
            };
            environment.secret = kSecret;
            environment.testMode = testMode;
            environment.post.caCertificates = {store.caCertificate()};
            environment.post.deadline = deadline;
            // Just counted, with no timer behind it: after the connect, these tests poll by hand
            // and so decide when the queue is read.
            environment.startPollTimer = [this] { ++timerStarts; };
            mailer = std::make_unique<MailEngine>(connection, *dao, debugLog.debugger(), std::move(environment));
        }
        return *mailer;
    }

    // Connects the engine (which polls at once) and waits for its workers.
    void connectAndSend()
    {
        engine().SetConnected(true);
        ASSERT_TRUE(waitUntil([this] { return mailer->liveWorkers() == 0; }));
    }

    // Takes the place of one timer tick. With no worker left alive, the test can compare the row's
    // final state. A failed ASSERT in this helper leaves the helper, not the calling test.
    void poll()
    {
        engine().MailTimerTimer();
        ASSERT_TRUE(waitUntil([this] { return mailer->liveWorkers() == 0; }));
    }

    // "status handler retries" of the queue row.
    QString row(int mailId)
    {
        // Joined into one text so that a single comparison covers the three columns. "6 0 1" is a
        // row closed with status 6, held by no worker, after one try; a failed try ends as "-1 0
        // 1", and a row not yet touched reads "0 0 0".
        return value(QStringLiteral("SELECT maillaststatus || ' ' || maillasthandler || ' ' || mailretries FROM "
                                    "quillbay_mailer WHERE mailid = %1")
                         .arg(mailId));
    }

    test::ReferenceWebStore store{test::ReferenceWebStore::Options{false}};
    QString orderXml;
    // The first entry is not an address. The mails are expected to carry just the second one,
    // after the recipients the template names itself.
    QString ccList = QStringLiteral("abcd, cc@example.com");
    bool testMode = false;
    // Long enough not to run out in a normal exchange; the tests with stalled replies shorten it
    // before the engine is built.
    std::chrono::milliseconds deadline{std::chrono::seconds(20)};
    int timerStarts = 0;
    // Declared last and so destroyed first, while the store and the members its lambdas read still
    // exist.
    std::unique_ptr<MailEngine> mailer;
};

// The full way of one mail, from the queued row to the document the store recorded and the closed
// row. The connect is expected to start the poll timer exactly once.
TEST_F(MailEngineTest, AnAcceptedMailIsPostedWithItsAuthkeyAndMarkedSent)
{
    const int mailId = queueOrder(QStringLiteral("W-200"), orderXml, QStringLiteral("thankyou.xml"));
    connectAndSend();
    EXPECT_TRUE(engine().enabled());
    EXPECT_EQ(timerStarts, 1);
    const QList<test::RecordedMail> mails = store.mails();
    ASSERT_EQ(mails.size(), 1);
    EXPECT_TRUE(mails[0].authKeyValid);
    EXPECT_EQ(mails[0].contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(mails[0].userAgent, "Qmx Mail");
    // The blind copies join the template's own recipient with the valid entry of the copy list.
    // The gift shows up in the body, where its placeholder stood, and not as a VARIABLE element.
    EXPECT_EQ(mails[0].document,
              QStringLiteral("<MAIL VERSION=\"1\" NAME=\"Thank you mail\" ORDER=\"W-200\" FILENAME=\"thankyou.xml\">"
                             "<HEADER TYPE=\"TONAME\">Ann</HEADER><HEADER TYPE=\"TOADDRESS\">ann@example.com</HEADER>"
                             "<HEADER TYPE=\"FROMNAME\">The Shop</HEADER>"
                             "<HEADER TYPE=\"FROMADDRESS\">shop@example.com</HEADER>"
                             "<HEADER TYPE=\"SUBJECT\">Your order W-200</HEADER>"
                             "<HEADER TYPE=\"BCC\">office@example.com,cc@example.com</HEADER>"
                             "<HEADER TYPE=\"TEMPLATE\">thankyou.xml</HEADER>"
                             "<BODY>Dear Ann, thanks for a book.</BODY></MAIL>"));
    EXPECT_EQ(row(mailId), QStringLiteral("6 0 1"));
    EXPECT_FALSE(userLog.text().contains(kSecret));
    EXPECT_FALSE(debugLog.text().contains(kSecret));
}

// The order carries the store's domain as the store wrote it; every spelling reaches the
// store's one mail engine.
TEST_F(MailEngineTest, TheOrdersDomainReachesTheStoreHoweverItIsWritten)
{
    // The spellings differ in scheme, trailing slash, an added /store, case and surrounding
    // blanks. Each has to come down to shop.example, or its request would go to another path than
    // the one expected below.
    const QStringList domains{QStringLiteral("https://shop.example/"), QStringLiteral("http://shop.example/store"),
                              QStringLiteral(" SHOP.example ")};
    for (qsizetype i = 0; i < domains.size(); ++i) {
        queueOrder(QStringLiteral("W-25%1").arg(i),
                   QStringLiteral("<Order domain=\"%1\"><Customer><Name>Ann</Name></Customer></Order>").arg(domains[i]),
                   QStringLiteral("thankyou.xml"));
    }
    connectAndSend();
    poll();  // two workers at a time
    EXPECT_EQ(store.mails().size(), domains.size());
    for (const test::RecordedRequest& request : store.requests())
        EXPECT_EQ(request.path, QByteArrayLiteral("/shop.example/store/go/mailengine/"));
}

// Follows the list from the options through config.xml into a mail. Each entry must arrive whole,
// although names contain blanks, a comma and quotes, which are also what separates entries in
// comma text.
TEST_F(MailEngineTest, CarbonCopiesGivenInTheOptionsReachTheMailWholeThroughConfigXml)
{
    const QStringList typed{QStringLiteral("Ann Smith <ann@example.com>"), QStringLiteral("b@example.com"),
                            QStringLiteral("\"Bob, Jr\" <bob@example.com>")};
    const QString configPath = QDir(templateDir).filePath(QStringLiteral("config.xml"));
    {
        TXMLIniFile iniFile(configPath);
        OptionsValues values = OptionsValues::fromSetting(TQmxWebstoreSetting{});
        values.mailCCRecipients = typed;
        writeOptionsSettings(iniFile, values);
        ASSERT_TRUE(iniFile.Save());
    }
    // A second object reads the file again, so the value comes from what was saved and not from
    // the memory of the first.
    TXMLIniFile reread(configPath);
    // The engine has not been built yet, and its lambda reads this member, so the mail below uses
    // the list from the file.
    ccList = reread.ReadString(QStringLiteral("Settings"), QStringLiteral("QmxMailCClist"), {});
    TQmxWebstoreSetting setting;
    setting.QmxMailCCRecipientList = ccList;
    // The options dialog shows them again as they were typed.
    EXPECT_EQ(OptionsValues::fromSetting(setting).mailCCRecipients, typed);

    queueOrder(QStringLiteral("W-210"), orderXml, QStringLiteral("thankyou.xml"));
    connectAndSend();
    const QList<test::RecordedMail> mails = store.mails();
    ASSERT_EQ(mails.size(), 1);
    QDomDocument document;
    ASSERT_TRUE(document.setContent(mails[0].document));
    QString blindCopies;
    for (QDomElement header = document.documentElement().firstChildElement(QStringLiteral("HEADER")); !header.isNull();
         header = header.nextSiblingElement(QStringLiteral("HEADER"))) {
        if (header.attribute(QStringLiteral("TYPE")) == QStringLiteral("BCC"))
            blindCopies = header.text();
    }
    // Ann's entry is quoted for its blanks. Bob's entry has quotes of its own, which are doubled
    // inside the outer pair, hence three in a row at its start: one opens the entry and two stand
    // for one quote.
    EXPECT_EQ(blindCopies, QStringLiteral("office@example.com,\"Ann Smith <ann@example.com>\",b@example.com,"
                                          "\"\"\"Bob, Jr\"\" <bob@example.com>\""))
        << mails[0].document.toStdString();
}

// One way for a post to fail, with a piece of text the user log must then contain. The outcome for
// the queue row is the same in each case, so it is not part of the struct.
struct FailureCase {
    const char* name;
    std::optional<MailReply> reply;  // none: an untrusted certificate
    const char* logged;              // after the worker's id
};

// Lets GoogleTest show the case by its name instead of the bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

// The parameter comes in through its own interface because the fixture already derives from the
// plain Test class.
class MailFailureTest : public MailEngineTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(MailFailureTest, IsRetriedLater)
{
    if (GetParam().reply)
        store.scriptMailReply(*GetParam().reply);
    else
        store.presentUntrustedCertificate(true);
    // Must come before connectAndSend, which builds the engine with this value. The short deadline
    // keeps the stalled case from taking the full 20 seconds.
    deadline = std::chrono::milliseconds(500);
    const int mailId = queueOrder(QStringLiteral("W-300"), orderXml, QStringLiteral("thankyou.xml"));
    connectAndSend();
    EXPECT_EQ(row(mailId), QStringLiteral("-1 0 1"));
    // Texts in this format sort as their times do, so a string comparison is enough. The retry is
    // set 15 minutes ahead; asking for more than 14 leaves room for the time between the write and
    // this check.
    EXPECT_GT(value(QStringLiteral("SELECT maillastretry FROM quillbay_mailer")),
              QDateTime::currentDateTime().addSecs(14 * 60).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    EXPECT_TRUE(userLog.text().contains(QString::fromUtf8(GetParam().logged))) << userLog.text().toStdString();
    EXPECT_TRUE(userLog.text().contains(QStringLiteral("=> Retrying mail in 15 minutes")));
    // Not due again before its retry time.
    poll();
    // A second dispatch would have raised the count of tries to 2.
    EXPECT_EQ(row(mailId), QStringLiteral("-1 0 1"));
}

// The HTTP error and the refused certificate expect the same text, since both show up as an error
// of the POST. The lambda names the cases, and the names must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Replies, MailFailureTest,
    ::testing::Values(FailureCase{"Rejected", MailReply::Reject, " => FAILURE: rejected(-1/0)!"},
                      FailureCase{"HttpError", MailReply::HttpError, " => State: POST and Error: "},
                      FailureCase{"TooShort", MailReply::Short, " => Mail Template: Thank you mail"},
                      FailureCase{"Stalled", MailReply::Stall, " timed out!"},
                      FailureCase{"UntrustedCertificate", std::nullopt, " => State: POST and Error: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MailEngineTest, NoMoreThanTwoWorkersLiveAtOnce)
{
    // Two stalled replies keep both workers busy. The third request has no scripted reply and is
    // accepted as usual.
    store.scriptMailReply(MailReply::Stall);
    store.scriptMailReply(MailReply::Stall);
    // Long enough for the checks below to find both workers alive, short enough for the test to
    // see them time out.
    deadline = std::chrono::milliseconds(1500);
    const int first = queueOrder(QStringLiteral("W-401"), orderXml, QStringLiteral("thankyou.xml"));
    const int second = queueOrder(QStringLiteral("W-402"), orderXml, QStringLiteral("thankyou.xml"));
    const int third = queueOrder(QStringLiteral("W-403"), orderXml, QStringLiteral("thankyou.xml"));
    engine().SetConnected(true);
    EXPECT_EQ(engine().liveWorkers(), 2);
    // Newest first; the oldest waits, and a poll while both live dispatches nothing more.
    EXPECT_EQ(row(third).section(QLatin1Char(' '), 2), QStringLiteral("1"));
    // Just the count of tries is compared, because a row in work also holds the id of its worker,
    // which the test does not know.
    EXPECT_EQ(row(second).section(QLatin1Char(' '), 2), QStringLiteral("1"));
    engine().MailTimerTimer();
    EXPECT_EQ(engine().liveWorkers(), 2);
    // The oldest row shows no try and no handler, so neither the connect nor the extra poll has
    // touched it.
    EXPECT_EQ(row(first), QStringLiteral("0 0 0"));
    ASSERT_TRUE(waitUntil([this] { return mailer->liveWorkers() == 0; }));
    // The two timed-out rows are now put off by their retry time, so this poll has just the first
    // row to send.
    poll();
    EXPECT_EQ(row(first), QStringLiteral("6 0 1"));
    EXPECT_EQ(row(second), QStringLiteral("-1 0 1"));
    EXPECT_EQ(row(third), QStringLiteral("-1 0 1"));
}

TEST_F(MailEngineTest, ARowHeldByAWorkerThatNoLongerLivesIsSentAgain)
{
    const int mailId = queueOrder(QStringLiteral("W-420"), orderXml, QStringLiteral("thankyou.xml"));
    // No live worker has this id, as after a program that ended in the middle of its work. The
    // engine must take the row back, and the count goes on from 3 to 4 instead of starting anew.
    run(QStringLiteral("UPDATE quillbay_mailer SET maillasthandler = 999999, mailretries = 3 WHERE mailid = %1")
            .arg(mailId));
    connectAndSend();
    EXPECT_EQ(store.mails().size(), 1);
    EXPECT_EQ(row(mailId), QStringLiteral("6 0 4"));
}

TEST_F(MailEngineTest, AWorkerStillRunningAtShutDownReturnsItsRowToTheQueue)
{
    // With the reply stalled and the deadline left at 20 seconds, the worker is sure to be running
    // when the engine is destroyed.
    store.scriptMailReply(MailReply::Stall);
    const int mailId = queueOrder(QStringLiteral("W-450"), orderXml, QStringLiteral("thankyou.xml"));
    engine().SetConnected(true);
    ASSERT_EQ(engine().liveWorkers(), 1);
    mailer.reset();
    // The row is free again, with status 0 and no handler, so a later engine can send it. The try
    // that was broken off still counts.
    EXPECT_EQ(row(mailId), QStringLiteral("0 0 1"));
}

TEST_F(MailEngineTest, RowsAtTheRetryLimitOrFinalAreLeftAlone)
{
    const int exhausted = queueOrder(QStringLiteral("W-500"), orderXml, QStringLiteral("thankyou.xml"));
    const int sent = queueOrder(QStringLiteral("W-501"), orderXml, QStringLiteral("thankyou.xml"));
    // With status -1 the row looks like one waiting for its next try; the count of 15 is what has
    // to hold it back.
    run(QStringLiteral("UPDATE quillbay_mailer SET mailretries = 15, maillaststatus = -1 WHERE mailid = %1")
            .arg(exhausted));
    run(QStringLiteral("UPDATE quillbay_mailer SET maillaststatus = 6 WHERE mailid = %1").arg(sent));
    connectAndSend();
    // Asks the queue once more by a direct call, which reports that it found nothing to do.
    EXPECT_FALSE(engine().CheckQueue());
    EXPECT_TRUE(store.mails().isEmpty());
    EXPECT_EQ(row(exhausted), QStringLiteral("-1 0 15"));
    EXPECT_EQ(row(sent), QStringLiteral("6 0 0"));
}

// Four rows that cannot be sent, each for its own reason, are met after a single connect. Each
// leaves its own red line, so one bad row does not keep the engine from the others.
TEST_F(MailEngineTest, AMissingOrBrokenTemplateLeavesTheRowForTheNextPoll)
{
    writeTemplate(QStringLiteral("broken.xml"), QStringLiteral("<MAILTEMPLATE><BODY>never closed"));
    // The variable stands inside a quoted SQL name, where a bound value is not possible, so the
    // engine must refuse the template instead of pasting the text in.
    writeTemplate(QStringLiteral("quoted.xml"), QStringLiteral("<MAILTEMPLATE><ASSERTSQL>SELECT 1 AS \"<VARIABLE "
                                                               "NAME=\"GIFT\"/>\"</ASSERTSQL><BODY>x</BODY>"
                                                               "</MAILTEMPLATE>"));
    const int quoted = queueOrder(QStringLiteral("W-603"), orderXml, QStringLiteral("quoted.xml"));
    const int missing = queueOrder(QStringLiteral("W-600"), orderXml, QStringLiteral("nosuch.xml"));
    const int broken = queueOrder(QStringLiteral("W-601"), orderXml, QStringLiteral("broken.xml"));
    const int badOrder = queueOrder(QStringLiteral("W-602"), QStringLiteral("<Order>"), QStringLiteral("thankyou.xml"));
    connectAndSend();
    EXPECT_TRUE(store.mails().isEmpty());
    EXPECT_EQ(row(missing), QStringLiteral("0 0 0"));
    EXPECT_EQ(row(broken), QStringLiteral("0 0 0"));
    // The unreadable order has used up one try, while the three template failures leave their rows
    // as they were queued.
    EXPECT_EQ(row(badOrder), QStringLiteral("0 0 1"));
    EXPECT_EQ(row(quoted), QStringLiteral("0 0 0"));
    const QStringList red = userLog.messages(LogColor::Red);
    EXPECT_TRUE(red.contains(QStringLiteral("Mail Engine: Mail Engine: ERROR: Caught exception - quoted.xml : "
                                            "VARIABLE \"GIFT\" stands inside a quoted name, where no value can go")))
        << userLog.text().toStdString();
    EXPECT_TRUE(red.contains(QStringLiteral("Mail Engine: Error locating template file nosuch.xml - file not found")));
    EXPECT_TRUE(red.contains(QStringLiteral("Mail Engine: Invalid XML in WebOrder: W-602")));
    // Compared by its start alone, because the rest of the line carries the parser's own wording.
    EXPECT_TRUE(std::any_of(red.begin(), red.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("Mail Engine: Mail Engine: ERROR: Caught exception - broken.xml"));
    })) << userLog.text().toStdString();
}

TEST_F(MailEngineTest, AFailedAssertionMarksTheRowAndEndsThePoll)
{
    // No order has this comment, so the query gives no row and the assertion fails.
    writeTemplate(QStringLiteral("never.xml"),
                  QStringLiteral("<MAILTEMPLATE><ASSERTSQL>SELECT 1 FROM Exchange WHERE Comment = 'none'</ASSERTSQL>"
                                 "<BODY>x</BODY></MAILTEMPLATE>"));
    // Queued first on purpose: the engine takes the newest row first, so it meets the refused one
    // before this one.
    const int later = queueOrder(QStringLiteral("W-700"), orderXml, QStringLiteral("thankyou.xml"));
    const int refused = queueOrder(QStringLiteral("W-701"), orderXml, QStringLiteral("never.xml"));
    connectAndSend();
    // Status 6 closes the row for good, though no mail went out; the count of 0 tells it apart
    // from a row that was sent.
    EXPECT_EQ(row(refused), QStringLiteral("6 0 0"));
    // Still untouched, although it could have been sent: the failed assertion ended the poll. The
    // next poll gets to it.
    EXPECT_EQ(row(later), QStringLiteral("0 0 0"));
    poll();
    EXPECT_EQ(row(later), QStringLiteral("6 0 1"));
    EXPECT_EQ(store.mails().size(), 1);
}

// The store receives the mail, but the result is not written back: the status stays 0 and the
// worker's id stays in the row, where a normal run would leave "6 0 1".
TEST_F(MailEngineTest, InTestModeAPostedRowKeepsItsDispatchedState)
{
    testMode = true;
    const int mailId = queueOrder(QStringLiteral("W-800"), orderXml, QStringLiteral("thankyou.xml"));
    connectAndSend();
    EXPECT_EQ(store.mails().size(), 1);
    EXPECT_EQ(row(mailId).section(QLatin1Char(' '), 0, 0), QStringLiteral("0"));
    EXPECT_NE(row(mailId).section(QLatin1Char(' '), 1, 1), QStringLiteral("0"));
}

// Tests the window with its real timer, which must not run before a queue read has succeeded. The
// connect on a closed connection therefore leaves it stopped, and the second connect, after the
// open, starts it.
TEST_F(MailEngineTest, TheMailWindowPollsEveryTenSecondsFromTheFirstQueueRead)
{
    MailEngine::Environment environment;
    environment.logNew = userLog.sink();
    environment.templateDir = [this] { return templateDir; };
    environment.ccList = [] { return QString(); };
    TfrmMailer window(connection, *dao, debugLog.debugger(), std::move(environment));
    EXPECT_FALSE(window.MailTimer().isActive());
    EXPECT_EQ(window.getDatabaseType(), TQuillDBType::dbUnknown);
    connection.close();
    window.SetConnected(true);
    // Gives the event loop time to run a queue read that the connect may have put off; without it,
    // the check would pass too early.
    QTest::qWait(50);
    EXPECT_FALSE(window.MailTimer().isActive());
    connection.open();
    window.SetConnected(true);
    EXPECT_TRUE(waitUntil([&] { return window.MailTimer().isActive(); }));
    EXPECT_EQ(window.MailTimer().interval(), 10000);
    EXPECT_TRUE(userLog.messages(LogColor::Blue).contains(QStringLiteral("Mail Engine: MailEngine is running ...")));
}

// Another program holding a lock on the order inbox, on each back end: the mail window's
// statements wait for it only from the event loop itself, once, with one red line.
class MailWindowLockTest : public ::testing::TestWithParam<test::MailDatabaseFixture::Backend> {
protected:
    void SetUp() override
    {
        if (GetParam() == test::MailDatabaseFixture::Backend::MariaDB)
            QMX_REQUIRE_MARIADB();
        pos = std::make_unique<test::MailDatabaseFixture>(GetParam());
        // Ends each wait for the lock after one second, so the tests need not sit through a normal
        // time-out.
        pos->connection.setCommandTimeout(1);
        // Lines from setting up the database would spoil the counts of red lines below.
        pos->userLog.lines.clear();
        // A second connection to the same database plays the other program; a lock taken on the
        // window's own connection would not block it.
        other.setConnectionString(pos->connection.connectionString());
        other.open();
    }
    void TearDown() override
    {
        // The lock goes first, so nothing that runs while the window closes or the database is
        // cleared away has to wait for it.
        if (locked)
            release();
        window.reset();
    }

    void makeWindow(std::chrono::milliseconds pollInterval)
    {
        MailEngine::Environment environment;
        environment.logNew = pos->userLog.sink();
        environment.templateDir = [this] { return pos->templateDir; };
        environment.ccList = [] { return QString(); };
        environment.pollInterval = pollInterval;
        // Both lambdas read the fixture at each call, so a test can begin a run or move the clock
        // while the window is at work. The clock stands still otherwise, and the real time a test
        // takes does not count towards the five minutes.
        environment.runUnderWay = [this] { return runUnderWay; };
        environment.steadyNow = [this] { return clock; };
        window = std::make_unique<TfrmMailer>(pos->connection, *pos->dao, pos->debugLog.debugger(),
                                              std::move(environment));
        // Qt calls slots in the order they were connected, so a handler the window connected in
        // its constructor has done its work before the tick is counted here.
        QObject::connect(&window->MailTimer(), &QTimer::timeout, [this] { ++ticks; });
    }
    // Returns once the window has handled the given number of further ticks.
    void waitForTicks(int count)
    {
        // Counted from the present number, so ticks that came earlier do not shorten the wait.
        const int until = ticks + count;
        ASSERT_TRUE(waitUntil([&] { return ticks >= until; }));
    }
    // The engine names its query in the debug log before each read.
    qsizetype queueReads() const
    {
        return pos->debugLog.messages().filter(QStringLiteral("Using Mailer Query: ")).size();
    }
    void lock()
    {
        // SQLite locks the whole database, MariaDB just the order inbox. Either way the lock stays
        // until release(), which has to run on the same connection.
        db::runStatement(other, GetParam() == test::MailDatabaseFixture::Backend::SQLite
                                    ? QStringLiteral("BEGIN EXCLUSIVE")
                                    : QStringLiteral("LOCK TABLES Exchange WRITE"),
                         {});
        locked = true;
    }
    void release()
    {
        db::runStatement(other, GetParam() == test::MailDatabaseFixture::Backend::SQLite
                                    ? QStringLiteral("ROLLBACK")
                                    : QStringLiteral("UNLOCK TABLES"),
                         {});
        locked = false;
    }
    QStringList timedOutChecks() const
    {
        // Matches up to the opening bracket, since the reason that follows it is checked
        // separately.
        return pos->userLog.messages(LogColor::Red).filter(
            QStringLiteral("Mail Engine: The mail queue could not be read: the database is locked ("));
    }

    std::unique_ptr<test::MailDatabaseFixture> pos;
    db::Connection other;
    bool locked = false;
    bool runUnderWay = false;
    // Starts at the clock's zero point; just the differences a test adds matter.
    std::chrono::steady_clock::time_point clock;
    int ticks = 0;
    // Declared last, so it is destroyed before the database fixture and the members its lambdas
    // read.
    std::unique_ptr<TfrmMailer> window;
};

// At start the queue is read once the event loop runs, so the main window shows first.
TEST_P(MailWindowLockTest, TheFirstQueueReadComesFromTheEventLoopAsOneRedLine)
{
    makeWindow(std::chrono::milliseconds(MailEngine::kPollIntervalMs));
    lock();
    window->SetConnected(true);
    // Checked before the event loop runs again. A read made inside SetConnected would have waited
    // out the second and left its red line by now.
    EXPECT_TRUE(pos->userLog.lines.isEmpty()) << pos->userLog.text().toStdString();

    ASSERT_TRUE(waitUntil([this] { return !timedOutChecks().isEmpty(); }));
    const QStringList red = pos->userLog.messages(LogColor::Red);
    ASSERT_EQ(red.size(), 1) << pos->userLog.text().toStdString();
    EXPECT_TRUE(red.first().contains(QStringLiteral("The statement timed out after 1 second")))
        << red.first().toStdString();
    // A failed first read does not start the timer, so no later tick would try again by itself.
    // That is why the window is connected anew after the release.
    EXPECT_FALSE(window->MailTimer().isActive());

    release();
    window->SetConnected(true);
    EXPECT_TRUE(waitUntil([this] { return window->MailTimer().isActive(); }));
}

// A poll that falls due while a step waits in a local event loop (a web-service call) comes at
// the first tick after the wait, not inside it.
TEST_P(MailWindowLockTest, APollThatFallsDueInsideALocalWaitWaitsForTheNextTick)
{
    makeWindow(std::chrono::milliseconds(50));
    window->SetConnected(true);
    ASSERT_TRUE(waitUntil([this] { return window->MailTimer().isActive(); }));
    lock();
    QElapsedTimer waited;
    waited.start();
    {
        // Marks the wait as local for as long as this scope lasts. The loop inside still delivers
        // timer ticks, about one every 50 milliseconds, and the poll has to turn them down by
        // itself.
        const LocalWait wait;
        QTest::qWait(1500);
    }
    // A poll inside would have held the wait a second or more for each statement.
    EXPECT_LT(waited.elapsed(), 2500);
    // The lock was held during the whole wait, so a single read in it would have left a line here.
    // The first one may come just after the scope ends.
    EXPECT_TRUE(timedOutChecks().isEmpty()) << pos->userLog.text().toStdString();
    EXPECT_TRUE(waitUntil([this] { return !timedOutChecks().isEmpty(); }));
}

// Every read under the lock would wait the whole time-out on the window's thread, and the next
// tick would be due at once: after one, the polls leave the queue alone until a run has ended
// or five minutes have passed.
TEST_P(MailWindowLockTest, AQueueReadThatMeetsALockHoldsThePollsBackUntilARunEndsOrFiveMinutesPass)
{
    makeWindow(std::chrono::milliseconds(50));
    window->SetConnected(true);
    ASSERT_TRUE(waitUntil([this] { return window->MailTimer().isActive(); }));
    lock();
    ASSERT_TRUE(waitUntil([this] { return !timedOutChecks().isEmpty(); }));
    // Taken after the first time-out, so the reads counted from here on are those that the hold
    // lets through.
    const qsizetype reads = queueReads();
    waitForTicks(3);
    EXPECT_EQ(queueReads(), reads);

    window->SyncFinished();
    waitForTicks(3);
    // Exactly one more in three ticks: the end of the run frees the first tick to read, that read
    // meets the lock again, and the hold is back for the other two.
    EXPECT_EQ(queueReads(), reads + 1);

    // One second short of the five minutes since the last failed read, so the polls must still
    // stay away; the second added below reaches the limit exactly.
    clock += std::chrono::minutes(4) + std::chrono::seconds(59);
    waitForTicks(3);
    EXPECT_EQ(queueReads(), reads + 1);
    clock += std::chrono::seconds(1);
    waitForTicks(3);
    EXPECT_EQ(queueReads(), reads + 2);

    const QStringList lines = timedOutChecks();
    // Three reads have met the lock by now, but just the first one is reported, so a long lock
    // does not fill the log.
    ASSERT_EQ(lines.size(), 1) << pos->userLog.text().toStdString();
    EXPECT_EQ(pos->userLog.messages(LogColor::Red).size(), 1) << pos->userLog.text().toStdString();
    EXPECT_TRUE(lines.first().endsWith(
        QStringLiteral("). It is read again after the next synchronization or in 5 minutes.")))
        << lines.first().toStdString();
    EXPECT_TRUE(lines.first().contains(QStringLiteral("The statement timed out after 1 second")))
        << lines.first().toStdString();

    // A read that succeeds brings back a read at every tick.
    release();
    // The last read failed too, so the hold has to run out once more before a tick can find the
    // queue free.
    clock += std::chrono::minutes(5);
    waitForTicks(2);
    // Counted after two ticks, so the read that lifts the hold is already in the number.
    const qsizetype unlocked = queueReads();
    waitForTicks(2);
    EXPECT_EQ(queueReads(), unlocked + 2);
}

// A read between a run's steps would add the time-out to the run for every tick.
TEST_P(MailWindowLockTest, NoQueueReadComesWhileASynchronizationRunIsUnderWay)
{
    makeWindow(std::chrono::milliseconds(50));
    // Set before the connect, so that the very first read falls into the run as well.
    runUnderWay = true;
    window->SetConnected(true);
    // The connect would have read the queue by now without the run.
    QTest::qWait(1200);
    EXPECT_EQ(queueReads(), 0);
    runUnderWay = false;
    // The put-off first read comes by itself once the run is over; the window is not connected a
    // second time.
    ASSERT_TRUE(waitUntil([this] { return window->MailTimer().isActive(); }));

    runUnderWay = true;
    const qsizetype reads = queueReads();
    waitForTicks(3);
    EXPECT_EQ(queueReads(), reads);
    runUnderWay = false;
    waitForTicks(1);
    // The next tick reads at once, unlike after a time-out: a poll skipped because of a run leaves
    // no five-minute hold behind.
    EXPECT_EQ(queueReads(), reads + 1);
}

// Runs each lock test on both back ends, since one locks the whole database and the other a single
// table.
INSTANTIATE_TEST_SUITE_P(Backends, MailWindowLockTest,
                         ::testing::Values(test::MailDatabaseFixture::Backend::SQLite,
                                           test::MailDatabaseFixture::Backend::MariaDB),
                         [](const auto& info) {
                             // The name puts "ordorite" into the database name, which chooses the MySQL plugin.
                             return std::string(info.param == test::MailDatabaseFixture::Backend::SQLite
                                                    ? "SQLite"
                                                    : "OrdoriteOnMariaDb");
                         });

}  // namespace
}  // namespace qmx

/*
 * Drives the SOAP transport and client against real local sockets, mostly a TLS test server, and
 * checks what goes out, what comes back and the exact error text. A typical test queues replies on
 * the server, builds a transport that trusts the suite's CA, calls the Echo operation through a
 * fresh client, then inspects the value or exception and the recorded requests. Replies must be
 * queued before the call, because the call returns only once it has been answered, refused or
 * stopped. The caller's event loop keeps running during a call, which is how timers, socket
 * handlers and aborts take effect in the middle of one.
 */
#include "platform/qt_printers.h"
#include "https_test_server.h"
#include "platform/local_wait.h"
#include "platform/soap/soap_client.h"
#include "platform/soap/soap_envelope_writer.h"
#include "platform/soap/soap_errors.h"
#include "platform/soap/soap_http_transport.h"
#include "support/test_ca.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSet>
#include <QTcpServer>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <zlib.h>
#include <thread>

namespace qmx::soap {
namespace {
using namespace std::chrono_literals;
using qmx::test::HttpsTestServer;
using qmx::test::TestCa;
using qmx::test::TestCert;
using ::testing::HasSubstr;
using ::testing::Not;

// What a failed call adds once its request went out whole.
constexpr const char* kMayHaveRun = "; the store may have run the call, and the next run settles it";

// The SOAPAction header carries the action in double quotes, and the request's parts go out in
// urn:calls even when they are given without a namespace, as the first test checks.
const SoapOperation kEcho{QStringLiteral("Echo"),          QStringLiteral("urn:TestAction"),
                          QStringLiteral("urn:calls"),     QStringLiteral("Echo"),
                          QStringLiteral("urn:calls"),     QString(kAnyNamespace)};

// The part has an empty namespace on purpose: SoapClient puts it in urn:calls on its way out.
// kPing writes these parts directly, so there the part stays unqualified.
QList<SoapPart> pingParts()
{
    return {{QStringLiteral("Text"), QString(), SoapValue::string(QStringLiteral("ping"))}};
}

// Status, reason and content type stay at the server's defaults, so this is the ordinary success
// reply. Some callers take just the body out of it.
HttpsTestServer::Response soapReply(const SoapValue& replySet)
{
    HttpsTestServer::Response response;
    response.body = SoapEnvelopeWriter::write(
        {QStringLiteral("urn:calls"), QStringLiteral("EchoResponse"), {{QStringLiteral("ReplySet"), QString(), replySet}}});
    return response;
}

// The body is sent as given, with no envelope put round it, so a test can pair any status and
// content type with any bytes.
HttpsTestServer::Response plainReply(int status, QByteArray reason, QByteArray contentType, QByteArray body)
{
    HttpsTestServer::Response response;
    response.status = status;
    response.reason = std::move(reason);
    response.contentType = std::move(contentType);
    response.body = std::move(body);
    return response;
}

// One CA for the suite; each test gets its own server and transport.
class SoapHttpTransportTest : public ::testing::Test {
protected:
    // GoogleTest runs this before it constructs the first fixture, which matters because the
    // server member dereferences s_serverCert while it is being initialised. The CA must come
    // first, since it issues the certificate. The derived parameterised fixtures inherit this, so
    // each of those suites makes its own CA.
    static void SetUpTestSuite()
    {
        s_ca = std::make_unique<TestCa>(TestCa::makeCa());
        s_serverCert = std::make_unique<TestCert>(s_ca->issueServerCert());
    }
    static void TearDownTestSuite()
    {
        s_serverCert.reset();
        s_ca.reset();
    }

    // The 20 seconds are meant never to be reached. Tests about timeouts lower the value, and the
    // abort test relies on it being far above its own 10-second bound.
    static SoapHttpSettings trustingSettings()
    {
        SoapHttpSettings settings;
        settings.timeout = 20s;
        settings.caCertificates = {s_ca->certificate()};
        return settings;
    }

    // Makes the transport for the server, with the test CA trusted.
    SoapHttpTransport& transport(SoapHttpSettings settings = trustingSettings())
    {
        // Assigning here destroys any earlier transport of the test, and a reference returned
        // before would then dangle. Call this once per test and reuse the reference when several
        // calls must share cookies, a TLS session or the thread.
        m_transport = std::make_unique<SoapHttpTransport>(std::move(settings));
        m_transport->setTargetURL(server.url());
        return *m_transport;
    }

    // Makes a new SoapClient for each call, so whatever carries over between two calls must live
    // in the channel. Exceptions from the call pass straight through to the test.
    QString echo(SoapTransport& channel)
    {
        SoapClient client(channel);
        return toText(client.call(kEcho, pingParts(), QStringLiteral("ReplySet")), QStringLiteral("ReplySet"));
    }

    static std::unique_ptr<TestCa> s_ca;
    static std::unique_ptr<TestCert> s_serverCert;
    // Members are destroyed in reverse order, so the transport declared below goes first and the
    // server outlives it.
    HttpsTestServer server{*s_serverCert};
    std::unique_ptr<SoapHttpTransport> m_transport;
};

std::unique_ptr<TestCa> SoapHttpTransportTest::s_ca;
std::unique_ptr<TestCert> SoapHttpTransportTest::s_serverCert;

TEST_F(SoapHttpTransportTest, PostsTheEnvelopeWithActionAndUserAgent)
{
    server.enqueue(soapReply(SoapValue::string(QStringLiteral("pong"))));
    SoapHttpTransport& channel = transport();
    channel.setUserAgent(QStringLiteral("Qmx Sync 1.2.3.4"));

    EXPECT_EQ(echo(channel), QStringLiteral("pong"));

    ASSERT_EQ(server.requests().size(), 1);
    const HttpsTestServer::Request& request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/soap.asp");
    // The quotes are part of the header's value, not of the C++ literal alone.
    EXPECT_EQ(request.header("SOAPAction"), "\"urn:TestAction\"");
    EXPECT_EQ(request.header("User-Agent"), "Qmx Sync 1.2.3.4");
    EXPECT_EQ(request.header("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(request.header("Connection"), "close");
    // The expected envelope names urn:calls for the Text part although pingParts() leaves it
    // empty, so this also checks that the client qualifies the part.
    EXPECT_EQ(request.body, SoapEnvelopeWriter::write({QStringLiteral("urn:calls"),
                                                       QStringLiteral("Echo"),
                                                       {{QStringLiteral("Text"), QStringLiteral("urn:calls"),
                                                         SoapValue::string(QStringLiteral("ping"))}}}));
}

// The call waits in a local event loop, where timers still fire: they can see that they are
// inside a wait, and keep work that may wait itself out of it.
TEST_F(SoapHttpTransportTest, TimersThatFireDuringTheCallSeeTheLocalWait)
{
    server.enqueue(soapReply(SoapValue::string(QStringLiteral("pong"))));
    SoapHttpTransport& channel = transport();
    // Starts unset, so a timer that never fired is told apart from one that fired outside a wait.
    std::optional<bool> seenInside;
    // A zero timer still needs an event loop to fire. Nothing runs one here until the call does,
    // so the lambda can only run inside that call.
    QTimer::singleShot(0, [&] { seenInside = LocalWait::underWay(); });

    EXPECT_EQ(echo(channel), QStringLiteral("pong"));

    EXPECT_EQ(seenInside, std::optional<bool>(true));
    // The mark must be gone once the call is over, or later work would be held back for a wait
    // that has ended.
    EXPECT_FALSE(LocalWait::underWay());
}

TEST_F(SoapHttpTransportTest, CertificateFromAnUntrustedAuthorityFailsTheCall)
{
    // A second CA from the same maker: its certificate has the right names for the address, so the
    // unknown issuer is the one thing wrong.
    const TestCa stranger = TestCa::makeCa();
    HttpsTestServer impostor(stranger.issueServerCert());
    impostor.enqueue(soapReply(SoapValue::string(QStringLiteral("pong"))));
    SoapHttpTransport& channel = transport();
    channel.setTargetURL(impostor.url());

    try {
        echo(channel);
        FAIL() << "the call went through";
    } catch (const ESoapTransportError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("The call to %1 failed: SSL certificate problem: unable to get local issuer "
                                              "certificate; the store's certificate authority can be trusted by naming a "
                                              "PEM file of its certificate in the TrustedCertificates setting")
                                   .arg(impostor.url().toString()));
        // Zero stands for no HTTP status at all, since the handshake failed before any reply could
        // exist.
        EXPECT_EQ(e.httpStatus(), 0);
    }
    // The request must not reach an unverified peer. That is also why the exact message above
    // lacks kMayHaveRun.
    EXPECT_TRUE(impostor.requests().isEmpty());
}

// A peer the call must not trust, met by a transport that has already made calls (its
// authorities read, a TLS session kept): each is refused before any request goes out, and the
// transport's next call to the trusted server still works.
struct RefusedPeer {
    // Becomes the suffix of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    bool strangerAuthority;       // the peer's certificate comes from another CA
    const char* alternativeNames;  // the names its certificate is for
    bool trustTheTestCa;          // false: the transport trusts the system's authorities only
    const char* failure;          // after "The call to <url> failed: "
};

const RefusedPeer kRefusedPeers[] = {
    {"untrustedAuthority", true, "IP:127.0.0.1,DNS:localhost", true,
     "SSL certificate problem: unable to get local issuer certificate; the store's certificate authority can be "
     "trusted by naming a PEM file of its certificate in the TrustedCertificates setting"},
    {"wrongHostName", false, "DNS:store.example,IP:127.0.0.2", true,
     "SSL: no alternative certificate subject name matches target host name '127.0.0.1'"},
    {"systemAuthoritiesOnly", false, "IP:127.0.0.1,DNS:localhost", false,
     "SSL certificate problem: unable to get local issuer certificate; the store's certificate authority can be "
     "trusted by naming a PEM file of its certificate in the TrustedCertificates setting"},
};

class SoapHttpTransportRefusedPeer : public SoapHttpTransportTest,
                                     public ::testing::WithParamInterface<RefusedPeer> {};

TEST_P(SoapHttpTransportRefusedPeer, IsRefusedOnATransportThatHasMadeCalls)
{
    const RefusedPeer& peer = GetParam();
    const TestCa stranger = TestCa::makeCa();
    HttpsTestServer impostor((peer.strangerAuthority ? stranger : *s_ca).issueServerCert(peer.alternativeNames));
    impostor.enqueue(soapReply(SoapValue::string(QStringLiteral("pong"))));
    SoapHttpSettings settings = trustingSettings();
    if (!peer.trustTheTestCa)
        settings.caCertificates.clear();
    SoapHttpTransport& channel = transport(settings);
    // With the CA list emptied, the fixture's own server would be refused as well, so that row
    // skips the warm-up call and the call at the end.
    if (peer.trustTheTestCa) {
        server.enqueue(soapReply(SoapValue::string(QStringLiteral("pong"))));
        // An assertion that ends the test: without a successful first call there would be no kept
        // state, and the refusal below would prove less than the test claims.
        ASSERT_EQ(echo(channel), QStringLiteral("pong"));
    }

    // The same transport is pointed elsewhere, so what it kept from the first server must not
    // vouch for this one.
    channel.setTargetURL(impostor.url());
    try {
        echo(channel);
        FAIL() << "the call went through";
    } catch (const ESoapTransportError& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("The call to %1 failed: %2").arg(impostor.url().toString(), QString::fromUtf8(peer.failure)));
    }
    EXPECT_TRUE(impostor.requests().isEmpty());

    if (peer.trustTheTestCa) {
        server.enqueue(soapReply(SoapValue::string(QStringLiteral("pong again"))));
        // The target stays at the impostor until it is set back. The refused call must not have
        // spoiled the transport for the trusted server.
        channel.setTargetURL(server.url());
        EXPECT_EQ(echo(channel), QStringLiteral("pong again"));
    }
}

INSTANTIATE_TEST_SUITE_P(Peers, SoapHttpTransportRefusedPeer, ::testing::ValuesIn(kRefusedPeers),
                         [](const ::testing::TestParamInfo<RefusedPeer>& info) { return std::string(info.param.name); });

// A peer that ends the connection in the TLS handshake: the request never went out, so the
// store cannot have run it.
TEST_F(SoapHttpTransportTest, ConnectionEndedBeforeTheRequestLeavesNoDoubt)
{
    QTcpServer peer;
    // Port 0 lets the system choose a free port, which is then read back for the address.
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost, 0));
    // This handler runs on the test's thread, so it depends on the call running an event loop
    // while it waits. The loop drains the queue because one signal may stand for several
    // connections, and abort() drops each at once instead of closing it in an orderly way.
    QObject::connect(&peer, &QTcpServer::newConnection, [&peer] {
        while (QTcpSocket* socket = peer.nextPendingConnection())
            socket->abort();
    });
    SoapHttpTransport& channel = transport();
    channel.setTargetURL(QUrl(QStringLiteral("https://127.0.0.1:%1/soap.asp").arg(peer.serverPort())));
    try {
        echo(channel);
        FAIL() << "the call went through";
    } catch (const ESoapTransportError& e) {
        EXPECT_THAT(e.message().toStdString(), HasSubstr("The call to https://127.0.0.1:"));
        EXPECT_THAT(e.message().toStdString(), Not(HasSubstr("may have run")));
        // The hint about trusting an authority belongs to certificate failures; a dropped
        // connection must not send the user to that setting.
        EXPECT_THAT(e.message().toStdString(), Not(HasSubstr("TrustedCertificates")));
    }
}

TEST_F(SoapHttpTransportTest, RefusedConnectionFails)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    // Read before close(), because a server that no longer listens reports port 0. Once closed,
    // nothing accepts on this port and the connection is refused.
    const quint16 port = closed.serverPort();
    closed.close();
    SoapHttpTransport& channel = transport();
    channel.setTargetURL(QUrl(QStringLiteral("https://127.0.0.1:%1/soap.asp").arg(port)));
    EXPECT_THROW(echo(channel), ESoapTransportError);
}

TEST_F(SoapHttpTransportTest, FaultRaisesWithItsFaultString)
{
    // A fault in the body takes precedence over status 500: it raises ESoapFault, while a 500
    // without one raises ESoapTransportError in the table of bad replies. The ampersand also
    // checks that text escaped in the XML comes back unescaped.
    server.enqueue(plainReply(500, "Internal Server Error", "text/xml; charset=utf-8",
                              SoapEnvelopeWriter::writeFault({QStringLiteral("SOAP-ENV:Server"),
                                                              QStringLiteral("Invalid login & password"),
                                                              QStringLiteral("E42")})));
    try {
        echo(transport());
        FAIL() << "no fault raised";
    } catch (const ESoapFault& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Invalid login & password"));
        EXPECT_EQ(e.faultCode(), QStringLiteral("SOAP-ENV:Server"));
        EXPECT_EQ(e.faultDetail(), QStringLiteral("E42"));
        EXPECT_EQ(e.className(), QStringLiteral("ESoapFault"));
    }
}

// As a store on a SOAP 1.2 toolkit answers while its database is down.
TEST_F(SoapHttpTransportTest, Soap12FaultRaisesWithItsReasonCodeDetailAndStatus)
{
    // SOAP 1.2 nests its fault differently from 1.1: the message comes from Reason/Text, the code
    // from Code/Value with its prefix kept as written, and the detail from Detail. A 1.2 fault is
    // understood in this way, although a 1.2 success envelope is refused in the table below.
    server.enqueue(plainReply(
        500, "Internal Server Error", "application/soap+xml; charset=utf-8",
        "<?xml version=\"1.0\"?>\r\n"
        "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\">\r\n"
        "<env:Body><env:Fault>\r\n"
        "<env:Code><env:Value>env:Receiver</env:Value></env:Code>\r\n"
        "<env:Reason><env:Text xml:lang=\"en\">Store database offline for maintenance</env:Text></env:Reason>\r\n"
        "<env:Detail>Back at 02:00</env:Detail>\r\n"
        "</env:Fault></env:Body></env:Envelope>\r\n"));
    try {
        echo(transport());
        FAIL() << "no fault raised";
    } catch (const ESoapFault& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Store database offline for maintenance"));
        EXPECT_EQ(e.faultCode(), QStringLiteral("env:Receiver"));
        EXPECT_EQ(e.faultDetail(), QStringLiteral("Back at 02:00"));
        // For a fault the status is text with the reason phrase, whereas ESoapTransportError gives
        // a number.
        EXPECT_EQ(e.httpStatus(), QStringLiteral("HTTP 500 Internal Server Error"));
    }
}

TEST_F(SoapHttpTransportTest, TheHttpCharsetDecodesAReplyWithoutDeclaration)
{
    // The bytes fc, df and f6 are ü, ß and ö in ISO-8859-1 but are not valid UTF-8 here, so the
    // text comes out right only if the header's charset is used. The literal is split after \xdf
    // because a hex escape takes in every hex digit that follows, and the next letter is an e.
    server.enqueue(plainReply(200, "OK", "text/xml; charset=ISO-8859-1",
                              "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                              "<SOAP-ENV:Body><m:EchoResponse xmlns:m=\"urn:calls\"><ReplySet>Gr\xfc\xdf" "e aus K\xf6ln"
                              "</ReplySet></m:EchoResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>"));
    EXPECT_EQ(echo(transport()), QStringLiteral("Grüße aus Köln"));
}

struct BadReplyCase {
    const char* name;
    HttpsTestServer::Response response;
    // Compared whole, unlike the message, so a subclass cannot pass for its base class.
    const char* className;
    // Matched as a substring, because several messages contain the server's port, which differs
    // from run to run.
    const char* message;
};

// GoogleTest finds this by its name and argument types. Without it, a failure would print the
// struct as raw bytes.
void PrintTo(const BadReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

class SoapClientBadReply : public SoapHttpTransportTest, public ::testing::WithParamInterface<BadReplyCase> {};

TEST_P(SoapClientBadReply, RaisesAClearError)
{
    server.enqueue(GetParam().response);
    try {
        echo(transport());
        FAIL() << "no error raised";
    } catch (const ESoapError& e) {
        // The catch takes the base class so that both kinds of error arrive here; this comparison
        // then tells which one was thrown.
        EXPECT_EQ(e.className().toStdString(), GetParam().className);
        EXPECT_THAT(e.message().toStdString(), HasSubstr(GetParam().message));
    }
}

// The class follows the status: a reply with status 200 and an unusable body gives ESoapError,
// while 302, 404, 500 and 502 give ESoapTransportError. NotFound and NotFoundAsXml check the text
// before and after the changing port. The HTML pages served as XML must be recognised from their
// content and quoted by title, since their content type claims otherwise.
INSTANTIATE_TEST_SUITE_P(
    Cases, SoapClientBadReply,
    ::testing::Values(
        BadReplyCase{"HtmlPage", plainReply(200, "OK", "text/html", "<html>Welcome</html>"), "ESoapError",
                     "The reply to Echo is text/html, not a SOAP message"},
        BadReplyCase{"NotFound", plainReply(404, "Not Found", "text/html", "<html>Gone</html>"),
                     "ESoapTransportError",
                     "The reply to Echo is HTTP 404 Not Found; nothing answers at https://127.0.0.1:"},
        BadReplyCase{"NotFoundAsXml", plainReply(404, "Not Found", "text/xml", "<oops/>"), "ESoapTransportError",
                     "/soap.asp: the store address may be wrong"},
        BadReplyCase{"ServerErrorWithoutFault",
                     plainReply(500, "Internal Server Error", "text/xml", "<oops/>"), "ESoapTransportError",
                     "HTTP 500 Internal Server Error"},
        BadReplyCase{"Malformed", plainReply(200, "OK", "text/xml", "<SOAP-ENV:Envelope><Body>"), "ESoapError",
                     "The reply to Echo cannot be read: The reply is not well-formed XML"},
        BadReplyCase{"Redirect",
                     [] {
                         HttpsTestServer::Response moved =
                             plainReply(302, "Found", "text/html", "<html><body>Moved</body></html>");
                         moved.headers.append(qMakePair(QByteArray("Location"), QByteArray("/new-store/soap.asp")));
                         return moved;
                     }(),
                     "ESoapTransportError", "The reply to Echo is HTTP 302 Found, a redirect to https://127.0.0.1:"},
        BadReplyCase{"HtmlPageServedAsXml",
                     plainReply(200, "OK", "text/xml",
                                "<!DOCTYPE html>\n<html><head><title>Site under maintenance</title></head>"
                                "<body>Back soon</body></html>"),
                     "ESoapError",
                     "The reply to Echo cannot be read: The reply is an HTML page (\"Site under maintenance\"), not a "
                     "SOAP envelope"},
        BadReplyCase{"HtmlErrorPageServedAsXml",
                     plainReply(502, "Bad Gateway", "text/xml",
                                "<html><head><title>502 Bad Gateway</title></head><body>nginx</body></html>"),
                     "ESoapTransportError",
                     "The reply to Echo is HTTP 502 Bad Gateway: The reply is an HTML page (\"502 Bad Gateway\")"},
        BadReplyCase{"Soap12Answer",
                     plainReply(200, "OK", "application/soap+xml",
                                "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\"><env:Body>"
                                "<m:EchoResponse xmlns:m=\"urn:calls\"><ReplySet>pong</ReplySet></m:EchoResponse>"
                                "</env:Body></env:Envelope>"),
                     "ESoapError", "The reply is a SOAP 1.2 envelope"},
        BadReplyCase{"MissingPart",
                     plainReply(200, "OK", "text/xml",
                                SoapEnvelopeWriter::write({QStringLiteral("urn:calls"), QStringLiteral("EchoResponse"),
                                                           {{QStringLiteral("Other"), QString(), SoapValue()}}})),
                     "ESoapError", "The reply to Echo has no part ReplySet"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoapHttpTransportTest, StalledServerFailsAfterTheTimeoutAndTheNextCallWorks)
{
    SoapHttpSettings settings = trustingSettings();
    // Shows up in the message as 0.3 seconds, so the text must handle fractions of a second.
    settings.timeout = 300ms;
    SoapHttpTransport& channel = transport(settings);
    HttpsTestServer::Response stall;
    stall.stall = true;
    server.enqueue(stall);
    // The stalled call uses up the first queued reply, which leaves this one for the second call
    // on the same transport.
    server.enqueue(soapReply(SoapValue::string(QStringLiteral("late pong"))));

    try {
        echo(channel);
        FAIL() << "the stalled call returned";
    } catch (const ESoapTransportError& e) {
        // The server had the whole request when the time ran out, so the message must admit that
        // the store may have run it.
        EXPECT_EQ(e.message(), QStringLiteral("No reply from 127.0.0.1 within 0.3 seconds") + QLatin1String(kMayHaveRun));
    }
    EXPECT_EQ(echo(channel), QStringLiteral("late pong"));
}

TEST_F(SoapHttpTransportTest, AStalledCallStopsWhenAborted)
{
    SoapHttpTransport& channel = transport();
    HttpsTestServer::Response stall;
    stall.stall = true;
    server.enqueue(stall);
    server.enqueue(soapReply(SoapValue::string(QStringLiteral("pong"))));
    // As a Cancel does it: from the caller's thread, while the call waits.
    server.onRequest = [&](const HttpsTestServer::Request&) {
        // Started from the server's hook, so the stop cannot come before the request has arrived;
        // that makes the ending about a possible run certain. The delay lets the call settle into
        // waiting for its reply.
        QTimer::singleShot(50, [&channel] { channel.abort(); });
    };

    QElapsedTimer clock;
    clock.start();
    try {
        echo(channel);
        FAIL() << "the stalled call returned";
    } catch (const ESoapTransportError& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("The call to 127.0.0.1 was stopped before its reply arrived") + QLatin1String(kMayHaveRun));
    }
    // Long before the 20-second timeout: the stop did it, not the clock.
    EXPECT_LT(clock.elapsed(), 10000);
    // The hook would otherwise start another abort timer for the next request, which could stop
    // the call that is meant to succeed.
    server.onRequest = {};
    EXPECT_EQ(echo(channel), QStringLiteral("pong"));
}

// Packs in one step: the output buffer is made large enough for the worst case, so a single
// deflate() with Z_FINISH must reach the end of the stream.
QByteArray gzipped(const QByteArray& data)
{
    z_stream stream{};
    // Adding 16 to MAX_WBITS asks zlib for a gzip header and trailer instead of its own format.
    // EXPECT is used because GoogleTest's ASSERT macros return without a value and do not compile
    // in a function that returns one.
    EXPECT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    QByteArray packed(qsizetype(deflateBound(&stream, uLong(data.size())) + 32), '\0');
    // zlib declares its input pointer without const but does not write through it, so the cast
    // leaves the caller's data untouched.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = uInt(packed.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // Cuts the buffer from its worst-case size to the bytes written; leftover zeros would follow
    // the gzip trailer as stray data.
    packed.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return packed;
}

QByteArray pongEnvelope()
{
    return soapReply(SoapValue::string(QStringLiteral("pong"))).body;
}

// A reply as the server's bytes, with the head given; the body's length is declared when asked.
QByteArray rawReply(const QByteArray& head, const QByteArray& body, bool declareLength = true)
{
    // The head must consist of whole header lines, each ending in \r\n, because the next header is
    // joined straight on. The declared length counts the body as sent, so for gzip it is the
    // packed size. With no length and no chunking, the closing of the connection marks the body's
    // end.
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n" + head
           + (declareLength ? "Content-Length: " + QByteArray::number(body.size()) + "\r\n" : QByteArray())
           + "Connection: close\r\n\r\n" + body;
}

TEST_F(SoapHttpTransportTest, AGzipReplyIsUnpacked)
{
    HttpsTestServer::Response packed;
    packed.raw = rawReply("Content-Encoding: gzip\r\n", gzipped(pongEnvelope()), false);
    server.enqueue(packed);
    EXPECT_EQ(echo(transport()), QStringLiteral("pong"));
    // value(0) gives an empty request if none was recorded, so the check fails instead of reading
    // past the list.
    EXPECT_EQ(server.requests().value(0).header("Accept-Encoding"), "gzip");
}

// A reply whose bytes arrived but make no whole reply: what was wrong with it, and that the store
// may have run the call, since the request went out.
struct SpoiledReplyCase {
    const char* name;
    // Everything the server sends, status line and headers included, so a case can also spoil the
    // head or leave it out.
    QByteArray raw;
    const char* message;  // after "The reply from 127.0.0.1 "
};

void PrintTo(const SpoiledReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

QByteArray withBadCheck(QByteArray packed)
{
    // A gzip stream ends in eight bytes: four of CRC-32, then four of unpacked length. Index size
    // - 8 is therefore the first byte of the CRC, and flipping all its bits always changes it
    // while the packed length stays the same.
    packed[packed.size() - 8] = char(packed.at(packed.size() - 8) ^ 0xff);  // the CRC-32 of the trailer
    return packed;
}

class SoapHttpTransportSpoiledReply : public SoapHttpTransportTest,
                                      public ::testing::WithParamInterface<SpoiledReplyCase> {};

TEST_P(SoapHttpTransportSpoiledReply, SaysWhatWasWrongWithIt)
{
    HttpsTestServer::Response spoiled;
    spoiled.raw = GetParam().raw;
    server.enqueue(spoiled);
    try {
        echo(transport());
        FAIL() << "the reply was taken";
    } catch (const ESoapTransportError& e) {
        // Compared in full, ending included: once the request has gone out, a spoiled reply says
        // nothing about whether the store acted on it.
        EXPECT_EQ(e.message(), QStringLiteral("The reply from 127.0.0.1 ") + QString::fromUtf8(GetParam().message)
                                   + QLatin1String(kMayHaveRun));
    }
}

// BadChunkSize gives zz where a hex size belongs, and Http09 sends an envelope with no status
// line. The cut gzip case loses its 8-byte trailer and 12 bytes before it, and with no declared
// length only the gzip stream itself can show that. The last case unpacks to one byte over
// 67108864 although its declared packed length is small, so the limit must count unpacked bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, SoapHttpTransportSpoiledReply,
    ::testing::Values(
        SpoiledReplyCase{"BadChunkSize", rawReply("Transfer-Encoding: chunked\r\n", "zz\r\nabc\r\n0\r\n\r\n", false),
                         "was damaged on its way and cannot be used (Illegal or missing hexadecimal sequence in "
                         "chunked-encoding)"},
        SpoiledReplyCase{"Http09", pongEnvelope(),
                         "was damaged on its way and cannot be used (Received HTTP/0.9 when not allowed)"},
        SpoiledReplyCase{"GzipWithABadCheck",
                         rawReply("Content-Encoding: gzip\r\n", withBadCheck(gzipped(pongEnvelope()))),
                         "was damaged on its way and cannot be used (its gzip data is damaged: incorrect data check)"},
        SpoiledReplyCase{"GzipCutWithoutDeclaredLength",
                         rawReply("Content-Encoding: gzip\r\n", gzipped(pongEnvelope()).chopped(20), false),
                         "was cut off (its gzip data ends before the end of its stream)"},
        SpoiledReplyCase{"GzipUnpackedOverTheLimit",
                         rawReply("Content-Encoding: gzip\r\n", gzipped(QByteArray(kMaxReplyBytes + 1, ' '))),
                         "is larger than the limit of 67108864 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

// A server that speaks plain HTTP on the port the address gives for HTTPS.
TEST_F(SoapHttpTransportTest, PlainHttpOnTheHttpsPortNamesSchemeAndPort)
{
    QTcpServer plain;
    ASSERT_TRUE(plain.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&plain, &QTcpServer::newConnection, [&plain] {
        while (QTcpSocket* socket = plain.nextPendingConnection()) {
            // The socket is also the context object, so the connection to this lambda ends when
            // the socket is destroyed.
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                // What arrives is the opening of a TLS handshake, not an HTTP request; it is
                // discarded and a plain HTTP answer sent. The client then reads that text as a TLS
                // record, which yields the wrong version number expected below.
                socket->readAll();
                socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                // Closes only after the written answer has gone out; abort() could drop it, and
                // the client would see a lost connection instead.
                socket->disconnectFromHost();
            });
        }
    });
    SoapHttpTransport& channel = transport();
    const QUrl url(QStringLiteral("https://127.0.0.1:%1/soap.asp").arg(plain.serverPort()));
    channel.setTargetURL(url);
    try {
        echo(channel);
        FAIL() << "the call went through";
    } catch (const ESoapTransportError& e) {
        EXPECT_THAT(e.message().toStdString(), HasSubstr("wrong version number"));
        EXPECT_THAT(e.message().toStdString(),
                    HasSubstr("; the server at that port does not speak HTTPS: the store address may need another "
                              "scheme (http://) or another port"));
        // The handshake never finished, so no request went out and the store cannot have acted on
        // one.
        EXPECT_THAT(e.message().toStdString(), Not(HasSubstr("may have run")));
    }
}

TEST_F(SoapHttpTransportTest, ALongReasonPhraseIsCut)
{
    server.enqueue(plainReply(503, QByteArray(5000, 'r'), "text/plain", "busy"));
    try {
        echo(transport());
        FAIL() << "the call went through";
    } catch (const ESoapTransportError& e) {
        // Of the 5000 characters, 200 are kept and three dots mark the cut, so a server cannot
        // flood the error message.
        EXPECT_EQ(e.message(), QStringLiteral("The reply to Echo is HTTP 503 %1...").arg(QString(200, u'r')));
    }
}

TEST_F(SoapHttpTransportTest, FaultWithAnEmptyStringRaisesWithItsDetail)
{
    server.enqueue(plainReply(500, "Internal Server Error", "text/xml; charset=utf-8",
                              SoapEnvelopeWriter::writeFault({QStringLiteral("SOAP-ENV:Server"), QString(),
                                                              QStringLiteral("Table item is locked by the store admin")})));
    try {
        echo(transport());
        FAIL() << "no fault raised";
    } catch (const ESoapFault& e) {
        // The fault string gives nothing to show, so the detail takes its place as the message.
        EXPECT_EQ(e.message(), QStringLiteral("Table item is locked by the store admin"));
    }
}

// Reads until its stop says why it must end, and keeps that reason and the thread it ran on.
struct EndlessReader {
    // Written on the call's thread and read by the test without a lock. That holds because the
    // tests look at it only after postAndRead() has returned, when the reading is over.
    QString reason;
    std::thread::id thread;
    // Runs on the caller's thread, from its event loop, once the reading has begun.
    std::function<void()> onceBegun;

    // The returned function keeps a pointer to this object, so the object must stay in place and
    // outlive the call.
    ReplyReader reader()
    {
        return [this](const SoapHttpReply&, const ReadStop& stop) {
            thread = std::this_thread::get_id();
            // A queued call is delivered on the application's thread. Called directly, the
            // function would run on the reading thread, and the test would no longer show an abort
            // coming from the caller. It is posted before the loop because the loop may depend on
            // it to end.
            if (onceBegun)
                QMetaObject::invokeMethod(QCoreApplication::instance(), onceBegun, Qt::QueuedConnection);
            // An empty reason means carry on. The assignment in the condition leaves the first
            // non-empty reason in place when the loop ends. There is no limit of its own here: if
            // the stop never gave a reason, the test would hang.
            while ((reason = stop()).isEmpty())
                std::this_thread::sleep_for(5ms);
        };
    }
};

// A finished envelope for tests that use postAndRead() directly, without SoapClient.
const QByteArray kPing = SoapEnvelopeWriter::write({QStringLiteral("urn:calls"), QStringLiteral("Echo"), pingParts()});

TEST_F(SoapHttpTransportTest, AReplyStillReadAtTheTimeoutFailsAsATimeOut)
{
    SoapHttpSettings settings = trustingSettings();
    // The reply is sent at once and the time is spent on reading it. The limit must still leave
    // room for the handshake and the reply, or the message would be the one for a reply that never
    // came.
    settings.timeout = 1500ms;
    server.enqueue(soapReply(SoapValue::string(QStringLiteral("pong"))));
    EndlessReader reading;

    // Returns normally although the reading was stopped: the reason is handed to the reader, and
    // turning it into an exception is the caller's part, which SoapClient does.
    transport(settings).postAndRead(kPing, QStringLiteral("urn:TestAction"), reading.reader());

    EXPECT_EQ(reading.reason, QStringLiteral("The reply from 127.0.0.1 could not be read within 1.5 seconds")
                                  + QLatin1String(kMayHaveRun));
}

// As a Cancel does it: from the caller's thread, which handles its events while the reply is
// read on the call's thread.
TEST_F(SoapHttpTransportTest, AReplyBeingReadStopsWhenAborted)
{
    server.enqueue(soapReply(SoapValue::string(QStringLiteral("pong"))));
    SoapHttpTransport& channel = transport();
    EndlessReader reading;
    // Runs while the caller's thread waits inside postAndRead(), since that wait handles its
    // events.
    reading.onceBegun = [&channel] { channel.abort(); };

    channel.postAndRead(kPing, QStringLiteral("urn:TestAction"), reading.reader());

    // Says that the reply was not read, whereas a stop during the wait for the server says that it
    // had not arrived.
    EXPECT_EQ(reading.reason, QStringLiteral("The call to 127.0.0.1 was stopped before its reply was read")
                                  + QLatin1String(kMayHaveRun));
    // Shows that the reading is done off the caller's thread; if it ran there, the queued abort
    // could not be delivered while the reader loops.
    EXPECT_NE(reading.thread, std::this_thread::get_id());
}

// A transport whose every reading is told at once to stop.
class StoppingTransport : public SoapTransport {
public:
    void setTargetURL(const QUrl&) override {}
    QUrl targetURL() const override { return {}; }
    void setUserAgent(const QString&) override {}
    QString userAgent() const override { return {}; }
    // Gives a sound reply with the value pong, so a call over this transport can fail only because
    // of the stop reason.
    SoapHttpReply post(const QByteArray&, const QString&) override
    {
        SoapHttpReply reply;
        reply.status = 200;
        reply.contentType = QStringLiteral("text/xml");
        reply.body = soapReply(SoapValue::string(QStringLiteral("pong"))).body;
        return reply;
    }
    SoapHttpReply postAndRead(const QByteArray& envelope, const QString& action, const ReplyReader& read) override
    {
        const SoapHttpReply reply = post(envelope, action);
        // Runs the reader on the caller's own thread with a stop that has its reason ready from
        // the first question. The reader itself may ignore the stop; the client still has to
        // respect it.
        read(reply, [] { return QStringLiteral("No reply read in time"); });
        return reply;
    }
};

TEST(SoapClient, AReadingThatWasStoppedFailsAsTheTransportsTimeOutDoes)
{
    StoppingTransport channel;
    SoapClient client(channel);
    try {
        client.call(kEcho, pingParts(), QStringLiteral("ReplySet"));
        FAIL() << "the stopped reading gave a value";
    } catch (const ESoapTransportError& e) {
        // The reason becomes the message word for word. SoapClient adds no ending about a possible
        // run, so the real transport must include that in the reason it gives.
        EXPECT_EQ(e.message(), QStringLiteral("No reply read in time"));
    }
}

// The parameter says whether the server declares the length of its reply.
class SoapHttpTransportReplyLimit : public SoapHttpTransportTest, public ::testing::WithParamInterface<bool> {};

TEST_P(SoapHttpTransportReplyLimit, LargerReplyFails)
{
    SoapHttpSettings settings = trustingSettings();
    settings.maxReplyBytes = 1024;
    HttpsTestServer::Response huge = soapReply(SoapValue::string(QString(4096, QLatin1Char('x'))));
    // With a declared length the excess can be known from the headers; without one it shows only
    // as the bytes arrive. Both ways must end in the same message. The text alone is 4096
    // characters against a limit of 1024.
    huge.declareLength = GetParam();
    server.enqueue(huge);
    try {
        echo(transport(settings));
        FAIL() << "the reply was taken";
    } catch (const ESoapTransportError& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("The reply from 127.0.0.1 is larger than the limit of 1024 bytes") + QLatin1String(kMayHaveRun));
    }
}

INSTANTIATE_TEST_SUITE_P(LengthDeclaredOrNot, SoapHttpTransportReplyLimit, ::testing::Bool());

TEST_F(SoapHttpTransportTest, CookiesLastForTheTransportsLifetime)
{
    HttpsTestServer::Response first = soapReply(SoapValue::string(QStringLiteral("one")));
    // Only the name and value are expected back in the second request; Path is for the client's
    // own use and is not returned.
    first.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("session=abc123; Path=/")));
    server.enqueue(first);
    server.enqueue(soapReply(SoapValue::string(QStringLiteral("two"))));
    // Both calls use this one transport but separate clients, so the cookie can only have been
    // kept by the transport.
    SoapHttpTransport& channel = transport();

    echo(channel);
    echo(channel);

    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_TRUE(server.requests().at(0).header("Cookie").isEmpty());
    EXPECT_EQ(server.requests().at(1).header("Cookie"), "session=abc123");
}

// The threads of this process, by their ids.
QSet<QString> threadIds()
{
    // Linux lists one directory per thread here, named by its id. On a system without this path
    // the set is empty, and the thread test below would fail at its first check.
    const QStringList ids = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return QSet<QString>(ids.begin(), ids.end());
}

TEST_F(SoapHttpTransportTest, EveryCallRunsOnTheOneThreadTheTransportKeeps)
{
    SoapHttpTransport& channel = transport();
    // Taken once the server and the transport exist, so threads they already run are left out. A
    // call thread counts as new only because it starts after this point.
    const QSet<QString> before = threadIds();
    // The threads that are there while the server holds each request, which came since.
    QList<QSet<QString>> during;
    // Runs while the request is held, when the thread making the call must still be alive to be
    // listed.
    server.onRequest = [&](const HttpsTestServer::Request&) { during.append(threadIds() - before); };
    for (int call = 0; call < 3; ++call) {
        server.enqueue(soapReply(SoapValue::string(QStringLiteral("pong"))));
        EXPECT_EQ(echo(channel), QStringLiteral("pong"));
    }
    // Stops the test before the indexing below if a request went unseen.
    ASSERT_EQ(during.size(), 3);
    EXPECT_FALSE(during[0].isEmpty()) << "the call ran on the caller's thread";
    // Asks for a shared thread, not equal sets, because other threads may come and go between the
    // calls.
    EXPECT_TRUE(during[1].intersects(during[0])) << "the second call ran on a thread of its own";
    EXPECT_TRUE(during[2].intersects(during[0])) << "the third call ran on a thread of its own";
}

TEST_F(SoapHttpTransportTest, CallWhileACallRunsIsRefused)
{
    server.enqueue(soapReply(SoapValue::string(QStringLiteral("pong"))));
    SoapHttpTransport& channel = transport();
    QString refusal;
    // Starts a second call while the first is waiting for its answer. The refusal is caught here
    // and only its text kept, so that the outer call can finish undisturbed and be checked.
    server.onRequest = [&](const HttpsTestServer::Request&) {
        try {
            channel.post("<again/>", QStringLiteral("urn:TestAction"));
        } catch (const ESoapError& e) {
            refusal = e.message();
        }
    };

    EXPECT_EQ(echo(channel), QStringLiteral("pong"));
    EXPECT_EQ(refusal, QStringLiteral("A web-service call is still running; no other can start before it ends"));
    // The refused call must fail before it sends anything, so the server sees the outer request
    // alone.
    EXPECT_EQ(server.requests().size(), 1);
}

TEST(SoapHttpTransport, RefusesNonHttpAddressesAndSettingsWithoutLimits)
{
    SoapHttpTransport channel{SoapHttpSettings{}};
    // Setting the address does not raise an error by itself; the scheme is refused when a call is
    // made.
    channel.setTargetURL(QUrl(QStringLiteral("ftp://127.0.0.1/soap.asp")));
    EXPECT_THROW(channel.post("<x/>", QStringLiteral("a")), ESoapTransportError);
    SoapHttpSettings noTimeout;
    noTimeout.timeout = 0ms;
    // The braces matter: with parentheses the statement would declare a variable named noTimeout
    // instead of building a transport from the settings. A zero timeout is refused at
    // construction, before any call could wait on it.
    EXPECT_THROW(SoapHttpTransport{noTimeout}, ESoapError);
}

}  // namespace
}  // namespace qmx::soap

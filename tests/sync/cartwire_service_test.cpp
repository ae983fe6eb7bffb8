/*
 * Checks the SOAP traffic of CartwireService by pairing it with a RecordingTransport that keeps
 * what is posted and answers from scripted replies. A test queues a reply, calls one operation,
 * and then looks at the posted envelope, the decoded result, or the error raised. The envelope is
 * compared either as raw text, where the exact bytes matter, or after being read back into a
 * message, where names, namespaces and part order matter. The order is fixed: the reply has to be
 * queued before the call, because a call with nothing queued raises, and the envelope can be read
 * only after a call has posted one. The last group of tests gives the service a line callback and
 * checks the failure text it writes.
 */
#include "platform/qt_printers.h"
#include "platform/soap/soap_envelope_reader.h"
#include "recording_transport.h"
#include "sync/cartwire_service.h"

#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qmx {
namespace {
using soap::SoapValue;
using test::RecordingTransport;
using ::testing::HasSubstr;

// Compared as text, so attribute order and spacing count as much as the content. This is the form
// with two prefixes, NS1 for the operation and NS2 for its parts and arrays. A request without
// parameters declares its namespaces differently and can't be checked against this constant.
const std::string kEnvelopeStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
    " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\""
    " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    " xmlns:NS1=\"CartwireServiceLibrary\" xmlns:NS2=\"urn:Cartwire\""
    " SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
    "<SOAP-ENV:Body>";
// The line feed after the closing tag belongs to the posted text, and the full comparisons fail
// without it.
const std::string kEnvelopeEnd = "</SOAP-ENV:Body></SOAP-ENV:Envelope>\n";

// The transport is declared before the service because members are initialised in declaration
// order and the service is built from the transport. Swapping the two would hand the service an
// object that is not constructed yet.
class CartwireServiceTest : public ::testing::Test {
protected:
    std::string lastEnvelope() const { return transport.posts.last().envelope.toStdString(); }
    // Reads the newest post back through the project's own reader, so a test can compare names and
    // parts without depending on how they are spelled. It needs at least one post. A read error is
    // reported but doesn't stop the test, so the checks that follow may then fail as well.
    soap::SoapMessage lastRequest() const
    {
        const soap::SoapReadResult read = soap::SoapEnvelopeReader().read(transport.posts.last().envelope);
        EXPECT_TRUE(read.ok()) << read.error.toStdString();
        return read.message;
    }

    RecordingTransport transport;
    CartwireService service{transport};
};

TEST_F(CartwireServiceTest, AuthenticateEnvelope)
{
    transport.replyWith(SoapValue::stringArray({QStringLiteral("Y")}));
    // The second and fourth items hold characters that XML reserves. They have to arrive escaped:
    // p&ss< is posted as p&amp;ss&lt;, and the double quotes of the fourth item become &quot; even
    // though they stand in element text.
    service.Authenticate(ItemAryElement({QStringLiteral("shop"), QStringLiteral("p&ss<"), QStringLiteral("1.2.3.4"),
                                         QStringLiteral("<AUTHDATA VERSION=\"2\"/>")}));
    // An array is not written inside the operation element. The part carries only href="#id1", and
    // the array follows as a sibling with that id, its item count in arrayType: four items give
    // xsd:string[4].
    EXPECT_EQ(lastEnvelope(),
              kEnvelopeStart
                  + "<NS1:Authenticate><NS2:AuthArray href=\"#id1\"/></NS1:Authenticate>"
                    "<NS2:ItemAryElement id=\"id1\" xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"xsd:string[4]\">"
                    "<item xsi:type=\"xsd:string\">shop</item>"
                    "<item xsi:type=\"xsd:string\">p&amp;ss&lt;</item>"
                    "<item xsi:type=\"xsd:string\">1.2.3.4</item>"
                    "<item xsi:type=\"xsd:string\">&lt;AUTHDATA VERSION=&quot;2&quot;/&gt;</item>"
                    "</NS2:ItemAryElement>"
                  + kEnvelopeEnd);
    EXPECT_EQ(transport.posts.last().action, QStringLiteral("urn:CartwireAction"));
}

TEST_F(CartwireServiceTest, QueryDatabaseEnvelope)
{
    transport.replyWith(SoapValue::stringArray({QStringLiteral("1"), QStringLiteral("1")}));
    // The second statement contains a carriage return and a line feed. An XML parser turns a
    // literal CR LF pair into a single LF, so the CR has to travel as the character reference
    // &#13; to reach the store, while the LF can stay as it is.
    service.QueryDatabase(ItemAryElement({QStringLiteral("DELETE FROM WebOrders WHERE order_id=7"),
                                          QStringLiteral("UPDATE item SET name='A\r\nB' WHERE id=1")}));
    EXPECT_EQ(lastEnvelope(),
              kEnvelopeStart
                  + "<NS1:QueryDatabase><NS2:ExchangeSet href=\"#id1\"/></NS1:QueryDatabase>"
                    "<NS2:ItemAryElement id=\"id1\" xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"xsd:string[2]\">"
                    "<item xsi:type=\"xsd:string\">DELETE FROM WebOrders WHERE order_id=7</item>"
                    "<item xsi:type=\"xsd:string\">UPDATE item SET name='A&#13;\nB' WHERE id=1</item>"
                    "</NS2:ItemAryElement>"
                  + kEnvelopeEnd);
}

TEST_F(CartwireServiceTest, OperationsWithoutParametersSendEmptyResponse)
{
    transport.replyWith(SoapValue::stringArray({}));
    service.GetWebOrderData();
    // The second argument is the namespace of the reply part. An empty one is accepted here for a
    // text reply, whereas an array reply in a foreign namespace is refused in a later test.
    transport.replyWith(SoapValue::string(QStringLiteral("https://secure/")), QString());
    EXPECT_EQ(service.GetSecureURL(), QStringLiteral("https://secure/"));
    // Both posts carry the same body, so the operation name doesn't appear in it. The expected
    // text has encodingStyle directly after NS1, which also proves that no NS2 is declared and
    // that NS1 is bound to urn:Cartwire instead of the library namespace.
    for (const RecordingTransport::Post& post : transport.posts) {
        EXPECT_THAT(post.envelope.toStdString(),
                    HasSubstr("xmlns:NS1=\"urn:Cartwire\" SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
                              "<SOAP-ENV:Body><NS1:EmptyResponse/></SOAP-ENV:Body>"));
    }
}

// One row for each operation that takes parameters. The call goes through the ICartwireService
// interface, and the remaining fields describe the request it has to produce.
struct RequestCase {
    const char* operation;
    std::function<void(ICartwireService&)> call;
    const char* partNamespace;  // of every request part; empty: unqualified
    // In the order they are sent; the comparison is between whole lists, so a swapped, missing or
    // extra part fails.
    QStringList parts;
    // Set for operations whose result is a text. The scripted reply has to have the shape the
    // operation decodes, since a single value in place of an array raises before the request can
    // be checked.
    bool textReply = false;
};

// GoogleTest finds this through the argument's type, so it has to stay in the namespace of
// RequestCase. Without it a failing case would be printed as raw bytes instead of its operation.
void PrintTo(const RequestCase& c, std::ostream* os)
{
    *os << c.operation;
}

class CartwireRequests : public CartwireServiceTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(CartwireRequests, NameNamespaceAndParts)
{
    transport.replyWith(GetParam().textReply ? SoapValue::string(QString()) : SoapValue::stringArray({}));
    GetParam().call(service);

    const soap::SoapMessage request = lastRequest();
    EXPECT_EQ(request.name, QString::fromLatin1(GetParam().operation));
    EXPECT_EQ(request.namespaceUri, QStringLiteral("CartwireServiceLibrary"));
    QStringList parts;
    for (const soap::SoapPart& part : request.parts) {
        parts.append(part.name);
        // The part's name is added to the message because the loop would otherwise not show which
        // part has the wrong namespace.
        EXPECT_EQ(part.namespaceUri, QString::fromLatin1(GetParam().partNamespace)) << part.name.toStdString();
    }
    EXPECT_EQ(parts, GetParam().parts);
    EXPECT_EQ(transport.posts.last().action, QStringLiteral("urn:CartwireAction"));
}

const ItemAryElement kNames({QStringLiteral("a.jpg")});
const ImageData kData({QByteArray("\xff\xd8", 2)});

// Operations that take an array qualify all their parts with urn:Cartwire, even plain texts such
// as SavePath, while those with only simple values leave their parts unqualified. The operation
// also becomes the test name, so it has to be unique and made of letters, digits or underscores.
// GetWebOrderData and GetSecureURL have no parts and are covered by the test above.
INSTANTIATE_TEST_SUITE_P(
    AllOperations, CartwireRequests,
    ::testing::Values(
        RequestCase{"executeCommand",
                    [](ICartwireService& s) {
                        // A named variable is needed because executeCommand writes its answer back
                        // into the argument.
                        QString text = QStringLiteral("sync_finished");
                        s.executeCommand(text);
                    },
                    "",
                    {QStringLiteral("ReplySet")},
                    true},
        RequestCase{"GetWebOrderDataById", [](ICartwireService& s) { s.GetWebOrderDataById(12); }, "",
                    {QStringLiteral("ReplySet")}},
        RequestCase{"GetLatestXMLData", [](ICartwireService& s) { s.GetLatestXMLData(QStringLiteral("x")); }, "",
                    {QStringLiteral("param1")}, true},
        RequestCase{"UploadImage",
                    [](ICartwireService& s) { s.UploadImage(QStringLiteral("imagexml"), kNames, kData); },
                    "urn:Cartwire",
                    {QStringLiteral("SavePath"), QStringLiteral("Filenames"), QStringLiteral("DataArray")}},
        RequestCase{"AuthorizeUser",
                    [](ICartwireService& s) { s.AuthorizeUser(QStringLiteral("u"), QStringLiteral("p")); }, "",
                    {QStringLiteral("Username"), QStringLiteral("Password")}},
        RequestCase{"Authenticate", [](ICartwireService& s) { s.Authenticate(kNames); }, "urn:Cartwire",
                    {QStringLiteral("AuthArray")}},
        RequestCase{"UpdateStoreConfig", [](ICartwireService& s) { s.UpdateStoreConfig(kNames, kNames); },
                    "urn:Cartwire", {QStringLiteral("KeyArray"), QStringLiteral("ValueArray")}},
        RequestCase{"QueryDatabase", [](ICartwireService& s) { s.QueryDatabase(kNames); }, "urn:Cartwire",
                    {QStringLiteral("ExchangeSet")}},
        RequestCase{"GetTableChecksums", [](ICartwireService& s) { s.GetTableChecksums(kNames); }, "urn:Cartwire",
                    {QStringLiteral("ExchangeSet")}},
        RequestCase{"UploadFile", [](ICartwireService& s) { s.UploadFile(QStringLiteral("p"), kNames, kData); },
                    "urn:Cartwire",
                    {QStringLiteral("Path"), QStringLiteral("Filenames"), QStringLiteral("DataArray")}},
        RequestCase{"DownloadFile", [](ICartwireService& s) { s.DownloadFile(QStringLiteral("p"), kNames); },
                    "urn:Cartwire", {QStringLiteral("Path"), QStringLiteral("Filenames")}}),
    [](const auto& info) { return std::string(info.param.operation); });

TEST_F(CartwireServiceTest, ArraysAndIntegersTravelWithTheirTypes)
{
    transport.replyWith(SoapValue::stringArray({}));
    // The length is given explicitly because the first byte is zero, and a QByteArray built from
    // the bare literal would end there. The second, empty entry checks that an item without bytes
    // keeps its place in the array.
    service.UploadImage(QStringLiteral("imagexml"), kNames, ImageData({QByteArray("\x00\x01\xff", 3), QByteArray()}));
    // The file names take id1, so the data array is id2. The three bytes 00 01 ff encode to AAH/.
    // The expected text stops after the first item, and the empty one is checked by reading the
    // request back below.
    EXPECT_THAT(lastEnvelope(), HasSubstr("<NS2:ImageData id=\"id2\" xsi:type=\"SOAP-ENC:Array\""
                                          " SOAP-ENC:arrayType=\"xsd:base64Binary[2]\">"
                                          "<item xsi:type=\"xsd:base64Binary\">AAH/</item>"));
    const soap::SoapMessage upload = lastRequest();
    // Index 2 is DataArray, after SavePath and Filenames.
    EXPECT_EQ(soap::toBinaryList(upload.parts.at(2).value, QStringLiteral("DataArray")),
              (QList<QByteArray>{QByteArray("\x00\x01\xff", 3), QByteArray()}));

    transport.replyWith(SoapValue::stringArray({}));
    service.GetWebOrderDataById(4711);
    EXPECT_THAT(lastEnvelope(), HasSubstr("<ReplySet xsi:type=\"xsd:int\">4711</ReplySet>"));
}

TEST_F(CartwireServiceTest, ShortAuthenticateReplyReadsAsEmptyStrings)
{
    // One item is sent where callers may look for more. Count tells how many really came, and
    // reading past them gives an empty text instead of failing. QString treats null and empty as
    // equal, so these checks don't tell the two apart.
    transport.replyWith(SoapValue::stringArray({QStringLiteral("Y")}));
    const ItemAryElement reply = service.Authenticate(ItemAryElement());
    EXPECT_EQ(reply.Count(), 1);
    EXPECT_EQ(reply.Items(0), QStringLiteral("Y"));
    EXPECT_EQ(reply.Items(1), QString());
    EXPECT_EQ(reply.Items(8), QString());
}

TEST_F(CartwireServiceTest, ExecuteCommandTakesTheAnswerInPlace)
{
    // A text reply is taken whatever namespace its part has; compare the next test, where an array
    // reply is not.
    transport.replyWith(SoapValue::string(QStringLiteral("refreshed 3 caches")), QStringLiteral("urn:whatever"));
    QString text = QStringLiteral("sync_finished");
    service.executeCommand(text);
    EXPECT_EQ(text, QStringLiteral("refreshed 3 caches"));
}

TEST_F(CartwireServiceTest, ReplyPartsOutsideTheOutputNamespaceAreRefused)
{
    // The part has the right name but the wrong namespace, so it counts as absent and the error
    // reports a missing ReplySet.
    transport.replyWith(SoapValue::stringArray({QStringLiteral("Y")}), QStringLiteral("urn:elsewhere"));
    try {
        service.Authenticate(ItemAryElement());
        FAIL() << "the reply was taken";
    } catch (const soap::ESoapError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("The reply to Authenticate has no part ReplySet"));
    }
}

TEST_F(CartwireServiceTest, ReplyOfTheWrongShapeNamesOperationAndPart)
{
    // The reply arrives and parses, and the failure comes only when its value is decoded. The
    // message has to name both operation and part, as the caller sees nothing else of the reply.
    transport.replyWith(SoapValue::string(QStringLiteral("Y")));
    try {
        service.QueryDatabase(kNames);
        FAIL() << "the reply was taken";
    } catch (const soap::ESoapError& e) {
        EXPECT_THAT(e.message().toStdString(),
                    HasSubstr("ReplySet of the reply to QueryDatabase is a single value where an array was expected"));
    }
}

struct FailureLineCase {
    const char* name;
    std::function<void(RecordingTransport&)> reply;  // nothing queued: no reply at all
    // The complete expected line, not a fragment of it.
    const char* line;
};

void PrintTo(const FailureLineCase& c, std::ostream* os)
{
    *os << c.name;
}

// Doesn't build on CartwireServiceTest because the service there is constructed without a line
// callback.
class CartwireFailureLines : public ::testing::TestWithParam<FailureLineCase> {};

// Each failure is written once to the failure log, and the call still raises into its step.
TEST_P(CartwireFailureLines, AreLoggedAndTheCallStillRaises)
{
    RecordingTransport transport;
    QStringList lines;
    // The callback appends to a local list held by reference, so the list is declared before the
    // service and outlives it.
    CartwireService service(transport, {}, [&lines](const QString& line) { lines.append(line); });
    // The NoReply case leaves this function empty, and calling an empty std::function would throw
    // std::bad_function_call.
    if (GetParam().reply)
        GetParam().reply(transport);
    EXPECT_THROW(service.QueryDatabase(kNames), soap::ESoapError);
    // Comparing the whole list also catches a failure that is written twice or not at all.
    EXPECT_EQ(lines, QStringList{QString::fromUtf8(GetParam().line)});
}

// The prefix tells the kinds apart: "Server Failure" when no SOAP answer came, "Fault" when the
// store answered with one, and "Server Exception Error" when a reply arrived but couldn't be
// decoded. A fault line gives the reason, then the detail after a semicolon, then the code and any
// HTTP error status in brackets.
INSTANTIATE_TEST_SUITE_P(
    Cases, CartwireFailureLines,
    ::testing::Values(
        FailureLineCase{"NoReply", {}, "SOAP Server Failure: No scripted reply"},
        FailureLineCase{"HttpError",
                        [](RecordingTransport& t) {
                            t.replyWith(503, QStringLiteral("Service Unavailable"), QStringLiteral("text/plain"), "busy");
                        },
                        "SOAP Server Failure: The reply to QueryDatabase is HTTP 503 Service Unavailable"},
        FailureLineCase{"Fault",
                        [](RecordingTransport& t) {
                            // The HTTP status is an error here too, yet the line is a fault line:
                            // a readable fault takes precedence over the status, which moves into
                            // the brackets.
                            t.replyWith(500, QStringLiteral("Internal Server Error"), QStringLiteral("text/xml"),
                                        soap::SoapEnvelopeWriter::writeFault({QStringLiteral("SOAP-ENV:Server"),
                                                                              QStringLiteral("Table locked"),
                                                                              QStringLiteral("try later")}));
                        },
                        "SOAP Fault: Table locked; try later (fault code SOAP-ENV:Server, HTTP 500 Internal Server "
                        "Error)"},
        // Written out as a store on a SOAP 1.2 toolkit sends it.
        FailureLineCase{"Soap12Fault",
                        [](RecordingTransport& t) {
                            // SOAP 1.2 keeps the code in Code/Value, the reason in Reason/Text and
                            // the detail in Detail. The resulting line has the same form as for a
                            // SOAP 1.1 fault.
                            t.replyWith(500, QStringLiteral("Internal Server Error"),
                                        QStringLiteral("application/soap+xml; charset=utf-8"),
                                        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                                        "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">"
                                        "<soap:Body><soap:Fault><soap:Code><soap:Value>soap:Receiver</soap:Value>"
                                        "</soap:Code><soap:Reason><soap:Text xml:lang=\"en\">Store database offline "
                                        "for maintenance</soap:Text></soap:Reason><soap:Detail>Back at 02:00"
                                        "</soap:Detail></soap:Fault></soap:Body></soap:Envelope>");
                        },
                        "SOAP Fault: Store database offline for maintenance; Back at 02:00 (fault code soap:Receiver, "
                        "HTTP 500 Internal Server Error)"},
        // Some stores send a fault with 200 OK; the status then says nothing.
        FailureLineCase{"FaultWithoutDetailOrHttpError",
                        [](RecordingTransport& t) {
                            // With no detail there is no semicolon either.
                            t.replyWith(200, QStringLiteral("OK"), QStringLiteral("text/xml"),
                                        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                                        "<SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>SOAP-ENV:Client</faultcode>"
                                        "<faultstring>Unknown table</faultstring></SOAP-ENV:Fault></SOAP-ENV:Body>"
                                        "</SOAP-ENV:Envelope>");
                        },
                        "SOAP Fault: Unknown table (fault code SOAP-ENV:Client)"},
        // The store's words are its detail alone.
        FailureLineCase{"FaultWithAnEmptyString",
                        [](RecordingTransport& t) {
                            t.replyWith(500, QStringLiteral("Internal Server Error"), QStringLiteral("text/xml"),
                                        soap::SoapEnvelopeWriter::writeFault(
                                            {QStringLiteral("SOAP-ENV:Server"), QString(),
                                             QStringLiteral("Table item is locked by the store admin")}));
                        },
                        "SOAP Fault: Table item is locked by the store admin (fault code SOAP-ENV:Server, HTTP 500 "
                        "Internal Server Error)"},
        FailureLineCase{"Soap12FaultWithoutReasonOrDetail",
                        [](RecordingTransport& t) {
                            // With neither reason nor detail the line uses a fixed phrase, so the
                            // text before the brackets is never blank.
                            t.replyWith(500, QStringLiteral("Internal Server Error"),
                                        QStringLiteral("application/soap+xml; charset=utf-8"),
                                        "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">"
                                        "<soap:Body><soap:Fault><soap:Code><soap:Value>soap:Receiver</soap:Value>"
                                        "</soap:Code></soap:Fault></soap:Body></soap:Envelope>");
                        },
                        "SOAP Fault: the store gave no reason (fault code soap:Receiver, HTTP 500 Internal Server "
                        "Error)"},
        FailureLineCase{"ReplyOfTheWrongShape",
                        [](RecordingTransport& t) { t.replyWith(SoapValue::string(QStringLiteral("Y"))); },
                        "SOAP Server Exception Error: ReplySet of the reply to QueryDatabase is a single value where "
                        "an array was expected"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qmx

// The client against the reference web store, over HTTPS on the loopback.
#include "platform/qt_printers.h"
#include "platform/soap/soap_errors.h"
#include "platform/soap/soap_http_transport.h"
#include "recording_run_window.h"
#include "support/mariadb_server.h"
#include "sync/authorization_xml.h"
#include "sync/cartwire_service.h"
#include "sync/sync_purpose.h"
#include "sync/webstore_login.h"
#include "sync/webstore_url.h"
#include "webstore/reference_web_store.h"

#include <QDomDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace qmx {
namespace {

using Op = test::CartwireOperation;
using test::RecordedRequest;
using test::ReferenceWebStore;

// Ends up in the User-Agent header, which the tests expect as Qmx Sync 2.5.0.7.
const QString kVersion = QStringLiteral("2.5.0.7");
const QString kUser = QStringLiteral("shop-owner");
// The ampersand and angle brackets have to be escaped in the envelope, so a client that pasted the
// text in raw would fail the login.
const QString kPassword = QStringLiteral("s3cret&<pass>");
const QString kWelcome = QStringLiteral("Hello shop");
// The single order listed here is why the login test expects a download count of 1.
const QString kAccountDocument =
    QStringLiteral("<ACCOUNT><WEBORDERS COUNT=\"1\"><WEBORDER ID=\"7\">W-7</WEBORDER></WEBORDERS></ACCOUNT>");
// The two numbers differ on purpose in use: GetWebOrderDataById asks for 7, while the answer and
// the DELETE statement carry 1007.
const test::WebOrder kOrder{7, QStringLiteral("W-7"), QStringLiteral("<Order domain=\"shop\"/>"), 1007,
                            QStringLiteral("20240102030405")};
// The length is given because the bytes include a zero after the first eight, where a length taken
// from the C string would stop. The 19 bytes are the 18 written ones and the literal's closing
// zero.
const QByteArray kPicture("\x89PNG\r\n\x1a\n\0\xff picture", 19);
const QString kEncodingNs = QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/");

// Looks at direct children and returns the first match whatever its prefix. The document must have
// been parsed with namespaces, as localName is empty otherwise. A null parent or no match gives a
// null element, so lookups can be chained and checked once at the end.
QDomElement childNamed(const QDomElement& parent, const QString& localName)
{
    for (QDomElement child = parent.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (child.localName() == localName)
            return child;
    }
    return {};
}

// Checks that the part of the request refers to a multi-reference array of that type in
// urn:Cartwire, as the service's own toolkit expects.
void expectMultiRefArray(const QByteArray& envelope, const QString& part, const QString& typeName)
{
    QDomDocument document;
    // The second argument turns on namespace processing, which localName, namespaceURI and
    // attributeNS below depend on.
    ASSERT_TRUE(document.setContent(envelope, true)) << envelope.toStdString();
    const QDomElement body = childNamed(document.documentElement(), QStringLiteral("Body"));
    // The first entry of the body is the operation's element, and the parts are its children.
    const QDomElement partElement = childNamed(body.firstChildElement(), part);
    ASSERT_FALSE(partElement.isNull()) << part.toStdString() << " missing in " << envelope.toStdString();
    const QString href = partElement.attribute(QStringLiteral("href"));
    ASSERT_TRUE(href.startsWith(QLatin1Char('#'))) << part.toStdString() << " is not a reference";
    QDomElement target;
    // The array itself stands beside the operation's element in the body, not inside the part. For
    // href="#1" the loop looks for the entry whose id is 1, which is why the leading # is cut off.
    for (QDomElement e = body.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.attribute(QStringLiteral("id")) == href.mid(1))
            target = e;
    }
    ASSERT_FALSE(target.isNull()) << href.toStdString() << " names no body entry";
    EXPECT_EQ(target.localName(), typeName);
    EXPECT_EQ(target.namespaceURI(), QStringLiteral("urn:Cartwire"));
    // The attribute is looked up by namespace, so the prefix the client picks for the encoding
    // does not matter.
    EXPECT_FALSE(target.attributeNS(kEncodingNs, QStringLiteral("arrayType")).isEmpty());
}

// A sent part as texts: an array's items, or a single value as the only entry.
QStringList sentTexts(const RecordedRequest& request, const QString& part)
{
    // A missing part comes back as a readable marker text, so the comparison fails and names the
    // part instead of reading through a null pointer.
    const soap::SoapPart* found = request.part(part);
    if (!found)
        return {QStringLiteral("<no part %1>").arg(part)};
    if (found->value.kind() != soap::SoapValue::Kind::Array)
        return {found->value.text()};
    return soap::toStringList(found->value, part);
}

// Holds a running store and a client connected to it. The service sends through the transport, so
// it is declared last and destroyed first, and the store outlives both.
class CartwireRoundTripTest : public ::testing::Test {
protected:
    // Returns nothing because the ASSERT macros need a void function. They leave this function
    // alone, so tests wrap the call in ASSERT_NO_FATAL_FAILURE to avoid going on with null
    // pointers.
    void startStore(bool withDatabase, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        store = std::make_unique<ReferenceWebStore>(ReferenceWebStore::Options{withDatabase});
        // The account and the order are in place before the store starts, so the first request can
        // already be answered from them.
        store->setAccount({kUser, kPassword, kWelcome, kAccountDocument});
        store->addWaitingOrder(kOrder);
        QString error;
        ASSERT_TRUE(store->start(&error)) << error.toStdString();
        soap::SoapHttpSettings settings;
        settings.timeout = timeout;
        // The store's certificate comes from its own CA, which has to be named here for the HTTPS
        // calls to succeed.
        settings.caCertificates = {store->caCertificate()};
        transport = std::make_unique<soap::SoapHttpTransport>(settings, qmxUserAgent(kVersion));
        transport->setTargetURL(store->serviceUrl());
        service = std::make_unique<CartwireService>(*transport);
    }

    std::unique_ptr<ReferenceWebStore> store;
    std::unique_ptr<soap::SoapHttpTransport> transport;
    std::unique_ptr<CartwireService> service;
};

// --- every operation -------------------------------------------------------------------------

struct OperationCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters and
    // digits.
    const char* label;
    Op operation;
    // True makes the test require MariaDB and start the store with a database behind it.
    bool withDatabase;
    // Makes the call (and any it needs first); returns the answer, a single text as the only entry.
    std::function<QStringList(ICartwireService&, ReferenceWebStore&)> call;
    QStringList expected;  // %PORT% stands for the store's port
    // Compared with the last request, so parts of preparatory calls do not belong here. Parts not
    // listed are not checked.
    QList<QPair<QString, QStringList>> sentParts;
    // Listed apart from sentParts because that check compares just the texts, while this one looks
    // at how the array is laid out in the envelope.
    QList<QPair<QString, QString>> multiRefArrays;  // part, array type
};

void PrintTo(const OperationCase& c, std::ostream* os)
{
    *os << c.label;
}

QStringList texts(const ItemAryElement& array)
{
    return array.toStringList();
}

// Binary data travels as base64 text, so this is what a sent picture looks like when its part is
// read as text.
const QString kPictureBase64 = QString::fromLatin1(kPicture.toBase64());
const QPair<QString, QString> kFilenamesArray{QStringLiteral("Filenames"), QStringLiteral("ItemAryElement")};
const QPair<QString, QString> kDataArray{QStringLiteral("DataArray"), QStringLiteral("ImageData")};

// One entry per operation. The list copies kOrder, kPictureBase64 and the other constants while it
// is being initialised, so it has to stay below them in this file.
const QList<OperationCase> kOperationCases{
    {"executeCommand", Op::ExecuteCommand, false,
     [](ICartwireService& s, ReferenceWebStore&) {
         // The same variable carries the command out and the reply back; here the store echoes it,
         // markup characters included.
         QString command = QStringLiteral("status & <details>");
         s.executeCommand(command);
         return QStringList{command};
     },
     {QStringLiteral("status & <details>")},
     {{QStringLiteral("ReplySet"), {QStringLiteral("status & <details>")}}},
     {}},
    {"GetWebOrderData", Op::GetWebOrderData, false,
     [](ICartwireService& s, ReferenceWebStore& store) {
         // This call has no arguments, so its request has no parts to recognise it by, and the
         // SOAPAction is the same for all operations. The store is therefore told beforehand which
         // operation to take an empty request for.
         store.setEmptyRequestOperation(Op::GetWebOrderData);
         return texts(s.GetWebOrderData());
     },
     {kOrder.name, kOrder.data, QStringLiteral("1007"), kOrder.datePlaced},
     {},
     {}},
    {"GetWebOrderDataById", Op::GetWebOrderDataById, false,
     [](ICartwireService& s, ReferenceWebStore&) { return texts(s.GetWebOrderDataById(7)); },
     {kOrder.name, kOrder.data, QStringLiteral("1007"), kOrder.datePlaced},
     {{QStringLiteral("ReplySet"), {QStringLiteral("7")}}},
     {}},
    {"GetSecureURL", Op::GetSecureURL, false,
     [](ICartwireService& s, ReferenceWebStore& store) {
         // Needs the same announcement as GetWebOrderData, as this call sends no arguments either.
         store.setEmptyRequestOperation(Op::GetSecureURL);
         return QStringList{s.GetSecureURL()};
     },
     {QStringLiteral("https://127.0.0.1:%PORT%/shop.example/store/")},
     {},
     {}},
    {"GetLatestXMLData", Op::GetLatestXMLData, false,
     [](ICartwireService& s, ReferenceWebStore&) { return QStringList{s.GetLatestXMLData(QStringLiteral("orders"))}; },
     {QString()},
     {{QStringLiteral("param1"), {QStringLiteral("orders")}}},
     {}},
    {"UploadImage", Op::UploadImage, false,
     [](ICartwireService& s, ReferenceWebStore& store) {
         const QStringList codes = texts(s.UploadImage(QStringLiteral("images/"), ItemAryElement({QStringLiteral("a.png")}),
                                                       ImageData({kPicture})));
         // The folder was sent with its slash: images/ and a.png give images/a.png. Comparing the
         // stored bytes shows that the picture survived base64, its zero byte included.
         EXPECT_EQ(store.files().value(QStringLiteral("images/a.png")), kPicture);
         return codes;
     },
     {QStringLiteral("1")},
     {{QStringLiteral("SavePath"), {QStringLiteral("images/")}},
      {QStringLiteral("Filenames"), {QStringLiteral("a.png")}},
      {QStringLiteral("DataArray"), {kPictureBase64}}},
     {kFilenamesArray, kDataArray}},
    {"AuthorizeUser", Op::AuthorizeUser, false,
     [](ICartwireService& s, ReferenceWebStore&) { return texts(s.AuthorizeUser(kUser, kPassword)); },
     {QStringLiteral("Y"), kWelcome},
     {{QStringLiteral("Username"), {kUser}}, {QStringLiteral("Password"), {kPassword}}},
     {}},
    {"Authenticate", Op::Authenticate, false,
     [](ICartwireService& s, ReferenceWebStore&) {
         // The answer has nine entries: the flag, the welcome text, six empty ones and, at index
         // 8, the account document.
         return texts(s.Authenticate(ItemAryElement({kUser, kPassword, kVersion, QStringLiteral("<AUTHDATA/>")})));
     },
     {QStringLiteral("Y"), kWelcome, {}, {}, {}, {}, {}, {}, kAccountDocument},
     {{QStringLiteral("AuthArray"), {kUser, kPassword, kVersion, QStringLiteral("<AUTHDATA/>")}}},
     {{QStringLiteral("AuthArray"), QStringLiteral("ItemAryElement")}}},
    {"UpdateStoreConfig", Op::UpdateStoreConfig, false,
     [](ICartwireService& s, ReferenceWebStore& store) {
         const QStringList codes = texts(s.UpdateStoreConfig(ItemAryElement({QStringLiteral("TAX"), QStringLiteral("NOTE")}),
                                                             ItemAryElement({QStringLiteral("7.5"), QStringLiteral("a\r\nb")})));
         // XML readers turn a plain CR LF into LF, so the pair arrives whole only if the client
         // writes the carriage return as a character reference.
         EXPECT_EQ(store.storeConfig().value(QStringLiteral("NOTE")), QStringLiteral("a\r\nb"));
         return codes;
     },
     {QStringLiteral("1"), QStringLiteral("1")},
     {{QStringLiteral("KeyArray"), {QStringLiteral("TAX"), QStringLiteral("NOTE")}},
      {QStringLiteral("ValueArray"), {QStringLiteral("7.5"), QStringLiteral("a\r\nb")}}},
     {{QStringLiteral("KeyArray"), QStringLiteral("ItemAryElement")},
      {QStringLiteral("ValueArray"), QStringLiteral("ItemAryElement")}}},
    {"QueryDatabase", Op::QueryDatabase, false,
     [](ICartwireService& s, ReferenceWebStore& store) {
         // The store runs without a database in this case but still recognises the deletion of an
         // order and notes its number, 1007.
         const QStringList codes =
             texts(s.QueryDatabase(ItemAryElement({QStringLiteral("DELETE FROM WebOrders WHERE order_id=1007")})));
         EXPECT_EQ(store.deletedOrderIds(), QList<int>{1007});
         return codes;
     },
     {QStringLiteral("1")},
     {{QStringLiteral("ExchangeSet"), {QStringLiteral("DELETE FROM WebOrders WHERE order_id=1007")}}},
     {{QStringLiteral("ExchangeSet"), QStringLiteral("ItemAryElement")}}},
    {"GetTableChecksums", Op::GetTableChecksums, true,
     [](ICartwireService& s, ReferenceWebStore&) {
         // Creates and fills the table the checksums are read from. This request comes first, so
         // the checks on the last request see the GetTableChecksums call.
         s.QueryDatabase(ItemAryElement({QStringLiteral("CREATE TABLE product (product_id INT PRIMARY KEY, checksum VARCHAR(40))"),
                                         QStringLiteral("INSERT INTO product VALUES (1,'c1'),(2,'c2')")}));
         return texts(s.GetTableChecksums(
             ItemAryElement({QStringLiteral("product"), QStringLiteral("product_id"), QStringLiteral("1")})));
     },
     {QStringLiteral("2=Last page of checksums"), QStringLiteral("1=c1"), QStringLiteral("2=c2")},
     {{QStringLiteral("ExchangeSet"), {QStringLiteral("product"), QStringLiteral("product_id"), QStringLiteral("1")}}},
     {{QStringLiteral("ExchangeSet"), QStringLiteral("ItemAryElement")}}},
    {"UploadFile", Op::UploadFile, false,
     [](ICartwireService& s, ReferenceWebStore& store) {
         const QStringList codes =
             texts(s.UploadFile(QStringLiteral("support"), ItemAryElement({QStringLiteral("log.bin")}), ImageData({kPicture})));
         // Here the folder is sent without a slash, and the store still files the data under
         // support/log.bin.
         EXPECT_EQ(store.files().value(QStringLiteral("support/log.bin")), kPicture);
         return codes;
     },
     {QStringLiteral("1")},
     {{QStringLiteral("Path"), {QStringLiteral("support")}},
      {QStringLiteral("Filenames"), {QStringLiteral("log.bin")}},
      {QStringLiteral("DataArray"), {kPictureBase64}}},
     {kFilenamesArray, kDataArray}},
    {"DownloadFile", Op::DownloadFile, false,
     [](ICartwireService& s, ReferenceWebStore&) {
         // Puts the file on the store first, since each test starts with a new one. The download
         // then returns the bytes as base64 text.
         s.UploadFile(QStringLiteral("support"), ItemAryElement({QStringLiteral("log.bin")}), ImageData({kPicture}));
         return texts(s.DownloadFile(QStringLiteral("support"), ItemAryElement({QStringLiteral("log.bin")})));
     },
     {kPictureBase64},
     {{QStringLiteral("Path"), {QStringLiteral("support")}}, {QStringLiteral("Filenames"), {QStringLiteral("log.bin")}}},
     {kFilenamesArray}},
};

class OperationRoundTripTest : public CartwireRoundTripTest, public ::testing::WithParamInterface<OperationCase> {};

// Runs each entry of kOperationCases in two steps: the answer is compared as the client returns
// it, then the request is examined as the store recorded it. A mistake made alike in writing and
// reading would pass the first step but not the second.
TEST_P(OperationRoundTripTest, AnswerComesBackAndTheRequestHasTheServiceWireForm)
{
    const OperationCase& c = GetParam();
    if (c.withDatabase)
        QMX_REQUIRE_MARIADB();
    ASSERT_NO_FATAL_FAILURE(startStore(c.withDatabase));

    QStringList expected;
    // The port is known once the store runs, so the placeholder is filled in here and not in the
    // table.
    for (const QString& value : c.expected)
        expected.append(QString(value).replace(QStringLiteral("%PORT%"), QString::number(store->port())));
    EXPECT_EQ(c.call(*service, *store), expected);

    const QList<RecordedRequest> requests = store->requests();
    ASSERT_FALSE(requests.isEmpty());
    // Some cases make a preparatory call, such as the upload before DownloadFile; the operation
    // under test is the last one sent.
    const RecordedRequest& sent = requests.last();
    EXPECT_EQ(sent.operation, test::operationName(c.operation)) << sent.readError.toStdString();
    EXPECT_EQ(sent.method, QByteArrayLiteral("POST"));
    // The quotation marks are part of the header's value, as SOAP 1.1 writes it.
    EXPECT_EQ(sent.header("SOAPAction"), QByteArrayLiteral("\"urn:CartwireAction\""));
    EXPECT_EQ(sent.header("User-Agent"), QByteArrayLiteral("Qmx Sync 2.5.0.7"));
    // Just the start is compared, which leaves room for a charset after the media type.
    EXPECT_TRUE(sent.header("Content-Type").startsWith("text/xml"));
    for (const auto& [part, values] : c.sentParts)
        EXPECT_EQ(sentTexts(sent, part), values) << part.toStdString();
    for (const auto& [part, typeName] : c.multiRefArrays)
        expectMultiRefArray(sent.body, part, typeName);
}

INSTANTIATE_TEST_SUITE_P(AllOperations, OperationRoundTripTest, ::testing::ValuesIn(kOperationCases),
                         [](const ::testing::TestParamInfo<OperationCase>& info) { return std::string(info.param.label); });

// --- values made only of white space --------------------------------------------------------

const char* const kBlankNames[] = {"Blank", "Tab", "LineBreak"};

// The parameter is the blank text itself; its readable test name comes from kBlankNames.
class BlankValueRoundTripTest : public CartwireRoundTripTest, public ::testing::WithParamInterface<QString> {};

// XML readers tend to drop text made only of white space and to shorten CR LF to LF. The value is
// therefore sent along three routes: as a single value there and back, as an array item to the
// store, and as an array item from it.
TEST_P(BlankValueRoundTripTest, ComesBackAsSent)
{
    const QString value = GetParam();
    ASSERT_NO_FATAL_FAILURE(startStore(false));

    // A copy is sent because the call replaces its argument with the reply, and the original is
    // needed for the comparison.
    QString echoed = value;
    service->executeCommand(echoed);
    EXPECT_EQ(echoed, value);

    service->UpdateStoreConfig(ItemAryElement({QStringLiteral("NOTE")}), ItemAryElement({value}));
    EXPECT_EQ(store->storeConfig().value(QStringLiteral("NOTE")), value);

    // Replaces the account on the running store, so the blank value becomes the welcome text,
    // which is entry 1 of the answer.
    store->setAccount({kUser, kPassword, value, kAccountDocument});
    EXPECT_EQ(service->AuthorizeUser(kUser, kPassword).Items(1), value);
}

// The names are picked by position, so these values and kBlankNames must keep the same order and
// length: index 2 is CR LF and is named LineBreak.
INSTANTIATE_TEST_SUITE_P(Values, BlankValueRoundTripTest,
                         ::testing::Values(QStringLiteral(" "), QStringLiteral("\t"), QStringLiteral("\r\n")),
                         [](const auto& info) { return std::string(kBlankNames[info.index]); });

// --- the store's database --------------------------------------------------------------------

TEST_F(CartwireRoundTripTest, QueryDatabaseStatementsRunOnTheStoreDatabaseAndTheirCodesComeBack)
{
    QMX_REQUIRE_MARIADB();
    ASSERT_NO_FATAL_FAILURE(startStore(true));
    // The doubled quote is SQL's way to write one quote inside a literal, so the stored name has a
    // single one.
    const QString awkwardName = QStringLiteral("O''Brien & <Sons>\r\nLtd");
    const ItemAryElement codes = service->QueryDatabase(ItemAryElement({
        QStringLiteral("CREATE TABLE product (product_id INT PRIMARY KEY, product_name VARCHAR(50))"),
        QStringLiteral("INSERT INTO product VALUES (1,'%1')").arg(awkwardName),
        QStringLiteral("INSERT INTO product VALUES (1,'again')"),
        QStringLiteral("UPDATE product SET no_such_column=1"),
    }));
    // There is one code per statement, in order: 1 for the two that worked, 2 for the insert that
    // repeats key 1, and 0 for the unknown column. A failed statement does not keep the next one
    // from running.
    EXPECT_EQ(codes.toStringList(),
              (QStringList{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("0")}));
    const QList<test::StatementResult> statements = store->statements();
    // Must stop the test on a mismatch, because the next line reads entry 3.
    ASSERT_EQ(statements.size(), 4);
    EXPECT_TRUE(statements[3].error.contains(QLatin1String("no_such_column"))) << statements[3].error.toStdString();

    // Reads the table over a connection of its own, so the result does not depend on what the
    // store reports.
    QSqlDatabase db = test::MariaDbServer::shared().open(store->databaseName(), QStringLiteral("roundtrip_check"));
    ASSERT_TRUE(db.isOpen()) << db.lastError().text().toStdString();
    {
        // The block ends the query's life before the connection is removed below; Qt requires that
        // no query on it is left by then.
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral("SELECT product_name FROM product")));
        ASSERT_TRUE(query.next());
        // The text survived both the envelope and the statement: quotes, markup and the CR LF.
        EXPECT_EQ(query.value(0).toString(), QStringLiteral("O'Brien & <Sons>\r\nLtd"));
        // The insert with the repeated key has left no second row.
        EXPECT_FALSE(query.next());
    }
    // This handle counts as a user of the connection too, so it is let go before removeDatabase.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("roundtrip_check"));
}

// --- failures --------------------------------------------------------------------------------

TEST_F(CartwireRoundTripTest, UntrustedCertificateFailsTheCallBeforeAnyRequestIsSent)
{
    ASSERT_NO_FATAL_FAILURE(startStore(false));
    store->presentUntrustedCertificate(true);
    // The TLS handshake comes before any HTTP data, so a refused certificate means that the user
    // name and password are not sent.
    EXPECT_THROW(service->AuthorizeUser(kUser, kPassword), soap::ESoapTransportError);
    EXPECT_TRUE(store->requests().isEmpty());

    // The same client gets through once the certificate is the trusted CA's again.
    store->presentUntrustedCertificate(false);
    EXPECT_EQ(service->AuthorizeUser(kUser, kPassword).Items(0), QStringLiteral("Y"));
}

TEST_F(CartwireRoundTripTest, FaultRaisesWithItsFaultString)
{
    ASSERT_NO_FATAL_FAILURE(startStore(false));
    const QString reason = QStringLiteral("Store closed for maintenance & <backup>");
    // Applies to the next UpdateStoreConfig call. The reason has markup characters to show that
    // the fault text is unescaped when read.
    store->faultNext(Op::UpdateStoreConfig, reason);
    try {
        service->UpdateStoreConfig(ItemAryElement({QStringLiteral("A")}), ItemAryElement({QStringLiteral("1")}));
        // Reached just when the call returns normally; without it a missing exception would let
        // the test pass.
        ADD_FAILURE() << "the fault did not raise";
    } catch (const soap::ESoapFault& fault) {
        EXPECT_EQ(fault.faultString(), reason);
        // Only the ending is compared, since a fault code may carry a namespace prefix, as in
        // SOAP-ENV:Server.
        EXPECT_TRUE(fault.faultCode().endsWith(QLatin1String("Server"))) << fault.faultCode().toStdString();
        EXPECT_TRUE(QString::fromUtf8(fault.what()).contains(reason)) << fault.what();
    }
    // A fault does nothing on the store.
    EXPECT_TRUE(store->storeConfig().isEmpty());
}

TEST_F(CartwireRoundTripTest, StalledCallFailsAfterTheTimeoutAndTheClientStaysUsable)
{
    // One second replaces the usual twenty, as the test has to wait the whole time out.
    ASSERT_NO_FATAL_FAILURE(startStore(false, std::chrono::seconds(1)));
    store->stallNext(Op::AuthorizeUser);
    try {
        service->AuthorizeUser(kUser, kPassword);
        ADD_FAILURE() << "the stalled call returned";
    } catch (const soap::ESoapTransportError& e) {
        // Other transport errors have the same type, so the message is what shows that the wait
        // for a reply ran out.
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String("No reply"))) << e.what();
    }
    // Lets go of the held request before the client calls again, so the second login gets a normal
    // answer.
    store->releaseStalled();
    EXPECT_EQ(service->AuthorizeUser(kUser, kPassword).Items(0), QStringLiteral("Y"));
}

// The store answers with two entries where a full answer has nine. Index 8, the place of the
// account document, must then read as empty and not raise.
TEST_F(CartwireRoundTripTest, ShortAuthenticateReplyReadsAsEmptyStringsPastItsEnd)
{
    ASSERT_NO_FATAL_FAILURE(startStore(false));
    store->answerNext(Op::Authenticate, {QStringLiteral("Y"), QStringLiteral("Short")});
    const ItemAryElement reply = service->Authenticate(ItemAryElement({kUser, kPassword, kVersion, QString()}));
    EXPECT_EQ(reply.Count(), 2);
    EXPECT_EQ(reply.Items(1), QStringLiteral("Short"));
    EXPECT_EQ(reply.Items(8), QString());
}

// --- the login -------------------------------------------------------------------------------

TEST_F(CartwireRoundTripTest, LoginSendsTheAuthorizationDocumentWhichTheStoreParsesWithAwkwardText)
{
    ASSERT_NO_FATAL_FAILURE(startStore(false));
    // This text is escaped twice: once inside the AUTHDATA document and again when that document
    // is put into the envelope as a string.
    const QString storeEmail = QStringLiteral("orders&sales <shop>@example.com");
    TQmxWebstoreSetting setting;
    setting.Username = kUser;
    setting.Password = kPassword;
    // As typed in the options dialog; the front host finds the store by its normalised address.
    setting.WebstoreURL = QStringLiteral("https://Shop.Example/");
    setting.DownloadWebOrders = true;
    const RemoteURLQualifier urls{setting, WebstoreHosts{store->frontHost(), QString()}, CommandLine({}),
                                  [] { return 1; }};
    // Left empty on purpose for the test: the document then reports its tables.xml configuration
    // with the state missing.
    const QDomDocument tableXML;
    const AuthorizationXml authorization{
        tableXML,
        {.isRMS = [] { return true; },
         .query = [&storeEmail](const QString& sql) {
             // Answers just the query that asks for the store's e-mail address; other queries get
             // no rows.
             if (!sql.contains(QLatin1String("storeemail")))
                 return QList<QVariantMap>();
             return QList<QVariantMap>{{{QStringLiteral("storeemail"), storeEmail},
                                        {QStringLiteral("serialnumber"), QStringLiteral("SN-42")},
                                        {QStringLiteral("storecount"), 2},
                                        {QStringLiteral("poscount"), 3}}};
         },
         .editionCode = [] { return QStringLiteral("STD"); }, .databaseType = [] { return QStringLiteral("mssql"); },
         .mailTemplateTable = [] { return QStringLiteral("mailtemplates"); },
         .mailTemplateDir = [] { return QString(); },
         .mailTemplateUploaded = [] {}},
        {}};
    test::RecordingRunWindow run;
    QStringList loadedAccounts;
    QList<int> downloads;
    // The follow-ups record what the login passes on. The account text is also parsed and
    // returned, since the login goes on working with that document.
    LoginFollowUps followUps{.LoadStoreDataXML = [&](const QString& account) {
                                 loadedAccounts.append(account);
                                 QDomDocument document;
                                 document.setContent(account);
                                 return document;
                             },
                             .downloadWebOrders = [&](int count) { downloads.append(count); },
                             .isRMS = [] { return false; },
                             .DoCommand = [](const QString&) {}, .trimWebOrders = [] { return QString(); }};
    WebStoreLogin login(setting, *service, *transport, urls, authorization, run, followUps, [](const QString&, quint32) {});
    // The login points the transport at the store itself.
    transport->setTargetURL({});

    // The 0 is the sync purpose and the 17 the version of the tables; they return below as
    // SYNCPURPOSE and TABLESVERSION.
    ASSERT_TRUE(login.DoAuthenticateUser(kVersion, 0, 17)) << run.events.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(loadedAccounts, QStringList{kAccountDocument});
    EXPECT_EQ(downloads, QList<int>{1});

    const QList<RecordedRequest> requests = store->requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].path, QByteArrayLiteral("/shop.example/store/soap.asp"));
    EXPECT_EQ(requests[0].operation, QStringLiteral("Authenticate"));
    EXPECT_EQ(requests[0].header("User-Agent"), QByteArrayLiteral("Qmx Sync 2.5.0.7"));
    const QStringList sent = sentTexts(requests[0], QStringLiteral("AuthArray"));
    // Guards the access to entry 3, which holds the AUTHDATA document; the first three are the
    // user, the password and the version.
    ASSERT_EQ(sent.size(), 4);
    EXPECT_EQ(sent.mid(0, 3), (QStringList{kUser, kPassword, kVersion}));

    QDomDocument authData;
    ASSERT_TRUE(authData.setContent(sent[3])) << sent[3].toStdString();
    const QDomElement root = authData.documentElement();
    EXPECT_EQ(root.tagName(), QStringLiteral("AUTHDATA"));
    EXPECT_EQ(root.attribute(QStringLiteral("VERSION")), QStringLiteral("2"));
    // Collecting the fields by key makes their order irrelevant, while comparing whole maps still
    // catches a missing or an extra field.
    QMap<QString, QString> fields;
    for (QDomElement field = root.firstChildElement(QStringLiteral("FIELD")); !field.isNull();
         field = field.nextSiblingElement(QStringLiteral("FIELD")))
        fields.insert(field.attribute(QStringLiteral("KEY")), field.text());
    // The values are the ones supplied above, with numbers as text and the database type mssql in
    // capitals.
    const QMap<QString, QString> expected{{QStringLiteral("STOREEMAIL"), storeEmail},
                                          {QStringLiteral("SERIALNUMBER"), QStringLiteral("SN-42")},
                                          {QStringLiteral("STORECOUNT"), QStringLiteral("2")},
                                          {QStringLiteral("POSCOUNT"), QStringLiteral("3")},
                                          {QStringLiteral("EDITIONCODE"), QStringLiteral("STD")},
                                          {QStringLiteral("SYNCPURPOSE"), syncPurposeText(0)},
                                          {QStringLiteral("TABLESVERSION"), QStringLiteral("17")},
                                          {QStringLiteral("DATABASEENGINE"), QStringLiteral("MSSQL")}};
    EXPECT_EQ(fields, expected);
    const QDomElement tables = root.firstChildElement(QStringLiteral("CONFIGURATION"));
    EXPECT_EQ(tables.attribute(QStringLiteral("NAME")), QStringLiteral("tables.xml"));
    EXPECT_EQ(tables.attribute(QStringLiteral("STATE")), QStringLiteral("missing"));
}

}  // namespace
}  // namespace qmx

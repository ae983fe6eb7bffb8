#include "platform/soap/soap_envelope_reader.h"
#include "platform/soap/soap_errors.h"
#include "platform/soap/soap_http_transport.h"
#include "support/mariadb_server.h"
#include "webstore/http_message.h"
#include "webstore/reference_web_store.h"

#include <QDeadlineTimer>
#include <QDomDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QSslSocket>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>

namespace qmx::test {
namespace {

using Op = CartwireOperation;

const QString kUser = QStringLiteral("shop-owner");
const QString kPassword = QStringLiteral("s3cret&<pass>");
const QString kAccountDocument = QStringLiteral("<ACCOUNT><WEBORDERS COUNT=\"1\"><WEBORDER ID=\"7\">W-7</WEBORDER></WEBORDERS></ACCOUNT>");
const QString kAuthData = QStringLiteral("<AUTHDATA VERSION=\"2\"><FIELD KEY=\"EDITIONCODE\">STD</FIELD></AUTHDATA>");
const WebOrder kOrder{7, QStringLiteral("W-7"), QStringLiteral("<Order domain=\"shop\"/>"), 1007, QStringLiteral("20240102030405")};

// Bounded wait that keeps the event loop running; the store answers from its own thread.
bool waitUntil(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(20'000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    return true;
}

// --- hand-written client envelopes -----------------------------------------------------------

QString text(const QString& value)
{
    return value.toHtmlEscaped();
}

QString stringPart(const QString& name, const QString& value)
{
    return QStringLiteral("<NS1:%1 xsi:type=\"xsd:string\">%2</NS1:%1>").arg(name, text(value));
}

QString hrefPart(const QString& name, int id)
{
    return QStringLiteral("<NS1:%1 href=\"#%2\"/>").arg(name).arg(id);
}

QString plainItems(const QStringList& values)
{
    QString out;
    for (const QString& value : values)
        out += QStringLiteral("<item>%1</item>").arg(text(value));
    return out;
}

QString items(const QStringList& values)
{
    QString out;
    for (const QString& value : values)
        out += QStringLiteral("<item xsi:type=\"xsd:string\">%1</item>").arg(text(value));
    return out;
}

// An array as a multi-reference value beside the call element.
QString arrayValue(int id, const QStringList& values, const QString& type = QStringLiteral("ItemAryElement"),
                   const QString& itemType = QStringLiteral("xsd:string"))
{
    return QStringLiteral("<NS1:%1 id=\"%2\" xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"%3[%4]\">%5</NS1:%1>")
        .arg(type)
        .arg(id)
        .arg(itemType)
        .arg(values.size())
        .arg(items(values));
}

QByteArray envelope(const QString& call, const QString& parts, const QString& multiRefs = {})
{
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
               "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
               "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
               "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:NS1=\"urn:Cartwire\">"
               "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
               "<NS1:%1>%2</NS1:%1>%3</SOAP-ENV:Body></SOAP-ENV:Envelope>")
        .arg(call, parts, multiRefs)
        .toUtf8();
}

QByteArray arrayCall(const QString& call, const QString& part, const QStringList& values)
{
    return envelope(call, hrefPart(part, 1), arrayValue(1, values));
}

QByteArray loginEnvelope(const QString& user, const QString& password)
{
    return arrayCall(QStringLiteral("Authenticate"), QStringLiteral("AuthArray"),
                     {user, password, QStringLiteral("1.0.0.1"), kAuthData});
}

QByteArray queryEnvelope(const QStringList& statements)
{
    return arrayCall(QStringLiteral("QueryDatabase"), QStringLiteral("ExchangeSet"), statements);
}

QByteArray configEnvelope(const QStringList& keys, const QStringList& values)
{
    return envelope(QStringLiteral("UpdateStoreConfig"), hrefPart(QStringLiteral("KeyArray"), 1) + hrefPart(QStringLiteral("ValueArray"), 2),
                    arrayValue(1, keys) + arrayValue(2, values));
}

QByteArray filesEnvelope(const QString& call, const QString& folderPart, const QString& folder,
                         const QStringList& names, const QList<QByteArray>& contents)
{
    QStringList encoded;
    for (const QByteArray& content : contents)
        encoded.append(QString::fromLatin1(content.toBase64()));
    return envelope(call,
                    stringPart(folderPart, folder) + hrefPart(QStringLiteral("Filenames"), 1) +
                        hrefPart(QStringLiteral("DataArray"), 2),
                    arrayValue(1, names) +
                        arrayValue(2, encoded, QStringLiteral("ImageData"), QStringLiteral("xsd:base64Binary")));
}

// --- reading the store's answers -------------------------------------------------------------

struct HttpResult {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

soap::SoapValue replySet(const HttpResult& result)
{
    const soap::SoapReadResult reply = soap::SoapEnvelopeReader().read(result.body);
    const soap::SoapPart* part = reply.message.part(QStringLiteral("ReplySet"), soap::kAnyNamespace);
    if (!reply.ok() || !part) {
        ADD_FAILURE() << "unreadable reply: " << reply.error.toStdString() << "\n" << result.body.toStdString();
        return {};
    }
    return part->value;
}

QStringList itemTexts(const soap::SoapValue& value)
{
    return soap::toStringList(value, QStringLiteral("the value"));
}

QString faultElement(const HttpResult& result, const QString& name)
{
    QDomDocument document;
    document.setContent(result.body, true);
    return document.elementsByTagName(name).item(0).toElement().text();
}

class WebStoreTest : public ::testing::Test {
protected:
    void startStore(bool withDatabase = false)
    {
        store = std::make_unique<ReferenceWebStore>(ReferenceWebStore::Options{withDatabase});
        store->setAccount({kUser, kPassword, QStringLiteral("Hello shop"), kAccountDocument});
        store->addWaitingOrder(kOrder);
        QString error;
        ASSERT_TRUE(store->start(&error)) << error.toStdString();
    }

    // A request of the path, by default the service's.
    QNetworkRequest request(const QByteArray& path = {}) const
    {
        QUrl url = store->serviceUrl();
        if (!path.isEmpty())
            url.setPath(QString::fromUtf8(path));
        QNetworkRequest request(url);
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setCaCertificates({store->caCertificate()});
        request.setSslConfiguration(ssl);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml; charset=utf-8"));
        request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Qmx Sync 1.0.0.1"));
        request.setRawHeader("SOAPAction", "\"urn:CartwireAction\"");
        return request;
    }

    QNetworkReply* post(const QByteArray& body, const QByteArray& path = {})
    {
        return network.post(request(path), body);
    }

    HttpResult finish(QNetworkReply* reply)
    {
        std::unique_ptr<QNetworkReply> owned(reply);
        HttpResult result;
        if (!waitUntil([reply] { return reply->isFinished(); })) {
            ADD_FAILURE() << "the store did not answer";
            return result;
        }
        result.error = reply->error();
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        result.body = reply->readAll();
        return result;
    }

    HttpResult call(const QByteArray& body) { return finish(post(body)); }

    QNetworkAccessManager network;
    std::unique_ptr<ReferenceWebStore> store;
};

// --- the operations --------------------------------------------------------------------------

struct OperationCase {
    const char* label;
    Op operation;
    QByteArray request;
    std::optional<Op> emptyRequestAs;
    bool arrayReply;
    QStringList expected;  // items, or the text as the only entry; %PORT% stands for the port
};

void PrintTo(const OperationCase& c, std::ostream* os)
{
    *os << c.label;
}

class OperationTest : public WebStoreTest, public ::testing::WithParamInterface<OperationCase> {};

TEST_P(OperationTest, AnswersItsNormalReply)
{
    const OperationCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startStore());
    if (c.emptyRequestAs)
        store->setEmptyRequestOperation(*c.emptyRequestAs);

    const HttpResult result = call(c.request);
    ASSERT_EQ(result.status, 200) << result.body.toStdString();
    EXPECT_TRUE(result.contentType.startsWith("text/xml"));
    const soap::SoapValue reply = replySet(result);
    QStringList expected;
    for (const QString& value : c.expected)
        expected.append(QString(value).replace(QStringLiteral("%PORT%"), QString::number(store->port())));
    EXPECT_EQ(reply.kind() == soap::SoapValue::Kind::Array, c.arrayReply);
    EXPECT_EQ(c.arrayReply ? itemTexts(reply) : QStringList{reply.text()}, expected);
    ASSERT_EQ(store->requests().size(), 1);
    EXPECT_EQ(store->requests().first().operation, operationName(c.operation));
}

const QStringList kOrderPositions{kOrder.name, kOrder.data, QStringLiteral("1007"), kOrder.datePlaced};

INSTANTIATE_TEST_SUITE_P(
    EveryOperation, OperationTest,
    ::testing::Values(
        OperationCase{"executeCommand", Op::ExecuteCommand,
                      envelope(QStringLiteral("executeCommand"),
                               QStringLiteral("<ReplySet xsi:type=\"xsd:string\">sync_finished</ReplySet>")),
                      {}, false, {QStringLiteral("sync_finished")}},
        OperationCase{"GetWebOrderData", Op::GetWebOrderData, envelope(QStringLiteral("EmptyResponse"), {}), {}, true,
                      kOrderPositions},
        OperationCase{"GetWebOrderDataById", Op::GetWebOrderDataById,
                      envelope(QStringLiteral("GetWebOrderDataById"),
                               QStringLiteral("<NS1:ReplySet xsi:type=\"xsd:int\">7</NS1:ReplySet>")),
                      {}, true, kOrderPositions},
        OperationCase{"GetWebOrderDataByUnknownId", Op::GetWebOrderDataById,
                      envelope(QStringLiteral("GetWebOrderDataById"),
                               QStringLiteral("<NS1:ReplySet xsi:type=\"xsd:int\">8</NS1:ReplySet>")),
                      {}, true, {}},
        OperationCase{"GetSecureURL", Op::GetSecureURL, envelope(QStringLiteral("EmptyResponse"), {}), Op::GetSecureURL,
                      false, {QStringLiteral("https://127.0.0.1:%PORT%/shop.example/store/")}},
        OperationCase{"GetLatestXMLData", Op::GetLatestXMLData,
                      envelope(QStringLiteral("GetLatestXMLData"), stringPart(QStringLiteral("param1"), QStringLiteral("x"))),
                      {}, false, {QString()}},
        OperationCase{"UploadImage", Op::UploadImage,
                      filesEnvelope(QStringLiteral("UploadImage"), QStringLiteral("SavePath"), QStringLiteral("product_images"),
                                    {QStringLiteral("a.jpg"), QStringLiteral("thumb/a.jpg")}, {"big", "small"}),
                      {}, true, {QStringLiteral("1"), QStringLiteral("1")}},
        OperationCase{"AuthorizeUser", Op::AuthorizeUser,
                      envelope(QStringLiteral("AuthorizeUser"),
                               stringPart(QStringLiteral("Username"), kUser) + stringPart(QStringLiteral("Password"), kPassword)),
                      {}, true, {QStringLiteral("Y"), QStringLiteral("Hello shop")}},
        OperationCase{"Authenticate", Op::Authenticate, loginEnvelope(kUser, kPassword), {}, true,
                      {QStringLiteral("Y"), QStringLiteral("Hello shop"), {}, {}, {}, {}, {}, {}, kAccountDocument}},
        OperationCase{"AuthenticateWithWrongPassword", Op::Authenticate, loginEnvelope(kUser, QStringLiteral("wrong")), {},
                      true, {QStringLiteral("Invalid user name or password")}},
        OperationCase{"UpdateStoreConfig", Op::UpdateStoreConfig,
                      configEnvelope({QStringLiteral("CachedThumbnailCount"), QStringLiteral("CachedEnlargedImages")},
                                     {QStringLiteral("1"), QStringLiteral("0")}),
                      {}, true, {QStringLiteral("1"), QStringLiteral("1")}},
        // The web-order DELETE needs no database: the store keeps its orders itself.
        OperationCase{"QueryDatabaseDeletingAWebOrder", Op::QueryDatabase,
                      queryEnvelope({QStringLiteral("DELETE FROM WebOrders WHERE order_id=1007")}), {}, true,
                      {QStringLiteral("1")}},
        OperationCase{"UploadFile", Op::UploadFile,
                      filesEnvelope(QStringLiteral("UploadFile"), QStringLiteral("Path"), QStringLiteral("support"),
                                    {QStringLiteral("log.zip")}, {"zip"}),
                      {}, true, {QStringLiteral("1")}},
        OperationCase{"DownloadFileNeverUploaded", Op::DownloadFile,
                      envelope(QStringLiteral("DownloadFile"),
                               stringPart(QStringLiteral("Path"), QStringLiteral("support")) + hrefPart(QStringLiteral("Filenames"), 1),
                               arrayValue(1, {QStringLiteral("none.txt")})),
                      {}, true, {QString()}}),
    [](const ::testing::TestParamInfo<OperationCase>& info) { return std::string(info.param.label); });

TEST_F(WebStoreTest, RepliesAreRpcEncodedWithMultiReferenceArraysInTheCartwireNamespace)
{
    ASSERT_NO_FATAL_FAILURE(startStore());
    const QString account = QStringLiteral("<ACCOUNT><OPTIONS HashedPasswords=\"1\"/></ACCOUNT>");
    store->setAccountDocument(account);
    const HttpResult result = call(loginEnvelope(kUser, kPassword));
    ASSERT_EQ(result.status, 200);

    QDomDocument document;
    ASSERT_TRUE(document.setContent(result.body, true));
    const QString envelopeNs = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
    const QDomElement body = document.documentElement().firstChildElement();
    EXPECT_EQ(body.localName(), QStringLiteral("Body"));
    EXPECT_EQ(body.namespaceURI(), envelopeNs);
    const QDomElement response = body.firstChildElement();
    EXPECT_EQ(response.localName(), QStringLiteral("AuthenticateResponse"));
    EXPECT_EQ(response.namespaceURI(), QStringLiteral("urn:Cartwire"));
    EXPECT_EQ(document.documentElement().attributeNS(envelopeNs, QStringLiteral("encodingStyle")),
              QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/"));
    const QDomElement part = response.firstChildElement();
    EXPECT_EQ(part.localName(), QStringLiteral("ReplySet"));
    EXPECT_EQ(part.namespaceURI(), QStringLiteral("urn:Cartwire"));
    EXPECT_EQ(part.attribute(QStringLiteral("href")), QStringLiteral("#id1"));
    const QDomElement array = response.nextSiblingElement();
    EXPECT_EQ(array.localName(), QStringLiteral("ItemAryElement"));
    EXPECT_EQ(array.namespaceURI(), QStringLiteral("urn:Cartwire"));
    EXPECT_EQ(array.attribute(QStringLiteral("id")), QStringLiteral("id1"));
    EXPECT_EQ(array.attributeNS(QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/"), QStringLiteral("arrayType")),
              QStringLiteral("xsd:string[9]"));
    EXPECT_EQ(array.elementsByTagName(QStringLiteral("item")).size(), 9);
    EXPECT_EQ(array.lastChildElement().text(), account);
}

TEST_F(WebStoreTest, StringRepliesOfStarNamespaceOperationsAreUnqualified)
{
    ASSERT_NO_FATAL_FAILURE(startStore());
    const HttpResult result = call(envelope(QStringLiteral("executeCommand"), stringPart(QStringLiteral("ReplySet"), QStringLiteral("x"))));
    QDomDocument document;
    ASSERT_TRUE(document.setContent(result.body, true));
    const QDomElement part = document.documentElement().firstChildElement().firstChildElement().firstChildElement();
    EXPECT_EQ(part.localName(), QStringLiteral("ReplySet"));
    EXPECT_TRUE(part.namespaceURI().isEmpty());
    EXPECT_EQ(part.text(), QStringLiteral("x"));
}

TEST_F(WebStoreTest, UploadedFilesAreKeptByFolderAndNameAndCanBeDownloaded)
{
    ASSERT_NO_FATAL_FAILURE(startStore());
    const QByteArray picture("\x00\xff\xd8 jpeg", 8);
    call(filesEnvelope(QStringLiteral("UploadImage"), QStringLiteral("SavePath"), QStringLiteral("product_images/"),
                       {QStringLiteral("thumb/a.jpg")}, {picture}));
    EXPECT_EQ(store->files().keys(), QStringList{QStringLiteral("product_images/thumb/a.jpg")});
    EXPECT_EQ(store->files().value(QStringLiteral("product_images/thumb/a.jpg")), picture);

    const HttpResult download = call(envelope(
        QStringLiteral("DownloadFile"),
        stringPart(QStringLiteral("Path"), QStringLiteral("product_images")) + hrefPart(QStringLiteral("Filenames"), 1),
        arrayValue(1, {QStringLiteral("thumb/a.jpg")})));
    EXPECT_EQ(itemTexts(replySet(download)), QStringList{QString::fromLatin1(picture.toBase64())});
}

TEST_F(WebStoreTest, EveryUploadedFileIsRecordedInOrderWithTheCallThatCarriedIt)
{
    ASSERT_NO_FATAL_FAILURE(startStore());
    const QByteArray first("first", 5);
    const QByteArray second("\x00\x01", 2);
    call(filesEnvelope(QStringLiteral("UploadImage"), QStringLiteral("SavePath"), QStringLiteral("product_images"),
                       {QStringLiteral("a.jpg"), QStringLiteral("thumb/a.jpg")}, {first, second}));
    // A scripted call is counted, but stores nothing.
    store->answerNext(Op::UploadImage, {QStringLiteral("0")});
    call(filesEnvelope(QStringLiteral("UploadImage"), QStringLiteral("SavePath"), QStringLiteral("product_images"),
                       {QStringLiteral("b.jpg")}, {first}));
    // The same name again: the folder map keeps the last bytes, the record keeps both.
    call(filesEnvelope(QStringLiteral("UploadImage"), QStringLiteral("SavePath"), QStringLiteral("product_images"),
                       {QStringLiteral("a.jpg")}, {second}));

    const QList<StoredFile> uploads = store->uploads();
    ASSERT_EQ(uploads.size(), 3);
    EXPECT_EQ(uploads[0].name, QStringLiteral("a.jpg"));
    EXPECT_EQ(uploads[0].bytes, first);
    EXPECT_EQ(uploads[0].call, 1);
    EXPECT_EQ(uploads[1].name, QStringLiteral("thumb/a.jpg"));
    EXPECT_EQ(uploads[1].bytes, second);
    EXPECT_EQ(uploads[2].folder, QStringLiteral("product_images"));
    EXPECT_EQ(uploads[2].call, 3);
    EXPECT_EQ(store->files().value(QStringLiteral("product_images/a.jpg")), second);
    EXPECT_EQ(store->callCount(Op::UploadImage), 3);
    EXPECT_EQ(store->callCount(Op::QueryDatabase), 0);
}

TEST_F(WebStoreTest, StoreConfigUpdatesAreKept)
{
    ASSERT_NO_FATAL_FAILURE(startStore());
    call(configEnvelope({QStringLiteral("AdditionalProductViews"), QStringLiteral("CachedThumbnailCount")},
                        {QStringLiteral("alt,side"), QStringLiteral("2")}));
    const QMap<QString, QString> expected{{QStringLiteral("AdditionalProductViews"), QStringLiteral("alt,side")},
                                          {QStringLiteral("CachedThumbnailCount"), QStringLiteral("2")}};
    EXPECT_EQ(store->storeConfig(), expected);
}

TEST_F(WebStoreTest, ImportedWebOrderLeavesTheStoreOnceItsDeleteArrives)
{
    ASSERT_NO_FATAL_FAILURE(startStore());
    const QByteArray remove = queryEnvelope({QStringLiteral("DELETE FROM WebOrders WHERE order_id=1007")});
    EXPECT_EQ(itemTexts(replySet(call(remove))), QStringList{QStringLiteral("1")});
    EXPECT_TRUE(store->waitingOrders().isEmpty());
    EXPECT_EQ(store->deletedOrderIds(), QList<int>{1007});

    // Gone now: the same DELETE finds nothing, and the order data is no longer handed out.
    EXPECT_EQ(itemTexts(replySet(call(remove))), QStringList{QStringLiteral("0")});
    const HttpResult byId = call(envelope(QStringLiteral("GetWebOrderDataById"), stringPart(QStringLiteral("ReplySet"), QStringLiteral("7"))));
    EXPECT_TRUE(itemTexts(replySet(byId)).isEmpty());
}

// --- reading client envelopes tolerantly -----------------------------------------------------

struct EncodingCase {
    const char* label;
    QByteArray request;
};

void PrintTo(const EncodingCase& c, std::ostream* os)
{
    *os << c.label;
}

const QStringList kLogin{kUser, kPassword, QStringLiteral("1.0.0.1"), kAuthData};

class EnvelopeEncodingTest : public WebStoreTest, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(EnvelopeEncodingTest, LoginArrayIsReadWhateverTheEncoding)
{
    ASSERT_NO_FATAL_FAILURE(startStore());
    const HttpResult result = call(GetParam().request);
    ASSERT_EQ(result.status, 200) << result.body.toStdString();
    EXPECT_EQ(itemTexts(replySet(result)).value(0), QStringLiteral("Y"));
    ASSERT_EQ(store->requests().size(), 1);
    const soap::SoapPart* part = store->requests().first().part(QStringLiteral("AuthArray"));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->value.kind(), soap::SoapValue::Kind::Array);
    EXPECT_EQ(itemTexts(part->value), kLogin);
}

QString multiRefItems()
{
    QString refs;
    for (int i = 0; i < kLogin.size(); ++i)
        refs += QStringLiteral("<SOAP-ENC:string id=\"s%1\">%2</SOAP-ENC:string>").arg(i).arg(text(kLogin[i]));
    return refs;
}

INSTANTIATE_TEST_SUITE_P(
    ClientEncodings, EnvelopeEncodingTest,
    ::testing::Values(
        EncodingCase{"MultiRefArrayAfterTheCall", loginEnvelope(kUser, kPassword)},
        EncodingCase{"MultiRefArrayBeforeTheCall",
                     QStringLiteral(
                         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                         "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
                         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:NS1=\"urn:Cartwire\"><SOAP-ENV:Body>"
                         "%1<NS1:Authenticate><NS1:AuthArray href=\"#1\"/></NS1:Authenticate></SOAP-ENV:Body></SOAP-ENV:Envelope>")
                         .arg(arrayValue(1, kLogin))
                         .toUtf8()},
        EncodingCase{"InlineTypedArrayWithUnqualifiedPart",
                     envelope(QStringLiteral("Authenticate"),
                              QStringLiteral("<AuthArray xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"xsd:string[4]\">%1</AuthArray>")
                                  .arg(items(kLogin)))},
        EncodingCase{"InlineArrayWithoutTypes",
                     envelope(QStringLiteral("Authenticate"), QStringLiteral("<NS1:AuthArray>%1</NS1:AuthArray>").arg(items(kLogin)))},
        EncodingCase{"ItemsAsMultiRefValues",
                     envelope(QStringLiteral("Authenticate"),
                              QStringLiteral("<NS1:AuthArray SOAP-ENC:arrayType=\"xsd:string[4]\"><item href=\"#s0\"/>"
                                             "<item href=\"#s1\"/><item href=\"#s2\"/><item href=\"#s3\"/></NS1:AuthArray>"),
                              multiRefItems())},
        EncodingCase{"OtherPrefixesAndDefaultNamespace",
                     QStringLiteral("<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                                    "<Authenticate xmlns=\"urn:Cartwire\"><AuthArray>%1</AuthArray></Authenticate>"
                                    "</soap:Body></soap:Envelope>")
                         .arg(plainItems(kLogin))
                         .toUtf8()}),
    [](const ::testing::TestParamInfo<EncodingCase>& info) { return std::string(info.param.label); });

struct BadRequestCase {
    const char* label;
    QByteArray request;
    QString fault;          // expected in the fault string
    bool recordsOperation;  // the call was read; only its parts were wrong
};

void PrintTo(const BadRequestCase& c, std::ostream* os)
{
    *os << c.label;
}

class BadRequestTest : public WebStoreTest, public ::testing::WithParamInterface<BadRequestCase> {};

TEST_P(BadRequestTest, GetsAClientFaultAndIsRecorded)
{
    const BadRequestCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startStore());
    const HttpResult result = call(c.request);
    EXPECT_EQ(result.status, 500);
    EXPECT_EQ(faultElement(result, QStringLiteral("faultcode")), QStringLiteral("SOAP-ENV:Client"));
    EXPECT_TRUE(faultElement(result, QStringLiteral("faultstring")).contains(c.fault))
        << faultElement(result, QStringLiteral("faultstring")).toStdString();
    ASSERT_EQ(store->requests().size(), 1);
    const RecordedRequest recorded = store->requests().first();
    EXPECT_EQ(recorded.body, c.request);
    if (c.recordsOperation) {
        EXPECT_FALSE(recorded.operation.isEmpty());
    } else {
        EXPECT_TRUE(recorded.operation.isEmpty());
        EXPECT_TRUE(recorded.readError.contains(c.fault)) << recorded.readError.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, BadRequestTest,
    ::testing::Values(
        BadRequestCase{"NotXml", "<Envelope", QStringLiteral("not well-formed XML"), false},
        BadRequestCase{"NotAnEnvelope", "<Envelope xmlns=\"urn:other\"/>",
                       QStringLiteral("envelope is in the namespace \"urn:other\""), false},
        BadRequestCase{"NoBody", "<Envelope xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\"/>",
                       QStringLiteral("has no Body"), false},
        BadRequestCase{"NoCall",
                       "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body/></e:Envelope>",
                       QStringLiteral("holds no message"), false},
        BadRequestCase{"UnknownOperation", envelope(QStringLiteral("Frobnicate"), {}),
                       QStringLiteral("no operation Frobnicate"), false},
        BadRequestCase{"DanglingReference", envelope(QStringLiteral("Authenticate"), hrefPart(QStringLiteral("AuthArray"), 9)),
                       QStringLiteral("refers to #9, which it does not hold"), false},
        BadRequestCase{"ReferenceLoop",
                       envelope(QStringLiteral("Authenticate"), hrefPart(QStringLiteral("AuthArray"), 1),
                                QStringLiteral("<a id=\"1\" href=\"#2\"/><b id=\"2\" href=\"#1\"/>")),
                       QStringLiteral("refers to itself"), false},
        BadRequestCase{"MissingPart", envelope(QStringLiteral("Authenticate"), {}), QStringLiteral("AuthArray is missing"), true},
        BadRequestCase{"ArrayWhereAStringBelongs",
                       envelope(QStringLiteral("AuthorizeUser"), hrefPart(QStringLiteral("Username"), 1) +
                                                                     stringPart(QStringLiteral("Password"), kPassword),
                                arrayValue(1, {kUser})),
                       QStringLiteral("Username must be a string"), true},
        BadRequestCase{"OrderIdNotANumber",
                       envelope(QStringLiteral("GetWebOrderDataById"), stringPart(QStringLiteral("ReplySet"), QStringLiteral("seven"))),
                       QStringLiteral("not an integer"), true},
        BadRequestCase{"FilesWithoutContents",
                       filesEnvelope(QStringLiteral("UploadImage"), QStringLiteral("SavePath"), QStringLiteral("p"),
                                     {QStringLiteral("a.jpg"), QStringLiteral("b.jpg")}, {"a"}),
                       QStringLiteral("differ in length (2 names, 1 files)"), true},
        BadRequestCase{"FileNotBase64",
                       envelope(QStringLiteral("UploadFile"),
                                stringPart(QStringLiteral("Path"), QStringLiteral("p")) + hrefPart(QStringLiteral("Filenames"), 1) +
                                    hrefPart(QStringLiteral("DataArray"), 2),
                                arrayValue(1, {QStringLiteral("a")}) + arrayValue(2, {QStringLiteral("*not base64*")})),
                       QStringLiteral("DataArray[0] is not base64"), true},
        BadRequestCase{"ConfigKeysWithoutValues",
                       configEnvelope({QStringLiteral("A"), QStringLiteral("B")}, {QStringLiteral("1")}),
                       QStringLiteral("differ in length"), true}),
    [](const ::testing::TestParamInfo<BadRequestCase>& info) { return std::string(info.param.label); });

TEST_F(WebStoreTest, OtherPathsAndMethodsAreRefusedAndRecorded)
{
    ASSERT_NO_FATAL_FAILURE(startStore());
    EXPECT_EQ(finish(post(loginEnvelope(kUser, kPassword), "/soap.asp")).status, 404);
    EXPECT_EQ(finish(network.get(request())).status, 405);
    const QList<RecordedRequest> recorded = store->requests();
    ASSERT_EQ(recorded.size(), 2);
    EXPECT_EQ(recorded[0].path, QByteArrayLiteral("/soap.asp"));
    EXPECT_TRUE(recorded[0].readError.contains(QLatin1String("no service at /soap.asp")));
    EXPECT_EQ(recorded[1].method, QByteArrayLiteral("GET"));
    EXPECT_TRUE(recorded[1].readError.contains(QLatin1String("POST")));
}

// The front host finds a store only by the exact path the store-address rule gives; every
// spelling a client would send without the rule names no store.
TEST_F(WebStoreTest, AnswersOnlyBelowItsStoreAddress)
{
    ASSERT_NO_FATAL_FAILURE(startStore());
    store->serveFactoryDefault(QStringLiteral("RMSSO/tables.xml"), "<TABLES/>");
    for (const QByteArray& path :
         {QByteArrayLiteral("/store/soap.asp"), QByteArrayLiteral("/shop.examplesoap.asp"),
          QByteArrayLiteral("/https://Shop.Example/soap.asp"), QByteArrayLiteral("/Shop.Example/store/soap.asp"),
          QByteArrayLiteral("/shop.example/soap.asp"), QByteArrayLiteral("/shop.example/store/store/soap.asp"),
          QByteArrayLiteral("/other.example/store/soap.asp"), QByteArrayLiteral("/store/go/mailengine/"),
          QByteArrayLiteral("/other.example/store/go/mailengine/")}) {
        EXPECT_EQ(finish(post(loginEnvelope(kUser, kPassword), path)).status, 404) << path.toStdString();
    }
    EXPECT_EQ(finish(network.get(request("/store/files/xml/sync_factory_defaults/RMSSO/tables.xml"))).status, 404);
    EXPECT_EQ(finish(network.get(request(store->factoryDefaultsPath() + "RMSSO/tables.xml"))).status, 200);
    EXPECT_EQ(store->callCount(Op::Authenticate), 0);

    store = std::make_unique<ReferenceWebStore>(
        ReferenceWebStore::Options{false, QStringLiteral("shop.example/web/store/")});
    store->setAccount({kUser, kPassword, QStringLiteral("Hello shop"), kAccountDocument});
    QString error;
    ASSERT_TRUE(store->start(&error)) << error.toStdString();
    EXPECT_EQ(store->servicePath(), QByteArrayLiteral("/shop.example/web/store/soap.asp"));
    EXPECT_EQ(finish(post(loginEnvelope(kUser, kPassword), "/shop.example/store/soap.asp")).status, 404);
    EXPECT_EQ(finish(post(loginEnvelope(kUser, kPassword))).status, 200);
    EXPECT_EQ(store->callCount(Op::Authenticate), 1);
}

TEST_F(WebStoreTest, RecordsMethodPathHeadersPartsAndRawBody)
{
    ASSERT_NO_FATAL_FAILURE(startStore());
    QSignalSpy recordedSignal(store.get(), &ReferenceWebStore::requestRecorded);
    // The client reaches the store through the front host, the store's address as the path.
    EXPECT_EQ(store->serviceUrl().toString(),
              QStringLiteral("https://%1/shop.example/store/soap.asp").arg(store->frontHost()));
    const QByteArray body = loginEnvelope(kUser, kPassword);
    call(body);

    ASSERT_EQ(store->requests().size(), 1);
    const RecordedRequest recorded = store->requests().first();
    EXPECT_EQ(recorded.method, QByteArrayLiteral("POST"));
    EXPECT_EQ(recorded.path, QByteArrayLiteral("/shop.example/store/soap.asp"));
    EXPECT_EQ(recorded.header("soapaction"), QByteArrayLiteral("\"urn:CartwireAction\""));
    EXPECT_EQ(recorded.header("User-Agent"), QByteArrayLiteral("Qmx Sync 1.0.0.1"));
    EXPECT_TRUE(recorded.header("Content-Type").startsWith("text/xml"));
    EXPECT_EQ(recorded.body, body);
    EXPECT_EQ(recorded.operation, QStringLiteral("Authenticate"));
    ASSERT_EQ(recorded.parts.size(), 1);
    EXPECT_EQ(itemTexts(recorded.parts.first().value), kLogin);
    EXPECT_TRUE(waitUntil([&] { return recordedSignal.size() == 1; }));
}

// --- scripts ---------------------------------------------------------------------------------

TEST_F(WebStoreTest, ScriptedAnswersApplyToTheNextCallsInOrderAndSkipTheWork)
{
    ASSERT_NO_FATAL_FAILURE(startStore());
    store->answerNext(Op::QueryDatabase, {QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("2")});
    store->answerNext(Op::QueryDatabase, {QStringLiteral("1")});
    store->answerNext(Op::ExecuteCommand, {QStringLiteral("changed status")});
    const QByteArray block = queryEnvelope({QStringLiteral("INSERT INTO a VALUES (1)"), QStringLiteral("INSERT INTO a VALUES (2)"),
                                            QStringLiteral("INSERT INTO a VALUES (3)")});

    EXPECT_EQ(itemTexts(replySet(call(block))), (QStringList{QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("2")}));
    // A reply shorter than the block, as a short reply from the store would be.
    EXPECT_EQ(itemTexts(replySet(call(block))), QStringList{QStringLiteral("1")});
    EXPECT_TRUE(store->statements().isEmpty());
    // Scripts used up: the normal answer, here the fault of a store without a database.
    const HttpResult normal = call(block);
    EXPECT_EQ(normal.status, 500);
    EXPECT_TRUE(faultElement(normal, QStringLiteral("faultstring")).contains(QLatin1String("no database")));

    const HttpResult command = call(envelope(QStringLiteral("executeCommand"), stringPart(QStringLiteral("ReplySet"), QStringLiteral("sync_finished"))));
    EXPECT_EQ(replySet(command).text(), QStringLiteral("changed status"));
}

TEST_F(WebStoreTest, ScriptedFaultIsHttp500WithASoapServerFault)
{
    ASSERT_NO_FATAL_FAILURE(startStore());
    store->faultNext(Op::Authenticate, QStringLiteral("Database offline"));
    const HttpResult fault = call(loginEnvelope(kUser, kPassword));
    EXPECT_EQ(fault.status, 500);
    EXPECT_EQ(fault.error, QNetworkReply::InternalServerError);
    EXPECT_TRUE(fault.contentType.startsWith("text/xml"));
    EXPECT_EQ(faultElement(fault, QStringLiteral("faultcode")), QStringLiteral("SOAP-ENV:Server"));
    EXPECT_EQ(faultElement(fault, QStringLiteral("faultstring")), QStringLiteral("Database offline"));

    EXPECT_EQ(itemTexts(replySet(call(loginEnvelope(kUser, kPassword)))).value(0), QStringLiteral("Y"));
}

TEST_F(WebStoreTest, StalledCallIsAnsweredOnlyWhenReleased)
{
    ASSERT_NO_FATAL_FAILURE(startStore());
    store->stallNext(Op::Authenticate);
    QNetworkReply* reply = post(loginEnvelope(kUser, kPassword));
    ASSERT_TRUE(waitUntil([&] { return store->requests().size() == 1; }));
    QTest::qWait(100);
    EXPECT_FALSE(reply->isFinished());

    store->releaseStalled();
    const HttpResult result = finish(reply);
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(itemTexts(replySet(result)).value(0), QStringLiteral("Y"));
}

TEST_F(WebStoreTest, StalledCallStillDoesItsWorkAfterTheClientGaveUp)
{
    ASSERT_NO_FATAL_FAILURE(startStore());
    store->stallNext(Op::UpdateStoreConfig);
    std::unique_ptr<QNetworkReply> reply(post(configEnvelope({QStringLiteral("CachedEnlargedImages")}, {QStringLiteral("1")})));
    ASSERT_TRUE(waitUntil([&] { return store->requests().size() == 1; }));
    reply->abort();
    EXPECT_TRUE(store->storeConfig().isEmpty());

    store->releaseStalled();
    EXPECT_TRUE(waitUntil([&] { return store->storeConfig().value(QStringLiteral("CachedEnlargedImages")) == QLatin1String("1"); }));
}

TEST_F(WebStoreTest, CutOffReplyFailsTheClientCall)
{
    ASSERT_NO_FATAL_FAILURE(startStore());
    store->cutOffNext(Op::Authenticate);
    const HttpResult result = call(loginEnvelope(kUser, kPassword));
    EXPECT_NE(result.error, QNetworkReply::NoError);

    EXPECT_EQ(itemTexts(replySet(call(loginEnvelope(kUser, kPassword)))).value(0), QStringLiteral("Y"));
}

TEST_F(WebStoreTest, CertificateOfAnUnknownCaIsRejectedByAVerifyingClient)
{
    ASSERT_NO_FATAL_FAILURE(startStore());
    ASSERT_EQ(call(loginEnvelope(kUser, kPassword)).status, 200);

    store->presentUntrustedCertificate(true);
    const HttpResult rejected = call(loginEnvelope(kUser, kPassword));
    EXPECT_EQ(rejected.error, QNetworkReply::SslHandshakeFailedError);
    EXPECT_EQ(store->requests().size(), 1);

    store->presentUntrustedCertificate(false);
    EXPECT_EQ(call(loginEnvelope(kUser, kPassword)).status, 200);
}

// --- the store's database --------------------------------------------------------------------

class WebStoreDatabaseTest : public WebStoreTest {
protected:
    void SetUp() override
    {
        QMX_REQUIRE_MARIADB();
        ASSERT_NO_FATAL_FAILURE(startStore(true));
        db = MariaDbServer::shared().open(store->databaseName(), QStringLiteral("webstore_test"));
        ASSERT_TRUE(db.isOpen()) << db.lastError().text().toStdString();
        exec(QStringLiteral("CREATE TABLE product (product_id INT PRIMARY KEY, product_name VARCHAR(50), checksum VARCHAR(40))"));
    }
    void TearDown() override
    {
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("webstore_test"));
    }
    void exec(const QString& sql)
    {
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
    }
    QStringList rows(const QString& sql)
    {
        QSqlQuery query(db);
        QStringList out;
        if (!query.exec(sql))
            ADD_FAILURE() << query.lastError().text().toStdString();
        while (query.next())
            out.append(query.value(0).toString() + QLatin1Char('|') + query.value(1).toString());
        return out;
    }
    QStringList checksums(const QStringList& request)
    {
        return itemTexts(replySet(call(arrayCall(QStringLiteral("GetTableChecksums"), QStringLiteral("ExchangeSet"), request))));
    }
    QSqlDatabase db;
};

TEST_F(WebStoreDatabaseTest, QueryDatabaseRunsEachStatementAndAnswersOneCodePerStatement)
{
    exec(QStringLiteral("INSERT INTO product VALUES (1, 'first', 'c1')"));
    const HttpResult result = call(queryEnvelope({
        QStringLiteral("INSERT INTO product (product_id,product_name,checksum) VALUES (2,'O\\'Brien','c2')"),
        QStringLiteral("INSERT INTO product (product_id,product_name,checksum) VALUES (1,'again','c9')"),
        QStringLiteral("UPDATE product SET no_such_column=1 WHERE product_id=1"),
        QStringLiteral("UPDATE product SET product_name='renamed' WHERE product_id=1"),
        QStringLiteral("DELETE FROM WebOrders WHERE order_id=1007"),
    }));
    EXPECT_EQ(itemTexts(replySet(result)), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("0"),
                                                   QStringLiteral("1"), QStringLiteral("1")}));
    // The duplicate INSERT left the existing row as it was.
    EXPECT_EQ(rows(QStringLiteral("SELECT product_name, checksum FROM product ORDER BY product_id")),
              (QStringList{QStringLiteral("renamed|c1"), QStringLiteral("O'Brien|c2")}));
    EXPECT_TRUE(store->waitingOrders().isEmpty());

    const QList<StatementResult> statements = store->statements();
    ASSERT_EQ(statements.size(), 5);
    EXPECT_TRUE(statements[1].error.contains(QLatin1String("Duplicate")));
    EXPECT_TRUE(statements[2].error.contains(QLatin1String("no_such_column")));
    EXPECT_TRUE(statements[3].error.isEmpty());
}

TEST_F(WebStoreDatabaseTest, EmptyStatementsAreDoneWithoutRunning)
{
    const HttpResult result = call(queryEnvelope(
        {QString(), QStringLiteral("INSERT INTO product (product_id,product_name,checksum) VALUES (5,'five','c5')"),
         QStringLiteral("  ")}));
    EXPECT_EQ(itemTexts(replySet(result)), (QStringList{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1")}));
    ASSERT_EQ(store->statements().size(), 1);
    EXPECT_EQ(rows(QStringLiteral("SELECT product_name, checksum FROM product")), QStringList{QStringLiteral("five|c5")});
}

TEST_F(WebStoreDatabaseTest, GetTableChecksumsPagesThroughTheTableInKeyOrder)
{
    store->setChecksumPageSize(2);
    exec(QStringLiteral("INSERT INTO product VALUES (10, 'j', 'c10'), (2, 'b', 'c2'), (9, 'i', 'c9'), (1, 'a', 'c1'), (3, 'c', NULL)"));
    const QString table = QStringLiteral("product");
    const QString key = QStringLiteral("product_id");

    QStringList page1 = checksums({table, key, QStringLiteral("1")});
    ASSERT_FALSE(page1.isEmpty());
    EXPECT_TRUE(page1.takeFirst().startsWith(QLatin1String("1=")));
    EXPECT_EQ(page1, (QStringList{QStringLiteral("1=c1"), QStringLiteral("2=c2")}));

    QStringList page2 = checksums({table, key, QStringLiteral("2")});
    ASSERT_FALSE(page2.isEmpty());
    EXPECT_TRUE(page2.takeFirst().startsWith(QLatin1String("1=")));
    EXPECT_EQ(page2, (QStringList{QStringLiteral("3="), QStringLiteral("9=c9")}));

    QStringList page3 = checksums({table, key, QStringLiteral("3")});
    ASSERT_FALSE(page3.isEmpty());
    EXPECT_TRUE(page3.takeFirst().startsWith(QLatin1String("2=")));
    EXPECT_EQ(page3, QStringList{QStringLiteral("10=c10")});

    const QStringList beyond = checksums({table, key, QStringLiteral("4")});
    ASSERT_EQ(beyond.size(), 1);
    EXPECT_TRUE(beyond.first().startsWith(QLatin1String("2=")));
}

TEST_F(WebStoreDatabaseTest, GetTableChecksumsAnswersCodeZeroForRequestsItCannotServe)
{
    const struct {
        QStringList request;
        QString message;
    } cases[] = {
        {{QStringLiteral("product"), QStringLiteral("product_id")}, QStringLiteral("expects the table, its key and a page")},
        {{QStringLiteral("product"), QStringLiteral("product_id"), QStringLiteral("0")}, QStringLiteral("invalid page number: 0")},
        {{QStringLiteral("product"), QStringLiteral("product_id"), QStringLiteral("two")}, QStringLiteral("invalid page number: two")},
        {{QStringLiteral("no_such_table"), QStringLiteral("id"), QStringLiteral("1")}, QStringLiteral("no_such_table")},
        // Names are quoted, so text from the request cannot change the query.
        {{QStringLiteral("product` WHERE 1=1 --"), QStringLiteral("product_id"), QStringLiteral("1")},
         QStringLiteral("doesn't exist")},
    };
    for (const auto& c : cases) {
        const QStringList reply = checksums(c.request);
        ASSERT_EQ(reply.size(), 1) << c.request.join(QLatin1Char(',')).toStdString();
        EXPECT_TRUE(reply.first().startsWith(QLatin1String("0="))) << reply.first().toStdString();
        EXPECT_TRUE(reply.first().contains(c.message)) << reply.first().toStdString();
    }
}

TEST_F(WebStoreTest, StoreWithoutDatabaseRefusesStatementBlocksWhole)
{
    ASSERT_NO_FATAL_FAILURE(startStore());
    const HttpResult result = call(queryEnvelope(
        {QStringLiteral("DELETE FROM WebOrders WHERE order_id=1007"), QStringLiteral("INSERT INTO product VALUES (1)")}));
    EXPECT_EQ(result.status, 500);
    EXPECT_EQ(faultElement(result, QStringLiteral("faultcode")), QStringLiteral("SOAP-ENV:Server"));
    // Not even the web-order part of the block ran.
    EXPECT_EQ(store->waitingOrders().size(), 1);
    EXPECT_TRUE(store->statements().isEmpty());
}

// --- HTTP framing ----------------------------------------------------------------------------

struct FramingCase {
    const char* label;
    QByteArray input;
    HttpRequestReader::Result result;
    int status;        // of the error response
    QByteArray body;   // of the request taken
    QByteArray rest;   // left in the buffer after a request was taken
};

void PrintTo(const FramingCase& c, std::ostream* os)
{
    *os << c.label;
}

class HttpFramingTest : public ::testing::TestWithParam<FramingCase> {};

TEST_P(HttpFramingTest, TakesCompleteRequestsAndRefusesBadOnes)
{
    const FramingCase& c = GetParam();
    const HttpRequestReader reader(HttpRequestReader::Limits{64, 10});
    QByteArray buffer = c.input;
    HttpRequest request;
    HttpResponse error;
    EXPECT_EQ(reader.take(buffer, &request, &error), c.result);
    if (c.result == HttpRequestReader::Result::Error) {
        EXPECT_EQ(error.status, c.status);
    }
    if (c.result == HttpRequestReader::Result::Request) {
        EXPECT_EQ(request.method, QByteArrayLiteral("POST"));
        EXPECT_EQ(request.path(), QByteArrayLiteral("/s"));
        EXPECT_EQ(request.body, c.body);
    }
    // Only a complete request is taken off the buffer.
    EXPECT_EQ(buffer, c.result == HttpRequestReader::Result::Request ? c.rest : c.input);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, HttpFramingTest,
    ::testing::Values(
        FramingCase{"Complete", "POST /s HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", HttpRequestReader::Result::Request, 0, "abc", {}},
        FramingCase{"PipelinedLeavesTheNext", "POST /s HTTP/1.1\r\nContent-Length: 1\r\n\r\naGET / HTTP/1.1\r\n",
                    HttpRequestReader::Result::Request, 0, "a", "GET / HTTP/1.1\r\n"},
        FramingCase{"HeadIncomplete", "POST /s HTTP/1.1\r\nContent-Le", HttpRequestReader::Result::Incomplete, 0, {}, {}},
        FramingCase{"BodyIncomplete", "POST /s HTTP/1.1\r\nContent-Length: 5\r\n\r\nab", HttpRequestReader::Result::Incomplete, 0, {}, {}},
        FramingCase{"HeadTooLarge", QByteArray("GET /") + QByteArray(80, 'a'), HttpRequestReader::Result::Error, 431, {}, {}},
        FramingCase{"BodyTooLarge", "POST /s HTTP/1.1\r\nContent-Length: 11\r\n\r\n", HttpRequestReader::Result::Error, 413, {}, {}},
        FramingCase{"Chunked", "POST /s HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", HttpRequestReader::Result::Error, 501, {}, {}},
        FramingCase{"LengthNotANumber", "POST /s HTTP/1.1\r\nContent-Length: -1\r\n\r\n", HttpRequestReader::Result::Error, 400, {}, {}},
        FramingCase{"ConflictingLengths", "POST /s HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
                    HttpRequestReader::Result::Error, 400, {}, {}},
        FramingCase{"FoldedHeader", "POST /s HTTP/1.1\r\nA: b\r\n c\r\n\r\n", HttpRequestReader::Result::Error, 400, {}, {}},
        FramingCase{"BadRequestLine", "POST\r\n\r\n", HttpRequestReader::Result::Error, 400, {}, {}},
        FramingCase{"OtherVersion", "GET / HTTP/2.0\r\n\r\n", HttpRequestReader::Result::Error, 505, {}, {}}),
    [](const ::testing::TestParamInfo<FramingCase>& info) { return std::string(info.param.label); });

TEST(HttpRequestTest, KeepAliveFollowsTheVersionAndConnectionHeader)
{
    const struct {
        QByteArray version;
        QByteArray connection;
        bool keepAlive;
    } cases[] = {
        {"HTTP/1.1", {}, true},
        {"HTTP/1.1", "Close", false},
        {"HTTP/1.0", {}, false},
        {"HTTP/1.0", "Keep-Alive", true},
    };
    for (const auto& c : cases) {
        HttpRequest request;
        request.version = c.version;
        if (!c.connection.isEmpty())
            request.headers.append({"Connection", c.connection});
        EXPECT_EQ(request.keepAlive(), c.keepAlive) << c.version.toStdString() << " " << c.connection.toStdString();
    }
}

// Reads one response off a raw socket: its status and body.
std::optional<QPair<int, QByteArray>> readResponse(QSslSocket& socket, QByteArray& buffer)
{
    const QDeadlineTimer deadline(20'000);
    while (!deadline.hasExpired()) {
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd >= 0) {
            const QByteArray head = buffer.left(headEnd);
            const qsizetype at = head.toLower().indexOf("content-length:");
            const qsizetype length = head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
            if (buffer.size() >= headEnd + 4 + length) {
                const int status = head.mid(9, 3).toInt();
                const QByteArray body = buffer.mid(headEnd + 4, length);
                buffer.remove(0, headEnd + 4 + length);
                return QPair<int, QByteArray>{status, body};
            }
        }
        if (!socket.waitForReadyRead(1000) && socket.state() != QAbstractSocket::ConnectedState)
            return std::nullopt;
        buffer += socket.readAll();
    }
    return std::nullopt;
}

TEST_F(WebStoreTest, KeepAliveConnectionAnswersPipelinedRequestsInOrder)
{
    ASSERT_NO_FATAL_FAILURE(startStore());
    QSslSocket socket;
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setCaCertificates({store->caCertificate()});
    socket.setSslConfiguration(ssl);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), store->port());
    ASSERT_TRUE(socket.waitForEncrypted(20'000)) << socket.errorString().toStdString();

    const auto httpRequest = [](const QString& command, const QByteArray& extraHeader) {
        const QByteArray body = envelope(QStringLiteral("executeCommand"), stringPart(QStringLiteral("ReplySet"), command));
        return "POST /shop.example/store/soap.asp HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeader +
               "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    socket.write(httpRequest(QStringLiteral("one"), {}) + httpRequest(QStringLiteral("two"), {}) +
                 httpRequest(QStringLiteral("three"), "Connection: close\r\n"));

    QByteArray buffer;
    for (const char* expected : {"one", "two", "three"}) {
        const auto response = readResponse(socket, buffer);
        ASSERT_TRUE(response.has_value()) << expected;
        EXPECT_EQ(response->first, 200);
        HttpResult result;
        result.body = response->second;
        EXPECT_EQ(replySet(result).text(), QLatin1String(expected));
    }
    // "Connection: close" ends the connection after its answer.
    EXPECT_TRUE(socket.state() == QAbstractSocket::UnconnectedState || socket.waitForDisconnected(20'000));
}

// --- our transport: one call, one request -------------------------------------------------

const QString kAction = QStringLiteral("urn:CartwireAction");

soap::SoapHttpSettings transportSettings(const ReferenceWebStore& store,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    soap::SoapHttpSettings settings;
    settings.timeout = timeout;
    settings.caCertificates = {store.caCertificate()};
    return settings;
}

qsizetype headerCount(const RecordedRequest& request, const QByteArray& name)
{
    return std::count_if(request.headers.begin(), request.headers.end(),
                         [&](const auto& header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
}

TEST_F(WebStoreTest, TransportSendsOnePlainHttp11PostPerCall)
{
    ASSERT_NO_FATAL_FAILURE(startStore());
    soap::SoapHttpTransport transport(transportSettings(*store), QStringLiteral("Qmx Sync 1.2.3.4"));
    transport.setTargetURL(store->serviceUrl());
    const QByteArray body = envelope(QStringLiteral("executeCommand"), stringPart(QStringLiteral("ReplySet"), QStringLiteral("ping")));

    const soap::SoapHttpReply reply = transport.post(body, kAction);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.reason, QStringLiteral("OK"));
    EXPECT_TRUE(reply.contentType.startsWith(QLatin1String("text/xml")));

    ASSERT_EQ(store->requests().size(), 1);
    const RecordedRequest recorded = store->requests().first();
    EXPECT_EQ(recorded.method, "POST");
    EXPECT_EQ(recorded.path, store->servicePath());
    EXPECT_EQ(recorded.version, "HTTP/1.1");
    EXPECT_EQ(recorded.body, body);
    for (const char* once : {"Host", "Content-Length", "Content-Type", "SOAPAction", "User-Agent", "Connection"})
        EXPECT_EQ(headerCount(recorded, once), 1) << once;
    EXPECT_EQ(recorded.header("Host"), "127.0.0.1:" + QByteArray::number(store->port()));
    EXPECT_EQ(recorded.header("Content-Length"), QByteArray::number(body.size()));
    EXPECT_EQ(recorded.header("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(recorded.header("SOAPAction"), "\"urn:CartwireAction\"");
    EXPECT_EQ(recorded.header("User-Agent"), "Qmx Sync 1.2.3.4");
    EXPECT_EQ(recorded.header("Connection"), "close");
    EXPECT_EQ(headerCount(recorded, "Transfer-Encoding"), 0);
    EXPECT_EQ(headerCount(recorded, "Expect"), 0);
}

TEST_F(WebStoreTest, KeptAliveConnectionClosedBetweenCallsStillGetsTheNextCallOnce)
{
    ASSERT_NO_FATAL_FAILURE(startStore());
    soap::SoapHttpTransport transport(transportSettings(*store));
    transport.setTargetURL(store->serviceUrl());
    const QByteArray body = envelope(QStringLiteral("executeCommand"), stringPart(QStringLiteral("ReplySet"), QStringLiteral("ping")));

    EXPECT_EQ(transport.post(body, kAction).status, 200);
    store->closeIdleConnections();
    EXPECT_EQ(transport.post(body, kAction).status, 200);

    const QList<RecordedRequest> recorded = store->requests();
    ASSERT_EQ(recorded.size(), 2);
    EXPECT_NE(recorded[0].connection, recorded[1].connection);
}

// A reply that breaks after the store ran the statements.
struct BrokenReplyCase {
    const char* label;
    void (ReferenceWebStore::*script)(CartwireOperation);
    const char* message;  // what the transport error says
};

void PrintTo(const BrokenReplyCase& c, std::ostream* os)
{
    *os << c.label;
}

class BrokenReplyTest : public WebStoreDatabaseTest, public ::testing::WithParamInterface<BrokenReplyCase> {};

// The call before the broken one is answered on a connection the store keeps alive: a
// transport that sent the block on it and, finding it broken, again on a new one would deliver
// the block twice.
TEST_P(BrokenReplyTest, FailsTheCallAndTheStoreRanTheBlockOnce)
{
    const BrokenReplyCase& c = GetParam();
    soap::SoapHttpTransport transport(transportSettings(*store, std::chrono::milliseconds(500)));
    transport.setTargetURL(store->serviceUrl());
    exec(QStringLiteral("INSERT INTO product VALUES (1, 'first', 'c')"));
    const QByteArray warmUp = queryEnvelope({QStringLiteral("UPDATE product SET product_name='first' WHERE product_id=1")});
    const QByteArray block = queryEnvelope({QStringLiteral("UPDATE product SET checksum=CONCAT(checksum, '+') WHERE product_id=1"),
                                            QStringLiteral("INSERT INTO product VALUES (2, 'second', 'c')")});
    ASSERT_EQ(transport.post(warmUp, kAction).status, 200);

    (store.get()->*c.script)(Op::QueryDatabase);
    try {
        const soap::SoapHttpReply reply = transport.post(block, kAction);
        FAIL() << "the call succeeded with HTTP " << reply.status << ": " << reply.body.toStdString();
    } catch (const soap::ESoapTransportError& e) {
        EXPECT_THAT(e.message().toStdString(), ::testing::HasSubstr(c.message));
        // The request went out whole, so the text says what that means for the shop.
        EXPECT_THAT(e.message().toStdString(),
                    ::testing::EndsWith("; the store may have run the call, and the next run settles it"));
        EXPECT_EQ(e.httpStatus(), 0);
    }
    // A stalled call does its work once the store lets it go.
    store->releaseStalled();
    ASSERT_TRUE(waitUntil([&] { return store->statements().size() == 3; }));

    ASSERT_EQ(store->requests().size(), 2);
    EXPECT_NE(store->requests()[0].connection, store->requests()[1].connection);
    EXPECT_EQ(rows(QStringLiteral("SELECT product_name, checksum FROM product ORDER BY product_id")),
              (QStringList{QStringLiteral("first|c+"), QStringLiteral("second|c")}));
    // The transport goes on with the next call.
    EXPECT_EQ(transport.post(warmUp, kAction).status, 200);
    EXPECT_EQ(store->requests().size(), 3);
}

INSTANTIATE_TEST_SUITE_P(
    EveryBreak, BrokenReplyTest,
    ::testing::Values(BrokenReplyCase{"ShortBody", &ReferenceWebStore::cutOffNext,
                                      "The reply from 127.0.0.1 was cut off (transfer closed with "},
                      BrokenReplyCase{"ChunkedBodyWithoutItsLastChunk", &ReferenceWebStore::cutOffChunksNext,
                                      "was cut off (transfer closed with outstanding read data remaining)"},
                      BrokenReplyCase{"NoReply", &ReferenceWebStore::dropNext, "failed: Empty reply from server"},
                      BrokenReplyCase{"Reset", &ReferenceWebStore::resetNext, "Connection reset by peer"},
                      BrokenReplyCase{"Stall", &ReferenceWebStore::stallNext, "No reply from 127.0.0.1 within 0.5 seconds"}),
    [](const ::testing::TestParamInfo<BrokenReplyCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace qmx::test

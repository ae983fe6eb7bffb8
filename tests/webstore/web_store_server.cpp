/*
 * Runs the HTTPS side of the reference store: it accepts connections, records each request in the
 * shared state and routes it by path and method to the mail engine, the support portal, the
 * factory-default files or the SOAP service. A SOAP call is resolved to an operation, then gets
 * either the next scripted reply or the normal answer from StoreOperations. The state is shared
 * with the test thread, so its mutex is taken in short blocks and released before anything is
 * sent. Requests told to stall are parked with their connection. listen must succeed before
 * requests can be served, and shutdown tears everything down in dependency order.
 */
#include "webstore/web_store_server.h"

#include "platform/soap/soap_envelope_reader.h"
#include "platform/soap/soap_envelope_writer.h"
#include "platform/soap/soap_errors.h"
#include "webstore/http_connection.h"
#include "webstore/store_database.h"

#include <QMutexLocker>
#include <optional>
#include <QSslServer>

namespace qmx::test {
namespace {

const QByteArray kXmlContentType = "text/xml; charset=utf-8";
// A call of this name does not identify its operation; handle takes that from the shared state.
const QString kEmptyRequestName = QStringLiteral("EmptyResponse");
const QString kCartwireNs = QStringLiteral("urn:Cartwire");

HttpResponse textResponse(int status, const QByteArray& reason, const QString& text)
{
    HttpResponse response;
    response.status = status;
    response.reason = reason;
    response.contentType = "text/plain; charset=utf-8";
    response.body = text.toUtf8() + '\n';
    return response;
}

HttpResponse faultResponse(const QString& faultCode, const QString& faultString)
{
    HttpResponse response;
    // SOAP 1.1 sends every fault with status 500.
    response.status = 500;
    response.reason = "Internal Server Error";
    response.contentType = kXmlContentType;
    // Callers pass the bare code: "Client" goes out as "SOAP-ENV:Client".
    response.body = soap::SoapEnvelopeWriter::writeFault({QStringLiteral("SOAP-ENV:") + faultCode, faultString, {}});
    return response;
}

// The service's reply: "<operation>Response" in urn:Cartwire holding the "ReplySet" part.
QByteArray replyEnvelope(CartwireOperation operation, const soap::SoapValue& reply)
{
    // GetSecureURL, for example, is answered by "GetSecureURLResponse" with an unqualified
    // "ReplySet", while GetWebOrderData gets a qualified one.
    soap::SoapMessage message{kCartwireNs, operationName(operation) + QStringLiteral("Response"), {}};
    message.parts.append({QStringLiteral("ReplySet"), qualifiesReplyPart(operation) ? kCartwireNs : QString(), reply});
    return soap::SoapEnvelopeWriter::write(message);
}

// The call the request carries, or why there is none.
std::optional<soap::SoapMessage> readCall(const QByteArray& body, QString* error)
{
    soap::SoapReadResult read = soap::SoapEnvelopeReader().read(body);
    if (!read.ok()) {
        *error = QStringLiteral("the request cannot be read: ") + read.error;
        return std::nullopt;
    }
    // A fault is a well-formed envelope, so it passes the read check and has to be turned away
    // separately.
    if (read.fault) {
        *error = QStringLiteral("the request holds a fault, not a call");
        return std::nullopt;
    }
    return std::move(read.message);
}

}  // namespace

// Opens nothing yet: the database and the listening socket are created in listen, which runs in
// the store's own thread, where their signals and children belong.
WebStoreServer::WebStoreServer(StoreState& state, Setup setup) : m_state(state), m_setup(std::move(setup)) {}

// Defined here because the header only forward-declares StoreDatabase, and unique_ptr needs the
// complete type to delete it.
WebStoreServer::~WebStoreServer() = default;

quint16 WebStoreServer::listen(QString* error)
{
    if (!m_setup.databaseName.isEmpty()) {
        m_database = std::make_unique<StoreDatabase>(m_setup.databaseName);
        if (!m_database->isOpen()) {
            *error = m_database->error();
            // The error text has to be fetched before this, as the database object that supplies
            // it goes away here.
            m_database.reset();
            return 0;
        }
    }
    // Without a database name the pointer is null and databaseProblem explains why. The operations
    // keep the raw pointer, so they must not outlive m_database.
    m_operations = std::make_unique<StoreOperations>(m_state, m_database.get(), m_setup.databaseProblem);

    m_server = new QSslServer(this);
    m_server->setSslConfiguration(m_setup.trusted);
    connect(m_server, &QSslServer::pendingConnectionAvailable, this, &WebStoreServer::acceptConnections);
    // Port 0 lets the system pick a free port, which is returned to the caller. On failure
    // m_server stays allocated until shutdown or the destruction of this object.
    if (!m_server->listen(QHostAddress::LocalHost, 0)) {
        *error = QStringLiteral("the reference web store cannot listen on 127.0.0.1: ") + m_server->errorString();
        return 0;
    }
    return m_server->serverPort();
}

void WebStoreServer::acceptConnections()
{
    // Drains the queue, since several connections may be waiting by the time the slot runs.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // The counter is raised first, so serials start at 1. Being a child of this object is what
        // lets the findChildren calls below reach the connection.
        auto* connection = new HttpConnection(qobject_cast<QSslSocket*>(socket), ++m_connections, this);
        connect(connection, &HttpConnection::requestReceived, this,
                [this, connection](const HttpRequest& request) { handle(connection, request); });
        // Deletion is deferred because the signal comes from the connection's own code. Once it is
        // gone, the QPointers in the stalled lists read null.
        connect(connection, &HttpConnection::closed, connection, &QObject::deleteLater);
    }
}

void WebStoreServer::handle(HttpConnection* connection, const HttpRequest& request)
{
    // Positional initialisation: the three empty values are operation, parts and readError, so the
    // order must follow the fields of RecordedRequest.
    RecordedRequest recorded{request.method, request.path(), request.headers, request.body, {}, {}, {},
                             request.version, connection->serial()};
    // The method is part of the match: another method on this path falls through to the checks
    // below.
    if (request.path() == m_setup.mailEnginePath && request.method == "POST") {
        record(recorded);
        answerMail(connection, request);
        return;
    }
    if (request.path() == SupportPortalService::kPath && request.method == "POST") {
        record(recorded);
        answerUpload(connection, request);
        return;
    }
    if (request.method == "GET" && request.path().startsWith(m_setup.factoryDefaultsPath)) {
        record(recorded);
        // What follows the configured prefix is the key into factoryDefaults, such as
        // "RMSSO/tables.xml".
        answerFactoryDefault(connection, QString::fromUtf8(request.path().mid(m_setup.factoryDefaultsPath.size())));
        return;
    }
    if (request.path() != m_setup.servicePath) {
        recorded.readError = QStringLiteral("no service at ") + QString::fromUtf8(request.path());
        record(recorded);
        connection->respond(textResponse(404, "Not Found", recorded.readError));
        return;
    }
    if (request.method != "POST") {
        recorded.readError = QStringLiteral("the service takes POST requests, not ") + QString::fromUtf8(request.method);
        record(recorded);
        connection->respond(textResponse(405, "Method Not Allowed", recorded.readError));
        return;
    }
    QString readError;
    const std::optional<soap::SoapMessage> call = readCall(request.body, &readError);
    std::optional<CartwireOperation> operation;
    if (call) {
        if (call->name == kEmptyRequestName) {
            // The lock ends with this block; record takes the same non-recursive mutex later and
            // would deadlock if it were still held.
            QMutexLocker lock(&m_state.mutex);
            operation = m_state.emptyRequestOperation;
        } else {
            operation = operationFromName(call->name);
        }
        if (!operation)
            readError = QStringLiteral("the service has no operation ") + call->name;
    }
    // Reached both for an unreadable envelope and for an unknown operation; readError tells which.
    // Such a request is recorded but not counted in calls.
    if (!operation) {
        recorded.readError = readError;
        record(recorded);
        connection->respond(faultResponse(QStringLiteral("Client"), readError));
        return;
    }
    recorded.operation = operationName(*operation);
    recorded.parts = call->parts;
    // Recorded before any answer is made, so a test that has its reply, or waits on a stalled
    // call, already finds the request.
    record(recorded);
    answerScripted(connection, *operation, *call);
}

// Takes the secret and the next scripted reply under the lock, works without it, then stores the
// mail before responding so that a client with its answer can rely on the record. With no response
// the connection is parked; releaseStalled does not cover these, so they stay held until the
// connection closes or shutdown.
void WebStoreServer::answerMail(HttpConnection* connection, const HttpRequest& request)
{
    QString secret;
    MailReply reply = MailReply::Accept;
    {
        QMutexLocker lock(&m_state.mutex);
        secret = m_state.mailSecret;
        if (!m_state.mailReplies.isEmpty())
            reply = m_state.mailReplies.takeFirst();
    }
    auto [mail, response] = MailEngineService::answer(request, secret, reply);
    {
        QMutexLocker lock(&m_state.mutex);
        m_state.mails.append(std::move(mail));
    }
    if (response)
        connection->respond(*response);
    else
        m_stalledMails.append(connection);
}

// Follows the same steps as answerMail. A scripted reply is used up even when the code proves
// wrong and the portal answers with its own refusal.
void WebStoreServer::answerUpload(HttpConnection* connection, const HttpRequest& request)
{
    QString authText;
    SupportReply reply = SupportReply::Accept;
    {
        QMutexLocker lock(&m_state.mutex);
        authText = m_state.supportAuthText;
        if (!m_state.supportReplies.isEmpty())
            reply = m_state.supportReplies.takeFirst();
    }
    auto [upload, response] = SupportPortalService::answer(request, authText, reply);
    {
        QMutexLocker lock(&m_state.mutex);
        m_state.supportUploads.append(std::move(upload));
    }
    if (response)
        connection->respond(*response);
    else
        m_stalledUploads.append(connection);
}

void WebStoreServer::answerFactoryDefault(HttpConnection* connection, const QString& path)
{
    // Stays empty only when the path is unknown; a stored file of zero bytes still counts as
    // content and is served.
    std::optional<QByteArray> content;
    FileReply reply = FileReply::Serve;
    {
        QMutexLocker lock(&m_state.mutex);
        if (m_state.factoryDefaults.contains(path))
            content = m_state.factoryDefaults.value(path);
        // A scripted reply is used up by a request for an unknown path too.
        if (!m_state.factoryDefaultReplies.isEmpty())
            reply = m_state.factoryDefaultReplies.takeFirst();
    }
    // Stall and ServerError apply whether or not the file exists. CutOff needs content to cut, so
    // a missing file gets the plain 404.
    switch (reply) {
    case FileReply::Stall:
        m_stalledFiles.append(connection);
        return;
    case FileReply::ServerError:
        connection->respond(textResponse(500, "Internal Server Error", QStringLiteral("cannot read ") + path));
        return;
    case FileReply::Serve:
    case FileReply::CutOff:
        break;
    }
    if (!content) {
        connection->respond(textResponse(404, "Not Found", QStringLiteral("no factory-default file ") + path));
        return;
    }
    HttpResponse response;
    response.contentType = "text/xml";
    response.body = *content;
    if (reply == FileReply::CutOff)
        connection->respondBroken(response, HttpConnection::Break::ShortBody);
    else
        connection->respond(response);
}

void WebStoreServer::record(RecordedRequest recorded)
{
    {
        QMutexLocker lock(&m_state.mutex);
        m_state.requests.append(std::move(recorded));
    }
    // Emitted after the lock is released, so a directly connected slot may take the mutex itself.
    Q_EMIT requestRecorded();
}

void WebStoreServer::answerScripted(HttpConnection* connection, CartwireOperation operation, const soap::SoapMessage& call)
{
    std::optional<ScriptedReply> script;
    {
        QMutexLocker lock(&m_state.mutex);
        // Counting and taking the script share one lock, as takeScript requires. The lock is gone
        // before the operation runs on the same state.
        ++m_state.calls[operation];
        script = m_state.takeScript(operation);
    }
    if (!script) {
        respond(connection, operation, m_operations->answer(operation, call));
        return;
    }
    switch (script->kind) {
    case ScriptedReply::Kind::WorkThenValues:
        // Only the effects on the store matter here; the answer is dropped in favour of the
        // scripted values.
        m_operations->answer(operation, call);
        [[fallthrough]];
    case ScriptedReply::Kind::Values:
        // For a single-string reply value(0) gives an empty string when the script lists no
        // values.
        respond(connection, operation,
                repliesWithArray(operation) ? arrayAnswer(script->values) : textAnswer(script->values.value(0)));
        return;
    case ScriptedReply::Kind::Fault:
        respond(connection, operation, {{}, QStringLiteral("Server"), script->faultString});
        return;
    case ScriptedReply::Kind::FaultAfterWork:
        m_operations->answer(operation, call);
        respond(connection, operation, {{}, QStringLiteral("Server"), script->faultString});
        return;
    case ScriptedReply::Kind::Stall:
        // Keeps its own copy of the call, because the reference points into handle's local
        // variable. The work is not done until releaseStalled.
        m_stalled.append({connection, operation, call});
        return;
    case ScriptedReply::Kind::CutOff:
        respondBroken(connection, operation, call, HttpConnection::Break::ShortBody);
        return;
    case ScriptedReply::Kind::ChunksCutOff:
        respondBroken(connection, operation, call, HttpConnection::Break::UnterminatedChunks);
        return;
    case ScriptedReply::Kind::Dropped:
        respondBroken(connection, operation, call, HttpConnection::Break::NoReply);
        return;
    case ScriptedReply::Kind::Reset:
        respondBroken(connection, operation, call, HttpConnection::Break::Reset);
        return;
    }
}

// Turns an answer into HTTP. A value the SOAP writer rejects with ESoapError becomes a "Server"
// fault that replaces the half-built response, so the client still gets a proper reply.
HttpResponse WebStoreServer::response(CartwireOperation operation, const ServiceAnswer& answer) const
{
    if (answer.isFault())
        return faultResponse(answer.faultCode, answer.faultString);
    HttpResponse response;
    try {
        response.contentType = kXmlContentType;
        response.body = replyEnvelope(operation, answer.reply);
    } catch (const soap::ESoapError& e) {
        response = faultResponse(QStringLiteral("Server"), QString::fromUtf8(e.what()));
    }
    return response;
}

void WebStoreServer::respond(HttpConnection* connection, CartwireOperation operation, const ServiceAnswer& answer)
{
    connection->respond(response(operation, answer));
}

void WebStoreServer::respondBroken(HttpConnection* connection, CartwireOperation operation,
                                   const soap::SoapMessage& call, HttpConnection::Break how)
{
    // The operation runs even when nothing will be sent, leaving the client unsure whether its
    // call took effect.
    connection->respondBroken(response(operation, m_operations->answer(operation, call)), how);
}

void WebStoreServer::releaseStalled()
{
    // Empties the member list before the work starts, so a request is released once. The calls are
    // worked through in the order they arrived.
    const QList<Stalled> stalled = std::exchange(m_stalled, {});
    for (const Stalled& held : stalled) {
        // Must come before the connection check, so that the work happens for clients that have
        // left as well.
        const ServiceAnswer answer = m_operations->answer(held.operation, held.call);
        if (held.connection)
            respond(held.connection, held.operation, answer);
    }
}

void WebStoreServer::presentUntrustedCertificate(bool untrusted)
{
    // A new configuration does not touch established connections, which is why they are closed
    // next. Needs the server that listen creates.
    m_server->setSslConfiguration(untrusted ? m_setup.untrusted : m_setup.trusted);
    for (HttpConnection* connection : findChildren<HttpConnection*>(Qt::FindDirectChildrenOnly))
        connection->close();
}

void WebStoreServer::closeIdleConnections()
{
    for (HttpConnection* connection : findChildren<HttpConnection*>(Qt::FindDirectChildrenOnly))
        connection->closeIfIdle();
}

void WebStoreServer::shutdown()
{
    // Held calls are dropped without their work; call releaseStalled first if it should still
    // happen.
    m_stalled.clear();
    m_stalledMails.clear();
    m_stalledUploads.clear();
    m_stalledFiles.clear();
    // Connections go before the server, because the sockets a QTcpServer hands out are created as
    // its children.
    qDeleteAll(findChildren<HttpConnection*>(Qt::FindDirectChildrenOnly));
    delete m_server;
    m_server = nullptr;
    // Goes before the database, to which it holds a raw pointer.
    m_operations.reset();
    m_database.reset();
}

}  // namespace qmx::test

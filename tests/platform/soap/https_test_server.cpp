/*
 * Serves scripted HTTP answers over TLS on a loopback port, for testing a client over a real
 * connection. Bytes are gathered for each socket until a request is complete; it is then recorded,
 * passed to the onRequest hook and answered with the next queued response. The work is driven by
 * Qt signals, so the server's thread must run an event loop.
 */
#include "https_test_server.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <optional>
#include <stdexcept>

namespace qmx::test {
namespace {
// The request in the buffer once it is complete, else nothing.
std::optional<HttpsTestServer::Request> parseRequest(const QByteArray& buffer)
{
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return std::nullopt;
    HttpsTestServer::Request request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.path = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon > 0)
            request.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    // Text that is not a number gives 0, which makes the request complete at the blank line.
    const qsizetype length = request.header("content-length").toLongLong();
    // The 4 is the blank line itself: with headerEnd 100 and a length of 20, 124 bytes are needed.
    if (buffer.size() < headerEnd + 4 + length)
        return std::nullopt;
    request.body = buffer.mid(headerEnd + 4, length);
    return request;
}
}  // namespace

HttpsTestServer::HttpsTestServer(const TestCert& certificate)
{
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setLocalCertificate(certificate.certificate());
    ssl.setPrivateKey(certificate.key());
    ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server.setSslConfiguration(ssl);
    connect(&m_server, &QSslServer::pendingConnectionAvailable, this, &HttpsTestServer::accept);
    // Port 0 lets the system pick a free port, which url() then reads back.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("test server: cannot listen on 127.0.0.1");
}

QUrl HttpsTestServer::url(const QString& path) const
{
    // The port is filled in first, so a percent sign in the path is not taken for a placeholder.
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

void HttpsTestServer::accept()
{
    // Several connections may be waiting by the time one signal is handled.
    while (m_server.hasPendingConnections()) {
        auto* socket = qobject_cast<QSslSocket*>(m_server.nextPendingConnection());
        if (!socket)
            continue;
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { receive(socket); });
        connect(socket, &QSslSocket::disconnected, this, [this, socket] {
            // The key is a bare pointer, so the entry must go before the socket is deleted.
            m_buffers.remove(socket);
            socket->deleteLater();
        });
        // Data may have arrived before readyRead was connected. If there is none, the buffer stays
        // incomplete and nothing happens.
        receive(socket);
    }
}

void HttpsTestServer::receive(QSslSocket* socket)
{
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    const std::optional<Request> request = parseRequest(buffer);
    if (!request)
        return;
    // Drops any bytes beyond the body too, so the next data starts a new request.
    buffer.clear();
    m_requests.append(*request);
    if (onRequest)
        onRequest(*request);
    Response response;
    // An unexpected request gets a 500 at once instead of leaving the client waiting.
    if (m_responses.isEmpty()) {
        response.status = 500;
        response.reason = "No scripted answer";
    } else {
        response = m_responses.takeFirst();
    }
    // A stalled response is used up from the queue, but the client gets no answer and the
    // connection stays open.
    if (!response.stall)
        answer(socket, response);
}

void HttpsTestServer::answer(QSslSocket* socket, const Response& response)
{
    // Raw bytes go out as they are, and the other fields of the response are ignored.
    if (!response.raw.isEmpty()) {
        socket->write(response.raw);
        socket->disconnectFromHost();
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + response.reason + "\r\n";
    if (!response.contentType.isEmpty())
        head += "Content-Type: " + response.contentType + "\r\n";
    // Without a declared length, the client can tell the end of the body only by the connection
    // closing.
    if (response.declareLength)
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head + response.body);
    // Qt sends what is still waiting to be written before it closes the connection.
    socket->disconnectFromHost();
}

}  // namespace qmx::test

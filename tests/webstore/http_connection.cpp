#include "webstore/http_connection.h"

#include <QTimer>

namespace qmx::test {

HttpConnection::HttpConnection(QSslSocket* socket, QObject* parent) : QObject(parent), m_socket(socket)
{
    socket->setParent(this);
    connect(socket, &QSslSocket::readyRead, this, &HttpConnection::readRequests);
    connect(socket, &QSslSocket::disconnected, this, &HttpConnection::closed);
    // Data may have arrived with the handshake, before readyRead was connected.
    QTimer::singleShot(0, this, &HttpConnection::readRequests);
}

void HttpConnection::readRequests()
{
    if (!m_socket)
        return;
    m_buffer += m_socket->readAll();
    if (m_busy)
        return;
    HttpRequest request;
    HttpResponse error;
    switch (m_reader.take(m_buffer, &request, &error)) {
    case HttpRequestReader::Result::Incomplete:
        return;
    case HttpRequestReader::Result::Error:
        m_busy = true;
        m_keepAlive = false;
        respond(error);
        return;
    case HttpRequestReader::Result::Request:
        m_busy = true;
        m_keepAlive = request.keepAlive();
        Q_EMIT requestReceived(request);
        return;
    }
}

void HttpConnection::respond(const HttpResponse& response)
{
    if (!m_socket || !m_busy)
        return;
    m_socket->write(response.head(m_keepAlive));
    m_socket->write(response.body);
    m_busy = false;
    if (!m_keepAlive) {
        close();
        return;
    }
    // A pipelined request may already wait in the buffer.
    QTimer::singleShot(0, this, &HttpConnection::readRequests);
}

void HttpConnection::respondCutOff(const HttpResponse& response)
{
    if (!m_socket || !m_busy)
        return;
    m_socket->write(response.head(true));
    m_socket->write(response.body.left(response.body.size() / 2));
    m_busy = false;
    close();
}

void HttpConnection::close()
{
    // Writes still buffered go out before the socket closes.
    if (m_socket)
        m_socket->disconnectFromHost();
}

}  // namespace qmx::test

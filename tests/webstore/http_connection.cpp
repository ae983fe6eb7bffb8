/*
 * Turns the byte stream of one socket into a strict sequence of request and answer. readRequests
 * collects bytes in m_buffer, lets m_reader take one request, sets m_busy and emits
 * requestReceived. The receiver then answers through respond or respondBroken, which do nothing
 * unless a request is open. A kept-alive respond schedules the next read; the other answers end
 * the connection.
 */
#include "webstore/http_connection.h"

#include <QTimer>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace qmx::test {

HttpConnection::HttpConnection(QSslSocket* socket, int serial, QObject* parent)
    : QObject(parent), m_socket(socket), m_serial(serial)
{
    // The socket becomes a child, so it is destroyed with this object; m_socket turns null if it
    // goes earlier.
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
    // Reading comes before the busy check: bytes that arrive during a request wait in m_buffer for
    // the read that respond schedules.
    m_buffer += m_socket->readAll();
    if (m_busy)
        return;
    HttpRequest request;
    HttpResponse error;
    switch (m_reader.take(m_buffer, &request, &error)) {
    case HttpRequestReader::Result::Incomplete:
        return;
    case HttpRequestReader::Result::Error:
        // respond ignores calls while m_busy is false, so even an error answer has to mark a
        // request as open.
        m_busy = true;
        m_keepAlive = false;
        respond(error);
        return;
    case HttpRequestReader::Result::Request:
        // Set before the signal, because a directly connected slot may call respond before emit
        // returns.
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

void HttpConnection::respondBroken(const HttpResponse& response, Break how)
{
    if (!m_socket || !m_busy)
        return;
    m_busy = false;
    const QByteArray half = response.body.left(response.body.size() / 2);
    switch (how) {
    case Break::ShortBody:
        // head() announces the full body: for 9 bytes it says 9 and 4 follow.
        m_socket->write(response.head(true) + half);
        break;
    case Break::UnterminatedChunks:
        // Chunk sizes are hexadecimal: a 40-byte body sends "14" and 20 bytes, without the closing
        // zero chunk.
        m_socket->write(response.head(true, HttpResponse::Framing::Chunked) + QByteArray::number(half.size(), 16) +
                        "\r\n" + half + "\r\n");
        break;
    case Break::NoReply:
        break;
    case Break::Reset:
        reset();
        return;
    }
    close();
}

void HttpConnection::close()
{
    // Writes still buffered go out before the socket closes.
    if (m_socket)
        m_socket->disconnectFromHost();
}

void HttpConnection::closeIfIdle()
{
    if (!m_busy)
        close();
}

void HttpConnection::reset()
{
    // With a linger time of zero, closing the socket sends RST instead of FIN.
    const linger abortive{1, 0};
    ::setsockopt(m_socket->socketDescriptor(), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive),
                 sizeof abortive);
    m_socket->abort();
}

}  // namespace qmx::test

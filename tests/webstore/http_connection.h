#pragma once

#include "webstore/http_message.h"

#include <QObject>
#include <QPointer>
#include <QSslSocket>

namespace qmx::test {

// One client connection: reads requests one at a time and writes their responses in order, so a
// request that is held back (a stall) also holds back the requests queued behind it.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    // How the answer to a request can break; each one ends the connection.
    enum class Break {
        ShortBody,           // the head and half the body that Content-Length announces
        UnterminatedChunks,  // a chunked body with half the body and no last chunk
        NoReply,             // closed without a byte of the answer
        Reset,               // reset (TCP RST) without a byte of the answer
    };

    // serial: which connection of the server's life this is.
    HttpConnection(QSslSocket* socket, int serial, QObject* parent = nullptr);

    int serial() const { return m_serial; }
    // Sends the response to the current request and goes on with the next one.
    void respond(const HttpResponse& response);
    // Answers the current request with the response broken as told, and closes.
    void respondBroken(const HttpResponse& response, Break how);
    void close();
    // Closes a kept-alive connection that waits for its next request.
    void closeIfIdle();

Q_SIGNALS:
    void requestReceived(const qmx::test::HttpRequest& request);
    void closed();

private:
    void readRequests();
    void reset();

    QPointer<QSslSocket> m_socket;
    int m_serial;
    HttpRequestReader m_reader;
    QByteArray m_buffer;
    bool m_busy = false;
    bool m_keepAlive = true;
};

}  // namespace qmx::test

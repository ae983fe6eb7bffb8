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
    explicit HttpConnection(QSslSocket* socket, QObject* parent = nullptr);

    // Sends the response to the current request and goes on with the next one.
    void respond(const HttpResponse& response);
    // Sends the head and half the body of the response, then closes: a reply cut short.
    void respondCutOff(const HttpResponse& response);
    void close();

Q_SIGNALS:
    void requestReceived(const qmx::test::HttpRequest& request);
    void closed();

private:
    void readRequests();

    QPointer<QSslSocket> m_socket;
    HttpRequestReader m_reader;
    QByteArray m_buffer;
    bool m_busy = false;
    bool m_keepAlive = true;
};

}  // namespace qmx::test

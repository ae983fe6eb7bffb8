#pragma once

#include "support/test_ca.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslServer>
#include <QUrl>
#include <functional>

namespace qmx::test {

// A scripted HTTPS server on 127.0.0.1 for transport tests. It runs on the test's thread, so
// it answers while the client under test waits in its event loop. Each connection carries one
// request; the answer closes it.
class HttpsTestServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers;  // names in lower case
        QByteArray body;

        QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    };

    struct Response {
        int status = 200;
        QByteArray reason = "OK";
        QByteArray contentType = "text/xml; charset=utf-8";
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        bool declareLength = true;  // false: the closed connection ends the body
        bool stall = false;         // never answer
        QByteArray raw;             // when set, sent as it is in place of all the above
    };

    explicit HttpsTestServer(const TestCert& certificate);

    QUrl url(const QString& path = QStringLiteral("/soap.asp")) const;

    // Answers in the order queued; with none queued a request gets a 500 reply.
    void enqueue(Response response) { m_responses.append(std::move(response)); }
    // Runs for each request after it was recorded and before it is answered.
    std::function<void(const Request&)> onRequest;

    const QList<Request>& requests() const { return m_requests; }

private:
    void accept();
    void receive(QSslSocket* socket);
    void answer(QSslSocket* socket, const Response& response);

    QSslServer m_server;
    QHash<QSslSocket*, QByteArray> m_buffers;
    QList<Response> m_responses;
    QList<Request> m_requests;
};

}  // namespace qmx::test

#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

namespace qmx::test {

struct HttpRequest {
    QByteArray method;
    QByteArray target;
    QByteArray version;  // "HTTP/1.1"
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const;  // case-insensitive; empty when missing
    QByteArray path() const;                          // the target without its query
    // HTTP/1.1 keeps the connection unless told to close; HTTP/1.0 only when asked to keep it.
    bool keepAlive() const;
};

struct HttpResponse {
    int status = 200;
    QByteArray reason = "OK";
    QByteArray contentType;
    QByteArray body;

    enum class Framing { Length, Chunked };

    // The status line, the headers (with Content-Length or Transfer-Encoding, and Connection)
    // and the blank line.
    QByteArray head(bool keepAlive, Framing framing = Framing::Length) const;
};

// Takes complete HTTP/1.1 requests off the front of a receive buffer. Bodies are framed by
// Content-Length only; chunked bodies are refused. Sizes are bounded so a broken or hostile
// client cannot make the server hold unbounded data.
class HttpRequestReader {
public:
    struct Limits {
        qsizetype maxHeadBytes = 64 * 1024;
        qsizetype maxBodyBytes = 256 * 1024 * 1024;  // an image block can be large
    };
    enum class Result { Incomplete, Request, Error };

    HttpRequestReader() : HttpRequestReader(Limits{}) {}
    explicit HttpRequestReader(Limits limits) : m_limits(limits) {}

    // On Request the request is removed from the buffer; on Error the response to send before
    // closing the connection is in *error.
    Result take(QByteArray& buffer, HttpRequest* request, HttpResponse* error) const;

private:
    Limits m_limits;
};

}  // namespace qmx::test

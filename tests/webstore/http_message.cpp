/*
 * Cuts requests out of a receive buffer and builds the heads of responses. The reader keeps no
 * parse state between calls: after Incomplete the buffer is unchanged, and the next call with more
 * bytes parses it from the start again. Checks run from the head's size through request line,
 * headers and body framing to the total length. The buffer and *request change only once a whole
 * request is there, and a failed check fills *error instead.
 */
#include "webstore/http_message.h"

namespace qmx::test {
namespace {

const QByteArray kHeadEnd = "\r\n\r\n";

HttpResponse errorResponse(int status, const QByteArray& reason, const QByteArray& detail)
{
    HttpResponse response;
    response.status = status;
    response.reason = reason;
    response.contentType = "text/plain; charset=utf-8";
    response.body = detail + '\n';
    return response;
}

bool isToken(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    // Bytes from 0x80 up fail on either kind of char: as negative values where it is signed, by
    // the second test where it is unsigned.
    for (char c : text) {
        if (c <= ' ' || c >= 127 || c == ':')
            return false;
    }
    return true;
}

bool isDecimal(const QByteArray& text)
{
    // Eighteen digits always fit a qint64, so toLongLong cannot overflow on text that passes here.
    // Signs and spaces fail too.
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

}  // namespace

QByteArray HttpRequest::header(const QByteArray& name) const
{
    // When a header is repeated, the first one in the order received wins.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QByteArray HttpRequest::path() const
{
    const qsizetype query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}

bool HttpRequest::keepAlive() const
{
    const QByteArray connection = header("Connection").toLower();
    if (version == "HTTP/1.0")
        return connection.contains("keep-alive");
    return !connection.contains("close");
}

QByteArray HttpResponse::head(bool keepAlive, Framing framing) const
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    head += "Server: qmx-reference-web-store\r\n";
    if (!contentType.isEmpty())
        head += "Content-Type: " + contentType + "\r\n";
    if (framing == Framing::Chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    head += "\r\n";
    return head;
}

HttpRequestReader::Result HttpRequestReader::take(QByteArray& buffer, HttpRequest* request,
                                                  HttpResponse* error) const
{
    const qsizetype headEnd = buffer.indexOf(kHeadEnd);
    // Without a blank line the whole buffer counts as head, so with the default limit 65537 such
    // bytes are refused and 65536 still wait for more. Once the blank line is found only the bytes
    // before it count, however much body follows.
    if (headEnd < 0 ? buffer.size() > m_limits.maxHeadBytes : headEnd > m_limits.maxHeadBytes) {
        *error = errorResponse(431, "Request Header Fields Too Large", "the request head is too large");
        return Result::Error;
    }
    if (headEnd < 0)
        return Result::Incomplete;

    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    // trimmed() drops the '\r' that splitting at '\n' leaves. Two spaces in a row yield an empty
    // fourth part, so the line is refused.
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !isToken(requestLine[0]) || requestLine[1].isEmpty()) {
        *error = errorResponse(400, "Bad Request", "malformed request line");
        return Result::Error;
    }
    if (requestLine[2] != "HTTP/1.1" && requestLine[2] != "HTTP/1.0") {
        *error = errorResponse(505, "HTTP Version Not Supported", "only HTTP/1.0 and HTTP/1.1 are served");
        return Result::Error;
    }

    HttpRequest parsed;
    parsed.method = requestLine[0];
    parsed.target = requestLine[1];
    parsed.version = requestLine[2];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        // The first colon divides the line, so "Host: a:80" gives the value "a:80". A space before
        // the colon, as in "Host : a", fails the token check.
        const qsizetype colon = line.indexOf(':');
        // Folded continuation lines start with white space and are obsolete (RFC 9112 5.2).
        if (colon <= 0 || !isToken(line.left(colon))) {
            *error = errorResponse(400, "Bad Request", "malformed header line");
            return Result::Error;
        }
        parsed.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }

    if (!parsed.header("Transfer-Encoding").isEmpty()) {
        *error = errorResponse(501, "Not Implemented", "request bodies must be sent with Content-Length");
        return Result::Error;
    }
    // Without a Content-Length the body is empty. Repeated headers must agree as numbers: 5 and 5
    // pass, 5 and 6 are refused.
    qint64 length = 0;
    bool lengthSeen = false;
    for (const auto& [name, value] : parsed.headers) {
        if (name.compare("Content-Length", Qt::CaseInsensitive) != 0)
            continue;
        // Two different lengths make the framing ambiguous: refuse rather than guess.
        if (!isDecimal(value) || (lengthSeen && value.toLongLong() != length)) {
            *error = errorResponse(400, "Bad Request", "invalid Content-Length");
            return Result::Error;
        }
        length = value.toLongLong();
        lengthSeen = true;
    }
    // Tested on the announced length, before the body has arrived, so an oversized body is never
    // waited for.
    if (length > m_limits.maxBodyBytes) {
        *error = errorResponse(413, "Content Too Large", "the request body is too large");
        return Result::Error;
    }
    // A head of 100 bytes with a length of 20 makes 100 + 4 + 20 = 124. If the buffer holds 130,
    // the last 6 stay as the start of the next request.
    const qsizetype total = headEnd + kHeadEnd.size() + length;
    if (buffer.size() < total)
        return Result::Incomplete;
    parsed.body = buffer.mid(headEnd + kHeadEnd.size(), length);
    buffer.remove(0, total);
    *request = std::move(parsed);
    return Result::Request;
}

}  // namespace qmx::test

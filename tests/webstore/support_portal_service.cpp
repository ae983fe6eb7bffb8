/*
 * Plays the support portal for one upload: it turns an HTTP request into a record of what arrived
 * and picks the reply. The query gives domain, edition and code, and the multipart body gives the
 * first part that names a file. The code is checked before the requested reply is looked at, so a
 * wrong one overrides even a stall. Nothing is kept between calls; the caller stores the record
 * and holds the connection when no response comes back.
 */
#include "webstore/support_portal_service.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QUrlQuery>

namespace qmx::test {
namespace {

HttpResponse textReply(int status, const QByteArray& reason, const QByteArray& text)
{
    HttpResponse response;
    response.status = status;
    response.reason = reason;
    response.contentType = "text/plain; charset=utf-8";
    response.body = text + "\r\n";
    return response;
}

QByteArray boundaryOf(const QByteArray& contentType)
{
    // Takes the boundary with or without quotes: both boundary=abc and boundary="abc" give abc.
    static const QRegularExpression boundary(QStringLiteral("boundary=\"?([^\";]+)\"?"));
    const QRegularExpressionMatch match = boundary.match(QString::fromLatin1(contentType));
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

QByteArray dispositionValue(const QByteArray& disposition, const QByteArray& name)
{
    // The name must follow the start or a semicolon, so asking for "name" does not match inside
    // filename="a.zip". Unquoted values are not found.
    static const QString pattern = QStringLiteral("(?:^|;)\\s*%1=\"([^\"]*)\"");
    const QRegularExpressionMatch match =
        QRegularExpression(pattern.arg(QString::fromLatin1(name))).match(QString::fromUtf8(disposition));
    return match.hasMatch() ? match.captured(1).toUtf8() : QByteArray();
}

// Fills the upload's file part from the first part of the form that names a file.
void readFilePart(const QByteArray& body, const QByteArray& boundary, RecordedUpload& upload)
{
    if (boundary.isEmpty())
        return;
    const QByteArray delimiter = "--" + boundary;
    qsizetype at = body.indexOf(delimiter);
    while (at >= 0) {
        // With boundary "b" the delimiter "--b" is 3 bytes, so a body that starts with it has its
        // first part header at 0 + 3 + 2 = 5.
        const qsizetype headStart = at + delimiter.size() + 2;  // past the line break
        const qsizetype headEnd = body.indexOf("\r\n\r\n", headStart);
        const qsizetype next = body.indexOf("\r\n" + delimiter, headStart);
        // Also ends the search at the closing delimiter, which has no further part after it. The
        // upload's file fields then stay empty.
        if (headEnd < 0 || next < 0 || headEnd > next)
            return;
        QByteArray disposition;
        QByteArray contentType;
        for (const QByteArray& line : body.mid(headStart, headEnd - headStart).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = line.left(colon).trimmed().toLower();
            if (name == "content-disposition")
                disposition = line.mid(colon + 1).trimmed();
            else if (name == "content-type")
                contentType = line.mid(colon + 1).trimmed();
        }
        if (disposition.contains("filename=")) {
            upload.fieldName = dispositionValue(disposition, "name");
            upload.fileName = QString::fromUtf8(dispositionValue(disposition, "filename"));
            upload.partContentType = contentType;
            // Skips the 4 bytes of the blank line and stops before the line break that belongs to
            // the next delimiter, so the content is byte for byte what was sent.
            upload.content = body.mid(headEnd + 4, next - headEnd - 4);
            return;
        }
        // Steps over the line break onto the delimiter itself, where the loop expects to start.
        at = next + 2;
    }
}

}  // namespace

std::pair<RecordedUpload, std::optional<HttpResponse>> SupportPortalService::answer(const HttpRequest& request,
                                                                                    const QString& authText,
                                                                                    SupportReply reply)
{
    RecordedUpload upload;
    const qsizetype queryStart = request.target.indexOf('?');
    const QUrlQuery query(queryStart < 0 ? QString() : QString::fromUtf8(request.target.mid(queryStart + 1)));
    upload.domain = query.queryItemValue(QStringLiteral("domain"));
    upload.edition = query.queryItemValue(QStringLiteral("edition"));
    upload.authCode = query.queryItemValue(QStringLiteral("authcode"));
    // The expected code is the MD5 of the shared text followed by the domain, in upper-case hex.
    // The comparison is exact, so the same digest in lower case is refused.
    upload.authCodeValid =
        upload.authCode
        == QString::fromLatin1(
            QCryptographicHash::hash((authText + upload.domain).toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
    upload.contentType = request.header("Content-Type");
    upload.userAgent = request.header("User-Agent");
    upload.bodySize = request.body.size();
    readFilePart(request.body, boundaryOf(upload.contentType), upload);

    if (!upload.authCodeValid)
        return {upload, textReply(200, "OK", "INVALID AUTHCODE")};
    switch (reply) {
    case SupportReply::Accept:
        return {upload, textReply(200, "OK", "Upload received\r\nSUCCESS")};
    case SupportReply::Reject:
        // Contains the word SUCCESS, but not as a line of its own, so a client that merely
        // searches for the word is caught out.
        return {upload, textReply(200, "OK", "UPLOAD FAILED: SUCCESS not reached")};
    case SupportReply::Refuse:
        return {upload, textReply(403, "Forbidden", "uploads are refused")};
    case SupportReply::Stall:
        break;
    }
    return {upload, std::nullopt};
}

}  // namespace qmx::test

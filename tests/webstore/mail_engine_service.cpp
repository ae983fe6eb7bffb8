/*
 * Plays the receiving end of a mail post without any state of its own. answer first records the
 * request, then recomputes the authkey from the posted data and the secret, and only for a
 * matching key lets the scripted reply choose the response. The record is returned in every case,
 * so a refused or stalled mail can still be examined.
 */
#include "webstore/mail_engine_service.h"

#include <QCryptographicHash>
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

// The value of the form's field, without percent-decoding: the client writes "+" as "%2B"
// and nothing else needs decoding in Base64.
QByteArray formField(const QByteArray& body, const QByteArray& name)
{
    for (const QByteArray& pair : body.split('&')) {
        // Only the first "=" ends the name, so Base64 padding stays: "data=QQ==" gives "QQ==".
        if (pair.startsWith(name + '='))
            return pair.mid(name.size() + 1);
    }
    return {};
}

}  // namespace

std::pair<RecordedMail, std::optional<HttpResponse>> MailEngineService::answer(const HttpRequest& request,
                                                                               const QString& secret,
                                                                               MailReply reply)
{
    RecordedMail mail{request.body, request.header("Content-Type"), request.header("User-Agent"), false, {}};
    QByteArray base64 = formField(request.body, "data");
    base64.replace("%2B", "+");
    // The hash covers the secret followed by the Base64 text, not the decoded document, so "%2B"
    // has to be turned back first. The comparison is exact: lower-case hex digits do not match.
    const QByteArray expected =
        QCryptographicHash::hash(secret.toUtf8() + base64, QCryptographicHash::Md5).toHex().toUpper();
    // Missing data is invalid even if the key matches the hash of the secret alone.
    mail.authKeyValid = !base64.isEmpty() && formField(request.body, "authkey") == expected;
    const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (decoded)
        mail.document = QString::fromUtf8(decoded.decoded);

    // Stands before the switch, so a wrong key gets this reply even when a stall is scripted. The
    // status stays 200; the leading "0" carries the failure.
    if (!mail.authKeyValid)
        return {mail, textReply(200, "OK", "0 Invalid authkey")};
    switch (reply) {
    case MailReply::Accept:
        return {mail, textReply(200, "OK", "1 OK")};
    case MailReply::Reject:
        return {mail, textReply(200, "OK", "0 rejected")};
    case MailReply::Short:
        return {mail, textReply(200, "OK", "1")};
    case MailReply::HttpError:
        return {mail, textReply(500, "Internal Server Error", "the mail engine failed")};
    case MailReply::Stall:
        break;
    }
    return {mail, std::nullopt};
}

}  // namespace qmx::test

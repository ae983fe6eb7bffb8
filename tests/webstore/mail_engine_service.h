#pragma once

#include "webstore/http_message.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace qmx::test {

// How the mail engine answers the next mail.
enum class MailReply {
    Accept,     // "1 OK"
    Reject,     // "0 " and a reason
    HttpError,  // status 500
    Short,      // "1" alone, too short to count
    Stall,      // holds the request without an answer
};

// One mail as the mail engine received it.
struct RecordedMail {
    QByteArray body;        // the form as posted
    QByteArray contentType;
    QByteArray userAgent;
    bool authKeyValid = false;
    QString document;       // the request document, decoded; empty when it cannot be
};

// The mail engine below the store's address ("go/mailengine/"): reads the form "data=...&authkey=...", checks the
// authkey against the shared secret and answers. A mail with a wrong authkey is refused with
// a failure reply whatever the script says.
class MailEngineService {
public:
    // The mail as received, and the answer; no answer for a stall.
    static std::pair<RecordedMail, std::optional<HttpResponse>> answer(const HttpRequest& request,
                                                                        const QString& secret, MailReply reply);
};

}  // namespace qmx::test

#pragma once

#include "webstore/http_message.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace qmx::test {

// How the support portal answers the next upload.
enum class SupportReply {
    Accept,  // "SUCCESS"
    Reject,  // status 200 without a line "SUCCESS"
    Refuse,  // status 403
    Stall,   // holds the request without an answer
};

// One upload as the support portal received it.
struct RecordedUpload {
    QString domain;
    QString edition;
    QString authCode;
    bool authCodeValid = false;
    QByteArray contentType;  // of the request
    QByteArray userAgent;
    qsizetype bodySize = 0;
    // The form's file part; empty names when the body holds none.
    QByteArray fieldName;
    QString fileName;
    QByteArray partContentType;
    QByteArray content;
};

// The support portal at /support/uploads/: reads the query and the multipart form and
// answers. An upload with a wrong authorisation code is never confirmed.
class SupportPortalService {
public:
    static constexpr const char* kPath = "/support/uploads/";

    // The upload as received, and the answer; no answer for a stall.
    static std::pair<RecordedUpload, std::optional<HttpResponse>> answer(const HttpRequest& request,
                                                                          const QString& authText, SupportReply reply);
};

}  // namespace qmx::test

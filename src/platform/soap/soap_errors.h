#pragma once

#include "platform/exception.h"

namespace qmx::soap {

// A web-service call failed: the request could not be written or sent, or the reply could not
// be read. The message says which.
class ESoapError : public QmxException {
public:
    explicit ESoapError(const QString& message, std::source_location where = std::source_location::current());

protected:
    ESoapError(const QString& className, const QString& message, std::source_location where);
};

// The request did not reach the server or no usable reply came back: no connection, a
// certificate that is not trusted, an HTTP error without a SOAP fault, a timeout, a reply over
// the size limit. httpStatus is 0 where no HTTP reply arrived.
class ESoapTransportError : public ESoapError {
public:
    explicit ESoapTransportError(const QString& message, int httpStatus = 0,
                                 std::source_location where = std::source_location::current());

    int httpStatus() const { return m_httpStatus; }

private:
    int m_httpStatus;
};

// The server answered with a SOAP fault; the message is its faultstring (its detail when the
// string is empty, or names the code when the fault has no text). httpStatus is the reply's status line ("HTTP 500 Internal
// Server Error") when it was not 200 OK.
class ESoapFault : public ESoapError {
public:
    ESoapFault(const QString& faultCode, const QString& faultString, const QString& faultDetail,
               const QString& httpStatus = {}, std::source_location where = std::source_location::current());

    const QString& faultCode() const { return m_faultCode; }
    const QString& faultString() const { return m_faultString; }
    const QString& faultDetail() const { return m_faultDetail; }
    const QString& httpStatus() const { return m_httpStatus; }

private:
    QString m_faultCode;
    QString m_faultString;
    QString m_faultDetail;
    QString m_httpStatus;
};

}  // namespace qmx::soap

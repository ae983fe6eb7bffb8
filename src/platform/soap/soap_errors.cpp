/*
 * Builds the exceptions of the SOAP calls: each constructor hands its class name, message text and
 * source location up to QmxException, and a fault's message is first chosen from the parts of the
 * reply.
 */
#include "platform/soap/soap_errors.h"

namespace qmx::soap {

ESoapError::ESoapError(const QString& message, std::source_location where)
    : ESoapError(QStringLiteral("ESoapError"), message, where)
{
}

// Subclasses pass their own name and the location they received; leaving out the location would
// record a line of this file instead of the caller's.
ESoapError::ESoapError(const QString& className, const QString& message, std::source_location where)
    : QmxException(className, message, where)
{
}

ESoapTransportError::ESoapTransportError(const QString& message, int httpStatus, std::source_location where)
    : ESoapError(QStringLiteral("ESoapTransportError"), message, where), m_httpStatus(httpStatus)
{
}

namespace {
// The store's own words: its fault string, or its detail when the string is empty.
QString faultMessage(const QString& faultCode, const QString& faultString, const QString& faultDetail)
{
    if (!faultString.trimmed().isEmpty())
        return faultString;
    // Reached when the fault string is empty or only blanks: "  " with the detail " No stock\n"
    // gives "No stock".
    if (!faultDetail.trimmed().isEmpty())
        return faultDetail.trimmed();
    if (!faultCode.isEmpty())
        return QStringLiteral("The server answered with the SOAP fault %1").arg(faultCode);
    return QStringLiteral("The server answered with a SOAP fault that gives neither code nor reason");
}
}  // namespace

// The base is built before the members, so the message is made from the parameters.
ESoapFault::ESoapFault(const QString& faultCode, const QString& faultString, const QString& faultDetail,
                       const QString& httpStatus, std::source_location where)
    : ESoapError(QStringLiteral("ESoapFault"), faultMessage(faultCode, faultString, faultDetail), where),
      m_faultCode(faultCode),
      m_faultString(faultString),
      m_faultDetail(faultDetail),
      m_httpStatus(httpStatus)
{
}

}  // namespace qmx::soap

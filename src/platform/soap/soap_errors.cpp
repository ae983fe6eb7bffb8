#include "platform/soap/soap_errors.h"

namespace qmx::soap {

ESoapError::ESoapError(const QString& message, std::source_location where)
    : ESoapError(QStringLiteral("ESoapError"), message, where)
{
}

ESoapError::ESoapError(const QString& className, const QString& message, std::source_location where)
    : QmxException(className, message, where)
{
}

ESoapTransportError::ESoapTransportError(const QString& message, int httpStatus, std::source_location where)
    : ESoapError(QStringLiteral("ESoapTransportError"), message, where), m_httpStatus(httpStatus)
{
}

ESoapFault::ESoapFault(const QString& faultCode, const QString& faultString, const QString& faultDetail,
                       std::source_location where)
    : ESoapError(QStringLiteral("ESoapFault"),
                 faultString.isEmpty() ? QStringLiteral("The server answered with the SOAP fault %1").arg(faultCode)
                                       : faultString,
                 where),
      m_faultCode(faultCode),
      m_faultString(faultString),
      m_faultDetail(faultDetail)
{
}

}  // namespace qmx::soap

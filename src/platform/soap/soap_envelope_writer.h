#pragma once

#include "platform/soap/soap_value.h"

#include <QByteArray>

namespace qmx::soap {

inline constexpr QLatin1StringView kEnvelopeNamespace("http://schemas.xmlsoap.org/soap/envelope/");
inline constexpr QLatin1StringView kEncodingNamespace("http://schemas.xmlsoap.org/soap/encoding/");
inline constexpr QLatin1StringView kSchemaNamespace("http://www.w3.org/2001/XMLSchema");
inline constexpr QLatin1StringView kSchemaInstanceNamespace("http://www.w3.org/2001/XMLSchema-instance");

// Writes SOAP 1.1 envelopes with section 5 encoding (RPC/encoded), UTF-8, without line breaks.
// The message element is the first body entry; every part that is an array refers by href to a
// multi-reference value that follows it in the body, an element named after the array's type
// with SOAP-ENC:arrayType. Namespaces are declared on the envelope, NS1, NS2, ... in the order
// of first use. Carriage returns are written as character references, so that they survive
// the line-end handling of XML readers.
class SoapEnvelopeWriter {
public:
    // Raises ESoapError when a text holds a character that XML cannot carry.
    static QByteArray write(const SoapMessage& message);
    static QByteArray writeFault(const SoapFaultInfo& fault);
};

}  // namespace qmx::soap

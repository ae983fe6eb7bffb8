#pragma once

#include "platform/soap/soap_envelope_reader.h"
#include "platform/soap/soap_transport.h"
#include "platform/soap/soap_value.h"

namespace qmx::soap {

// How one operation appears on the wire.
struct SoapOperation {
    QString name;  // named in errors
    QString action;
    // The request element, normally named after the operation.
    QString requestNamespace;
    QString requestName;
    // The namespace of the request's parts; kAnyNamespace writes them unqualified.
    QString inputChildrenNamespace;
    // The namespace the reply's parts must have; kAnyNamespace takes any.
    QString outputChildrenNamespace;
};

// Makes RPC/encoded calls over a transport.
class SoapClient {
public:
    explicit SoapClient(SoapTransport& transport, SoapReaderLimits limits = {});

    // Sends the parts (named, their namespace given by the operation) and returns the reply
    // part of that name. Raises ESoapFault for a fault, ESoapTransportError when no reply or
    // an HTTP error came, ESoapError for a reply that is no SOAP message or lacks the part.
    SoapValue call(const SoapOperation& operation, QList<SoapPart> parts, const QString& replyPart);

private:
    SoapTransport& m_transport;
    SoapEnvelopeReader m_reader;
};

}  // namespace qmx::soap

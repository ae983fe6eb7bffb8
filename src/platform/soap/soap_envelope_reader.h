#pragma once

#include "platform/soap/soap_transport.h"
#include "platform/soap/soap_value.h"

#include <QByteArray>
#include <optional>

namespace qmx::soap {

struct SoapReaderLimits {
    // Deepest element nesting, and longest chain of href references, that a reply may have.
    int maxDepth = 64;
    // Most values a reply may hold once its references are followed, and most elements it may
    // have. A value referred to twice counts twice although it is read and stored once; a
    // reply within the transport's 64 MB holds far fewer values unless it shares them.
    qint64 maxValues = 4LL * 1024 * 1024;
    // Most characters the texts of a reply may add up to once its references are followed, a
    // text referred to twice counting twice: as many as a reply may have bytes, so that no
    // reply stands for more text than it could carry written out.
    qint64 maxCharacters = kMaxReplyBytes;
};

// What an envelope held: its message, or a fault, or why it could not be read.
struct SoapReadResult {
    QString error;  // empty when the envelope was read
    bool stopped = false;  // the stop ended the reading; the error is its reason
    std::optional<SoapFaultInfo> fault;
    SoapMessage message;

    bool ok() const { return error.isEmpty(); }
};

// Reads SOAP 1.1 envelopes tolerantly: values given inline or as multi-reference values
// (href="#id" to an element with that id anywhere in the body), arrays recognised by their
// arrayType, their type or their child elements, xsi:nil of either schema year. Each referred
// value is read once and shared by all its references; a reference cycle is refused. Text made
// only of white space is kept. Document type declarations are refused, so no entity can
// expand. Values are built while the envelope streams in, never a document tree; its elements
// are counted before it is read and its levels as they come, so a hostile reply is refused
// before it costs more than a few times its size; so are attributes on one element and
// namespace declarations in scope, whose counts multiply the stream's work. Of a SOAP 1.2
// envelope only a fault is read; an envelope in any other namespace is refused. Never raises.
class SoapEnvelopeReader {
public:
    explicit SoapEnvelopeReader(SoapReaderLimits limits = {}) : m_limits(limits) {}

    // The charset is that of the HTTP reply's content type, if it names one; the envelope's
    // byte-order mark or declared encoding go before it. The stop is asked every few thousand
    // tokens.
    SoapReadResult read(const QByteArray& envelope, const QString& charset = {}, const ReadStop& stop = {}) const;

private:
    SoapReaderLimits m_limits;
};

}  // namespace qmx::soap

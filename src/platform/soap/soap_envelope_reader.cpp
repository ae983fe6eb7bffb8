#include "platform/soap/soap_envelope_reader.h"

#include "platform/xml_document.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNamedNodeMap>
#include <QHash>
#include <QSet>
#include <algorithm>

namespace qmx::soap {
namespace {
// Carries a reading error out of the recursion; never leaves this file.
struct ReadFailure {
    QString message;
};

QDomDocument parse(const QByteArray& envelope, int maxDepth)
{
    if (envelope.trimmed().isEmpty())
        throw ReadFailure{QStringLiteral("The reply is empty")};
    XmlParseOptions options;
    options.namespaceProcessing = true;
    options.allowDocumentType = false;
    options.maxDepth = maxDepth;
    XmlParseResult parsed = parseXmlDocument(envelope, options);
    switch (parsed.problem) {
    case XmlParseResult::Problem::None:
        return parsed.document;
    case XmlParseResult::Problem::DocumentType:
        throw ReadFailure{QStringLiteral("The reply declares a document type, which SOAP does not allow")};
    case XmlParseResult::Problem::TooDeep:
        throw ReadFailure{QStringLiteral("The reply nests elements deeper than %1 levels").arg(maxDepth)};
    case XmlParseResult::Problem::TooLarge:
        throw ReadFailure{QStringLiteral("The reply cannot be read: %1").arg(parsed.error)};
    case XmlParseResult::Problem::Malformed:
        break;
    }
    throw ReadFailure{QStringLiteral("The reply is not well-formed XML: %1 (line %2, column %3)")
                          .arg(parsed.error)
                          .arg(parsed.line)
                          .arg(parsed.column)};
}

// The value of the schema-instance attribute of that local name (1999 or 2001 namespace).
QString instanceAttribute(const QDomElement& element, const QString& localName)
{
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomNode attribute = attributes.item(i);
        if (attribute.localName() == localName && attribute.namespaceURI().endsWith(QLatin1String("XMLSchema-instance")))
            return attribute.nodeValue();
    }
    return {};
}

QString arrayTypeAttribute(const QDomElement& element)
{
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomNode attribute = attributes.item(i);
        if (attribute.localName() == QLatin1String("arrayType"))
            return attribute.nodeValue();
    }
    return {};
}

// "xsd:string" -> "string"; "xsd:string[4]" -> "string".
QString localTypeName(const QString& qualifiedName)
{
    QString name = qualifiedName.section(QLatin1Char(':'), -1);
    const qsizetype bracket = name.indexOf(QLatin1Char('['));
    return bracket < 0 ? name : name.left(bracket);
}

QDomElement firstChildNamed(const QDomElement& parent, const QString& localName)
{
    for (QDomElement child = parent.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (child.localName() == localName)
            return child;
    }
    return {};
}

// A value read, with the number of values it holds (itself included, shared ones counted at
// every reference) and how many levels it reaches below the element it was read from.
struct ReadValue {
    SoapValue value;
    qint64 count = 1;
    int height = 0;
};

class ValueReader {
public:
    ValueReader(const QDomElement& body, const SoapReaderLimits& limits) : m_limits(limits) { index(body); }

    ReadValue read(const QDomElement& element, int depth)
    {
        if (depth > m_limits.maxDepth)
            throw ReadFailure{QStringLiteral("The reply's references nest deeper than %1 levels").arg(m_limits.maxDepth)};
        const QString href = element.attribute(QStringLiteral("href"));
        if (!href.isEmpty())
            return resolve(href, depth);
        const QString nil = instanceAttribute(element, QStringLiteral("nil"))
                            + instanceAttribute(element, QStringLiteral("null"));
        if (nil == QLatin1String("true") || nil == QLatin1String("1"))
            return {};
        const QString type = localTypeName(instanceAttribute(element, QStringLiteral("type")));
        const QString arrayType = arrayTypeAttribute(element);
        if (!arrayType.isEmpty() || type == QLatin1String("Array") || !element.firstChildElement().isNull()) {
            ReadValue array;
            QList<SoapValue> items;
            for (QDomElement item = element.firstChildElement(); !item.isNull(); item = item.nextSiblingElement()) {
                ReadValue read = this->read(item, depth + 1);
                array.count = counted(array.count + read.count);
                array.height = std::max(array.height, read.height + 1);
                items.append(std::move(read.value));
            }
            array.value = SoapValue::array(std::move(items), localTypeName(arrayType));
            return array;
        }
        return {SoapValue::scalar(element.text(), type.isEmpty() ? QStringLiteral("string") : type)};
    }

    // The count of values, refused when it is over the limit.
    qint64 counted(qint64 count) const
    {
        if (count > m_limits.maxValues)
            throw ReadFailure{QStringLiteral("The reply holds more than %1 values once its references are followed")
                                  .arg(m_limits.maxValues)};
        return count;
    }

private:
    void index(const QDomElement& parent)
    {
        for (QDomElement child = parent.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
            const QString id = child.attribute(QStringLiteral("id"));
            if (!id.isEmpty() && !m_ids.contains(id))
                m_ids.insert(id, child);
            index(child);
        }
    }

    // Each target is read once; later references share the value, so a reply whose references
    // fan out costs what it holds, not what it expands to.
    ReadValue resolve(const QString& href, int depth)
    {
        if (!href.startsWith(QLatin1Char('#')))
            throw ReadFailure{QStringLiteral("The reply refers to a value outside itself (%1)").arg(href)};
        const QString id = href.mid(1);
        if (const auto known = m_resolved.constFind(id); known != m_resolved.cend()) {
            if (depth + known->height > m_limits.maxDepth)
                throw ReadFailure{
                    QStringLiteral("The reply's references nest deeper than %1 levels").arg(m_limits.maxDepth)};
            return *known;
        }
        const QDomElement target = m_ids.value(id);
        if (target.isNull())
            throw ReadFailure{QStringLiteral("The reply refers to %1, which it does not hold").arg(href)};
        if (m_resolving.contains(id))
            throw ReadFailure{QStringLiteral("A value of the reply refers to itself (%1)").arg(href)};
        m_resolving.insert(id);
        ReadValue value = read(target, depth + 1);
        m_resolving.remove(id);
        ++value.height;
        m_resolved.insert(id, value);
        return value;
    }

    const SoapReaderLimits& m_limits;
    QHash<QString, QDomElement> m_ids;
    QSet<QString> m_resolving;
    QHash<QString, ReadValue> m_resolved;
};

SoapFaultInfo readFault(const QDomElement& fault)
{
    return {firstChildNamed(fault, QStringLiteral("faultcode")).text().trimmed(),
            firstChildNamed(fault, QStringLiteral("faultstring")).text(),
            firstChildNamed(fault, QStringLiteral("detail")).text().trimmed()};
}

// The RPC element: the first body entry that is no multi-reference value.
QDomElement messageElement(const QDomElement& body)
{
    for (QDomElement child = body.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (!child.hasAttribute(QStringLiteral("id")))
            return child;
    }
    throw ReadFailure{QStringLiteral("The SOAP body holds no message")};
}

SoapReadResult readEnvelope(const QByteArray& envelope, const SoapReaderLimits& limits)
{
    const QDomDocument document = parse(envelope, limits.maxDepth);
    const QDomElement root = document.documentElement();
    if (root.localName() != QLatin1String("Envelope"))
        throw ReadFailure{QStringLiteral("The reply is not a SOAP envelope (its root element is %1)").arg(root.tagName())};
    const QDomElement body = firstChildNamed(root, QStringLiteral("Body"));
    if (body.isNull())
        throw ReadFailure{QStringLiteral("The SOAP envelope has no Body")};

    SoapReadResult result;
    const QDomElement first = body.firstChildElement();
    if (first.localName() == QLatin1String("Fault")) {
        result.fault = readFault(first);
        return result;
    }
    const QDomElement message = messageElement(body);
    result.message.namespaceUri = message.namespaceURI();
    result.message.name = message.localName();
    ValueReader values(body, limits);
    qint64 count = 0;
    for (QDomElement part = message.firstChildElement(); !part.isNull(); part = part.nextSiblingElement()) {
        ReadValue read = values.read(part, 0);
        count = values.counted(count + read.count);
        result.message.parts.append({part.localName(), part.namespaceURI(), std::move(read.value)});
    }
    return result;
}
}  // namespace

SoapReadResult SoapEnvelopeReader::read(const QByteArray& envelope) const
{
    try {
        return readEnvelope(envelope, m_limits);
    } catch (const ReadFailure& failure) {
        SoapReadResult result;
        result.error = failure.message;
        return result;
    }
}

}  // namespace qmx::soap

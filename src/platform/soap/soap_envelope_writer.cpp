#include "platform/soap/soap_envelope_writer.h"

#include "platform/soap/soap_errors.h"

#include <QStringList>
#include <QXmlStreamWriter>

namespace qmx::soap {
namespace {
const QString kItem = QStringLiteral("item");

QString typeQName(const QString& xsdType)
{
    return QStringLiteral("xsd:") + xsdType;
}

// XML readers turn a carriage return in text into a line feed; a character reference keeps it.
void writeText(QXmlStreamWriter& xml, const QString& text)
{
    if (!text.contains(QLatin1Char('\r'))) {
        if (!text.isEmpty())
            xml.writeCharacters(text);
        return;
    }
    const QStringList lines = text.split(QLatin1Char('\r'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            xml.writeEntityReference(QStringLiteral("#13"));
        if (!lines.at(i).isEmpty())
            xml.writeCharacters(lines.at(i));
    }
}

class EnvelopeBuilder {
public:
    // Opens the envelope and its body, declaring the namespaces.
    explicit EnvelopeBuilder(const QStringList& namespaces)
    {
        m_xml.writeStartDocument();
        m_xml.writeNamespace(kEnvelopeNamespace, QStringLiteral("SOAP-ENV"));
        m_xml.writeNamespace(kEncodingNamespace, QStringLiteral("SOAP-ENC"));
        m_xml.writeNamespace(kSchemaNamespace, QStringLiteral("xsd"));
        m_xml.writeNamespace(kSchemaInstanceNamespace, QStringLiteral("xsi"));
        for (qsizetype i = 0; i < namespaces.size(); ++i)
            m_xml.writeNamespace(namespaces.at(i), QStringLiteral("NS%1").arg(i + 1));
        m_xml.writeStartElement(kEnvelopeNamespace, QStringLiteral("Envelope"));
        m_xml.writeAttribute(kEnvelopeNamespace, QStringLiteral("encodingStyle"), kEncodingNamespace);
        m_xml.writeStartElement(kEnvelopeNamespace, QStringLiteral("Body"));
    }

    QByteArray finish()
    {
        m_xml.writeEndDocument();
        if (m_xml.hasError())
            throw ESoapError(QStringLiteral("The message holds a character that XML cannot carry"));
        return m_out;
    }

    void message(const SoapMessage& message)
    {
        QList<const SoapValue*> multiRefs;
        m_xml.writeStartElement(message.namespaceUri, message.name);
        for (const SoapPart& part : message.parts) {
            if (part.value.kind() == SoapValue::Kind::Array) {
                multiRefs.append(&part.value);
                m_xml.writeEmptyElement(part.namespaceUri, part.name);
                m_xml.writeAttribute(QStringLiteral("href"), QStringLiteral("#id%1").arg(multiRefs.size()));
            } else {
                m_xml.writeStartElement(part.namespaceUri, part.name);
                valueContent(part.value);
                m_xml.writeEndElement();
            }
        }
        m_xml.writeEndElement();
        for (qsizetype i = 0; i < multiRefs.size(); ++i) {
            const SoapValue& array = *multiRefs.at(i);
            if (array.arrayType().name.isEmpty())
                m_xml.writeStartElement(kEncodingNamespace, QStringLiteral("Array"));
            else
                m_xml.writeStartElement(array.arrayType().namespaceUri, array.arrayType().name);
            m_xml.writeAttribute(QStringLiteral("id"), QStringLiteral("id%1").arg(i + 1));
            valueContent(array);
            m_xml.writeEndElement();
        }
    }

    void fault(const SoapFaultInfo& fault)
    {
        m_xml.writeStartElement(kEnvelopeNamespace, QStringLiteral("Fault"));
        m_xml.writeTextElement(QStringLiteral("faultcode"), fault.code);
        m_xml.writeStartElement(QStringLiteral("faultstring"));
        writeText(m_xml, fault.string);
        m_xml.writeEndElement();
        if (!fault.detail.isEmpty()) {
            m_xml.writeStartElement(QStringLiteral("detail"));
            writeText(m_xml, fault.detail);
            m_xml.writeEndElement();
        }
        m_xml.writeEndElement();
    }

private:
    // The type attributes and content of a value whose start tag is open.
    void valueContent(const SoapValue& value)
    {
        switch (value.kind()) {
        case SoapValue::Kind::Nil:
            m_xml.writeAttribute(kSchemaInstanceNamespace, QStringLiteral("nil"), QStringLiteral("true"));
            break;
        case SoapValue::Kind::Scalar:
            m_xml.writeAttribute(kSchemaInstanceNamespace, QStringLiteral("type"), typeQName(value.xsdType()));
            writeText(m_xml, value.text());
            break;
        case SoapValue::Kind::Array:
            m_xml.writeAttribute(kSchemaInstanceNamespace, QStringLiteral("type"), QStringLiteral("SOAP-ENC:Array"));
            m_xml.writeAttribute(kEncodingNamespace, QStringLiteral("arrayType"),
                                 QStringLiteral("%1[%2]").arg(typeQName(value.xsdType())).arg(value.items().size()));
            for (const SoapValue& item : value.items()) {
                m_xml.writeStartElement(kItem);
                valueContent(item);
                m_xml.writeEndElement();
            }
            break;
        }
    }

    QByteArray m_out;
    QXmlStreamWriter m_xml{&m_out};
};

void addNamespace(QStringList& namespaces, const QString& uri)
{
    if (!uri.isEmpty() && !namespaces.contains(uri))
        namespaces.append(uri);
}
}  // namespace

QByteArray SoapEnvelopeWriter::write(const SoapMessage& message)
{
    QStringList namespaces;
    addNamespace(namespaces, message.namespaceUri);
    for (const SoapPart& part : message.parts)
        addNamespace(namespaces, part.namespaceUri);
    for (const SoapPart& part : message.parts) {
        if (part.value.kind() == SoapValue::Kind::Array)
            addNamespace(namespaces, part.value.arrayType().namespaceUri);
    }
    EnvelopeBuilder builder(namespaces);
    builder.message(message);
    return builder.finish();
}

QByteArray SoapEnvelopeWriter::writeFault(const SoapFaultInfo& fault)
{
    EnvelopeBuilder builder({});
    builder.fault(fault);
    return builder.finish();
}

}  // namespace qmx::soap

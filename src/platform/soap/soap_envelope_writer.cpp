#include "platform/soap/soap_envelope_writer.h"

#include "platform/soap/soap_errors.h"

#include <QBuffer>
#include <QStringEncoder>
#include <QStringList>
#include <QXmlStreamWriter>

#include <algorithm>
#include <array>

namespace qmx::soap {
namespace {
const QString kItem = QStringLiteral("item");
// The type attribute by the prefix the envelope declares for its namespace: the writer looks a
// namespace up among the declarations for every attribute given by its URI.
const QString kTypeAttribute = QStringLiteral("xsi:type");

QString typeQName(const QString& xsdType)
{
    return QStringLiteral("xsd:") + xsdType;
}

// The ASCII characters character data carries as they are.
constexpr std::array<bool, 0x80> kPlainAscii = [] {
    std::array<bool, 0x80> plain{};
    for (char16_t code = 0x20; code < 0x80; ++code)
        plain[code] = code != u'<' && code != u'>' && code != u'&' && code != u'"';
    plain[u'\t'] = plain[u'\n'] = true;
    return plain;
}();

// Where the run of plain ASCII characters from `from` on ends: most of a statement is one.
const char16_t* plainAsciiEnd(const char16_t* from, const char16_t* end)
{
    while (from != end && *from < 0x80 && kPlainAscii[*from])
        ++from;
    return from;
}

// Appends the text as XML character data in UTF-8, the escapes being those QXmlStreamWriter
// writes; a carriage return becomes a character reference, since XML readers turn it into a line
// feed. False when the text holds a character XML cannot carry (a control character, U+FFFE,
// U+FFFF, half a surrogate pair). The plain runs go to the encoder whole: a statement is long, and
// QXmlStreamWriter copies text one character at a time.
bool appendCharacterData(QByteArray& out, QStringEncoder& utf8, QStringView text)
{
    qsizetype run = 0;
    const auto flush = [&](qsizetype end) {
        if (end == run)
            return;
        const QStringView plain = text.sliced(run, end - run);
        const qsizetype size = out.size();
        out.resize(size + utf8.requiredSpace(plain.size()));
        char* const written = utf8.appendToBuffer(out.data() + size, plain);
        out.truncate(written - out.constData());
    };
    const char16_t* const units = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i) {
        i = plainAsciiEnd(units + i, units + text.size()) - units;
        if (i == text.size())
            break;
        const char16_t code = units[i];
        if (code < 0x80 ? kPlainAscii[code] : code < 0xD800 || (code >= 0xE000 && code < 0xFFFE))
            continue;
        if (QChar::isHighSurrogate(code) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        const char* escape = nullptr;
        switch (code) {
        case u'<':
            escape = "&lt;";
            break;
        case u'>':
            escape = "&gt;";
            break;
        case u'&':
            escape = "&amp;";
            break;
        case u'"':
            escape = "&quot;";
            break;
        case u'\r':
            escape = "&#13;";
            break;
        default:
            return false;
        }
        flush(i);
        out += escape;
        run = i + 1;
    }
    flush(text.size());
    return true;
}

// Whether a type name stands in an attribute as it is: letters, digits and "_", "-", ".".
bool isPlainName(QStringView name)
{
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.');
    });
}

class EnvelopeBuilder {
public:
    // Opens the envelope and its body, declaring the namespaces.
    explicit EnvelopeBuilder(const QStringList& namespaces)
    {
        m_device.open(QIODevice::WriteOnly);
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
        if (m_xml.hasError() || m_refused)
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
        writeText(fault.string);
        m_xml.writeEndElement();
        if (!fault.detail.isEmpty()) {
            m_xml.writeStartElement(QStringLiteral("detail"));
            writeText(fault.detail);
            m_xml.writeEndElement();
        }
        m_xml.writeEndElement();
    }

private:
    // The text of the element whose start tag is open. Nothing for an empty text, so that the
    // element stays empty ("<item .../>").
    void writeText(const QString& text)
    {
        if (text.isEmpty())
            return;
        // An empty text makes the writer close the start tag; the escaped text then follows it
        // on the same device.
        m_xml.writeCharacters(QString());
        m_text.truncate(0);
        if (!appendCharacterData(m_text, m_utf8, text))
            m_refused = true;
        m_device.write(m_text);
    }

    // An array's scalar item (a statement, a reply), written whole as the writer writes it: for
    // the writer, its tags and type attribute cost more than the text of a statement. The
    // array's start tag is closed.
    void scalarItem(const SoapValue& item)
    {
        m_text.truncate(0);
        m_text += "<item xsi:type=\"xsd:";
        appendCharacterData(m_text, m_utf8, item.xsdType());  // a plain name, as it is
        if (item.text().isEmpty()) {
            m_text += "\"/>";
        } else {
            m_text += "\">";
            if (!appendCharacterData(m_text, m_utf8, item.text()))
                m_refused = true;
            m_text += "</item>";
        }
        m_device.write(m_text);
    }

    // The type attributes and content of a value whose start tag is open.
    void valueContent(const SoapValue& value)
    {
        switch (value.kind()) {
        case SoapValue::Kind::Nil:
            m_xml.writeAttribute(kSchemaInstanceNamespace, QStringLiteral("nil"), QStringLiteral("true"));
            break;
        case SoapValue::Kind::Scalar:
            m_xml.writeAttribute(kTypeAttribute, typeQName(value.xsdType()));
            writeText(value.text());
            break;
        case SoapValue::Kind::Array:
            m_xml.writeAttribute(kSchemaInstanceNamespace, QStringLiteral("type"), QStringLiteral("SOAP-ENC:Array"));
            m_xml.writeAttribute(kEncodingNamespace, QStringLiteral("arrayType"),
                                 QStringLiteral("%1[%2]").arg(typeQName(value.xsdType())).arg(value.items().size()));
            for (qsizetype i = 0; i < value.items().size(); ++i) {
                const SoapValue& item = value.items().at(i);
                if (item.kind() == SoapValue::Kind::Scalar && isPlainName(item.xsdType())) {
                    // An empty text makes the writer close the array's start tag, once.
                    if (i == 0)
                        m_xml.writeCharacters(QString());
                    scalarItem(item);
                    continue;
                }
                m_xml.writeStartElement(kItem);
                valueContent(item);
                m_xml.writeEndElement();
            }
            break;
        }
    }

    QByteArray m_out;
    QBuffer m_device{&m_out};
    QXmlStreamWriter m_xml{&m_device};
    QStringEncoder m_utf8{QStringEncoder::Utf8, QStringConverter::Flag::Stateless};
    QByteArray m_text;  // the escaped text of one element, keeping its room
    bool m_refused = false;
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

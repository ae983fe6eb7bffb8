#include "platform/xml_document.h"

#include <QDomElement>
#include <QXmlStreamReader>
#include <type_traits>

namespace qmx {
namespace {

// Carries a refusal out of the token loop; never leaves this file.
struct Refusal {
    XmlParseResult::Problem problem;
    QString message;
};

QString declaration(const QXmlStreamReader& reader)
{
    QString text = QStringLiteral("version='%1'").arg(reader.documentVersion());
    if (!reader.documentEncoding().isEmpty())
        text += QStringLiteral(" encoding='%1'").arg(reader.documentEncoding());
    if (reader.isStandaloneDocument())
        text += QStringLiteral(" standalone='yes'");
    return text;
}

class DomBuilder {
public:
    DomBuilder(QXmlStreamReader& reader, const XmlParseOptions& options) : m_reader(reader), m_options(options)
    {
        m_reader.setNamespaceProcessing(options.namespaceProcessing);
    }

    QDomDocument build()
    {
        while (!m_reader.atEnd()) {
            switch (m_reader.readNext()) {
            case QXmlStreamReader::StartDocument:
                if (!m_reader.documentVersion().isEmpty())
                    append(m_document.createProcessingInstruction(QStringLiteral("xml"), declaration(m_reader)));
                break;
            case QXmlStreamReader::DTD:
                if (!m_options.allowDocumentType)
                    throw Refusal{XmlParseResult::Problem::DocumentType,
                                  QStringLiteral("the document declares a document type, which is not allowed here")};
                break;
            case QXmlStreamReader::StartElement:
                startElement();
                break;
            case QXmlStreamReader::EndElement:
                m_current = m_current.parentNode();
                --m_depth;
                break;
            case QXmlStreamReader::Characters:
                // Blanks outside the root element are no content; the DOM cannot hold them there.
                if (m_depth > 0)
                    append(m_reader.isCDATA() ? QDomNode(m_document.createCDATASection(m_reader.text().toString()))
                                              : QDomNode(m_document.createTextNode(m_reader.text().toString())));
                break;
            case QXmlStreamReader::Comment:
                append(m_document.createComment(m_reader.text().toString()));
                break;
            case QXmlStreamReader::ProcessingInstruction:
                append(m_document.createProcessingInstruction(m_reader.processingInstructionTarget().toString(),
                                                              m_reader.processingInstructionData().toString()));
                break;
            case QXmlStreamReader::EntityReference:
                throw Refusal{XmlParseResult::Problem::Malformed,
                              QStringLiteral("the entity &%1; is not declared").arg(m_reader.name())};
            default:
                break;
            }
        }
        if (m_reader.hasError())
            throw Refusal{XmlParseResult::Problem::Malformed, m_reader.errorString()};
        return m_document;
    }

private:
    void append(const QDomNode& node)
    {
        (m_current.isNull() ? QDomNode(m_document) : m_current).appendChild(node);
    }

    void startElement()
    {
        if (++m_depth > m_options.maxDepth)
            throw Refusal{XmlParseResult::Problem::TooDeep,
                          QStringLiteral("elements are nested more than %1 levels deep").arg(m_options.maxDepth)};
        const bool namespaces = m_options.namespaceProcessing;
        QDomElement element = namespaces ? m_document.createElementNS(m_reader.namespaceUri().toString(),
                                                                      m_reader.qualifiedName().toString())
                                         : m_document.createElement(m_reader.qualifiedName().toString());
        for (const QXmlStreamAttribute& attribute : m_reader.attributes()) {
            if (namespaces)
                element.setAttributeNS(attribute.namespaceUri().toString(), attribute.qualifiedName().toString(),
                                       attribute.value().toString());
            else
                element.setAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
        }
        append(element);
        m_current = element;
    }

    QXmlStreamReader& m_reader;
    const XmlParseOptions& m_options;
    QDomDocument m_document;
    QDomNode m_current;  // null at document level
    int m_depth = 0;
};

template <typename Content>
XmlParseResult parse(const Content& content, const XmlParseOptions& options)
{
    XmlParseResult result;
    if (content.size() > options.maxSize) {
        result.problem = XmlParseResult::Problem::TooLarge;
        result.error = QStringLiteral("the document is larger than %1 %2")
                           .arg(options.maxSize)
                           .arg(std::is_same_v<Content, QString> ? QStringLiteral("characters") : QStringLiteral("bytes"));
        return result;
    }
    QXmlStreamReader reader(content);
    try {
        result.document = DomBuilder(reader, options).build();
    } catch (const Refusal& refusal) {
        result.problem = refusal.problem;
        result.error = refusal.message;
        result.line = reader.lineNumber();
        result.column = reader.columnNumber();
    }
    return result;
}

}  // namespace

XmlParseResult parseXmlDocument(const QByteArray& bytes, const XmlParseOptions& options)
{
    return parse(bytes, options);
}

XmlParseResult parseXmlDocument(const QString& text, const XmlParseOptions& options)
{
    return parse(text, options);
}

}  // namespace qmx

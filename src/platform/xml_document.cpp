#include "platform/xml_document.h"

#include "platform/xml_markup_scan.h"

#include <QDomElement>
#include <QStringDecoder>
#include <QVarLengthArray>
#include <algorithm>
#include <tuple>
#include <utility>

namespace qmx {
namespace {

QString declaration(const QXmlStreamReader& reader)
{
    QString text = QStringLiteral("version='%1'").arg(reader.documentVersion());
    if (!reader.documentEncoding().isEmpty())
        text += QStringLiteral(" encoding='%1'").arg(reader.documentEncoding());
    if (reader.isStandaloneDocument())
        text += QStringLiteral(" standalone='yes'");
    return text;
}

// Encoded input reaches the stream in pieces of this size.
constexpr qsizetype kInputPiece = 1024 * 1024;

// Whether a processing instruction, written as the DOM writes it, reads back as itself. The
// stream accepts some that it refuses once a blank stands between target and data.
bool readsBack(const QString& target, const QString& data)
{
    QXmlStreamReader probe(QStringLiteral("<?%1 %2?><r/>").arg(target, data));
    probe.readNext();  // StartDocument
    return probe.readNext() == QXmlStreamReader::ProcessingInstruction && probe.processingInstructionTarget() == target
           && (probe.readNext(), !probe.hasError());
}

// The stream's message for an error of this input, in the words it uses (translated or not).
QString streamErrorFor(const QByteArray& input)
{
    QXmlStreamReader probe(input);
    while (!probe.atEnd())
        probe.readNext();
    return probe.errorString();
}

const QString& encodingErrorMessage()
{
    static const QString message = streamErrorFor(QByteArray("<a>\xff</a>"));
    return message;
}

// It shows the NUL as nothing: "Unexpected ''."
const QString& nulErrorMessage()
{
    static const QString message = streamErrorFor(QByteArray("<a>\0</a>", 8));
    return message;
}

// The line and column of a position as the stream counts them: lines end at LF, CR LF or a
// lone CR; the column is in code units of the input.
template <typename Text>
std::pair<qint64, qint64> positionOf(Text text, qsizetype at)
{
    qint64 line = 1;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < at; ++i) {
        const auto c = text[i];
        if (c == u'\n' || (c == u'\r' && (i + 1 == at || text[i + 1] != u'\n'))) {
            ++line;
            lineStart = i + 1;
        }
    }
    return {line, at - lineStart};
}

// Whether each '<' byte of the document is the character '<' and each ASCII letter byte a
// letter: so in UTF-8 and the single-byte encodings, but not in UTF-16, UTF-32 or multi-byte
// encodings such as Shift_JIS or ISO-2022-JP. The stream itself takes UTF-16 and UTF-32
// from a byte-order mark or a first '<', and any other encoding from the declaration.
bool countableAsBytes(std::optional<QStringConverter::Encoding> shown, const std::optional<QString>& declared)
{
    if ((shown && *shown != QStringConverter::Utf8) || !declared)
        return false;
    const QString& encoding = *declared;
    const auto is = [&encoding](const char* name) {
        return encoding.compare(QLatin1StringView(name), Qt::CaseInsensitive) == 0;
    };
    const auto startsAs = [&encoding](const char* name) {
        return encoding.startsWith(QLatin1StringView(name), Qt::CaseInsensitive);
    };
    return encoding.isEmpty() || is("UTF-8") || is("US-ASCII") || startsAs("ISO-8859-") || startsAs("windows-125");
}

// The encoding of that name among those Qt decodes itself (UTF-8, UTF-16, UTF-32, Latin-1).
std::optional<QStringConverter::Encoding> builtInEncoding(const QString& name)
{
    return QStringConverter::encodingForName(name.toLatin1().constData());
}

// Whether the declared encoding is the one that a byte-order mark or the first characters
// show; "UTF-16" and "UTF-32" without a byte order name either order.
bool declares(const QString& declared, QStringConverter::Encoding shown)
{
    using E = QStringConverter::Encoding;
    const std::optional<E> named = builtInEncoding(declared);
    if (!named)
        return false;
    return *named == shown || (*named == E::Utf16 && (shown == E::Utf16LE || shown == E::Utf16BE))
           || (*named == E::Utf32 && (shown == E::Utf32LE || shown == E::Utf32BE));
}

// UTF-16 and UTF-32, whose characters are made of code units of this many bytes; 0 for others.
int unitSize(const QString& encoding)
{
    using E = QStringConverter::Encoding;
    const std::optional<E> named = builtInEncoding(encoding);
    if (!named || *named < E::Utf16 || *named > E::Utf32BE)
        return 0;
    return *named >= E::Utf32 ? 4 : 2;
}

// The offset of the first code unit of UTF-16 or UTF-32 that stands for no character: a
// surrogate without its pair, in UTF-32 also any surrogate or a value past U+10FFFF; -1 when
// there is none. Qt's decoders pass such units through as if they were characters.
qsizetype firstInvalidUnit(QByteArrayView bytes, QStringConverter::Encoding encoding)
{
    using E = QStringConverter::Encoding;
    const bool wide = encoding >= E::Utf32;
    const qsizetype size = wide ? 4 : 2;
    // Without a byte order in its name, the byte-order mark gives it, else big-endian.
    const bool bigEndian = encoding == E::Utf16BE || encoding == E::Utf32BE
                           || ((encoding == E::Utf16 || encoding == E::Utf32) && !bytes.startsWith("\xff\xfe"));
    qsizetype high = -1;  // a high surrogate that waits for its low one
    for (qsizetype at = 0; at + size <= bytes.size(); at += size) {
        char32_t unit = 0;
        for (qsizetype i = 0; i < size; ++i)
            unit = (unit << 8) | uchar(bytes[at + (bigEndian ? i : size - 1 - i)]);
        const bool isHigh = unit >= 0xD800 && unit <= 0xDBFF;
        const bool isLow = unit >= 0xDC00 && unit <= 0xDFFF;
        if (wide) {
            if (isHigh || isLow || unit > 0x10FFFF)
                return at;
            continue;
        }
        if (high >= 0 && !isLow)
            return high;
        if (high < 0 && isLow)
            return at;
        high = isHigh ? at : -1;
    }
    return high;
}

}  // namespace

XmlTokenReader::XmlTokenReader(const QByteArray& bytes, const XmlParseOptions& options)
    : m_options(options), m_bytes(bytes)
{
    m_reader.setNamespaceProcessing(options.namespaceProcessing);
    if (bytes.size() > options.maxSize) {
        refuse(XmlParseResult::Problem::TooLarge,
               QStringLiteral("the document is larger than %1 bytes").arg(options.maxSize));
        return;
    }
    const auto shown = QStringConverter::encodingForData(bytes, u'<');
    const std::optional<QString> declared = xmlDeclaredEncoding(bytes);
    m_declaredEncoding = declared.value_or(QString());
    checkEncoding(shown);
    if (!failed() && countableAsBytes(shown, declared))
        countStartTags(QByteArrayView(bytes));
    else if (!failed())
        countStartTagsDecoded();
    if (!failed())
        feed();
}

XmlTokenReader::XmlTokenReader(const QString& text, const XmlParseOptions& options)
    : m_options(options), m_text(text)
{
    m_reader.setNamespaceProcessing(options.namespaceProcessing);
    if (text.size() > options.maxSize)
        refuse(XmlParseResult::Problem::TooLarge,
               QStringLiteral("the document is larger than %1 characters").arg(options.maxSize));
    else
        countStartTags(QStringView(text));
    // The stream keeps its own copy of the text, encoded; a refused document needs none.
    if (!failed())
        m_reader.addData(text);
}

// The stream would refuse the document at that start tag, after reading all before it into
// whatever its reader builds; counting the tags costs a small part of reading them. A
// construct left open is refused here too: the stream would read up to it first.
template <typename Text>
void XmlTokenReader::countStartTags(Text text)
{
    using Found = typename XmlMarkupScan<Text>::Found;
    XmlMarkupScan<Text> scan(text);
    Found found = scan.next();
    for (qint64 tags = 1; found == Found::StartTag && !failed(); ++tags) {
        if (tags > m_options.maxElements)
            refuseTooManyElements();
        else if (scan.attributes() > m_options.maxAttributes)
            refuse(XmlParseResult::Problem::TooManyAttributes,
                   QStringLiteral("the document holds more than %1 attributes on one element")
                       .arg(m_options.maxAttributes));
        else
            found = scan.next();
    }
    if (found == Found::End)
        return;
    if (found == Found::Unclosed)
        refuse(XmlParseResult::Problem::Malformed, scan.unclosed());
    std::tie(m_line, m_column) = positionOf(text, scan.position());
}

// The decoded copy lives only while it is scanned. An encoding that Qt cannot decode is left
// to the stream, which refuses it.
void XmlTokenReader::countStartTagsDecoded()
{
    QStringDecoder decoder(streamEncoding().toLatin1().constData());
    if (!decoder.isValid())
        return;
    const QString text = decoder(m_bytes);
    countStartTags(QStringView(text));
}

void XmlTokenReader::refuseTooManyElements()
{
    refuse(XmlParseResult::Problem::TooManyElements,
           QStringLiteral("the document holds more than %1 elements").arg(m_options.maxElements));
}

QXmlStreamReader::TokenType XmlTokenReader::readNext()
{
    if (failed() || m_reader.atEnd())
        return QXmlStreamReader::Invalid;
    QXmlStreamReader::TokenType token = m_reader.readNext();
    while (token == QXmlStreamReader::Invalid && m_reader.error() == QXmlStreamReader::PrematureEndOfDocumentError
           && feed())
        token = m_reader.readNext();
    switch (token) {
    case QXmlStreamReader::Invalid:
        refuseMalformed();
        break;
    case QXmlStreamReader::StartDocument:
        // The stream also reads a declaration too long for the look at the start.
        m_declaredEncoding = m_reader.documentEncoding().toString();
        break;
    case QXmlStreamReader::DTD:
        checkDocumentType();
        break;
    case QXmlStreamReader::StartElement:
        if (++m_depth > m_options.maxDepth)
            refuse(XmlParseResult::Problem::TooDeep,
                   QStringLiteral("elements are nested more than %1 levels deep").arg(m_options.maxDepth));
        else if (++m_elements > m_options.maxElements)
            refuseTooManyElements();
        else
            checkNamespaceDeclarations();
        break;
    case QXmlStreamReader::EndElement:
        --m_depth;
        m_declarationsInScope -= m_declarations.takeLast();
        break;
    case QXmlStreamReader::EndDocument:
        if (m_fed < m_bytes.size())
            refuse(XmlParseResult::Problem::Malformed,
                   QStringLiteral("the document goes on for more than %1 bytes after its root element")
                       .arg(kInputPiece));
        break;
    case QXmlStreamReader::ProcessingInstruction:
        checkProcessingInstruction();
        break;
    case QXmlStreamReader::EntityReference:
        refuse(XmlParseResult::Problem::Malformed,
               QStringLiteral("the entity &%1; is not declared").arg(m_reader.name()));
        break;
    default:
        break;
    }
    return failed() ? QXmlStreamReader::Invalid : token;
}

// The stream has read the element with its declarations, each prefix looked up through no
// more than the bound and the element's own attributes.
void XmlTokenReader::checkNamespaceDeclarations()
{
    const int declarations = int(m_reader.namespaceDeclarations().size());
    m_declarations.append(declarations);
    m_declarationsInScope += declarations;
    if (m_declarationsInScope > m_options.maxNamespaceDeclarations)
        refuse(XmlParseResult::Problem::TooManyNamespaceDeclarations,
               QStringLiteral("the document holds more than %1 namespace declarations in scope at once")
                   .arg(m_options.maxNamespaceDeclarations));
}

bool XmlTokenReader::feed()
{
    if (m_fed >= m_bytes.size())
        return false;
    // Given all at once, the stream would decode the whole document into a second copy of
    // twice its size before the first token; in pieces, it holds one piece at a time. The
    // last piece is never small: a stream that runs dry just after the root element ends the
    // document there.
    const qsizetype rest = m_bytes.size() - m_fed;
    const qsizetype piece = rest <= 2 * kInputPiece ? rest : kInputPiece;
    m_reader.addData(QByteArray::fromRawData(m_bytes.constData() + m_fed, piece));
    m_fed += piece;
    return true;
}

void XmlTokenReader::checkDocumentType()
{
    using Problem = XmlParseResult::Problem;
    if (!m_options.allowDocumentType)
        return refuse(Problem::DocumentType, QStringLiteral("the document declares a document type (DOCTYPE), which "
                                                            "documents from outside the program may not"));
    const QXmlStreamEntityDeclarations entities = m_reader.entityDeclarations();
    for (const QXmlStreamEntityDeclaration& entity : entities) {
        if (!entity.systemId().isEmpty() || !entity.publicId().isEmpty())
            return refuse(Problem::DocumentType,
                          QStringLiteral("the document declares the external entity %1 (%2), which is never read")
                              .arg(entity.name(), entity.systemId().isEmpty() ? entity.publicId() : entity.systemId()));
    }
    if (entities.isEmpty())
        return;
    // The stream bounds what one reference expands to, not how often an entity is referred to.
    if (m_text.isNull()) {
        const auto encoding = QStringConverter::encodingForData(m_bytes, u'<');
        // Entity names are counted, so any decoding that keeps ASCII will do for other encodings.
        m_text = QStringDecoder(encoding.value_or(QStringConverter::Latin1))(m_bytes);
    }
    qint64 expansion = 0;
    for (const QXmlStreamEntityDeclaration& entity : entities) {
        const qint64 each = entity.value().contains(QLatin1Char('&')) ? m_reader.entityExpansionLimit()
                                                                      : entity.value().size();
        expansion += m_text.count(QLatin1Char('&') + entity.name().toString() + QLatin1Char(';')) * each;
    }
    if (expansion > m_options.maxEntityExpansion)
        refuse(Problem::TooLarge, QStringLiteral("the document's entities expand to more than %1 characters")
                                      .arg(m_options.maxEntityExpansion));
}

void XmlTokenReader::checkProcessingInstruction()
{
    const QString target = m_reader.processingInstructionTarget().toString();
    if (!readsBack(target, m_reader.processingInstructionData().toString()))
        refuse(XmlParseResult::Problem::Malformed,
               QStringLiteral("the processing instruction <?%1 ...?> has no valid target name and would not read back")
                   .arg(target));
}

// The stream lets through what some decoders do not report: a byte that US-ASCII or another
// encoding of the system's converters cannot decode becomes U+FFFD, a UTF-16 surrogate without
// its pair a character. And where a byte-order mark and the declaration disagree, its error
// names neither. UTF-8, the encoding of nearly every document, the stream checks itself.
void XmlTokenReader::checkEncoding(std::optional<QStringConverter::Encoding> shown)
{
    if (shown && !m_declaredEncoding.isEmpty() && !declares(m_declaredEncoding, *shown)) {
        const QString shownName = QString::fromLatin1(QStringConverter::nameForEncoding(*shown));
        const QString by = QStringConverter::encodingForData(m_bytes)
                               ? QStringLiteral("the document's byte-order mark says %1").arg(shownName)
                               : QStringLiteral("the document's first characters are %1").arg(shownName);
        refuse(XmlParseResult::Problem::Encoding,
               QStringLiteral("%1 but its declaration says %2").arg(by, m_declaredEncoding));
        std::tie(m_line, m_column) = positionOf(QByteArrayView(m_bytes), 0);
        return;
    }
    // A declaration read as single bytes, without a byte-order mark, cannot be UTF-16 or UTF-32
    // text: the stream would read it as such all the same and find no start tag.
    if (!shown && unitSize(m_declaredEncoding) > 0) {
        refuse(XmlParseResult::Problem::Encoding,
               QStringLiteral("the document's declaration says %1 but the document is single-byte text (UTF-8 or "
                              "the like) without a byte-order mark")
                   .arg(m_declaredEncoding));
        std::tie(m_line, m_column) = positionOf(QByteArrayView(m_bytes), 0);
        return;
    }
    const QString encoding = streamEncoding();
    if (builtInEncoding(encoding) == QStringConverter::Utf8)
        return;
    const qsizetype bad = firstUndecodableByte(m_bytes, encoding);
    if (bad >= 0)
        refuseUndecodable(bad, encoding);
}

// "the byte 0xe9 at offset 12 is not valid US-ASCII"; of UTF-16 and UTF-32 the bytes of the
// code unit: "the bytes 0x00 0xd8 at offset 8 are not valid UTF-16LE".
void XmlTokenReader::refuseUndecodable(qsizetype bad, const QString& encoding)
{
    const qsizetype size = std::max<qsizetype>(1, std::min<qsizetype>(unitSize(encoding), m_bytes.size() - bad));
    QStringList unit;
    for (qsizetype i = bad; i < bad + size; ++i)
        unit.append(QStringLiteral("0x%1").arg(uchar(m_bytes.at(i)), 2, 16, QLatin1Char('0')));
    const QString message = size == 1 ? QStringLiteral("the byte %1 at offset %2 is not valid %3")
                                      : QStringLiteral("the bytes %1 at offset %2 are not valid %3");
    refuse(XmlParseResult::Problem::Encoding, message.arg(unit.join(QLatin1Char(' '))).arg(bad).arg(encoding));
    std::tie(m_line, m_column) = positionOf(QByteArrayView(m_bytes), bad);
}

void XmlTokenReader::refuseMalformed()
{
    const QString streamError = m_reader.errorString();
    // A character its message cannot show: a NUL, or what a decoder put for a byte it could not
    // decode.
    const bool unshown = streamError == nulErrorMessage();
    // The stream names where it began to decode the piece that holds the bad byte.
    if ((streamError == encodingErrorMessage() || unshown) && !m_bytes.isEmpty()) {
        const QString encoding = streamEncoding();
        const qsizetype bad = firstUndecodableByte(QByteArrayView(m_bytes).first(m_fed), encoding);
        if (bad >= 0)
            return refuseUndecodable(bad, encoding);
    }
    const auto marked = QStringConverter::encodingForData(m_bytes, u'<');
    const bool asciiBytes = !marked || *marked == QStringConverter::Utf8;
    const bool nul = m_bytes.isEmpty() ? m_text.contains(QChar(0))
                                       : asciiBytes && QByteArrayView(m_bytes).first(m_fed).contains('\0');
    if (unshown && nul)
        return refuse(XmlParseResult::Problem::Malformed,
                      QStringLiteral("the document holds a NUL character (U+0000), which XML does not allow"));
    refuse(XmlParseResult::Problem::Malformed, streamError);
}

// The encoding the stream decodes the bytes with: that of a byte-order mark (or of UTF-16 or
// UTF-32 text without one), the declared one, or UTF-8.
QString XmlTokenReader::streamEncoding() const
{
    if (const auto marked = QStringConverter::encodingForData(m_bytes, u'<'))
        return QString::fromLatin1(QStringConverter::nameForEncoding(*marked));
    return m_declaredEncoding.isEmpty() ? QStringLiteral("UTF-8") : m_declaredEncoding;
}

void XmlTokenReader::refuse(XmlParseResult::Problem problem, const QString& message)
{
    if (failed())
        return;
    m_problem = problem;
    m_error = message;
    // A document refused before its first token has no position.
    if (m_reader.tokenType() != QXmlStreamReader::NoToken) {
        m_line = m_reader.lineNumber();
        m_column = m_reader.columnNumber();
    }
}

void XmlTokenReader::reportTo(XmlParseResult& result) const
{
    result.problem = m_problem;
    result.error = m_error;
    result.line = m_line;
    result.column = m_column;
}

std::optional<QString> xmlDeclaredEncoding(QByteArrayView bytes)
{
    // A declaration longer than this is read by the stream alone.
    const QByteArrayView head = bytes.first(std::min<qsizetype>(bytes.size(), 1024));
    // A declaration is ASCII, which Latin-1 decodes whatever the encoding it names.
    const auto shown = QStringConverter::encodingForData(head, u'<');
    QXmlStreamReader declaration(QStringDecoder(shown.value_or(QStringConverter::Latin1))(head));
    if (declaration.readNext() != QXmlStreamReader::StartDocument)
        return std::nullopt;
    return declaration.documentEncoding().toString();
}

qsizetype firstUndecodableByte(QByteArrayView bytes, const QString& encoding)
{
    constexpr qsizetype kPiece = 4096;
    const QByteArray name = encoding.toLatin1();
    if (unitSize(encoding) > 0)
        return firstInvalidUnit(bytes, *builtInEncoding(encoding));
    QVarLengthArray<QChar, 2 * kPiece> buffer;
    const auto decode = [&buffer](QStringDecoder& decoder, QByteArrayView piece) {
        buffer.resize(decoder.requiredSpace(piece.size()));
        return decoder.appendToBuffer(buffer.data(), piece) != buffer.data();
    };
    QStringDecoder scan(name.constData());
    if (!scan.isValid())
        return -1;
    qsizetype failing = 0;  // the piece after which the scan first failed
    while (failing < bytes.size() && !scan.hasError()) {
        decode(scan, bytes.sliced(failing, std::min(kPiece, bytes.size() - failing)));
        if (!scan.hasError())
            failing += kPiece;
    }
    if (failing >= bytes.size())
        return -1;
    // Decodes again, up to a little before that piece (where a sequence may have begun that it
    // ends), then byte by byte: a byte that ends a character leaves no sequence open.
    QStringDecoder replay(name.constData());
    const qsizetype from = std::max<qsizetype>(0, failing - 8);
    for (qsizetype at = 0; at < from; at += kPiece)
        decode(replay, bytes.sliced(at, std::min(kPiece, from - at)));
    qsizetype sequence = from;
    for (qsizetype at = from; at < bytes.size(); ++at) {
        const bool produced = decode(replay, bytes.sliced(at, 1));
        if (replay.hasError())
            return sequence;
        if (produced)
            sequence = at + 1;
    }
    return -1;
}

namespace {

class DomBuilder {
public:
    DomBuilder(XmlTokenReader& tokens, const XmlParseOptions& options) : m_tokens(tokens), m_options(options) {}

    QDomDocument build()
    {
        const QXmlStreamReader& reader = m_tokens.stream();
        for (;;) {
            switch (m_tokens.readNext()) {
            case QXmlStreamReader::Invalid:
                return m_tokens.failed() ? QDomDocument() : m_document;
            case QXmlStreamReader::StartDocument:
                if (!reader.documentVersion().isEmpty())
                    append(m_document.createProcessingInstruction(QStringLiteral("xml"), declaration(reader)));
                break;
            case QXmlStreamReader::StartElement:
                startElement(reader);
                break;
            case QXmlStreamReader::EndElement:
                m_current = m_current.parentNode();
                break;
            case QXmlStreamReader::Characters:
                // Blanks outside the root element are no content; the DOM cannot hold them there.
                if (m_tokens.depth() > 0)
                    append(reader.isCDATA() ? QDomNode(m_document.createCDATASection(reader.text().toString()))
                                            : QDomNode(m_document.createTextNode(reader.text().toString())));
                break;
            case QXmlStreamReader::Comment:
                append(m_document.createComment(reader.text().toString()));
                break;
            case QXmlStreamReader::ProcessingInstruction:
                append(m_document.createProcessingInstruction(reader.processingInstructionTarget().toString(),
                                                              reader.processingInstructionData().toString()));
                break;
            default:
                break;
            }
        }
    }

private:
    void append(const QDomNode& node)
    {
        (m_current.isNull() ? QDomNode(m_document) : m_current).appendChild(node);
    }

    void startElement(const QXmlStreamReader& reader)
    {
        const bool namespaces = m_options.namespaceProcessing;
        QDomElement element = namespaces ? m_document.createElementNS(reader.namespaceUri().toString(),
                                                                      reader.qualifiedName().toString())
                                         : m_document.createElement(reader.qualifiedName().toString());
        for (const QXmlStreamAttribute& attribute : reader.attributes()) {
            if (namespaces)
                element.setAttributeNS(attribute.namespaceUri().toString(), attribute.qualifiedName().toString(),
                                       attribute.value().toString());
            else
                element.setAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
        }
        append(element);
        m_current = element;
    }

    XmlTokenReader& m_tokens;
    const XmlParseOptions& m_options;
    QDomDocument m_document;
    QDomNode m_current;  // null at document level
};

template <typename Content>
XmlParseResult parse(const Content& content, const XmlParseOptions& options)
{
    XmlTokenReader tokens(content, options);
    XmlParseResult result;
    result.document = DomBuilder(tokens, options).build();
    tokens.reportTo(result);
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

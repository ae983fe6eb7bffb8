#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QList>
#include <QString>
#include <QStringConverter>
#include <QXmlStreamReader>
#include <optional>

namespace qmx {

struct XmlParseOptions {
    // Elements and attributes carry their namespace (localName and namespaceURI are set);
    // without it names are kept as written and xmlns attributes stay ordinary attributes.
    bool namespaceProcessing = false;
    // Documents from the store or from other programs have no use for a document type, and
    // its entities can make a small text expand without bound, so one is refused unless the
    // caller reads files the program writes itself. An allowed one is skipped; its internal
    // entities still expand, within maxEntityExpansion, and an external entity is refused.
    bool allowDocumentType = false;
    // Characters that all references to declared entities may add to the document.
    qint64 maxEntityExpansion = 1024 * 1024;
    // The DOM builds, saves and frees a document one call per level, so nesting far deeper
    // than any real document could exhaust the stack.
    int maxDepth = 256;
    // A DOM element costs some hundred bytes; the largest documents of the program hold a
    // few thousand.
    qint64 maxElements = 1024 * 1024;
    // The stream checks each attribute of an element against the earlier ones, and looks each
    // prefix up through every namespace declaration in scope, so that their counts multiply its
    // work; a real document has fewer than ten of each. Without namespace processing the stream
    // looks no prefix up and a declaration is an attribute like any other.
    int maxAttributes = 256;
    int maxNamespaceDeclarations = 64;
    // In bytes for encoded input, in characters for text.
    qint64 maxSize = 256LL * 1024 * 1024;
};

struct XmlParseResult {
    // Encoding: a byte its encoding cannot decode, or a byte-order mark that contradicts the
    // declaration; line and column are those of the byte, the column counted in bytes.
    enum class Problem {
        None,
        TooLarge,
        TooDeep,
        TooManyElements,
        TooManyAttributes,
        TooManyNamespaceDeclarations,
        DocumentType,
        Encoding,
        Malformed
    };

    QDomDocument document;  // null unless the text parsed
    Problem problem = Problem::None;
    QString error;  // what is wrong, without the position
    qint64 line = 0;
    qint64 column = 0;

    bool ok() const { return problem == Problem::None; }
};

// Reads a document token by token with the bounds of XmlParseOptions checked as it goes, so
// that a reader refuses a hostile document before it has built anything from it; a document
// with more start tags than maxElements or an element with more attributes than maxAttributes,
// or one that leaves a comment, CDATA section, instruction or declaration open, is refused
// before its first token, so that the stream's work grows with the document's size. Beside the stream's
// own checks it refuses: undeclared entities, processing instructions that would not read back
// once written, and what the options bound.
class XmlTokenReader {
public:
    XmlTokenReader(const QByteArray& bytes, const XmlParseOptions& options);
    XmlTokenReader(const QString& text, const XmlParseOptions& options);

    // The next token; Invalid at the end of the document and on a refusal (then failed()).
    QXmlStreamReader::TokenType readNext();
    const QXmlStreamReader& stream() const { return m_reader; }
    // Elements open around the current token (1 inside the root element).
    int depth() const { return m_depth; }

    // Ends the reading with that problem; readers refuse what they find wrong the same way.
    void refuse(XmlParseResult::Problem problem, const QString& message);
    bool failed() const { return m_problem != XmlParseResult::Problem::None; }
    // Copies the problem, its message and where it was found into the result.
    void reportTo(XmlParseResult& result) const;

private:
    // Refuses a document with more start tags than maxElements, a start tag with more
    // attributes than maxAttributes, or a construct left open, before the stream reads it.
    template <typename Text>
    void countStartTags(Text text);
    // Encoded input that countStartTags cannot read as bytes, decoded for it.
    void countStartTagsDecoded();
    void refuseTooManyElements();
    // Refuses the element just read when it brings the declarations in scope past the bound.
    void checkNamespaceDeclarations();
    // Hands the stream the next piece of encoded input; false when all of it was given.
    bool feed();
    void checkDocumentType();
    void checkProcessingInstruction();
    // Refuses a byte-order mark that contradicts the declaration, and bytes the encoding cannot
    // stand for where the stream would let them through.
    void checkEncoding(std::optional<QStringConverter::Encoding> shown);
    void refuseUndecodable(qsizetype bad, const QString& encoding);
    // Refuses the document for the stream's error, named by its cause where the stream's own
    // words point elsewhere.
    void refuseMalformed();
    QString streamEncoding() const;

    QXmlStreamReader m_reader;
    const XmlParseOptions& m_options;
    QString m_text;  // the document as characters, decoded only to bound its entities
    QByteArray m_bytes;
    QString m_declaredEncoding;
    qsizetype m_fed = 0;  // bytes handed to the stream so far
    int m_depth = 0;
    qint64 m_elements = 0;
    QList<int> m_declarations;  // of each open element
    int m_declarationsInScope = 0;
    XmlParseResult::Problem m_problem = XmlParseResult::Problem::None;
    QString m_error;
    qint64 m_line = 0;
    qint64 m_column = 0;
};

// The offset of the first byte of the sequence that the encoding (a name Qt's converters know)
// cannot decode, in UTF-16 and UTF-32 of the first code unit that is no character (a surrogate
// without its pair); -1 when every byte decodes or the encoding is unknown.
qsizetype firstUndecodableByte(QByteArrayView bytes, const QString& encoding);

// The encoding that the XML declaration at the start of the bytes names, read in the encoding
// a byte-order mark or the first characters show; empty when it names none, nullopt when no
// declaration or start of a document can be read in the first kilobyte.
std::optional<QString> xmlDeclaredEncoding(QByteArrayView bytes);

// The one way the program turns XML into a DOM. Unlike QDomDocument::setContent of Qt 6.4 it
// keeps text made only of blanks, tabs or line breaks; it keeps CDATA sections, comments,
// processing instructions and the XML declaration (as Qt's own parser does, so a save writes
// the declared encoding). Encoded input follows its byte-order mark or declaration, UTF-8
// otherwise; a byte-order mark that contradicts the declaration, and bytes that the encoding
// cannot stand for, are refused with the byte and its offset. Text input is read as the
// characters it holds.
XmlParseResult parseXmlDocument(const QByteArray& bytes, const XmlParseOptions& options = {});
XmlParseResult parseXmlDocument(const QString& text, const XmlParseOptions& options = {});

}  // namespace qmx

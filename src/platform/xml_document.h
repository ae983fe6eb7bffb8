#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QString>

namespace qmx {

struct XmlParseOptions {
    // Elements and attributes carry their namespace (localName and namespaceURI are set);
    // without it names are kept as written and xmlns attributes stay ordinary attributes.
    bool namespaceProcessing = false;
    // A document type declaration is skipped when allowed (its internal entities still
    // expand, within the reader's own expansion limit) and refused otherwise.
    bool allowDocumentType = true;
    // The DOM builds, saves and frees a document one call per level, so nesting far deeper
    // than any real document could exhaust the stack.
    int maxDepth = 256;
    // In bytes for encoded input, in characters for text.
    qint64 maxSize = 256LL * 1024 * 1024;
};

struct XmlParseResult {
    enum class Problem { None, TooLarge, TooDeep, DocumentType, Malformed };

    QDomDocument document;  // null unless the text parsed
    Problem problem = Problem::None;
    QString error;  // what is wrong, without the position
    qint64 line = 0;
    qint64 column = 0;

    bool ok() const { return problem == Problem::None; }
};

// The one way the program turns XML into a DOM. Unlike QDomDocument::setContent of Qt 6.4 it
// keeps text made only of blanks, tabs or line breaks; it keeps CDATA sections, comments,
// processing instructions and the XML declaration (as Qt's own parser does, so a save writes
// the declared encoding). Encoded input follows its byte-order mark or declaration, UTF-8
// otherwise; text input is read as the characters it holds.
XmlParseResult parseXmlDocument(const QByteArray& bytes, const XmlParseOptions& options = {});
XmlParseResult parseXmlDocument(const QString& text, const XmlParseOptions& options = {});

}  // namespace qmx

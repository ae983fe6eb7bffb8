#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace qmx {

// Finds the start tags of a document in one pass that only moves forward: a '<' before a
// name's first character, outside comments, CDATA sections, processing instructions and
// declarations (whose literals, comments and instructions may hold '<', '>' or brackets of
// their own). In a well-formed document each start tag found is an element the stream reads.
// A construct that the text leaves open ends the pass, as the stream would refuse it anyway.
// The pass goes on past each start tag's '>', counting its attributes on the way. Byte text
// serves the encodings in which each '<' byte and ASCII letter byte is that character.
template <typename Text>
class XmlMarkupScan {
public:
    enum class Found { StartTag, Unclosed, End };

    explicit XmlMarkupScan(Text text) : m_text(text) {}

    // Moves on to the next start tag. Once the pass has ended, each call finds the same again.
    Found next();
    // Where what was found begins: the start tag's '<', the opening of the construct left open
    // or, at the end, the text's size. It grows with every call until the pass ends.
    qsizetype position() const { return m_found; }
    // The attributes of the start tag found last, namespace declarations among them: its '='
    // signs outside quotes, one to an attribute in a well-formed tag.
    qsizetype attributes() const { return m_attributes; }
    // What the text leaves open, as a refusal says it; empty unless next() found Unclosed.
    QString unclosed() const;

private:
    enum class Construct { None, Comment, CData, Instruction, Declaration, Literal };

    // Moves past the first `close` at or after `from`; when there is none, the construct that
    // begins at the current position is left open and the pass ends.
    void skipPast(qsizetype from, QLatin1StringView close, Construct construct);
    void skipDeclaration();
    // Moves past the start tag at the current position: to its '>' outside quotes, or to a '<'
    // that no well-formed tag holds, where the pass goes on.
    void skipStartTag();
    bool startsWith(QLatin1StringView markup) const;

    Text m_text;
    qsizetype m_at = 0;  // where the pass goes on; it never moves back
    qsizetype m_found = 0;
    qsizetype m_attributes = 0;
    Construct m_open = Construct::None;
    char m_quote = 0;  // the quote of an open literal
    bool m_ended = false;
};

extern template class XmlMarkupScan<QByteArrayView>;
extern template class XmlMarkupScan<QStringView>;

}  // namespace qmx

#include "platform/xml_markup_scan.h"

#include <type_traits>

namespace qmx {
namespace {

constexpr QLatin1StringView kCommentOpen("<!--");
constexpr QLatin1StringView kCDataOpen("<![CDATA[");
constexpr QLatin1StringView kInstructionOpen("<?");

uint unit(char c)
{
    return uchar(c);
}

uint unit(QChar c)
{
    return c.unicode();
}

// The first `mark` at or after `from`; -1 when there is none.
qsizetype find(QByteArrayView text, QLatin1StringView mark, qsizetype from)
{
    return text.indexOf(QByteArrayView(mark.data(), mark.size()), from);
}

qsizetype find(QStringView text, QLatin1StringView mark, qsizetype from)
{
    return text.indexOf(mark, from);
}

bool isNameStart(uint c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

}  // namespace

template <typename Text>
auto XmlMarkupScan<Text>::next() -> Found
{
    while (!m_ended) {
        const qsizetype open = find(m_text, QLatin1StringView("<"), m_at);
        if (open < 0 || open + 1 >= m_text.size()) {
            m_ended = true;
            m_found = m_text.size();
            return Found::End;
        }
        m_at = open;
        const uint following = unit(m_text[m_at + 1]);
        if (isNameStart(following)) {
            m_found = m_at;
            skipStartTag();
            return Found::StartTag;
        }
        if (startsWith(kCommentOpen))
            skipPast(m_at + kCommentOpen.size(), QLatin1StringView("-->"), Construct::Comment);
        else if (startsWith(kCDataOpen))
            skipPast(m_at + kCDataOpen.size(), QLatin1StringView("]]>"), Construct::CData);
        else if (following == '?')
            skipPast(m_at + kInstructionOpen.size(), QLatin1StringView("?>"), Construct::Instruction);
        else if (following == '!')
            skipDeclaration();
        else
            ++m_at;
    }
    return m_open == Construct::None ? Found::End : Found::Unclosed;
}

template <typename Text>
void XmlMarkupScan<Text>::skipPast(qsizetype from, QLatin1StringView close, Construct construct)
{
    const qsizetype found = find(m_text, close, from);
    if (found >= 0) {
        m_at = found + close.size();
        return;
    }
    m_open = construct;
    m_found = m_at;
    m_ended = true;
}

template <typename Text>
void XmlMarkupScan<Text>::skipStartTag()
{
    m_attributes = 0;
    uint quote = 0;
    for (++m_at; m_at < m_text.size(); ++m_at) {
        const uint c = unit(m_text[m_at]);
        if (c == '<')
            return;
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '=') {
            ++m_attributes;
        } else if (c == '>') {
            ++m_at;
            return;
        }
    }
}

// Past the '>' that closes the declaration at the current position, outside its quoted
// literals, comments, instructions and the brackets of a document type's internal subset.
template <typename Text>
void XmlMarkupScan<Text>::skipDeclaration()
{
    const qsizetype start = m_at;
    int subset = 0;
    for (m_at += 2; !m_ended && m_at < m_text.size();) {
        const uint c = unit(m_text[m_at]);
        if (c == '"' || c == '\'') {
            m_quote = char(c);
            skipPast(m_at + 1, QLatin1StringView(&m_quote, 1), Construct::Literal);
        } else if (startsWith(kCommentOpen)) {
            skipPast(m_at + kCommentOpen.size(), QLatin1StringView("-->"), Construct::Comment);
        } else if (startsWith(kInstructionOpen)) {
            skipPast(m_at + kInstructionOpen.size(), QLatin1StringView("?>"), Construct::Instruction);
        } else {
            ++m_at;
            if (c == '[')
                ++subset;
            else if (c == ']')
                --subset;
            else if (c == '>' && subset <= 0)
                return;
        }
    }
    if (m_ended)
        return;
    m_open = Construct::Declaration;
    m_found = start;
    m_ended = true;
}

template <typename Text>
bool XmlMarkupScan<Text>::startsWith(QLatin1StringView markup) const
{
    const Text rest = m_text.sliced(m_at);
    if constexpr (std::is_same_v<Text, QByteArrayView>)
        return rest.startsWith(QByteArrayView(markup.data(), markup.size()));
    else
        return rest.startsWith(markup);
}

template <typename Text>
QString XmlMarkupScan<Text>::unclosed() const
{
    switch (m_open) {
    case Construct::None:
        break;
    case Construct::Comment:
        return QStringLiteral("the comment (<!--) is never closed by -->");
    case Construct::CData:
        return QStringLiteral("the CDATA section (<![CDATA[) is never closed by ]]>");
    case Construct::Instruction:
        return QStringLiteral("the processing instruction (<?) is never closed by ?>");
    case Construct::Declaration:
        return QStringLiteral("the declaration (<!) is never closed by >");
    case Construct::Literal:
        return QStringLiteral("the quoted text (%1) in a declaration (<!) is never closed").arg(QLatin1Char(m_quote));
    }
    return {};
}

template class XmlMarkupScan<QByteArrayView>;
template class XmlMarkupScan<QStringView>;

}  // namespace qmx

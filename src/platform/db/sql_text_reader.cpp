#include "platform/db/sql_text_reader.h"

#include <algorithm>

namespace qmx::db {
namespace {

bool isBlankOrControl(QChar c)
{
    return c.unicode() <= 0x20;
}

}  // namespace

QString openRegionName(SqlRegion region)
{
    switch (region) {
    case SqlRegion::Literal:
        return QStringLiteral("a string literal");
    case SqlRegion::QuotedName:
        return QStringLiteral("a quoted name");
    case SqlRegion::Comment:
    case SqlRegion::RunComment:
        return QStringLiteral("a block comment");
    case SqlRegion::Code:
        break;
    }
    return QString();
}

SqlSpan SqlTextReader::next()
{
    const qsizetype begin = m_pos;
    while (m_pos < m_text.size() && !opensRegion())
        ++m_pos;
    if (m_pos > begin)
        return {SqlRegion::Code, begin, m_pos};
    const QChar c = m_text[m_pos];
    if (c == u'\'')
        return quoted(SqlRegion::Literal, c, true, m_syntax.backslashEscapes);
    if (c == u'"')
        return m_syntax.doubleQuotedLiterals ? quoted(SqlRegion::Literal, c, true, m_syntax.backslashEscapes)
                                             : quoted(SqlRegion::QuotedName, c, true, false);
    if (c == u'`')
        return quoted(SqlRegion::QuotedName, c, true, false);
    if (c == u'[')
        return quoted(SqlRegion::QuotedName, u']', m_syntax.doubledBracketEscapes, false);
    if (c == u'/')
        return blockComment();
    return lineComment();
}

bool SqlTextReader::opensRegion() const
{
    const QChar c = m_text[m_pos];
    const QChar following = at(m_pos + 1);
    return c == u'\'' || c == u'"' || (c == u'`' && m_syntax.backtickNames) || (c == u'[' && m_syntax.bracketedNames)
        || (c == u'#' && m_syntax.hashComments)
        || (c == u'-' && following == u'-' && (!m_syntax.dashCommentNeedsBlank || isBlankOrControl(at(m_pos + 2))))
        || (c == u'/' && following == u'*');
}

SqlSpan SqlTextReader::quoted(SqlRegion region, QChar close, bool doubledEscapes, bool backslashEscapes)
{
    SqlSpan span{region, m_pos, m_pos, false};
    ++m_pos;
    while (m_pos < m_text.size()) {
        const QChar c = m_text[m_pos++];
        if (backslashEscapes && c == u'\\') {
            if (!m_watched.isNull() && at(m_pos) == m_watched && span.escapedWatched < 0)
                span.escapedWatched = m_pos;
            ++m_pos;
        } else if (c == close) {
            if (doubledEscapes && at(m_pos) == close) {
                ++m_pos;
            } else {
                span.closed = true;
                break;
            }
        }
    }
    m_pos = std::min(m_pos, m_text.size());
    span.end = m_pos;
    return span;
}

SqlSpan SqlTextReader::lineComment()
{
    SqlSpan span{SqlRegion::Comment, m_pos, m_pos};
    const qsizetype lineEnd = m_text.indexOf(u'\n', m_pos);
    m_pos = lineEnd < 0 ? m_text.size() : lineEnd + 1;
    span.end = m_pos;
    return span;
}

SqlSpan SqlTextReader::blockComment()
{
    const bool runs = m_syntax.executableComments
        && (at(m_pos + 2) == u'!' || (at(m_pos + 2) == u'M' && at(m_pos + 3) == u'!'));
    SqlSpan span{runs ? SqlRegion::RunComment : SqlRegion::Comment, m_pos, m_pos, false};
    m_pos += 2;
    int depth = 1;
    while (m_pos < m_text.size()) {
        if (m_text[m_pos] == u'*' && at(m_pos + 1) == u'/') {
            m_pos += 2;
            if (--depth == 0) {
                span.closed = true;
                break;
            }
        } else if (m_syntax.nestedBlockComments && m_text[m_pos] == u'/' && at(m_pos + 1) == u'*') {
            m_pos += 2;
            ++depth;
        } else {
            ++m_pos;
        }
    }
    span.end = m_pos;
    return span;
}

}  // namespace qmx::db

#include "mail/template_statement.h"

#include "platform/exception.h"

#include <QRegularExpression>

namespace qmx {
namespace {

// Stands where a value goes while the text is read. XML text cannot hold U+FFFF, so a
// template's own text never does, and to the reader it is a character of no meaning: a token
// before it ends there, as before the '?' that takes its place.
constexpr QChar kValueMark(0xFFFF);

enum class Region { Code, Literal, QuotedName, Comment, RunComment };

// One region of the text: [begin, end), delimiters included.
struct Span {
    Region region = Region::Code;
    qsizetype begin = 0;
    qsizetype end = 0;
    bool closed = true;
    qsizetype escapedMark = -1;  // a mark right after an escape character
};

bool isBlankOrControl(QChar c)
{
    return c.unicode() <= 0x20;
}

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// Reads a statement's text forward, region by region, by the back end's rules.
class SqlTextReader {
public:
    SqlTextReader(const SqlSyntax& syntax, QStringView text) : m_syntax(syntax), m_text(text) {}

    bool atEnd() const { return m_pos >= m_text.size(); }

    Span next()
    {
        const qsizetype begin = m_pos;
        while (m_pos < m_text.size() && !opensRegion())
            ++m_pos;
        if (m_pos > begin)
            return {Region::Code, begin, m_pos};
        const QChar c = m_text[m_pos];
        if (c == u'\'')
            return quoted(Region::Literal, c, true, m_syntax.backslashEscapes);
        if (c == u'"')
            return m_syntax.doubleQuotedLiterals ? quoted(Region::Literal, c, true, m_syntax.backslashEscapes)
                                                 : quoted(Region::QuotedName, c, true, false);
        if (c == u'`')
            return quoted(Region::QuotedName, c, true, false);
        if (c == u'[')
            return quoted(Region::QuotedName, u']', m_syntax.doubledBracketEscapes, false);
        if (c == u'/')
            return blockComment();
        return lineComment();
    }

private:
    QChar at(qsizetype i) const { return i < m_text.size() ? m_text[i] : QChar(); }

    bool opensRegion() const
    {
        const QChar c = m_text[m_pos];
        const QChar following = at(m_pos + 1);
        return c == u'\'' || c == u'"' || (c == u'`' && m_syntax.backtickNames)
            || (c == u'[' && m_syntax.bracketedNames) || (c == u'#' && m_syntax.hashComments)
            || (c == u'-' && following == u'-'
                && (!m_syntax.dashCommentNeedsBlank || isBlankOrControl(at(m_pos + 2))))
            || (c == u'/' && following == u'*');
    }

    Span quoted(Region region, QChar close, bool doubledEscapes, bool backslashEscapes)
    {
        Span span{region, m_pos, m_pos, false};
        ++m_pos;
        while (m_pos < m_text.size()) {
            const QChar c = m_text[m_pos++];
            if (backslashEscapes && c == u'\\') {
                if (at(m_pos) == kValueMark && span.escapedMark < 0)
                    span.escapedMark = m_pos;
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

    Span lineComment()
    {
        Span span{Region::Comment, m_pos, m_pos};
        const qsizetype lineEnd = m_text.indexOf(u'\n', m_pos);
        m_pos = lineEnd < 0 ? m_text.size() : lineEnd + 1;
        span.end = m_pos;
        return span;
    }

    Span blockComment()
    {
        const bool runs = m_syntax.executableComments
            && (at(m_pos + 2) == u'!' || (at(m_pos + 2) == u'M' && at(m_pos + 3) == u'!'));
        Span span{runs ? Region::RunComment : Region::Comment, m_pos, m_pos, false};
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

    const SqlSyntax& m_syntax;
    QStringView m_text;
    qsizetype m_pos = 0;
};

// A value in code binds as a number when it is written as one, as it read before values were
// bound; a number too long for 64 bits binds as a floating-point one.
QVariant codeValue(const QString& value)
{
    static const QRegularExpression number(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?$"));
    if (!number.match(value).hasMatch())
        return value;
    bool whole = false;
    const qlonglong integer = value.toLongLong(&whole);
    return whole ? QVariant(integer) : QVariant(value.toDouble());
}

QString describeNeighbour(QChar c)
{
    return QStringLiteral("\"%1\"").arg(c);
}

}  // namespace

TemplateStatementBuilder::TemplateStatementBuilder(SqlSyntax syntax, Concatenation concatenate,
                                                   QString templateName)
    : m_syntax(syntax), m_concatenate(std::move(concatenate)), m_templateName(std::move(templateName))
{
}

void TemplateStatementBuilder::appendText(const QString& text)
{
    if (text.contains(kValueMark))
        refuse(QStringLiteral("the statement holds the character U+FFFF"));
    m_text += text;
}

void TemplateStatementBuilder::appendValue(const QString& label, const QString& value)
{
    m_text += kValueMark;
    m_values.append({label, value});
}

void TemplateStatementBuilder::refuse(const QString& message) const
{
    throw QmxException(QStringLiteral("%1 : %2").arg(m_templateName, message));
}

void TemplateStatementBuilder::refuseValue(qsizetype index, const QString& where) const
{
    refuse(QStringLiteral("%1 stands %2, where no value can go").arg(m_values.at(index).label, where));
}

TemplateStatement TemplateStatementBuilder::build() const
{
    static const QString open[] = {QString(), QStringLiteral("a string literal"), QStringLiteral("a quoted name"),
                                   QStringLiteral("a block comment"), QStringLiteral("a block comment")};
    TemplateStatement statement;
    qsizetype index = 0;  // the value of the next mark
    SqlTextReader reader(m_syntax, m_text);
    while (!reader.atEnd()) {
        const Span span = reader.next();
        if (!span.closed)
            refuse(QStringLiteral("the statement leaves %1 open").arg(open[int(span.region)]));
        switch (span.region) {
        case Region::Code:
            for (qsizetype i = span.begin; i < span.end; ++i) {
                if (m_text[i] == kValueMark)
                    placeInCode(statement, i, index++);
                else
                    statement.text += m_text[i];
            }
            break;
        case Region::Literal:
            placeInLiteral(statement, span.begin, span.end, span.escapedMark, index);
            break;
        case Region::QuotedName:
        case Region::RunComment:
        case Region::Comment:
            for (qsizetype i = span.begin; i < span.end; ++i) {
                if (m_text[i] != kValueMark) {
                    statement.text += m_text[i];
                } else if (span.region == Region::QuotedName) {
                    refuseValue(index, QStringLiteral("inside a quoted name"));
                } else if (span.region == Region::RunComment) {
                    refuseValue(index, QStringLiteral("inside a comment the database runs (\"/*!\")"));
                } else {
                    // A blank keeps the texts on either side from forming "*/" or "/*".
                    statement.text += u' ';
                    ++index;
                }
            }
            break;
        }
    }
    return statement;
}

void TemplateStatementBuilder::placeInCode(TemplateStatement& statement, qsizetype position, qsizetype index) const
{
    // A '?' against a name or number would join it ("?1" is a numbered parameter to SQLite).
    for (const qsizetype neighbour : {position - 1, position + 1}) {
        if (neighbour < 0 || neighbour >= m_text.size())
            continue;
        const QChar c = m_text[neighbour];
        if (c == kValueMark)
            refuseValue(index, QStringLiteral("against %1 with nothing between them")
                                   .arg(m_values.at(neighbour < position ? index - 1 : index + 1).label));
        if (isWordCharacter(c) || c == u'$' || c == u'@' || c == u':' || c == u'?')
            refuseValue(index, QStringLiteral("against %1 in the statement's code").arg(describeNeighbour(c)));
    }
    statement.text += u'?';
    statement.values.append(codeValue(m_values.at(index).text));
}

void TemplateStatementBuilder::placeInLiteral(TemplateStatement& statement, qsizetype begin, qsizetype end,
                                              qsizetype escapedMark, qsizetype& index) const
{
    const QStringView literal = QStringView(m_text).sliced(begin, end - begin);
    if (!literal.contains(kValueMark)) {
        statement.text += literal;
        return;
    }
    // A national prefix (N'...') goes with every part; any other word before the quote could
    // not stay with the literal once it is split.
    QString prefix;
    if (begin > 0 && isWordCharacter(m_text[begin - 1])) {
        const bool national = (m_text[begin - 1] == u'N' || m_text[begin - 1] == u'n')
            && (begin < 2 || !isWordCharacter(m_text[begin - 2]));
        if (!national)
            refuseValue(index, QStringLiteral("inside a string literal that follows %1 without a blank")
                                   .arg(describeNeighbour(m_text[begin - 1])));
        prefix = m_text[begin - 1];
        statement.text.chop(1);
    }
    const QChar quote = literal.front();
    QStringList parts;
    qsizetype partBegin = 1;
    for (qsizetype i = 1; i < literal.size(); ++i) {
        const bool last = i == literal.size() - 1;
        if (literal[i] != kValueMark && !last)
            continue;
        if (begin + i == escapedMark)
            refuseValue(index, QStringLiteral("right after an escape character (\"\\\")"));
        if (i > partBegin)
            parts.append(prefix + quote + literal.sliced(partBegin, i - partBegin).toString() + quote);
        if (!last) {
            parts.append(QStringLiteral("?"));
            statement.values.append(m_values.at(index++).text);
        }
        partBegin = i + 1;
    }
    statement.text += m_concatenate(parts);
}

}  // namespace qmx

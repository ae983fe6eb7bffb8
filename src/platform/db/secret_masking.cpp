#include "platform/db/secret_masking.h"

#include "platform/db/connection_string.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace qmx::db {
namespace {

// "password", "pwd" or a name holding one of them ("EncryptedPassword", "@rmtpassword").
bool isPasswordName(const QString& name)
{
    return name.contains(QLatin1String("password"), Qt::CaseInsensitive)
        || name.contains(QLatin1String("pwd"), Qt::CaseInsensitive);
}

// A quoted value of a statement, quotes included.
struct Span {
    qsizetype start;
    qsizetype end;
};

QString maskedLiteral(QChar quote)
{
    return quote + kSecretMask + quote;
}

// The end of the quoted text that opens at text[i]: after its closing quote, or the end of the
// text. A doubled closing quote stays inside; so does a quote after a backslash in a literal
// (MySQL's escape; elsewhere this may mask too much, never too little).
qsizetype quotedEnd(const QString& text, qsizetype i)
{
    const QChar close = text.at(i) == QLatin1Char('[') ? QLatin1Char(']') : text.at(i);
    const bool backslashEscapes = close == QLatin1Char('\'') || close == QLatin1Char('"');
    for (++i; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (backslashEscapes && c == QLatin1Char('\\')) {
            ++i;
        } else if (c == close) {
            if (i + 1 < text.size() && text.at(i + 1) == close)
                ++i;
            else
                return i + 1;
        }
    }
    return text.size();
}

// Reads the tokens of an SQL statement. A double-quoted token is a name or, in MySQL, a
// literal; the reader leaves that to the place it stands in.
class SqlReader {
public:
    enum class Kind { End, Word, Bracketed, DoubleQuoted, Literal, Symbol };
    struct Token {
        Kind kind = Kind::End;
        qsizetype start = 0;
        qsizetype end = 0;
        QString text;

        bool isName() const { return kind == Kind::Word || kind == Kind::Bracketed || kind == Kind::DoubleQuoted; }
        bool isLiteral() const { return kind == Kind::Literal || kind == Kind::DoubleQuoted; }
        bool isSymbol(char c) const { return kind == Kind::Symbol && text.at(0) == QLatin1Char(c); }
        bool isWord(const char* word) const
        {
            return kind == Kind::Word && text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
        }
    };

    SqlReader(const QString& text, qsizetype from) : m_text(text), m_pos(from) {}

    Token next()
    {
        while (m_pos < m_text.size() && m_text.at(m_pos).isSpace())
            ++m_pos;
        Token token;
        token.start = m_pos;
        if (m_pos >= m_text.size())
            return token;
        const QChar c = m_text.at(m_pos);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('[') || c == QLatin1Char('`')) {
            m_pos = quotedEnd(m_text, m_pos);
            token.kind = c == QLatin1Char('\'') ? Kind::Literal
                : c == QLatin1Char('"')          ? Kind::DoubleQuoted
                                                 : Kind::Bracketed;
            token.text = m_text.mid(token.start + 1, m_pos - token.start - 2);
        } else if (isWordCharacter(c)) {
            while (m_pos < m_text.size() && isWordCharacter(m_text.at(m_pos)))
                ++m_pos;
            // N'...' is one literal; its N stays outside the masked part.
            if ((c == QLatin1Char('N') || c == QLatin1Char('n')) && m_pos == token.start + 1 && m_pos < m_text.size()
                && m_text.at(m_pos) == QLatin1Char('\''))
                return next();
            token.kind = Kind::Word;
            token.text = m_text.mid(token.start, m_pos - token.start);
        } else {
            ++m_pos;
            token.kind = Kind::Symbol;
            token.text = c;
        }
        token.end = m_pos;
        return token;
    }

private:
    static bool isWordCharacter(QChar c)
    {
        return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('@') || c == QLatin1Char('#')
            || c == QLatin1Char('$');
    }

    const QString& m_text;
    qsizetype m_pos;
};

// The literals of the rows of "INSERT [INTO] table (columns) VALUES (row)[, (row)...]" that
// stand in a password column; a row cut off at the end of the text counts as far as it goes.
void collectInsertedPasswords(const QString& text, qsizetype from, QList<Span>& spans)
{
    SqlReader reader(text, from);
    SqlReader::Token token = reader.next();
    while (token.isWord("INTO") || token.isWord("IGNORE") || token.isWord("LOW_PRIORITY") || token.isWord("DELAYED")
           || token.isWord("HIGH_PRIORITY"))
        token = reader.next();
    if (!token.isName())
        return;
    token = reader.next();
    while (token.isSymbol('.')) {
        if (!reader.next().isName())
            return;
        token = reader.next();
    }
    if (!token.isSymbol('('))
        return;
    QList<bool> passwordColumns;
    for (token = reader.next(); token.isName(); token = reader.next()) {
        passwordColumns.append(isPasswordName(token.text));
        token = reader.next();
        if (!token.isSymbol(','))
            break;
    }
    if (!token.isSymbol(')') || !passwordColumns.contains(true))
        return;
    token = reader.next();
    if (!token.isWord("VALUES") && !token.isWord("VALUE"))
        return;
    for (token = reader.next(); token.isSymbol('('); token = reader.next()) {
        qsizetype column = 0;
        int depth = 0;
        QList<std::pair<Span, qsizetype>> literals;  // with their column
        for (token = reader.next(); token.kind != SqlReader::Kind::End; token = reader.next()) {
            if (token.isSymbol('(')) {
                ++depth;
            } else if (token.isSymbol(')')) {
                if (depth-- == 0)
                    break;
            } else if (depth == 0 && token.isSymbol(',')) {
                ++column;
            } else if (token.isLiteral()) {
                literals.append({{token.start, token.end}, column});
            }
        }
        // A complete row whose values do not match the columns (the statement that failed)
        // cannot tell which is the password.
        const bool misaligned = token.kind != SqlReader::Kind::End && column + 1 != passwordColumns.size();
        for (const auto& [span, itsColumn] : std::as_const(literals)) {
            if (misaligned || passwordColumns.value(itsColumn))
                spans.append(span);
        }
        if (token.kind == SqlReader::Kind::End || !reader.next().isSymbol(','))
            return;
    }
}

// The literals given to anything named like a password: "name = 'value'" (bracketed, quoted
// or bare name, N'...' and double-quoted values too) and the values of inserted rows.
QList<Span> passwordLiterals(const QString& text)
{
    static const QRegularExpression assignment(
        QStringLiteral("(?:password|pwd)\\w*[\\]\"`]?\\s*=\\s*N?(['\"])"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression insert(QStringLiteral("\\b(?:INSERT|REPLACE)\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
    QList<Span> spans;
    for (auto it = assignment.globalMatch(text); it.hasNext();) {
        const qsizetype start = it.next().capturedStart(1);
        spans.append({start, quotedEnd(text, start)});
    }
    for (auto it = insert.globalMatch(text); it.hasNext();)
        collectInsertedPasswords(text, it.next().capturedEnd(), spans);
    return spans;
}

// Every literal of the statement excerpts that MySQL quotes in its messages ("near '...' at
// line 1"); used when the statement names a password, as the excerpt may begin past the
// column list.
QList<Span> driverQuotedLiterals(const QString& text)
{
    static const QRegularExpression nearQuote(QStringLiteral("near '(.*)' at line \\d+"),
                                              QRegularExpression::DotMatchesEverythingOption);
    QList<Span> spans;
    for (auto it = nearQuote.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const qsizetype end = match.capturedEnd(1);
        SqlReader reader(text, match.capturedStart(1));
        for (SqlReader::Token token = reader.next(); token.kind != SqlReader::Kind::End && token.start < end;
             token = reader.next()) {
            if (token.isLiteral())
                spans.append({token.start, std::min(token.end, end)});
        }
    }
    return spans;
}

// The spans in text order, overlapping ones joined.
QList<Span> joined(QList<Span> spans)
{
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    QList<Span> merged;
    for (const Span& span : std::as_const(spans)) {
        if (!merged.isEmpty() && span.start < merged.last().end)
            merged.last().end = std::max(merged.last().end, span.end);
        else
            merged.append(span);
    }
    return merged;
}

// The complete, not yet masked literals among the spans, as written: a driver message may
// quote them again elsewhere (MySQL's "near '...'" quotes the statement from the fault on).
QStringList learnedLiterals(const QString& text, const QList<Span>& spans)
{
    QStringList literals;
    for (const Span& span : spans) {
        const QString literal = text.mid(span.start, span.end - span.start);
        if (literal.size() > 2 && literal.back() == literal.front() && literal != maskedLiteral(literal.front()))
            literals.append(literal);
    }
    return literals;
}

}  // namespace

QString maskSecrets(const QString& text, const QString& statement)
{
    // Every secret is named by one of these words; most lines hold neither and pass as they are.
    if (!isPasswordName(text) && !isPasswordName(statement))
        return text;
    QList<Span> spans = passwordLiterals(text);
    QStringList learned = learnedLiterals(text, spans);
    if (isPasswordName(statement)) {
        learned += learnedLiterals(statement, passwordLiterals(statement));
        spans += driverQuotedLiterals(text);
    }
    spans = joined(spans);
    QString masked = text;
    for (qsizetype i = spans.size() - 1; i >= 0; --i) {
        const Span& span = spans.at(i);
        masked.replace(span.start, span.end - span.start, maskedLiteral(text.at(span.start)));
    }
    // Longest first, so that no value is left half masked by a shorter one inside it.
    std::sort(learned.begin(), learned.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& literal : std::as_const(learned))
        masked.replace(literal, maskedLiteral(literal.at(0)));
    return maskConnectionString(masked);
}

}  // namespace qmx::db

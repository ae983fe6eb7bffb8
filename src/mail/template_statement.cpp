#include "mail/template_statement.h"

#include "platform/db/sql_text_reader.h"
#include "platform/exception.h"

#include <QRegularExpression>

namespace qmx {
namespace {

// Stands where a value goes while the text is read. XML text cannot hold U+FFFF, so a
// template's own text never does, and to the reader it is a character of no meaning: a token
// before it ends there, as before the '?' that takes its place.
constexpr QChar kValueMark(0xFFFF);

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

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

// Whether the character goes on the name of a place for a value. The value mark stands for a
// '?' of the statement, not for a character of its text.
bool isPlaceNameCharacter(QChar c, const db::SqlSyntax& syntax)
{
    return isWordCharacter(c) || (syntax.sigilPlaces && c != kValueMark && (c == u'$' || c.unicode() >= 0x80));
}

// The place for a value that the text writes at the position, as the databases read them: "?",
// "?1", ":name" or "@name", on SQLite also "$name" and "#name" ("::" is a cast, "@@name" a
// system variable, and a '$' inside a name is part of it); empty where none begins.
QString placeWrittenAt(const QString& text, qsizetype position, const db::SqlSyntax& syntax)
{
    const QChar c = text[position];
    const QChar before = position > 0 ? text[position - 1] : QChar();
    const bool sigil = c == u':' || c == u'@' || (syntax.sigilPlaces && (c == u'$' || c == u'#'));
    const bool named = sigil && before != c && !(c == u'$' && isPlaceNameCharacter(before, syntax));
    if (c != u'?' && !(named && position + 1 < text.size() && isPlaceNameCharacter(text[position + 1], syntax)))
        return QString();
    qsizetype end = position + 1;
    while (end < text.size() && (c == u'?' ? text[end].isDigit() : isPlaceNameCharacter(text[end], syntax)))
        ++end;
    return text.sliced(position, end - position);
}

QString describeNeighbour(QChar c)
{
    return QStringLiteral("\"%1\"").arg(c);
}

}  // namespace

TemplateStatementBuilder::TemplateStatementBuilder(db::SqlSyntax syntax, Concatenation concatenate,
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
    using db::SqlRegion;
    TemplateStatement statement;
    qsizetype index = 0;  // the value of the next mark
    db::SqlTextReader reader(m_syntax, m_text, kValueMark);
    while (!reader.atEnd()) {
        const db::SqlSpan span = reader.next();
        if (!span.closed)
            refuse(QStringLiteral("the statement leaves %1 open").arg(db::openRegionName(span.region)));
        switch (span.region) {
        case SqlRegion::Code:
            for (qsizetype i = span.begin; i < span.end; ++i) {
                refuseOwnPlace(i);
                if (m_text[i] == kValueMark)
                    placeInCode(statement, i, index++);
                else
                    statement.text += m_text[i];
            }
            break;
        case SqlRegion::Literal:
            placeInLiteral(statement, span.begin, span.end, span.escapedWatched, index);
            break;
        case SqlRegion::QuotedName:
        case SqlRegion::RunComment:
        case SqlRegion::Comment:
            for (qsizetype i = span.begin; i < span.end; ++i) {
                if (span.region == SqlRegion::RunComment)
                    refuseOwnPlace(i);
                if (m_text[i] != kValueMark) {
                    statement.text += m_text[i];
                } else if (span.region == SqlRegion::QuotedName) {
                    refuseValue(index, QStringLiteral("inside a quoted name"));
                } else if (span.region == SqlRegion::RunComment) {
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

void TemplateStatementBuilder::refuseOwnPlace(qsizetype position) const
{
    // Beside the bound values such a place would take one of them twice (SQLite's "?1") or
    // none at all.
    const QString place = placeWrittenAt(m_text, position, m_syntax);
    if (!place.isEmpty())
        refuse(QStringLiteral("the statement's own text holds \"%1\", which the database would read as a place for "
                              "a value; a template's values come only from its elements")
                   .arg(place));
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
    // not stay with the literal once it is split, nor a mark that would join the concatenation
    // the literal becomes ("$CONCAT(", "@@CONCAT(", "Item.CONCAT(").
    QString prefix;
    const QChar before = begin > 0 ? m_text[begin - 1] : QChar();
    if (isWordCharacter(before) || before == u'$' || before == u'@' || before == u'.') {
        const bool national =
            (before == u'N' || before == u'n') && (begin < 2 || !isWordCharacter(m_text[begin - 2]));
        if (!national)
            refuseValue(index, QStringLiteral("inside a string literal that follows %1 without a blank")
                                   .arg(describeNeighbour(before)));
        prefix = before;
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

#pragma once

#include "platform/db/sql_syntax.h"

#include <QChar>
#include <QString>
#include <QStringView>

namespace qmx::db {

// What a stretch of a statement's text is to its back end.
enum class SqlRegion { Code, Literal, QuotedName, Comment, RunComment };

// One region of the text: [begin, end), delimiters included.
struct SqlSpan {
    SqlRegion region = SqlRegion::Code;
    qsizetype begin = 0;
    qsizetype end = 0;
    bool closed = true;
    qsizetype escapedWatched = -1;  // a watched character right after an escape character
};

// "a string literal", "a quoted name" or "a block comment": what a span that is not closed
// leaves open.
QString openRegionName(SqlRegion region);

// Reads a statement's text forward, region by region, by the back end's rules. A line comment
// ends after its line feed or at the end of the text; a literal, quoted name or block comment
// the text does not close comes back with closed false and reaches the end. The watched
// character, when given, is noted where it stands right after an escape character inside a
// literal (SqlSpan::escapedWatched).
class SqlTextReader {
public:
    SqlTextReader(const SqlSyntax& syntax, QStringView text, QChar watched = QChar())
        : m_syntax(syntax), m_text(text), m_watched(watched)
    {
    }

    bool atEnd() const { return m_pos >= m_text.size(); }
    SqlSpan next();

private:
    QChar at(qsizetype i) const { return i < m_text.size() ? m_text[i] : QChar(); }
    bool opensRegion() const;
    SqlSpan quoted(SqlRegion region, QChar close, bool doubledEscapes, bool backslashEscapes);
    SqlSpan lineComment();
    SqlSpan blockComment();

    SqlSyntax m_syntax;
    QStringView m_text;
    QChar m_watched;
    qsizetype m_pos = 0;
};

}  // namespace qmx::db

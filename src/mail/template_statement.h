#pragma once

#include "platform/db/sql_syntax.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>

namespace qmx {

// A template's statement: the template's own SQL text with a '?' place for each value it
// binds, and those values in order.
struct TemplateStatement {
    QString text;
    QVariantList values;
};

// Puts a mail template's statement together from the template's text and the values of its
// inline elements, and never lets a value into the text. The text is read the way the back end
// reads it (SqlSyntax) only to tell where each value stands:
// - in code: a '?' place bound to the value, a number as a number and anything else as text;
// - inside a string literal: the literal split around a '?' place bound to the value as text,
//   the parts joined with the back end's concatenation;
// - inside a comment: nothing, as a comment does nothing;
// - inside a quoted name or a comment the back end runs, right after an escape character, or
//   in code against a name, a number or another value, or in a literal right after a word, "$",
//   "@" or "." that the concatenation would join: refused.
// However that reading goes, the text is the template's own and every value is a parameter. A
// place for a value that the template's own text writes ("?", "?1", ":name", "@name", on SQLite
// also "$name" and "#name") would stand beside those parameters and take one of their values
// or none: refused.
class TemplateStatementBuilder {
public:
    using Concatenation = std::function<QString(const QStringList& parts)>;

    // templateName names the template in refusals.
    TemplateStatementBuilder(db::SqlSyntax syntax, Concatenation concatenate, QString templateName);

    // The template's own text and the values, in the order the template gives them. label
    // names the value's element in refusals (VARIABLE "Note").
    void appendText(const QString& text);
    void appendValue(const QString& label, const QString& value);

    // Raises QmxException ("template : what is wrong") for a value refused where it stands, for
    // a place the template's own text writes, and for a literal, quoted name or block comment
    // the text leaves open.
    TemplateStatement build() const;

private:
    struct Value {
        QString label;
        QString text;
    };
    [[noreturn]] void refuse(const QString& message) const;
    [[noreturn]] void refuseValue(qsizetype index, const QString& where) const;
    // Refuses the template when its own text writes a place at the position of its code.
    void refuseOwnPlace(qsizetype position) const;
    void placeInCode(TemplateStatement& statement, qsizetype position, qsizetype index) const;
    // The literal at [begin, end) of the text; escapedMark: the position of a mark right after
    // an escape character, or -1.
    void placeInLiteral(TemplateStatement& statement, qsizetype begin, qsizetype end, qsizetype escapedMark,
                        qsizetype& index) const;

    db::SqlSyntax m_syntax;
    Concatenation m_concatenate;
    QString m_templateName;
    QString m_text;  // the template's text with a mark where each value stands
    QList<Value> m_values;
};

}  // namespace qmx

#include "platform/db/named_places.h"

#include "platform/db/database_error.h"
#include "platform/db/sql_text_reader.h"

#include <algorithm>

namespace qmx::db {
namespace {
bool isNameCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// The code at [begin, end) of the text with its places made '?'.
void appendCode(PositionalText& out, const QString& sql, qsizetype begin, qsizetype end)
{
    qsizetype i = begin;
    while (i < end) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char(':') && (i == 0 || sql.at(i - 1) != QLatin1Char(':')) && i + 1 < end
            && isNameCharacter(sql.at(i + 1))) {
            qsizetype nameEnd = i + 2;
            while (nameEnd < end && isNameCharacter(sql.at(nameEnd)))
                ++nameEnd;
            out.names.append(sql.sliced(i, nameEnd - i));
            out.sql += QLatin1Char('?');
            i = nameEnd;
            continue;
        }
        out.sql += c;
        ++i;
    }
}
}  // namespace

PositionalText positionalText(const QString& sql, const SqlSyntax& syntax)
{
    PositionalText out;
    out.sql.reserve(sql.size());
    SqlTextReader reader(syntax, sql);
    while (!reader.atEnd()) {
        const SqlSpan span = reader.next();
        if (!span.closed)
            throw EDatabaseError(QStringLiteral("The statement leaves %1 open (statement: %2)")
                                     .arg(openRegionName(span.region), statementExcerpt(sql)));
        if (span.region == SqlRegion::Code)
            appendCode(out, sql, span.begin, span.end);
        else if (span.region == SqlRegion::Comment)
            // A comment does nothing; a blank, or the line feed that ended it, keeps the code
            // on either side apart.
            out.sql += sql.at(span.end - 1) == QLatin1Char('\n') ? QLatin1Char('\n') : QLatin1Char(' ');
        else
            out.sql += QStringView(sql).sliced(span.begin, span.end - span.begin);
    }
    return out;
}

QVariantList placeValues(const PositionalText& text, const Parameters& parameters)
{
    if (parameters.isEmpty() || parameters.arePositional())
        return parameters.values();
    QVariantList values;
    for (const QString& name : text.names) {
        const auto& items = parameters.items();
        const auto found = std::find_if(items.cbegin(), items.cend(), [&](const auto& item) { return item.first == name; });
        if (found == items.cend())
            throw EDatabaseError(QStringLiteral("The statement's place %1 has no value (statement: %2)")
                                     .arg(name, statementExcerpt(text.sql)));
        values.append(found->second);
    }
    return values;
}

}  // namespace qmx::db

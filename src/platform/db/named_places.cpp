#include "platform/db/named_places.h"

#include "platform/db/database_error.h"

#include <algorithm>

namespace qmx::db {
namespace {
bool isNameCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

QChar closingQuote(QChar c)
{
    switch (c.unicode()) {
    case '\'':
    case '"':
    case '`':
        return c;
    case '[':
        return QLatin1Char(']');
    default:
        return {};
    }
}
}  // namespace

PositionalText positionalText(const QString& sql)
{
    PositionalText out;
    out.sql.reserve(sql.size());
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        if (const QChar close = closingQuote(c); !close.isNull()) {
            // A doubled closing character stays inside: 'it''s' and [a]]b] are one quote each.
            qsizetype end = i + 1;
            for (;; ++end) {
                end = sql.indexOf(close, end);
                if (end < 0)
                    throw EDatabaseError(QStringLiteral("The statement leaves %1 open (statement: %2)")
                                             .arg(c, statementExcerpt(sql)));
                if (end + 1 < n && sql.at(end + 1) == close) {
                    ++end;
                    continue;
                }
                break;
            }
            out.sql += QStringView(sql).sliced(i, end + 1 - i);
            i = end + 1;
            continue;
        }
        if (c == QLatin1Char(':') && (i == 0 || sql.at(i - 1) != QLatin1Char(':')) && i + 1 < n
            && isNameCharacter(sql.at(i + 1))) {
            qsizetype end = i + 2;
            while (end < n && isNameCharacter(sql.at(end)))
                ++end;
            out.names.append(sql.sliced(i, end - i));
            out.sql += QLatin1Char('?');
            i = end;
            continue;
        }
        out.sql += c;
        ++i;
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

/*
 * Small text helpers without state of their own: joining, matching, cutting to a width, handling
 * "&" in captions, and packing a list into one comma text and back. Writer and reader of comma
 * text share separatesCommaText, so whatever the reader would split on makes the writer quote.
 */
#include "foundation/string_helpers.h"

#include <algorithm>

namespace qmx {
namespace {

bool separatesCommaText(QChar character)
{
    return character == QLatin1Char(',') || character.isSpace();
}

}  // namespace

QString JoinStringList(const QString& glue, const QStringList& items)
{
    return items.join(glue);
}

bool StartsWith(const QString& text, const QString& prefix)
{
    return text.startsWith(prefix, Qt::CaseSensitive);
}

bool EndsWith(const QString& text, const QString& suffix)
{
    return text.endsWith(suffix, Qt::CaseSensitive);
}

QString cutToWidth(const QString& text, qsizetype width)
{
    if (width <= 0 || text.size() <= width)
        return text;
    const QString mark = QStringLiteral("...");
    // Width 10 keeps 7 units plus the mark; width 2 keeps none, and the final left() cuts the mark
    // to "..".
    qsizetype kept = qMax<qsizetype>(0, width - mark.size());
    if (kept > 0 && text.at(kept - 1).isHighSurrogate())
        --kept;
    return (text.left(kept) + mark).left(width);
}

QString StripAmpersands(const QString& text)
{
    return QString(text).remove(QLatin1Char('&'));
}

QString menuCaption(const QString& name)
{
    return QString(name).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString toCommaText(const QStringList& entries)
{
    QStringList out;
    for (const QString& entry : entries) {
        const bool needsQuotes = entry.isEmpty() || entry.contains(QLatin1Char('"'))
            || std::any_of(entry.cbegin(), entry.cend(), separatesCommaText);
        // An entry a"b becomes "a""b"; an empty one becomes "", as the reader would otherwise skip
        // it.
        out.append(needsQuotes ? QLatin1Char('"') + QString(entry).replace(QLatin1Char('"'), QStringLiteral("\"\""))
                                     + QLatin1Char('"')
                               : entry);
    }
    return out.join(QLatin1Char(','));
}

QStringList fromCommaText(const QString& text)
{
    QStringList out;
    qsizetype i = 0;
    const auto isSeparator = [&](qsizetype at) { return separatesCommaText(text.at(at)); };
    while (i < text.size()) {
        // A run of separators counts as one, so a,,b gives two entries, not three.
        while (i < text.size() && isSeparator(i))
            ++i;
        if (i >= text.size())
            break;
        QString entry;
        if (text.at(i) == QLatin1Char('"')) {
            // Inside quotes separators are plain text and a doubled quote yields one. Without a
            // closing quote the entry takes the rest of the text.
            for (++i; i < text.size(); ++i) {
                if (text.at(i) == QLatin1Char('"')) {
                    if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                        entry += QLatin1Char('"');
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                entry += text.at(i);
            }
        } else {
            while (i < text.size() && !isSeparator(i))
                entry += text.at(i++);
        }
        out.append(entry);
    }
    return out;
}

}  // namespace qmx

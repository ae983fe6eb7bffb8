#include "foundation/string_helpers.h"

namespace qmx {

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

QString StripAmpersands(const QString& text)
{
    return QString(text).remove(QLatin1Char('&'));
}

}  // namespace qmx

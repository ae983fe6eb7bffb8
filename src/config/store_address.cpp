/*
 * Brings a store address into one form by stripping scheme spellings from the front and completing
 * the end.
 */
#include "config/store_address.h"

#include "common/xml_helpers.h"
#include "config/webstore_setting.h"

namespace qmx {
namespace {

void removePrefix(QString& text, QLatin1StringView prefix)
{
    if (text.startsWith(prefix))
        text.remove(0, prefix.size());
}

}  // namespace

QString ParseWebstoreURL(const QString& url)
{
    QString result = trimBlanks(url.toLower());
    if (result.isEmpty())
        result = placeholderStoreURL().toLower();
    // Each scheme spelling is tested once, in this order.
    removePrefix(result, QLatin1StringView("http://"));
    removePrefix(result, QLatin1StringView("http//"));
    removePrefix(result, QLatin1StringView("https//"));
    removePrefix(result, QLatin1StringView("https://"));
    if (!result.endsWith(QLatin1Char('/')))
        result += QLatin1Char('/');
    // The slash is already there, so "a.com/store" has become "a.com/store/" and gets no second
    // "store/".
    if (!result.endsWith(QLatin1String("/store/")))
        result += QLatin1String("store/");
    return result;
}

}  // namespace qmx

/*
 * Reduces a field name to a plain ASCII identifier: "Größe 1" becomes "Gre1", and a name of other
 * characters becomes empty.
 */
#include "common/qmx_consts.h"

namespace qmx {

QString SanitizeRemoteFieldName(const QString& fieldName)
{
    QString name = fieldName;
    name.removeIf([](QChar c) {
        return !((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_');
    });
    return name;
}

}  // namespace qmx

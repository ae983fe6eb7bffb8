/*
 * Reads values out of table-definition documents and expands the tokens that refer to them.
 * expandFilterTokens finds each token and hands it to transformMappingToken, which looks up either
 * a property below the root's PROPERTIES or an element below a table's DEFINITION. The lookups
 * chain Qt's null elements, so a missing step along the way ends in an empty text or the default
 * instead of an error.
 */
#include "common/sync_funcs.h"

#include "common/xml_helpers.h"

namespace qmx {
namespace {

const QString kTokenStart = QStringLiteral("%QMX:");
// The closing "%" lies within this many characters after the opening one.
constexpr qsizetype kTokenReach = 100;

QString namedPropertyValue(const QDomElement& root, const QString& name)
{
    return propertyValue(childNamed(root.firstChildElement(QStringLiteral("PROPERTIES")), QStringLiteral("PROPERTY"),
                                    QStringLiteral("NAME"), name));
}

QString definitionValue(const QDomElement& root, const QString& tableName, const QStringList& path)
{
    QDomElement element = definitionOf(findTableElement(root, tableName));
    for (const QString& part : path) {
        // An empty part names no element (Qt would take it as "any element").
        if (part.isEmpty())
            return QString();
        // Tag names compare case-sensitively in the DOM, so the part is upper-cased to match
        // upper-case tags.
        element = element.firstChildElement(upperCaseAscii(part));
    }
    return GetElementContent(element, QString());
}

}  // namespace

QString expandFilterTokens(const QString& clause, const QDomElement& root)
{
    QString text = clause;
    // Each pass searches from the start again, which is how tokens inside an inserted value get
    // expanded.
    for (int replacements = 0; replacements < kMaxTokenReplacements; ++replacements) {
        const qsizetype start = text.indexOf(kTokenStart);
        if (start < 0)
            break;
        const qsizetype end = text.mid(start + 1, kTokenReach).indexOf(QLatin1Char('%'));
        if (end < 0)
            break;
        // The search began one character after the opening "%", so end is relative to start + 1,
        // and 2 adds both "%" signs. In "a%QMX:T/B%" start is 1 and end is 7, giving the 9
        // characters "%QMX:T/B%".
        const qsizetype length = end + 2;
        text.replace(start, length, transformMappingToken(text.mid(start, length), root));
    }
    return trimBlanks(text);
}

QString transformMappingToken(const QString& token, const QDomElement& root)
{
    const QString body = token.mid(kTokenStart.size(), token.size() - kTokenStart.size() - 1);
    const qsizetype slash = body.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral("__invalid_qmx_token__");
    const QString first = body.left(slash);
    const QString rest = body.mid(slash + 1);
    // A property name keeps any further "/" it contains. This test comes first, so a table named
    // PROPERTY cannot be addressed by a token.
    if (upperCaseAscii(first) == u"PROPERTY")
        return namedPropertyValue(root, rest);
    // "T/" splits into one empty part, which definitionValue answers with an empty text.
    return definitionValue(root, first, rest.split(QLatin1Char('/')));
}

QDomElement definitionOf(const QDomElement& table)
{
    return table.firstChildElement(kDefinitionTag);
}

QDomElement findTableElement(const QDomElement& root, const QString& tableName)
{
    return childNamed(root, QStringLiteral("TABLE"), QStringLiteral("NAME"), tableName);
}

QDomElement enclosingTable(const QDomElement& element)
{
    for (QDomNode node = element; !node.isNull(); node = node.parentNode()) {
        if (node.isElement() && node.toElement().tagName() == u"TABLE")
            return node.toElement();
    }
    return QDomElement();
}

bool isLookupProperty(const QDomElement& property)
{
    return !property.firstChildElement(QStringLiteral("LOOKUP")).isNull();
}

QString propertyValue(const QDomElement& property)
{
    // The element's whole text would include that of the LOOKUP child, so the value is taken from
    // VALUE alone.
    if (isLookupProperty(property))
        return GetElementContent(property.firstChildElement(QStringLiteral("VALUE")), QString());
    return GetElementContent(property, QString());
}

QString GetTableDefinitionItem(const QDomElement& table, const QString& tag, const QString& defaultValue)
{
    // Qt takes an empty tag as "any element" and would return the first child's text.
    if (tag.isEmpty())
        return defaultValue;
    const QDomElement item = definitionOf(table).firstChildElement(tag);
    return GetElementContent(item, defaultValue);
}

QString GetTableDefinitionItemPrefix(const QDomElement& table, const QString& prefix, const QString& tag,
                                     const QString& defaultValue)
{
    const QString text = GetTableDefinitionItem(table, tag, defaultValue);
    // A default that is not empty gets the prefix too.
    return text.isEmpty() ? text : prefix + text;
}

}  // namespace qmx

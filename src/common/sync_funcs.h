#pragma once

#include <QDomElement>
#include <QString>

namespace qmx {

// Tokens in table-definition texts: "%QMX:" (upper case), a path of parts separated by "/", and
// a closing "%" at most 100 characters after the opening one. "%QMX:PROPERTY/name%" is the value
// of a table property; "%QMX:table/ELEMENT/...%" the trimmed text of an element below that
// table's DEFINITION.

// A value that contains its own token would expand without end; expansion stops after this
// many replacements and leaves the rest of the text as it is.
inline constexpr int kMaxTokenReplacements = 1000;

// The clause with every token replaced by its value (values are expanded in turn), trimmed.
// An unterminated token ends the expansion and stays in the text.
QString expandFilterTokens(const QString& clause, const QDomElement& root);
// The value of one token, "%QMX:" and closing "%" included: "__invalid_qmx_token__" for a
// body without "/", the empty text for an unknown property, table or element.
QString transformMappingToken(const QString& token, const QDomElement& root);
// The tag of the element below a TABLE (or UNION) that holds its primary table, joins,
// filters and keys.
inline const QString kDefinitionTag = QStringLiteral("DEFINITION");
// The DEFINITION element of a TABLE or UNION, or null.
QDomElement definitionOf(const QDomElement& table);
// The root's first TABLE whose NAME equals the name without regard to case, or null.
QDomElement findTableElement(const QDomElement& root, const QString& tableName);
// The element itself when it is a TABLE, else its nearest TABLE ancestor; null when none.
QDomElement enclosingTable(const QDomElement& element);
// Whether a PROPERTY element offers a LOOKUP list; its value then lives in a VALUE child
// beside the query, else in the element's own text.
bool isLookupProperty(const QDomElement& property);
// The trimmed text of where the PROPERTY element's value lives.
QString propertyValue(const QDomElement& property);
// The trimmed text of TABLE/DEFINITION/tag; the default when any of them is missing.
QString GetTableDefinitionItem(const QDomElement& table, const QString& tag, const QString& defaultValue);
// As GetTableDefinitionItem, with the prefix in front of a text that is not empty.
QString GetTableDefinitionItemPrefix(const QDomElement& table, const QString& prefix, const QString& tag,
                                     const QString& defaultValue);

}  // namespace qmx

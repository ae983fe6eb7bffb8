#pragma once

#include "platform/xml_document.h"

#include <QDateTime>
#include <QDomDocument>
#include <QDomElement>
#include <QLocale>
#include <QString>

namespace qmx {

// Free helpers every reader and writer of the program's XML documents shares. Readers accept
// a null element and then give their default; writers expect a real element.

// Parses document text from outside the program. The first attempt reads the trimmed text as UTF-8 (with a byte-order
// mark, so a declared encoding the text cannot be in makes it fail); the second reads the
// untrimmed text as it stands, ignoring any declared encoding. Gives a null document when the
// text is blank or neither attempt parses; errorMessage, when given, then says why, naming the
// document by documentId.
QDomDocument parseWideStringXML(const QString& text, const QString& documentId, QString* errorMessage = nullptr);

// Where a document comes from. Documents from the store or from other programs may not declare a
// document type; files the program writes itself may (their entities expand within a bound).
enum class XmlSource { Outside, OwnFile };
// The parse options for documents from that source.
XmlParseOptions xmlReadOptions(XmlSource source);

// Parses encoded document bytes (a file's content): a byte-order mark or the XML declaration
// decides the encoding, UTF-8 otherwise. Null document and errorMessage as above.
QDomDocument parseXmlBytes(const QByteArray& bytes, const QString& documentId, QString* errorMessage = nullptr,
                           XmlSource source = XmlSource::Outside);

// The attribute as stored; the default when the element is null or the attribute is absent
// (an attribute present with an empty value gives the empty text).
QString XMLAttribAsStringLiteral(const QDomElement& element, const QString& name, const QString& defaultValue);
// As XMLAttribAsStringLiteral, upper-cased (the default too), so lookups ignore case.
QString XMLAttribAsString(const QDomElement& element, const QString& name, const QString& defaultValue);
// The first child element of that tag whose attribute, compared as XMLAttribAsString reads it,
// is the name: the case-blind look-up of a table, mapping, property or option by its name.
// Null when there is none or the parent is null.
QDomElement childNamed(const QDomElement& parent, const QString& tag, const QString& attribute, const QString& name);
// The attribute as a decimal integer (the default when absent or not a number), then raised to
// lowest and lowered to highest; a negative bound means no bound. The default is clamped too.
qint64 XMLAttribAsInteger(const QDomElement& element, const QString& name, qint64 defaultValue, qint64 lowest,
                          qint64 highest);
// The attribute as a number in the regional format; the default when absent or not a number.
double XMLAttribAsFLoat(const QDomElement& element, const QString& name, double defaultValue);
// The default when the element is null or the attribute absent, else XMLStringToBool of it.
bool XMLAttribAsBool(const QDomElement& element, const QString& name, bool defaultValue);
inline bool XMLAttribIsTrue(const QDomElement& element, const QString& name, bool defaultValue)
{
    return XMLAttribAsBool(element, name, defaultValue);
}
// False for "0", "false" (any case) and the empty text, true for anything else.
bool XMLStringToBool(const QString& text);
// The default for a null element, else XMLStringToBool of its content (no text is false).
bool ElementAsBool(const QDomElement& element, bool defaultValue);
// The text of all the element's descendant text nodes, trimmed; the default for a null element.
QString GetElementContent(const QDomElement& element, const QString& defaultValue);

// Puts the text in place of the element's first child, or appends it when there is none.
void SetElementContent(QDomElement element, const QString& text);
void SetXMLAttribAsString(QDomElement element, const QString& name, const QString& value);
// Booleans are written "TRUE" or "FALSE".
void SetXMLAttribAsBool(QDomElement element, const QString& name, bool value);
void SetXMLAttribAsInt(QDomElement element, const QString& name, qint64 value);

// Text without leading and trailing blanks and control characters.
QString trimBlanks(const QString& text);
QStringView trimBlanks(QStringView text);
QLatin1StringView trimBlanks(QLatin1StringView text);
// Upper-cases the ASCII letters a to z only; every other character stays as it is.
QString upperCaseAscii(const QString& text);

// Whether the text can be an element name of a document (no blanks, no leading digit, ...).
bool isXmlName(const QString& name);
// Whether every character of the text may appear in a document (no control characters but
// tab, line feed and carriage return).
bool isXmlText(const QString& text);

// The machine's regional settings as documents store numbers, dates and times. Numbers are
// written and read without group separators, so "1,5" never reads as 15.
QLocale regionalLocale();
// The short date format, with a four-digit year so that a date reads back in its own century.
QString regionalDateFormat();
// The long time format without the time-zone name.
QString regionalTimeFormat();
// The short date and the long time, separated by a blank.
QString regionalDateTimeFormat();
// A local date and time in that format, as log lines show it.
QString regionalDateTimeText(const QDateTime& local);

}  // namespace qmx

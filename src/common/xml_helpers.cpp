/*
 * Provides the shared layer between the program and Qt's DOM: parsing, typed access to attributes
 * and element text, name checks and regional formats. The parse functions end in parseContent,
 * which applies the options for the document's source and turns a failure into a null document and
 * a message. Typed readers build on the string readers and fall back to the caller's default. Name
 * comparisons go through upperCaseAscii, so they ignore case for ASCII letters only. The regional
 * functions consult the default QLocale on each call, so a changed default takes effect at once.
 */
#include "common/xml_helpers.h"

#include "platform/xml_document.h"

#include <QDomText>
#include <QRegularExpression>
#include <utility>

namespace qmx {
namespace {

// Covers U+0000 to U+0020 only; a no-break space (U+00A0), for example, is kept by the trimming
// functions.
bool isBlankOrControl(QChar c)
{
    return c.unicode() <= u' ';
}

QString describeError(const QString& documentId, const QString& message, qint64 line, qint64 column)
{
    const QString where = QStringLiteral("line %1, column %2: %3").arg(line).arg(column).arg(message);
    return documentId.isEmpty() ? where : documentId + QStringLiteral(": ") + where;
}

QDomDocument parseContent(const auto& content, const QString& documentId, QString* errorMessage,
                          XmlSource source = XmlSource::Outside)
{
    XmlParseResult parsed = parseXmlDocument(content, xmlReadOptions(source));
    if (parsed.ok())
        return parsed.document;
    if (errorMessage)
        *errorMessage = describeError(documentId, parsed.error, parsed.line, parsed.column);
    return QDomDocument();
}

// Reads a small generated document and tells whether it is well-formed and its root element
// is exactly that one, without attributes. Namespaces are processed so that a prefix, which no
// document of the program declares, makes a name invalid.
bool parsesAsSingleElement(const QString& xml, const QString& expectedName)
{
    XmlParseOptions options;
    options.namespaceProcessing = true;
    const XmlParseResult parsed = parseXmlDocument(xml, options);
    const QDomElement root = parsed.document.documentElement();
    // Comparing the whole tag name matters: the name "a b='1'" would yield a well-formed element,
    // but its tag is "a".
    return parsed.ok() && root.tagName() == expectedName && !root.hasAttributes();
}

}  // namespace

XmlParseOptions xmlReadOptions(XmlSource source)
{
    XmlParseOptions options;
    options.allowDocumentType = source == XmlSource::OwnFile;
    return options;
}

QDomDocument parseXmlBytes(const QByteArray& bytes, const QString& documentId, QString* errorMessage,
                           XmlSource source)
{
    return parseContent(bytes, documentId, errorMessage, source);
}

QDomDocument parseWideStringXML(const QString& text, const QString& documentId, QString* errorMessage)
{
    const QString trimmed = trimBlanks(text);
    if (trimmed.isEmpty()) {
        if (errorMessage)
            *errorMessage = describeError(documentId, QStringLiteral("the document is empty"), 1, 1);
        return QDomDocument();
    }
    QByteArray bytes = trimmed.toUtf8();
    // Text that already begins with a byte-order mark does not start with "<" and so gets no
    // second one.
    if (bytes.startsWith('<'))
        bytes.prepend("\xEF\xBB\xBF");
    // No message is asked for here, since the second attempt may still succeed; if it fails too,
    // the message describes that attempt.
    QDomDocument document = parseXmlBytes(bytes, documentId, nullptr);
    if (!document.isNull())
        return document;
    // Text that declares an encoding it is not in still parses as the characters it holds.
    return parseContent(text, documentId, errorMessage);
}

QString XMLAttribAsStringLiteral(const QDomElement& element, const QString& name, const QString& defaultValue)
{
    if (element.isNull() || !element.hasAttribute(name))
        return defaultValue;
    return element.attribute(name);
}

QString XMLAttribAsString(const QDomElement& element, const QString& name, const QString& defaultValue)
{
    return upperCaseAscii(XMLAttribAsStringLiteral(element, name, defaultValue));
}

// A child lacking the attribute reads as the empty text, so an empty name matches such a child.
// With duplicates the first in document order wins.
QDomElement childNamed(const QDomElement& parent, const QString& tag, const QString& attribute, const QString& name)
{
    const QString wanted = upperCaseAscii(name);
    for (QDomElement child = parent.firstChildElement(tag); !child.isNull(); child = child.nextSiblingElement(tag)) {
        if (XMLAttribAsString(child, attribute, QString()) == wanted)
            return child;
    }
    return QDomElement();
}

qint64 XMLAttribAsInteger(const QDomElement& element, const QString& name, qint64 defaultValue, qint64 lowest,
                          qint64 highest)
{
    qint64 value = defaultValue;
    if (!element.isNull()) {
        bool ok = false;
        // An absent attribute reads as an empty text, which fails to convert and leaves the
        // default in place.
        const qint64 read = element.attribute(name).toLongLong(&ok, 10);
        if (ok)
            value = read;
    }
    // With a default of 0 and bounds 1 and 10, an absent attribute gives 1 and "25" gives 10. If
    // the bounds cross, highest wins because it is applied last.
    if (lowest >= 0 && value < lowest)
        value = lowest;
    if (highest >= 0 && value > highest)
        value = highest;
    return value;
}

double XMLAttribAsFLoat(const QDomElement& element, const QString& name, double defaultValue)
{
    if (element.isNull())
        return defaultValue;
    bool ok = false;
    // With a decimal comma and "." as group separator, "1,5" gives 1.5 while "1.5" is rejected and
    // gives the default.
    const double value = regionalLocale().toDouble(element.attribute(name), &ok);
    return ok ? value : defaultValue;
}

bool XMLAttribAsBool(const QDomElement& element, const QString& name, bool defaultValue)
{
    if (element.isNull() || !element.hasAttribute(name))
        return defaultValue;
    return XMLStringToBool(element.attribute(name));
}

bool XMLStringToBool(const QString& text)
{
    // The text is not trimmed here: an attribute value of " 0" is true, whereas ElementAsBool
    // trims first and gives false.
    return !(text.isEmpty() || text == u"0" || upperCaseAscii(text) == u"FALSE");
}

bool ElementAsBool(const QDomElement& element, bool defaultValue)
{
    if (element.isNull())
        return defaultValue;
    return XMLStringToBool(GetElementContent(element, QString()));
}

QString GetElementContent(const QDomElement& element, const QString& defaultValue)
{
    if (element.isNull())
        return defaultValue;
    return trimBlanks(element.text());
}

// The element is passed by value, but a QDomElement is a handle to a shared node, so the caller's
// document changes. Children after the first stay: setting "y" on <A>x<B/></A> gives <A>y<B/></A>.
void SetElementContent(QDomElement element, const QString& text)
{
    const QDomText node = element.ownerDocument().createTextNode(text);
    const QDomNode first = element.firstChild();
    if (first.isNull())
        element.appendChild(node);
    else
        element.replaceChild(node, first);
}

void SetXMLAttribAsString(QDomElement element, const QString& name, const QString& value)
{
    element.setAttribute(name, value);
}

void SetXMLAttribAsBool(QDomElement element, const QString& name, bool value)
{
    element.setAttribute(name, value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
}

void SetXMLAttribAsInt(QDomElement element, const QString& name, qint64 value)
{
    // Plain decimal digits whatever the regional settings, as XMLAttribAsInteger reads them.
    element.setAttribute(name, QString::number(value));
}

namespace {

// Where the text starts and ends without its leading and trailing blanks and control characters.
template <typename View>
std::pair<qsizetype, qsizetype> blankTrimmedRange(View text)
{
    // The end is exclusive: " ab " gives 1 and 3. For a text of blanks only, begin runs up to end
    // and the range is empty.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlankOrControl(text.at(begin)))
        ++begin;
    while (end > begin && isBlankOrControl(text.at(end - 1)))
        --end;
    return {begin, end};
}

}  // namespace

QString trimBlanks(const QString& text)
{
    const auto [begin, end] = blankTrimmedRange(QStringView(text));
    return text.mid(begin, end - begin);
}

// The result points into the caller's characters, which must outlive it.
QStringView trimBlanks(QStringView text)
{
    const auto [begin, end] = blankTrimmedRange(text);
    return text.sliced(begin, end - begin);
}

QLatin1StringView trimBlanks(QLatin1StringView text)
{
    const auto [begin, end] = blankTrimmedRange(text);
    return text.sliced(begin, end - begin);
}

// Unlike QString::toUpper this never changes the length; "ß" stays instead of becoming "SS".
QString upperCaseAscii(const QString& text)
{
    QString result = text;
    for (QChar& c : result) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - u'a' + u'A');
    }
    return result;
}

bool isXmlName(const QString& name)
{
    return !name.isEmpty() && parsesAsSingleElement(QStringLiteral("<%1/>").arg(name), name);
}

// Escaping turns markup characters into entities first, so "a<b" passes and only characters XML
// forbids, such as U+0001, make the parse fail.
bool isXmlText(const QString& text)
{
    return parsesAsSingleElement(QStringLiteral("<T>%1</T>").arg(text.toHtmlEscaped()), QStringLiteral("T"));
}

QLocale regionalLocale()
{
    QLocale locale;
    // The first option keeps group separators out of written numbers, the second makes reading
    // refuse them.
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

QString regionalDateFormat()
{
    // The lookarounds match exactly two "y", so "dd.MM.yy" becomes "dd.MM.yyyy" while a format
    // already holding "yyyy" is untouched.
    static const QRegularExpression twoDigitYear(QStringLiteral("(?<!y)yy(?!y)"));
    return QLocale().dateFormat(QLocale::ShortFormat).replace(twoDigitYear, QStringLiteral("yyyy"));
}

QString regionalTimeFormat()
{
    // Takes the blanks around the zone with it: "HH:mm:ss t" becomes "HH:mm:ss".
    static const QRegularExpression zone(QStringLiteral("\\s*t+\\s*"));
    return QLocale().timeFormat(QLocale::LongFormat).remove(zone).trimmed();
}

QString regionalDateTimeFormat()
{
    return regionalDateFormat() + QLatin1Char(' ') + regionalTimeFormat();
}

QString regionalDateTimeText(const QDateTime& local)
{
    return regionalLocale().toString(local, regionalDateTimeFormat());
}

}  // namespace qmx

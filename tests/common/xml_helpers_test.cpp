/*
 * Fixes how XML text and bytes are parsed and how attributes and element contents are read and
 * written as strings, integers, booleans and floating-point numbers. Most tests parse a short
 * literal, call one helper on an element of it and compare the result; null elements, absent
 * attributes and empty values are tried separately because they give different results.
 * Floating-point and date formats depend on the default locale of the whole process, so those
 * tests run in a fixture that puts it back. The last tests cover trimming, ASCII upper-casing and
 * the checks on names and text meant for storing as XML.
 */
#include "common/xml_helpers.h"

#include <gtest/gtest.h>

#include <limits>

namespace qmx {
namespace {

QDomElement parseElement(const QString& xml)
{
    // EXPECT is used because ASSERT returns without a value and so cannot stand in a function with
    // a result. After a failed parse the caller goes on with a null element.
    const QDomDocument document = parseWideStringXML(xml, QStringLiteral("test"));
    EXPECT_FALSE(document.isNull()) << xml.toStdString();
    return document.documentElement();
}

// Keeps the process-wide default locale as it was found.
class RegionalTest : public ::testing::Test {
protected:
    // Runs after a failed test body as well, so a failure here does not change the locale for
    // later tests.
    void TearDown() override { QLocale::setDefault(m_saved); }
    static void useLocale(QLocale::Language language, QLocale::Territory territory)
    {
        QLocale::setDefault(QLocale(language, territory));
    }

private:
    // A default-constructed QLocale takes the current default. The fixture is built before the
    // test body runs, so this holds the locale from before useLocale().
    QLocale m_saved;
};

TEST(ParseWideStringXML, GivesADocumentOrNull)
{
    // Blank, malformed, truncated or control-character text gives a null document. White space
    // before the root is accepted, and even before the XML declaration, where XML itself allows
    // nothing.
    const struct {
        QString text;
        QString root;  // empty: no document
    } cases[] = {
        {QString(), QString()},
        {QStringLiteral(" \t\r\n "), QString()},
        {QStringLiteral("not xml"), QString()},
        {QStringLiteral("<A><B></A>"), QString()},
        {QStringLiteral("<CONFIG><SETTINGS>"), QString()},  // truncated
        {QStringLiteral("<A>\x01</A>"), QString()},
        {QStringLiteral("  <A/>"), QStringLiteral("A")},
        {QStringLiteral("\r\n<?xml version=\"1.0\" encoding=\"UTF-8\"?><CONFIG/>\r\n"), QStringLiteral("CONFIG")},
    };
    for (const auto& c : cases) {
        const QDomDocument document = parseWideStringXML(c.text, QStringLiteral("test"));
        if (c.root.isEmpty())
            EXPECT_TRUE(document.isNull()) << c.text.toStdString();
        else
            EXPECT_EQ(document.documentElement().tagName(), c.root) << c.text.toStdString();
    }
}

TEST(ParseWideStringXML, ReadsCharactersTheDeclaredEncodingCannotHold)
{
    // U+4E2D does not exist in ISO-8859-1. The text is already decoded, so the declared encoding
    // must not be applied to it again; going by it would lose this character.
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><A>Gr\u00FC\u00DFe \u4E2D</A>");
    const QDomDocument document = parseWideStringXML(text, QStringLiteral("test"));
    ASSERT_FALSE(document.isNull());
    EXPECT_EQ(document.documentElement().text(), QStringLiteral("Gr\u00FC\u00DFe \u4E2D"));
}

TEST(ParseWideStringXML, SaysWhyTheTextDoesNotParse)
{
    QString error;
    EXPECT_TRUE(parseWideStringXML(QStringLiteral("<A>\n<B></A>"), QStringLiteral("Tables.XML"), &error).isNull());
    EXPECT_TRUE(error.startsWith(QStringLiteral("Tables.XML: line 2"))) << error.toStdString();
    // Blank text has no line to point at, yet the caller still gets a message, here in the same
    // variable as before.
    EXPECT_TRUE(parseWideStringXML(QStringLiteral("  "), QStringLiteral("Tables.XML"), &error).isNull());
    EXPECT_TRUE(error.contains(QStringLiteral("empty"))) << error.toStdString();
}

// Test name suffixes, matched by position to the values of the suite below: the white-space values
// cannot serve as names, since those may hold only letters, digits and underscores. A new value
// needs a name here at the same index, or the lookup runs past the end.
const char* const kBlankNames[] = {"Blank", "Tab", "LineBreak"};

// An order document as the web store sends it, with a field made only of white space.

class BlankOrderFieldTest : public ::testing::TestWithParam<QString> {};

TEST_P(BlankOrderFieldTest, IsKeptInTheParsedDocument)
{
    QString escaped = GetParam();
    // An XML parser turns a literal CR LF into LF alone. Written as a character reference the CR
    // survives, so "\r\n" is sent as "&#13;" plus a line feed and is read back as "\r\n".
    escaped.replace(QLatin1Char('\r'), QStringLiteral("&#13;"));
    const QString order = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Order domain=\"shop\">"
                                         "<AddressInfo type=\"BILL\"><Company>%1</Company></AddressInfo></Order>")
                              .arg(escaped);
    const QDomDocument document = parseWideStringXML(order, QStringLiteral("web order W-7"));
    const QDomElement company = document.documentElement()
                                    .firstChildElement(QStringLiteral("AddressInfo"))
                                    .firstChildElement(QStringLiteral("Company"));
    ASSERT_FALSE(company.isNull());
    // The white space must come back whole, neither dropped as an empty text node nor trimmed.
    EXPECT_EQ(company.text(), GetParam());
    // Reading the text of the whole root works because Company holds the only character data
    // inside it; the line break after the declaration lies outside the root.
    EXPECT_EQ(parseXmlBytes(order.toUtf8(), QStringLiteral("web order W-7")).documentElement().text(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Values, BlankOrderFieldTest,
                         ::testing::Values(QStringLiteral(" "), QStringLiteral("\t"), QStringLiteral("\r\n")),
                         [](const auto& info) { return std::string(kBlankNames[info.index]); });

TEST(ParseXmlBytes, FollowsTheDeclaredEncoding)
{
    // Bytes, unlike decoded text, do follow the declaration: 0xFC alone is U+00FC in ISO-8859-1
    // but not valid UTF-8.
    const QByteArray latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><A>\xFC</A>";
    EXPECT_EQ(parseXmlBytes(latin1, QStringLiteral("test")).documentElement().text(), QStringLiteral("\u00FC"));
    // Without a declaration the bytes are read as UTF-8, where 0xC3 0xBC is the same character.
    EXPECT_EQ(parseXmlBytes("<A>\xC3\xBC</A>", QStringLiteral("test")).documentElement().text(),
              QStringLiteral("\u00FC"));
    EXPECT_TRUE(parseXmlBytes("<A>", QStringLiteral("test")).isNull());
}

TEST(XMLAttribAsString, UpperCasesAsciiLettersOnly)
{
    const QDomElement e = parseElement(QStringLiteral("<T NAME=\"Items\" EMPTY=\"\" ODD=\"stra\u00DFe \u00E9x\"/>"));
    EXPECT_EQ(XMLAttribAsString(e, QStringLiteral("NAME"), QString()), QStringLiteral("ITEMS"));
    EXPECT_EQ(XMLAttribAsStringLiteral(e, QStringLiteral("NAME"), QString()), QStringLiteral("Items"));
    // The default is upper-cased like a stored value, so callers can compare against upper-case
    // literals in either case; the Literal variant leaves both as they are.
    EXPECT_EQ(XMLAttribAsString(e, QStringLiteral("MISSING"), QStringLiteral("abc")), QStringLiteral("ABC"));
    EXPECT_EQ(XMLAttribAsStringLiteral(e, QStringLiteral("MISSING"), QStringLiteral("abc")), QStringLiteral("abc"));
    // Empty and absent differ: empty is a value.
    EXPECT_EQ(XMLAttribAsString(e, QStringLiteral("EMPTY"), QStringLiteral("abc")), QString());
    // Characters outside ASCII stay as they are: the sharp s does not become SS, and the accented
    // e keeps its case.
    EXPECT_EQ(XMLAttribAsString(e, QStringLiteral("ODD"), QString()), QStringLiteral("STRA\u00DFE \u00E9X"));
    EXPECT_EQ(XMLAttribAsString(QDomElement(), QStringLiteral("NAME"), QStringLiteral("d")), QStringLiteral("D"));
}

TEST(ChildNamed, FindsTheFirstChildOfTheTagWhoseAttributeIsTheNameInAnyCase)
{
    // The N attribute tells which child was found. OTHER comes first with a matching name but the
    // wrong tag, and the ITEM elements 1 and 2 match each other when case is ignored, so the first
    // must win.
    const QDomElement list = parseElement(QStringLiteral(
        "<LIST><OTHER NAME=\"items\"/><ITEM NAME=\"Items\" N=\"1\"/><ITEM NAME=\"ITEMS\" N=\"2\"/>"
        "<ITEM NAME=\"stra\u00DFe\" N=\"3\"/><ITEM TARGET=\"Items\" N=\"4\"/></LIST>"));
    // When nothing matches, the child is null and its attribute reads as an empty string.
    const auto n = [&](const QString& attribute, const QString& name) {
        return childNamed(list, QStringLiteral("ITEM"), attribute, name).attribute(QStringLiteral("N"));
    };
    EXPECT_EQ(n(QStringLiteral("NAME"), QStringLiteral("iTeMs")), QStringLiteral("1"));
    EXPECT_EQ(n(QStringLiteral("TARGET"), QStringLiteral("items")), QStringLiteral("4"));
    // Only ASCII letters fold, as everywhere the program compares names.
    EXPECT_EQ(n(QStringLiteral("NAME"), QStringLiteral("STRA\u00DFE")), QStringLiteral("3"));
    EXPECT_EQ(n(QStringLiteral("NAME"), QStringLiteral("STRASSE")), QString());
    EXPECT_TRUE(childNamed(QDomElement(), QStringLiteral("ITEM"), QStringLiteral("NAME"), QStringLiteral("items")).isNull());
}

struct IntegerCase {
    const char* stored;  // nullptr: attribute absent
    qint64 defaultValue;
    // A bound of -1 means no limit on that side: "-5" with -1 and -1 stays -5, and a value of 5
    // with 10 and -1 becomes 10. So -1 itself cannot be used as a limit.
    qint64 lowest;
    qint64 highest;
    qint64 expected;
};

class XMLAttribAsIntegerTest : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(XMLAttribAsIntegerTest, ReadsAndClamps)
{
    const IntegerCase& c = GetParam();
    QDomDocument document = parseWideStringXML(QStringLiteral("<T/>"), QString());
    QDomElement e = document.documentElement();
    // A null pointer leaves the attribute out altogether, while "" stores an empty one; both end
    // in the default.
    if (c.stored)
        e.setAttribute(QStringLiteral("V"), QString::fromLatin1(c.stored));
    EXPECT_EQ(XMLAttribAsInteger(e, QStringLiteral("V"), c.defaultValue, c.lowest, c.highest), c.expected);
}

// Text that is not a whole 64-bit integer gives the default: "12.5" is not cut to 12, and
// 9223372036854775808, one above the largest value, gives 1. Whatever comes out is then clamped,
// so "1200" becomes 900 and a default of 99 between 88 and 95 becomes 95.
INSTANTIATE_TEST_SUITE_P(Cases, XMLAttribAsIntegerTest,
                         ::testing::Values(IntegerCase{"1200", 0, 0, 900, 900}, IntegerCase{"-5", 0, 0, 900, 0},
                                           IntegerCase{"abc", 0, 0, 900, 0}, IntegerCase{nullptr, 0, 0, 900, 0},
                                           IntegerCase{"", 7, -1, -1, 7}, IntegerCase{"-5", 0, -1, -1, -5},
                                           IntegerCase{"450", 0, 0, 900, 450}, IntegerCase{"12.5", 3, -1, -1, 3},
                                           // The default is clamped like a read value.
                                           IntegerCase{nullptr, 0, 30, 2400, 30}, IntegerCase{nullptr, 99, 88, 95, 95},
                                           IntegerCase{"9223372036854775807", 0, -1, -1,
                                                       std::numeric_limits<qint64>::max()},
                                           IntegerCase{"9223372036854775808", 1, -1, -1, 1},
                                           IntegerCase{"-9223372036854775807", 0, -1, 10, -9223372036854775807LL}));

TEST(XMLAttribAsInteger, NullElementGivesTheClampedDefault)
{
    EXPECT_EQ(XMLAttribAsInteger(QDomElement(), QStringLiteral("V"), 5, -1, -1), 5);
    EXPECT_EQ(XMLAttribAsInteger(QDomElement(), QStringLiteral("V"), 5, 10, -1), 10);
}

TEST(XMLAttribAsBool, FalseOnlyForZeroFalseAndEmpty)
{
    // Anything but "0", "false" in any case and the empty string counts as true, even "no" and
    // "off". The value is not trimmed, so " false" is true, and "00" is not read as a number.
    const struct {
        const char* stored;
        bool expected;
    } cases[] = {{"FALSE", false}, {"False", false}, {"0", false},  {"", false}, {"TRUE", true},   {"1", true},
                 {"yes", true},    {"no", true},     {"off", true}, {"f", true}, {" false", true}, {"00", true}};
    QDomDocument document = parseWideStringXML(QStringLiteral("<T/>"), QString());
    QDomElement e = document.documentElement();
    for (const auto& c : cases) {
        e.setAttribute(QStringLiteral("V"), QString::fromLatin1(c.stored));
        // The default is the opposite of the expected result, so a helper that ignored the stored
        // value and fell back would fail.
        EXPECT_EQ(XMLAttribAsBool(e, QStringLiteral("V"), !c.expected), c.expected) << c.stored;
        EXPECT_EQ(XMLAttribIsTrue(e, QStringLiteral("V"), !c.expected), c.expected) << c.stored;
    }
    for (const bool defaultValue : {false, true}) {
        EXPECT_EQ(XMLAttribAsBool(e, QStringLiteral("MISSING"), defaultValue), defaultValue);
        EXPECT_EQ(XMLAttribAsBool(QDomElement(), QStringLiteral("V"), defaultValue), defaultValue);
    }
}

TEST(ElementAsBool, EmptyElementIsFalseNullGivesDefault)
{
    // Element content is trimmed before it is judged, unlike an attribute value, so " 0 " is
    // false. An empty element is false even with a default of true; only a null element takes the
    // default.
    const QDomElement e = parseElement(QStringLiteral("<T><EMPTY/><ON> yes </ON><OFF> 0 </OFF></T>"));
    EXPECT_FALSE(ElementAsBool(e.firstChildElement(QStringLiteral("EMPTY")), true));
    EXPECT_TRUE(ElementAsBool(e.firstChildElement(QStringLiteral("ON")), false));
    EXPECT_FALSE(ElementAsBool(e.firstChildElement(QStringLiteral("OFF")), true));
    EXPECT_TRUE(ElementAsBool(QDomElement(), true));
}

TEST_F(RegionalTest, XMLAttribAsFLoatUsesTheRegionalDecimalSeparator)
{
    // The default 9 equals none of the stored numbers, so a fallback can be told from a value that
    // was read.
    const QDomElement e = parseElement(QStringLiteral("<T COMMA=\"1,5\" POINT=\"1.5\" EMPTY=\"\" TEXT=\"x\"/>"));
    useLocale(QLocale::German, QLocale::Germany);
    EXPECT_DOUBLE_EQ(XMLAttribAsFLoat(e, QStringLiteral("COMMA"), 9), 1.5);
    // The point is the German group separator, and "1.5" is not a valid grouping, so the text is
    // refused and not read as 15.
    EXPECT_DOUBLE_EQ(XMLAttribAsFLoat(e, QStringLiteral("POINT"), 9), 9);
    useLocale(QLocale::English, QLocale::UnitedStates);
    EXPECT_DOUBLE_EQ(XMLAttribAsFLoat(e, QStringLiteral("POINT"), 9), 1.5);
    EXPECT_DOUBLE_EQ(XMLAttribAsFLoat(e, QStringLiteral("COMMA"), 9), 9);  // not 15
    EXPECT_DOUBLE_EQ(XMLAttribAsFLoat(e, QStringLiteral("EMPTY"), 9), 9);
    EXPECT_DOUBLE_EQ(XMLAttribAsFLoat(e, QStringLiteral("TEXT"), 9), 9);
    EXPECT_DOUBLE_EQ(XMLAttribAsFLoat(e, QStringLiteral("MISSING"), 9), 9);
    EXPECT_DOUBLE_EQ(XMLAttribAsFLoat(QDomElement(), QStringLiteral("POINT"), 9), 9);
}

TEST_F(RegionalTest, DateAndTimeFormatsKeepCenturyAndDropTheZone)
{
    useLocale(QLocale::English, QLocale::UnitedStates);
    // The year keeps four digits, so a date written in this format can be read back in the right
    // century.
    EXPECT_EQ(regionalDateFormat(), QStringLiteral("M/d/yyyy"));
    // In a Qt time format "t" stands for the time zone.
    EXPECT_FALSE(regionalTimeFormat().contains(QLatin1Char('t'))) << regionalTimeFormat().toStdString();
    EXPECT_EQ(regionalDateTimeFormat(), regionalDateFormat() + QLatin1Char(' ') + regionalTimeFormat());
    useLocale(QLocale::German, QLocale::Germany);
    EXPECT_EQ(regionalDateFormat(), QStringLiteral("dd.MM.yyyy"));
    EXPECT_EQ(regionalTimeFormat(), QStringLiteral("HH:mm:ss"));
}

TEST(GetElementContent, TrimmedTextOfAllDescendants)
{
    // The text of N is " a", "b" and "c " joined in document order and trimmed only then, which
    // gives "abc". The empty element gives empty text, not the default, which is for a null
    // element alone.
    const QDomElement e = parseElement(QStringLiteral("<T><X>  x  </X><EMPTY/><N> a<S>b</S>c </N></T>"));
    EXPECT_EQ(GetElementContent(e.firstChildElement(QStringLiteral("X")), QStringLiteral("d")), QStringLiteral("x"));
    EXPECT_EQ(GetElementContent(e.firstChildElement(QStringLiteral("EMPTY")), QStringLiteral("d")), QString());
    EXPECT_EQ(GetElementContent(e.firstChildElement(QStringLiteral("N")), QStringLiteral("d")), QStringLiteral("abc"));
    EXPECT_EQ(GetElementContent(QDomElement(), QStringLiteral("d")), QStringLiteral("d"));
}

// Qt 6.4 takes a CDATA section for no character data (isCharacterData() is false), so a read
// that went by it would lose the text of SQL written the natural way.
TEST(GetElementContent, ReadsCDataSectionsAsText)
{
    // In C the line breaks and blanks around the section are trimmed away. In M the blanks inside
    // the section stay, because text and section are joined first. N has its section one level
    // deeper, and B shows that boolean reading goes through the same content.
    const QDomElement e = parseElement(
        QStringLiteral("<T><C>\n  <![CDATA[a < b]]>\n</C><M>x<![CDATA[ & ]]>y</M><N><S><![CDATA[<z>]]></S></N>"
                       "<B><![CDATA[FALSE]]></B></T>"));
    EXPECT_EQ(GetElementContent(e.firstChildElement(QStringLiteral("C")), {}), QStringLiteral("a < b"));
    EXPECT_EQ(GetElementContent(e.firstChildElement(QStringLiteral("M")), {}), QStringLiteral("x & y"));
    EXPECT_EQ(GetElementContent(e.firstChildElement(QStringLiteral("N")), {}), QStringLiteral("<z>"));
    EXPECT_FALSE(ElementAsBool(e.firstChildElement(QStringLiteral("B")), true));
}

TEST(SetElementContent, ReplacesTheFirstChildOnly)
{
    // The first child is replaced whatever its kind: SUB goes with all its content, the new text
    // takes its place in front, and KEEP stays. An element without children just gets the text.
    QDomElement e = parseElement(QStringLiteral("<T><SUB>old</SUB><KEEP/></T>"));
    SetElementContent(e, QStringLiteral("new"));
    EXPECT_TRUE(e.firstChild().isText());
    EXPECT_EQ(e.firstChild().nodeValue(), QStringLiteral("new"));
    EXPECT_TRUE(e.firstChildElement(QStringLiteral("SUB")).isNull());
    EXPECT_FALSE(e.firstChildElement(QStringLiteral("KEEP")).isNull());

    QDomElement empty = parseElement(QStringLiteral("<T/>"));
    SetElementContent(empty, QStringLiteral("v"));
    EXPECT_EQ(empty.text(), QStringLiteral("v"));
}

TEST(SetXMLAttrib, WritesTheStoredForms)
{
    QDomElement e = parseElement(QStringLiteral("<T/>"));
    SetXMLAttribAsBool(e, QStringLiteral("ON"), true);
    SetXMLAttribAsBool(e, QStringLiteral("OFF"), false);
    // The value does not fit into 32 bits, so writing and reading must both keep 64.
    SetXMLAttribAsInt(e, QStringLiteral("BIG"), -9000000000LL);
    // The DOM holds the plain characters, so quotes and angle brackets need no escaping by the
    // caller.
    SetXMLAttribAsString(e, QStringLiteral("S"), QStringLiteral("a\"<b"));
    EXPECT_EQ(e.attribute(QStringLiteral("ON")), QStringLiteral("TRUE"));
    EXPECT_EQ(e.attribute(QStringLiteral("OFF")), QStringLiteral("FALSE"));
    EXPECT_EQ(XMLAttribAsInteger(e, QStringLiteral("BIG"), 0, -1, -1), -9000000000LL);
    EXPECT_EQ(XMLAttribAsStringLiteral(e, QStringLiteral("S"), QString()), QStringLiteral("a\"<b"));
}

TEST(TextHelpers, TrimAndUpperCase)
{
    // Control characters count as blanks here, so 0x01 goes with the tab, while the blank between
    // a and b stays.
    EXPECT_EQ(trimBlanks(QStringLiteral("\t\x01 a b \r\n")), QStringLiteral("a b"));
    EXPECT_EQ(trimBlanks(QStringLiteral(" \n ")), QString());
    // Only code points up to the blank are trimmed: wide and non-breaking spaces are values.
    for (const QChar space : {QChar(0x00A0), QChar(0x2003), QChar(0x3000)}) {
        const QString kept = space + QStringLiteral("a") + space;
        EXPECT_EQ(trimBlanks(kept), kept) << int(space.unicode());
        // 0x7F lies above the blank and is kept; it also shields the blank before it, since
        // trimming stops at the first character it keeps.
        EXPECT_EQ(trimBlanks(QStringLiteral("\x1f\t") + kept + QStringLiteral(" \x7f")), kept + QStringLiteral(" \x7f"));
    }
    // Latin-1 text is trimmed as its UTF-16 form is.
    for (const char* latin1 : {"\t\x01 a b \r\n", " \n ", "", "\xa0" "a\xa0", "\x1f\x20\x7f\xff\x20", "\x80x\x7f"}) {
        const QLatin1StringView text(latin1);
        EXPECT_EQ(trimBlanks(text), trimBlanks(QString(text))) << QByteArray(latin1).toHex(' ').toStdString();
    }
    // U+01C6 has an upper-case form in Unicode but is left alone, as are digits and the
    // underscore.
    EXPECT_EQ(upperCaseAscii(QStringLiteral("Items stra\u00DFe \u00E9\u01C6 1_z")),
              QStringLiteral("ITEMS STRA\u00DFE \u00E9\u01C6 1_Z"));
}

TEST(XmlNames, RefusesWhatAnElementNameCannotBe)
{
    // Letters outside ASCII are allowed in a name. The colon is refused although XML uses it for
    // namespace prefixes. Names such as "A X='1'" or "A/><B" would change the structure of the
    // document if written as a tag.
    const struct {
        QString name;
        bool valid;
    } cases[] = {
        {QStringLiteral("SETTINGS"), true},    {QStringLiteral("WEB_STORE"), true},
        {QStringLiteral("CASHIER_12"), true},  {QStringLiteral("A-B.C"), true},
        {QStringLiteral("GR\u00D6SSE"), true}, {QString(), false},
        {QStringLiteral("LAST PAGE"), false},  {QStringLiteral("1ST"), false},
        {QStringLiteral("A/B"), false},        {QStringLiteral("A:B"), false},
        {QStringLiteral("A X='1'"), false},    {QStringLiteral("A/><B"), false},
        {QStringLiteral("A\tB"), false},       {QStringLiteral("A&B"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isXmlName(c.name), c.valid) << c.name.toStdString();
}

TEST(XmlNames, TextWithControlCharactersCannotBeStored)
{
    // Markup characters and even "]]>" are allowed, since they can be escaped on writing. Tab, CR
    // and LF are the only control characters below the blank that XML 1.0 accepts.
    EXPECT_TRUE(isXmlText(QStringLiteral("a <b> & \"c\" ]]> \t\r\n \u00FC")));
    EXPECT_TRUE(isXmlText(QString()));
    // XML 1.0 has no way to write U+0001 or U+FFFF, not even as a character reference, so such
    // text has to be refused before it is stored.
    EXPECT_FALSE(isXmlText(QStringLiteral("a\x01")));
    EXPECT_FALSE(isXmlText(QString(QChar(0xFFFF))));
}

}  // namespace
}  // namespace qmx

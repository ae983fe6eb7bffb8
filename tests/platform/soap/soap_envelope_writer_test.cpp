/*
 * Checks the output of SoapEnvelopeWriter in three ways: against the complete expected envelope,
 * by reading it back with SoapEnvelopeReader, and by expecting ESoapError for text that XML cannot
 * hold. The full comparisons pin the order of attributes, the numbering of prefixes and ids and
 * the final line feed, so output that means the same in XML but is written differently still
 * fails. One table of texts goes through both write() and writeFault(), which checks the escaping
 * in array items, single values and faults alike.
 */
#include "platform/soap/soap_envelope_reader.h"
#include "platform/soap/soap_envelope_writer.h"
#include "platform/soap/soap_errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

namespace qmx::soap {
namespace {
// An array given this type name is written as an element Names with a prefix for urn:types; one
// without a name becomes SOAP-ENC:Array.
const SoapTypeName kNames{QStringLiteral("urn:types"), QStringLiteral("Names")};

TEST(SoapEnvelopeWriter, WritesPartsInlineAndArraysAsMultiReferences)
{
    // The parts are a scalar, a named array, an array without a name and a nil. A part with an
    // empty namespace gets no prefix. The null QString in the array has to come out as an empty
    // string item, not as nil.
    const SoapMessage message{QStringLiteral("urn:calls"),
                              QStringLiteral("Lookup"),
                              {{QStringLiteral("Key"), QStringLiteral("urn:parts"), SoapValue::integer(7)},
                               {QStringLiteral("Names"), QStringLiteral("urn:parts"),
                                SoapValue::stringArray({QStringLiteral("a&b"), QString()}, kNames)},
                               {QStringLiteral("Blobs"), QString(), SoapValue::binaryArray({QByteArray("\x00\x01", 2)})},
                               {QStringLiteral("Note"), QString(), SoapValue()}}};
    // Prefixes are numbered in the order message, parts, type name and are all declared on the
    // envelope element; ids follow the order of the array parts. The bytes 0x00 0x01 become AAE=
    // in base64.
    EXPECT_EQ(QString::fromUtf8(SoapEnvelopeWriter::write(message)).toStdString(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
              "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
              " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\""
              " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
              " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
              " xmlns:NS1=\"urn:calls\" xmlns:NS2=\"urn:parts\" xmlns:NS3=\"urn:types\""
              " SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
              "<SOAP-ENV:Body>"
              "<NS1:Lookup>"
              "<NS2:Key xsi:type=\"xsd:int\">7</NS2:Key>"
              "<NS2:Names href=\"#id1\"/>"
              "<Blobs href=\"#id2\"/>"
              "<Note xsi:nil=\"true\"/>"
              "</NS1:Lookup>"
              "<NS3:Names id=\"id1\" xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"xsd:string[2]\">"
              "<item xsi:type=\"xsd:string\">a&amp;b</item><item xsi:type=\"xsd:string\"/></NS3:Names>"
              "<SOAP-ENC:Array id=\"id2\" xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"xsd:base64Binary[1]\">"
              "<item xsi:type=\"xsd:base64Binary\">AAE=</item></SOAP-ENC:Array>"
              "</SOAP-ENV:Body></SOAP-ENV:Envelope>\n");
}

// Arrays whose items are not all plain scalars keep the form they had: nil items, nested
// arrays, a type name an attribute must escape, and an array without items.
TEST(SoapEnvelopeWriter, WritesEveryKindOfArrayItem)
{
    // As an item, this array is written in place with its own arrayType and no id; the arrays that
    // are parts of the message move out to the Body and are referred to.
    const SoapValue nested = SoapValue::array({SoapValue::integer(1), SoapValue()}, QStringLiteral("int"));
    const SoapMessage message{
        QStringLiteral("urn:calls"),
        QStringLiteral("Put"),
        {{QStringLiteral("Mixed"), QString(),
          SoapValue::array({SoapValue(), SoapValue::string(QStringLiteral("a<b")), nested,
                            SoapValue::scalar(QStringLiteral("x"), QStringLiteral("odd\t\"type")),
                            SoapValue::scalar(QString(), QStringLiteral("string"))},
                           QStringLiteral("anyType"))},
         {QStringLiteral("None"), QString(), SoapValue::stringArray({})}}};
    // The tab in the type name needs a character reference, because an XML parser turns a literal
    // tab in an attribute into a space. The array without items still states its size, string[0],
    // which keeps it apart from nil.
    EXPECT_EQ(SoapEnvelopeWriter::write(message).toStdString(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
              "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
              " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\""
              " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
              " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
              " xmlns:NS1=\"urn:calls\""
              " SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
              "<SOAP-ENV:Body><NS1:Put><Mixed href=\"#id1\"/><None href=\"#id2\"/></NS1:Put>"
              "<SOAP-ENC:Array id=\"id1\" xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"xsd:anyType[5]\">"
              "<item xsi:nil=\"true\"/>"
              "<item xsi:type=\"xsd:string\">a&lt;b</item>"
              "<item xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"xsd:int[2]\">"
              "<item xsi:type=\"xsd:int\">1</item><item xsi:nil=\"true\"/></item>"
              "<item xsi:type=\"xsd:odd&#9;&quot;type\">x</item>"
              "<item xsi:type=\"xsd:string\"/>"
              "</SOAP-ENC:Array>"
              "<SOAP-ENC:Array id=\"id2\" xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"xsd:string[0]\"/>"
              "</SOAP-ENV:Body></SOAP-ENV:Envelope>\n");
}

TEST(SoapEnvelopeWriter, TextAndBytesSurviveTheReader)
{
    // A parser turns a literal CR or CR LF into LF, so the first text comes back whole only if
    // each CR is sent as a character reference. The null and the padded text check that empty
    // items stay in the list and that blanks are not trimmed.
    const QStringList texts{QStringLiteral("line 1\r\nline 2\rend\n"), QStringLiteral("<b>&amp;\"'</b>"),
                            QStringLiteral("Grüße €"), QString(), QStringLiteral("  padded  ")};
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    const SoapMessage message{QStringLiteral("urn:calls"),
                              QStringLiteral("Put"),
                              {{QStringLiteral("Texts"), QString(), SoapValue::stringArray(texts, kNames)},
                               {QStringLiteral("Data"), QString(), SoapValue::binaryArray({bytes, QByteArray()})},
                               {QStringLiteral("Single"), QString(), SoapValue::string(texts.first())}}};

    const SoapReadResult read = SoapEnvelopeReader().read(SoapEnvelopeWriter::write(message));
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    // QString treats null and empty as equal, so this does not tell which of the two the empty
    // text comes back as.
    EXPECT_EQ(toStringList(read.message.part(QStringLiteral("Texts"), kAnyNamespace)->value, QStringLiteral("Texts")),
              texts);
    // The expected list stands in parentheses because the macro would otherwise split its
    // arguments at the comma inside the braces.
    EXPECT_EQ(toBinaryList(read.message.part(QStringLiteral("Data"), kAnyNamespace)->value, QStringLiteral("Data")),
              (QList<QByteArray>{bytes, QByteArray()}));
    EXPECT_EQ(toText(read.message.part(QStringLiteral("Single"), kAnyNamespace)->value, QStringLiteral("Single")),
              texts.first());
}

TEST(SoapEnvelopeWriter, RefusesCharactersXmlCannotCarry)
{
    // XML 1.0 does not allow the character 0x07 even as a character reference, so escaping cannot
    // help.
    const SoapMessage message{QStringLiteral("urn:calls"),
                              QStringLiteral("Put"),
                              {{QStringLiteral("Text"), QString(), SoapValue::string(QStringLiteral("bell \x07"))}}};
    try {
        SoapEnvelopeWriter::write(message);
        // Reached only when write() returns; without it the test would pass with no exception
        // thrown.
        FAIL() << "no error";
    } catch (const ESoapError& e) {
        EXPECT_THAT(e.message().toStdString(), ::testing::HasSubstr("character that XML cannot carry"));
    }
}

// Texts as they reach the store, byte for byte: what XML must escape, what it carries as it is,
// and what it cannot carry at all (nullopt: the envelope is refused).
struct TextCase {
    const char* name;
    QString text;
    std::optional<QByteArray> written;
};

// Builds a string from single UTF-16 units, so a case can hold half a surrogate pair or a NUL. The
// length comes from the list, so a NUL does not end the string, and QString copies the units.
QString utf16(std::initializer_list<char16_t> units)
{
    return QString(reinterpret_cast<const QChar*>(std::data(units)), qsizetype(units.size()));
}

// The literal is split after \x9F because the e that follows is a hex digit and would join the
// escape. The pair 0xD83D 0xDE00 is U+1F600 and must become four bytes, not three for each half.
// 0xD7FF and 0xE000 lie on both sides of the refused surrogates, and 0xFFFD just below the refused
// 0xFFFE. The long case makes 5000 + 4 + 6000 = 11004 bytes.
const TextCase kTextCases[] = {
    {"plain", QStringLiteral("INSERT INTO item (id) VALUES ('1')"), QByteArray("INSERT INTO item (id) VALUES ('1')")},
    {"markup", QStringLiteral("a&b<c>d"), QByteArray("a&amp;b&lt;c&gt;d")},
    {"quotes", QStringLiteral("\"It's\""), QByteArray("&quot;It's&quot;")},
    {"cdataEnd", QStringLiteral("]]>"), QByteArray("]]&gt;")},
    {"entityLookalike", QStringLiteral("&amp;&#13;"), QByteArray("&amp;amp;&amp;#13;")},
    {"carriageReturns", QStringLiteral("line 1\r\nline 2\rend\n"), QByteArray("line 1&#13;\nline 2&#13;end\n")},
    {"onlyReturns", QStringLiteral("\r\r"), QByteArray("&#13;&#13;")},
    {"tabAndLineFeed", QStringLiteral("\ta\tb\n"), QByteArray("\ta\tb\n")},
    {"blanks", QStringLiteral("  padded  "), QByteArray("  padded  ")},
    {"latin", QStringLiteral("Grüße €"), QByteArray("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC")},
    {"emoji", utf16({u'a', 0xD83D, 0xDE00, u'&'}), QByteArray("a\xF0\x9F\x98\x80&amp;")},
    {"edgesOfTheRange", utf16({0x7F, 0x85, 0x2028, 0xFFFD, 0xD7FF, 0xE000}),
     QByteArray("\x7F\xC2\x85\xE2\x80\xA8\xEF\xBF\xBD\xED\x9F\xBF\xEE\x80\x80")},
    {"long", QString(5000, QLatin1Char('x')) + QStringLiteral("<") + QString(3000, QChar(0x00E9)),
     QByteArray(5000, 'x') + QByteArray("&lt;") + QByteArray("\xC3\xA9").repeated(3000)},
    {"nul", utf16({u'a', 0x00}), std::nullopt},
    {"bell", QStringLiteral("bell \x07"), std::nullopt},
    {"unitSeparator", QStringLiteral("\x1F"), std::nullopt},
    {"nonCharacterFFFE", utf16({u'a', 0xFFFE}), std::nullopt},
    {"nonCharacterFFFF", utf16({0xFFFF}), std::nullopt},
    {"loneHighAtEnd", utf16({u'a', 0xD800}), std::nullopt},
    {"loneHighBeforeText", utf16({0xD800, u'b'}), std::nullopt},
    {"loneLow", utf16({0xDC00}), std::nullopt},
    {"swappedPair", utf16({0xDE00, 0xD83D}), std::nullopt},
};

class SoapEnvelopeWriterText : public ::testing::TestWithParam<TextCase> {};

TEST_P(SoapEnvelopeWriterText, WritesEveryTextByteForByteOrRefusesIt)
{
    const TextCase& c = GetParam();
    // The empty item after the text shows that the writer goes on properly once the text is done.
    const SoapMessage message{QStringLiteral("urn:calls"),
                              QStringLiteral("Put"),
                              {{QStringLiteral("Texts"), QString(), SoapValue::stringArray({c.text, QString()}, kNames)},
                               {QStringLiteral("Single"), QString(), SoapValue::string(c.text)}}};
    if (!c.written) {
        EXPECT_THROW(SoapEnvelopeWriter::write(message), ESoapError);
        EXPECT_THROW(SoapEnvelopeWriter::writeFault({QStringLiteral("SOAP-ENV:Server"), c.text, QString()}), ESoapError);
        // Leaves before written is dereferenced, as the refused texts have none.
        return;
    }
    const QByteArray text = *c.written;
    EXPECT_EQ(SoapEnvelopeWriter::write(message),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
              "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
              " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\""
              " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
              " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
              " xmlns:NS1=\"urn:calls\" xmlns:NS2=\"urn:types\""
              " SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
              "<SOAP-ENV:Body><NS1:Put><Texts href=\"#id1\"/><Single xsi:type=\"xsd:string\">"
                  + text
                  + "</Single></NS1:Put>"
                    "<NS2:Names id=\"id1\" xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"xsd:string[2]\">"
                    "<item xsi:type=\"xsd:string\">"
                  + text
                  + "</item><item xsi:type=\"xsd:string\"/></NS2:Names>"
                    "</SOAP-ENV:Body></SOAP-ENV:Envelope>\n");
    // A fault carries no message, part or type names, so no NS prefix is declared, and its texts
    // stand without xsi:type.
    EXPECT_EQ(SoapEnvelopeWriter::writeFault({QStringLiteral("SOAP-ENV:Server"), c.text, c.text}),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
              "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
              " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\""
              " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
              " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
              " SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
              "<SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>"
                  + text + "</faultstring><detail>" + text
                  + "</detail></SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>\n");
}

INSTANTIATE_TEST_SUITE_P(Texts, SoapEnvelopeWriterText, ::testing::ValuesIn(kTextCases),
                         [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(SoapEnvelopeWriter, FaultReadsBack)
{
    // The detail has no blanks at its ends, because the reader trims them there; a padded one
    // would not come back as written.
    const SoapReadResult read = SoapEnvelopeReader().read(SoapEnvelopeWriter::writeFault(
        {QStringLiteral("SOAP-ENV:Server"), QStringLiteral("Access denied <for you>"), QStringLiteral("at line 3")}));
    ASSERT_TRUE(read.ok());
    ASSERT_TRUE(read.fault);
    EXPECT_EQ(read.fault->code, QStringLiteral("SOAP-ENV:Server"));
    EXPECT_EQ(read.fault->string, QStringLiteral("Access denied <for you>"));
    EXPECT_EQ(read.fault->detail, QStringLiteral("at line 3"));
}

}  // namespace
}  // namespace qmx::soap

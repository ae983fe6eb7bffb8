/*
 * Feeds documents to parseXmlDocument, as bytes and as text, and checks either the DOM that comes
 * out or the refusal. A refusal is a result without a document that carries a problem kind, a
 * message and a position. Many checks are tables: a case struct holds the input and the
 * expectation, a parameterized test runs each row, and PrintTo and the name generator label it in
 * reports. Limits such as those on elements, attributes, entity expansion and namespace
 * declarations are tried at the bound and past it. firstUndecodableByte is also called directly,
 * to check the byte offsets it returns.
 */
#include "platform/qt_printers.h"
#include "platform/xml_document.h"
#include "support/xml_lists.h"

#include <QDomElement>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qmx {
namespace {
using ::testing::HasSubstr;
using test::attributeList;
using test::prefixList;

// Values that Qt 6.4's own parser turns into nothing.
struct BlankCase {
    const char* name;
    QString value;
    QByteArray written;  // as a document holds it; a bare CR would read as a line feed
};

void PrintTo(const BlankCase& c, std::ostream* os)
{
    *os << c.name;
}

class BlankText : public ::testing::TestWithParam<BlankCase> {};

TEST_P(BlankText, SurvivesParsing)
{
    // The value is placed twice: as the whole text of V, and in W in front of a child element,
    // where a parser that drops blanks between tags would lose it.
    const QByteArray xml = "<R><V>" + GetParam().written + "</V><W a=\"1\">" + GetParam().written + "<X/></W></R>";
    for (const XmlParseResult& parsed : {parseXmlDocument(xml), parseXmlDocument(QString::fromUtf8(xml))}) {
        ASSERT_TRUE(parsed.ok()) << parsed.error.toStdString();
        const QDomElement root = parsed.document.documentElement();
        EXPECT_EQ(root.firstChildElement(QStringLiteral("V")).text(), GetParam().value);
        // Blanks before a child element are text of the element as well.
        const QDomNode first = root.firstChildElement(QStringLiteral("W")).firstChild();
        EXPECT_TRUE(first.isText());
        EXPECT_EQ(first.nodeValue(), GetParam().value);
    }
}

TEST_P(BlankText, SurvivesASaveAndAReload)
{
    QDomDocument document;
    QDomElement root = document.appendChild(document.createElement(QStringLiteral("R"))).toElement();
    QDomElement value = root.appendChild(document.createElement(QStringLiteral("V"))).toElement();
    value.appendChild(document.createTextNode(GetParam().value));
    // The attribute is the harder half: XML turns a raw tab or line break in an attribute value
    // into a space, so the value comes back only if it was written as character references.
    value.setAttribute(QStringLiteral("a"), GetParam().value);

    // The DOM is written with an indent of 2, so the test also shows that indentation adds nothing
    // to the text of V.
    const XmlParseResult reread = parseXmlDocument(document.toByteArray(2));
    ASSERT_TRUE(reread.ok()) << reread.error.toStdString();
    const QDomElement read = reread.document.documentElement().firstChildElement(QStringLiteral("V"));
    EXPECT_EQ(read.text(), GetParam().value);
    EXPECT_EQ(read.attribute(QStringLiteral("a")), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Values, BlankText,
                         ::testing::Values(BlankCase{"Blank", QStringLiteral(" "), " "},
                                           BlankCase{"Tab", QStringLiteral("\t"), "\t"},
                                           BlankCase{"LineBreak", QStringLiteral("\r\n"), "&#13;\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(XmlDocument, KeepsDeclarationCommentsInstructionsAndCData)
{
    const XmlParseResult parsed = parseXmlDocument(QByteArray(
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!-- c --><R><?pi data?><![CDATA[ <x> ]]>\xFC</R>"));
    ASSERT_TRUE(parsed.ok()) << parsed.error.toStdString();
    // The byte 0xFC is decoded by the declared ISO-8859-1 and becomes U+00FC. An indent of -1 adds
    // no indentation, yet the DOM still puts line breaks after the comment and the instruction and
    // writes the declaration with single quotes, so the expected text differs from the input
    // there.
    EXPECT_EQ(parsed.document.toString(-1),
              QStringLiteral("<?xml version='1.0' encoding='ISO-8859-1'?>\n<!-- c -->\n<R><?pi data?>\n<![CDATA[ <x> ]]>\u00FC</R>"));
}

TEST(XmlDocument, NamesCarryTheirNamespaceOnlyWhenAsked)
{
    // With namespace processing the DOM answers by local name and URI, and the attribute b, which
    // has no prefix, is still found by its plain name. Without it the prefix remains part of the
    // name and xmlns:s is an ordinary attribute.
    const QByteArray xml = "<s:E xmlns:s=\"urn:s\" s:a=\"1\" b=\"2\"><C/></s:E>";
    XmlParseOptions options;
    options.namespaceProcessing = true;
    const QDomElement qualified = parseXmlDocument(xml, options).document.documentElement();
    EXPECT_EQ(qualified.localName(), QStringLiteral("E"));
    EXPECT_EQ(qualified.namespaceURI(), QStringLiteral("urn:s"));
    EXPECT_EQ(qualified.attributeNS(QStringLiteral("urn:s"), QStringLiteral("a")), QStringLiteral("1"));
    EXPECT_EQ(qualified.attribute(QStringLiteral("b")), QStringLiteral("2"));

    const QDomElement plain = parseXmlDocument(xml).document.documentElement();
    EXPECT_EQ(plain.tagName(), QStringLiteral("s:E"));
    EXPECT_EQ(plain.attribute(QStringLiteral("xmlns:s")), QStringLiteral("urn:s"));
    EXPECT_EQ(plain.attribute(QStringLiteral("s:a")), QStringLiteral("1"));
}

XmlParseOptions withDocumentType()
{
    XmlParseOptions options;
    options.allowDocumentType = true;
    return options;
}

TEST(XmlDocument, ExpandsEntitiesOfAnAllowedDocumentType)
{
    // The entity is declared inside the document itself, so nothing has to be fetched to replace
    // the reference. withDocumentType is needed because the default options refuse a DOCTYPE, as
    // the DocumentType row of XmlRefusal expects.
    const XmlParseResult parsed =
        parseXmlDocument(QByteArray("<!DOCTYPE R [<!ENTITY who \"world\">]><R>hello &who;</R>"), withDocumentType());
    ASSERT_TRUE(parsed.ok()) << parsed.error.toStdString();
    EXPECT_EQ(parsed.document.documentElement().text(), QStringLiteral("hello world"));
}

// The code units as UTF-16 or UTF-32 bytes, surrogates without their pair as they are.
QByteArray units(std::initializer_list<char32_t> values, int size, bool bigEndian)
{
    QByteArray bytes;
    for (const char32_t value : values) {
        // Byte i of a unit is cut out by a shift of 8 * i for little-endian and 8 * (size - 1 - i)
        // for big-endian. With size 2, 0xD800 gives 00 D8 in the first order and D8 00 in the
        // second; with size 4, 0x110000 gives 00 00 11 00 in little-endian. No value is checked,
        // which lets the tests build text that a proper encoder would not produce.
        for (int i = 0; i < size; ++i)
            bytes += char((value >> (8 * (bigEndian ? size - 1 - i : i))) & 0xFF);
    }
    return bytes;
}

// A QChar is one UTF-16 code unit, so a character beyond U+FFFF passes through as its two
// surrogates and gives four bytes. No byte-order mark is added; a caller that wants one puts FF FE
// in front.
QByteArray utf16le(const QString& text)
{
    QByteArray bytes;
    for (const QChar c : text)
        bytes += units({c.unicode()}, 2, false);
    return bytes;
}

// One document that must be refused. error is matched as a part of the message, so a row can state
// just the words that matter to it. line counts from 1, and 0 is expected where the refusal has no
// position, as for a document that is too large.
struct RefusalCase {
    const char* name;
    QByteArray text;
    XmlParseOptions options;
    XmlParseResult::Problem problem;
    const char* error;
    qint64 line;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

XmlParseOptions withDepth(int depth)
{
    XmlParseOptions options;
    options.maxDepth = depth;
    return options;
}

// The TooLarge row has 17 bytes against a limit of 10, so the tags count as well as the ten
// characters between them.
XmlParseOptions withSize(qint64 size)
{
    XmlParseOptions options;
    options.maxSize = size;
    return options;
}

XmlParseOptions withElements(qint64 elements)
{
    XmlParseOptions options;
    options.maxElements = elements;
    return options;
}

// One entity of 100 characters referred to 20 times (2,000 characters); a document type
// whose references stay within the bound reads.
QByteArray entityReferences(int references)
{
    return "<!DOCTYPE R [<!ENTITY e \"" + QByteArray(100, 'x') + "\">]>\n<R>" + QByteArray("&e;").repeated(references)
           + "</R>";
}

XmlParseOptions withEntityExpansion(qint64 characters)
{
    XmlParseOptions options = withDocumentType();
    options.maxEntityExpansion = characters;
    return options;
}

TEST(XmlDocument, ReadsEntitiesWithinTheirBoundAndInstructionsThatReadBack)
{
    // The bound is inclusive: 20 * 100 characters are exactly the 2000 allowed, and the document
    // still reads.
    const XmlParseResult entities = parseXmlDocument(entityReferences(20), withEntityExpansion(2000));
    ASSERT_TRUE(entities.ok()) << entities.error.toStdString();
    EXPECT_EQ(entities.document.documentElement().text().size(), 2000);

    const XmlParseResult instruction = parseXmlDocument(QByteArray("<A><?pi some data?></A>"));
    ASSERT_TRUE(instruction.ok()) << instruction.error.toStdString();
    // The instruction is written and parsed again: target and data have to stay apart in the
    // written form, or the second reading would return different data.
    EXPECT_EQ(parseXmlDocument(instruction.document.toByteArray(-1)).document.documentElement().firstChild()
                  .toProcessingInstruction().data(),
              QStringLiteral("some data"));
}

class XmlRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(XmlRefusal, SaysWhatAndWhere)
{
    const XmlParseResult parsed = parseXmlDocument(GetParam().text, GetParam().options);
    EXPECT_FALSE(parsed.ok());
    // A refused parse hands out no partial tree; the document has to be null whatever was read
    // before the error.
    EXPECT_TRUE(parsed.document.isNull());
    EXPECT_EQ(parsed.problem, GetParam().problem);
    EXPECT_THAT(parsed.error.toStdString(), HasSubstr(GetParam().error));
    EXPECT_EQ(parsed.line, GetParam().line);
}

using Problem = XmlParseResult::Problem;
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlRefusal,
    ::testing::Values(
        RefusalCase{"Empty", "", {}, Problem::Malformed, "Premature end of document", 1},
        RefusalCase{"Unclosed", "<A>\n<B></A>", {}, Problem::Malformed, "Opening and ending tag mismatch", 2},
        RefusalCase{"UndeclaredEntity", "<A>&nope;</A>", {}, Problem::Malformed, "nope", 1},
        RefusalCase{"TooDeep", "<a>\n<a>\n<a>\n<a/></a></a></a>", withDepth(3), Problem::TooDeep,
                    "nested more than 3 levels", 4},
        RefusalCase{"TooLarge", "<A>0123456789</A>", withSize(10), Problem::TooLarge, "larger than 10 bytes", 0},
        RefusalCase{"DocumentType", "<!DOCTYPE A><A/>", {}, Problem::DocumentType,
                    "declares a document type (DOCTYPE), which documents from outside the program may not", 1},
        RefusalCase{"ExternalEntity",
                    "<!DOCTYPE A [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><A>&e;</A>", withDocumentType(),
                    Problem::DocumentType, "declares the external entity e (file:///etc/hostname), which is never read",
                    1},
        RefusalCase{"ExternalParameterEntity",
                    "<!DOCTYPE A [<!ENTITY % p PUBLIC \"-//x//y\" \"p.dtd\">]><A/>", withDocumentType(),
                    Problem::DocumentType, "external entity p", 1},
        RefusalCase{"EntityExpansion", entityReferences(21), withEntityExpansion(2000), Problem::TooLarge,
                    "entities expand to more than 2000 characters", 1},
        RefusalCase{"TooManyElements", "<A>\n<B/><B/>\n<B/></A>", withElements(3), Problem::TooManyElements,
                    "more than 3 elements", 3},
        RefusalCase{"TooManyElementsAfterEachKindOfLineBreak", "<A>\r\n<B/>\r<B/>\n<B/></A>", withElements(3),
                    Problem::TooManyElements, "more than 3 elements", 4},
        // Both read, but the DOM would write them back as "<?$ ?>" and "<?pi$data ?>".
        RefusalCase{"InstructionWithoutAName", "<A>\n<?$?></A>", {}, Problem::Malformed,
                    "processing instruction <?$ ...?> has no valid target name", 2},
        RefusalCase{"InstructionNameRunningIntoItsData", "<?pi$data?><A/>", {}, Problem::Malformed,
                    "<?pi$data ...?>", 1},
        // Latin-1 text in a document that declares UTF-8: the stream itself names where it began
        // to decode, the end of the declaration.
        RefusalCase{"UndecodableByte", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<A>\n<B>Caf\xe9</B></A>", {},
                    Problem::Encoding, "the byte 0xe9 at offset 49 is not valid UTF-8", 3},
        RefusalCase{"NulCharacter", QByteArray("<A>\n<B>a\0b</B></A>", 16), {}, Problem::Malformed,
                    "the document holds a NUL character (U+0000), which XML does not allow", 2},
        // Bytes that decoders of the system let through as U+FFFD or as a character.
        RefusalCase{"HighByteInUsAscii", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\n<A>caf\xe9</A>", {},
                    Problem::Encoding, "the byte 0xe9 at offset 48 is not valid US-ASCII", 2},
        RefusalCase{"UndefinedByteOfISO8859_7", "<?xml version=\"1.0\" encoding=\"ISO-8859-7\"?>\n<A>\xae</A>", {},
                    Problem::Encoding, "the byte 0xae at offset 47 is not valid ISO-8859-7", 2},
        RefusalCase{"LoneHighSurrogateInUtf16", "\xff\xfe" + utf16le(QStringLiteral("<A>a")) + units({0xD800}, 2, false) + utf16le(QStringLiteral("b</A>")),
                    {}, Problem::Encoding, "the bytes 0x00 0xd8 at offset 10 are not valid UTF-16LE", 1},
        RefusalCase{"LoneLowSurrogateInUtf16WithoutMark", utf16le(QStringLiteral("<A>\n")) + units({0xDC00}, 2, false) + utf16le(QStringLiteral("</A>")),
                    {}, Problem::Encoding, "the bytes 0x00 0xdc at offset 8 are not valid UTF-16LE", 2},
        RefusalCase{"HighSurrogateBeforeAnotherInUtf16BE",
                    units({0xFEFF, '<', 'A', '>', 0xD83D, 0xD83D, 0xDE00, '<', '/', 'A', '>'}, 2, true), {},
                    Problem::Encoding, "the bytes 0xd8 0x3d at offset 8 are not valid UTF-16BE", 1},
        RefusalCase{"BeyondTheLastCharacterInUtf32",
                    units({0xFEFF, '<', 'A', '>', 0x110000, '<', '/', 'A', '>'}, 4, false), {}, Problem::Encoding,
                    "the bytes 0x00 0x00 0x11 0x00 at offset 16 are not valid UTF-32LE", 1},
        // A byte-order mark, or UTF-16 text, with a declaration of another encoding.
        RefusalCase{"Utf8MarkDeclaringLatin1", "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><A>\xc3\xa9</A>",
                    {}, Problem::Encoding, "the document's byte-order mark says UTF-8 but its declaration says ISO-8859-1",
                    1},
        RefusalCase{"Utf16MarkDeclaringUtf8",
                    "\xff\xfe" + utf16le(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><A>\u00e9</A>")), {},
                    Problem::Encoding, "the document's byte-order mark says UTF-16LE but its declaration says utf-8", 1},
        RefusalCase{"Utf16DeclaringUtf8", utf16le(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><A/>")), {},
                    Problem::Encoding, "the document's first characters are UTF-16LE but its declaration says utf-8", 1},
        // A declaration of UTF-16 or UTF-32 on single-byte text without a byte-order mark.
        RefusalCase{"Utf8DeclaringUtf16", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<A>Caf\xc3\xa9</A>", {},
                    Problem::Encoding,
                    "the document's declaration says UTF-16 but the document is single-byte text (UTF-8 or the like) "
                    "without a byte-order mark",
                    1},
        RefusalCase{"Utf8DeclaringUtf32LE", "<?xml version=\"1.0\" encoding=\"UTF-32LE\"?><A/>", {},
                    Problem::Encoding, "the document's declaration says UTF-32LE but the document is single-byte text",
                    1}),
    [](const auto& info) { return std::string(info.param.name); });

// A construct left open, in the bytes and in the text of a document: refused at once, where it
// opens, whatever the document holds before it.
struct UnclosedCase {
    // line counts from 1 and column from 0: in QuoteOfADocumentType the open quote is the
    // thirteenth character and is expected at column 12. The test compares the whole message, not
    // a part of it.
    const char* name;
    QByteArray text;
    const char* error;
    qint64 line;
    qint64 column;
    bool documentType = false;
};

void PrintTo(const UnclosedCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnclosedMarkup : public ::testing::TestWithParam<UnclosedCase> {};

TEST_P(UnclosedMarkup, IsRefusedWhereItOpens)
{
    XmlParseOptions options;
    // QuoteOfADocumentType leaves document types disallowed and still expects Malformed, so the
    // open construct has to win over the ban on a document type.
    options.allowDocumentType = GetParam().documentType;
    const QByteArray bytes = GetParam().text;
    const QString text = QString::fromUtf8(bytes);
    for (const XmlParseResult& parsed : {parseXmlDocument(bytes, options), parseXmlDocument(text, options)}) {
        EXPECT_EQ(parsed.problem, Problem::Malformed);
        EXPECT_TRUE(parsed.document.isNull());
        EXPECT_EQ(parsed.error.toStdString(), GetParam().error);
        EXPECT_EQ(parsed.line, GetParam().line);
        EXPECT_EQ(parsed.column, GetParam().column);
    }
}

const QByteArray kSoapReply =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
    "<s:Body><m:AuthenticateResponse xmlns:m=\"urn:Cartwire\"><Result>1</Result></m:AuthenticateResponse></s:Body>"
    "</s:Envelope>";
// The position that goes with this message is that of the quote, not of the declaration around it.
constexpr char kDoubleQuote[] = "the quoted text (\") in a declaration (<!) is never closed";

INSTANTIATE_TEST_SUITE_P(
    Cases, UnclosedMarkup,
    ::testing::Values(
        UnclosedCase{"QuoteOfADocumentType", "<!DOCTYPE a \"", kDoubleQuote, 1, 12},
        UnclosedCase{"QuoteAfterAReply", kSoapReply + "<!x \"", kDoubleQuote, 2, 188},
        // A proxy's error page, cut short.
        UnclosedCase{"ReplyCutInsideAnXhtmlDocumentType",
                     "<?xml version=\"1.0\"?>\r\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\"\r\n"
                     "  \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-str",
                     kDoubleQuote, 3, 2},
        UnclosedCase{"QuoteInTheContent", "<r>\n  <a/><!x 'b'<a/><!y '<a/></r>",
                     "the quoted text (') in a declaration (<!) is never closed", 2, 21},
        UnclosedCase{"DocumentTypeOfAnOwnFile", "<!DOCTYPE r [<!ENTITY e \"x\">",
                     "the declaration (<!) is never closed by >", 1, 0, true},
        UnclosedCase{"Comment", "<r>\n<!-- <a/>", "the comment (<!--) is never closed by -->", 2, 0},
        UnclosedCase{"CDataSection", "<r><![CDATA[<a/>]]></r><r><![CDATA[",
                     "the CDATA section (<![CDATA[) is never closed by ]]>", 1, 26},
        UnclosedCase{"Instruction", "<?xml version=\"1.0\"?><r/><?pi ?",
                     "the processing instruction (<?) is never closed by ?>", 1, 25}),
    [](const auto& info) { return std::string(info.param.name); });

// Documents whose comments, CDATA sections, instructions or document type hold what looks like
// start tags; `elements` is how many elements the document really has.
struct ElementCountCase {
    const char* name;
    QByteArray document;
    qint64 elements;
    bool documentType = false;
};

void PrintTo(const ElementCountCase& c, std::ostream* os)
{
    *os << c.name;
}

class ElementCount : public ::testing::TestWithParam<ElementCountCase> {};

TEST_P(ElementCount, ReadsExactlyTheBoundAndRefusesOneMore)
{
    XmlParseOptions options;
    options.allowDocumentType = GetParam().documentType;
    // Each row runs against its true count: a bound equal to the count must read, and one less
    // must be refused. The Elements row holds four elements, one with a name outside ASCII, so 4
    // reads and 3 gives the message "holds more than 3 elements". A scan that took the text of a
    // comment or a quoted value for tags would fail the first half; one that missed an element
    // would fail the second.
    options.maxElements = GetParam().elements;
    const QByteArray bytes = GetParam().document;
    const QString text = QString::fromUtf8(bytes);
    for (const XmlParseResult& parsed : {parseXmlDocument(bytes, options), parseXmlDocument(text, options)})
        EXPECT_TRUE(parsed.ok()) << parsed.error.toStdString();
    options.maxElements -= 1;
    for (const XmlParseResult& parsed : {parseXmlDocument(bytes, options), parseXmlDocument(text, options)}) {
        EXPECT_EQ(parsed.problem, XmlParseResult::Problem::TooManyElements);
        EXPECT_THAT(parsed.error.toStdString(),
                    HasSubstr(QStringLiteral("holds more than %1 elements").arg(options.maxElements).toStdString()));
    }
}

// In the DocumentType row apostrophes stand inside a double-quoted value and a comment, and ]>
// inside a quoted value and an instruction; taking one of them as a delimiter would end the
// document type early or leave a quote open. In ElementsOfEntities each of the two references
// brings one a, and with r the count is 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, ElementCount,
    ::testing::Values(
        ElementCountCase{"Elements", "<r>\n  <a x=\"1 &gt; 0\" y='>'/><_b></_b><\xC3\xA9/>\n</r>", 4},
        ElementCountCase{"Comments", "<!-- <a <b/> --><r><!--<a><a/>--><a/></r><!-- <z -->", 2},
        ElementCountCase{"CDataSections", "<r><![CDATA[<a><a/> <a]]><a/><![CDATA[]]></r>", 2},
        ElementCountCase{"Instructions", "<?xml version=\"1.0\"?><?pi <a <b/>?><r><?pi <a/>?><a/></r>", 2},
        // Its literals, comments and instructions hold quotes, brackets and '>' of their own.
        ElementCountCase{"DocumentType",
                         "<!DOCTYPE r [<!ENTITY e \"it's <a/>\"><!ENTITY b ']> <a/>'><!-- it's <a -->"
                         "<?pi ]> <a?><!ELEMENT r ANY>]><r><a/></r>",
                         2, true},
        // The elements that entities add count as the stream reads them.
        ElementCountCase{"ElementsOfEntities", "<!DOCTYPE r [<!ENTITY e \"<a/>\">]><r>&e;&e;</r>", 3, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct UndecodableCase {
    const char* name;
    QByteArray bytes;
    const char* encoding;
    // -1 is expected where no bad byte is reported: either the bytes all decode, or the encoding
    // name is unknown and there is nothing to judge them by.
    qsizetype offset;
};

void PrintTo(const UndecodableCase& c, std::ostream* os)
{
    *os << c.name;
}

class FirstUndecodableByte : public ::testing::TestWithParam<UndecodableCase> {};

// The offset is that of the first byte of the broken sequence, not of the byte that breaks it. In
// SequenceAcrossPieces 4094 letters are followed by E2 82, which fill bytes 4094 and 4095, the end
// of the first piece; the x at 4096 shows that the sequence is incomplete, and the answer is 4094.
// In FarIn, 10000 letters and a complete two-byte character put the stray FF at 10002.
TEST_P(FirstUndecodableByte, IsWhereItsSequenceBegins)
{
    EXPECT_EQ(firstUndecodableByte(GetParam().bytes, QString::fromLatin1(GetParam().encoding)), GetParam().offset);
}

// The scan decodes 4096 bytes at a time; a sequence may begin in one piece and break in the next.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirstUndecodableByte,
    ::testing::Values(UndecodableCase{"AllGood", "caf\xc3\xa9", "UTF-8", -1},
                      UndecodableCase{"LoneByte", "ab\xff", "UTF-8", 2},
                      UndecodableCase{"SequenceCutShort", "ab\xe9<c", "UTF-8", 2},
                      UndecodableCase{"SequenceAcrossPieces", QByteArray(4094, 'x') + "\xe2\x82" + "x", "UTF-8", 4094},
                      UndecodableCase{"FarIn", QByteArray(10000, 'x') + "\xc3\xa9\xff", "UTF-8", 10002},
                      UndecodableCase{"OtherEncoding", "a\x81\x20", "Shift_JIS", 1},
                      UndecodableCase{"UnknownEncoding", "\xff", "x-made-up", -1},
                      UndecodableCase{"SurrogatePair", QByteArray("a\0\x3d\xd8\x00\xde", 6), "UTF-16LE", -1},
                      UndecodableCase{"LoneSurrogateAtTheEnd", QByteArray("\0a\xd8\x3d", 4), "UTF-16BE", 2},
                      UndecodableCase{"SurrogateInUtf32", QByteArray("\0\0\0a\0\0\xdc\0", 8), "UTF-32BE", 4},
                      // Without a byte order in the name, big-endian unless a mark says otherwise.
                      UndecodableCase{"Utf16ByItsMark", QByteArray("\xff\xfe\x00\xd8", 4), "UTF-16", 2},
                      UndecodableCase{"Utf16WithoutMark", QByteArray("\xd8\x00\x00a", 4), "UTF-16", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A byte-order mark and a declaration that name the same encoding, in any of its names, and
// surrogates in pairs.
TEST(XmlDocument, ReadsMarksThatAgreeWithTheDeclaration)
{
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?><A>\u00e9\U0001F600</A>");
    // A name may differ in case, UTF8 stands for UTF-8, and plain UTF-16 agrees with a
    // little-endian mark. The last document has no mark, so its first characters have to show the
    // byte order.
    const QList<QByteArray> documents = {
        "\xef\xbb\xbf" + text.arg(QStringLiteral("utf-8")).toUtf8(),
        "\xef\xbb\xbf" + text.arg(QStringLiteral("UTF8")).toUtf8(),
        "\xff\xfe" + utf16le(text.arg(QStringLiteral("UTF-16"))),
        "\xff\xfe" + utf16le(text.arg(QStringLiteral("utf-16le"))),
        utf16le(text.arg(QStringLiteral("UTF-16"))),
    };
    for (const QByteArray& document : documents) {
        const XmlParseResult parsed = parseXmlDocument(document);
        ASSERT_TRUE(parsed.ok()) << parsed.error.toStdString();
        // The second character lies beyond U+FFFF and is a surrogate pair in UTF-16, the valid
        // counterpart of the lone halves that XmlRefusal expects to be refused.
        EXPECT_EQ(parsed.document.documentElement().text(), QStringLiteral("\u00e9\U0001F600"));
    }
}

// Where a '<' byte may be part of another character, the decoded characters are counted.
TEST(XmlDocument, CountsNoStartTagsInsideCharactersOfOtherEncodings)
{
    XmlParseOptions options;
    // The documents have one element each, so a single false start tag would pass the bound.
    options.maxElements = 1;
    const QString characters = QStringLiteral("\u4E3C\u4E61");  // "<N" and "aN" in UTF-16LE
    QByteArray utf16 = "\xFF\xFE";
    // Each unit is appended low byte first. The QByteArray of length 1 makes the + join bytes; two
    // plain char values would be added as integers.
    for (const QChar c : QStringLiteral("<r>%1</r>").arg(characters))
        utf16 += char(c.unicode() & 0xFF) + QByteArray(1, char(c.unicode() >> 8));
    // The two bytes of "<a" in JIS X 0208 are one character.
    const QByteArray jis = "<?xml version=\"1.0\" encoding=\"ISO-2022-JP\"?><r>\x1B$B<a\x1B(B</r>";
    for (const QByteArray& document : {utf16, jis}) {
        const XmlParseResult parsed = parseXmlDocument(document, options);
        ASSERT_TRUE(parsed.ok()) << parsed.error.toStdString();
        EXPECT_EQ(parsed.document.documentElement().tagName(), QStringLiteral("r"));
    }
}

// The stream checks each attribute against the earlier ones of its element: an element with
// attributes past the bound is refused before the stream reads it, in bytes of any encoding and
// in text. Only attributes count, not the '=' of their values.
TEST(XmlDocument, ReadsTheAttributesBoundOnOneElementAndRefusesOneMore)
{
    for (const int attributes : {256, 257, 1000}) {
        const QString document =
            QString::fromLatin1("<A>\n<B" + attributeList(attributes, "a", "x = &gt; 'y'=") + "/></A>");
        // The same document goes in as UTF-8, as UTF-16LE with its mark and as text, because the
        // limit must not depend on how many bytes a character takes.
        const QList<XmlParseResult> parses = {parseXmlDocument(document.toUtf8()),
                                              parseXmlDocument("\xff\xfe" + utf16le(document)),
                                              parseXmlDocument(document)};
        for (const XmlParseResult& parsed : parses) {
            SCOPED_TRACE(attributes);
            if (attributes <= 256) {
                ASSERT_TRUE(parsed.ok()) << parsed.error.toStdString();
                EXPECT_EQ(parsed.document.documentElement().firstChildElement().attributes().size(), attributes);
                continue;
            }
            EXPECT_EQ(parsed.problem, Problem::TooManyAttributes);
            EXPECT_EQ(parsed.error, QStringLiteral("the document holds more than 256 attributes on one element"));
            EXPECT_EQ(parsed.line, 2);
            EXPECT_EQ(parsed.column, 0);
        }
    }
}

struct NamespaceCase {
    const char* name;
    QByteArray document;
    bool namespaceProcessing;
    qint64 refusedAtLine;  // 0: the document reads
};

void PrintTo(const NamespaceCase& c, std::ostream* os)
{
    *os << c.name;
}

class NamespaceDeclarations : public ::testing::TestWithParam<NamespaceCase> {};

// The stream looks each prefix up through every declaration in scope, so they are bounded
// where the element that brings them past the bound is read.
TEST_P(NamespaceDeclarations, InScopeAreBounded)
{
    XmlParseOptions options;
    options.namespaceProcessing = GetParam().namespaceProcessing;
    const XmlParseResult parsed = parseXmlDocument(GetParam().document, options);
    if (GetParam().refusedAtLine == 0) {
        EXPECT_TRUE(parsed.ok()) << parsed.error.toStdString();
        return;
    }
    EXPECT_EQ(parsed.problem, Problem::TooManyNamespaceDeclarations);
    EXPECT_EQ(parsed.error, QStringLiteral("the document holds more than 64 namespace declarations in scope at once"));
    EXPECT_EQ(parsed.line, GetParam().refusedAtLine);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NamespaceDeclarations,
    ::testing::Values(
        NamespaceCase{"UpToTheBound", "<r" + prefixList(64, "p") + ">\n<p0:a/></r>", true, 0},
        NamespaceCase{"ManyOnOneElement", "<r" + prefixList(200, "p") + ">\n<p0:a/></r>", true, 1},
        NamespaceCase{"AddingUpDownTheTree",
                      "<r" + prefixList(40, "p") + ">\n<a" + prefixList(25, "q") + "/></r>", true, 2},
        // Those of an element leave scope with it.
        NamespaceCase{"OnSiblings", "<r>" + ("<a" + prefixList(40, "p") + "/>\n").repeated(10) + "</r>", true, 0},
        // Without namespace processing a declaration is an attribute and no prefix is looked up.
        NamespaceCase{"WithoutNamespaceProcessing", "<r" + prefixList(200, "p") + ">\n<p0:a/></r>", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qmx

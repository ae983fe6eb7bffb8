/*
 * Feeds hand-written XML replies to SoapEnvelopeReader and checks what comes back: values, faults,
 * error texts and limits. Parameterized suites hold the tables of replies, and single tests cover
 * what needs its own setup. Small builders make the input: envelope() wraps a body, while
 * nested(), chainEntries() and fanOut() make replies that are short as text but deep or huge once
 * read. Several expected offsets and counts follow from the exact length of these wrappers, so
 * changing a wrapper changes the numbers in the tables.
 */
#include "platform/qt_printers.h"
#include "platform/soap/soap_envelope_reader.h"
#include "support/xml_lists.h"

#include <QStringList>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qmx::soap {
namespace {
using ::testing::HasSubstr;
using test::attributeList;
using test::prefixList;

// Binds the prefixes s, enc, xsd, xsi and c, so the cases can use them undeclared. The text before
// the body is 286 bytes on one line, and the refusal table counts on that: 286 + 15 for two
// opening tags + 3 for caf gives the offset 304 of the byte 0xe9. Another prefix or a line break
// here shifts those offsets. The body goes in unescaped, so a case may hold broken markup or raw
// bytes.
QByteArray envelope(const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\""
           " xmlns:enc=\"http://schemas.xmlsoap.org/soap/encoding/\""
           " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
           " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
           " xmlns:c=\"urn:Cartwire\"><s:Body>"
           + body + "</s:Body></s:Envelope>";
}

// A value as short text: nil, 'text':type, or [items].
QString describe(const SoapValue& value)
{
    switch (value.kind()) {
    case SoapValue::Kind::Nil:
        return QStringLiteral("nil");
    case SoapValue::Kind::Scalar:
        // The two-argument arg() fills both places in one pass, so a text that itself holds %2 is
        // left alone. The text is not escaped; a line break in it stands as it is in the expected
        // string.
        return QStringLiteral("'%1':%2").arg(value.text(), value.xsdType());
    case SoapValue::Kind::Array: {
        QStringList items;
        // Recursion keeps the nesting visible: an array of nil and the string b reads
        // [nil,'b':string], and one without items reads [].
        for (const SoapValue& item : value.items())
            items.append(describe(item));
        return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    }
    // Reached only with a kind the switch does not name; the empty text then equals none of the
    // expected strings.
    return {};
}

struct ReadCase {
    // Ends the test's name through the lambda at the foot of the table, so it must be unique there
    // and hold only letters, digits and underscores, as GoogleTest demands.
    const char* name;
    QByteArray body;
    const char* replySet;  // describe() of the part ReplySet
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of ReadCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReaderReadsValues : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReaderReadsValues, ReplySetAsExpected)
{
    const SoapReadResult result = SoapEnvelopeReader().read(envelope(GetParam().body));
    // ASSERT rather than EXPECT, since the lines below rely on a message having been read; the
    // reader's own error is printed when a case fails.
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    ASSERT_FALSE(result.fault);
    // kAnyNamespace lets one lookup serve both spellings in the table, c:ReplySet and the
    // unqualified ReplySet.
    const SoapPart* part = result.message.part(QStringLiteral("ReplySet"), kAnyNamespace);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(describe(part->value).toStdString(), GetParam().replySet);
}

// The table fixes how a value is recognised. An element with an id may stand before or after the
// message, so the message is not simply the first child of Body. Child elements alone make an
// array, and an item without xsi:type comes back as string. Blanks are kept: a part holding one
// space is that space, not empty and not nil. The cases that expect a carriage return write it as
// a character reference, because an XML parser turns a literal CR LF into LF alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderReadsValues,
    ::testing::Values(
        ReadCase{"MultiRefAfterMessage",
                 "<c:AuthenticateResponse><c:ReplySet href=\"#a1\"/></c:AuthenticateResponse>"
                 "<c:ItemAryElement id=\"a1\" xsi:type=\"enc:Array\" enc:arrayType=\"xsd:string[2]\">"
                 "<item xsi:type=\"xsd:string\">Y</item><item>Hi</item></c:ItemAryElement>",
                 "['Y':string,'Hi':string]"},
        ReadCase{"MultiRefBeforeMessage",
                 "<c:ItemAryElement id=\"1\" enc:arrayType=\"xsd:string[1]\"><item>Y</item></c:ItemAryElement>"
                 "<c:AuthenticateResponse><c:ReplySet href=\"#1\"/></c:AuthenticateResponse>",
                 "['Y':string]"},
        ReadCase{"InlineArray",
                 "<c:QueryDatabaseResponse><ReplySet xsi:type=\"enc:Array\" enc:arrayType=\"xsd:string[2]\">"
                 "<item>1</item><item>0</item></ReplySet></c:QueryDatabaseResponse>",
                 "['1':string,'0':string]"},
        ReadCase{"ArrayKnownByItemsAlone",
                 "<c:R><ReplySet><a>x</a><b>y</b></ReplySet></c:R>", "['x':string,'y':string]"},
        ReadCase{"ItemsByReference",
                 "<c:R><ReplySet enc:arrayType=\"xsd:string[2]\"><item href=\"#s1\"/><item>b</item></ReplySet></c:R>"
                 "<x id=\"s1\" xsi:type=\"xsd:string\">a</x>",
                 "['a':string,'b':string]"},
        // A reference is the value; what the element holds besides is not, references included.
        ReadCase{"ReferenceWithContent",
                 "<c:R><ReplySet href=\"#s1\"><a><item href=\"#nowhere\"/></a></ReplySet></c:R>"
                 "<x id=\"s1\">a</x>",
                 "'a':string"},
        ReadCase{"EmptyArray",
                 "<c:R><c:ReplySet href=\"#e\"/></c:R><c:ItemAryElement id=\"e\" enc:arrayType=\"xsd:string[0]\"/>",
                 "[]"},
        ReadCase{"NilItem",
                 "<c:R><ReplySet enc:arrayType=\"xsd:string[2]\"><item xsi:nil=\"true\"/><item>b</item></ReplySet></c:R>",
                 "[nil,'b':string]"},
        ReadCase{"NilPart", "<c:R><ReplySet xsi:nil=\"true\"/></c:R>", "nil"},
        ReadCase{"NullOf1999Schema",
                 "<c:R xmlns:xsi99=\"http://www.w3.org/1999/XMLSchema-instance\"><ReplySet xsi99:null=\"1\"/></c:R>",
                 "nil"},
        // One attribute of each schema year; the true one makes it nil.
        ReadCase{"NilAndNullTogether",
                 "<c:R xmlns:x9=\"http://www.w3.org/1999/XMLSchema-instance\">"
                 "<ReplySet xsi:nil=\"true\" x9:null=\"true\"/></c:R>",
                 "nil"},
        ReadCase{"FalseNilAndTrueNull",
                 "<c:R xmlns:x9=\"http://www.w3.org/1999/XMLSchema-instance\">"
                 "<ReplySet xsi:nil=\"false\" x9:null=\"1\">x</ReplySet></c:R>",
                 "nil"},
        ReadCase{"ScalarWithType", "<c:R><ReplySet xsi:type=\"xsd:int\">42</ReplySet></c:R>", "'42':int"},
        ReadCase{"Blank", "<c:R><ReplySet> </ReplySet></c:R>", "' ':string"},
        ReadCase{"Tab", "<c:R><ReplySet>\t</ReplySet></c:R>", "'\t':string"},
        ReadCase{"LineBreak", "<c:R><ReplySet>&#13;\n</ReplySet></c:R>", "'\r\n':string"},
        ReadCase{"BlankItemByReference",
                 "<c:R><ReplySet enc:arrayType=\"xsd:string[2]\"><item href=\"#s1\"/><item>\t</item></ReplySet></c:R>"
                 "<x id=\"s1\" xsi:type=\"xsd:string\"> </x>",
                 "[' ':string,'\t':string]"},
        ReadCase{"EscapesAndCarriageReturn", "<c:R><ReplySet>a&amp;b&lt;c&#13;\nd</ReplySet></c:R>",
                 "'a&b<c\r\nd':string"},
        ReadCase{"DefaultNamespace",
                 "<R xmlns=\"urn:Cartwire\"><ReplySet href=\"#a\"/></R>"
                 "<ItemAryElement xmlns=\"urn:Cartwire\" id=\"a\" enc:arrayType=\"xsd:base64Binary[1]\">"
                 "<item xsi:type=\"xsd:base64Binary\">AAE=</item></ItemAryElement>",
                 "['AAE=':base64Binary]"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailCase {
    const char* name;
    QByteArray text;
    // Only a part of the expected error, matched with HasSubstr; cases where the numbers or the
    // exact wording matter spell out more of it.
    const char* error;
};

void PrintTo(const FailCase& c, std::ostream* os)
{
    *os << c.name;
}

// nested(2) is two opening tags followed by two closing ones, and nested(0) is empty. In the cases
// it stands below Envelope, Body, the message and its part, so those four levels add to depth.
QByteArray nested(int depth)
{
    return QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth);
}

// Multi-reference values r0 to r<length>, each but the last referring to the next.
QByteArray chainEntries(int length)
{
    QByteArray entries;
    // The entries are siblings, so the document stays shallow while following the references goes
    // deep. chainEntries(2) gives r0 referring to r1, r1 referring to r2, and r2 holding the text:
    // three elements, two references.
    for (int i = 0; i < length; ++i)
        entries += "<x id=\"r" + QByteArray::number(i) + "\" href=\"#r" + QByteArray::number(i + 1) + "\"/>";
    return entries + "<x id=\"r" + QByteArray::number(length) + "\">end</x>";
}

QByteArray referenceChain(int length)
{
    return envelope("<c:R><ReplySet href=\"#r0\"/></c:R>" + chainEntries(length));
}

// Every level is an array of two references to the next one: levels + 1 elements, but
// 2^(levels + 1) - 1 values once the references are followed.
QByteArray fanOut(int levels)
{
    QByteArray body = "<c:R><ReplySet href=\"#l0\"/></c:R>";
    // fanOut(1) makes l0 with two items that both refer to the leaf l1: two entries, three values.
    // fanOut(22) stands for 2^23 - 1 = 8388607 values, beyond the default limit of 4194304, in a
    // reply of 23 entries.
    for (int i = 0; i < levels; ++i) {
        const QByteArray next = "<item href=\"#l" + QByteArray::number(i + 1) + "\"/>";
        body += "<x id=\"l" + QByteArray::number(i) + "\" enc:arrayType=\"xsd:anyType[2]\">" + next + next + "</x>";
    }
    return envelope(body + "<x id=\"l" + QByteArray::number(levels) + "\">leaf</x>");
}

class ReaderRefuses : public ::testing::TestWithParam<FailCase> {};

TEST_P(ReaderRefuses, WithAClearError)
{
    const SoapReadResult result = SoapEnvelopeReader().read(GetParam().text);
    EXPECT_FALSE(result.ok());
    // A refused reply must not also look like a fault. FaultInAMadeUpNamespace holds a Fault
    // element, yet it is reported as a wrong envelope and leaves fault empty.
    EXPECT_FALSE(result.fault);
    // The text also fixes which rule is reported when several apply: the HTML page with a document
    // type is named as an HTML page, with the runs of blanks in its title drawn together, and not
    // as a reply with a document type.
    EXPECT_THAT(result.error.toStdString(), HasSubstr(GetParam().error));
}

// NestedTooDeep is 4 + 100 elements deep. SharedValueTooDeep is only 45 deep as written, but 40
// nested elements plus a chain of 40 references pass 64, while the same chain read for part A
// stays below it. Truncated cuts at byte 150, within a namespace declaration of the root tag.
// NulByte passes its length, 35, because a plain C string would end at the NUL; 286 + 15 + 1
// characters come before that NUL, hence column 303.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderRefuses,
    ::testing::Values(
        FailCase{"Empty", "  \r\n", "The reply is empty"},
        FailCase{"NotXml", "Service Unavailable", "not well-formed XML"},
        FailCase{"Truncated", envelope("<c:R><ReplySet>Y</ReplySet></c:R>").left(150), "not well-formed XML"},
        FailCase{"UnclosedTag", envelope("<c:R><ReplySet>Y</c:R>"), "not well-formed XML"},
        FailCase{"NestedTooDeep", envelope("<c:R><ReplySet>" + nested(100) + "</ReplySet></c:R>"),
                 "deeper than 64 levels"},
        FailCase{"AttributesOnOneElement",
                 envelope("<c:R><ReplySet" + attributeList(1000) + ">Y</ReplySet></c:R>"),
                 "The reply holds more than 256 attributes on one element"},
        FailCase{"NamespaceDeclarationsInScope",
                 envelope("<c:R" + prefixList(200) + "><ReplySet><p0:i>Y</p0:i></ReplySet></c:R>"),
                 "The reply holds more than 64 namespace declarations in scope at once"},
        FailCase{"DocumentType",
                 "<?xml version=\"1.0\"?><!DOCTYPE e [<!ENTITY x \"xxxxxxxx\">]><e>&x;</e>", "document type"},
        FailCase{"NotAnEnvelope", "<html><body>Error</body></html>", "not a SOAP envelope"},
        FailCase{"NoBody", "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"/>", "has no Body"},
        FailCase{"OnlyMultiRefs", envelope("<x id=\"a\">1</x>"), "holds no message"},
        FailCase{"UnknownReference", envelope("<c:R><ReplySet href=\"#nowhere\"/></c:R>"), "which it does not hold"},
        FailCase{"OutsideReference", envelope("<c:R><ReplySet href=\"http://x/y\"/></c:R>"), "outside itself"},
        FailCase{"SelfReference",
                 envelope("<c:R><ReplySet href=\"#a\"/></c:R><x id=\"a\"><item href=\"#a\"/></x>"),
                 "refers to itself"},
        FailCase{"ReferenceCycle",
                 envelope("<c:R><ReplySet href=\"#a\"/></c:R><x id=\"a\"><item href=\"#b\"/></x>"
                          "<x id=\"b\"><item>1</item><item href=\"#a\"/></x>"),
                 "refers to itself"},
        FailCase{"ReferenceChainTooLong", referenceChain(100), "references nest deeper than 64"},
        // A shared value reused below its first reading still counts its own levels.
        FailCase{"SharedValueTooDeep",
                 envelope("<c:R><A href=\"#r0\"/><ReplySet>" + QByteArray("<a>").repeated(40) + "<item href=\"#r0\"/>"
                          + QByteArray("</a>").repeated(40) + "</ReplySet></c:R>" + chainEntries(40)),
                 "references nest deeper than 64"},
        FailCase{"FanOutBeyondTheValueLimit", fanOut(22), "more than 4194304 values"},
        // 65 references to one text of 1 MiB: 1 MiB to carry, 65 MiB to read.
        FailCase{"ReferencesBeyondTheCharacterLimit",
                 envelope("<c:R><ReplySet>" + QByteArray("<i href=\"#big\"/>").repeated(65) + "</ReplySet></c:R>"
                          "<x id=\"big\">" + QByteArray(1024 * 1024, 'x') + "</x>"),
                 "The reply stands for 68157440 characters once its references are followed, more than the "
                 "67108864 a reply may hold"},
        FailCase{"Soap12Answer",
                 "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\"><env:Body>"
                 "<c:R xmlns:c=\"urn:Cartwire\"><ReplySet>Y</ReplySet></c:R></env:Body></env:Envelope>",
                 "The reply is a SOAP 1.2 envelope (namespace \"http://www.w3.org/2003/05/soap-envelope\")"},
        FailCase{"MadeUpNamespace",
                 "<s:Envelope xmlns:s=\"urn:made-up:envelope\"><s:Body>"
                 "<c:R xmlns:c=\"urn:Cartwire\"><ReplySet>Y</ReplySet></c:R></s:Body></s:Envelope>",
                 "The reply's envelope is in the namespace \"urn:made-up:envelope\", not in SOAP 1.1's "
                 "\"http://schemas.xmlsoap.org/soap/envelope/\""},
        FailCase{"FaultInAMadeUpNamespace",
                 "<s:Envelope xmlns:s=\"urn:made-up:envelope\"><s:Body><s:Fault><faultstring>x</faultstring>"
                 "</s:Fault></s:Body></s:Envelope>",
                 "namespace \"urn:made-up:envelope\""},
        FailCase{"NoNamespace", "<Envelope><Body><R><ReplySet>Y</ReplySet></R></Body></Envelope>",
                 "The reply's envelope is in the namespace \"\""},
        // The stream names where it began to decode (the end of the declaration), not the byte.
        FailCase{"BadUtf8Byte", envelope("<c:R><ReplySet>caf\xe9</ReplySet></c:R>"),
                 "The reply is not well-formed XML: the byte 0xe9 at offset 304 is not valid utf-8"},
        FailCase{"BadUtf8ByteFarIn",
                 envelope("<c:R><ReplySet>" + QByteArray(10000, 'x') + "\xff</ReplySet></c:R>"),
                 "the byte 0xff at offset 10301 is not valid utf-8"},
        FailCase{"BadByteOfTheDeclaredEncoding",
                 "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><s:Envelope "
                 "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>\x81\x20</s:Body></s:Envelope>",
                 "the byte 0x81 at offset 114 is not valid Shift_JIS"},
        FailCase{"NulByte", envelope(QByteArray("<c:R><ReplySet>a\0b</ReplySet></c:R>", 35)),
                 "The reply is not well-formed XML: the document holds a NUL character (U+0000), which XML does not "
                 "allow (line 1, column 303)"},
        FailCase{"HtmlPageWithDocumentType",
                 "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                 "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n"
                 "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><TITLE>\n  502 Bad   Gateway\n</TITLE></head>"
                 "<body><h1>Bad Gateway</h1></body></html>",
                 "The reply is an HTML page (\"502 Bad Gateway\"), not a SOAP envelope"},
        FailCase{"HtmlPageWithoutTitle", "<HTML><body>Maintenance</body></HTML>",
                 "The reply is an HTML page, not a SOAP envelope"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FaultCase {
    const char* name;
    QByteArray reply;
    // For SOAP 1.2 this is the code's value followed by its nested subcodes from the outside in,
    // joined by a slash between spaces.
    const char* code;
    const char* string;
    // The texts of the detail without their element names, trimmed and joined by one space.
    const char* detail;
};

void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReaderReadsFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ReaderReadsFaults, KeepsTheirPartsApart)
{
    const SoapReadResult result = SoapEnvelopeReader().read(GetParam().reply);
    // A fault is a reply that was read successfully: ok() holds and fault is set, so the two have
    // to be tested separately. The second ASSERT guards the dereferences below it.
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    ASSERT_TRUE(result.fault);
    EXPECT_EQ(result.fault->code.toStdString(), GetParam().code);
    EXPECT_EQ(result.fault->string.toStdString(), GetParam().string);
    EXPECT_EQ(result.fault->detail.toStdString(), GetParam().detail);
}

// Has no blanks between its elements. The cases built on it show that the space between two detail
// texts, as in "on web2 since", comes from the reader and not from the layout of the reply.
const QByteArray kSoap12FaultStart = "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" "
                                     "xmlns:m=\"urn:store:errors\"><env:Body><env:Fault>";
const QByteArray kSoap12FaultEnd = "</env:Fault></env:Body></env:Envelope>";

// These SOAP 1.2 envelopes are read because they carry a fault; the refusal table has one with an
// ordinary message, Soap12Answer, and expects an error for it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderReadsFaults,
    ::testing::Values(
        FaultCase{"Soap11",
                  envelope("<s:Fault><faultcode>s:Server</faultcode><faultstring>Bad login &amp; more</faultstring>"
                           "<detail><e>  trace  </e></detail></s:Fault>"),
                  "s:Server", "Bad login & more", "trace"},
        FaultCase{"Soap11DetailOfElements",
                  envelope("<s:Fault><faultcode>s:Client</faultcode><faultstring>Query failed</faultstring>"
                           "<detail><m:code xmlns:m=\"urn:db\">1064</m:code><m:message xmlns:m=\"urn:db\">syntax "
                           "error near FROM</m:message></detail></s:Fault>"),
                  "s:Client", "Query failed", "1064 syntax error near FROM"},
        // As a store behind a SOAP 1.2 toolkit sends it: subcodes, a reason in two languages, a
        // detail of its own elements, laid out on lines.
        FaultCase{"Soap12Indented",
                  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                  "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" xmlns:m=\"urn:store:errors\">\n"
                  " <env:Body>\n"
                  "  <env:Fault>\n"
                  "   <env:Code>\n"
                  "    <env:Value>env:Receiver</env:Value>\n"
                  "    <env:Subcode><env:Value>m:DatabaseOffline</env:Value></env:Subcode>\n"
                  "   </env:Code>\n"
                  "   <env:Reason>\n"
                  "    <env:Text xml:lang=\"en\">Store database offline for maintenance</env:Text>\n"
                  "    <env:Text xml:lang=\"de\">Datenbank wird gewartet</env:Text>\n"
                  "   </env:Reason>\n"
                  "   <env:Detail><m:retryAfter>02:00</m:retryAfter></env:Detail>\n"
                  "  </env:Fault>\n"
                  " </env:Body>\n"
                  "</env:Envelope>\n",
                  "env:Receiver / m:DatabaseOffline", "Store database offline for maintenance", "02:00"},
        // The same written in one line, as most toolkits send it.
        FaultCase{"Soap12NestedSubcodes",
                  kSoap12FaultStart
                      + "<env:Code><env:Value>env:Sender</env:Value><env:Subcode><env:Value>m:OrderLocked</env:Value>"
                        "<env:Subcode><env:Value>m:ByAdmin</env:Value></env:Subcode></env:Subcode></env:Code>"
                        "<env:Reason><env:Text xml:lang=\"en\">Order locked</env:Text></env:Reason>"
                        "<env:Detail><m:retry>retry after 10 minutes</m:retry><m:contact>admin@store</m:contact>"
                        "</env:Detail>"
                      + kSoap12FaultEnd,
                  "env:Sender / m:OrderLocked / m:ByAdmin", "Order locked", "retry after 10 minutes admin@store"},
        FaultCase{"Soap12DetailOfTextAndElements",
                  kSoap12FaultStart
                      + "<env:Code><env:Value>env:Receiver</env:Value></env:Code>"
                        "<env:Reason><env:Text xml:lang=\"en\">Upload refused</env:Text></env:Reason>"
                        "<env:Detail>Disk full on<m:host>web2</m:host>since<m:at>02:00</m:at></env:Detail>"
                      + kSoap12FaultEnd,
                  "env:Receiver", "Upload refused", "Disk full on web2 since 02:00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SoapEnvelopeReader, ReferencesUpToTheCharacterLimitRead)
{
    SoapReaderLimits limits;
    limits.maxCharacters = 2000;
    // 20 references to one text of 100 characters stand for 20 * 100 = 2000 characters, though the
    // reply carries that text once.
    const QByteArray reply = envelope("<c:R><ReplySet>" + QByteArray("<i href=\"#t\"/>").repeated(20)
                                      + "</ReplySet></c:R><x id=\"t\">" + QByteArray(100, 'x') + "</x>");
    // Exactly the limit is still accepted, and one less refuses the same reply. Each check builds
    // a new reader, since the limits go in through the constructor.
    EXPECT_TRUE(SoapEnvelopeReader(limits).read(reply).ok());
    limits.maxCharacters = 1999;
    EXPECT_THAT(SoapEnvelopeReader(limits).read(reply).error.toStdString(),
                HasSubstr("stands for 2000 characters once its references are followed, more than the 1999"));
}

// What a store sends that declares no encoding, and the HTTP charset its server adds.
struct CharsetCase {
    const char* name;
    QByteArray reply;
    const char* charset;
    const char* replySet;  // UTF-8
};

void PrintTo(const CharsetCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReaderHonoursTheCharset : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(ReaderHonoursTheCharset, ReadsTheText)
{
    // The charset names are plain ASCII, so fromLatin1 is enough for them. The reply stays raw
    // bytes, because decoding it is what is tested.
    const SoapReadResult result = SoapEnvelopeReader().read(GetParam().reply, QString::fromLatin1(GetParam().charset));
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    const SoapPart* part = result.message.part(QStringLiteral("ReplySet"), kAnyNamespace);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->value.text(), QString::fromUtf8(GetParam().replySet));
}

// Has no XML declaration, so nothing in it names an encoding. It ends inside ReplySet, which makes
// its size the offset of the first text byte; later tests work out their expected errors from
// that.
const QByteArray kBareEnvelopeStart = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><c:R "
                                      "xmlns:c=\"urn:Cartwire\"><ReplySet>";
const QByteArray kBareEnvelopeEnd = "</ReplySet></c:R></s:Body></s:Envelope>";

// ISO-8859-1 is given with two opposite kinds of bytes. Where the reply names no encoding, the
// single byte 0xe9 must become é. In DeclaredEncodingFirst and ByteOrderMarkFirst the same letter
// is the UTF-8 pair 0xc3 0xa9, which ISO-8859-1 would read as two characters, so these cases fail
// if the charset wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderHonoursTheCharset,
    ::testing::Values(
        CharsetCase{"Latin1WithoutDeclaration", kBareEnvelopeStart + "Caf\xe9 cr\xe8me" + kBareEnvelopeEnd,
                    "ISO-8859-1", "Café crème"},
        CharsetCase{"QuotedWindows1252", kBareEnvelopeStart + "\x80 5" + kBareEnvelopeEnd, "windows-1252", "€ 5"},
        CharsetCase{"DeclarationWithoutEncoding",
                    "<?xml version=\"1.0\"?>" + kBareEnvelopeStart + "\xe9t\xe9" + kBareEnvelopeEnd, "ISO-8859-1",
                    "été"},
        // The declaration and a byte-order mark go before the charset.
        CharsetCase{"DeclaredEncodingFirst",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + kBareEnvelopeStart + "\xc3\xa9t\xc3\xa9"
                        + kBareEnvelopeEnd,
                    "ISO-8859-1", "été"},
        CharsetCase{"ByteOrderMarkFirst", "\xef\xbb\xbf" + kBareEnvelopeStart + "\xc3\xa9" + kBareEnvelopeEnd,
                    "ISO-8859-1", "é"},
        CharsetCase{"Utf8Charset", kBareEnvelopeStart + "\xc3\xa9" + kBareEnvelopeEnd, "utf-8", "é"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SoapEnvelopeReader, RefusesAnUnknownOrMismatchedCharset)
{
    // In Shift_JIS 0x81 opens a two-byte character and 0x20 cannot be its second byte, so the pair
    // has no meaning there. The first check sends the same bytes, yet its error must be about the
    // unknown name.
    const QByteArray reply = kBareEnvelopeStart + "\x81\x20" + kBareEnvelopeEnd;
    EXPECT_EQ(SoapEnvelopeReader().read(reply, QStringLiteral("x-made-up")).error,
              QStringLiteral("The reply's HTTP charset \"x-made-up\" is no encoding this program knows"));
    // The wording points to the HTTP charset and not to malformed XML, since the document itself
    // declares nothing. The bad byte follows the start directly, so the length of the start is its
    // offset.
    EXPECT_EQ(SoapEnvelopeReader().read(reply, QStringLiteral("Shift_JIS")).error,
              QStringLiteral("The reply is not valid Shift_JIS text (its HTTP charset): the byte 0x81 at offset %1 "
                             "cannot be decoded")
                  .arg(kBareEnvelopeStart.size()));
}

// A server that says UTF-16 of a UTF-8 reply: the contradiction, not what reading it as UTF-16 finds.
TEST(SoapEnvelopeReader, RefusesAWideCharsetOnSingleByteText)
{
    // The line break in front means that the check for single-byte text cannot count on the first
    // byte being an angle bracket.
    const QByteArray reply = "\r\n" + kBareEnvelopeStart + "\xc3\xa9" + kBareEnvelopeEnd;
    for (const QString& charset : {QStringLiteral("utf-16"), QStringLiteral("UTF-32BE")})
        EXPECT_EQ(SoapEnvelopeReader().read(reply, charset).error,
                  QStringLiteral("The reply's HTTP charset says %1 but the reply is single-byte text (UTF-8 or the like) "
                                 "without a byte-order mark")
                      .arg(charset));
}

// Writes each 16-bit unit low byte first and adds no byte-order mark, so the callers put 0xff 0xfe
// in front themselves. The euro sign, U+20AC, becomes 0xac 0x20.
QByteArray utf16le(const QString& text)
{
    QByteArray bytes;
    for (const QChar c : text)
        bytes += char(c.unicode() & 0xFF) + QByteArray(1, char(c.unicode() >> 8));
    return bytes;
}

// Damage that the encodings a reply declares or shows let through, and marks that contradict
// the declaration.
TEST(SoapEnvelopeReader, RefusesBytesItsEncodingCannotStandForAndContradictoryEncodings)
{
    // Ends right before the byte under test, so its size is the offset the error must name. The
    // same holds for utf16 below, whose size includes the two bytes of the mark.
    const QByteArray ascii = "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>" + kBareEnvelopeStart + "caf";
    const QByteArray utf16 = "\xff\xfe" + utf16le(QString::fromLatin1(kBareEnvelopeStart + "a"));
    // In the second case the bytes 0x00 0xd8 are the unit 0xD800, the first half of a surrogate
    // pair, followed by b instead of a second half. They are built with an explicit length because
    // the literal starts with a NUL.
    const struct {
        QByteArray reply;
        QString error;
    } cases[] = {
        {ascii + "\xe9" + kBareEnvelopeEnd,
         QStringLiteral("The reply is not well-formed XML: the byte 0xe9 at offset %1 is not valid US-ASCII").arg(ascii.size())},
        {utf16 + QByteArray("\x00\xd8", 2) + utf16le(QString::fromLatin1("b" + kBareEnvelopeEnd)),
         QStringLiteral("The reply is not well-formed XML: the bytes 0x00 0xd8 at offset %1 are not valid UTF-16LE")
             .arg(utf16.size())},
        {"\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + kBareEnvelopeStart + "\xc3\xa9" + kBareEnvelopeEnd,
         QStringLiteral("The reply is not well-formed XML: the document's byte-order mark says UTF-8 but its declaration "
                        "says ISO-8859-1")},
        {"\xff\xfe" + utf16le(QString::fromLatin1("<?xml version=\"1.0\" encoding=\"utf-8\"?>" + kBareEnvelopeStart + "x"
                                                  + kBareEnvelopeEnd)),
         QStringLiteral("The reply is not well-formed XML: the document's byte-order mark says UTF-16LE but its "
                        "declaration says utf-8")},
    };
    for (const auto& c : cases) {
        // ISO-8859-1 has a character for each byte value, so by the charset alone these bytes
        // would decode. An error about the document's own encoding shows that its mark or
        // declaration was not passed over.
        const SoapReadResult result = SoapEnvelopeReader().read(c.reply, QStringLiteral("ISO-8859-1"));
        EXPECT_EQ(result.error, c.error);
    }
}

TEST(SoapEnvelopeReader, KeepsMessageNameAndPartNamespaces)
{
    // The three parts stand for the three outcomes of a lookup by namespace: A is in the one asked
    // for, B in none and C in another.
    const SoapReadResult result =
        SoapEnvelopeReader().read(envelope("<c:ExecuteResponse><c:A>1</c:A><B>2</B><o:C xmlns:o=\"urn:other\">3</o:C>"
                                           "</c:ExecuteResponse>"));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.message.name, QStringLiteral("ExecuteResponse"));
    EXPECT_EQ(result.message.namespaceUri, QStringLiteral("urn:Cartwire"));
    const QString cartwire = QStringLiteral("urn:Cartwire");
    EXPECT_NE(result.message.part(QStringLiteral("A"), cartwire), nullptr);
    // An unqualified part is taken under a namespace rule, a part of another namespace is not.
    EXPECT_NE(result.message.part(QStringLiteral("B"), cartwire), nullptr);
    EXPECT_EQ(result.message.part(QStringLiteral("C"), cartwire), nullptr);
    EXPECT_NE(result.message.part(QStringLiteral("C"), kAnyNamespace), nullptr);
}

TEST(SoapEnvelopeReader, ReadsAReferredValueOnceAndSharesIt)
{
    // fanOut(20) stands for 2^21 - 1 = 2097151 values, about half the default limit. Separate
    // copies would hold equal values, so only the comparison of addresses below tells sharing from
    // copying.
    const SoapReadResult result = SoapEnvelopeReader().read(fanOut(20));
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    const SoapValue& top = result.message.part(QStringLiteral("ReplySet"), kAnyNamespace)->value;
    ASSERT_EQ(top.items().size(), 2);
    // Both references hold the very same items, not copies.
    EXPECT_EQ(top.items().at(0).items().constData(), top.items().at(1).items().constData());
    // Takes the second reference at each level; from l0, 20 steps lead to l20, the leaf. The
    // pointer goes into values held by result, so result has to outlive it.
    const SoapValue* level = &top;
    for (int i = 0; i < 20; ++i)
        level = &level->items().at(1);
    EXPECT_EQ(level->text(), QStringLiteral("leaf"));
}

TEST(SoapEnvelopeReader, ValueLimitIsASetting)
{
    SoapReaderLimits limits;
    limits.maxValues = 1000;
    // fanOut(9) stands for 2^10 - 1 = 1023 values and fanOut(8) for 511, so a limit of 1000 falls
    // between them.
    const SoapReadResult result = SoapEnvelopeReader(limits).read(fanOut(9));
    EXPECT_THAT(result.error.toStdString(), HasSubstr("more than 1000 values"));
    EXPECT_TRUE(SoapEnvelopeReader(limits).read(fanOut(8)).ok());
}

// Replies whose comments, CDATA sections and instructions hold what looks like values;
// `elements` is how many elements the reply really has, the envelope's among them.
struct ElementCase {
    const char* name;
    QByteArray body;
    // The bodies hold no references, so values and elements are equal in number. For Items they
    // are Envelope, Body, c:R, ReplySet and two i, which makes 6.
    qint64 elements;
};

void PrintTo(const ElementCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReaderCountsElements : public ::testing::TestWithParam<ElementCase> {};

TEST_P(ReaderCountsElements, ReadsExactlyTheBoundAndRefusesOneMore)
{
    SoapReaderLimits limits;
    // The same reply is read at the bound and one below it. Counting the tags inside a comment or
    // CDATA would refuse it the first time; missing a real element would let it through the second
    // time.
    limits.maxValues = GetParam().elements;
    const QByteArray reply = envelope(GetParam().body);
    const SoapReadResult result = SoapEnvelopeReader(limits).read(reply);
    EXPECT_TRUE(result.ok()) << result.error.toStdString();
    limits.maxValues -= 1;
    EXPECT_EQ(SoapEnvelopeReader(limits).read(reply).error,
              QStringLiteral("The reply holds more than %1 values").arg(limits.maxValues));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderCountsElements,
    ::testing::Values(ElementCase{"Items", "<c:R><ReplySet><i>1</i><i>2</i></ReplySet></c:R>", 6},
                      ElementCase{"CommentsCDataAndInstructions",
                                  "<c:R><!-- <i> <i/> --><ReplySet><i><![CDATA[<i/><i>]]></i><?pi <i/>?><i>2</i>"
                                  "</ReplySet></c:R><!-- <x id=\"a\"> -->",
                                  6}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SoapEnvelopeReader, DepthLimitIsASetting)
{
    // This is 4 + 10 = 14 elements deep: within the default of 64, beyond the 10 set for the
    // second reader.
    const QByteArray text = envelope("<c:R><ReplySet>" + nested(10) + "</ReplySet></c:R>");
    EXPECT_TRUE(SoapEnvelopeReader().read(text).ok());
    EXPECT_FALSE(SoapEnvelopeReader(SoapReaderLimits{10}).read(text).ok());
}

// The stop is asked while the reply is read, never once it is read; its reason ends the reading.
TEST(SoapEnvelopeReader, EndsWhenItsStopSaysSo)
{
    // The 20000 items keep the reading going long enough for the stop to be asked more than once;
    // a short reply could be finished before that.
    const QByteArray reply = envelope("<c:R><ReplySet>" + QByteArray("<i>1</i>").repeated(20000) + "</ReplySet></c:R>");
    int asked = 0;
    const SoapReadResult read = SoapEnvelopeReader().read(reply, {}, [&asked] {
        // The empty string returned after this means read on; a text ends the reading, as the
        // second half of the test shows.
        ++asked;
        return QString();
    });
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    EXPECT_FALSE(read.stopped);
    EXPECT_GT(asked, 1);

    const SoapReadResult stopped = SoapEnvelopeReader().read(reply, {}, [] { return QStringLiteral("time is up"); });
    // stopped tells this end apart from a reply that is itself in error, while error carries the
    // stop's reason word for word.
    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(stopped.error, QStringLiteral("time is up"));
}

}  // namespace
}  // namespace qmx::soap

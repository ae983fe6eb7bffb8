#include "platform/soap/soap_envelope_reader.h"
#include "platform/soap/soap_envelope_writer.h"
#include "platform/soap/soap_errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qmx::soap {
namespace {
const SoapTypeName kNames{QStringLiteral("urn:types"), QStringLiteral("Names")};

TEST(SoapEnvelopeWriter, WritesPartsInlineAndArraysAsMultiReferences)
{
    const SoapMessage message{QStringLiteral("urn:calls"),
                              QStringLiteral("Lookup"),
                              {{QStringLiteral("Key"), QStringLiteral("urn:parts"), SoapValue::integer(7)},
                               {QStringLiteral("Names"), QStringLiteral("urn:parts"),
                                SoapValue::stringArray({QStringLiteral("a&b"), QString()}, kNames)},
                               {QStringLiteral("Blobs"), QString(), SoapValue::binaryArray({QByteArray("\x00\x01", 2)})},
                               {QStringLiteral("Note"), QString(), SoapValue()}}};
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

TEST(SoapEnvelopeWriter, TextAndBytesSurviveTheReader)
{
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
    EXPECT_EQ(toStringList(read.message.part(QStringLiteral("Texts"), kAnyNamespace)->value, QStringLiteral("Texts")),
              texts);
    EXPECT_EQ(toBinaryList(read.message.part(QStringLiteral("Data"), kAnyNamespace)->value, QStringLiteral("Data")),
              (QList<QByteArray>{bytes, QByteArray()}));
    EXPECT_EQ(toText(read.message.part(QStringLiteral("Single"), kAnyNamespace)->value, QStringLiteral("Single")),
              texts.first());
}

TEST(SoapEnvelopeWriter, RefusesCharactersXmlCannotCarry)
{
    const SoapMessage message{QStringLiteral("urn:calls"),
                              QStringLiteral("Put"),
                              {{QStringLiteral("Text"), QString(), SoapValue::string(QStringLiteral("bell \x07"))}}};
    try {
        SoapEnvelopeWriter::write(message);
        FAIL() << "no error";
    } catch (const ESoapError& e) {
        EXPECT_THAT(e.message().toStdString(), ::testing::HasSubstr("character that XML cannot carry"));
    }
}

TEST(SoapEnvelopeWriter, FaultReadsBack)
{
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

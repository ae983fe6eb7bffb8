// Replies and documents from outside the program that would cost gigabytes if they were read
// naively, and the costliest replies a reader accepts. Each is read in a child process, which
// reports the outcome and how far its resident memory grew: a reader must refuse before it has
// built much of anything, and what it accepts must not cost much more than its size.
#include "common/xml_helpers.h"
#include "platform/soap/soap_envelope_reader.h"
#include "platform/xml_document.h"
#include "support/process_usage.h"

#include <QByteArray>
#include <QStringEncoder>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qmx {
namespace {
using ::testing::HasSubstr;

struct ChildOutcome {
    QString text;
    qint64 peakGrowth = -1;  // bytes
};

// Runs the work in a forked child. The child's high-water mark starts at the resident size it
// inherits, so its growth is what the work itself took.
ChildOutcome runInChild(const std::function<QString()>& work)
{
    int channel[2];
    if (pipe(channel) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const qint64 before = test::statusKilobytes("VmRSS:");
        const QByteArray text = work().toUtf8();
        const QByteArray report = QByteArray::number((test::statusKilobytes("VmHWM:") - before) * 1024) + '\n' + text;
        for (qsizetype written = 0; written < report.size();) {
            const ssize_t n = write(channel[1], report.constData() + written, size_t(report.size() - written));
            if (n <= 0)
                break;
            written += n;
        }
        _exit(0);
    }
    close(channel[1]);
    QByteArray report;
    char buffer[4096];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, n);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const qsizetype lineEnd = report.indexOf('\n');
    if (child < 0 || !WIFEXITED(status) || lineEnd < 0)
        return {};
    return {QString::fromUtf8(report.mid(lineEnd + 1)), report.left(lineEnd).toLongLong()};
}

using Reader = std::function<QString(const QByteArray&)>;

// The readers of outside input, through the call each makes; each says why it refused or
// what it read.
Reader soapReply(qint64 maxValues)
{
    return [maxValues](const QByteArray& reply) {
        soap::SoapReaderLimits limits;
        limits.maxValues = maxValues;
        const soap::SoapReadResult result = soap::SoapEnvelopeReader(limits).read(reply);
        if (!result.ok())
            return result.error;
        const soap::SoapPart* part = result.message.part(QStringLiteral("ReplySet"), soap::kAnyNamespace);
        return QStringLiteral("read %1 items").arg(part ? part->value.items().size() : -1);
    };
}

// The account data, web orders and the credentials file arrive as text.
QString documentText(const QByteArray& document)
{
    QString error;
    parseWideStringXML(QString::fromUtf8(document), QStringLiteral("accountdata"), &error);
    return error;
}

// Pushed table definitions arrive as bytes.
QString documentBytes(const QByteArray& document)
{
    QString error;
    parseXmlBytes(document, QStringLiteral("newtablexml"), &error);
    return error;
}

// Mail templates and the orders the mail window renders.
QString document(const QByteArray& document)
{
    return parseXmlDocument(document).error;
}

// Tables.XML, StoreConfig.XML and config.xml may declare a document type.
QString ownFile(const QByteArray& document)
{
    QString error;
    parseXmlBytes(document, QStringLiteral("Tables.XML"), &error, XmlSource::OwnFile);
    return error;
}

QByteArray envelope(const QByteArray& body)
{
    return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\""
           " xmlns:enc=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
           + body + "</s:Body></s:Envelope>";
}

// The limits of these replies are a sixteenth of the real ones, and so are the replies.
constexpr qint64 kValues = 262144;

QByteArray wideFlatReply()
{
    return envelope("<R><ReplySet>" + QByteArray("<a/>").repeated(4 * kValues) + "</ReplySet></R>");
}

// Only the stream can count the elements of a reply in UTF-16.
QByteArray wideFlatReplyInUtf16()
{
    return QStringEncoder(QStringConverter::Utf16, QStringConverter::Flag::WriteBom)(
        QString::fromLatin1(wideFlatReply()));
}

// Twice the elements a document may have.
QByteArray wideFlatDocument()
{
    return "<ACCOUNT>" + QByteArray("<a/>").repeated(2 * XmlParseOptions().maxElements) + "</ACCOUNT>";
}

// As many values as a reply may hold, each as small as it can be: the costliest reply to read
// for its size. Four of the values are the envelope's.
QByteArray tinyItemsAtTheLimit()
{
    return envelope("<R><ReplySet>" + QByteArray("<a/>").repeated(soap::SoapReaderLimits().maxValues - 4)
                    + "</ReplySet></R>");
}

QByteArray manyReferencesToOneValue()
{
    return envelope("<R><ReplySet>" + QByteArray("<i href=\"#v\"/>").repeated(kValues * 3 / 4)
                    + "</ReplySet></R><x id=\"v\" enc:arrayType=\"xsd:string[1]\"><i>shared</i></x>");
}

// Within the count of values, so that only its depth is wrong.
QByteArray deepNesting()
{
    return envelope("<R><ReplySet>" + QByteArray("<a>").repeated(kValues - 8) + "</ReplySet></R>");
}

// One entity of 4,000 characters referred to 20,000 times: 60 KB that read as 80 million
// characters.
QByteArray quadraticEntities()
{
    return "<!DOCTYPE ACCOUNT [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]><ACCOUNT>"
           + QByteArray("&e;").repeated(20000) + "</ACCOUNT>";
}

QByteArray externalEntity()
{
    return "<!DOCTYPE TABLES [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><TABLES>&e;</TABLES>";
}

struct HostileCase {
    const char* name;
    QByteArray (*make)();
    Reader read;
    const char* outcome;
    // How far the reader may grow: this many times the input's size, and a slack that covers
    // what a reader takes whatever its input (buffers, a decoded copy of a few pieces).
    int timesItsSize;
};

// Refused before the reader has read the document; the account data arrives as text, which its
// reader encodes again as bytes (two and one bytes a character of this input).
constexpr int kBeforeReading = 0;
constexpr int kBeforeReadingText = 4;
constexpr int kTenTimes = 10;

void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << c.name;
}

class HostileInput : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, StaysWithinItsMemoryBound)
{
    const QByteArray input = GetParam().make();
    const Reader read = GetParam().read;
    const ChildOutcome outcome = runInChild([&] { return read(input); });
    ASSERT_GE(outcome.peakGrowth, 0) << "the child did not report";
    EXPECT_THAT(outcome.text.toStdString(), HasSubstr(GetParam().outcome));
    EXPECT_LT(outcome.peakGrowth, GetParam().timesItsSize * input.size() + 8 * 1024 * 1024)
        << "input of " << input.size() << " bytes";
}

const char* const kOutsideDocumentType = "declares a document type (DOCTYPE), which documents from outside the program";

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileInput,
    ::testing::Values(
        HostileCase{"WideFlatReply", wideFlatReply, soapReply(kValues), "The reply holds more than 262144 values",
                    kBeforeReading},
        HostileCase{"WideFlatReplyInUtf16", wideFlatReplyInUtf16, soapReply(kValues),
                    "The reply holds more than 262144 values", kTenTimes},
        HostileCase{"WideFlatAccountData", wideFlatDocument, documentText, "holds more than 1048576 elements",
                    kBeforeReadingText},
        HostileCase{"WideFlatMailTemplate", wideFlatDocument, document, "holds more than 1048576 elements",
                    kBeforeReading},
        HostileCase{"ManyReferencesToOneValue", manyReferencesToOneValue, soapReply(kValues),
                    "The reply holds more than 262144 values once its references are followed", kTenTimes},
        HostileCase{"DeepNesting", deepNesting, soapReply(kValues), "The reply nests elements deeper than 64 levels",
                    kTenTimes},
        HostileCase{"TinyItemsAtTheLimit", tinyItemsAtTheLimit, soapReply(soap::SoapReaderLimits().maxValues),
                    "read 4194300 items", kTenTimes},
        HostileCase{"QuadraticEntitiesInTheAccountData", quadraticEntities, documentText, kOutsideDocumentType,
                    kTenTimes},
        HostileCase{"QuadraticEntitiesInPushedTables", quadraticEntities, documentBytes, kOutsideDocumentType,
                    kTenTimes},
        HostileCase{"QuadraticEntitiesInAMailTemplate", quadraticEntities, document, kOutsideDocumentType, kTenTimes},
        HostileCase{"QuadraticEntitiesInAnOwnFile", quadraticEntities, ownFile,
                    "entities expand to more than 1048576 characters", kTenTimes},
        HostileCase{"ExternalEntityInAnOwnFile", externalEntity, ownFile,
                    "declares the external entity e (file:///etc/hostname), which is never read", kTenTimes}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qmx

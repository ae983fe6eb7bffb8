// Replies and documents from outside the program that would cost gigabytes if they were read
// naively. Each is read in a child process, which reports the refusal and how far its resident
// memory grew: a reader must refuse before it has built much of anything.
#include "common/xml_helpers.h"
#include "platform/soap/soap_envelope_reader.h"
#include "platform/xml_document.h"

#include <QByteArray>
#include <QFile>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qmx {
namespace {
using ::testing::HasSubstr;

qint64 statusKilobytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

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
        const qint64 before = statusKilobytes("VmRSS:");
        const QByteArray text = work().toUtf8();
        const QByteArray report = QByteArray::number((statusKilobytes("VmHWM:") - before) * 1024) + '\n' + text;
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

// The readers of outside input, through the call each makes.
Reader soapReply(qint64 maxValues)
{
    return [maxValues](const QByteArray& reply) {
        soap::SoapReaderLimits limits;
        limits.maxValues = maxValues;
        return soap::SoapEnvelopeReader(limits).read(reply).error;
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

QByteArray manyReferencesToOneValue()
{
    return envelope("<R><ReplySet>" + QByteArray("<i href=\"#v\"/>").repeated(kValues * 3 / 4)
                    + "</ReplySet></R><x id=\"v\" enc:arrayType=\"xsd:string[1]\"><i>shared</i></x>");
}

QByteArray deepNesting()
{
    return envelope("<R><ReplySet>" + QByteArray("<a>").repeated(1024 * 1024) + "</ReplySet></R>");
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
    const char* refusal;
};

void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << c.name;
}

class HostileInput : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, IsRefusedBeforeItCostsMoreThanTenTimesItsSize)
{
    const QByteArray input = GetParam().make();
    const Reader read = GetParam().read;
    const ChildOutcome outcome = runInChild([&] { return read(input); });
    ASSERT_GE(outcome.peakGrowth, 0) << "the child did not report";
    EXPECT_THAT(outcome.text.toStdString(), HasSubstr(GetParam().refusal));
    // The slack covers what a reader takes whatever its input (buffers, a decoded copy).
    EXPECT_LT(outcome.peakGrowth, 10 * input.size() + 8 * 1024 * 1024) << "input of " << input.size() << " bytes";
}

const char* const kOutsideDocumentType = "declares a document type (DOCTYPE), which documents from outside the program";

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileInput,
    ::testing::Values(
        HostileCase{"WideFlatReply", wideFlatReply, soapReply(kValues), "The reply holds more than 262144 values"},
        HostileCase{"ManyReferencesToOneValue", manyReferencesToOneValue, soapReply(kValues),
                    "The reply holds more than 262144 values once its references are followed"},
        HostileCase{"DeepNesting", deepNesting, soapReply(kValues), "The reply nests elements deeper than 64 levels"},
        HostileCase{"QuadraticEntitiesInTheAccountData", quadraticEntities, documentText, kOutsideDocumentType},
        HostileCase{"QuadraticEntitiesInPushedTables", quadraticEntities, documentBytes, kOutsideDocumentType},
        HostileCase{"QuadraticEntitiesInAMailTemplate", quadraticEntities, document, kOutsideDocumentType},
        HostileCase{"QuadraticEntitiesInAnOwnFile", quadraticEntities, ownFile,
                    "entities expand to more than 1048576 characters"},
        HostileCase{"ExternalEntityInAnOwnFile", externalEntity, ownFile,
                    "declares the external entity e (file:///etc/hostname), which is never read"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qmx

// bench_soap_reply [shape]: time and peak memory of reading hostile replies of 64 MB, one of each
// shape, of replies with as many values as a reply may hold, each as small as it can be, and
// of an account document whose entities would expand to 400 million characters.
#include "common/xml_helpers.h"
#include "platform/soap/soap_envelope_reader.h"
#include "support/process_usage.h"

#include <QByteArray>
#include <QByteArrayView>
#include <cstdio>
#include <functional>

namespace {
using namespace qmx;

constexpr qsizetype kReplySize = 64 * 1024 * 1024;

QByteArray envelope(const QByteArray& body)
{
    return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\""
           " xmlns:enc=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
           + body + "</s:Body></s:Envelope>";
}

// As many copies of the item as fill the reply.
QByteArray filled(const QByteArray& head, const QByteArray& item, const QByteArray& tail)
{
    const qsizetype room = kReplySize - head.size() - tail.size() - 120;
    return envelope(head + item.repeated(room / item.size()) + tail);
}

using Reader = std::function<QString(const QByteArray&)>;

// Measures each shape, or only those whose name holds the text given on the command line.
class ShapeBench {
public:
    explicit ShapeBench(const char* only) : m_only(only) {}

    void measure(const char* shape, const std::function<QByteArray()>& make, const Reader& read) const
    {
        if (!QByteArrayView(shape).contains(m_only))
            return;
        const QByteArray input = make();
        const double before = test::statusKilobytes("VmRSS:") / 1024.0;
        test::UsageMeter meter;
        meter.start();
        const QString outcome = read(input);
        const test::UsageMeter::Usage usage = meter.stop();
        const double growth = usage.peakMegabytes - before;
        std::printf("%-27s %5.1f MB  %6.3f s (cpu %6.3f s)  peak %6.1f MB (reader %+6.1f MB, %4.1fx)  %s\n", shape,
                    input.size() / 1048576.0, usage.wallSeconds, usage.cpuSeconds, usage.peakMegabytes, growth,
                    growth * 1048576.0 / input.size(), qPrintable(outcome.left(70)));
    }

private:
    QByteArrayView m_only;
};

QString readReply(const QByteArray& reply)
{
    const soap::SoapReadResult result = soap::SoapEnvelopeReader().read(reply);
    if (!result.ok())
        return result.error;
    const soap::SoapPart* part = result.message.part(QStringLiteral("ReplySet"), soap::kAnyNamespace);
    return QStringLiteral("read: %1 items").arg(part ? part->value.items().size() : 0);
}

QString readAccountData(const QByteArray& document)
{
    QString error;
    return parseWideStringXML(QString::fromUtf8(document), QStringLiteral("accountdata"), &error).isNull()
               ? error
               : QStringLiteral("read");
}

}  // namespace

int main(int argc, char** argv)
{
    const ShapeBench bench(argc > 1 ? argv[1] : "");
    bench.measure("wide flat reply", [] { return filled("<R><ReplySet>", "<a/>", "</ReplySet></R>"); }, readReply);
    // As the store was seen to send: 56 MB, just under the values a reply may hold.
    bench.measure("many references to one", [] {
        return envelope("<R><ReplySet>" + QByteArray("<i href=\"#v\"/>").repeated(4000000)
                        + "</ReplySet></R><x id=\"v\">1</x>");
    }, readReply);
    // 57 MB that stand for 4 x 10^12 characters: every reference is one 1 MiB text.
    bench.measure("many references to 1 MiB", [] {
        return envelope("<R><ReplySet>" + QByteArray("<i href=\"#v\"/>").repeated(4000000)
                        + "</ReplySet></R><x id=\"v\">" + QByteArray(1024 * 1024, 'x') + "</x>");
    }, readReply);
    bench.measure("deep nesting", [] { return filled("<R><ReplySet>", "<a>", "</ReplySet></R>"); }, readReply);
    bench.measure("wide reply within limits",
                  [] { return filled("<R><ReplySet>", "<item>SELECT 1 -- row</item>", "</ReplySet></R>"); },
                  readReply);
    // The most values a reply may hold (four of them are the envelope's), each as small as it can be.
    const auto atTheLimit = [](const QByteArray& item, qsizetype valuesEach) {
        return [item, valuesEach] {
            const qsizetype items = (soap::SoapReaderLimits().maxValues - 4) / valuesEach;
            return envelope("<R><ReplySet>" + item.repeated(items) + "</ReplySet></R>");
        };
    };
    bench.measure("tiny items at the limit", atTheLimit("<a/>", 1), readReply);
    bench.measure("tiny texts at the limit", atTheLimit("<a>x</a>", 1), readReply);
    bench.measure("tiny arrays at the limit", atTheLimit("<a><b/></a>", 2), readReply);
    bench.measure("nested arrays at the limit",
                  atTheLimit(QByteArray("<a>").repeated(32) + "<b/>" + QByteArray("</a>").repeated(32), 33), readReply);
    bench.measure("quadratic account entities", [] {
        return "<!DOCTYPE ACCOUNT [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]><ACCOUNT>"
               + QByteArray("&e;").repeated(100000) + "</ACCOUNT>";
    }, readAccountData);
    return 0;
}

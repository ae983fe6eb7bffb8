// bench_soap_reply: time and peak memory of reading hostile replies of 64 MB, one of each
// shape, and of an account document whose entities would expand to 400 million characters.
#include "common/xml_helpers.h"
#include "platform/soap/soap_envelope_reader.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <functional>
#include <sys/resource.h>

namespace {
using namespace qmx;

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

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The high-water mark restarts at the resident size, so the peak is this reading's own.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        std::fprintf(stderr, "warning: could not reset VmHWM; the peak covers the whole process\n");
}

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

void measure(const char* shape, const QByteArray& input, const std::function<QString(const QByteArray&)>& read)
{
    const qint64 before = statusKilobytes("VmRSS:");
    resetPeak();
    const double cpu = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    const QString outcome = read(input);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const qint64 peak = statusKilobytes("VmHWM:");
    std::printf("%-27s %5.1f MB  %6.3f s (cpu %6.3f s)  peak %6.1f MB (reader %+6.1f MB)  %s\n", shape,
                input.size() / 1048576.0, seconds, cpuSeconds() - cpu, peak / 1024.0, (peak - before) / 1024.0,
                qPrintable(outcome.left(70)));
}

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

int main()
{
    measure("wide flat reply", filled("<R><ReplySet>", "<a/>", "</ReplySet></R>"), readReply);
    // As the store was seen to send: 56 MB, just under the values a reply may hold.
    measure("many references to one",
            envelope("<R><ReplySet>" + QByteArray("<i href=\"#v\"/>").repeated(4000000)
                     + "</ReplySet></R><x id=\"v\">1</x>"),
            readReply);
    measure("deep nesting", filled("<R><ReplySet>", "<a>", "</ReplySet></R>"), readReply);
    measure("wide reply within limits",
            filled("<R><ReplySet>", "<item>SELECT 1 -- row</item>", "</ReplySet></R>"), readReply);
    measure("quadratic account entities",
            "<!DOCTYPE ACCOUNT [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]><ACCOUNT>"
                + QByteArray("&e;").repeated(100000) + "</ACCOUNT>",
            readAccountData);
    return 0;
}

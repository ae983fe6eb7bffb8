// bench_xml_growth: the reader's time against the input's size for replies and documents made of
// many attributes or namespace prefixes, at four sizes each doubling the last. The time per
// megabyte stays about the same down each shape's column when the work grows in proportion to
// the bytes; a shape whose work grew with the square of its size would double it at each step.
#include "common/xml_helpers.h"
#include "platform/soap/soap_envelope_reader.h"
#include "support/xml_lists.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <cstdio>
#include <functional>

namespace {
using namespace qmx;
using test::attributeList;
using test::prefixList;

QByteArray envelope(const QByteArray& attributes, const QByteArray& body)
{
    return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"" + attributes + "><s:Body><R><ReplySet>"
           + body + "</ReplySet></R></s:Body></s:Envelope>";
}

using Reader = std::function<QString(const QByteArray&)>;

QString readReply(const QByteArray& reply)
{
    const soap::SoapReadResult result = soap::SoapEnvelopeReader().read(reply);
    return result.ok() ? QStringLiteral("read") : result.error;
}

QString readDocument(const QByteArray& document)
{
    QString error;
    return parseWideStringXML(QString::fromUtf8(document), QStringLiteral("weborder"), &error).isNull()
               ? error
               : QStringLiteral("read");
}

// Makes and reads the shape at each size; n is the count the shape grows by.
void measure(const char* shape, const std::function<QByteArray(int n)>& make, int first, const Reader& read)
{
    for (int n = first; n <= 8 * first; n *= 2) {
        const QByteArray input = make(n);
        QElapsedTimer clock;
        clock.start();
        const QString outcome = read(input);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        const double megabytes = double(input.size()) / 1048576.0;
        std::printf("%-36s n %8d  %6.2f MB  %7.3f s  %7.3f s/MB  %s\n", shape, n, megabytes, seconds,
                    seconds / megabytes, qPrintable(outcome.left(60)));
    }
}

}  // namespace

int main()
{
    // As the store was seen to send: all on one element, refused before the stream reads it.
    measure("reply: attributes on one element", [](int n) { return envelope({}, "<i" + attributeList(n) + "/>"); },
            25000, readReply);
    // The most a reply may have on each element, on as many elements as make up n.
    measure("reply: 256 attributes an element",
            [](int n) { return envelope({}, ("<i" + attributeList(256) + "/>").repeated(n / 256)); }, 25000,
            readReply);
    // As the store was seen to send: prefixes on the envelope, then elements.
    measure("reply: prefixes, then elements",
            [](int n) { return envelope(prefixList(n / 20), QByteArray("<p0:i/>").repeated(n)); }, 100000,
            readReply);
    // Each element within the attributes bound, the declarations in scope past theirs.
    measure("reply: 80 prefixes in scope",
            [](int n) {
                return envelope({}, "<a" + prefixList(40) + "><b" + prefixList(40, "q") + ">"
                                        + QByteArray("<p0:i/>").repeated(n) + "</b></a>");
            },
            100000, readReply);
    // The most prefixes in scope a reply may have, each element looking its prefix up past all.
    measure("reply: 63 prefixes, then elements",
            [](int n) { return envelope(prefixList(63), QByteArray("<p0:i/>").repeated(n)); }, 100000,
            readReply);
    measure("web order: attributes on its root",
            [](int n) { return "<WEBORDER" + attributeList(n) + "/>"; }, 12500, readDocument);
    measure("web order: 256 attributes an element",
            [](int n) {
                return "<WEBORDER>" + ("<LINE" + attributeList(256) + "/>").repeated(n / 256) + "</WEBORDER>";
            },
            12500, readDocument);
    return 0;
}

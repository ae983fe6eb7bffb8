#include "platform/soap/soap_client.h"

#include "platform/soap/soap_envelope_writer.h"
#include "platform/soap/soap_errors.h"

#include <utility>

namespace qmx::soap {
namespace {
// A reply without a content type is read all the same; one that names another type is not.
bool isXmlContent(const QString& contentType)
{
    const QString media = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    return media.isEmpty() || media == QLatin1String("text/xml") || media == QLatin1String("application/xml")
           || media.endsWith(QLatin1String("+xml"));
}

QString statusText(const SoapHttpReply& reply)
{
    return QStringLiteral("HTTP %1 %2").arg(reply.status).arg(reply.reason).trimmed();
}

// The charset parameter of "text/xml; charset=ISO-8859-1", without quotes; empty when none.
QString charsetOf(const QString& contentType)
{
    const QStringList parameters = contentType.split(QLatin1Char(';'));
    for (qsizetype i = 1; i < parameters.size(); ++i) {
        const QString parameter = parameters.at(i).trimmed();
        if (parameter.section(QLatin1Char('='), 0, 0).trimmed().compare(QLatin1String("charset"), Qt::CaseInsensitive) == 0) {
            QString value = parameter.section(QLatin1Char('='), 1).trimmed();
            if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
                value = value.mid(1, value.size() - 2);
            return value;
        }
    }
    return {};
}

// "HTTP 302 Found", with the address a redirect points to: the transport never follows one,
// since the service address is the shop's setting to correct.
QString failedStatus(const SoapHttpReply& reply)
{
    if (reply.status >= 300 && reply.status < 400 && !reply.location.isEmpty())
        return QStringLiteral("%1, a redirect to %2 (not followed)").arg(statusText(reply), reply.location);
    return statusText(reply);
}

// What a failed status says about the address called: a 404 means nothing answers there.
QString addressAdvice(const SoapHttpReply& reply, const QUrl& url)
{
    if (reply.status != 404)
        return {};
    return QStringLiteral("; nothing answers at %1: the store address may be wrong")
        .arg(url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
}
}  // namespace

SoapClient::SoapClient(SoapTransport& transport, SoapReaderLimits limits) : m_transport(transport), m_reader(limits) {}

SoapValue SoapClient::call(const SoapOperation& operation, QList<SoapPart> parts, const QString& replyPart)
{
    const QString partNamespace =
        operation.inputChildrenNamespace == kAnyNamespace ? QString() : operation.inputChildrenNamespace;
    for (SoapPart& part : parts)
        part.namespaceUri = partNamespace;
    const QByteArray envelope =
        SoapEnvelopeWriter::write({operation.requestNamespace, operation.requestName, std::move(parts)});

    // Read where the call ran, so that its reading counts within the call's time-out and
    // Cancel ends it.
    SoapReadResult read;
    const SoapHttpReply reply =
        m_transport.postAndRead(envelope, operation.action, [&](const SoapHttpReply& arrived, const ReadStop& stop) {
            if (isXmlContent(arrived.contentType))
                read = m_reader.read(arrived.body, charsetOf(arrived.contentType), stop);
        });
    if (read.stopped)
        throw ESoapTransportError(read.error);
    const bool success = reply.status >= 200 && reply.status < 300;
    if (!isXmlContent(reply.contentType)) {
        if (!success)
            throw ESoapTransportError(QStringLiteral("The reply to %1 is %2%3")
                                          .arg(operation.name, failedStatus(reply),
                                               addressAdvice(reply, m_transport.targetURL())),
                                      reply.status);
        throw ESoapError(QStringLiteral("The reply to %1 is %2, not a SOAP message").arg(operation.name, reply.contentType));
    }
    if (read.fault)
        throw ESoapFault(read.fault->code, read.fault->string, read.fault->detail,
                         reply.status == 200 ? QString() : statusText(reply));
    if (!success)
        throw ESoapTransportError(QStringLiteral("The reply to %1 is %2%3%4")
                                      .arg(operation.name, failedStatus(reply),
                                           read.ok() ? QString() : QStringLiteral(": ") + read.error,
                                           addressAdvice(reply, m_transport.targetURL())),
                                  reply.status);
    if (!read.ok())
        throw ESoapError(QStringLiteral("The reply to %1 cannot be read: %2").arg(operation.name, read.error));
    const SoapPart* part = read.message.part(replyPart, operation.outputChildrenNamespace);
    if (!part)
        throw ESoapError(QStringLiteral("The reply to %1 has no part %2").arg(operation.name, replyPart));
    return part->value;
}

}  // namespace qmx::soap

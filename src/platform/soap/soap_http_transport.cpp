#include "platform/soap/soap_http_transport.h"

#include "platform/soap/soap_errors.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QSslError>
#include <QStringList>
#include <QTimer>
#include <memory>

namespace qmx::soap {
namespace {
enum class Abort { None, Timeout, TooLarge };

QString seconds(std::chrono::milliseconds duration)
{
    return QString::number(double(duration.count()) / 1000.0);
}
}  // namespace

SoapHttpTransport::SoapHttpTransport(SoapHttpSettings settings, const QString& userAgent)
    : m_settings(std::move(settings)), m_userAgent(userAgent)
{
    if (m_settings.timeout.count() <= 0)
        throw ESoapError(QStringLiteral("The web-service call timeout must be positive"));
    if (m_settings.maxReplyBytes <= 0)
        throw ESoapError(QStringLiteral("The web-service reply limit must be positive"));
}

SoapHttpReply SoapHttpTransport::post(const QByteArray& envelope, const QString& soapAction)
{
    if (m_busy)
        throw ESoapError(QStringLiteral("A web-service call is still running; no other can start before it ends"));
    const QString scheme = m_url.scheme().toLower();
    if (!m_url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")) || m_url.host().isEmpty())
        throw ESoapTransportError(QStringLiteral("The service address \"%1\" is not an HTTP address").arg(m_url.toString()));
    m_busy = true;
    const auto idle = qScopeGuard([this] { m_busy = false; });

    QNetworkRequest request(m_url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml; charset=utf-8"));
    request.setHeader(QNetworkRequest::UserAgentHeader, m_userAgent);
    request.setRawHeader(QByteArrayLiteral("SOAPAction"), '"' + soapAction.toUtf8() + '"');
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QSslConfiguration ssl = m_settings.ssl;
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(ssl);

    // Deleted right here, not later: its signals must not reach the handlers below, which
    // refer to this frame.
    const std::unique_ptr<QNetworkReply> reply(m_manager.post(request, envelope));
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    Abort abort = Abort::None;
    QStringList sslProblems;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        abort = Abort::Timeout;
        reply->abort();
    });
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64 total) {
        if (abort == Abort::None && (received > m_settings.maxReplyBytes || total > m_settings.maxReplyBytes)) {
            abort = Abort::TooLarge;
            reply->abort();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::sslErrors, &loop, [&](const QList<QSslError>& errors) {
        for (const QSslError& error : errors)
            sslProblems.append(error.errorString());
    });
    deadline.start(m_settings.timeout);
    // User input waits: a click must not tear down what this call runs for.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    deadline.stop();

    switch (abort) {
    case Abort::Timeout:
        throw ESoapTransportError(QStringLiteral("No reply from %1 within %2 seconds")
                                      .arg(m_url.host(), seconds(m_settings.timeout)));
    case Abort::TooLarge:
        throw ESoapTransportError(QStringLiteral("The reply from %1 is larger than the limit of %2 bytes")
                                      .arg(m_url.host())
                                      .arg(m_settings.maxReplyBytes));
    case Abort::None:
        break;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        QString message = QStringLiteral("%1: %2").arg(m_url.host(), reply->errorString());
        if (!sslProblems.isEmpty())
            message += QStringLiteral(" (%1)").arg(sslProblems.join(QStringLiteral("; ")));
        throw ESoapTransportError(message);
    }
    SoapHttpReply result;
    result.status = status.toInt();
    result.reason = QString::fromUtf8(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
    result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    result.body = reply->readAll();
    return result;
}

}  // namespace qmx::soap

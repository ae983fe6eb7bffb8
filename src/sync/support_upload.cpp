/*
 * Posts a file to the support portal as a form and decides whether the portal took it. The free
 * functions prepare the pieces: settings from the registry, the domain cut out of the store
 * address, a code hashed from that domain, and the URL carrying both. start() returns once the
 * request is queued; the rest arrives through Qt signals, so an event loop must run. dataSent and
 * sendEnded report progress, and finish() turns the reply into requestDone. finish() reads
 * m_reply, so one upload must end before the next starts.
 */
#include "sync/support_upload.h"

#include "common/xml_helpers.h"
#include "platform/registry.h"
#include "sync/webstore_client.h"
#include "sync/webstore_url.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrlQuery>

namespace qmx {
namespace {

// An answer with an HTTP error status still reached us: the transport worked.
bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    // Two separate ranges, the 4xx and the 5xx errors; the protocol errors numbered between them
    // are not answers and stay transport failures.
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

// The portal confirms with a line that is exactly SUCCESS, at any place in the body. One trailing
// CR is dropped; "SUCCESS 1" or an empty body confirms nothing.
bool confirmsUpload(const QByteArray& reply)
{
    for (QByteArray line : reply.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line == "SUCCESS")
            return true;
    }
    return false;
}

}  // namespace

SupportPortalSettings SupportPortalSettings::fromRegistry(const WebstoreClientSettings& client)
{
    SupportPortalSettings settings;
    const RegistryKey registry(RegistryRoot::LocalMachine, WebstoreClientSettings::registryPath());
    settings.portalHost = registry.readString(QStringLiteral("SupportPortalHost"), settings.portalHost);
    settings.testPortalHost = registry.readString(QStringLiteral("SupportTestPortalHost"), settings.testPortalHost);
    settings.testDomainMarker = client.hosts.testDomainMarker;
    settings.caCertificates = client.http.caCertificates;
    bool numeric = false;
    const int seconds = registry.readString(QStringLiteral("SupportTimeoutSeconds")).toInt(&numeric);
    // Text that is missing or not a number keeps the default. Zero must not pass either: Qt takes
    // a transfer timeout of 0 as none at all.
    if (numeric && seconds > 0)
        settings.timeout = std::chrono::seconds(seconds);
    return settings;
}

QNetworkRequest supportTransferRequest(const QUrl& url, std::chrono::milliseconds timeout,
                                       const QList<QSslCertificate>& caCertificates, const QString& displayVersion)
{
    QNetworkRequest request;
    PrepareHTTPObj(request, {}, displayVersion);
    request.setUrl(url);
    // A redirect is not followed but ends the request with its 3xx status, which finish() reports
    // as refused.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // This limits the time without any bytes moving, not the whole upload, so a slow but steady
    // transfer goes on.
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Added to the default authorities, not put in their place.
    tls.addCaCertificates(caCertificates);
    request.setSslConfiguration(tls);
    return request;
}

QString supportStoreDomain(const QString& storeAddress)
{
    QString domain = trimBlanks(storeAddress.toLower());
    // A stored address may carry its scheme, whose "//" would leave only "https:".
    for (const QLatin1StringView scheme : {QLatin1StringView("https://"), QLatin1StringView("http://")}) {
        if (domain.startsWith(scheme)) {
            domain.remove(0, scheme.size());
            break;
        }
    }
    // "shop/a" gives "shop". Without a slash indexOf returns -1, and left(-1) keeps the whole
    // string.
    return domain.left(domain.indexOf(QLatin1Char('/')));
}

// The text and the domain are joined without a separator and hashed to 32 uppercase hex digits. A
// difference in case alone changes the code, so pass the domain as supportStoreDomain() returns
// it.
QString supportAuthCode(const QString& authText, const QString& domain)
{
    return QString::fromLatin1(
        QCryptographicHash::hash((authText + domain).toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

QUrl supportUploadUrl(const SupportPortalSettings& settings, const QString& domain, const QString& edition,
                      const QString& authCode)
{
    // The empty check matters: contains() is true for an empty marker, which would send every
    // store to the test host.
    const bool testNetwork = !settings.testDomainMarker.isEmpty() && domain.contains(settings.testDomainMarker);
    const QString scheme =
        testNetwork && !settings.enforceHttps ? QStringLiteral("http://") : QStringLiteral("https://");
    const QString address = scheme + (testNetwork ? settings.testPortalHost : settings.portalHost)
                          + QStringLiteral("/support/uploads/?domain=") + domain + QStringLiteral("&edition=")
                          + edition + QStringLiteral("&authcode=") + authCode;
    return QUrl(address);
}

SupportUpload::SupportUpload(SupportPortalSettings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_manager(new QNetworkAccessManager(this))
{
}

SupportUpload::~SupportUpload()
{
    if (m_reply) {
        // abort() emits finished at once, so without the disconnect finish() would run during
        // destruction.
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
    }
}

// True means only that the upload began. On false, error holds the reason and no signal follows,
// so error must not be null.
bool SupportUpload::start(const QUrl& url, const QString& filePath, QString* error)
{
    auto* file = new QFile(filePath);
    if (!file->open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1 cannot be read: %2").arg(filePath, file->errorString());
        delete file;
        return false;
    }
    auto* body = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    const QString fileName = QFileInfo(filePath).fileName();
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"debugfile\"; filename=\"%1\"").arg(fileName));
    part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet"));
    part.setBodyDevice(file);
    // The file is read while the request runs, so it must live as long: the body owns it, and the
    // reply owns the body once posted.
    file->setParent(body);
    body->append(part);

    const QNetworkRequest request =
        supportTransferRequest(url, m_settings.timeout, m_settings.caCertificates, m_settings.displayVersion);
    m_sendEnded = false;
    m_reply = m_manager->post(request, body);
    body->setParent(m_reply);
    connect(m_reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
        // Qt also reports progress with a total of 0 or -1; 0 of 0 would otherwise pass for a
        // finished send.
        if (total <= 0)
            return;
        Q_EMIT dataSent(sent, total);
        // The total counts the whole form, part headers included, so it exceeds the file's size.
        // The flag keeps a repeated last report from emitting sendEnded twice.
        if (sent == total && !m_sendEnded) {
            m_sendEnded = true;
            Q_EMIT sendEnded();
        }
    });
    connect(m_reply, &QNetworkReply::finished, this, &SupportUpload::finish);
    return true;
}

void SupportUpload::finish()
{
    QNetworkReply* reply = m_reply;
    // Deferred because this slot runs inside the reply's own signal; the body and file go with it.
    reply->deleteLater();
    SupportUploadResult result;
    const QNetworkReply::NetworkError error = reply->error();
    // A 404 counts as transported and is refused by the status check below; a failed connection
    // keeps Qt's error code instead.
    result.transportOk = error == QNetworkReply::NoError || isHttpStatusError(error);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!result.transportOk) {
        result.errorCode = static_cast<int>(error);
        // The transfer time-out cancels the request.
        result.reason = error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError
                            ? QStringLiteral("the support portal did not answer within %1 seconds")
                                  .arg(std::chrono::duration_cast<std::chrono::seconds>(m_settings.timeout).count())
                            : reply->errorString();
    } else if (status != 200) {
        result.errorCode = kReplyRefused;
        result.reason = QStringLiteral("the support portal refused the upload with status %1").arg(status);
    } else if (!confirmsUpload(reply->readAll())) {
        result.errorCode = kReplyRefused;
        result.reason = QStringLiteral("the support portal did not confirm the upload");
    } else {
        result.success = true;
    }
    Q_EMIT requestDone(result);
}

}  // namespace qmx

#include "sync/quillmart_download.h"

#include "common/safe_file.h"
#include "platform/local_wait.h"
#include "sync/support_upload.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace qmx {

QuillmartDownloadSettings QuillmartDownloadSettings::fromPortal(const SupportPortalSettings& portal)
{
    return {portal.timeout, portal.caCertificates, portal.displayVersion};
}

QuillmartDownload::QuillmartDownload(QuillmartDownloadSettings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_manager(new QNetworkAccessManager(this))
{
}

QuillmartDownload::~QuillmartDownload()
{
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
    }
}

bool QuillmartDownload::start(const QString& url, const QString& file, ContentCheck check, QString* error)
{
    const QUrl address(url, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || (scheme != u"https" && scheme != u"http") || address.host().isEmpty()) {
        *error = QStringLiteral("The download of %1 cannot start: it is no http or https address").arg(url);
        return false;
    }
    m_url = url;
    m_file = file;
    m_check = std::move(check);
    m_reply = m_manager->get(
        supportTransferRequest(address, m_settings.timeout, m_settings.caCertificates, m_settings.displayVersion));
    connect(m_reply, &QNetworkReply::downloadProgress, this, &QuillmartDownload::dataReceived);
    connect(m_reply, &QNetworkReply::finished, this, &QuillmartDownload::finish);
    return true;
}

void QuillmartDownload::finish()
{
    m_reply->deleteLater();
    QuillmartDownloadResult result;
    result.error = failure();
    if (result.error.isEmpty()) {
        // Nothing reaches the disk before the whole content is here and checked.
        const QByteArray content = m_reply->readAll();
        QString reason;
        if (m_check && !m_check(content, &reason))
            result.error = QStringLiteral("The download of %1 failed: ").arg(m_url) + reason;
        else
            result.success = replaceFileSafely(m_file, m_file + QLatin1Char('~'), content, FileSteps{}, {},
                                               &result.error);
    }
    Q_EMIT requestDone(result);
}

QString QuillmartDownload::failure() const
{
    const QString failed = QStringLiteral("The download of %1 failed: ").arg(m_url);
    // An answer's status says more than the network error Qt derives from it.
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() != 200)
        return failed + QStringLiteral("the server answered with status %1").arg(status.toInt());
    switch (m_reply->error()) {
    case QNetworkReply::NoError:
        return {};
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
        // The transfer time-out cancels the request.
        return failed + QStringLiteral("the server sent nothing for %1 seconds")
                            .arg(std::chrono::duration_cast<std::chrono::seconds>(m_settings.timeout).count());
    default:
        return failed + m_reply->errorString();
    }
}

SilentDownloader::SilentDownloader(QuillmartDownloadSettings settings) : m_settings(std::move(settings)) {}

bool SilentDownloader::DownloadFileFromQuillmart(const QString& url, const QString& file, const ContentCheck& check,
                                                 QString* error) const
{
    QuillmartDownload download(m_settings);
    QEventLoop loop;
    QuillmartDownloadResult result;
    QObject::connect(&download, &QuillmartDownload::requestDone, &loop,
                     [&](const QuillmartDownloadResult& done) {
                         result = done;
                         loop.quit();
                     });
    if (!download.start(url, file, check, error))
        return false;
    const LocalWait wait;
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!result.success)
        *error = result.error;
    return result.success;
}

}  // namespace qmx

#include "sync/quillmart_download.h"

#include "common/safe_file.h"
#include "sync/webstore_url.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <memory>

namespace qmx {

QuillmartDownload::QuillmartDownload(QuillmartDownloadSettings settings) : m_settings(std::move(settings)) {}

bool QuillmartDownload::DownloadFileFromQuillmart(const QString& url, const QString& file, const ContentCheck& check,
                                                  QString* error) const
{
    QNetworkAccessManager manager;
    QNetworkRequest request;
    PrepareHTTPObj(request, url, m_settings.displayVersion);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(static_cast<int>(m_settings.timeout.count()));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    tls.addCaCertificates(m_settings.caCertificates);
    request.setSslConfiguration(tls);

    const std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (reply->isRunning())
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    const QString failed = QStringLiteral("The download of %1 failed: ").arg(url);
    if (reply->error() != QNetworkReply::NoError) {
        *error = failed + reply->errorString();
        return false;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200) {
        *error = failed + QStringLiteral("the server answered with status %1").arg(status);
        return false;
    }
    const QByteArray content = reply->readAll();
    QString reason;
    if (check && !check(content, &reason)) {
        *error = failed + reason;
        return false;
    }
    return replaceFileSafely(file, file + QLatin1Char('~'), content, FileSteps{}, {}, error);
}

}  // namespace qmx

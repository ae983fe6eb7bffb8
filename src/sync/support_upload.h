#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <chrono>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace qmx {

struct WebstoreClientSettings;

// Where and how the diagnostic package is posted; values are settings with these defaults.
struct SupportPortalSettings {
    QString portalHost = QStringLiteral("support.quillmart.invalid");
    // Stores of the maker's test network post here, over http.
    QString testPortalHost = QStringLiteral("support.qmxtest.invalid");
    // A store domain containing this text belongs to the test network; empty marks none.
    QString testDomainMarker = QStringLiteral(".qmxtest.");
    // The "enforcehttps" switch: the test portal too is reached over https.
    bool enforceHttps = false;
    // A portal that sends or takes nothing for this long ends the transfer.
    std::chrono::milliseconds timeout{30000};
    // Trusted besides the system's roots.
    QList<QSslCertificate> caCertificates;
    // The program's version in its display form, for the user agent.
    QString displayVersion;
    // The text shared with the portal (Keys::SupportAuthText).
    QString authText;

    // The web-store settings' test marker and trusted roots, with "SupportPortalHost",
    // "SupportTestPortalHost" and "SupportTimeoutSeconds" of the same registry key.
    static SupportPortalSettings fromRegistry(const WebstoreClientSettings& client);
};

// A request of the support transfer, upload or download: the program's user agent, no
// redirect followed, given up when the server sends or takes nothing for the time-out, and the
// server's chain (against the system's roots and the extra ones) and host name verified.
QNetworkRequest supportTransferRequest(const QUrl& url, std::chrono::milliseconds timeout,
                                       const QList<QSslCertificate>& caCertificates, const QString& displayVersion);

// The store address in lower case, trimmed, without its scheme and cut before its first "/".
QString supportStoreDomain(const QString& storeAddress);
// The upper-case hexadecimal MD5 of the shared text followed by the domain.
QString supportAuthCode(const QString& authText, const QString& domain);
// "https://<portal>/support/uploads/?domain=...&edition=...&authcode=..." with the values as
// they are; the test portal, over http unless enforceHttps, for a domain of the test network.
QUrl supportUploadUrl(const SupportPortalSettings& settings, const QString& domain, const QString& edition,
                      const QString& authCode);

struct SupportUploadResult {
    // The exchange with the portal ended without a network or TLS error.
    bool transportOk = false;
    // ... and the portal confirmed the upload with a line "SUCCESS".
    bool success = false;
    // 0 on success, the network error's number, or kReplyRefused.
    int errorCode = 0;
    // What went wrong, for the user; empty on success.
    QString reason;
};

// One multipart POST of a file to the support portal, verifying the portal's chain and host
// name. Asynchronous: it reports through its signals while the caller's event loop runs.
class SupportUpload : public QObject {
    Q_OBJECT
public:
    // The portal answered, but without confirming the upload.
    static constexpr int kReplyRefused = 9876;

    explicit SupportUpload(SupportPortalSettings settings, QObject* parent = nullptr);
    ~SupportUpload() override;

    // Starts posting the file as the form field "debugfile"; false with the reason in *error
    // when the file cannot be read (nothing is sent then).
    bool start(const QUrl& url, const QString& filePath, QString* error);

Q_SIGNALS:
    // Bytes of the request body sent so far, of total.
    void dataSent(qint64 sent, qint64 total);
    // The whole body has been sent; the portal's answer is awaited.
    void sendEnded();
    void requestDone(const qmx::SupportUploadResult& result);

private:
    void finish();

    SupportPortalSettings m_settings;
    QNetworkAccessManager* m_manager;
    QPointer<QNetworkReply> m_reply;
    bool m_sendEnded = false;
};

}  // namespace qmx

#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace qmx {

struct SupportPortalSettings;

struct QuillmartDownloadSettings {
    // A server that sends nothing for this long ends the transfer.
    std::chrono::milliseconds timeout{30000};
    // Trusted besides the system's roots (the tests' own CA).
    QList<QSslCertificate> caCertificates;
    // The program's version in its display form, for the user agent.
    QString displayVersion;

    // Downloads go through the support transfer's client: its time-out, roots and version.
    static QuillmartDownloadSettings fromPortal(const SupportPortalSettings& portal);
};

// Accepts the downloaded content or says what is wrong with it.
using ContentCheck = std::function<bool(const QByteArray& content, QString* error)>;

struct QuillmartDownloadResult {
    // The file now holds the whole, checked content.
    bool success = false;
    // What went wrong, naming the address; empty on success.
    QString error;
};

// One download of the support transfer over HTTPS (see supportTransferRequest). The body is
// held in memory and taken only when the answer is complete with status 200 and the content
// passes the check; it then replaces the target with one rename, through file + "~". Anything
// else leaves the target as it was and no "~" file. Asynchronous: it reports through its
// signals while the caller's event loop runs.
class QuillmartDownload : public QObject {
    Q_OBJECT
public:
    explicit QuillmartDownload(QuillmartDownloadSettings settings, QObject* parent = nullptr);
    ~QuillmartDownload() override;

    // Starts the GET; false with the reason in *error when the address is no http or https
    // address with a host (nothing is requested then).
    bool start(const QString& url, const QString& file, ContentCheck check, QString* error);

Q_SIGNALS:
    // Bytes received so far, of total (-1 while the server has not announced the length).
    void dataReceived(qint64 received, qint64 total);
    void requestDone(const qmx::QuillmartDownloadResult& result);

private:
    void finish();
    QString failure() const;

    QuillmartDownloadSettings m_settings;
    QNetworkAccessManager* m_manager;
    QPointer<QNetworkReply> m_reply;
    QString m_url;
    QString m_file;
    ContentCheck m_check;
};

// How a file is fetched for a caller that waits for the answer: silently, or through the
// transfer window so that the user sees the progress.
class FileDownloader {
public:
    virtual ~FileDownloader() = default;
    // False with the reason in *error; the file is then unchanged.
    virtual bool DownloadFileFromQuillmart(const QString& url, const QString& file, const ContentCheck& check,
                                           QString* error) const = 0;
};

// Without a window: blocks in a local event loop, which takes no user input, until the
// transfer ends.
class SilentDownloader final : public FileDownloader {
public:
    explicit SilentDownloader(QuillmartDownloadSettings settings);

    bool DownloadFileFromQuillmart(const QString& url, const QString& file, const ContentCheck& check,
                                   QString* error) const override;

private:
    QuillmartDownloadSettings m_settings;
};

}  // namespace qmx

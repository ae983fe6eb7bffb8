#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <chrono>
#include <functional>

namespace qmx {

struct QuillmartDownloadSettings {
    // A stalled server ends the transfer after this long.
    std::chrono::milliseconds timeout{30000};
    // Trusted besides the system's roots (the tests' own CA).
    QList<QSslCertificate> caCertificates;
    // The program's version in its display form, for the user agent.
    QString displayVersion;
};

// Downloads one file of the support transfer over HTTPS, always verifying the server's chain
// and host name. The body is taken only when the answer is complete with status 200 and the
// content passes the check; it then replaces the target with one rename, through file + "~".
// Anything else leaves the target as it was.
class QuillmartDownload {
public:
    // Accepts the downloaded content or says what is wrong with it.
    using ContentCheck = std::function<bool(const QByteArray& content, QString* error)>;

    explicit QuillmartDownload(QuillmartDownloadSettings settings);

    // Blocks in a local event loop until the transfer ends; false with the reason in *error.
    bool DownloadFileFromQuillmart(const QString& url, const QString& file, const ContentCheck& check,
                                   QString* error) const;

private:
    QuillmartDownloadSettings m_settings;
};

}  // namespace qmx

#pragma once

#include "platform/soap/soap_transport.h"

#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <chrono>

namespace qmx::soap {

struct SoapHttpSettings {
    // The longest a call may take from sending to the last byte of the reply.
    std::chrono::milliseconds timeout{std::chrono::minutes(2)};
    qint64 maxReplyBytes = 64LL * 1024 * 1024;
    // Trusted authorities and protocols; peers are always verified, whatever it says.
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
};

// HTTP(S) transport on QNetworkAccessManager. A call runs synchronously in a local event loop
// (the caller's thread keeps handling its events meanwhile); a second call from inside that
// loop is refused. Cookies the server sets are kept for the transport's lifetime. Redirects are
// not followed: a service address that moved is a configuration error to report.
class SoapHttpTransport : public SoapTransport {
public:
    // Raises ESoapError when the timeout or the reply limit is not positive.
    explicit SoapHttpTransport(SoapHttpSettings settings, const QString& userAgent = QStringLiteral("Qmx Sync"));

    void setTargetURL(const QUrl& url) override { m_url = url; }
    QUrl targetURL() const override { return m_url; }
    void setUserAgent(const QString& userAgent) override { m_userAgent = userAgent; }
    QString userAgent() const override { return m_userAgent; }

    SoapHttpReply post(const QByteArray& envelope, const QString& soapAction) override;

private:
    SoapHttpSettings m_settings;
    QString m_userAgent;
    QUrl m_url;
    QNetworkAccessManager m_manager;
    bool m_busy = false;
};

}  // namespace qmx::soap

#pragma once

#include "platform/call_thread.h"
#include "platform/soap/soap_transport.h"

#include <QList>
#include <QSslCertificate>
#include <atomic>
#include <chrono>
#include <memory>

struct x509_store_st;

namespace qmx::soap {

struct SoapHttpSettings {
    // The longest a call may take from connecting to the last byte of the reply.
    std::chrono::milliseconds timeout{std::chrono::minutes(2)};
    qint64 maxReplyBytes = kMaxReplyBytes;
    // The authorities trusted to issue the server's certificate; empty: the system's. The
    // chain and the host name are always verified, whatever it holds.
    QList<QSslCertificate> caCertificates;
};

// HTTP(S) transport on libcurl. Each call is sent exactly once: it gets a connection of its own
// and a lost connection is an error, never a silent second attempt, since the server may
// already have run what it received. A call runs synchronously: libcurl works on the one thread
// the transport keeps for its calls while the caller's thread waits in a local event loop and
// keeps handling its events, user input included, so a Cancel can stop the call (abort); a
// second call from inside that loop is refused. Cookies the server sets are kept in
// memory for the transport's lifetime. Redirects are not followed: a service address that
// moved is a configuration error to report.
class SoapHttpTransport : public SoapTransport {
public:
    // Raises ESoapError when the timeout or the reply limit is not positive.
    explicit SoapHttpTransport(SoapHttpSettings settings, const QString& userAgent = QStringLiteral("Qmx Sync"));
    ~SoapHttpTransport() override;

    void setTargetURL(const QUrl& url) override { m_url = url; }
    QUrl targetURL() const override { return m_url; }
    void setUserAgent(const QString& userAgent) override { m_userAgent = userAgent; }
    QString userAgent() const override { return m_userAgent; }

    SoapHttpReply post(const QByteArray& envelope, const QString& soapAction) override;
    // The reply is read on the call thread too, while the caller's thread handles its events.
    SoapHttpReply postAndRead(const QByteArray& envelope, const QString& soapAction, const ReplyReader& read) override;
    void abort() override { m_abort = true; }
    std::chrono::milliseconds callTimeout() const override { return m_settings.timeout; }

private:
    struct CookieJarDeleter {
        void operator()(void* share) const;
    };
    struct TrustedRootsDeleter {
        void operator()(x509_store_st* store) const;
    };

    SoapHttpSettings m_settings;
    // The authorities of m_settings.caCertificates (or the system's), read at the first call and
    // used by every call after it: reading them again for each connection cost more than the
    // rest of its handshake.
    std::unique_ptr<x509_store_st, TrustedRootsDeleter> m_trustedRoots;
    QString m_userAgent;
    QUrl m_url;
    // A libcurl share handle holding the cookies; every call's handle uses it.
    std::unique_ptr<void, CookieJarDeleter> m_cookieJar;
    std::unique_ptr<CallThread> m_callThread;  // from the first call on
    bool m_busy = false;
    // Read by the call's thread while it waits for the server or reads the reply.
    std::atomic<bool> m_abort = false;
};

}  // namespace qmx::soap

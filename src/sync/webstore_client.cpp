/*
 * Gathers what a run needs to talk to the web store and keeps it together. The settings are read
 * from the machine-wide registry first, with defaults standing wherever a value is absent or
 * unusable. The client is then built from them and owns the channel, the service on that channel,
 * the URL rule and the login document. Each run gets its access through connection(), which adds
 * that run's own callbacks.
 */
#include "sync/webstore_client.h"

#include "platform/registry.h"

#include <QFile>

namespace qmx {

QString WebstoreClientSettings::registryPath()
{
    return QStringLiteral("Software\\Quillmart Limited\\Qmx Sync\\WebStore");
}

// Starts from the defaults and overwrites only what the registry supplies. The current host values
// are passed as fallbacks, so an absent entry leaves them as they were.
WebstoreClientSettings WebstoreClientSettings::fromRegistry(const TQuillLogFunction& log)
{
    WebstoreClientSettings settings;
    const RegistryKey registry(RegistryRoot::LocalMachine, registryPath());
    settings.hosts.secureFrontHost =
        registry.readString(QStringLiteral("SecureFrontHost"), settings.hosts.secureFrontHost);
    settings.hosts.testDomainMarker =
        registry.readString(QStringLiteral("TestDomainMarker"), settings.hosts.testDomainMarker);

    // Read as text so that an absent entry stays silent while a malformed one is logged. "90"
    // gives 90 seconds; "0", "-5" and "2m" keep the default, which the message then names.
    const QString timeout = registry.readString(QStringLiteral("TimeoutSeconds"));
    if (!timeout.isEmpty()) {
        bool numeric = false;
        const int seconds = timeout.toInt(&numeric);
        if (numeric && seconds > 0)
            settings.http.timeout = std::chrono::seconds(seconds);
        else
            log(QStringLiteral("The web-store time-out \"%1\" is not a number of seconds; %2 seconds are used")
                    .arg(timeout)
                    .arg(std::chrono::duration_cast<std::chrono::seconds>(settings.http.timeout).count()),
                LogColor::Red);
    }

    const QString certificates = registry.readString(QStringLiteral("TrustedCertificates"));
    if (!certificates.isEmpty()) {
        QFile file(certificates);
        // A file that cannot be opened and one without a PEM certificate both give an empty list,
        // so one message covers both.
        const QList<QSslCertificate> trusted =
            file.open(QIODevice::ReadOnly) ? QSslCertificate::fromData(file.readAll(), QSsl::Pem)
                                           : QList<QSslCertificate>();
        if (trusted.isEmpty())
            log(QStringLiteral("No certificate could be read from %1; only the system's authorities are trusted")
                    .arg(certificates),
                LogColor::Red);
        settings.http.caCertificates = trusted;
    }
    return settings;
}

// Members are initialised in their declaration order. The channel must stay declared before the
// service that is built on it, and m_authorization last, because it moves the log away after the
// service's lambda has copied it. The setting is held by reference and must outlive the client.
WebstoreClient::WebstoreClient(const TQmxWebstoreSetting& setting, const WebstoreClientSettings& settings,
                               const CommandLine& commandLine, const QDomDocument& tableXML,
                               AuthorizationSources sources, TQuillLogFunction log)
    : m_setting(setting),
      m_channel(settings.http),
      m_remote(m_channel, {}, [log](const QString& line) { log(line, LogColor::Red); }),
      m_urls(setting, settings.hosts, commandLine),
      m_authorization(tableXML, std::move(sources), std::move(log))
{
}

SyncRunConnection WebstoreClient::connection(LoginFollowUps followUps, std::function<void(bool)> recordLoginResult)
{
    return {.setting = m_setting,
            .remote = m_remote,
            .channel = m_channel,
            .urls = m_urls,
            .authorization = m_authorization,
            .followUps = std::move(followUps),
            .RecordWebStoreAuthenticationResult = std::move(recordLoginResult)};
}

}  // namespace qmx

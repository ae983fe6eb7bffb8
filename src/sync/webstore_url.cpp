#include "sync/webstore_url.h"

#include <QNetworkRequest>
#include <QRandomGenerator>

namespace qmx {

QString qmxUserAgent(const QString& version)
{
    return QStringLiteral("Qmx Sync ") + version;
}

void PrepareHTTPObj(QNetworkRequest& request, const QString& url, const QString& displayVersion)
{
    if (!url.isEmpty())
        request.setUrl(QUrl(url));
    request.setHeader(QNetworkRequest::UserAgentHeader, qmxUserAgent(displayVersion));
}

RemoteURLQualifier::RemoteURLQualifier(const TQmxWebstoreSetting& setting, WebstoreHosts hosts,
                                       const CommandLine& commandLine, FrontHostDraw drawFrontHost)
    : m_setting(setting),
      m_hosts(std::move(hosts)),
      m_enforceHttps(commandLine.findSwitch(QStringLiteral("enforcehttps"))),
      m_drawFrontHost(drawFrontHost ? std::move(drawFrontHost)
                                    : FrontHostDraw([] { return int(QRandomGenerator::global()->bounded(1, 3)); }))
{
}

QString RemoteURLQualifier::QualifyRemoteURL(const QString& sURLwithoutScheme, const QString& sDomain) const
{
    const int frontHost = m_drawFrontHost();
    // The front host finds the store by this path, so an address as the user typed it would
    // name no store.
    const QString domain = ParseWebstoreURL(sDomain.isEmpty() ? m_setting.WebstoreURL : sDomain);
    const bool testStore = !m_hosts.testDomainMarker.isEmpty() && domain.contains(m_hosts.testDomainMarker);
    if (!testStore) {
        // An operator with a single front host names it without a number.
        const QString host = QString(m_hosts.secureFrontHost).replace(QLatin1String("%1"), QString::number(frontHost));
        return QStringLiteral("https://") + host + QLatin1Char('/') + domain + sURLwithoutScheme;
    }
    const QString scheme = m_enforceHttps ? QStringLiteral("https") : QStringLiteral("http");
    return scheme + QStringLiteral("://") + domain + sURLwithoutScheme;
}

}  // namespace qmx

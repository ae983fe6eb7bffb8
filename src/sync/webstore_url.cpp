#include "sync/webstore_url.h"

#include <QNetworkRequest>
#include <QRandomGenerator>

namespace qmx {
namespace {
void removePrefix(QString& text, QLatin1StringView prefix)
{
    if (text.startsWith(prefix))
        text.remove(0, prefix.size());
}
}  // namespace

QString qmxUserAgent(const QString& version)
{
    return QStringLiteral("Qmx Sync ") + version;
}

QString ParseWebstoreURL(const QString& url)
{
    QString result = url.toLower().trimmed();
    if (result.isEmpty())
        result = placeholderStoreURL().toLower();
    // Each scheme spelling is tested once, in this order.
    removePrefix(result, QLatin1StringView("http://"));
    removePrefix(result, QLatin1StringView("http//"));
    removePrefix(result, QLatin1StringView("https//"));
    removePrefix(result, QLatin1StringView("https://"));
    if (!result.endsWith(QLatin1Char('/')))
        result += QLatin1Char('/');
    if (!result.endsWith(QLatin1String("/store/")))
        result += QLatin1String("store/");
    return result;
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
    const QString domain = sDomain.isEmpty() ? m_setting.WebstoreURL : sDomain;
    const bool testStore = !m_hosts.testDomainMarker.isEmpty() && domain.contains(m_hosts.testDomainMarker);
    if (!testStore)
        return QStringLiteral("https://") + m_hosts.secureFrontHost.arg(frontHost) + QLatin1Char('/') + domain
               + sURLwithoutScheme;
    const QString scheme = m_enforceHttps ? QStringLiteral("https") : QStringLiteral("http");
    return scheme + QStringLiteral("://") + domain + sURLwithoutScheme;
}

}  // namespace qmx

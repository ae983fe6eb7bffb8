#pragma once

#include "config/store_address.h"
#include "config/webstore_setting.h"
#include "foundation/command_line.h"

#include <QString>
#include <functional>

class QNetworkRequest;

namespace qmx {

// "Qmx Sync " followed by the version text: the user agent of every request to the web store.
QString qmxUserAgent(const QString& version);

// Prepares a request of the support transfer: the URL, unless empty, and the user agent with
// the version in its display form ("1.2.3 Build 4").
void PrepareHTTPObj(QNetworkRequest& request, const QString& url, const QString& displayVersion);

// The operator's hosts in front of the stores; values are settings with these defaults.
struct WebstoreHosts {
    // The secure front host; %1, where it appears, stands for its number, 1 or 2.
    QString secureFrontHost = QStringLiteral("secure%1.quillmart.invalid");
    // A store address containing this text is an internal test store, reached directly. An
    // empty marker marks no store.
    QString testDomainMarker = QStringLiteral(".qmxtest.");
};

// Turns a service path into the full address on the web store (QualifyRemoteURL).
class RemoteURLQualifier {
public:
    // Draws the front host's number; by default 1 or 2 at random.
    using FrontHostDraw = std::function<int()>;

    RemoteURLQualifier(const TQmxWebstoreSetting& setting, WebstoreHosts hosts, const CommandLine& commandLine,
                       FrontHostDraw drawFrontHost = {});

    // The address of the path on the domain, which is normalised by the store-address rule
    // (ParseWebstoreURL); an empty domain means the profile's store. Stores are reached over https through a
    // front host; internal test stores directly, over http unless "enforcehttps" was given.
    QString QualifyRemoteURL(const QString& sURLwithoutScheme, const QString& sDomain = {}) const;

private:
    const TQmxWebstoreSetting& m_setting;
    WebstoreHosts m_hosts;
    bool m_enforceHttps;
    FrontHostDraw m_drawFrontHost;
};

}  // namespace qmx

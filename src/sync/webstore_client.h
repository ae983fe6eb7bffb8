#pragma once

#include "platform/soap/soap_http_transport.h"
#include "sync/authorization_xml.h"
#include "sync/cartwire_service.h"
#include "sync/sync_run.h"
#include "sync/webstore_url.h"

#include <QDomDocument>

namespace qmx {

// The operator's settings of the web-store client: the hosts in front of the stores, the
// longest a call may take, and authorities trusted besides the system's (for a store behind
// a private authority). Read from the machine-wide registry key registryPath():
//   SecureFrontHost    the front host, %1 standing for its number
//   TestDomainMarker   the text that marks an internal test store
//   TimeoutSeconds     the longest a service call may take (default 120)
//   TrustedCertificates a PEM file of further trusted authorities
struct WebstoreClientSettings {
    WebstoreHosts hosts;
    soap::SoapHttpSettings http;

    // Values that are missing keep their defaults; a bad timeout or an unreadable
    // certificate file is logged in red and ignored.
    static WebstoreClientSettings fromRegistry(const TQuillLogFunction& log);
    // "Software\Quillmart Limited\Qmx Sync\WebStore"
    static QString registryPath();
};

// The service client of one run window, kept for the window's lifetime: the HTTPS channel
// (with its cookies), the service on it, the endpoint rule and the login document.
class WebstoreClient {
public:
    WebstoreClient(const TQmxWebstoreSetting& setting, const WebstoreClientSettings& settings,
                   const CommandLine& commandLine, const QDomDocument& tableXML, AuthorizationSources sources,
                   TQuillLogFunction log);
    WebstoreClient(const WebstoreClient&) = delete;
    WebstoreClient& operator=(const WebstoreClient&) = delete;

    // What a run logs in with through this client.
    SyncRunConnection connection(LoginFollowUps followUps, std::function<void(bool)> recordLoginResult);

private:
    const TQmxWebstoreSetting& m_setting;
    soap::SoapHttpTransport m_channel;
    CartwireService m_remote;
    RemoteURLQualifier m_urls;
    AuthorizationXml m_authorization;
};

}  // namespace qmx

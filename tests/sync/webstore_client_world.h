#pragma once

#include "sync_run_world.h"

#include "platform/soap/soap_http_transport.h"
#include "sync/cartwire_service.h"
#include "sync/sync_run.h"
#include "sync/webstore_url.h"
#include "webstore/reference_web_store.h"

#include <chrono>
#include <memory>
#include <optional>

namespace qmx::test {

// A run view that shows nothing.
class SilentView : public SyncRunView {
public:
    void showStatus(TUpdateLabelType, const QString&, bool) override {}
    void showProgress(const RunProgressBar&, const RunProgressBar&) override {}
    void startCloseTimer() override {}
};

// The web-store side of a run against the reference web store: the store with the shop's
// account, an HTTPS client that trusts the store's authority, and the profile's settings with
// the store address as the user typed it. The client reaches the store through its front
// host, as the program reaches a shop's store.
struct WebStoreClientWorld {
    explicit WebStoreClientWorld(ReferenceWebStore::Options options = {}) : store(options) {}

    // Starts the store; the client gives up on a call after the timeout.
    bool start(QString* error, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        store.setAccount({QStringLiteral("shop-owner"), QStringLiteral("s3cret"), QStringLiteral("Hello shop"),
                          QStringLiteral("<ACCOUNT/>")});
        if (!store.start(error))
            return false;
        connectTo(store.frontHost(), store.caCertificate(), timeout);
        return true;
    }
    // The client of a store that runs elsewhere (another process's) behind the given front host.
    void connectTo(const QString& frontHost, const QSslCertificate& ca, std::chrono::milliseconds timeout)
    {
        soap::SoapHttpSettings settings;
        settings.timeout = timeout;
        settings.caCertificates = {ca};
        transport = std::make_unique<soap::SoapHttpTransport>(settings, qmxUserAgent(QStringLiteral("2.5.0.7")));
        service = std::make_unique<CartwireService>(*transport);
        setting.Username = QStringLiteral("shop-owner");
        setting.Password = QStringLiteral("s3cret");
        setting.WebstoreURL = typedStoreAddress;
        urls.emplace(setting, WebstoreHosts{frontHost, QString()}, CommandLine({}), [] { return 1; });
    }

    // The run's connection through this client, with the world's login document and follow-ups.
    SyncRunConnection connection(SyncRunWorld& world)
    {
        SyncRunConnection recorded = world.connection();
        return {setting, *service, *transport, *urls, world.authorization, recorded.followUps,
                recorded.RecordWebStoreAuthenticationResult};
    }

    ReferenceWebStore store;
    std::unique_ptr<soap::SoapHttpTransport> transport;
    std::unique_ptr<CartwireService> service;
    TQmxWebstoreSetting setting;
    QString typedStoreAddress = QStringLiteral("Shop.Example");
    std::optional<RemoteURLQualifier> urls;  // once the store listens
    SilentView view;
};

}  // namespace qmx::test

// A run's Connect and sync_finished commands against the reference web store, over HTTPS on
// the loopback.
#include "platform/qt_printers.h"
#include "platform/soap/soap_http_transport.h"
#include "sync/cartwire_service.h"
#include "sync/sync_run.h"
#include "sync_run_world.h"
#include "webstore/reference_web_store.h"

#include <gtest/gtest.h>
#include <memory>

namespace qmx {
namespace {

const QString kVersion = QStringLiteral("2.5.0.7");

class SilentView : public SyncRunView {
public:
    void showStatus(TUpdateLabelType, const QString&, bool) override {}
    void showProgress(const RunProgressBar&, const RunProgressBar&) override {}
    void startCloseTimer() override {}
};

class SyncRunWebStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store.setAccount({QStringLiteral("shop-owner"), QStringLiteral("s3cret"), QStringLiteral("Hello shop"),
                          QStringLiteral("<ACCOUNT/>")});
        QString error;
        ASSERT_TRUE(store.start(&error)) << error.toStdString();
        soap::SoapHttpSettings settings;
        settings.timeout = std::chrono::seconds(20);
        settings.caCertificates = {store.caCertificate()};
        transport = std::make_unique<soap::SoapHttpTransport>(settings, qmxUserAgent(kVersion));
        service = std::make_unique<CartwireService>(*transport);
        setting.Username = QStringLiteral("shop-owner");
        setting.WebstoreURL = store.storeAddress();
    }

    // Runs a one-table run to its end and returns the operations the store saw.
    QStringList runOnce()
    {
        SyncRunConnection connection = world.connection();
        SyncRun run(view, world.engine(),
                    {setting, *service, *transport, urls, world.authorization, connection.followUps,
                     connection.RecordWebStoreAuthenticationResult},
                    world.log(), [this] { ++finished; });
        run.strCartwireVersion = kVersion;
        run.BeginSync(TSyncCommands::syncTables, {QStringLiteral("customer")}, 0);
        for (int ticks = 0; run.tick(); ++ticks) {
            if (ticks > 100)
                ADD_FAILURE() << "the run does not end";
        }
        run.close();
        QStringList operations;
        for (const test::RecordedRequest& request : store.requests())
            operations.append(request.operation);
        return operations;
    }

    test::ReferenceWebStore store;
    std::unique_ptr<soap::SoapHttpTransport> transport;
    std::unique_ptr<CartwireService> service;
    TQmxWebstoreSetting setting;
    RemoteURLQualifier urls{setting, WebstoreHosts{QStringLiteral("front%1"), QStringLiteral("127.0.0.1")},
                            CommandLine({QStringLiteral("/enforcehttps")}), [] { return 1; }};
    test::SyncRunWorld world;
    SilentView view;
    int finished = 0;
};

TEST_F(SyncRunWebStoreTest, ALoggedInRunTellsTheStoreItIsFinished)
{
    setting.Password = QStringLiteral("s3cret");

    EXPECT_EQ(runOnce(), (QStringList{QStringLiteral("Authenticate"), QStringLiteral("executeCommand")}));
    EXPECT_EQ(world.passes, (QStringList{QStringLiteral("customer"), QStringLiteral("images")}));
    EXPECT_EQ(world.loginResults, QList<bool>{true});
    EXPECT_EQ(finished, 1);
}

TEST_F(SyncRunWebStoreTest, ARefusedLoginEndsTheRunWithoutFurtherCalls)
{
    setting.Password = QStringLiteral("wrong");

    EXPECT_EQ(runOnce(), QStringList{QStringLiteral("Authenticate")});
    EXPECT_TRUE(world.passes.isEmpty());
    EXPECT_EQ(world.failedPasses.size(), 1);
    EXPECT_EQ(world.loginResults, QList<bool>{false});
    EXPECT_EQ(finished, 1);
}

} // namespace
} // namespace qmx

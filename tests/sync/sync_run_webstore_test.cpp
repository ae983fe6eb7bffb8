// A run's Connect and sync_finished commands against the reference web store, over HTTPS on
// the loopback.
#include "platform/qt_printers.h"
#include "platform/soap/soap_http_transport.h"
#include "sync/cartwire_service.h"
#include "sync/sync_run.h"
#include "webstore_client_world.h"
#include "webstore/reference_web_store.h"

#include <gtest/gtest.h>
#include <memory>

namespace qmx {
namespace {

const QString kVersion = QStringLiteral("2.5.0.7");

class SyncRunWebStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(client.start(&error)) << error.toStdString();
    }

    // Runs a one-table run to its end and returns the operations the store saw.
    QStringList runOnce()
    {
        SyncRun run(client.view, world.engine(), client.connection(world), world.log(), [this] { ++finished; });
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

    test::WebStoreClientWorld client{{false}};
    test::ReferenceWebStore& store = client.store;
    TQmxWebstoreSetting& setting = client.setting;
    test::SyncRunWorld world;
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

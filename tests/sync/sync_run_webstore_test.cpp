// A run's Connect and sync_finished commands against the reference web store, over HTTPS on
// the loopback.
#include "platform/db/connection.h"
#include "platform/db/statement.h"
#include "platform/qt_printers.h"
#include "platform/soap/soap_value.h"
#include "platform/soap/soap_http_transport.h"
#include "support/test_env.h"
#include "sync/cartwire_service.h"
#include "sync/sync_run.h"
#include "webstore_client_world.h"
#include "webstore/reference_web_store.h"

#include <gtest/gtest.h>
#include <memory>

namespace qmx {
namespace {

const QString kVersion = QStringLiteral("2.5.0.7");

// GoogleTest builds a new fixture for each test, so the world's lists and the finished count start
// empty. A test sets the password through setting, calls runOnce, then compares three records: the
// operations that reached the store, what the world's hooks noted, and how often the run reported
// its end.
class SyncRunWebStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no run is tried against
        // a store that did not start.
        QString error;
        ASSERT_TRUE(client.start(&error)) << error.toStdString();
    }

    // Runs a one-table run to its end and returns the operations the store saw.
    QStringList runOnce() { return runOnce(client.connection(world)); }
    QStringList runOnce(const SyncRunConnection& connection)
    {
        // The run's hooks point into world and this fixture; the run is local, so it is gone
        // before either of them.
        SyncRun run(client.view, world.engine(), connection, world.log(), [this] { ++finished; });
        run.strCartwireVersion = kVersion;
        run.BeginSync(TSyncCommands::syncTables, {QStringLiteral("customer")}, 0);
        for (int ticks = 0; run.tick(); ++ticks) {
            if (ticks > 100)
                ADD_FAILURE() << "the run does not end";
        }
        // The requests are read after the close, so a call made while closing is compared too.
        run.close();
        QStringList operations;
        for (const test::RecordedRequest& request : store.requests())
            operations.append(request.operation);
        return operations;
    }

    // Comes before store and setting, which are bound to its members: members are initialised in
    // the order of declaration.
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
    // The world notes table passes and the image check in one list, so this also proves their
    // order: images was not among the requested tables and comes after them.
    EXPECT_EQ(world.passes, (QStringList{QStringLiteral("customer"), QStringLiteral("images")}));
    EXPECT_EQ(world.loginResults, QList<bool>{true});
    EXPECT_EQ(finished, 1);
}

TEST_F(SyncRunWebStoreTest, ARefusedLoginEndsTheRunWithoutFurtherCalls)
{
    setting.Password = QStringLiteral("wrong");

    EXPECT_EQ(runOnce(), QStringList{QStringLiteral("Authenticate")});
    EXPECT_TRUE(world.passes.isEmpty());
    // Though no table pass ran, the run records one failed pass, and it still reports its end
    // once.
    EXPECT_EQ(world.failedPasses.size(), 1);
    EXPECT_EQ(world.loginResults, QList<bool>{false});
    EXPECT_EQ(finished, 1);
}

// A template that cannot be read does not stop the login, and neither does a template table
// that cannot be read: the tables are still synchronised while the mail table is broken.
TEST_F(SyncRunWebStoreTest, AnUnreadableMailTemplateTableLogsInWithoutTemplates)
{
    db::Connection pos;
    // This test creates no table in that database, so reading the template table fails in SQLite
    // itself and not in a mock.
    pos.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=%1/no_templates.db").arg(test::testHome()));
    pos.open();
    const QString table = QStringLiteral("[quillbay_mailertemplates]");
    AuthorizationXml authorization{world.tableXML,
                                   {.isRMS = [] { return false; },
                                    .query = [&pos](const QString& sql) {
                                        db::runStatement(pos, sql, {});
                                        return QList<QVariantMap>();
                                    },
                                    .editionCode = [] { return QStringLiteral("RMS"); },
                                    .databaseType = [] { return QStringLiteral("sqlite"); },
                                    .mailTemplateTable = [&table] { return table; },
                                    .mailTemplateDir = [] { return QString(); },
                                    .mailTemplateUploaded = [] {}},
                                   world.log().log};
    SyncRunConnection recorded = client.connection(world);
    // Rebuilt field by field so that only the authorization differs from the recorded connection.
    // The locals pos, table and authorization outlive the run, which lives inside runOnce.
    const SyncRunConnection connection{.setting = recorded.setting,
                                       .remote = recorded.remote,
                                       .channel = recorded.channel,
                                       .urls = recorded.urls,
                                       .authorization = authorization,
                                       .followUps = recorded.followUps,
                                       .RecordWebStoreAuthenticationResult =
                                           recorded.RecordWebStoreAuthenticationResult};

    EXPECT_EQ(runOnce(connection), (QStringList{QStringLiteral("Authenticate"), QStringLiteral("executeCommand")}));
    EXPECT_EQ(world.loginResults, QList<bool>{true});
    EXPECT_EQ(world.passes, (QStringList{QStringLiteral("customer"), QStringLiteral("images")}));
    // errorLines keeps just the red messages. The size check is fatal because errors.first() needs
    // an element.
    const QStringList errors = world.errorLines();
    ASSERT_EQ(errors.size(), 1) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(errors.first().startsWith(
        QStringLiteral("Mail Engine: ERROR READING the email template table [quillbay_mailertemplates] error: ")))
        << errors.first().toStdString();
    EXPECT_TRUE(errors.first().contains(QStringLiteral("no such table"))) << errors.first().toStdString();
    // By the expectation above, the first request is the Authenticate call. The size check is
    // fatal since at(3) needs four items.
    const QStringList items =
        soap::toStringList(store.requests().first().parts.value(0).value, QStringLiteral("AuthArray"));
    ASSERT_EQ(items.size(), 4);
    EXPECT_FALSE(items.at(3).contains(QStringLiteral("TYPE=\"MAIL\""))) << items.at(3).toStdString();
}

} // namespace
} // namespace qmx

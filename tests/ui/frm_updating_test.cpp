#include "ui/frm_updating.h"

#include "support/clipped_texts.h"
#include "sync_run_world.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qmx {
namespace {
using ::testing::_;

const TSyncCommandList kAll =
    TSyncCommands::syncAuthenticate | TSyncCommands::syncOrders | TSyncCommands::syncTables | TSyncCommands::syncImages;
// Generous: only there to catch a run that never ends.
constexpr int kHangMs = 20000;

QString labelText(const QWidget& window, const char* name)
{
    return window.findChild<QLabel*>(QLatin1String(name))->text();
}

class RunWindowTest : public ::testing::Test {
protected:
    RunWindowTest()
    {
        ON_CALL(world.remote, executeCommand(_)).WillByDefault([](QString&) {});
    }

    std::unique_ptr<TfrmUpdating> window(SyncRunEngine engine)
    {
        return std::make_unique<TfrmUpdating>(std::move(engine), world.connection(), world.log());
    }

    test::SyncRunWorld world;
};

TEST_F(RunWindowTest, OpensWithItsCaptionAndInitialLines)
{
    const auto form = window(world.engine());

    EXPECT_EQ(form->windowTitle(), QStringLiteral("WebStore Synchronization in progress"));
    EXPECT_EQ(labelText(*form, "lblAction"), QStringLiteral("Connecting to webstore server"));
    EXPECT_EQ(labelText(*form, "lblSubaction"), QStringLiteral("Locating remote server..."));
    EXPECT_EQ(labelText(*form, "lblOverallProgress"), QStringLiteral("Overall progress:"));
    EXPECT_EQ(form->findChild<QProgressBar*>(QStringLiteral("progOverall"))->maximum(),
              5 * TfrmUpdating::kOverallStepParts);
    EXPECT_EQ(form->findChild<QPushButton*>(QStringLiteral("btnOk"))->text(), QStringLiteral("Cancel"));
}

// A long error (a web address among it) wraps within the window's width, and the window grows
// downwards until every line can be read.
TEST_F(RunWindowTest, LongStatusTextsWrapAndAreShownWhole)
{
    const auto form = window(world.engine());
    form->show();
    const int width = form->width();
    const QString error = QStringLiteral("Last Error was: Error connecting - The call to "
                                          "https://shop.example.com/store/services/cartwire.php?session=0123456789abcdef"
                                          " failed: the server did not answer within 30 seconds");
    form->showStatus(TUpdateLabelType::usSubLabel, error, true);
    form->showStatus(TUpdateLabelType::usMainLabel,
                     QStringLiteral("Synchronizing the table customer_addresses_with_a_long_name of the profile"), false);
    QCoreApplication::processEvents();
    EXPECT_EQ(labelText(*form, "lblSubaction"), error);
    EXPECT_EQ(form->width(), width);
    EXPECT_EQ(test::clippedTexts(*form), QStringList());

    // A short text again: the window keeps to its own size.
    form->showStatus(TUpdateLabelType::usSubLabel, QStringLiteral("Done"), false);
    form->showStatus(TUpdateLabelType::usMainLabel, QStringLiteral("Synchronization Complete"), false);
    QCoreApplication::processEvents();
    EXPECT_EQ(form->size(), QSize(363, 221));
}

TEST_F(RunWindowTest, WorksTheRunOnItsTimersAndAnnouncesTheEndOnce)
{
    const auto form = window(world.engine());
    QSignalSpy finished(form.get(), &TfrmUpdating::syncFinished);
    form->show();
    form->BeginSync(kAll, {QStringLiteral("customer")}, 0);

    ASSERT_TRUE(finished.wait(kHangMs));
    QTest::qWait(2 * TfrmUpdating::kCloseDelayMs);

    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(world.passes, (QStringList{QStringLiteral("customer"), QStringLiteral("images")}));
    EXPECT_EQ(labelText(*form, "lblAction"), QStringLiteral("Synchronization Complete"));
    const auto* overall = form->findChild<QProgressBar*>(QStringLiteral("progOverall"));
    EXPECT_EQ(overall->maximum(), 3 * TfrmUpdating::kOverallStepParts);
    EXPECT_EQ(overall->value(), overall->maximum());
    EXPECT_FALSE(form->isVisible());
}

TEST_F(RunWindowTest, CancelDuringATablePassStopsBeforeTheNextCommand)
{
    SyncRunEngine engine = world.engine();
    std::unique_ptr<TfrmUpdating> form;
    engine.DoSyncroniseTable = [&](SyncRun& run, const QString& table) {
        world.passes.append(table);
        QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("btnOk")), Qt::LeftButton);
        return run.KeepRunning();
    };
    form = window(std::move(engine));
    QSignalSpy finished(form.get(), &TfrmUpdating::syncFinished);
    form->show();
    form->BeginSync(kAll, {QStringLiteral("department"), QStringLiteral("customer")}, 0);

    ASSERT_TRUE(finished.wait(kHangMs));
    QTest::qWait(2 * TfrmUpdating::kCloseDelayMs);

    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(world.passes, QStringList{QStringLiteral("department")});
    EXPECT_EQ(labelText(*form, "lblSubaction"), QStringLiteral("User Aborted"));
    EXPECT_TRUE(form->run().flgHadError());
}

TEST_F(RunWindowTest, TheStarterGivesEachRunAWindowAndDropsItAfterTheEnd)
{
    int runsFinished = 0;
    bool minimised = true;
    RunWindowStarter starter([this] { return window(world.engine()); }, [&] { return minimised; },
                             [&] { ++runsFinished; });
    EXPECT_FALSE(starter.runWindowExists());

    starter.BeginSync(kAll, {}, 1);
    ASSERT_TRUE(starter.runWindowExists());
    EXPECT_FALSE(starter.window()->isVisible());
    QSignalSpy finished(starter.window(), &TfrmUpdating::syncFinished);
    ASSERT_TRUE(finished.wait(kHangMs));
    EXPECT_EQ(runsFinished, 1);
    EXPECT_FALSE(starter.runWindowExists());

    minimised = false;
    starter.BeginSync(kAll, {}, 0);
    EXPECT_TRUE(starter.window()->isVisible());
}

} // namespace
} // namespace qmx

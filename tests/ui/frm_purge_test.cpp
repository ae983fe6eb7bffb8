/*
 * Exercises the purge dialog first on its own, through its named child widgets and actions, and
 * then as the chooser of a cache purge on a recorded SQL session. Running the dialog blocks until
 * it closes, so each answer is queued on a zero timer beforehand and fires inside the dialog's own
 * event loop. Results are read back from the ticks, the checked table names or the recorded DROP
 * TABLE statements.
 */
#include "ui/frm_purge.h"

#include "cache_world.h"
#include "recording_session.h"

#include <QAction>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace qmx {
namespace {

// The ticks of the list, one letter per entry: x ticked, o not.
QString ticks(const TfrmPurge& dialog)
{
    const auto* list = dialog.findChild<QListWidget*>(QStringLiteral("chkTables"));
    QString out;
    for (int i = 0; i < list->count(); ++i)
        out.append(list->item(i)->checkState() == Qt::Checked ? u'x' : u'o');
    return out;
}

void trigger(TfrmPurge& dialog, const char* action)
{
    // The assertion leaves just this helper, so after a missing action the calling test still runs
    // on to its own checks.
    auto* found = dialog.findChild<QAction*>(QLatin1String(action));
    ASSERT_NE(found, nullptr) << action;
    found->trigger();
}

class PurgeDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Insertion order gives the rows: Item is 0, Department 1, Customer 2.
        for (const char* name : {"Item", "Department", "Customer"})
            dialog.addTable(QLatin1String(name));
    }

    // Ticks the entry as a click on its check box would.
    void tick(int row)
    {
        auto* list = dialog.findChild<QListWidget*>(QStringLiteral("chkTables"));
        list->item(row)->setCheckState(Qt::Checked);
    }

    TfrmPurge dialog;
};

TEST_F(PurgeDialogTest, TheMenuCommandsSetTheTicks)
{
    EXPECT_EQ(ticks(dialog), QStringLiteral("ooo"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Purge Cache"));

    // Inverting a list without ticks ticks everything; twice restores it.
    trigger(dialog, "InvertSelection1");
    EXPECT_EQ(ticks(dialog), QStringLiteral("xxx"));
    trigger(dialog, "InvertSelection1");
    EXPECT_EQ(ticks(dialog), QStringLiteral("ooo"));

    // An uneven pattern proves that entries flip one by one: oxo becomes xox, which leaves Item
    // and Customer checked.
    tick(1);
    trigger(dialog, "InvertSelection1");
    EXPECT_EQ(ticks(dialog), QStringLiteral("xox"));
    EXPECT_EQ(dialog.checkedTables(), (QStringList{"Item", "Customer"}));
    trigger(dialog, "InvertSelection1");
    EXPECT_EQ(ticks(dialog), QStringLiteral("oxo"));

    trigger(dialog, "SelectAll1");
    EXPECT_EQ(ticks(dialog), QStringLiteral("xxx"));
    trigger(dialog, "UnSelectAll1");
    EXPECT_EQ(ticks(dialog), QStringLiteral("ooo"));
    EXPECT_EQ(dialog.checkedTables(), QStringList());
}

TEST_F(PurgeDialogTest, OnlyOKConfirmsTheChoice)
{
    tick(0);
    // Must be queued before choose(), which does not return until the dialog is closed.
    QTimer::singleShot(0, &dialog, [this] {
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
    });
    EXPECT_TRUE(dialog.choose());
    EXPECT_EQ(dialog.checkedTables(), QStringList{"Item"});

    // The dialog is reused after an accepted run, so a result left over from OK would show up here
    // as true.
    QTimer::singleShot(0, &dialog, [this] { dialog.close(); });
    EXPECT_FALSE(dialog.choose());
    QTimer::singleShot(0, &dialog, [this] { QTest::keyClick(&dialog, Qt::Key_Escape); });
    EXPECT_FALSE(dialog.choose());
}

// The purge with the dialog as its chooser, on the SQL Server plugin's recorded statements.
class PurgeWithDialogTest : public ::testing::Test {
protected:
    PurgeWithDialogTest() : session(QStringLiteral("Provider=SQLOLEDB.1;Initial Catalog=Pos;Data Source=shop"))
    {
        session.setTables({"QmxSync_shop_item", "QmxSync_shop_department"});
        world = std::make_unique<test::CacheWorld>(session);
        world->loadTables(QStringLiteral("<TABLE NAME=\"Item\"/><TABLE NAME=\"Department\"/>"));
        world->chooserFactory = [this] {
            auto chooser = std::make_unique<TfrmPurge>();
            // Ownership goes to the caller with the return, so this pointer is good only while the
            // purge holds the dialog.
            shown = chooser.get();
            // The answer is looked up when the timer fires, which lets a test set it after the
            // fixture is built.
            QTimer::singleShot(0, chooser.get(), [this] { answer(*shown); });
            return chooser;
        };
        session.clear();
    }

    QStringList drops() const { return session.texts().filter(QStringLiteral("DROP TABLE")); }

    test::RecordingSession session;
    std::unique_ptr<test::CacheWorld> world;
    TfrmPurge* shown = nullptr;
    std::function<void(TfrmPurge&)> answer;
};

TEST_F(PurgeWithDialogTest, ClosingTheDialogPurgesNothing)
{
    // Everything is ticked first, so the missing drops come from closing the dialog and not from
    // an empty choice.
    answer = [](TfrmPurge& dialog) {
        dialog.SelectAll1Click();
        dialog.close();
    };
    world->cache.purgeCache(true);
    EXPECT_EQ(drops(), QStringList());
    EXPECT_EQ(world->imageChecksumResets.size(), 1);
}

TEST_F(PurgeWithDialogTest, OKPurgesTheTickedTables)
{
    answer = [](TfrmPurge& dialog) {
        // Inverting the unticked list ticks both tables; unticking row 0 then leaves just
        // Department to drop.
        dialog.InvertSelection1Click();
        dialog.findChild<QListWidget*>(QStringLiteral("chkTables"))->item(0)->setCheckState(Qt::Unchecked);
        dialog.accept();
    };
    world->cache.purgeCache(true);
    EXPECT_EQ(drops(), QStringList{"DROP TABLE [QmxSync_shop_department]"});
}

}  // namespace
}  // namespace qmx

#include "shell/frm_main.h"

#include "support/recording_prompts.h"
#include "ui/frm_options.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace qmx {
namespace {

// Answers the options dialog once it is shown modally: notes its page, then cancels it.
class OptionsDialogWatcher {
public:
    OptionsDialogWatcher()
    {
        QTimer::singleShot(0, [this] { poll(); });
    }
    std::optional<OptionsPage> shownPage;

private:
    void poll()
    {
        auto* dialog = qobject_cast<TfrmOptions*>(QApplication::activeModalWidget());
        if (!dialog) {
            QTimer::singleShot(10, [this] { poll(); });
            return;
        }
        shownPage = dialog->currentPage();
        dialog->reject();
    }
};

class FrmMainOptionsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        const QString global = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                               + QStringLiteral("/Quillmart");
        QFile::remove(QDir(global).filePath(QStringLiteral("Profiles.XML")));
        QFile::remove(QDir(global).filePath(QStringLiteral("config.xml")));
    }

    std::unique_ptr<TfrmMain> open(const QStringList& switches = {})
    {
        commandLine = std::make_unique<CommandLine>(switches);
        return std::make_unique<TfrmMain>(*commandLine, prompts);
    }

    test::RecordingPrompts prompts;
    std::unique_ptr<CommandLine> commandLine;
};

TEST_F(FrmMainOptionsTest, AFirstStartWelcomesTheUserAndOpensTheSetupPage)
{
    auto frm = open();
    OptionsDialogWatcher watcher;
    frm->showWelcomeWhenUnconfigured();
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_TRUE(prompts.shown[0].caption.startsWith(QStringLiteral("Welcome to ") + frm->GetAppName()));
    EXPECT_EQ(watcher.shownPage, OptionsPage::Setup);
}

TEST_F(FrmMainOptionsTest, AnImportStartIsNotWelcomed)
{
    auto frm = open({QStringLiteral("-import"), QStringLiteral("/nowhere/missing.credentials")});
    prompts.shown.clear();
    frm->showWelcomeWhenUnconfigured();
    EXPECT_TRUE(prompts.shown.isEmpty());
}

TEST_F(FrmMainOptionsTest, TheOptionsCommandOpensTheDialog)
{
    auto frm = open();
    auto* command = frm->findChild<QAction*>(QStringLiteral("mnuOptions"));
    ASSERT_NE(command, nullptr);
    OptionsDialogWatcher watcher;
    command->trigger();
    // Without table definitions the dialog always opens on Setup.
    EXPECT_EQ(watcher.shownPage, OptionsPage::Setup);
}

}  // namespace
}  // namespace qmx

/*
 * Drives the options dialog through a started main window: at a first start, from its command, and
 * in visits that edit its pages. The dialogs are modal, so each test prepares its answer before
 * the step that opens one, and the answer runs while that step is still waiting. The first fixture
 * writes no profile and looks only at the page shown or the prompts. The second writes a profile
 * before the start, edits through the pages, and then compares Tables.XML on disk with the
 * program's own document.
 */
#include "shell/frm_main.h"

#include "started_main_window.h"
#include "config/table_definitions.h"
#include "platform/db/command.h"
#include "shell/pos_database.h"
#include "support/modal_dialogs.h"
#include "support/recording_prompts.h"
#include "first_start.h"
#include "support/test_env.h"
#include "ui/frm_advanced_img.h"
#include "ui/frm_cmd_builder.h"
#include "ui/frm_field_mappings.h"
#include "ui/frm_image_profiles.h"
#include "ui/frm_options.h"
#include "ui/table_mapping_model.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qmx {
namespace {

// Answers the options dialog once it is shown modally: notes its page, then cancels it.
class OptionsDialogWatcher {
public:
    // Has to be created before the call that opens the dialog, since that call returns only after
    // the dialog is closed. The timers hold a pointer to the watcher, so it must stay alive until
    // the dialog has been met.
    OptionsDialogWatcher()
    {
        QTimer::singleShot(0, [this] { poll(); });
    }
    // Stays empty if no options dialog came up, and then compares unequal to every page.
    std::optional<OptionsPage> shownPage;

private:
    void poll()
    {
        // The cast gives null both when nothing is modal and when another kind of dialog is; in
        // either case the next look follows after 10 ms.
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
        // Held by the fixture, so it outlives the window that a test body keeps in a local
        // variable.
        commandLine = std::make_unique<CommandLine>(switches);
        return test::startedMainWindow(*commandLine, prompts);
    }

    test::RecordingPrompts prompts;
    std::unique_ptr<CommandLine> commandLine;
};

TEST_F(FrmMainOptionsTest, AFirstStartWelcomesTheUserAndOpensTheSetupPage)
{
    auto frm = open();
    OptionsDialogWatcher watcher;
    frm->showWelcomeWhenUnconfigured();
    // The prompts are not cleared after open(), so the count of one also says that the start
    // itself reported nothing.
    ASSERT_EQ(prompts.shown.size(), 1);
    // The version as the caption shows it, without the "v" of the status bar.
    ASSERT_FALSE(frm->version().Version.isEmpty());
    EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Welcome to ") + frm->GetAppName() + u' ' + frm->version().Version);
    EXPECT_EQ(watcher.shownPage, OptionsPage::Setup);
}

TEST_F(FrmMainOptionsTest, AnImportStartIsNotWelcomed)
{
    // The path leads to no credentials file. What the start says about that is dropped by the next
    // line, so only a welcome would be left to find.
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

QString globalSettingsDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quillmart/Qmx Sync/");
}

QString profileDir()
{
    return globalSettingsDir() + QStringLiteral("Shop C/");
}

// Read from disk at each call, so it shows what was saved and not what the program holds in
// memory.
QByteArray storedTables()
{
    QFile file(profileDir() + QStringLiteral("Tables.XML"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the user does on the pages of one visit of the options dialog.
struct VisitCase {
    // Becomes part of the test name, so it has to be unique and made of letters, digits or
    // underscores.
    std::string label;
    bool mapping;  // a new source for the price mapping on Field Mappings
    bool command;  // a command added to the item table there
    bool image;    // a new width for an image profile on Image Profiles
    bool ok;       // else Cancel
};

// GoogleTest finds this by its name and signature and prints the label where it would otherwise
// dump the bytes of the struct.
void PrintTo(const VisitCase& c, std::ostream* os)
{
    *os << c.label;
}

// The profile "Shop C" with an item table and an image table in a real Tables.XML and the
// item table in its embedded POS database.
class OptionsVisitTest : public ::testing::TestWithParam<VisitCase> {
protected:
    // The files come first because the window reads them as it starts; the check of the profile
    // name stops a test that came up on another one. The prompts are cleared last, so a visit
    // begins with none.
    void SetUp() override
    {
        QDir(profileDir()).removeRecursively();
        test::writeFile(globalSettingsDir(), QStringLiteral("Profiles.XML"),
                        "<PROFILES CURRENT=\"Shop C\"><PROFILE NAME=\"Shop C\"/></PROFILES>");
        test::writeFile(profileDir(), QStringLiteral("Tables.XML"),
                        "<TABLES VERSION=\"11\" MTIME=\"1700000000\" EDITIONCODE=\"RMSSO\">"
                        "<TABLE NAME=\"Item\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE><PRIMARYKEY>id</PRIMARYKEY>"
                        "</DEFINITION><MAPPINGS><MAPPING TARGET=\"id\">Item.ID</MAPPING>"
                        "<MAPPING TARGET=\"price\">Item.Price</MAPPING></MAPPINGS></TABLE>"
                        "<TABLE NAME=\"ProductImages\" TYPE=\"IMAGE\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE>"
                        "<PROFILE NAME=\"Back\" PREFIX=\"back\" MAXWIDTH=\"450\" MAXHEIGHT=\"370\">"
                        "<DIRECTORY SOURCE=\"CUSTOM\">/pics/back/</DIRECTORY></PROFILE></DEFINITION></TABLE></TABLES>");
        frm = test::startedMainWindow(commandLine, prompts);
        ASSERT_EQ(frm->currentProfileName(), QStringLiteral("Shop C"));
        db::Command command(frm->posDatabase()->DBConnection());
        command.setText(QStringLiteral("CREATE TABLE IF NOT EXISTS Item (ID INTEGER, Price REAL, Cost REAL)"));
        command.execute();
        prompts.shown.clear();
    }
    void TearDown() override
    {
        frm.reset();
        test::emptyFolder(globalSettingsDir());
        // Belongs with emptying the folder: otherwise the next start would look for the database
        // file it remembers.
        test::forgetWorkedPosFile();
    }

    // Runs the user's steps in the options dialog as the Configuration command opens it.
    void visit(std::function<void(TfrmOptions&)> steps)
    {
        // Tells a dialog that never opened from one whose steps ran.
        bool shown = false;
        test::answerNextDialog<TfrmOptions>([&](TfrmOptions& dialog) {
            shown = true;
            // The steps have to close the dialog themselves, as nothing after them does and the
            // trigger below waits for it.
            steps(dialog);
        });
        frm->findChild<QAction*>(QStringLiteral("mnuOptions"))->trigger();
        ASSERT_TRUE(shown);
    }

    // The page is brought up before it is looked up. The reference belongs to the dialog and is
    // good only as long as that lives.
    static FieldMappingsPage& mappingsPage(TfrmOptions& dialog)
    {
        dialog.showPage(OptionsPage::FieldMappings);
        return *dialog.findChild<FieldMappingsPage*>();
    }
    static void select(FieldMappingsPage& page, const char* target)
    {
        // The static cast holds only while the tree shows this model directly; a proxy model in
        // between would break it.
        const auto* model = static_cast<const TableMappingModel*>(page.tree()->model());
        const QModelIndex table = model->findTable(QStringLiteral("Item"));
        // A null target selects the row of the table itself, which is what adding a command needs;
        // otherwise the mapping with that target is selected.
        page.tree()->setCurrentIndex(target ? model->findMapping(table, QLatin1String(target)) : table);
    }
    static void editMapping(TfrmOptions& dialog, const QString& source)
    {
        FieldMappingsPage& page = mappingsPage(dialog);
        select(page, "price");
        // Prepared before EditFieldMapping() opens the dialog. The source is captured by value, so
        // the answer does not depend on the caller's string.
        test::answerNextDialog<TfrmWebField>([source](TfrmWebField& field) {
            auto* advanced = field.findChild<QPushButton*>(QStringLiteral("btnAdvancedMode"));
            if (!advanced->isHidden())
                advanced->click();
            field.findChild<QPlainTextEdit*>(QStringLiteral("txtFieldSource"))->setPlainText(source);
            field.accept();
        });
        page.EditFieldMapping();
    }
    static void addCommand(TfrmOptions& dialog)
    {
        FieldMappingsPage& page = mappingsPage(dialog);
        select(page, nullptr);
        test::answerNextDialog<TfrmCmdBuilder>([](TfrmCmdBuilder& builder) {
            QTest::mouseClick(builder.findChild<QPushButton*>(QStringLiteral("btnAddCommand")), Qt::LeftButton);
            // Index 0 is the command just added, because the item table in SetUp() has none of its
            // own.
            builder.sqlMemo(0)->setPlainText(QStringLiteral("DELETE FROM Item WHERE ID < 0"));
            QTest::mouseClick(builder.findChild<QPushButton*>(QStringLiteral("btnSave")), Qt::LeftButton);
        });
        page.Commands1Click();
    }
    static void widenImages(TfrmOptions& dialog)
    {
        dialog.showPage(OptionsPage::Images);
        auto* page = dialog.findChild<ImageProfilesPageWidget*>();
        // SetUp() defines a single profile, "Back", with a width of 450, so the new width of 500
        // is a real change.
        page->list()->setCurrentItem(page->list()->topLevelItem(0));
        test::answerNextDialog<TfrmAdvancedImg>([](TfrmAdvancedImg& profile) {
            profile.findChild<QSpinBox*>(QStringLiteral("intWidth"))->setValue(500);
            QTest::mouseClick(profile.findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
        });
        QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("btnEdit")), Qt::LeftButton);
    }
    static void close(TfrmOptions& dialog, bool ok)
    {
        QTest::mouseClick(dialog.findChild<QPushButton*>(QLatin1String(ok ? "OKBtn" : "CancelBtn")), Qt::LeftButton);
    }

    CommandLine commandLine{QStringList()};
    test::RecordingPrompts prompts;
    std::unique_ptr<TfrmMain> frm;
};

// The expected values leave c.ok out on purpose: an edit made on a page is stored when its own
// dialog is accepted, and Cancel does not take it back. Comparing with the flags also checks the
// reverse, that an edit not made does not turn up in the file.
TEST_P(OptionsVisitTest, EveryPagesEditIsOnDiskWhateverClosesTheDialog)
{
    const VisitCase& c = GetParam();
    visit([&c](TfrmOptions& dialog) {
        if (c.mapping)
            editMapping(dialog, QStringLiteral("Item.Cost"));
        if (c.command)
            addCommand(dialog);
        if (c.image)
            widenImages(dialog);
        close(dialog, c.ok);
    });
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.value(0).text.toStdString();
    const QByteArray stored = storedTables();
    EXPECT_EQ(stored.contains(">Item.Cost</MAPPING>"), c.mapping) << stored.constData();
    // The "<" typed in the command is stored escaped, as XML text requires.
    EXPECT_EQ(stored.contains(">DELETE FROM Item WHERE ID &lt; 0</COMMAND>"), c.command) << stored.constData();
    EXPECT_EQ(stored.contains("MAXWIDTH=\"500\""), c.image) << stored.constData();
    // The program's document is the one on disk.
    const QString memory = frm->tables()->TableXML().toString();
    EXPECT_EQ(memory.contains(QStringLiteral(">Item.Cost</MAPPING>")), c.mapping);
    EXPECT_EQ(memory.contains(QStringLiteral("MAXWIDTH=\"500\"")), c.image);
}

// Every choice of the three edits, each closed with OK and with Cancel.
std::vector<VisitCase> everyVisit()
{
    std::vector<VisitCase> visits;
    // Each bit of the number stands for one edit. 5 is binary 101, so it sets mapping and image
    // and gives "MappingImageOk" and "MappingImageCancel". 0 is left out as a visit without edits,
    // which makes 7 choices with two endings each, 14 visits.
    for (int edits = 1; edits < 8; ++edits) {
        for (bool ok : {true, false}) {
            const bool mapping = (edits & 1) != 0;
            const bool command = (edits & 2) != 0;
            const bool image = (edits & 4) != 0;
            visits.push_back({std::string(mapping ? "Mapping" : "") + (command ? "Command" : "")
                                  + (image ? "Image" : "") + (ok ? "Ok" : "Cancel"),
                              mapping, command, image, ok});
        }
    }
    return visits;
}

// Names each test by its label instead of its index, so a failure tells which edits were made.
INSTANTIATE_TEST_SUITE_P(OneVisit, OptionsVisitTest, ::testing::ValuesIn(everyVisit()),
                         [](const auto& info) { return info.param.label; });

// Runs once, outside the list of visits, although the fixture takes a parameter; GetParam() must
// therefore not be called here.
TEST_F(OptionsVisitTest, ATablesFileChangedByAnotherProgramIsKeptAndReadAgain)
{
    const QByteArray elsewhere = "<TABLES VERSION=\"11\" MTIME=\"1700000001\" EDITIONCODE=\"RMSSO\">"
                                 "<TABLE NAME=\"Other\"/></TABLES>";
    visit([&elsewhere](TfrmOptions& dialog) {
        editMapping(dialog, QStringLiteral("Item.Cost"));
        // Written between the two edits, so the second one meets a file that is no longer the one
        // the program read.
        test::writeFile(profileDir(), QStringLiteral("Tables.XML"), elsewhere);
        widenImages(dialog);
        close(dialog, true);
    });
    EXPECT_EQ(storedTables(), elsewhere);
    ASSERT_FALSE(prompts.shown.isEmpty());
    EXPECT_TRUE(prompts.shown[0].text.contains(QStringLiteral("changed on disk")));
    // The program has to give up its own edit and take over the other document: the mapping is
    // gone from memory and the table "Other" is there.
    EXPECT_FALSE(frm->tables()->TableXML().toString().contains(QStringLiteral("Item.Cost")));
    EXPECT_TRUE(frm->tables()->TableXML().toString().contains(QStringLiteral("\"Other\"")));
}

}  // namespace
}  // namespace qmx

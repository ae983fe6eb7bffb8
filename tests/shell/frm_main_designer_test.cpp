// The table designer as the main window opens it: its command, the remote field catalogue from
// the program folder, and what reaches Tables.XML once the window closes.
#include "shell/frm_main.h"

#include "started_main_window.h"
#include "config/table_definitions.h"
#include "foundation/controls/smart_list_view.h"
#include "platform/db/command.h"
#include "platform/known_folders.h"
#include "shell/pos_database.h"
#include "support/modal_dialogs.h"
#include "support/recording_prompts.h"
#include "support/test_env.h"
#include "ui/frm_datasources.h"
#include "ui/frm_field_mappings.h"
#include "ui/frm_table_wizard.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeView>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace qmx {
namespace {

// The fixed MTIME serves as a marker: the tests take its disappearance from the file as the sign
// of a save.
const QByteArray kTables =
    "<TABLES VERSION=\"11\" MTIME=\"1700000000\" EDITIONCODE=\"RMSSO\">"
    "<TABLE NAME=\"Item\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE></DEFINITION>"
    "<MAPPINGS><MAPPING TARGET=\"price\">Item.Price</MAPPING></MAPPINGS></TABLE></TABLES>";

QString globalSettingsDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quillmart/Qmx Sync/");
}

QString profileDir()
{
    return globalSettingsDir() + QStringLiteral("Shop D/");
}

QString catalogue()
{
    return QDir(programFolder()).filePath(QStringLiteral("fielddefs.xml"));
}

// A file that cannot be opened reads as empty bytes, the same as an empty file.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives bare file names, so callers put profileDir() in front before they open or remove one.
QStringList backups()
{
    return QDir(profileDir()).entryList({QStringLiteral("Tables*BAK-*")}, QDir::Files);
}

// Loading the profile may already have normalised Tables.XML, with a backup: the state the
// designer starts from, its backups removed.
QByteArray tablesAtOpen()
{
    for (const QString& backup : backups())
        QFile::remove(profileDir() + backup);
    return readBytes(profileDir() + QStringLiteral("Tables.XML"));
}

class FrmMainDesignerTest : public ::testing::Test {
protected:
    // The catalogue lies in the program's folder, which every test process shares; CTest runs
    // these tests side by side.
    void SetUp() override { ASSERT_TRUE(catalogueLock.lock()) << "cannot lock " << catalogue().toStdString(); }

    // The window is destroyed before the folders it works in are removed. The catalogue is deleted
    // while the lock is still held, since the lock is a member and is released only when the
    // fixture itself is destroyed.
    void TearDown() override
    {
        frm.reset();
        QFile::remove(catalogue());
        QDir global(globalSettingsDir());
        for (const QString& name : global.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            QDir(global.filePath(name)).removeRecursively();
        for (const QString& name : global.entryList(QDir::Files))
            QFile::remove(global.filePath(name));
    }

    // The profile "Shop D" with its table definitions and, when given, its account options.
    void open(const QByteArray& options = {}, const QByteArray& tables = kTables)
    {
        // Some tests call open() once per case, so the window of the case before has to be gone
        // before its profile folder is removed.
        frm.reset();
        QDir(profileDir()).removeRecursively();
        test::writeFile(globalSettingsDir(), QStringLiteral("Profiles.XML"),
                        "<PROFILES CURRENT=\"Shop D\"><PROFILE NAME=\"Shop D\"/></PROFILES>");
        test::writeFile(profileDir(), QStringLiteral("Tables.XML"), tables);
        // Empty options leave StoreConfig.XML out altogether, which is how a test gets a profile
        // without an account document.
        if (!options.isEmpty())
            test::writeFile(profileDir(), QStringLiteral("StoreConfig.XML"),
                            "<ACCOUNT ID=\"a1\"><OPTIONS>" + options + "</OPTIONS></ACCOUNT>");
        // The profile files have to be in place by now, because the program starts on them here.
        frm = test::startedMainWindow(commandLine, prompts);
        ASSERT_EQ(frm->currentProfileName(), QStringLiteral("Shop D"));
        // Drops what the start itself reported, so that the tests can count the prompts their own
        // steps cause.
        prompts.shown.clear();
        db::Command command(frm->posDatabase()->DBConnection());
        // Cost is unused by the stored mapping; it is the column a test switches the price mapping
        // to.
        command.setText(QStringLiteral("CREATE TABLE IF NOT EXISTS Item (ID INTEGER, Price REAL, Cost REAL)"));
        command.execute();
    }
    QAction* command() const { return frm->findChild<QAction*>(QStringLiteral("ConfigureDataSources1")); }

    // Members are destroyed in reverse order, so the window goes before the prompts and the
    // command line it was started with.
    CommandLine commandLine{QStringList()};
    QLockFile catalogueLock{catalogue() + QStringLiteral(".lock")};
    test::RecordingPrompts prompts;
    std::unique_ptr<TfrmMain> frm;
};

// The command shows only when the option is there and TRUE. A missing document, a missing option
// and FALSE all hide it, yet the action stays in the menu in each case.
TEST_F(FrmMainDesignerTest, TheCommandShowsInTheFileMenuAsTheAccountAllows)
{
    const struct {
        const char* label;
        QByteArray options;
        bool visible;
    } cases[] = {
        {"no account document", {}, false},
        {"allowed", "<OPTION NAME=\"AllowDatasourceConfig\" VALUE=\"TRUE\"/>", true},
        {"refused", "<OPTION NAME=\"AllowDatasourceConfig\" VALUE=\"FALSE\"/>", false},
        {"other options only", "<OPTION NAME=\"MaxImageProfiles\" VALUE=\"3\"/>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        open(c.options);
        QAction* item = command();
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), QStringLiteral("Configure Data Sources.."));
        // isVisible() of an action is its own setting, so the menu need not be open for this
        // check.
        EXPECT_EQ(item->isVisible(), c.visible);
        // Takes the first menu of the bar as the file menu, so a menu put before it would break
        // this line.
        QMenu* file = frm->menuBar()->actions().first()->menu();
        EXPECT_TRUE(file->actions().contains(item));
    }
}

// One test for the missing and the present catalogue: both use the one program folder.
TEST_F(FrmMainDesignerTest, WithTheCatalogueTablesXMLIsSavedOnCloseOnlyAfterAnEditAndNeverOverAChangedFile)
{
    // The first part runs without a catalogue: the command has to answer with one prompt that
    // names the file, and must leave Tables.XML alone and make no backup.
    QFile::remove(catalogue());
    open();
    // Read after open(), as the start may have rewritten the file. The call also clears the
    // backups, so any found later come from the steps of the test.
    QByteArray atOpen = tablesAtOpen();
    command()->trigger();
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Quillmart Commerce - Data source Configuration"));
    EXPECT_TRUE(prompts.shown[0].text.contains(QStringLiteral("fielddefs.xml"))) << prompts.shown[0].text.toStdString();
    EXPECT_EQ(readBytes(profileDir() + QStringLiteral("Tables.XML")), atOpen);
    EXPECT_TRUE(backups().isEmpty());

    const struct {
        const char* label;
        bool edit;
        bool changeOnDisk;
        bool saved;
    } cases[] = {
        {"edited", true, false, true},
        {"only looked at", false, false, false},
        {"edited, file changed meanwhile", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        open();
        // A catalogue that names no tables is enough for the window to open.
        test::writeFile(programFolder(), QStringLiteral("fielddefs.xml"), "<TABLES/>");
        atOpen = tablesAtOpen();
        // The later checks and the replacement below rest on this marker, so the case stops here
        // if the start has already changed it.
        ASSERT_TRUE(atOpen.contains("MTIME=\"1700000000\""));
        // Works on a copy, so atOpen keeps the original. The two differ only in the last digit of
        // MTIME, 1700000000 against 1700000001, which is enough to count as a changed file.
        const QByteArray changedMeanwhile = QByteArray(atOpen).replace("1700000000", "1700000001");
        bool shown = false;
        // Prepared before the command is triggered, because the steps run while the window is open
        // and the trigger returns only once it has closed.
        test::answerNextDialog<TfrmDatasources>([&](TfrmDatasources& window) {
            shown = true;
            if (c.edit) {
                // The table has to be selected first, as the mapping list shows the mappings of
                // the current table; row 0 is then the price mapping.
                window.tableTree()->setCurrentIndex(window.tableTree()->model()->index(0, 0));
                window.mappingList()->setCurrentIndex(window.mappingList()->model()->index(0, 0));
                // The answer for the inner dialog has to be ready before the Return key opens it.
                test::answerNextDialog<TfrmWebField>([](TfrmWebField& dialog) {
                    // The stored column opens on the column list; the new source is typed.
                    auto* advanced = dialog.findChild<QPushButton*>(QStringLiteral("btnAdvancedMode"));
                    // isHidden() looks at the button's own state and not at its parents, so the
                    // click is left out only when the dialog itself has hidden the button.
                    if (!advanced->isHidden())
                        advanced->click();
                    dialog.findChild<QPlainTextEdit*>(QStringLiteral("txtFieldSource"))->setPlainText(QStringLiteral("Item.Cost"));
                    dialog.accept();
                });
                QTest::keyClick(window.mappingList(), Qt::Key_Return);
            }
            // Comes after the edit and before the window closes, so the other version reaches the
            // disk between the program's reading of the file and its attempt to save.
            if (c.changeOnDisk)
                test::writeFile(profileDir(), QStringLiteral("Tables.XML"), changedMeanwhile);
            window.findChild<QAction*>(QStringLiteral("Exit1"))->trigger();
        });
        command()->trigger();
        ASSERT_TRUE(shown);

        const QByteArray stored = readBytes(profileDir() + QStringLiteral("Tables.XML"));
        // Memory has to agree with the disk: an edit that could not be saved must not live on in
        // the program's own document either.
        const bool programHasEdit = frm->tables()->TableXML().toString().contains(QStringLiteral("Item.Cost"));
        EXPECT_EQ(programHasEdit, c.saved);
        if (c.saved) {
            EXPECT_TRUE(stored.contains(">Item.Cost</MAPPING>")) << stored.constData();
            EXPECT_FALSE(stored.contains("MTIME=\"1700000000\""));
            const QStringList kept = backups();
            // One save makes one backup, and it holds the file as it was before the edit.
            ASSERT_EQ(kept.size(), 1);
            EXPECT_EQ(readBytes(profileDir() + kept[0]), atOpen);
            EXPECT_TRUE(prompts.shown.isEmpty());
        } else {
            // Without a save the file keeps whatever was written last: the other program's version
            // if there was one, else the state at opening.
            EXPECT_EQ(stored, c.changeOnDisk ? changedMeanwhile : atOpen);
            EXPECT_TRUE(backups().isEmpty());
        }
        if (c.changeOnDisk) {
            ASSERT_EQ(prompts.shown.size(), 1);
            EXPECT_TRUE(prompts.shown[0].text.contains(QStringLiteral("changed on disk")));
        }
    }
}

// The catalogue the build puts beside the program: the window opens on it and shows the type
// and description of the remote fields it names.
TEST_F(FrmMainDesignerTest, TheCatalogueBesideTheBuiltProgramOpensTheWindowWithItsFields)
{
    // QMX_SYNC_BINARY is the path of the built program, so this test needs the build to have
    // placed the catalogue in the same folder.
    const QString shipped =
        QDir(QFileInfo(QStringLiteral(QMX_SYNC_BINARY)).absolutePath()).filePath(QStringLiteral("fielddefs.xml"));
    ASSERT_TRUE(QFileInfo::exists(shipped)) << shipped.toStdString();
    // The first target is described in the catalogue and the second is not, so the rows show both
    // outcomes.
    open({}, "<TABLES VERSION=\"11\" MTIME=\"1700000000\" EDITIONCODE=\"RMSSO\">"
             "<TABLE NAME=\"Customer\"><DEFINITION><PRIMARYTABLE>Customer</PRIMARYTABLE></DEFINITION><MAPPINGS>"
             "<MAPPING TARGET=\"customer_username\">Customer.EMail</MAPPING>"
             "<MAPPING TARGET=\"customer_shoesize\">Customer.Size</MAPPING></MAPPINGS></TABLE></TABLES>");
    // QFile::copy() does not overwrite, so a catalogue left in place would make the copy fail.
    QFile::remove(catalogue());
    ASSERT_TRUE(QFile::copy(shipped, catalogue()));
    QStringList rows;
    test::answerNextDialog<TfrmDatasources>([&](TfrmDatasources& window) {
        window.tableTree()->setCurrentIndex(window.tableTree()->model()->index(0, 0));
        const QAbstractItemModel* mappings = window.mappingList()->model();
        // Collected while the window is open, since the model belongs to it. The bars keep empty
        // cells visible: the unknown field has no description, so its row ends in "Unknown|".
        for (int row = 0; row < mappings->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < mappings->columnCount(); ++column)
                cells << mappings->index(row, column).data().toString();
            rows << cells.join(u'|');
        }
        window.findChild<QAction*>(QStringLiteral("Exit1"))->trigger();
    });
    command()->trigger();
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.value(0).text.toStdString();
    EXPECT_EQ(rows, (QStringList{
                        "customer_username|Customer.EMail|Text|Name the customer logs in with on the web store",
                        "customer_shoesize|Customer.Size|Unknown|",
                    }));
}

// The wizard runs inside the designer window, so its result passes through two closings: finishing
// the wizard changes the document, and leaving the designer writes it to disk. A cancelled wizard
// must leave the file byte for byte as it was, without a backup.
TEST_F(FrmMainDesignerTest, ConfigureRunsTheTableWizardAndOnlyAFinishedOneIsSavedOnClose)
{
    const struct {
        const char* label;
        bool finish;
    } cases[] = {{"cancelled", false}, {"finished on another primary table", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        open();
        // open() creates only Item, so the second table the wizard can choose is added here for
        // each case.
        db::Command create(frm->posDatabase()->DBConnection());
        create.setText(QStringLiteral("CREATE TABLE IF NOT EXISTS Product (ID INTEGER)"));
        create.execute();
        // A primary table without rows makes the wizard ask whether to go on.
        create.setText(QStringLiteral("INSERT INTO Product (ID) VALUES (1)"));
        create.execute();
        test::writeFile(programFolder(), QStringLiteral("fielddefs.xml"), "<TABLES/>");
        const QByteArray atOpen = tablesAtOpen();
        bool wizardShown = false;
        test::answerNextDialog<TfrmDatasources>([&](TfrmDatasources& window) {
            test::answerNextDialog<TfrmTableWizard>([&](TfrmTableWizard& wizard) {
                wizardShown = true;
                if (!c.finish) {
                    wizard.findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
                    // Ends only the wizard's steps; the designer's steps go on below and close the
                    // window.
                    return;
                }
                auto* primary = wizard.findChild<QComboBox*>(QStringLiteral("cmbPrimarySourceTable"));
                primary->setCurrentIndex(primary->findText(QStringLiteral("Product")));
                auto* finish = wizard.findChild<QPushButton*>(QStringLiteral("btnFinish"));
                // Presses Next until Finish is offered. The limit of five keeps a page that
                // refuses to advance from looping forever; the check below then reports the first
                // prompt, if there was one.
                for (int page = 0; page < 5 && !finish->isVisibleTo(&wizard); ++page)
                    wizard.findChild<QPushButton*>(QStringLiteral("btnNext"))->click();
                ASSERT_TRUE(finish->isVisibleTo(&wizard)) << prompts.shown.value(0).text.toStdString();
                finish->click();
            });
            // The action works on the current table, so one is selected before the action is
            // expected to be enabled.
            window.tableTree()->setCurrentIndex(window.tableTree()->model()->index(0, 0));
            auto* configure = window.tableTree()->findChild<QAction*>(QStringLiteral("ConfigureTable"));
            ASSERT_TRUE(configure->isEnabled());
            configure->trigger();
            window.findChild<QAction*>(QStringLiteral("Exit1"))->trigger();
        });
        command()->trigger();
        ASSERT_TRUE(wizardShown);
        EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.value(0).text.toStdString();

        const QByteArray stored = readBytes(profileDir() + QStringLiteral("Tables.XML"));
        if (c.finish) {
            EXPECT_TRUE(stored.contains("<PRIMARYTABLE>Product</PRIMARYTABLE>")) << stored.constData();
            EXPECT_FALSE(stored.contains("MTIME=\"1700000000\""));
            const QStringList kept = backups();
            ASSERT_EQ(kept.size(), 1);
            EXPECT_EQ(readBytes(profileDir() + kept[0]), atOpen);
        } else {
            EXPECT_EQ(stored, atOpen);
            EXPECT_TRUE(backups().isEmpty());
        }
    }
}

}  // namespace
}  // namespace qmx

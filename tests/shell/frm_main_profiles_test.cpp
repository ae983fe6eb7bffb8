// The profile dialogs as the main window opens them, on its real profile loader, documents and
// embedded POS database.
#include "shell/frm_main.h"

#include "started_main_window.h"
#include "common/xml_helpers.h"
#include "config/account_data.h"
#include "config/program_settings.h"
#include "config/table_definitions.h"
#include "config/table_document.h"
#include "config/webstore_profiles.h"
#include "dao/dao_base.h"
#include "foundation/controls/smart_list_view.h"
#include "foundation/log_types.h"
#include "platform/db/command.h"
#include "platform/qt_printers.h"
#include "platform/registry.h"
#include "shell/pos_database.h"
#include "support/modal_dialogs.h"
#include "support/recording_prompts.h"
#include "first_start.h"
#include "support/test_env.h"
#include "sync/cache_tables.h"
#include "sync/webstore_client.h"
#include "ui/frm_profile_manager.h"
#include "ui/frm_image_profiles.h"
#include "ui/frm_options.h"
#include "ui/frm_profile_properties.h"
#include "ui/frm_select_edition.h"
#include "ui/frm_support_uploader.h"
#include "webstore/reference_web_store.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <algorithm>
#include <gtest/gtest.h>

namespace qmx {
namespace {

// The path ends with a slash, so callers append a file or profile name directly. The fixture's
// TearDown empties this folder, and a test that needs its own Profiles.XML writes it here before
// the window starts.
QString globalSettingsDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quillmart/Qmx Sync/");
}

// A file that is absent or cannot be opened reads as an empty array, the same as an empty file. A
// check that some text is not contained therefore also holds when there is no file.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The button is looked up by object name, not by caption. The ASSERT needs a void function and
// leaves only this helper, so after a failure the calling steps run on with the button not
// pressed.
void click(QWidget& dialog, const char* button)
{
    auto* found = dialog.findChild<QPushButton*>(QLatin1String(button));
    ASSERT_NE(found, nullptr) << button;
    QTest::mouseClick(found, Qt::LeftButton);
}

// Selects the manager's row of that profile.
void selectRow(TfrmProfileManager& manager, const QString& name)
{
    auto* list = manager.findChild<QTreeWidget*>(QStringLiteral("lstProfiles"));
    // Bold marks the loaded profile through the font and not the text, so its row matches by plain
    // name too. Requiring exactly one match makes a missing or doubled row fail here instead of
    // selecting nothing or an arbitrary one.
    const QList<QTreeWidgetItem*> rows = list->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(rows.size(), 1) << name.toStdString();
    list->setCurrentItem(rows.first());
}

// Returns the profile names in list order, with " *" after a name shown in bold. With Default
// loaded and Shop B beside it the result is "Default *", "Shop B", so one comparison covers names,
// order and the loaded mark.
QStringList rows(TfrmProfileManager& manager)
{
    auto* list = manager.findChild<QTreeWidget*>(QStringLiteral("lstProfiles"));
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out.append(list->topLevelItem(i)->text(0) + (list->topLevelItem(i)->font(0).bold() ? QStringLiteral(" *") : QString()));
    return out;
}

class FrmMainProfilesTest : public ::testing::Test {
protected:
    // The window is destroyed first, so it is gone before its settings folder is emptied. The
    // steps can be repeated: resetting an empty pointer does nothing, which the last test uses by
    // calling this between its cases.
    void TearDown() override
    {
        frm.reset();
        test::emptyFolder(globalSettingsDir());
        test::forgetWorkedPosFile();
    }

    // Settings files have to be written before this call, because the window reads them as it
    // starts. Prompts recorded during the start are dropped, so a later count such as one shown
    // message covers only what the test itself caused.
    void open()
    {
        frm = test::startedMainWindow(commandLine, prompts);
        prompts.shown.clear();
    }
    void trigger(const char* action)
    {
        auto* found = frm->profilesMenu()->findChild<QAction*>(QLatin1String(action));
        ASSERT_NE(found, nullptr) << action;
        // Triggering a disabled action does nothing in Qt, so without this check a disabled entry
        // would look like a command that ran without effect.
        ASSERT_TRUE(found->isEnabled());
        found->trigger();
    }
    // The manager as the menu opens it, answered by the user's steps.
    void manage(std::function<void(TfrmProfileManager&)> steps)
    {
        // The steps are registered before the action is triggered, because the manager is modal
        // and the trigger returns only once it has closed. Locals that the steps capture by
        // reference are therefore still alive when used and filled in when manage returns.
        test::answerNextDialog<TfrmProfileManager>(std::move(steps));
        trigger("ProfileManagement1");
    }
    // Only checkable entries count as profiles, which leaves out commands such as the one that
    // opens the manager. The loaded profile's check mark becomes " *", the same notation that
    // rows() uses, so menu and manager can be compared with similar lists.
    QStringList menuProfiles() const
    {
        QStringList out;
        for (QAction* action : frm->profilesMenu()->actions()) {
            if (action->isCheckable())
                out << action->text() + (action->isChecked() ? QStringLiteral(" *") : QString());
        }
        return out;
    }
    // Collects the text at index 2 of the sub-items of the error rows. A row with fewer sub-items
    // gives an empty string instead of an out-of-range access.
    QStringList redLines() const
    {
        QStringList out;
        for (const ListViewRow& row : frm->sysLog().rows()) {
            // Red lines show the error image.
            if (row.imageIndex == 2)
                out << row.subItems.value(2);
        }
        return out;
    }

    CommandLine commandLine{QStringList()};
    test::RecordingPrompts prompts;
    // Declared last so that it is destroyed first: the command line and the prompts handed to the
    // window outlive it even if TearDown has not reset it.
    std::unique_ptr<TfrmMain> frm;
};

// One window goes through three visits to the manager: add a profile, load another, delete the
// first. Each visit builds on the state the previous one left, so the order of the blocks matters.
TEST_F(FrmMainProfilesTest, TheManagerAddsLoadsAndDeletesProfilesOnDisk)
{
    test::writeFile(globalSettingsDir(), QStringLiteral("Profiles.XML"),
                    "<PROFILES CURRENT=\"Default\"><PROFILE NAME=\"Default\"/><PROFILE NAME=\"Shop B\"/></PROFILES>");
    open();
    QStringList shownRows;
    // Starts as true, the opposite of what is expected, so the check after the dialog also fails
    // if the steps did not run at all.
    bool loadEnabledWithoutSelection = true;
    manage([&](TfrmProfileManager& manager) {
        EXPECT_EQ(manager.windowTitle(), QStringLiteral("WebStore Profile Manager"));
        shownRows = rows(manager);
        loadEnabledWithoutSelection = manager.findChild<QPushButton*>(QStringLiteral("btnSwitchprofile"))->isEnabled();
        // The name is queued before the click because the prompt that asks for it comes up while
        // the click is being handled.
        prompts.answers = {QStringLiteral("Shop New")};
        click(manager, "Button1");
    });
    EXPECT_EQ(shownRows, (QStringList{"Default *", "Shop B"}));
    EXPECT_FALSE(loadEnabledWithoutSelection);
    // Added and loaded at once, with its folder and its own cache tables.
    EXPECT_EQ(frm->currentProfileName(), QStringLiteral("Shop New"));
    EXPECT_TRUE(QFileInfo(globalSettingsDir() + QStringLiteral("Shop New")).isDir());
    EXPECT_TRUE(readBytes(globalSettingsDir() + QStringLiteral("Profiles.XML")).contains("NAME=\"Shop New\""));
    EXPECT_EQ(menuProfiles(), (QStringList{"Default", "Shop B", "Shop New *"}));
    // The new profile gets its table definitions from here. The cache table name is built from the
    // profile and the table: "Shop New" becomes shopnew and Item becomes item, giving
    // qmx_shopnew_item.
    frm->tables()->SetTableXML(parseXmlBytes("<TABLES VERSION=\"11\"><TABLE NAME=\"Item\" CHECKSUMFIELD=\"Checksum\"/>"
                                             "</TABLES>",
                                             QStringLiteral("tables")));
    const QDomElement item = getTableDefinition(frm->tables()->TableXML(), QStringLiteral("Item"));
    EXPECT_EQ(frm->cacheTables()->GetCacheTableName(QStringLiteral("Item")), QStringLiteral("qmx_shopnew_item"));
    EXPECT_TRUE(frm->cacheTables()->CreateCacheTable(item, false, false));
    EXPECT_TRUE(frm->DAO()->tableExists(QStringLiteral("qmx_shopnew_item")));
    // The table must belong to the new profile alone. Finding qmx_default_item here would mean the
    // cache was still being named for the profile loaded at the start.
    EXPECT_FALSE(frm->DAO()->tableExists(QStringLiteral("qmx_default_item")));

    // Load Profile closes the manager, and the window loads the selected profile.
    manage([&](TfrmProfileManager& manager) {
        selectRow(manager, QStringLiteral("Shop B"));
        click(manager, "btnSwitchprofile");
    });
    EXPECT_EQ(frm->currentProfileName(), QStringLiteral("Shop B"));

    // Deleting the profile: the folder goes, and so does its entry in the list and the menu.
    QStringList rowsAfterDelete;
    manage([&](TfrmProfileManager& manager) {
        selectRow(manager, QStringLiteral("Shop New"));
        // The reply is queued for the confirmation that the delete button raises. The check on the
        // number of questions after the dialog makes sure that it was asked exactly once.
        prompts.replies = {PromptAnswer::Yes};
        click(manager, "btnDeleteProfile");
        rowsAfterDelete = rows(manager);
        click(manager, "Button3");
    });
    EXPECT_EQ(prompts.questions.size(), 1);
    EXPECT_EQ(rowsAfterDelete, (QStringList{"Default", "Shop B *"}));
    EXPECT_FALSE(QFileInfo::exists(globalSettingsDir() + QStringLiteral("Shop New")));
    EXPECT_FALSE(readBytes(globalSettingsDir() + QStringLiteral("Profiles.XML")).contains("Shop New"));
    EXPECT_EQ(menuProfiles(), (QStringList{"Default", "Shop B *"}));
    EXPECT_EQ(frm->currentProfileName(), QStringLiteral("Shop B"));
}

TEST_F(FrmMainProfilesTest, ARunInProgressKeepsTheManagerClosed)
{
    open();
    frm->SetSyncInProgress(true);
    bool managerShown = false;
    // This guards against a hang. If the manager did open, its modal loop would run the timer,
    // which notes the fact and rejects the dialog; otherwise the trigger would not return.
    QTimer::singleShot(0, frm.get(), [&managerShown] {
        if (auto* manager = qobject_cast<TfrmProfileManager*>(QApplication::activeModalWidget())) {
            managerShown = true;
            manager->reject();
        }
    });
    trigger("ProfileManagement1");
    // When no manager opens, the timer is still pending after the trigger. Running the events now
    // lets it fire while managerShown, which it holds by reference, still exists.
    QCoreApplication::processEvents();
    EXPECT_FALSE(managerShown);
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("Cannot switch profiles during Synchronization. Wait for "
                                                    "Synchronization to complete then try again."));
    frm->SetSyncInProgress(false);
}

// The full stop moves to the next profile in the list and the comma back to the previous one.
// Starting from Shop A, a switch that slipped through during the run would show at once as a
// different current profile.
TEST_F(FrmMainProfilesTest, TheProfileKeysSwitchOnlyWhileNoRunIsInProgress)
{
    test::writeFile(globalSettingsDir(), QStringLiteral("Profiles.XML"),
                    "<PROFILES CURRENT=\"Shop A\"><PROFILE NAME=\"Shop A\"/><PROFILE NAME=\"Shop B\"/></PROFILES>");
    open();
    ASSERT_EQ(frm->currentProfileName(), QStringLiteral("Shop A"));
    frm->SetSyncInProgress(true);
    for (char key : {'.', ','}) {
        // Cleared for each key, so the count of one proves that this key press raised its own
        // message. The count is asserted because the next line reads the first entry.
        prompts.shown.clear();
        QTest::keyClick(frm.get(), key);
        EXPECT_EQ(frm->currentProfileName(), QStringLiteral("Shop A")) << key;
        ASSERT_EQ(prompts.shown.size(), 1) << key;
        EXPECT_EQ(prompts.shown[0].text, QStringLiteral("Cannot switch profiles during Synchronization. Wait for "
                                                        "Synchronization to complete then try again."));
    }
    frm->SetSyncInProgress(false);
    prompts.shown.clear();
    QTest::keyClick(frm.get(), '.');
    EXPECT_EQ(frm->currentProfileName(), QStringLiteral("Shop B"));
    QTest::keyClick(frm.get(), ',');
    EXPECT_EQ(frm->currentProfileName(), QStringLiteral("Shop A"));
    EXPECT_TRUE(prompts.shown.isEmpty());
}

// Shop B is both loaded and selected for deletion. The window has to move to Default before the
// folder goes, so that it is not left working on a profile that no longer exists.
TEST_F(FrmMainProfilesTest, DeletingTheLoadedProfileLoadsDefaultFirst)
{
    test::writeFile(globalSettingsDir(), QStringLiteral("Profiles.XML"),
                    "<PROFILES CURRENT=\"Shop B\"><PROFILE NAME=\"Default\"/><PROFILE NAME=\"Shop B\"/></PROFILES>");
    open();
    ASSERT_EQ(frm->currentProfileName(), QStringLiteral("Shop B"));
    manage([&](TfrmProfileManager& manager) {
        selectRow(manager, QStringLiteral("Shop B"));
        prompts.replies = {PromptAnswer::Yes};
        click(manager, "btnDeleteProfile");
        click(manager, "Button3");
    });
    EXPECT_EQ(frm->currentProfileName(), QStringLiteral("Default"));
    EXPECT_FALSE(QFileInfo::exists(globalSettingsDir() + QStringLiteral("Shop B")));
    // The test wrote Default only as an entry in the list, without a folder. Once it is the loaded
    // profile, its folder has to be there as well.
    EXPECT_TRUE(QFileInfo(globalSettingsDir() + QStringLiteral("Default")).isDir());
    EXPECT_EQ(menuProfiles(), QStringList{"Default *"});
}

TEST_F(FrmMainProfilesTest, ANameThatCannotNameAFolderIsRefusedWithNothingCreated)
{
    open();
    // Folder and list are recorded after the start, so files that the start itself creates are not
    // mistaken for traces of a refused name.
    const QStringList before = QDir(globalSettingsDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const QByteArray list = readBytes(globalSettingsDir() + QStringLiteral("Profiles.XML"));
    // The cases are a path leading out of the settings folder, a name with a separator, the parent
    // folder itself, an empty name, and 300 characters, which is more than the 255 that common
    // file systems allow for one name.
    for (const QString& name : {QStringLiteral("../x"), QStringLiteral("a/b"), QStringLiteral(".."), QString(),
                                QString(300, QLatin1Char('n'))}) {
        SCOPED_TRACE(name.left(20).toStdString());
        prompts.shown.clear();
        bool stayedOpen = false;
        manage([&](TfrmProfileManager& manager) {
            prompts.answers = {name};
            click(manager, "Button1");
            // A refusal has to leave the manager open for another try. Its visibility is read
            // before the next click closes it and checked once the dialog is gone.
            stayedOpen = manager.isVisible();
            click(manager, "Button3");
        });
        EXPECT_TRUE(stayedOpen);
        ASSERT_EQ(prompts.shown.size(), 1);
        EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Add WebStore Profile"));
        EXPECT_TRUE(prompts.shown[0].text.contains(QStringLiteral("cannot name a profile folder")));
    }
    EXPECT_EQ(QDir(globalSettingsDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    // This target lies outside the folder listed above: from Quillmart/Qmx Sync it resolves to
    // Quillmart/x. The comparison of listings could not notice it, so it is checked separately.
    EXPECT_FALSE(QFileInfo::exists(QDir(globalSettingsDir()).filePath(QStringLiteral("../x"))));
    EXPECT_EQ(readBytes(globalSettingsDir() + QStringLiteral("Profiles.XML")), list);
    EXPECT_EQ(frm->currentProfileName(), QStringLiteral("Default"));
}

// A profile with table definitions of edition RMSSO, a lookup property over a table of the POS
// database, and fresh factory defaults (so that nothing is downloaded).
class ProfileSettingsTest : public FrmMainProfilesTest {
protected:
    // The profile list, the definitions and the factory defaults are all on disk before the window
    // opens. The SQL table comes afterwards because it needs the window's POS connection, yet
    // still before a test opens the dialog that looks values up in it.
    void SetUp() override
    {
        test::writeFile(globalSettingsDir(), QStringLiteral("Profiles.XML"),
                        "<PROFILES CURRENT=\"Shop N\"><PROFILE NAME=\"Shop N\"/></PROFILES>");
        // PriceLevel stores 9 on purpose, while PriceLevels receives only the keys 1 and 2, so the
        // lookup begins without a matching choice. The CategoryID mapping is there to show what
        // web navigation does to category links.
        test::writeFile(profileDir(), QStringLiteral("Tables.XML"),
                        "<TABLES VERSION=\"11\" MTIME=\"1700000000\" EDITIONCODE=\"RMSSO\">"
                        "<TABLE NAME=\"Item\"><MAPPINGS><MAPPING TARGET=\"category_link\">CategoryID</MAPPING>"
                        "</MAPPINGS></TABLE><TABLE NAME=\"Department\"/>"
                        "<PROPERTIES><PROPERTY NAME=\"StoreID\">1</PROPERTY><PROPERTY NAME=\"PriceLevel\">"
                        "<LOOKUP>SELECT ID AS key, Name AS value FROM PriceLevels</LOOKUP><VALUE>9</VALUE></PROPERTY>"
                        "</PROPERTIES></TABLES>");
        test::writeFile(factoryDefaults(), QStringLiteral("RMSSO-tables.xml"), "<TABLES/>");
        // For web navigation this document brings in Quillmart_WebDepartment and takes Department
        // out through ENABLED="REMOVE". Applied to the tables Item and Department, it leaves Item
        // and Quillmart_WebDepartment.
        writeNavigation("<NAVIGATIONS><NAVIGATION TYPE=\"WEB\"><TABLE NAME=\"Quillmart_WebDepartment\"/>"
                        "<TABLE NAME=\"Department\" ENABLED=\"REMOVE\"/></NAVIGATION></NAVIGATIONS>");
        open();
        ASSERT_EQ(frm->currentProfileName(), QStringLiteral("Shop N"));
        db::Command command(frm->posDatabase()->DBConnection());
        for (const char* sql : {"CREATE TABLE PriceLevels (ID INTEGER, Name TEXT)",
                                "INSERT INTO PriceLevels VALUES (1, 'Retail'), (2, 'Trade')"}) {
            command.setText(QString::fromLatin1(sql));
            command.execute();
        }
    }

    static QString profileDir() { return globalSettingsDir() + QStringLiteral("Shop N/"); }
    // Unlike profileDir(), this path has no trailing slash, so a caller that appends a file name
    // has to add one.
    static QString factoryDefaults() { return profileDir() + QStringLiteral("FactoryDefaults"); }
    // A test may call this again after SetUp to replace the document, because it is read when the
    // profile settings are saved and not just at the start.
    static void writeNavigation(const QByteArray& content)
    {
        test::writeFile(factoryDefaults(), QStringLiteral("RMSSO-navigation.xml"), content);
    }
    // Walks the definitions held in memory, not the file, so a test can tell apart what the window
    // uses and what was saved. Only TABLE elements directly below the root count, in document
    // order.
    QStringList tableNames() const
    {
        QStringList names;
        for (QDomElement t = frm->tables()->TableXML().documentElement().firstChildElement(QStringLiteral("TABLE"));
             !t.isNull(); t = t.nextSiblingElement(QStringLiteral("TABLE")))
            names.append(t.attribute(QStringLiteral("NAME")));
        return names;
    }
};

TEST_F(ProfileSettingsTest, WebNavigationAndALookedUpValueAreSavedForTheProfile)
{
    QStringList gridNames;
    QStringList lookupShown;
    int lookupSelected = 0;
    bool lookupVisible = false;
    test::answerNextDialog<TfrmProfileProperties>([&](TfrmProfileProperties& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Current Profile Settings"));
        EXPECT_TRUE(dialog.ProfileNavigationIsConfigurable());
        EXPECT_TRUE(dialog.ProfilePropertiesConfigurable());
        auto* grid = dialog.findChild<QTableWidget*>(QStringLiteral("TableProps"));
        for (int row = 0; row < grid->rowCount(); ++row)
            gridNames << grid->item(row, 0)->text() + QLatin1Char('=') + grid->item(row, 1)->text();
        // Row 1 is PriceLevel and column 1 its value. Making that cell current brings up the combo
        // box with the looked-up choices, so this has to come before the combo box is read.
        grid->setCurrentCell(1, 1);
        auto* lookup = dialog.findChild<QComboBox*>(QStringLiteral("cmbPropertyValues"));
        lookupVisible = lookup->isVisible();
        for (int i = 0; i < lookup->count(); ++i)
            lookupShown << lookup->itemText(i);
        lookupSelected = lookup->currentIndex();
        // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the
        // signal is sent by hand. Index 1 is Trade with the key 2, and it is the key that gets
        // saved, as <VALUE>2</VALUE>.
        Q_EMIT lookup->activated(1);
        // Index 1 selects web navigation, which the saved profile list records as
        // WEBNAVIGATION="1".
        dialog.findChild<QComboBox*>(QStringLiteral("cmbNavigationSetting"))->setCurrentIndex(1);
        click(dialog, "btnSaveProfile");
    });
    trigger("ProfileSettings1");

    EXPECT_EQ(gridNames, (QStringList{"STOREID=1", "PRICELEVEL=9"}));
    EXPECT_TRUE(lookupVisible);
    // Only the values show; the stored 9 is none of the keys.
    EXPECT_EQ(lookupShown, (QStringList{"Retail", "Trade"}));
    EXPECT_EQ(lookupSelected, -1);
    EXPECT_TRUE(prompts.shown.isEmpty());

    EXPECT_EQ(tableNames(), (QStringList{"Item", "Quillmart_WebDepartment"}));
    const QByteArray saved = readBytes(profileDir() + QStringLiteral("Tables.XML"));
    EXPECT_TRUE(saved.contains("Quillmart_WebDepartment"));
    EXPECT_TRUE(saved.contains("<VALUE>2</VALUE>")) << saved.constData();
    // Switching the navigation also rewrites the category link: the Item mapping that read
    // CategoryID now names WebCategoryID, in line with the department table that replaced
    // Department.
    EXPECT_TRUE(saved.contains(">WebCategoryID</MAPPING>"));
    EXPECT_TRUE(readBytes(globalSettingsDir() + QStringLiteral("Profiles.XML")).contains("WEBNAVIGATION=\"1\""));
    EXPECT_EQ(frm->settings()->Setting().DepartmentTableName, QStringLiteral("Quillmart_WebDepartment"));
}

TEST_F(ProfileSettingsTest, ANavigationDocumentThatDoesNotParseKeepsTheTablesAndSaysSo)
{
    // The text breaks off with both elements still open, so it is not well-formed XML. It replaces
    // the valid document from SetUp after the window has started, and the failure therefore
    // appears on saving.
    writeNavigation("<NAVIGATIONS><NAVIGATION TYPE=\"WEB\">");
    const QByteArray before = readBytes(profileDir() + QStringLiteral("Tables.XML"));
    test::answerNextDialog<TfrmProfileProperties>([&](TfrmProfileProperties& dialog) {
        dialog.findChild<QComboBox*>(QStringLiteral("cmbNavigationSetting"))->setCurrentIndex(1);
        click(dialog, "btnSaveProfile");
    });
    trigger("ProfileSettings1");
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].kind, PromptKind::Error);
    EXPECT_TRUE(prompts.shown[0].text.contains(QStringLiteral("RMSSO-navigation.xml could not be read")));
    // A failed change must not be applied in part. The file is unchanged byte for byte, the tables
    // in memory are the old ones, the profile carries no navigation mark, and the department
    // setting still names Department.
    EXPECT_EQ(readBytes(profileDir() + QStringLiteral("Tables.XML")), before);
    EXPECT_EQ(tableNames(), (QStringList{"Item", "Department"}));
    EXPECT_FALSE(readBytes(globalSettingsDir() + QStringLiteral("Profiles.XML")).contains("WEBNAVIGATION"));
    EXPECT_EQ(frm->settings()->Setting().DepartmentTableName, QStringLiteral("Department"));
}

TEST_F(ProfileSettingsTest, AnEmptyValueIsAskedForAndTheDialogStaysOpen)
{
    bool stayedOpen = false;
    test::answerNextDialog<TfrmProfileProperties>([&](TfrmProfileProperties& dialog) {
        // Two spaces stand for the empty value, so text made only of blanks has to count as
        // missing. Row 0 is StoreID, which the message names in the grid's upper-case form.
        dialog.findChild<QTableWidget*>(QStringLiteral("TableProps"))->item(0, 1)->setText(QStringLiteral("  "));
        click(dialog, "btnSaveProfile");
        stayedOpen = dialog.isVisible();
        // The refused save leaves the dialog open, so the steps have to close it themselves for
        // the trigger to return.
        click(dialog, "btnCancel");
    });
    trigger("ProfileSettings1");
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Property Value Required"));
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("Please provide a value for the STOREID property"));
}

// A run asked for while a table property has no value: the profile settings open for it.
class EmptyPropertyRunTest : public ProfileSettingsTest {
protected:
    void SetUp() override
    {
        ProfileSettingsTest::SetUp();
        // A QDomElement is a handle on a shared node, so the attributes set here reach the loaded
        // profile list without being written back. UpdateSettings then makes the settings follow
        // them.
        QDomElement profile = frm->profiles()->eleCurrentSyncProfile();
        profile.setAttribute(QStringLiteral("USERNAME"), QStringLiteral("shop-owner"));
        profile.setAttribute(QStringLiteral("PASSWORD"), QStringLiteral("s3cret"));
        frm->settings()->UpdateSettings(true);
        QDomElement storeId = frm->tables()->TableXML().documentElement().firstChildElement(QStringLiteral("PROPERTIES"))
                                  .firstChildElement(QStringLiteral("PROPERTY"));
        // The first PROPERTY is StoreID, and its only child is the text 1. Removing that node
        // leaves the property present but without a value, and LoadTableProperties has to read the
        // definitions again for the change to count.
        storeId.removeChild(storeId.firstChild());
        frm->tables()->LoadTableProperties();
        prompts.shown.clear();
    }
    void TearDown() override
    {
        // Only one of the tests writes this key, but it is removed after each of them, so a
        // picture folder set by one cannot affect the next.
        RegistryKey(RegistryRoot::CurrentUser, kPictureKey).remove();
        ProfileSettingsTest::TearDown();
    }
    // The synchronisation as the Synchronize command starts it.
    void synchronize()
    {
        frm->PerformSyncronization(TSyncCommandList(TSyncCommands::syncTables), false, 0, std::nullopt, true);
    }

    const QString kPictureKey = QStringLiteral("SOFTWARE\\Quillmart Limited\\Kex");
};

// Two things follow in order: a message that properties are missing, then the profile settings.
// Cancelling them leaves StoreID empty, so the run must not have been marked as in progress.
TEST_F(EmptyPropertyRunTest, TheProfileSettingsOpenAndTheRunWaitsForTheValue)
{
    bool shown = false;
    test::answerNextDialog<TfrmProfileProperties>([&](TfrmProfileProperties& dialog) {
        shown = true;
        click(dialog, "btnCancel");
    });
    synchronize();
    EXPECT_TRUE(shown);
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("Unable to Synchronize as one or more properties are not yet "
                                                    "populated. Click OK to open the Profile Properties for this "
                                                    "WebStore."));
    EXPECT_FALSE(frm->GetSyncInProgress());
}

TEST_F(EmptyPropertyRunTest, ARunSeesAPictureFolderChangedSinceTheLastOne)
{
    // The image profile's folder is the POS product's, as the registry names it.
    QDomDocument tables = frm->tables()->TableXML();
    QDomDocument images;
    images.setContent(QStringLiteral("<TABLE NAME=\"ProductImages\" TYPE=\"IMAGE\"><DEFINITION><PROFILE NAME=\"Main\">"
                                     "<DIRECTORY SOURCE=\"RMSSO\"/></PROFILE></DEFINITION></TABLE>"));
    // A node belongs to the document that created it, so it is imported before it is appended. The
    // copy of the document shares its nodes with the window's definitions, which is how the image
    // table becomes visible to the options dialog.
    tables.documentElement().appendChild(tables.importNode(images.documentElement(), true));
    // The folder the image page shows; the dialog closes with OK (which reads the settings
    // again) or Cancel.
    const auto pictureFolder = [this](bool ok = false) {
        QString folder;
        test::answerNextDialog<TfrmOptions>([&folder, ok](TfrmOptions& dialog) {
            dialog.showPage(OptionsPage::Images);
            // The folder is read before the dialog closes. A visit that ends with OK therefore
            // still returns the folder from before the settings are read again, and only the next
            // visit can show the new one.
            folder = dialog.findChild<ImageProfilesPageWidget*>()->list()->topLevelItem(0)->text(4);
            if (ok)
                QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("OKBtn")), Qt::LeftButton);
            else
                dialog.reject();
        });
        frm->ShowConfig(-1);
        return folder;
    };
    // Creates the folder and enters its full path in the registry. The sync writes the value out,
    // so that the program finds it when it reads the key through an object of its own.
    const auto pointTo = [this](const QString& name) {
        const QString folder = QDir(test::testHome()).filePath(name);
        ASSERT_TRUE(QDir().mkpath(folder));
        RegistryKey key(RegistryRoot::CurrentUser, kPictureKey);
        ASSERT_TRUE(key.create());
        key.writeString(QStringLiteral("RMSSOCustomPictureDir"), folder);
        ASSERT_TRUE(key.sync());
    };
    pointTo(QStringLiteral("PicsBefore"));
    EXPECT_EQ(pictureFolder(), QStringLiteral("PicsBefore"));
    pointTo(QStringLiteral("PicsAfter"));
    // Until a run starts or the settings are read again the folder found first holds.
    EXPECT_EQ(pictureFolder(), QStringLiteral("PicsBefore"));
    // This visit still shows PicsBefore, because its OK takes effect only after the folder was
    // read. The visit after it shows PicsAfter.
    EXPECT_EQ(pictureFolder(true), QStringLiteral("PicsBefore"));
    EXPECT_EQ(pictureFolder(), QStringLiteral("PicsAfter"));

    pointTo(QStringLiteral("PicsLast"));
    // StoreID is still empty, so the run opens the profile settings again and they need an answer.
    // The run goes no further, yet asking for it is enough to pick up PicsLast.
    test::answerNextDialog<TfrmProfileProperties>([](TfrmProfileProperties& dialog) { click(dialog, "btnCancel"); });
    synchronize();
    EXPECT_EQ(pictureFolder(), QStringLiteral("PicsLast"));
}

// The same profile on the reference web store, whose factory-default tables file is newer
// than the profile's copy of two hours ago.
class StaleFactoryDefaultsTest : public ProfileSettingsTest {
protected:
    // The store is started first, because its host and certificate go into the registry settings,
    // which have to be in place before the base SetUp opens the window.
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(store.start(&error)) << error.toStdString();
        store.serveFactoryDefault(QStringLiteral("RMSSO/tables.xml"), kServed);
        // The store's own certificate authority is written to a file and named in the client
        // settings, so that the client can verify the secure connection to it.
        const QString ca = test::writeFile(test::testHome(), QStringLiteral("store-ca.pem"),
                                           store.caCertificate().toPem());
        RegistryKey client(RegistryRoot::LocalMachine, WebstoreClientSettings::registryPath());
        ASSERT_TRUE(client.create());
        client.writeString(QStringLiteral("SecureFrontHost"), store.frontHost());
        client.writeString(QStringLiteral("TrustedCertificates"), ca);
        ASSERT_TRUE(client.sync());
        ProfileSettingsTest::SetUp();
        QDomElement profile = frm->profiles()->eleCurrentSyncProfile();
        profile.setAttribute(QStringLiteral("URL"), QStringLiteral("https://shop.example/"));
        frm->settings()->UpdateSettings(true);
        QFile local(factoryDefaults() + QStringLiteral("/RMSSO-tables.xml"));
        ASSERT_TRUE(local.open(QIODevice::ReadWrite));
        // The base SetUp has just written this file, so its time has to be set back afterwards:
        // 7200 seconds are two hours. Qt changes file times only on an open file, hence the open
        // before it.
        ASSERT_TRUE(local.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-7200), QFileDevice::FileModificationTime));
    }
    // The base class closes the window first, and the client settings are removed only after that.
    // The store is a member and stops later still, when the fixture itself is destroyed.
    void TearDown() override
    {
        ProfileSettingsTest::TearDown();
        RegistryKey(RegistryRoot::LocalMachine, WebstoreClientSettings::registryPath()).remove();
    }

    const QByteArray kServed = "<TABLES VERSION=\"11\"><TABLE NAME=\"Item\"/></TABLES>";
    test::ReferenceWebStore store{test::ReferenceWebStore::Options{false}};
};

TEST_F(StaleFactoryDefaultsTest, OpeningTheSettingsDownloadsThemInTheTransferWindow)
{
    QString transferCaption;
    // The transfer window is only observed: its caption is noted when it appears. The object has
    // to stay in scope until the trigger returns, and the answer registered below is meant for the
    // settings dialog that follows the download.
    const test::ShownDialogs<TfrmSupportUploader> transfer(
        [&](TfrmSupportUploader& window) { transferCaption = window.windowTitle(); });
    test::answerNextDialog<TfrmProfileProperties>([&](TfrmProfileProperties& dialog) { click(dialog, "btnCancel"); });
    trigger("ProfileSettings1");

    EXPECT_EQ(transferCaption, QStringLiteral("Downloading updates, please wait ..."));
    // The local file began as <TABLES/>, so equality with the served bytes proves that the
    // download replaced it completely. No file with the ~ suffix may be left beside it.
    EXPECT_EQ(readBytes(factoryDefaults() + QStringLiteral("/RMSSO-tables.xml")), kServed);
    EXPECT_FALSE(QFileInfo::exists(factoryDefaults() + QStringLiteral("/RMSSO-tables.xml~")));
    EXPECT_TRUE(prompts.shown.isEmpty());
}

// The plain fixture writes no Tables.XML, so there is nothing for the dialog to edit. No answer is
// registered, because a message is expected in place of the dialog.
TEST_F(FrmMainProfilesTest, WithoutTableDefinitionsTheProfileSettingsAreUnavailable)
{
    open();
    trigger("ProfileSettings1");
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Profile Settings Unavailable"));
}

// Builds one entry of the account data. The table definitions travel as Base64 inside the element,
// so their own markup does not mix with the surrounding XML, and the edition appears on both the
// entry and the definitions.
QString pushedTables(const QString& edition)
{
    const QByteArray tables = QStringLiteral("<TABLES VERSION=\"11\" MTIME=\"1700000001\" EDITIONCODE=\"%1\">"
                                             "<TABLE NAME=\"Item\"/></TABLES>")
                                  .arg(edition)
                                  .toUtf8();
    return QStringLiteral("<CONFIGURATION NAME=\"Tables.XML\" EDITIONCODE=\"%1\">%2</CONFIGURATION>")
        .arg(edition, QString::fromLatin1(tables.toBase64()));
}

TEST_F(FrmMainProfilesTest, TheEditionIsPickedInTheEditionChoice)
{
    open();
    QStringList offered;
    bool stayedOpenWithoutChoice = false;
    test::answerNextDialog<TfrmSelectEdition>([&](TfrmSelectEdition& dialog) {
        for (const QRadioButton* button : dialog.findChildren<QRadioButton*>())
            offered << button->text();
        // The first click comes with no edition selected and has to be refused with the dialog
        // left open. The second, after the radio button is set, is the one that closes it.
        click(dialog, "Button1");
        stayedOpenWithoutChoice = dialog.isVisible();
        for (QRadioButton* button : dialog.findChildren<QRadioButton*>()) {
            // The button shows the code RMS_SO with a space in place of the underscore. The
            // definitions that end up loaded keep the code itself, as the check on EDITIONCODE
            // shows.
            if (button->text() == u"RMS SO")
                QTest::mouseClick(button, Qt::LeftButton);
        }
        click(dialog, "Button1");
    });
    frm->accountData()->LoadStoreDataXML(QStringLiteral("<ACCOUNT ID=\"acct-1\">") + pushedTables(QStringLiteral("RMS")) +
                                         pushedTables(QStringLiteral("RMS_SO")) + QStringLiteral("</ACCOUNT>"));
    EXPECT_EQ(offered, (QStringList{"RMS", "RMS SO"}));
    EXPECT_TRUE(stayedOpenWithoutChoice);
    // Loading the account data may show further messages after the choice, so only a minimum is
    // required here and only the first message is compared.
    ASSERT_GE(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Invalid Edition Selection"));
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("Please select an edition"));
    EXPECT_EQ(frm->tables()->TableXML().documentElement().attribute(QStringLiteral("EDITIONCODE")),
              QStringLiteral("RMS_SO"));
    EXPECT_FALSE(frm->terminateRequested());

    // Closing the choice without an edition ends the program.
    test::answerNextDialog<TfrmSelectEdition>([](TfrmSelectEdition& dialog) { dialog.close(); });
    frm->accountData()->LoadStoreDataXML(QStringLiteral("<ACCOUNT ID=\"acct-1\">") + pushedTables(QStringLiteral("RMS")) +
                                         pushedTables(QStringLiteral("RMS_SO")) + QStringLiteral("</ACCOUNT>"));
    EXPECT_TRUE(frm->terminateRequested());
}

TEST_F(FrmMainProfilesTest, ACorruptProfileListOrProfileFolderIsReportedAndTheProgramStillStarts)
{
    // In the first case the list breaks off inside a tag. In the second the list is valid, but a
    // plain file occupies the name of the current profile's folder, so the folder cannot be
    // created.
    const struct {
        const char* label;
        QByteArray profiles;
        bool folderIsAFile;
        const char* named;  // what the red lines name
    } cases[] = {{"profile list that does not parse", "<PROFILES CURRENT=\"Shop C\"><PROFILE", false, "Profiles.XML"},
                 {"profile folder that is a file",
                  "<PROFILES CURRENT=\"Shop C\"><PROFILE NAME=\"Default\"/><PROFILE NAME=\"Shop C\"/></PROFILES>", true,
                  "Shop C"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::writeFile(globalSettingsDir(), QStringLiteral("Profiles.XML"), c.profiles);
        if (c.folderIsAFile)
            test::writeFile(globalSettingsDir(), QStringLiteral("Shop C"), "not a folder");
        open();
        // Only the name of the file or profile at fault has to appear somewhere in the red lines,
        // so their wording and number may change. The joined text is printed if the check fails.
        EXPECT_TRUE(redLines().join(u'\n').contains(QLatin1String(c.named))) << redLines().join(u'\n').toStdString();
        EXPECT_FALSE(frm->profilesMenu()->actions().isEmpty());
        EXPECT_TRUE(frm->posDatabase()->DBConnection().isOpen());
        // The file in the folder's place must survive the start with its content intact; it may be
        // neither deleted nor overwritten to make room for the folder.
        if (c.folderIsAFile)
            EXPECT_EQ(readBytes(globalSettingsDir() + QStringLiteral("Shop C")), "not a folder");
        else {
            // The unreadable list is kept in a backup; later saves within the test may add more.
            const QStringList backups = QDir(globalSettingsDir()).entryList({QStringLiteral("Profiles.BAK-*")});
            // Backups are compared by content, because their names vary and there can be several.
            // One that holds exactly the unreadable bytes is enough.
            EXPECT_TRUE(std::any_of(backups.begin(), backups.end(), [&](const QString& name) {
                return readBytes(globalSettingsDir() + name) == c.profiles;
            })) << backups.join(u' ').toStdString();
        }
        // Closes this case's window and empties the folder, so that the next case does not start
        // with its files. The framework calls TearDown once more at the end, which does no harm.
        TearDown();
    }
}

}  // namespace
}  // namespace qmx

// The main window's views and commands, driven offscreen on the real window: the summary and
// log tabs, every menu, toolbar and tray command, and the saved log.
#include "shell/frm_main.h"

#include "started_main_window.h"
#include "common/xml_ini_file.h"
#include "config/account_data.h"
#include "config/program_settings.h"
#include "config/table_definitions.h"
#include "config/webstore_profiles.h"
#include "dao/connection_session.h"
#include "dao/dao_base.h"
#include "foundation/controls/smart_list_view.h"
#include "foundation/log_types.h"
#include "platform/registry.h"
#include "shell/pos_database.h"
#include "shell/app_icons.h"
#include "shell/summary_view.h"
#include "support/modal_dialogs.h"
#include "support/recording_prompts.h"
#include "support/test_env.h"
#include "sync/webstore_client.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QTextDocument>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QToolTip>
#include <QtTest/QTest>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

namespace qmx {
namespace {

// Computes the path the tests share with the window under test: profile files are written here
// before a start and TearDown clears them afterwards. QStandardPaths gives the location without
// creating it, so nothing here guarantees that the directory exists.
QString globalSettingsDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quillmart/Qmx Sync");
}

// Takes the place of the desktop's browser.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Addresses in the order they were opened. The tests compare the size as well as the content,
    // so a page opened twice fails just as one not opened at all.
    QList<QUrl> urls;
public Q_SLOTS:
    // QDesktopServices calls this slot by its name, given as "open" in setUrlHandler, so renaming
    // it or changing its parameter breaks the connection without a compile error.
    void open(const QUrl& url) { urls << url; }
};

// Compares the raw action text, so a mnemonic ampersand or trailing dots must be part of the
// argument, as in "Help Topics...". The first match wins. A missing item gives null, which callers
// here dereference at once, so a renamed caption stops the test run rather than failing one check.
QAction* menuItem(const QMenu* menu, const QString& text)
{
    for (QAction* item : menu->actions())
        if (item->text() == text)
            return item;
    return nullptr;
}

// Hidden actions are listed too, because QMenu::actions() does not filter by visibility, and a
// separator becomes "-". The expected lists therefore pin down order, separators and commands that
// are present but not shown.
QStringList itemTexts(const QMenu* menu)
{
    QStringList out;
    for (const QAction* item : menu->actions())
        out << (item->isSeparator() ? QStringLiteral("-") : item->text());
    return out;
}

// One table for each outcome the summary has to tell apart: Item succeeded, Customer failed,
// Secret is hidden and Basket is disabled. Two rows should result. Item stands before Customer
// here so that the sorted order differs from the document order, and the MTIME of 1000 reappears
// in the status bar in development mode.
const QString kStatistics = QStringLiteral(
    "<TABLES VERSION=\"11\" MTIME=\"1000\" LASTSYNCTIME=\"12/16/2026 9:30:00 AM\">"
    "<TABLE NAME=\"Item\"><STATISTICS RECORDTOTAL=\"120\" RECORDADDED=\"3\" RECORDUPDATED=\"0\" RECORDREMOVED=\"0\" "
    "LASTSYNCTIME=\"12/16/2026 9:30:00 AM\">Uploaded</STATISTICS></TABLE>"
    "<TABLE NAME=\"Customer\"><STATISTICS SUCCESSFUL=\"FALSE\">E1351 : refused</STATISTICS></TABLE>"
    "<TABLE NAME=\"Secret\" HIDDEN=\"TRUE\"/><TABLE NAME=\"Basket\" ENABLED=\"FALSE\"/></TABLES>");

// Shared ground for the window tests. The windows are locals of the test bodies, so they are
// destroyed before TearDown deletes their files and before the prompts and command line they were
// started with go away.
class FrmMainViewsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Files outlive a single test, so whatever is left here would become the starting state of
        // the next one. Profile folders are recognised by the "Shop " prefix, which means a new
        // test has to name its profile that way or its folder stays behind.
        QDir global(globalSettingsDir());
        for (const QString& name : global.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (name.startsWith(QLatin1String("Shop ")))
                QDir(global.filePath(name)).removeRecursively();
        QFile::remove(global.filePath(QStringLiteral("Profiles.XML")));
        QFile::remove(global.filePath(QStringLiteral("config.xml")));
        // Every start installs the program tables in the embedded mirror.
        QFile::remove(global.filePath(QStringLiteral("PosMirror.sqlite")));
    }

    // Replaces the fixture's command line and so destroys the one an earlier window was given. A
    // test that opens two windows must let the first go before it calls this again, which is why
    // such tests use a block or a loop body.
    std::unique_ptr<TfrmMain> open(const QStringList& switches = {})
    {
        commandLine = std::make_unique<CommandLine>(switches);
        return test::startedMainWindow(*commandLine, prompts);
    }

    // A profile whose table definitions already hold the outcome of earlier runs.
    std::unique_ptr<TfrmMain> openWithStatistics(const QStringList& switches = {})
    {
        // Both files have to be in place before open(), since the tests expect the profile and its
        // statistics to be there as soon as the window has started. The folder name must equal the
        // profile name for Tables.XML to belong to it.
        test::writeFile(globalSettingsDir(), QStringLiteral("Profiles.XML"),
                        "<PROFILES CURRENT=\"Shop S\"><PROFILE NAME=\"Shop S\"/></PROFILES>");
        test::writeFile(globalSettingsDir() + QStringLiteral("/Shop S"), QStringLiteral("Tables.XML"), kStatistics.toUtf8());
        return open(switches);
    }

    // Picks the message out of each log row: sub-item 2, which is column 3 of the tree because the
    // caption takes column 0. QList::value() yields an empty string for a shorter row instead of
    // running out of range.
    static QStringList messages(const TSmartListView& view)
    {
        QStringList out;
        for (const ListViewRow& row : view.rows())
            out << row.subItems.value(2);
        return out;
    }

    // Finds a button by its object name but returns the toolbar action that carries it. Visibility
    // in a QToolBar belongs to the action, and QAction::isVisible() can be asked without showing
    // the window, while a child widget of an unshown window reports itself as not visible.
    static QAction* toolbarButton(const TfrmMain& frm, const QString& name)
    {
        const auto* toolbar = frm.findChild<QToolBar*>(QStringLiteral("tlbMain"));
        for (QAction* action : toolbar->actions())
            if (QWidget* widget = toolbar->widgetForAction(action); widget && widget->objectName() == name)
                return action;
        return nullptr;
    }

    // Relies on the order of the status bar's labels: the first holds the synchronization text,
    // the second the profile name, which the development mode test reads with index 1. Inserting a
    // label in front would shift both.
    static QString statusText(const TfrmMain& frm)
    {
        return frm.statusBar()->findChildren<QLabel*>().value(0)->text();
    }

    // Records what the window and the log view would have asked or told the user, so a test can
    // check both the wording and that nothing was shown.
    test::RecordingPrompts prompts;
    std::unique_ptr<CommandLine> commandLine;
};

TEST_F(FrmMainViewsTest, TheMenusHoldTheirCommandsInOrder)
{
    auto frm = open();
    QStringList titles;
    for (const QAction* menu : frm->menuBar()->actions())
        titles << menu->text();
    EXPECT_EQ(titles, (QStringList{"&File", "View", "&Webstore", "&Tools", "&Help"}));

    // The menus are found by object name, so these names are part of what the tests depend on. The
    // Webstore and Help menus are reached by their position in the bar instead, which the title
    // check above has just confirmed.
    const auto menu = [&frm](const char* name) { return frm->findChild<QMenu*>(QLatin1String(name)); };
    // "Configure Data Sources.." is listed but shown only when the account allows it.
    EXPECT_EQ(itemTexts(menu("mnuFile")),
              (QStringList{"Configuration...", "Configure Data Sources..", "WebStore Profiles",
                           "Rescan Mail Templates...", "Generate Diagnostic Info...", "E&xit"}));
    EXPECT_FALSE(menu("mnuFile")->actions().at(1)->isVisible());
    EXPECT_EQ(menu("mnuFile")->actions().at(2)->menu(), frm->profilesMenu());
    EXPECT_EQ(itemTexts(menu("mnuView")), (QStringList{"Summary", "Log"}));
    QMenu* webstore = frm->menuBar()->actions().at(2)->menu();
    EXPECT_EQ(itemTexts(webstore),
              (QStringList{"&Synchronize WebStore...", "&Purge Cache Database", "&Timed Syncronization"}));
    QMenu* help = frm->menuBar()->actions().at(4)->menu();
    EXPECT_EQ(itemTexts(help), (QStringList{"Help Topics...", "&About..."}));

    // Captions beside icons on buttons of one size, each with its hint.
    const auto* toolbar = frm->findChild<QToolBar*>(QStringLiteral("tlbMain"));
    QStringList buttons;
    // Separators and other non-button entries fail the cast and are skipped. Buttons hidden in a
    // normal start, such as "LAUNCH NUKE", are still in the list, and a button without a hint
    // leaves nothing after the bar, as in "Fix &Orders|".
    for (QAction* action : toolbar->actions()) {
        const auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(action));
        if (!button)
            continue;
        buttons << button->text() + QLatin1Char('|') + button->toolTip();
        EXPECT_EQ(button->size(), QSize(110, 30)) << button->objectName().toStdString();
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    }
    EXPECT_EQ(buttons, (QStringList{"&Synchronize|Synchronize your webstore", "&Configuration|Configuration options",
                                    "Get Web Orders|Download WebOrders from your Webstore",
                                    "My WebStore|Opens your Webstore in your default browser", "Fix &Orders|",
                                    "LAUNCH NUKE|"}));
    const auto dropDown = [&frm](const char* name) {
        return itemTexts(frm->findChild<QToolButton*>(QLatin1String(name))->menu());
    };
    // Compares just the first entry of this drop-down, so entries added after it do not disturb
    // the test.
    EXPECT_EQ(dropDown("btnSynchronize").value(0), QStringLiteral("Synchronize All..."));
    EXPECT_EQ(dropDown("btnMyWebStore"), (QStringList{"Visit My WebStore", "Visit Wharfdesk"}));
}

// One start of the program with the given switches, and which commands should then be visible.
struct SwitchCase {
    const char* name;
    QStringList switches;
    bool purgeCache;
    // Expected for both the toolbar button and the item in the Tools menu, which have to agree.
    bool fixOrders;
};

// Googletest finds this overload through the argument's namespace and prints the case name in
// failure messages. Without it the parameter would be dumped as raw bytes.
void PrintTo(const SwitchCase& c, std::ostream* os)
{
    *os << c.name;
}

class FrmMainSwitchedCommands : public FrmMainViewsTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(FrmMainSwitchedCommands, ShowTheDiagnosticAndRepairCommandsOnlyWhenAsked)
{
    auto frm = open(GetParam().switches);
    EXPECT_EQ(frm->findChild<QAction*>(QStringLiteral("mnuPurge"))->isVisible(), GetParam().purgeCache);
    EXPECT_EQ(toolbarButton(*frm, QStringLiteral("btnFixOrders"))->isVisible(), GetParam().fixOrders);
    EXPECT_EQ(menuItem(frm->toolsMenu(), QStringLiteral("Fix Orders..."))->isVisible(), GetParam().fixOrders);
}

// The cases separate two rules. Purge appears for "/debug" or "/diagnose" as the first switch:
// with "autostart" in front, "/debug" no longer shows it, and neither does "-debug". Fix Orders
// appears for debug in the second position and with a dash as well, but not for "/diagnose".
INSTANTIATE_TEST_SUITE_P(
    Cases, FrmMainSwitchedCommands,
    ::testing::Values(SwitchCase{"None", {}, false, false}, SwitchCase{"SlashDebugFirst", {"/debug"}, true, true},
                      SwitchCase{"DiagnoseFirst", {"/diagnose"}, true, false},
                      SwitchCase{"DebugElsewhere", {"autostart", "/debug"}, false, true},
                      SwitchCase{"DashDebug", {"-debug"}, false, true}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

// One command and the effect that proves it ran. Either dialog or logLine is set in each case and
// the other is null, which skips that check.
struct CommandCase {
    const char* name;
    const char* command;  // a toolbar button or a menu item
    QStringList switches;
    const char* dialog;   // the class of the modal dialog the button opens, or null
    const char* logLine;  // or the line it logs
    // Starts on the profile with stored statistics instead of a bare one. The default lets the
    // cases that do not need tables leave the field out.
    bool withTables = false;
};

void PrintTo(const CommandCase& c, std::ostream* os)
{
    *os << c.name;
}

class FrmMainCommands : public FrmMainViewsTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(FrmMainCommands, DoTheirAction)
{
    const CommandCase& c = GetParam();
    auto frm = c.withTables ? openWithStatistics(c.switches) : open(c.switches);
    QString shownDialog;
    if (c.dialog) {
        // Has to be set up before the click, because a modal dialog keeps the click from returning
        // until it is closed. Rejecting it ends that wait. If no dialog comes up, shownDialog
        // stays empty and the comparison below fails.
        test::answerNextDialog<QDialog>([&shownDialog](QDialog& dialog) {
            // The meta object reports the class name with its namespace, hence expected values
            // such as "qmx::TfrmOptions". A dialog class without Q_OBJECT would report its base
            // class here.
            shownDialog = QString::fromLatin1(dialog.metaObject()->className());
            dialog.reject();
        });
    }
    // Toolbar buttons are tried first. "mnuPurge" is no button, so it falls through to the action
    // of that name.
    if (auto* button = frm->findChild<QToolButton*>(QLatin1String(c.command)))
        button->click();
    else
        frm->findChild<QAction*>(QLatin1String(c.command))->trigger();
    if (c.dialog) {
        EXPECT_EQ(shownDialog, QLatin1String(c.dialog));
    }
    // Looks for the line anywhere in the log, since the start writes lines of its own. On failure
    // the whole log is printed to show what was said instead.
    if (c.logLine) {
        EXPECT_TRUE(messages(frm->sysLog()).contains(QLatin1String(c.logLine)))
            << messages(frm->sysLog()).join(QLatin1Char('\n')).toStdString();
    }
}

// Without credentials every run is refused with its reason, so the line shows a run was asked for.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrmMainCommands,
    ::testing::Values(
        CommandCase{"SynchronizeButton", "btnSynchronize", {}, nullptr,
                    "Cannot perform synchronization - Qmx Sync credentials are incomplete !"},
        CommandCase{"GetWebOrdersButton", "btnGetOrders", {}, nullptr,
                    "Cannot perform synchronization - Qmx Sync credentials are incomplete !"},
        CommandCase{"ConfigurationButton", "btnConfiguration", {}, "qmx::TfrmOptions", nullptr},
        CommandCase{"FixOrdersButton", "btnFixOrders", {"-debug"}, "qmx::TfrmFixOrdersMain", nullptr},
        CommandCase{"PurgeCacheItem", "mnuPurge", {"/diagnose"}, "qmx::TfrmPurge", nullptr, true}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

TEST_F(FrmMainViewsTest, TheGetWebOrdersButtonFollowsTheDownloadSetting)
{
    auto frm = open();
    QDomDocument withCustomers;
    withCustomers.setContent(QStringLiteral("<TABLES VERSION=\"11\"><TABLE NAME=\"Customer\"/></TABLES>"));
    QDomDocument itemsOnly;
    itemsOnly.setContent(QStringLiteral("<TABLES VERSION=\"11\"><TABLE NAME=\"Item\"/></TABLES>"));
    // Holds the document by reference, which works because both documents are declared outside the
    // loop and outlive the cases.
    struct Case {
        const QDomDocument& tables;
        bool download;
        bool shown;
    };
    // The button needs a Customer table and the setting together. The second case takes away the
    // setting and the third takes away the table, so neither condition can be dropped unnoticed.
    for (const Case& c : {Case{withCustomers, true, true}, Case{withCustomers, false, false}, Case{itemsOnly, true, false}}) {
        frm->tables()->SetTableXML(c.tables);
        frm->IniFile()->WriteBool(QStringLiteral("Settings"), QStringLiteral("DownloadWebOrders"), c.download);
        // The window is told to take over the new state here. Tables and setting are both written
        // first, so one update covers the two.
        frm->settings()->UpdateSettings(true);
        QAction* button = toolbarButton(*frm, QStringLiteral("btnGetOrders"));
        EXPECT_EQ(button->isVisible(), c.shown);
        const QList<QAction*> actions = frm->findChild<QToolBar*>(QStringLiteral("tlbMain"))->actions();
        // The separator directly before the button belongs to it. If it did not follow the
        // button's visibility, hiding the button would leave a stray divider in the toolbar.
        const QAction* separator = actions.at(actions.indexOf(button) - 1);
        EXPECT_TRUE(separator->isSeparator());
        EXPECT_EQ(separator->isVisible(), c.shown);
    }
}

// Development mode: the button that recounts the quantities of open web orders, and the
// table definitions' MTIME beside the profile name.
TEST_F(FrmMainViewsTest, DevelopmentModeShowsTheRecountButtonAndTheTablesMTime)
{
    const auto profilePanel = [](const TfrmMain& frm) {
        return frm.statusBar()->findChildren<QLabel*>().value(1)->text();
    };
    {
        // The block ends this window before the second one starts on the same profile files and
        // replaces the command line.
        auto frm = openWithStatistics();
        EXPECT_FALSE(toolbarButton(*frm, QStringLiteral("btnDebug"))->isVisible());
        EXPECT_EQ(profilePanel(*frm), QStringLiteral("Shop S"));
    }
    auto frm = openWithStatistics({QStringLiteral("-devel")});
    EXPECT_EQ(profilePanel(*frm), QStringLiteral("Shop S (1000)"));
    QAction* nuke = toolbarButton(*frm, QStringLiteral("btnDebug"));
    ASSERT_NE(nuke, nullptr);
    EXPECT_TRUE(nuke->isVisible());
    const auto* button = qobject_cast<QToolButton*>(
        frm->findChild<QToolBar*>(QStringLiteral("tlbMain"))->widgetForAction(nuke));
    EXPECT_EQ(button->text(), QStringLiteral("LAUNCH NUKE"));

    // An item whose count is stale, with 2 of it on an order still waiting and 5 on one done.
    TQuillSyncDAOBase& dao = *frm->DAO();
    // Numbers chosen so that each wrong result is recognisable: 9 means the count was not touched,
    // 7 that both orders were added up, 5 that the finished order was taken. Only order 1, with
    // Status 0, may count, which gives 2.
    ASSERT_TRUE(dao.execute(QStringLiteral("INSERT INTO qmxKex (ItemID, UnprocessedQuantity) VALUES (7, 9)")));
    ASSERT_TRUE(dao.execute(QStringLiteral("INSERT INTO Exchange (ID, ProcessorCode, Data, Status, Comment) VALUES "
                                           "(1, 'WEB', '<ORDER/>', 0, 'W1'), (2, 'WEB', '<ORDER/>', 1, 'W2')")));
    ASSERT_TRUE(dao.execute(QStringLiteral("INSERT INTO quillmart_weborderdetail (weborderid, itemid, quantity, "
                                           "description, price) VALUES (1, 7, 2, 'Mug', 3), (2, 7, 5, 'Mug', 3)")));
    QTest::mouseClick(const_cast<QToolButton*>(button), Qt::LeftButton);
    // Reads the table back through the window's own database connection, so the check covers the
    // stored value and not something the window keeps in memory.
    const SqlRows rows = ConnectionSession(frm->posDatabase()->DBConnection())
                             .open(QStringLiteral("SELECT UnprocessedQuantity FROM qmxKex WHERE ItemID=7"), {});
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.field(0, QStringLiteral("UnprocessedQuantity")).asString(), QStringLiteral("2"));
}

// A command that should open one page, given as a function because the pages are reached in
// different ways: a menu item, a button click and a drop-down entry.
struct PageCase {
    const char* name;
    std::function<void(TfrmMain&)> command;
    const char* url;
};

void PrintTo(const PageCase& c, std::ostream* os)
{
    *os << c.name;
}

// Swaps the desktop's URL handling for a recorder while a test runs. The class carries a parameter
// for the page cases but also serves a plain TEST_F further down, which must not call GetParam().
class FrmMainWebPages : public FrmMainViewsTest, public ::testing::WithParamInterface<PageCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(client.create());
        // The host name that the help page address is built from. It is stored and synced before a
        // window is opened, so that the window finds it.
        client.writeString(QStringLiteral("SupportPortalHost"), QStringLiteral("portal.example.test"));
        ASSERT_TRUE(client.sync());
        // The file scheme is covered too, so an address that ended up as a local path would be
        // recorded rather than handed to the desktop.
        for (const char* scheme : {"http", "https", "file"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), &browser, "open");
    }
    // The handlers refer to the browser member, so they are withdrawn before it is destroyed. The
    // base class is called explicitly because this override replaces its cleanup of the profile
    // files.
    void TearDown() override
    {
        for (const char* scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
        client.remove();
        FrmMainViewsTest::TearDown();
    }
    // QDomElement is a handle to shared data, so setting the attribute changes the profile held by
    // the window itself. The address takes effect with UpdateSettings, which is why it follows.
    std::unique_ptr<TfrmMain> openOnStore(const QString& address)
    {
        auto frm = open();
        QDomElement profile = frm->profiles()->eleCurrentSyncProfile();
        profile.setAttribute(QStringLiteral("URL"), address);
        frm->settings()->UpdateSettings(true);
        return frm;
    }

    RegistryKey client{RegistryRoot::LocalMachine, WebstoreClientSettings::registryPath()};
    UrlRecorder browser;
};

TEST_P(FrmMainWebPages, OpenInTheBrowser)
{
    // As the user typed it; the settings hold it by the store-address rule.
    auto frm = openOnStore(QStringLiteral(" HTTPS://Shop.Example.com"));
    GetParam().command(*frm);
    ASSERT_EQ(browser.urls.size(), 1);
    EXPECT_EQ(browser.urls[0].toString(QUrl::FullyEncoded), QLatin1String(GetParam().url));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrmMainWebPages,
    ::testing::Values(
        PageCase{"HelpTopics",
                 [](TfrmMain& frm) {
                     menuItem(frm.menuBar()->actions().at(4)->menu(), QStringLiteral("Help Topics..."))->trigger();
                 },
                 "https://portal.example.test/support/kb/view/?kbarticle_id=15"},
        PageCase{"MyWebStoreButton",
                 [](TfrmMain& frm) { frm.findChild<QToolButton*>(QStringLiteral("btnMyWebStore"))->click(); },
                 "http://shop.example.com/store/"},
        PageCase{"VisitMyWebStore",
                 [](TfrmMain& frm) {
                     // The first drop-down entry does the same as a click on the button itself, so
                     // both cases expect the same address.
                     menuItem(frm.findChild<QMenu*>(QStringLiteral("mnuStoreButtonMenu")), QStringLiteral("Visit My WebStore"))
                         ->trigger();
                 },
                 "http://shop.example.com/store/"},
        PageCase{"VisitWharfdesk",
                 [](TfrmMain& frm) {
                     // The administration page is the store address with one more folder, so it
                     // follows the same normalised address as the store page.
                     menuItem(frm.findChild<QMenu*>(QStringLiteral("mnuStoreButtonMenu")), QStringLiteral("Visit Wharfdesk"))
                         ->trigger();
                 },
                 "http://shop.example.com/store/administration/"}),
    [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

TEST_F(FrmMainWebPages, AnAddressThatIsNoWebAddressOpensNothing)
{
    struct Case {
        QString store;
        // Left empty, the portal host written in SetUp stays in force.
        QString portal;
        bool helpTopics;  // else the store button
        // The full address after the store or portal rule was applied, since that is what the log
        // line quotes. "my shop/store/" gains a scheme but no second store folder, and the blank
        // in its host is what makes it invalid.
        QString refused;
    };
    const QList<Case> cases{
        {QStringLiteral("my shop/store/"), {}, false, QStringLiteral("http://my shop/store/")},
        // A scheme alone: the store-address rule leaves no host.
        {QStringLiteral("http://"), {}, false, QStringLiteral("http:///store/")},
        {QStringLiteral("shop.example.com/store/"), QStringLiteral("portal example"), true,
         QStringLiteral("https://portal example/support/kb/view/?kbarticle_id=15")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused.toStdString());
        if (!c.portal.isEmpty()) {
            client.writeString(QStringLiteral("SupportPortalHost"), c.portal);
            ASSERT_TRUE(client.sync());
        }
        auto frm = openOnStore(c.store);
        if (c.helpTopics)
            menuItem(frm->menuBar()->actions().at(4)->menu(), QStringLiteral("Help Topics..."))->trigger();
        else
            frm->findChild<QToolButton*>(QStringLiteral("btnMyWebStore"))->click();
        EXPECT_TRUE(browser.urls.isEmpty()) << browser.urls.value(0).toString().toStdString();
        // Index 2 is the icon that a red line gets, as the saved log test below shows, so the
        // refusal is logged as an error.
        EXPECT_EQ(frm->sysLog().rows().last().imageIndex, 2);
        EXPECT_EQ(messages(frm->sysLog()).last(),
                  QStringLiteral("\"%1\" is not a web address and was not opened").arg(c.refused));
    }
}

TEST_F(FrmMainViewsTest, TheViewItemsAndTheTabsFollowEachOther)
{
    auto frm = open();
    auto* pages = frm->findChild<QTabWidget*>(QStringLiteral("pgcMain"));
    // Fatal because the checks that follow address the two pages by index.
    ASSERT_EQ(pages->count(), 2);
    EXPECT_EQ(pages->tabText(0), QStringLiteral("Summary"));
    EXPECT_EQ(pages->tabText(1), QStringLiteral("Log"));
    EXPECT_EQ(pages->currentIndex(), 0);
    const QMenu* view = frm->findChild<QMenu*>(QStringLiteral("mnuView"));
    QAction* summary = menuItem(view, QStringLiteral("Summary"));
    QAction* log = menuItem(view, QStringLiteral("Log"));
    EXPECT_TRUE(summary->isChecked());

    log->trigger();
    EXPECT_EQ(pages->currentWidget(), &frm->sysLog());
    EXPECT_TRUE(log->isChecked());
    EXPECT_FALSE(summary->isChecked());

    // Now the other direction: the page is changed on the tab control, and the menu's check marks
    // have to follow without any menu action being triggered.
    pages->setCurrentIndex(0);
    EXPECT_TRUE(summary->isChecked());
    EXPECT_FALSE(log->isChecked());
    pages->setCurrentIndex(1);
    EXPECT_TRUE(log->isChecked());
}

TEST_F(FrmMainViewsTest, TheLogTabFollowsTheShowLogWindowSetting)
{
    auto frm = open();
    auto* pages = frm->findChild<QTabWidget*>(QStringLiteral("pgcMain"));
    // Hides the tab first and shows it again afterwards, so the second pass proves that it comes
    // back and not merely that it was there from the start.
    for (const bool shown : {false, true}) {
        frm->IniFile()->WriteBool(QStringLiteral("Settings"), QStringLiteral("ShowLogWindow"), shown);
        frm->settings()->UpdateSettings(true);
        EXPECT_EQ(pages->isTabVisible(pages->indexOf(&frm->sysLog())), shown);
    }
}

TEST_F(FrmMainViewsTest, TheSummaryShowsTheLoadedDocumentsTablesWithFailuresInBoldRed)
{
    auto frm = openWithStatistics();
    const SummaryView& summary = frm->lstSummary();
    // Sorted by name; the hidden and the disabled table have no row.
    ASSERT_EQ(summary.rowCount(), 2);
    const QTreeWidgetItem* failed = summary.topLevelItem(0);
    const QTreeWidgetItem* done = summary.topLevelItem(1);
    // The failed row carries no image index (-1) and has a third cell, "error", which the
    // successful row lacks.
    EXPECT_EQ(summary.row(0), (ListViewRow{-1, QStringLiteral("Customer"), {"E1351 : refused", "error"}}));
    // The text is put together from the statistics: the total of 120, then the 3 added. The
    // updated and removed counts are 0 and are left out, and the status text follows after two
    // blanks.
    EXPECT_EQ(summary.row(1), (ListViewRow{8, QStringLiteral("Item"), {"120 records synchronized, 3 added.  Uploaded"}}));
    EXPECT_FALSE(done->icon(0).isNull());

    for (int column = 0; column < 2; ++column) {
        EXPECT_TRUE(failed->font(column).bold());
        EXPECT_EQ(failed->foreground(column).color(), QColor(Qt::red));
        EXPECT_FALSE(done->font(column).bold());
        // NoBrush means that no colour was set on the item, so the row uses the view's own text
        // colour.
        EXPECT_EQ(done->foreground(column).style(), Qt::NoBrush);
    }
    EXPECT_TRUE(summary.lstSummaryInfoTip(failed).contains(QStringLiteral("Error while synchronizing: E1351 : refused")));
    EXPECT_TRUE(summary.lstSummaryInfoTip(done).contains(QStringLiteral("120 records in total\n3 record(s) added.\n")));

    // The status bar takes its time from LASTSYNCTIME on the root element. The trailing blank
    // belongs to the expected text.
    frm->loadSynchronizationReport(frm->tables()->TableXML().documentElement());
    EXPECT_EQ(statusText(*frm), QStringLiteral("Your WebStore was last synchronized at 12/16/2026 9:30:00 AM "));
}

TEST_F(FrmMainViewsTest, HoveringASummaryRowShowsItsTip)
{
    auto frm = openWithStatistics();
    // Row positions are taken from the laid-out view, so the window has to be on screen before
    // visualItemRect is asked.
    frm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frm.get()));
    SummaryView& summary = frm->lstSummary();
    for (int row = 0; row < summary.rowCount(); ++row) {
        const QPoint where = summary.visualItemRect(summary.topLevelItem(row)).center();
        // Sends the tooltip event directly, which avoids moving the pointer and waiting for the
        // hover delay. The same point is needed in viewport and in screen coordinates.
        QHelpEvent hover(QEvent::ToolTip, where, summary.viewport()->mapToGlobal(where));
        QApplication::sendEvent(summary.viewport(), &hover);
        EXPECT_EQ(QToolTip::text(), summary.lstSummaryInfoTip(summary.topLevelItem(row)));
    }
    // The loop ends on the Item row. This check makes sure there was real text, as the comparison
    // above would also hold if both sides were empty.
    EXPECT_TRUE(QToolTip::text().startsWith(QStringLiteral("Item\n")));
}

TEST_F(FrmMainViewsTest, TablesSentAtTheFirstLoginFillTheSummaryOnlyWhileItIsEmpty)
{
    test::writeFile(globalSettingsDir(), QStringLiteral("Profiles.XML"),
                    "<PROFILES CURRENT=\"Shop P\"><PROFILE NAME=\"Shop P\"/></PROFILES>");
    auto frm = open();
    ASSERT_EQ(frm->lstSummary().rowCount(), 0);
    // Wraps table definitions the way the account data delivers them: base64 text inside a
    // CONFIGURATION element named tables.xml.
    const auto push = [&frm](const char* tables) {
        frm->accountData()->LoadStoreDataXML(
            QStringLiteral("<ACCOUNT ID=\"acct-1\"><CONFIGURATION NAME=\"tables.xml\" EDITIONCODE=\"RMSSO\">%1"
                           "</CONFIGURATION></ACCOUNT>")
                .arg(QString::fromLatin1(QByteArray(tables).toBase64())));
    };
    const auto captions = [&frm] {
        QStringList out;
        for (const ListViewRow& row : frm->lstSummary().rows())
            out << row.caption;
        return out;
    };
    push("<TABLES VERSION=\"11\" MTIME=\"1\" EDITIONCODE=\"RMSSO\"><TABLE NAME=\"Item\"/>"
         "<TABLE NAME=\"Customer\"/></TABLES>");
    EXPECT_EQ(captions(), (QStringList{"Customer", "Item"}));
    // A later document with a higher MTIME and another table leaves the two rows as they are,
    // because the summary is no longer empty.
    push("<TABLES VERSION=\"11\" MTIME=\"2\" EDITIONCODE=\"RMSSO\"><TABLE NAME=\"Department\"/></TABLES>");
    EXPECT_EQ(captions(), (QStringList{"Customer", "Item"}));
}

TEST_F(FrmMainViewsTest, AProfileWithoutVisibleTablesSaysNothingWasSynchronized)
{
    test::writeFile(globalSettingsDir(), QStringLiteral("Profiles.XML"),
                    "<PROFILES CURRENT=\"Shop E\"><PROFILE NAME=\"Shop E\"/></PROFILES>");
    test::writeFile(globalSettingsDir() + QStringLiteral("/Shop E"), QStringLiteral("Tables.XML"),
                    "<TABLES VERSION=\"11\" MTIME=\"1\"><TABLE NAME=\"Off\" ENABLED=\"FALSE\"/></TABLES>");
    auto frm = open();
    // The one row is a notice, not a table. It has a caption and an icon but no further cells, and
    // its tip must be empty because there are no statistics to describe.
    ASSERT_EQ(frm->lstSummary().rowCount(), 1);
    EXPECT_EQ(frm->lstSummary().row(0), (ListViewRow{8, QStringLiteral("No data has been synchronized yet"), {}}));
    EXPECT_TRUE(frm->lstSummary().lstSummaryInfoTip(frm->lstSummary().topLevelItem(0)).isEmpty());
}

// A line longer than its column: the tip holds the whole text and wraps (rich text), and Copy
// Entry copies it whole.
TEST_F(FrmMainViewsTest, ALongLogLineIsReadWholeInItsTipAndCopiedWhole)
{
    auto frm = open();
    frm->resize(680, 632);
    frm->show();
    // Besides its length, the line contains "<after>" and "&". Put into rich text without
    // escaping, the first would be taken for a tag and vanish, so the comparison of the plain text
    // below would fail.
    const QString line = QStringLiteral("Last Error was: Error connecting - The call to "
                                        "https://shop.example.com/store/services/cartwire.php?session=")
                         + QString(300, QLatin1Char('x')) + QStringLiteral(" failed <after> 30 s & was not sent again");
    frm->LogNew(line, LogColor::Red);
    TSmartListView& log = frm->sysLog();
    QTreeWidgetItem* item = log.topLevelItem(log.rowCount() - 1);
    ASSERT_EQ(item->text(3), line);
    // Checks the premise of the test: if the column were wide enough for the line, the tip would
    // prove nothing.
    EXPECT_GT(log.fontMetrics().horizontalAdvance(line), log.columnWidth(3));
    const QString tip = item->toolTip(3);
    // Qt wraps a tooltip only when it is rich text, so a plain tip would run across the screen as
    // one long line.
    EXPECT_TRUE(Qt::mightBeRichText(tip)) << tip.toStdString();
    QTextDocument shown;
    shown.setHtml(tip);
    EXPECT_EQ(shown.toPlainText(), line);

    item->setSelected(true);
    for (QAction* action : log.actions())
        if (action->text() == QLatin1String("Copy Entry to Clipboard"))
            action->trigger();
    // Only the end of the copied text is compared: a tab, the whole message and a line feed. The
    // cells before it are covered by the copy test below.
    EXPECT_TRUE(QGuiApplication::clipboard()->text().endsWith(QLatin1Char('\t') + line + QLatin1Char('\n')));
}

// At the window's default width a failed table's row wraps, so its cause, which comes after
// the counts, is read whole in the row itself.
TEST_F(FrmMainViewsTest, AFailedSummaryRowKeepsItsCauseReadableAtTheDefaultWidth)
{
    test::writeFile(globalSettingsDir(), QStringLiteral("Profiles.XML"),
                    "<PROFILES CURRENT=\"Shop W\"><PROFILE NAME=\"Shop W\"/></PROFILES>");
    test::writeFile(globalSettingsDir() + QStringLiteral("/Shop W"), QStringLiteral("Tables.XML"),
                    "<TABLES VERSION=\"11\" MTIME=\"1\">"
                    "<TABLE NAME=\"Item\"><STATISTICS SUCCESSFUL=\"FALSE\" RECORDTOTAL=\"6800\" RECORDADDED=\"1200\">"
                    "UploadData(Item) failed: No reply within 90 seconds from https://shop.example.com/store/cartwire; "
                    "the store may still be running the call, and the next run settles it</STATISTICS></TABLE>"
                    "<TABLE NAME=\"Stock\"><STATISTICS RECORDTOTAL=\"20\">Uploaded</STATISTICS></TABLE></TABLES>");
    auto frm = open();
    frm->resize(680, 632);
    frm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frm.get()));
    SummaryView& summary = frm->lstSummary();
    auto* pages = frm->findChild<QTabWidget*>(QStringLiteral("pgcMain"));
    // Brings the summary to the front and lets pending layout events run, so that the column width
    // and row height measured below are those of the visible page.
    pages->setCurrentWidget(&summary);
    QCoreApplication::processEvents();
    ASSERT_EQ(summary.rowCount(), 2);
    const QTreeWidgetItem* failed = summary.topLevelItem(0);
    const QString text = failed->text(1);
    ASSERT_TRUE(text.endsWith(QStringLiteral("and the next run settles it"))) << text.toStdString();
    // Measured with the item's own font, because failed rows are bold and take more room than the
    // view's normal font.
    const QFontMetrics metrics(failed->font(1));
    ASSERT_GT(metrics.horizontalAdvance(text), summary.columnWidth(1)) << "the text is longer than its column";
    // The side margin that Qt's common style leaves around item text, counted once on the left and
    // once on the right. Without it the reference rectangle would be too wide and could wrap into
    // fewer lines than the row.
    const int margin = summary.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &summary) + 1;
    // The rectangle starts with height 0 since only its width limits the text. With word wrap,
    // boundingRect returns the height the text needs.
    const QRect wrapped =
        metrics.boundingRect(QRect(0, 0, summary.columnWidth(1) - 2 * margin, 0), Qt::TextWordWrap, text);
    const QRect row = summary.visualItemRect(failed);
    ASSERT_GE(wrapped.height(), 3 * metrics.lineSpacing()) << "the text takes three lines";
    EXPECT_GE(row.height(), wrapped.height()) << "the row holds the whole text";
}

TEST_F(FrmMainViewsTest, CopyPutsTheSelectedRowsOnTheClipboardAndDeselectsThem)
{
    auto frm = openWithStatistics();
    for (const QString& line : {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"),
                                QStringLiteral("four")})
        frm->LogNew(line, LogColor::Blue);
    TSmartListView& log = frm->sysLog();
    const int count = log.rowCount();
    // Selects three of the four new lines and leaves "four" out, so copying the whole log would be
    // noticed. With 10 rows this takes rows 6, 7 and 8.
    for (int row = count - 4; row < count - 1; ++row)
        log.topLevelItem(row)->setSelected(true);
    QAction* copyEntry = nullptr;
    for (QAction* action : log.actions())
        if (action->text() == QLatin1String("Copy Entry to Clipboard"))
            copyEntry = action;
    ASSERT_NE(copyEntry, nullptr);
    copyEntry->trigger();
    QString expected;
    // A log row has an empty caption, which is why the text starts with a tab, followed by "Local"
    // and the two remaining cells. Those are read from the view, as the middle one is not known
    // beforehand.
    for (int row = count - 4; row < count - 1; ++row)
        expected += QStringLiteral("\tLocal\t") + log.row(row).subItems[1] + QLatin1Char('\t')
                  + log.row(row).subItems[2] + QLatin1Char('\n');
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
    EXPECT_EQ(QGuiApplication::clipboard()->text().count(QLatin1Char('\n')), 3);
    EXPECT_TRUE(log.selectedItems().isEmpty());

    // The summary's own command copies its rows, the error cell included.
    SummaryView& summary = frm->lstSummary();
    summary.selectAll();
    summary.actions().at(0)->trigger();
    EXPECT_EQ(summary.actions().at(0)->text(), QStringLiteral("Copy"));
    // Cells are joined with tabs and rows end with a line feed. Item has no third cell, so its
    // line ends without a further tab.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("Customer\tE1351 : refused\terror\nItem\t120 records synchronized, 3 added.  Uploaded\n"));
    EXPECT_TRUE(summary.selectedItems().isEmpty());

    // Without a selection the clipboard keeps what it holds.
    copyEntry->trigger();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("Customer\t")));
}

TEST_F(FrmMainViewsTest, TheTrayMenuSynchronizesRestoresAndExits)
{
    auto frm = open();
    QMenu* tray = frm->trayIcon()->contextMenu();
    EXPECT_EQ(itemTexts(tray), (QStringList{"&Synchronize Now...", "Open Qmx Sync...", "&Close && Exit"}));
    EXPECT_TRUE(tray->actions().at(0)->font().bold());

    // Without credentials the manual run is refused with its reason.
    tray->actions().at(0)->trigger();
    EXPECT_TRUE(messages(frm->sysLog())
                    .contains(QStringLiteral("Cannot perform synchronization - Qmx Sync credentials are incomplete !")));

    // The window is shown and minimized first, so that the tray command has something to restore.
    // The fatal check ensures that the later result comes from the command.
    frm->show();
    frm->MinimizeApp();
    ASSERT_TRUE(frm->isMinimized());
    tray->actions().at(1)->trigger();
    EXPECT_FALSE(frm->isMinimized());
    EXPECT_TRUE(frm->isVisible());

    bool closed = false;
    QObject::connect(frm.get(), &TfrmMain::closed, [&closed] { closed = true; });
    tray->actions().at(2)->trigger();
    EXPECT_TRUE(closed);
}

TEST_F(FrmMainViewsTest, TheLogSavedAtShutDownLoadsBackIntoALogView)
{
    QList<ListViewRow> shown;
    QString path;
    {
        // Ending this block destroys the window, and the shut-down completes the log file. The
        // rows and the path are copied out beforehand because the window is gone when they are
        // needed.
        auto frm = open();
        frm->LogNew(QStringLiteral("Synchronization beginning"), LogColor::Blue);
        frm->LogNew(QStringLiteral("E1351 : refused"), LogColor::Red);
        frm->LogNew(QStringLiteral("Settings loaded/refresh"), LogColor::Green);
        frm->LogNew(QStringLiteral("Resized picture"), LogColor::Fuchsia);
        shown = frm->sysLog().rows();
        path = frm->folders().LogfileDir + frm->currentProfileName() + QStringLiteral(".log");
    }
    // A view of its own, outside any main window. It gets the same log images, so that the icon
    // indexes read from the file can be turned into pictures.
    TSmartListView view;
    view.setImageList(createLogImages(&view));
    view.setPrompts(&prompts);
    ASSERT_TRUE(view.LoadFromFile(path));
    // Every line shown before the shut-down, then the shut-down's own two.
    const QList<ListViewRow> loaded = view.rows();
    ASSERT_EQ(loaded.size(), shown.size() + 2);
    EXPECT_EQ(loaded.mid(0, shown.size()), shown);
    EXPECT_EQ(messages(view).last(), QStringLiteral("Free'ing Config file handle"));
    QList<int> icons;
    // Starts at the four lines logged above and runs to the end of the file. With 10 rows shown,
    // 12 are loaded and rows 6 to 11 are taken.
    for (const ListViewRow& row : loaded.mid(shown.size() - 4))
        icons << row.imageIndex;
    // Blue, red, green and fuchsia give icons 0, 2, 3 and 6, and the two shut-down lines both have
    // 5. The icon thus survives saving and loading along with the text.
    EXPECT_EQ(icons, (QList<int>{0, 2, 3, 6, 5, 5}));
    for (int row = 0; row < view.rowCount(); ++row)
        EXPECT_FALSE(view.topLevelItem(row)->icon(0).isNull()) << row;
    EXPECT_TRUE(prompts.shown.isEmpty());

    // With the logs folder gone the view says which file is missing and keeps its rows; the
    // next start makes the folder again and logs as before.
    const QString logs = QFileInfo(path).absolutePath();
    ASSERT_TRUE(QDir(logs).removeRecursively());
    EXPECT_FALSE(view.LoadFromFile(path));
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("File \"%1\" does not exist!").arg(QFileInfo(path).fileName()));
    // The failed load must leave the view untouched, so it may not clear its rows before it knows
    // that the file is there.
    EXPECT_EQ(view.rows(), loaded);
    auto frm = open();
    frm->LogNew(QStringLiteral("after"), LogColor::Black);
    EXPECT_EQ(messages(frm->sysLog()).last(), QStringLiteral("after"));
    EXPECT_TRUE(QFileInfo(logs).isDir());
}

}  // namespace
}  // namespace qmx

#include "frm_main_views_test.moc"

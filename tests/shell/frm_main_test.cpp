/*
 * Drives the main window through starts, profile switches, credentials imports, synchronization
 * runs and shut-downs, and checks what reaches the log, the settings files, the POS database and
 * the prompts. Files that a start must find are laid into the global settings folder before the
 * window is opened; the test then acts on it through menus, keys, events or direct calls. Boxes
 * and questions are recorded in an object shared by the fixture and the window, so a test often
 * clears that record just before the step whose boxes it counts. What the close writes can be read
 * only once the window is destroyed, hence the inner scopes and the reset pointers. The teardown
 * takes the settings files away again so that the next start begins without them.
 */
#include "shell/frm_main.h"

#include "started_main_window.h"
#include "common/keys.h"
#include "common/xml_helpers.h"
#include "config/credentials_import.h"
#include "common/xml_ini_file.h"
#include "config/program_settings.h"
#include "config/webstore_profiles.h"
#include "dao/connection_session.h"
#include "dao/dao_base.h"
#include "foundation/controls/smart_list_view.h"
#include "foundation/log_types.h"
#include "images/dir_watcher.h"
#include "platform/db/command.h"
#include "platform/db/statement.h"
#include "platform/exception.h"
#include "platform/registry.h"
#include "log_tab.h"
#include "shell/pos_database.h"
#include "shell/user_log.h"
#include "sync/cache_tables.h"
#include "sync/webstore_client.h"
#include "ui/frm_select_profile.h"
#include "support/modal_dialogs.h"
#include "support/recording_prompts.h"
#include "ui/frm_image_archiver.h"
#include "support/test_env.h"
#include "support/unprivileged_user.h"

#include <QCloseEvent>
#include <QAction>
#include <QApplication>
#include <QtTest/QTest>
#include <QtTest/qtestspontaneevent.h>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <QMenu>
#include <QMenuBar>
#include <QFile>
#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QFileInfo>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QLabel>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>
#include <algorithm>

namespace qmx {
namespace {

// The path is worked out anew at each call, so it follows the data home that is set at that
// moment. It has no slash at its end and callers add one, while GlobalSettingsDir of the window's
// folders is joined directly to a file name.
QString globalSettingsDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quillmart/Qmx Sync");
}

// A file that cannot be opened gives an empty array, the same as an empty file. A test that looks
// for a text in the result then fails on its expectation and needs no separate check for the file.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A credentials file as its producer writes it, under the program's own keys.
QString writeCredentialsFile(const QString& accountId)
{
    // The import decrypts with the keys from the registry, so the file must be encrypted under the
    // same ones. Fixed keys written here would no longer match once the registry holds others.
    const Keys keys = Keys::fromRegistry();
    // The expiry is counted in seconds since the epoch and lies 3600 seconds, one hour, ahead of
    // the call. It is computed each time because a fixed number would one day lie in the past.
    const QByteArray inner = QStringLiteral("<CREDENTIALS><VALUE NAME=\"EXPIRES\">%1</VALUE>"
                                            "<VALUE NAME=\"USERNAME\">anna</VALUE>"
                                            "<VALUE NAME=\"PASSWORD\">secret</VALUE>"
                                            "<VALUE NAME=\"DOMAIN\">shop.example.com/store/</VALUE></CREDENTIALS>")
                                 .arg(QDateTime::currentSecsSinceEpoch() + 3600)
                                 .toLatin1();
    QProcess openssl;
    // The registry holds key and IV as Base64, but openssl takes -K and -iv as hex digits, so both
    // are decoded and written out again: a key of 16 bytes becomes 32 digits. The option -A keeps
    // the Base64 output on a single line, which then goes into the XML element unbroken.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("enc"), QStringLiteral("-aes-128-cbc"), QStringLiteral("-K"),
                   QString::fromLatin1(QByteArray::fromBase64(keys.value(Keys::CredentialsFileKey).toLatin1()).toHex()),
                   QStringLiteral("-iv"),
                   QString::fromLatin1(QByteArray::fromBase64(keys.value(Keys::CredentialsFileIV).toLatin1()).toHex()),
                   QStringLiteral("-base64"), QStringLiteral("-A")});
    // EXPECT and not ASSERT, because a failing ASSERT leaves with a plain return, which does not
    // compile in a function that returns a string.
    EXPECT_TRUE(openssl.waitForStarted());
    openssl.write(inner);
    // openssl reads its input up to the end of the stream. Without closing the channel it would go
    // on waiting for more text, and waitForFinished would run into its time limit.
    openssl.closeWriteChannel();
    EXPECT_TRUE(openssl.waitForFinished());
    const QByteArray encrypted = openssl.readAllStandardOutput().trimmed();
    // The account ID stands outside the encrypted part, as an attribute of the root element. The
    // file name is the same at each call, so a test that needs two files imports the first before
    // it writes the second.
    return test::writeFile(test::testHome(), QStringLiteral("incoming.credentials"),
                           "<QMXCREDENTIALS ID=\"" + accountId.toUtf8() + "\">" + encrypted + "</QMXCREDENTIALS>");
}

// The window is a local of the test body, so it is destroyed before TearDown runs and before the
// members below go. Its shut-down can therefore still write files and record boxes, and TearDown
// then removes what the shut-down has just written.
class FrmMainTest : public ::testing::Test {
protected:
    // Each test leaves the global settings folder as it found it.
    void TearDown() override
    {
        // Profile folders are recognised by the prefix "Shop " with its blank, so a test that
        // makes a profile must name it that way: "Shop New" is removed, a folder called "Store"
        // would stay for the next test. Files in other folders, such as a mail template, are
        // removed by the tests that write them.
        QDir global(globalSettingsDir());
        for (const QString& name : global.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (name.startsWith(QLatin1String("Shop ")))
                QDir(global.filePath(name)).removeRecursively();
        }
        QFile::remove(global.filePath(QStringLiteral("Profiles.XML")));
        QFile::remove(global.filePath(QStringLiteral("config.xml")));
        // Every start installs the program tables in the embedded mirror.
        QFile::remove(global.filePath(QStringLiteral("PosMirror.sqlite")));
        for (const QString& kept : global.entryList({QStringLiteral("config-unreadable-*")}, QDir::Files))
            QFile::remove(global.filePath(kept));
    }

    // Gives back a window whose start has run, including the connect to the POS database. Each
    // call replaces the command line of the call before, so a test that opens more than one window
    // lets the earlier one go out of scope first.
    std::unique_ptr<TfrmMain> open(const QStringList& switches = {})
    {
        commandLine = std::make_unique<CommandLine>(switches);
        return test::startedMainWindow(*commandLine, prompts);
    }

    // The message is the third column of a log row, index 2. The value() call gives an empty
    // string for a shorter row where an index would assert. It serves the live Log tab and a list
    // loaded from a saved log alike.
    static QStringList messages(const TSmartListView& view)
    {
        QStringList out;
        for (const ListViewRow& row : view.rows())
            out << row.subItems.value(2);
        return out;
    }

    // Stands in for the user: "shown" keeps the boxes, "questions" what was asked, and "answers"
    // supplies the texts typed into input prompts. It lives as long as the test, so the records of
    // several windows add up unless they are cleared.
    test::RecordingPrompts prompts;
    // Held by pointer because open() makes a new one for each window, and kept in the fixture so
    // that it outlives the window it was passed to.
    std::unique_ptr<CommandLine> commandLine;
};

TEST_F(FrmMainTest, BuildsTheDataFoldersAndShowsVersionInTheCaption)
{
    auto frm = open();
    const QString roaming = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // The log folder ends with a slash, and the tests below rely on that when they append a file
    // name directly.
    EXPECT_EQ(frm->folders().LogfileDir, roaming + QStringLiteral("/Quillmart/Logs/"));
    EXPECT_TRUE(QFileInfo(frm->folders().QmxMailTemplateDir).isDir());
    EXPECT_EQ(frm->windowTitle(), frm->GetAppName() + QLatin1Char(' ') + frm->version().Version);
    EXPECT_TRUE(frm->version().Version.contains(QStringLiteral(" Build ")));
    // No edition is named here because the default profile has no table definitions. Once a
    // profile's definitions carry an edition name, it is appended, as the test of the upgraded
    // definitions shows.
    EXPECT_EQ(frm->GetAppName(), QStringLiteral("Qmx Sync (DEBUG BUILD)"));
    EXPECT_TRUE(frm->showMainForm());
    EXPECT_TRUE(prompts.shown.isEmpty());
}

TEST_F(FrmMainTest, StatusTextsShowNoSecret)
{
    auto frm = open();
    // The mask has ten asterisks although the password has seven characters, so its length is not
    // shown either. The parts before and after it must stay readable, because they tell what the
    // program is connecting to.
    frm->SetStatusText(QStringLiteral("Connecting Provider=SQLOLEDB;Password=Hunter2;User ID=sa"));
    QStringList shown;
    // The texts of all labels in the status bar are collected, so the test does not depend on
    // which panel shows the message, and the second check also catches the password in one of the
    // other panels.
    for (const QLabel* label : frm->statusBar()->findChildren<QLabel*>())
        shown << label->text();
    EXPECT_TRUE(shown.contains(QStringLiteral("Connecting Provider=SQLOLEDB;Password=**********;User ID=sa")))
        << shown.join(u'|').toStdString();
    EXPECT_FALSE(shown.join(u'|').contains(QStringLiteral("Hunter2")));
}

TEST_F(FrmMainTest, StartsOnTheEmbeddedMirrorWithTheProgramTablesInstalled)
{
    auto frm = open();
    EXPECT_TRUE(frm->posDatabase()->DBConnection().isOpen());
    EXPECT_TRUE(QFileInfo::exists(frm->folders().GlobalSettingsDir + QStringLiteral("PosMirror.sqlite")));
    EXPECT_EQ(frm->DAO()->pluginKind(), DAOPluginKind::SQLiteReproV9);
    EXPECT_TRUE(frm->DAO()->tableExists(QStringLiteral("Cartwire")));
    EXPECT_TRUE(prompts.shown.isEmpty());
}

// The window is made, and shows, before the POS database is reached: the connect is the start's
// second half, in the first turn of the event loop.
TEST_F(FrmMainTest, TheWindowIsMadeBeforeThePosDatabaseIsReached)
{
    // Built directly and not through open(), which hands back a window that is already connected.
    // This leaves the state between the constructor and connectAtStart() visible: the profile is
    // loaded, the database is still closed.
    commandLine = std::make_unique<CommandLine>(QStringList());
    TfrmMain frm(*commandLine, prompts);
    EXPECT_FALSE(frm.posDatabase()->DBConnection().isOpen());
    EXPECT_EQ(frm.currentProfileName(), QStringLiteral("Default"));
    frm.connectAtStart();
    EXPECT_TRUE(frm.posDatabase()->DBConnection().isOpen());
    EXPECT_TRUE(frm.DAO()->tableExists(QStringLiteral("Cartwire")));
}

TEST_F(FrmMainTest, LoadsTheCurrentProfileListsTheProfilesAndSwitchesWithTheDotKey)
{
    const QString global =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quillmart/Qmx Sync");
    // Written before the window is opened, because the start reads the profile list and loads the
    // profile named in CURRENT.
    test::writeFile(global, QStringLiteral("Profiles.XML"),
                    "<PROFILES CURRENT=\"Shop A\"><PROFILE NAME=\"Shop A\"/><PROFILE NAME=\"Shop B\"/></PROFILES>");
    {
        auto frm = open();
        EXPECT_EQ(frm->currentProfileName(), QStringLiteral("Shop A"));
        QStringList entries;
        // Turns the menu into plain texts so that one comparison covers order, separators and the
        // check mark: "-" stands for a separator and " *" follows the checked entry.
        for (QAction* action : frm->profilesMenu()->actions())
            entries << (action->isSeparator() ? QStringLiteral("-")
                                              : action->text() + (action->isChecked() ? QStringLiteral(" *") : QString()));
        EXPECT_EQ(entries, (QStringList{"&Profile Management...", "-", "Shop A *", "Shop B", "-", "Profile Settings.."}));

        // The key moves on from the current profile to the next in the list, here from the first
        // to the second. The test makes no folder for Shop B, so the one found below comes from
        // the switch.
        QTest::keyClick(frm.get(), Qt::Key_Period, Qt::NoModifier);
        EXPECT_EQ(frm->currentProfileName(), QStringLiteral("Shop B"));
        EXPECT_TRUE(messages(frm->sysLog()).contains(QStringLiteral("Switched synchronization profile: Shop B")));
        EXPECT_TRUE(QFileInfo(global + QStringLiteral("/Shop B")).isDir());
    }
    // The shut-down saves the list with the new current profile.
    QFile saved(global + QStringLiteral("/Profiles.XML"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().contains("CURRENT=\"Shop B\""));
    // Closed before the removal because some systems refuse to delete a file that is still open.
    saved.close();
    QFile::remove(saved.fileName());
}

TEST_F(FrmMainTest, AForwardedImportOfABrokenCredentialsFileSaysSoAndChangesNoProfile)
{
    auto frm = open();
    prompts.shown.clear();
    const QString file = test::writeFile(test::testHome(), QStringLiteral("broken.qmx"), "not a credentials file");
    // What follows "/import " is taken as the path. The box must name that file, since the user
    // sees only the running window and not the command of the second start.
    frm->WMCopyData(QStringLiteral("/import ") + file);
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].kind, PromptKind::Error);
    EXPECT_TRUE(prompts.shown[0].text.contains(file));
    EXPECT_EQ(frm->currentProfileName(), QStringLiteral("Default"));
}

TEST_F(FrmMainTest, AutostartKeepsTheWindowHiddenAndMinimised)
{
    // The two entries also cover both prefixes, "/" and "-", and upper case. Each pass destroys
    // its window at the end of the body, before the next pass replaces the command line.
    for (const char* sw : {"/autostart", "-UNINSTALL"}) {
        auto frm = open({QString::fromLatin1(sw)});
        EXPECT_FALSE(frm->showMainForm()) << sw;
        EXPECT_TRUE(frm->isMinimized()) << sw;
    }
}

TEST_F(FrmMainTest, CaptionCloseSendsToTrayAndExitCloses)
{
    auto frm = open();
    frm->show();
    // The caption button's close comes from the window system, as a spontaneous event.
    QCloseEvent fromWindowSystem;
    // QEvent has no public way to mark an event as spontaneous; this Qt Test helper class has the
    // access. Without the mark the event would count as a close asked for by the program, and the
    // window would close.
    QSpontaneKeyEvent::setSpontaneous(&fromWindowSystem);
    qApp->notify(frm.get(), &fromWindowSystem);  // sendEvent would clear the spontaneous mark
    EXPECT_FALSE(fromWindowSystem.isAccepted());
    EXPECT_TRUE(frm->isMinimized());
    // Closing is allowed at this point, so the refusal above comes from the origin of the event
    // alone. The close() call below sends an event without the mark and goes through.
    EXPECT_TRUE(frm->isCloseAllowed());

    bool closed = false;
    QObject::connect(frm.get(), &TfrmMain::closed, [&closed] { closed = true; });
    EXPECT_TRUE(frm->close());
    EXPECT_TRUE(closed);
}

TEST_F(FrmMainTest, ForwardedTextWithBlankRestoresTheWindowAndOwnedForms)
{
    auto frm = open();
    // Both dialogs are children of the window and have not been shown, so whichever is visible at
    // the end was shown by the restore. The parent deletes them. The second one differs only in
    // its object name, by which the restore passes it over.
    auto* dialog = new QDialog(frm.get());
    auto* mailer = new QDialog(frm.get());
    mailer->setObjectName(QStringLiteral("frmMailer"));
    frm->MinimizeApp();
    EXPECT_TRUE(frm->isMinimized());

    // This text has no blank and leaves the window minimised; the import line below has one and
    // restores it. The switch -configuredb restores the window without a blank, as the next test
    // shows.
    frm->WMCopyData(QStringLiteral("autostart"));
    EXPECT_TRUE(frm->isMinimized());

    frm->WMCopyData(QStringLiteral("/import /home/shop/my file.xml"));
    EXPECT_FALSE(frm->isMinimized());
    EXPECT_TRUE(frm->isVisible());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(mailer->isVisible());
}

// A second start with -configuredb: the running window opens its own Database Setup.
TEST_F(FrmMainTest, ForwardedConfigureDbOpensTheDatabaseSetup)
{
    auto frm = open();
    frm->MinimizeApp();
    QString opened;
    // Set up before the request, because a modal dialog runs its own event loop and the handler
    // must be waiting when it appears. The handler notes the title and then rejects the dialog,
    // which lets that loop end.
    test::answerNextDialog<QDialog>([&opened](QDialog& setup) {
        opened = setup.windowTitle();
        setup.reject();
    });

    frm->WMCopyData(QStringLiteral("-configuredb"));
    EXPECT_FALSE(frm->isMinimized());
    // Waits with the event loop running until the handler has noted a title, for at most 60000 ms.
    // If no dialog comes, this fails after a minute and the comparison below sees an empty title.
    EXPECT_TRUE(QTest::qWaitFor([&opened] { return !opened.isEmpty(); }, 60000));
    EXPECT_EQ(opened, QStringLiteral("Database Setup"));
}

// A raise the code catches and handles is told in the Log tab by the handler's own line, while its
// report goes to the files: Debug.log while debugging, and exception.log with the rest of the view.
// One that reaches the application's handler keeps its report in the Log tab, where it was raised.
TEST_F(FrmMainTest, ARaisedExceptionIsReportedInTheLogTabOnlyWhenNobodyHandlesIt)
{
    auto frm = open({QStringLiteral("-debug")});
    const QString handledLine = QStringLiteral("The file stays as it was : disk gone");
    // The exception is really thrown, since the report belongs to the raise itself and not to the
    // handler. Calling LogNew alone would leave nothing to look for in the two files.
    try {
        throw EInOutError(QStringLiteral("disk gone"));
    } catch (const EInOutError& e) {
        frm->LogNew(QStringLiteral("The file stays as it was : ") + e.message(), LogColor::Red);
    }
    // Filtering for the exception's text must leave just the handler's line. The header of a
    // report, "Exception EInOutError: disk gone", holds the same text and would show up as a
    // second entry.
    EXPECT_EQ(test::messagesOf(test::logTabRows(frm->sysLog())).filter(QStringLiteral("disk gone")),
              QStringList{handledLine});

    try {
        throw EInOutError(QStringLiteral("disk full"));
    } catch (const std::exception& e) {
        // Plays the part of the application's handler for an exception that nobody caught, which
        // is what brings the report into the Log tab.
        frm->AppException(e);
    }
    const QStringList shown = test::messagesOf(test::logTabRows(frm->sysLog()));
    const qsizetype report = shown.indexOf(QStringLiteral("Exception EInOutError: disk full"));
    // indexOf gives -1 when the header is missing, and report + 1 would then read row 0, a line
    // that has nothing to do with the report. The test stops here instead and prints the whole
    // log.
    ASSERT_GE(report, 0) << shown.join(u'\n').toStdString();
    EXPECT_TRUE(shown.at(report + 1).startsWith(QStringLiteral("  Exception occured at $")));
    // Two exceptions were raised but only one report may stand in the tab. A count of 2 would mean
    // that the report of the handled one has come in as well.
    EXPECT_EQ(shown.count(QStringLiteral("end of backtrace")), 1);
    EXPECT_EQ(shown.last(), QStringLiteral("disk full"));

    TSmartListView saved;
    ASSERT_TRUE(saved.LoadFromFile(frm->folders().LogfileDir + QStringLiteral("exception.log")));
    const QStringList inFile = messages(saved);
    QFile debugLog(frm->folders().LogfileDir + QStringLiteral("Debug.log"));
    ASSERT_TRUE(debugLog.open(QIODevice::ReadOnly));
    const QString debugText = QString::fromUtf8(debugLog.readAll());
    for (const QString& header : {QStringLiteral("Exception EInOutError: disk gone"),
                                  QStringLiteral("Exception EInOutError: disk full")}) {
        // The count must be exactly 1 for both headers in both files: 0 would mean that a report
        // was lost, 2 that the same raise was reported again by a handler.
        EXPECT_EQ(inFile.count(header), 1) << header.toStdString();
        EXPECT_EQ(debugText.count(header), 1) << header.toStdString();
    }
    const qsizetype handledReport = inFile.indexOf(QStringLiteral("Exception EInOutError: disk gone"));
    ASSERT_GE(handledReport, 0);
    EXPECT_TRUE(inFile.at(handledReport + 1).startsWith(QStringLiteral("  Exception occured at $")));
    EXPECT_TRUE(inFile.contains(handledLine));
}

TEST_F(FrmMainTest, AppExceptionLogsRedSavesExceptionLogAndShowsBox)
{
    auto frm = open();
    frm->AppException(std::runtime_error("unexpected state"));
    const QString path = frm->folders().LogfileDir + QStringLiteral("exception.log");
    TSmartListView saved;
    // The window is still open when the file is read, so the log must be on disk as soon as
    // AppException returns and not only after an orderly shut-down.
    ASSERT_TRUE(saved.LoadFromFile(path));
    EXPECT_EQ(messages(saved).last(), QStringLiteral("unexpected state"));
    EXPECT_EQ(saved.rows().last().imageIndex, 2);
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].kind, PromptKind::Error);
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("unexpected state"));
}

TEST_F(FrmMainTest, ShutDownSavesSettingsAndTheProfileLogWithTheFinalLines)
{
    QString logPath;
    QString configPath;
    {
        auto frm = open();
        frm->LogNew(QStringLiteral("working"), LogColor::Black);
        // Both paths are fetched while the window lives, because they are needed after the inner
        // scope has destroyed it. The log file bears the name of the current profile, here
        // "Default".
        logPath = frm->folders().LogfileDir + QStringLiteral("Default.log");
        configPath = frm->folders().GlobalSettingsDir + QStringLiteral("config.xml");
    }
    EXPECT_TRUE(QFile::exists(configPath));
    TSmartListView saved;
    ASSERT_TRUE(saved.LoadFromFile(logPath));
    const QStringList shown = messages(saved);
    // Guards the access to size() - 2 below: the last two rows come from the shut-down, and at
    // least one row must have been logged before them.
    ASSERT_GE(shown.size(), 3);
    EXPECT_EQ(shown[shown.size() - 2], QStringLiteral("Qmx Sync is shutting down..."));
    // The saved file ends with this line, so the log has to be written after the line is added.
    // Saving earlier in the shut-down would cut the file short.
    EXPECT_EQ(shown.last(), QStringLiteral("Free'ing Config file handle"));
    EXPECT_EQ(saved.rows().last().imageIndex, 5);
}

// A folder in the place of each file the close saves refuses the save as a full disk or a
// read-only folder would, whoever runs the test; the guard removes the folders.
auto blockTheSavesAtExit()
{
    // Call it after the window is started, since the start reads these same files, and keep the
    // returned guard in a variable until the window is gone: a discarded guard would remove the
    // folders at once. The guard holds its own copy of the directory, as this local ends with the
    // function.
    const QDir global(globalSettingsDir());
    static constexpr const char* kFiles[] = {"config.xml", "Profiles.XML"};
    for (const char* file : kFiles) {
        // A folder cannot be made while a file of the same name exists, so the file that the start
        // may have left is removed first.
        QFile::remove(global.filePath(QLatin1String(file)));
        EXPECT_TRUE(global.mkdir(QLatin1String(file))) << file;
    }
    return qScopeGuard([global] {
        for (const char* file : kFiles)
            QDir(global.filePath(QLatin1String(file))).removeRecursively();
    });
}

// The red "Cannot save" lines of a saved log: one for each save at exit that failed.
QStringList failedSavesIn(const QString& logPath)
{
    TSmartListView saved;
    EXPECT_TRUE(saved.LoadFromFile(logPath)) << logPath.toStdString();
    QStringList red;
    for (const ListViewRow& row : saved.rows()) {
        // A saved log keeps the icon number of a row and not its colour, so red is recognised
        // through the same mapping that the log uses when it adds a line.
        if (row.imageIndex == logIconForColor(LogColor::Red))
            red.append(row.subItems.value(2));
    }
    // Besides the exception report of the raised one.
    return red.filter(QRegularExpression(QStringLiteral("^Cannot save ")));
}

// Saves at exit that fail are told to the shop: a box naming each file and why, and a red line
// of each in the profile's saved log.
TEST_F(FrmMainTest, SavesThatFailAtExitAreShownInABoxAndInTheSavedLog)
{
    auto frm = open();
    // Taken before the reset, which destroys the window that knows its folders. The guard on the
    // next line must in turn outlast the reset, because the saves happen within it.
    const QString logPath = frm->folders().LogfileDir + QStringLiteral("Default.log");
    const auto unblock = blockTheSavesAtExit();
    prompts.shown.clear();
    frm.reset();
    // Two files are blocked but one box is expected: the failures are gathered and told together.
    // The log in contrast has one red line for each file, and the box must hold both of those
    // lines word for word.
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].kind, PromptKind::Error);
    const QString box = prompts.shown[0].text;
    EXPECT_TRUE(box.contains(QStringLiteral("config.xml")) && box.contains(QStringLiteral("Profiles.XML")))
        << box.toStdString();
    const QStringList red = failedSavesIn(logPath);
    ASSERT_EQ(red.size(), 2);
    for (const QString& line : red)
        EXPECT_TRUE(box.contains(line)) << line.toStdString();
}

// How the close is asked for, and whether someone is there to read a box.
struct ExitRoute {
    // Also serves as the last part of the test's name, so it may hold only letters, digits and
    // underscores; googletest rejects a blank or a hyphen there.
    const char* name;
    // A plain function pointer, which keeps the struct an aggregate. The lambdas given below
    // convert to it because they capture nothing; what they need comes in through the window
    // parameter.
    void (*exit)(TfrmMain&);
    bool userChose;
};

// googletest finds this function by argument-dependent lookup when it prints a parameter. Without
// it a failure would show the bytes of the struct, pointers included.
void PrintTo(const ExitRoute& route, std::ostream* os)
{
    *os << route.name;
}

// The text is compared as the action holds it, accelerator marks included, so Exit is looked for
// as "E&xit". A failing ASSERT returns from this helper only; the caller goes on, and in the exit
// test the loop then ends through its time limit.
void triggerItem(QMenu* menu, const QString& text)
{
    const QList<QAction*> items = menu->actions();
    const auto item = std::find_if(items.begin(), items.end(), [&text](QAction* a) { return a->text() == text; });
    ASSERT_NE(item, items.end()) << text.toStdString();
    (*item)->trigger();
}

// Inherits the folder clean-up and open() of the plain fixture and adds the route, which TEST_P
// reads through GetParam().
class FrmMainExitTest : public FrmMainTest, public ::testing::WithParamInterface<ExitRoute> {};

// Each route ends the event loop and the close; the saves that failed reach the saved log and
// stderr, and only an Exit the user chose shows them in a box: at a session's end a box would
// keep the process alive until it is killed.
TEST_P(FrmMainExitTest, SavesThatFailAtExitAreBoxedOnlyForAnExitTheUserChose)
{
    auto frm = open();
    const QString logPath = frm->folders().LogfileDir + QStringLiteral("Default.log");
    const auto unblock = blockTheSavesAtExit();
    prompts.shown.clear();

    // As the entry point: the window's last close ends the loop, then the window goes.
    QEventLoop loop;
    QObject::connect(frm.get(), &TfrmMain::closed, &loop, [&loop] { loop.exit(0); });
    // The exit is posted and not called here, because an exit() sent to the loop before exec() has
    // no effect: a close that came too early would leave the loop waiting for its limit.
    QTimer::singleShot(0, frm.get(), [this, &frm] { GetParam().exit(*frm); });
    // Only so that a close which never comes fails instead of hanging the suite.
    QTimer::singleShot(120000, &loop, [&loop] { loop.exit(1); });
    // The loop ends with 0 when the window reports its close, and with 1 when 120000 ms have
    // passed without one.
    ASSERT_EQ(loop.exec(), 0);
    ::testing::internal::CaptureStderr();
    // stderr is captured around the destruction only, since that is when the failed saves are
    // reported. The text has to be fetched after the window is gone.
    frm.reset();
    const QString stderrText = QString::fromStdString(::testing::internal::GetCapturedStderr());

    const QStringList failures = failedSavesIn(logPath);
    ASSERT_EQ(failures.size(), 2);
    for (const QString& failure : failures)
        EXPECT_TRUE(stderrText.contains(failure)) << failure.toStdString() << "\n" << stderrText.toStdString();
    if (GetParam().userChose) {
        ASSERT_EQ(prompts.shown.size(), 1);
        for (const QString& failure : failures)
            EXPECT_TRUE(prompts.shown[0].text.contains(failure)) << failure.toStdString();
    } else {
        // value(0) gives an empty entry when nothing was recorded, which is the expected case; the
        // failure message can then be written without an index into an empty list.
        EXPECT_EQ(prompts.shown.size(), 0) << prompts.shown.value(0).text.toStdString();
    }
}

// The last argument of each route tells whether a box is expected: false for the session's end,
// true for the two menu entries. The closing lambda takes the test's suffix from the route, so a
// failing case is named by "TrayExit" and not by a number.
INSTANTIATE_TEST_SUITE_P(
    Routes, FrmMainExitTest,
    ::testing::Values(
        ExitRoute{"SessionEnd", [](TfrmMain& frm) { frm.closeForSessionEnd(QStringLiteral("SIGTERM")); }, false},
        ExitRoute{"FileMenuExit",
                  [](TfrmMain& frm) {
                      triggerItem(frm.menuBar()->findChild<QMenu*>(QStringLiteral("mnuFile")), QStringLiteral("E&xit"));
                  },
                  true},
        ExitRoute{"TrayExit",
                  [](TfrmMain& frm) { triggerItem(frm.trayIcon()->contextMenu(), QStringLiteral("&Close && Exit")); },
                  true}),
    [](const ::testing::TestParamInfo<ExitRoute>& info) { return std::string(info.param.name); });

TEST_F(FrmMainTest, UnusableDataFolderIsReportedAndTheProgramEnds)
{
    // A regular file in the place of the data home makes each folder below it impossible to
    // create. This holds for root too, whom permission bits would not stop.
    const QString blocker = test::writeFile(test::testHome(), QStringLiteral("blocked"), "x");
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(blocker));
    auto frm = open();
    // Put back right after the start and before the first ASSERT, which may leave the test early.
    // TearDown derives the folder to clean from this variable and would otherwise look below the
    // blocking file.
    qputenv("XDG_DATA_HOME", dataHome);
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].kind, PromptKind::Error);
    EXPECT_TRUE(prompts.shown[0].text.contains(QStringLiteral("blocked")));
    EXPECT_TRUE(prompts.shown[0].text.endsWith(QStringLiteral("\n\nQmx Sync cannot start and closes.")));
    // The log holds only the first line of the box. section() with 0, 0 cuts at the first line
    // break, so "reason\n\nQmx Sync cannot start and closes." gives "reason".
    EXPECT_TRUE(messages(frm->sysLog()).contains(prompts.shown[0].text.section(QLatin1Char('\n'), 0, 0)));
    EXPECT_TRUE(frm->terminateRequested());
}

#ifdef Q_OS_UNIX
// A home the user cannot write: the start says which folder it cannot make and ends, and what
// the entry point runs next (the welcome prompt) does not reach objects that were never made.
TEST_F(FrmMainTest, AReadOnlyHomeEndsTheStartWithTheFolderNamed)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Reading and entering stay open to everybody and only writing is taken away. The other user
    // must still be able to pass through the folder, so that the start fails at making a subfolder
    // and not at finding the path.
    QFile::setPermissions(home.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                           | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/.local/share")));
    // Permission bits do not bind root, so the start has to run as an ordinary user. The findings
    // are folded into one bool that is checked after the environment and the permissions are
    // restored.
    const bool ended = test::asUnprivilegedUser([this, &home] {
        auto frm = open();
        // These two calls follow the failed start just as the entry point would make them. Running
        // the pending events matters because work queued by the start or by the prompt comes to
        // light only then.
        frm->showWelcomeWhenUnconfigured();
        QCoreApplication::processEvents();
        return frm->terminateRequested() && prompts.shown.size() == 1 && prompts.shown[0].kind == PromptKind::Error
               && prompts.shown[0].text.contains(home.path());
    });
    qputenv("XDG_DATA_HOME", dataHome);
    // The owner needs write permission again, or QTemporaryDir could not delete the folder at the
    // end of the test.
    QFile::setPermissions(home.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(ended);
}
#endif

// A "&" in a profile's name is shown, not taken for an accelerator, and the entry loads the
// profile of that name.
TEST_F(FrmMainTest, AProfileNamedWithAnAmpersandIsChosenInTheMenu)
{
    test::writeFile(globalSettingsDir(), QStringLiteral("Profiles.XML"),
                    "<PROFILES CURRENT=\"Shop A\"><PROFILE NAME=\"Shop A\"/><PROFILE NAME=\"Shop Smith &amp; Sons\"/>"
                    "</PROFILES>");
    auto frm = open();
    frm->show();
    QMenu* file = frm->menuBar()->findChild<QMenu*>(QStringLiteral("mnuFile"));
    ASSERT_NE(file, nullptr);
    QMenu* profiles = frm->profilesMenu();
    QAction* entry = nullptr;
    for (QAction* action : profiles->actions()) {
        // The file has "&amp;", the profile's name a single "&", and the action's text "&&", which
        // a menu draws as one. iconText() gives the text without accelerator marks and thus
        // matches the name as the user sees it.
        if (action->iconText() == u"Shop Smith & Sons")
            entry = action;
    }
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), QStringLiteral("Shop Smith && Sons"));

    // Through the menus as the user opens them: File, WebStore Profiles, the entry.
    file->popup(frm->mapToGlobal(QPoint(0, 0)));
    // popup() returns at once, unlike exec(), so the test can go on. The click needs the place of
    // the entry inside the menu, hence the wait until the menu is on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(file));
    QTest::mouseClick(file, Qt::LeftButton, {}, file->actionGeometry(profiles->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitFor([profiles] { return profiles->isVisible(); }));
    QTest::mouseClick(profiles, Qt::LeftButton, {}, profiles->actionGeometry(entry).center());

    EXPECT_EQ(frm->currentProfileName(), QStringLiteral("Shop Smith & Sons"));
    // Loading a profile under a wrong name could still leave the right name in
    // currentProfileName(). An empty list of red lines shows that the load itself reported no
    // error.
    const QStringList red = [&] {
        QStringList out;
        for (const ListViewRow& row : frm->sysLog().rows()) {
            if (row.imageIndex == logIconForColor(LogColor::Red))
                out << row.subItems.value(2);
        }
        return out;
    }();
    EXPECT_TRUE(red.isEmpty()) << red.join(u'\n').toStdString();
}

// "EnableDebugLogging" reaches the log where the settings are read: debugging is on with the
// setting alone, and every shown line is also a row of the POS database.
TEST_F(FrmMainTest, TheDebugLoggingSettingEnablesDebuggingAndCopiesTheLinesIntoThePosDatabase)
{
    auto frm = open();
    EXPECT_FALSE(frm->DebugEnabled(false, 30));
    frm->IniFile()->WriteBool(QStringLiteral("Settings"), QStringLiteral("EnableDebugLogging"), true);
    // The value is written through the window's own settings object and then applied by this call,
    // with no restart in between. The end of the test turns it off in the same way.
    frm->settings()->UpdateSettings(true);
    EXPECT_TRUE(frm->DebugEnabled(false, 30));
    // With true as its first argument the same call still answers false, so the setting does not
    // switch on both forms of the question.
    EXPECT_FALSE(frm->DebugEnabled(true, 30));

    // The apostrophe is there on purpose: the line must survive its way into an SQL statement. In
    // the query below it is doubled, as SQL wants it inside a quoted text.
    frm->LogNew(QStringLiteral("The shop's line"), LogColor::Green);
    const SqlRows rows = ConnectionSession(frm->posDatabase()->DBConnection())
                             .open(QStringLiteral("SELECT logapp, logtype, logdate FROM Quillbay_DebugLog "
                                                  "WHERE logdata = 'The shop''s line'"),
                                   {});
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.field(0, QStringLiteral("logapp")).asString(), QStringLiteral("Cartwire"));
    // The row stores the icon number of the line as text, the same number that the Log tab keeps
    // as imageIndex, so a colour can be compared in both places.
    EXPECT_EQ(rows.field(0, QStringLiteral("logtype")).asString(), QString::number(logIconForColor(LogColor::Green)));
    EXPECT_EQ(rows.field(0, QStringLiteral("logdate")).asDateTime().date(), QDate::currentDate());

    frm->IniFile()->WriteBool(QStringLiteral("Settings"), QStringLiteral("EnableDebugLogging"), false);
    frm->settings()->UpdateSettings(true);
    EXPECT_FALSE(frm->DebugEnabled(false, 30));
}

TEST_F(FrmMainTest, SwitchingProfilesAgainAndAgainKeepsTheMenuAsItWas)
{
    test::writeFile(globalSettingsDir(), QStringLiteral("Profiles.XML"),
                    "<PROFILES CURRENT=\"Shop A\"><PROFILE NAME=\"Shop A\"/><PROFILE NAME=\"Shop B\"/></PROFILES>");
    auto frm = open();
    QMenu* menu = frm->profilesMenu();
    // Actions handed to deleteLater() remain children of the menu until their deletion event is
    // handled. Sending those events first makes the count mean what really stays; otherwise old
    // entries still waiting for deletion would look like a leak.
    const auto settled = [menu] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return menu->children().size();
    };
    const qsizetype children = settled();
    const qsizetype entries = menu->actions().size();
    // The number of switches must be even to end where it began: the first goes to Shop B, the
    // second back to Shop A, and the twentieth again to Shop A, as the check below expects.
    for (int i = 0; i < 20; ++i) {
        // The entry of the profile that is not current: its click rebuilds the menu it is in.
        for (QAction* action : menu->actions()) {
            if (action->isCheckable() && !action->isChecked()) {
                // The loop must be left right after the trigger. It runs over a copy of the list
                // of actions, and the rebuild may have replaced the very entries that copy points
                // to.
                action->trigger();
                break;
            }
        }
    }
    EXPECT_EQ(frm->currentProfileName(), QStringLiteral("Shop A"));
    EXPECT_EQ(settled(), children);
    EXPECT_EQ(menu->actions().size(), entries);
}

TEST_F(FrmMainTest, ARunInProgressKeepsItsProfile)
{
    test::writeFile(globalSettingsDir(), QStringLiteral("Profiles.XML"),
                    "<PROFILES CURRENT=\"Shop A\"><PROFILE NAME=\"Shop A\"/><PROFILE NAME=\"Shop B\"/></PROFILES>");
    auto frm = open();
    // Looks the entry up again at each call and keeps no pointer, since a switch rebuilds the
    // menu. It gives null when there is no unchecked profile, which the ASSERTs catch before the
    // pointer is used.
    const auto other = [&frm]() -> QAction* {
        for (QAction* action : frm->profilesMenu()->actions())
            if (action->isCheckable() && !action->isChecked())
                return action;
        return nullptr;
    };
    frm->SetSyncInProgress(true);
    prompts.shown.clear();
    ASSERT_NE(other(), nullptr);
    other()->trigger();
    EXPECT_EQ(frm->currentProfileName(), QStringLiteral("Shop A"));
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("Cannot switch profiles during Synchronization. Wait for "
                                                    "Synchronization to complete then try again."));
    // The menu still shows the profile that is loaded.
    ASSERT_NE(other(), nullptr);
    // Triggering a checkable action moves its check mark even when the handler refuses the switch.
    // If the mark were not set back, the unchecked entry found here would be Shop A.
    EXPECT_EQ(other()->text(), QStringLiteral("Shop B"));

    frm->SetSyncInProgress(false);
    other()->trigger();
    EXPECT_EQ(frm->currentProfileName(), QStringLiteral("Shop B"));
}

TEST_F(FrmMainTest, ARunInProgressOrBeingCheckedRefusesACredentialsImport)
{
    auto frm = open();
    const QString file = writeCredentialsFile(QStringLiteral("acc-1"));
    EXPECT_FALSE(frm->GetSyncInProgress());
    const QString refusal = QStringLiteral(
        "Cannot import credentials during Synchronization. Wait for Synchronization to complete then try again.");

    // The checks before a run already count as a run in progress, although no synchronization has
    // been started or counted yet. An import at this moment would change the profile under those
    // checks.
    frm->SetSyncIsInitializing(true);
    EXPECT_TRUE(frm->GetSyncInProgress());
    prompts.shown.clear();
    EXPECT_FALSE(frm->ImportCredentials(file));
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].text, refusal);

    frm->SetSyncInProgress(true);
    EXPECT_TRUE(frm->GetSyncInProgress());
    EXPECT_EQ(frm->numSynchronizations(), 1);
    // With this flag cleared, the second refusal rests on the running synchronization alone. The
    // first one rested on the flag alone, so each of the two states is shown to be enough.
    frm->SetSyncIsInitializing(false);
    prompts.shown.clear();
    EXPECT_FALSE(frm->ImportCredentials(file));
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].text, refusal);

    frm->SetSyncInProgress(false);
    EXPECT_FALSE(frm->GetSyncInProgress());
    prompts.shown.clear();
    // The same file that was refused twice is now accepted, so a refusal leaves it usable and the
    // import can be repeated once the run is over.
    EXPECT_TRUE(frm->ImportCredentials(file));
}

// The radio buttons of the profile choice, in order, and the one with that caption.
QStringList profileChoices(const TfrmSelectProfile& dialog)
{
    // Looks inside the group box only, so a radio button elsewhere in the dialog would not be
    // taken for a profile. The captions are compared together with their order.
    QStringList captions;
    for (const QRadioButton* button : dialog.findChild<QGroupBox*>(QStringLiteral("grpProfiles"))->findChildren<QRadioButton*>())
        captions.append(button->text());
    return captions;
}

// Clicks with the mouse as a user would, so the dialog's own reactions run, such as enabling OK. A
// caption that is not offered clicks nothing, and the OK button then stays disabled.
void chooseProfileEntry(TfrmSelectProfile& dialog, const QString& caption)
{
    for (QRadioButton* button : dialog.findChild<QGroupBox*>(QStringLiteral("grpProfiles"))->findChildren<QRadioButton*>()) {
        if (button->text() == caption)
            QTest::mouseClick(button, Qt::LeftButton);
    }
}

TEST_F(FrmMainTest, ACredentialsFileGoesToTheProfileChosenOrCreatedInTheProfileChoice)
{
    test::writeFile(globalSettingsDir(), QStringLiteral("Profiles.XML"),
                    "<PROFILES CURRENT=\"Shop A\"><PROFILE NAME=\"Shop A\"/><PROFILE NAME=\"Shop B\"/></PROFILES>");
    auto frm = open();
    prompts.shown.clear();
    QStringList offered;
    bool okEnabledAtFirst = true;
    bool stayedOpenAfterARefusedName = false;
    // ImportCredentials() does not return before the dialog is closed, so the steps inside it are
    // handed over beforehand. What the handler sees goes into locals, which are checked after the
    // import has returned.
    test::answerNextDialog<TfrmSelectProfile>([&](TfrmSelectProfile& dialog) {
        offered = profileChoices(dialog);
        auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("btnOK"));
        okEnabledAtFirst = ok->isEnabled();
        chooseProfileEntry(dialog, CredentialsImport::createNewProfileEntry());
        // A name that cannot be a folder is refused and the choice stays open.
        prompts.answers = {QStringLiteral("../x")};
        QTest::mouseClick(ok, Qt::LeftButton);
        stayedOpenAfterARefusedName = dialog.isVisible();
        // The blanks around the name are there to be trimmed: the profile and its folder are both
        // expected as "Shop New".
        prompts.answers = {QStringLiteral("  Shop New ")};
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    EXPECT_TRUE(frm->ImportCredentials(writeCredentialsFile(QStringLiteral("acc-2"))));
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Shop A"), QStringLiteral("Shop B"),
                                    CredentialsImport::createNewProfileEntry()}));
    EXPECT_FALSE(okEnabledAtFirst);
    EXPECT_TRUE(stayedOpenAfterARefusedName);
    // The first box belongs to the refused name and comes up while the dialog is open; the import
    // itself adds at least one more.
    ASSERT_GE(prompts.shown.size(), 2);
    EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Add WebStore Profile"));
    EXPECT_TRUE(prompts.shown[0].text.contains(QStringLiteral("cannot name a profile folder")));
    // Joined to the settings folder, this name would lead to a folder beside it and not inside it.
    // Nothing may have been made there.
    EXPECT_FALSE(QFileInfo::exists(QDir(globalSettingsDir()).filePath(QStringLiteral("../x"))));
    EXPECT_EQ(frm->currentProfileName(), QStringLiteral("Shop New"));
    const QDomElement imported = frm->profiles()->getWebstoreSyncProfileElementByName(QStringLiteral("Shop New"));
    EXPECT_EQ(imported.attribute(QStringLiteral("USERNAME")), QStringLiteral("anna"));
    // The file carried the password as "secret" within its encrypted part. In the profile it must
    // not appear in that form but with the prefix that marks a stored value as encrypted.
    EXPECT_TRUE(imported.attribute(QStringLiteral("PASSWORD")).startsWith(QStringLiteral("ENCRYPTED:")));
    EXPECT_TRUE(QFileInfo(globalSettingsDir() + QStringLiteral("/Shop New")).isDir());

    // Cancelling the choice imports nothing.
    test::answerNextDialog<TfrmSelectProfile>([](TfrmSelectProfile& dialog) {
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
    });
    EXPECT_FALSE(frm->ImportCredentials(writeCredentialsFile(QStringLiteral("acc-3"))));
    EXPECT_EQ(frm->currentProfileName(), QStringLiteral("Shop New"));
    // The three are Shop A, Shop B and the Shop New created above. A fourth would mean that the
    // cancelled import had left a profile behind.
    EXPECT_EQ(frm->profiles()->GetSyncProfileCount(), 3);
}

TEST_F(FrmMainTest, ACachePurgeResetsTheProfilesImageMarker)
{
    test::writeFile(globalSettingsDir(), QStringLiteral("Profiles.XML"),
                    "<PROFILES CURRENT=\"Shop P\"><PROFILE NAME=\"Shop P\" CONFIGURED=\"a1b2\" THUMBNAILS=\"3\"/>"
                    "</PROFILES>");
    test::writeFile(globalSettingsDir() + QStringLiteral("/Shop P"), QStringLiteral("Tables.XML"), "<TABLES/>");
    auto frm = open();
    ASSERT_EQ(frm->currentProfileName(), QStringLiteral("Shop P"));
    // Both attributes start with values other than 0, so the zeros found below come from the
    // purge. The file is read while the window is still open, which means the purge saves the
    // profile list itself and does not leave it to the shut-down.
    frm->cacheTables()->purgeCache(false);
    const QByteArray saved = readBytes(globalSettingsDir() + QStringLiteral("/Profiles.XML"));
    EXPECT_TRUE(saved.contains("CONFIGURED=\"0\"")) << saved.constData();
    EXPECT_TRUE(saved.contains("THUMBNAILS=\"0\"")) << saved.constData();
}

TEST_F(FrmMainTest, ASettingsFileThatDoesNotParseIsKeptAndReportedInRed)
{
    const QString config = test::writeFile(globalSettingsDir(), QStringLiteral("config.xml"), "<CONFIG><SETTINGS>");
    auto frm = open();
    const auto& rows = frm->sysLog().rows();
    // One red row has to name both the settings file and the copy that was kept of it, so that the
    // user can find the old content. The search goes by the path, and the name of the copy is
    // checked on the row found.
    const auto red = std::find_if(rows.cbegin(), rows.cend(), [&](const ListViewRow& row) {
        return row.imageIndex == 2 && row.subItems.value(2).contains(config);
    });
    ASSERT_NE(red, rows.cend()) << messages(frm->sysLog()).join(QLatin1Char('\n')).toStdString();
    const QStringList kept = QDir(globalSettingsDir()).entryList({QStringLiteral("config-unreadable-*.xml")});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(red->subItems.value(2).contains(kept[0]));
    // Compared byte for byte with what was written above: the copy must be the unread original and
    // not a repaired or shortened form of it.
    EXPECT_EQ(readBytes(globalSettingsDir() + QLatin1Char('/') + kept[0]), "<CONFIG><SETTINGS>");
}

TEST_F(FrmMainTest, TheToolsMenuListsTheRegisteredToolsAndIsHiddenWithoutAny)
{
    QTemporaryDir registry;
    ASSERT_TRUE(registry.isValid());
    // Sends system-wide settings to a temporary folder, so the test alone decides which tools are
    // registered. It must come before the windows are opened, since QSettings objects that already
    // exist keep their path.
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, registry.path());
    // What the user sees: the fixed repair items stay in the menu, hidden without "debug".
    const auto captions = [](const QMenu* menu) {
        QStringList out;
        for (const QAction* item : menu->actions())
            if (item->isVisible())
                out << item->text();
        return out;
    };
    const auto item = [](const QMenu* menu, const QString& caption) {
        const QList<QAction*> items = menu->actions();
        // Gives null for a caption that is not in the menu. The callers trigger the result
        // directly, which is why each first asserts the full list of captions.
        const auto found = std::find_if(items.begin(), items.end(), [&](const QAction* a) { return a->text() == caption; });
        return found == items.end() ? nullptr : *found;
    };
    {
        auto frm = open();
        EXPECT_FALSE(frm->toolsMenu()->menuAction()->isVisible());
        EXPECT_TRUE(captions(frm->toolsMenu()).isEmpty());
    }
    {
        auto frm = open({QStringLiteral("-debug")});
        EXPECT_TRUE(frm->toolsMenu()->menuAction()->isVisible());
        ASSERT_EQ(captions(frm->toolsMenu()), (QStringList{QStringLiteral("Encrypt Passwords.."),
                                                            QStringLiteral("Fix Orders..."),
                                                            QStringLiteral("Image Archiver")}));
        // The default profile has no table definitions, so no edition has an archiver.
        item(frm->toolsMenu(), QStringLiteral("Image Archiver"))->trigger();
        ASSERT_EQ(prompts.shown.size(), 1);
        EXPECT_EQ(prompts.shown[0].text, QStringLiteral("ImageArchiver is not available for your current platform"));
    }
    prompts.shown.clear();
    RegistryKey tools(RegistryRoot::LocalMachine, QStringLiteral("Software\\Quillbay Technology Group\\Tillnet\\Helpers"));
    // No program is put at this path, so the start of the tool must fail and show its box. The
    // blank in the name also checks that the path is treated as one whole.
    const QString missingTool = registry.filePath(QStringLiteral("label tool"));
    ASSERT_TRUE(tools.writeString(QStringLiteral("Label & Print"), missingTool));
    // Writes the entry out to its file, from which the window opened below can read it.
    ASSERT_TRUE(tools.sync());
    {
        auto frm = open();
        EXPECT_TRUE(frm->toolsMenu()->menuAction()->isVisible());
        // The registry has "Label & Print"; the menu doubles the mark so that it is drawn, while
        // the caption of the box further down uses the name as registered.
        ASSERT_EQ(captions(frm->toolsMenu()), QStringList{QStringLiteral("Label && Print")});
        item(frm->toolsMenu(), QStringLiteral("Label && Print"))->trigger();
        ASSERT_EQ(prompts.shown.size(), 1);
        EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Label & Print"));
        EXPECT_TRUE(prompts.shown[0].text.startsWith(QStringLiteral("Cannot start \"%1\" : ").arg(missingTool)))
            << qPrintable(prompts.shown[0].text);
    }
}

TEST_F(FrmMainTest, ARunPassesItsChecksAndEndsInTheRunWindow)
{
    test::writeFile(globalSettingsDir(), QStringLiteral("Profiles.XML"),
                    "<PROFILES CURRENT=\"Shop R\"><PROFILE NAME=\"Shop R\"/></PROFILES>");
    test::writeFile(globalSettingsDir() + QStringLiteral("/Shop R"), QStringLiteral("Tables.XML"),
                    "<TABLES VERSION=\"11\" MTIME=\"1000\"><TABLE NAME=\"Item\"/></TABLES>");
    // A store on the loopback that nobody serves: the login fails at once.
    RegistryKey client(RegistryRoot::LocalMachine, WebstoreClientSettings::registryPath());
    ASSERT_TRUE(client.create());
    client.writeString(QStringLiteral("TestDomainMarker"), QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(client.sync());
    const auto removeKey = qScopeGuard([&client] { client.remove(); });
    auto frm = open();
    const TSyncCommandList commands = TSyncCommands::syncAuthenticate | TSyncCommands::syncTables;
    // The first call meets a profile without user name, password or address. It has to stop at its
    // checks with a line in the log, and the counter must still be 0 afterwards.
    frm->PerformSyncronization(commands, true, 0, std::nullopt, true);
    EXPECT_TRUE(messages(frm->sysLog())
                    .contains(QStringLiteral("Cannot perform synchronization - Qmx Sync credentials are incomplete !")));
    EXPECT_EQ(frm->numSynchronizations(), 0);

    frm->settings()->Setting().Username = QStringLiteral("shop");
    frm->settings()->Setting().Password = QStringLiteral("secret");
    frm->settings()->Setting().WebstoreURL = QStringLiteral("127.0.0.1:1/store/");
    frm->PerformSyncronization(commands, true, 0, std::nullopt, true);
    // The call returns while the run is still going on; the rest happens in the event loop. The
    // state, the counter and the run window are therefore checked before events are handled again.
    EXPECT_TRUE(frm->GetSyncInProgress());
    EXPECT_EQ(frm->numSynchronizations(), 1);
    EXPECT_NE(frm->findChild<QDialog*>(QStringLiteral("frmUpdating")), nullptr);
    const QStringList lines = messages(frm->sysLog());
    EXPECT_TRUE(lines.contains(QStringLiteral("Synchronization beginning"))) << lines.join('\n').toStdString();

    // The end of the run clears the state and saves the stamped table definitions.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !frm->GetSyncInProgress(); }, 30000));
    const QStringList after = messages(frm->sysLog());
    EXPECT_EQ(std::count_if(after.begin(), after.end(),
                            [](const QString& line) { return line.startsWith(QStringLiteral("Error connecting - ")); }),
              1);
    const QByteArray saved = readBytes(globalSettingsDir() + QStringLiteral("/Shop R/Tables.XML"));
    EXPECT_TRUE(saved.contains("LASTSYNCTIME=")) << saved.constData();
    // The end of the run stamps the time of the synchronization but leaves MTIME as it was, so a
    // run does not pass for a change of the table definitions.
    EXPECT_TRUE(saved.contains("MTIME=\"1000\"")) << saved.constData();
}

TEST_F(FrmMainTest, OldTableDefinitionsAreUpgradedAndTheirEditionFilledAtTheProfileLoad)
{
    test::writeFile(globalSettingsDir(), QStringLiteral("Profiles.XML"),
                    "<PROFILES CURRENT=\"Shop V\"><PROFILE NAME=\"Shop V\"/></PROFILES>");
    test::writeFile(globalSettingsDir() + QStringLiteral("/Shop V"), QStringLiteral("Tables.XML"),
                    "<TABLES VERSION=\"7\" MTIME=\"1000\" EDITIONCODE=\"RMS\"><TABLE NAME=\"Customer\"><MAPPINGS>"
                    "<MAPPING TARGET=\"email\">Customer.EmailAddress</MAPPING></MAPPINGS></TABLE></TABLES>");
    auto frm = open();

    // Parsed from the file while the window is open, so the upgrade must have been saved when the
    // profile was loaded and not only at the exit.
    const QDomElement saved =
        parseXmlBytes(readBytes(globalSettingsDir() + QStringLiteral("/Shop V/Tables.XML")), QString())
            .documentElement();
    EXPECT_EQ(saved.attribute(QStringLiteral("VERSION")), u"11");
    // A real change of the definitions gives a new MTIME. In the run test above, where the file
    // already has version 11, the value of 1000 stays.
    EXPECT_NE(saved.attribute(QStringLiteral("MTIME")), u"1000");
    EXPECT_EQ(saved.attribute(QStringLiteral("EDITIONCODE")), u"RMSSO");
    EXPECT_EQ(saved.attribute(QStringLiteral("EDITIONNAME")), u"RMS");
    QStringList targets;
    for (QDomElement mapping = saved.firstChildElement(QStringLiteral("TABLE"))
                                   .firstChildElement(QStringLiteral("MAPPINGS"))
                                   .firstChildElement(QStringLiteral("MAPPING"));
         !mapping.isNull(); mapping = mapping.nextSiblingElement(QStringLiteral("MAPPING")))
        targets << mapping.attribute(QStringLiteral("TARGET"));
    // The file had one mapping, written as element text without a target for title or checksum.
    // The upgrade keeps it in first place and adds the other two after it, so the order is checked
    // as well.
    EXPECT_EQ(targets, (QStringList{"email", "customer_title", "checksum"}));
    EXPECT_EQ(frm->GetAppName(), QStringLiteral("Qmx Sync (DEBUG BUILD) - RMS Edition"));
}

TEST_F(FrmMainTest, TheTemplateFolderIsScannedAtConnectAndOnRequest)
{
    auto frm = open();
    // The scan at the connect found the folder empty.
    test::writeFile(frm->folders().QmxMailTemplateDir, QStringLiteral("thankyou.xml"),
                    "<MAIL><HEADERS><HEADER NAME=\"subject\">Thanks</HEADER></HEADERS><BODY>Hi</BODY></MAIL>");
    QAction* rescan = nullptr;
    // The item is found by its caption among the actions below the window, so the test does not
    // depend on the menu that holds it.
    for (QAction* item : frm->findChildren<QAction*>())
        if (item->text() == QLatin1String("Rescan Mail Templates..."))
            rescan = item;
    ASSERT_NE(rescan, nullptr);
    prompts.shown.clear();
    rescan->trigger();
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Success!"));
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("Template scan complete. Current database contains 1 templates."));
    // TearDown does not clear the template folder. A file left here would be found by the scan of
    // each later start.
    QFile::remove(frm->folders().QmxMailTemplateDir + QStringLiteral("thankyou.xml"));
}

// A mail-template table the scan cannot use costs the mail templates only: the POS database
// stays connected and set up for everything else.
TEST_F(FrmMainTest, AFailedTemplateScanAtConnectIsLoggedInRedAndKeepsTheConnection)
{
    const QString mirror = globalSettingsDir() + QStringLiteral("/PosMirror.sqlite");
    ASSERT_TRUE(QDir().mkpath(globalSettingsDir()));
    {
        // A named connection of its own keeps the default one untouched. The inner scope matters:
        // removeDatabase() wants the handles to the connection gone, and complains that it is
        // still in use otherwise.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("prepare"));
        db.setDatabaseName(mirror);
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE quillbay_mailertemplates (unrelated int)")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("prepare"));
    // Without a template in the folder the scan would have nothing to write and might not touch
    // the unsuitable table at all. The file is there before the start, since the scan belongs to
    // the connect.
    test::writeFile(globalSettingsDir() + QStringLiteral("/MailTemplates"), QStringLiteral("thankyou.xml"),
                    "<MAIL><HEADERS><HEADER NAME=\"subject\">Thanks</HEADER></HEADERS><BODY>Hi</BODY></MAIL>");
    auto frm = open();
    QFile::remove(frm->folders().QmxMailTemplateDir + QStringLiteral("thankyou.xml"));
    QStringList red;
    for (const ListViewRow& row : frm->sysLog().rows())
        if (row.imageIndex == 2)
            red << row.subItems.value(2);
    const QStringList scan = red.filter(QStringLiteral("The mail templates could not be scanned into the database: "));
    ASSERT_EQ(scan.size(), 1) << red.join(u'|').toStdString();
    // The prepared table has a single column named "unrelated", so the failure must name the
    // missing column "templatefile". This shows that the line comes from the table and not from
    // reading the file.
    EXPECT_TRUE(scan[0].contains(QStringLiteral("templatefile"))) << scan[0].toStdString();
    EXPECT_FALSE(red.contains(QStringLiteral("One or more errors were encountered during the database initialization phase")))
        << red.join(u'|').toStdString();
    EXPECT_TRUE(frm->posDatabase()->DBConnection().isOpen());
    EXPECT_EQ(frm->posDatabase()->DBConnection().Tag, 1);
}

TEST_F(FrmMainTest, TheFileMenuPacksTheDiagnosticInformationAndAsksBeforeSubmitting)
{
    auto frm = open();
    QAction* generate = nullptr;
    for (QAction* item : frm->findChildren<QAction*>())
        if (item->text() == QLatin1String("Generate Diagnostic Info..."))
            generate = item;
    ASSERT_NE(generate, nullptr);
    prompts.shown.clear();
    // No: the package stays on the desktop and nothing is sent.
    generate->trigger();

    const QString cabinet = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)
                          + QStringLiteral("/Qmx Sync Diagnostic Info.dxp");
    EXPECT_TRUE(prompts.shown.isEmpty());
    // Only the boxes were cleared before the trigger, not the questions, so this count also shows
    // that the start itself asked nothing.
    ASSERT_EQ(prompts.questions.size(), 1);
    EXPECT_EQ(prompts.questions[0].caption, QStringLiteral("Generate Diagnostic Information"));
    EXPECT_EQ(prompts.questions[0].text,
              QStringLiteral("Generation of diagnostic information completed. \n\nDiagnostic information has been "
                             "packaged and saved to the following location:\n\n")
                  + cabinet + QStringLiteral("\n\nSubmit this file to Quillmart Support now?"));
    EXPECT_TRUE(QFile::exists(cabinet));
    QFile::remove(cabinet);
}

}  // namespace
}  // namespace qmx

namespace qmx {
namespace {

TEST_F(FrmMainTest, TheProfilesPictureFoldersAreIndexedAndTheArchiverMovesTheUnusedOnes)
{
    QTemporaryDir pictures;
    ASSERT_TRUE(pictures.isValid());
    for (const char* name : {"used.jpg", "unused.jpg"})
        test::writeFile(pictures.path(), QString::fromLatin1(name), "x");
    test::writeFile(globalSettingsDir(), QStringLiteral("Profiles.XML"),
                    "<PROFILES CURRENT=\"Shop I\"><PROFILE NAME=\"Shop I\"/></PROFILES>");
    // The table definitions name the temporary folder as a custom picture source, which makes the
    // start watch and index it.
    test::writeFile(globalSettingsDir() + QStringLiteral("/Shop I"), QStringLiteral("Tables.XML"),
                    "<TABLES VERSION=\"11\" EDITIONCODE=\"RMS\"><TABLE NAME=\"ProductImages\" TYPE=\"IMAGE\"><DEFINITION>"
                    "<PROFILE NAME=\"Main\"><DIRECTORY SOURCE=\"CUSTOM\">" +
                        pictures.path().toUtf8() + "</DIRECTORY></PROFILE></DEFINITION></TABLE></TABLES>");
    auto frm = open({QStringLiteral("-debug")});
    ASSERT_EQ(frm->currentProfileName(), QStringLiteral("Shop I"));

    // The start-up registered the folder's watcher, which indexes it into its cache file.
    const QString cache = globalSettingsDir() + QStringLiteral("/images_") +
                          MD5Checksum(pictures.path().toUpper() + QLatin1Char('/')) + QStringLiteral(".cache");
    const auto cleanup = qScopeGuard([&] { QFile::remove(cache); });
    QDeadlineTimer deadline(10000);
    // The index is written while events are handled, so the loop lets them run in slices of up to
    // 50 ms. After 10000 ms it gives up, and the check below fails in place of an endless wait.
    while (!QFile::exists(cache) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(readBytes(cache).contains("UNUSED.JPG=")) << qPrintable(cache);

    // It must use the window's own connection: a TEMP table exists only for the connection that
    // made it, and the archiver would not see one made elsewhere. SQLite looks up a bare table
    // name among the temporary ones first.
    db::Command command(frm->posDatabase()->DBConnection());
    // An item table of the archiver's editions, in front of the mirror's own for this connection.
    for (const char* sql : {"CREATE TEMP TABLE Item (ID INTEGER, PictureName TEXT, Inactive INTEGER)",
                            "INSERT INTO Item VALUES (1,'Used.jpg',0)"}) {
        command.setText(QString::fromLatin1(sql));
        command.execute();
    }
    // Declared after the window and the command, so it runs before either is destroyed and the
    // connection is still there for the DROP.
    const auto dropItems = qScopeGuard([&] {
        command.setText(QStringLiteral("DROP TABLE temp.Item"));
        command.execute();
    });
    // The trigger below does not return while the archiver is open. The timer fires inside the
    // dialog's own event loop, finds it as the active modal widget and presses the button.
    QTimer::singleShot(0, [] {
        auto* archiver = qobject_cast<TfrmImageArchiver*>(QApplication::activeModalWidget());
        ASSERT_NE(archiver, nullptr);
        archiver->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    });
    frm->toolsMenu()->actions().constLast()->trigger();

    // The item names "Used.jpg" while the file is "used.jpg", so the match has to ignore case.
    // Only files are listed, which leaves the new Archived folder out of the comparison.
    EXPECT_EQ(QDir(pictures.path()).entryList(QDir::Files), QStringList{QStringLiteral("used.jpg")});
    EXPECT_TRUE(QFile::exists(pictures.filePath(QStringLiteral("Archived/unused.jpg"))));
    // The box accounts for both pictures: one is used by the item and stays, one is used by nobody
    // and is moved, and none is orphaned.
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].text,
              QStringLiteral("Operation Completed:\n\n1 active images\n1 images archived\n0 orphaned. "));
}

}  // namespace
}  // namespace qmx

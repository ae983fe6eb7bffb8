/*
 * Builds the main window with its log view and tray icon, creates the shared objects in dependency
 * order, and takes them down again at the end. The constructor makes the widgets and then the
 * objects; connectAtStart later does the database half of the start, and the destructor saves and
 * frees. In between, log lines, exceptions, forwarded command lines and close requests pass
 * through here to the owned objects. Two flags tie the window handling together: bCanClose decides
 * whether a close ends the window or sends it to the tray, and flgMinimized tells a minimise made
 * by this code from one made by the user.
 */
#include "shell/frm_main.h"

#include "common/keys.h"
#include "config/account_data.h"
#include "config/document_versioning.h"
#include "config/profile_document_store.h"
#include "config/profile_edition.h"
#include "config/program_settings.h"
#include "config/table_definitions.h"
#include "config/table_migrations.h"
#include "config/webstore_profiles.h"
#include "config/windows_startup.h"
#include "dao/connection_session.h"
#include "dao/dao_base.h"
#include "dao/wizard/widget_database_configuration_ui.h"
#include "common/xml_helpers.h"
#include "common/xml_ini_file.h"
#include "foundation/app_debugger.h"
#include "foundation/controls/image_list_hicolor.h"
#include "foundation/controls/smart_list_view.h"
#include "foundation/crypto.h"
#include "foundation/log_types.h"
#include "images/dir_watcher.h"
#include "images/image_directory.h"
#include "platform/db/secret_masking.h"
#include "platform/exception.h"
#include "platform/known_folders.h"
#include "platform/prompts.h"
#include "shell/app_icons.h"
#include "shell/command_forwarding.h"
#include "shell/exception_log.h"
#include "shell/helper_programs.h"
#include "shell/pos_database.h"
#include "sync/cache_tables.h"
#include "sync/failed_login_counter.h"
#include "sync/engine_log.h"
#include "sync/web_orders.h"
#include "mail/frm_mailer.h"
#include "sync/sync_control.h"
#include "sync/sync_timer.h"
#include "shell/uac_data_migration.h"
#include "shell/user_log.h"
#include "ui/frm_updating.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QDateTime>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QScopeGuard>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>

namespace qmx {

TfrmMain::TfrmMain(const CommandLine& commandLine, Prompts& prompts, QWidget* parent)
    : QMainWindow(parent), m_commandLine(commandLine), m_prompts(prompts)
{
    setObjectName(QStringLiteral("frmMain"));
    createWidgets();
    // Must follow createWidgets: its first statement dereferences m_userLog, which createWidgets
    // makes last.
    FormCreate();
}

TfrmMain::~TfrmMain()
{
    // Runs in the destructor's body, while the unique_ptr members and the child widgets still
    // exist. The log, a child of the window, is deleted later by the QObject base, so shutdown can
    // write to it until the end.
    FormDestroy();
}

void TfrmMain::createWidgets()
{
    resize(680, 632);
    setMinimumSize(330, 370);
    setWindowIcon(applicationIcon());

    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("pgcMain"));
    m_logImages = createLogImages(this);
    createSummaryView();
    m_sysLog = new TSmartListView(m_pages);
    m_sysLog->setObjectName(QStringLiteral("sysLog"));
    m_sysLog->setHeaderLabels({QStringLiteral("Class"), QStringLiteral("Origin"), QStringLiteral("Time"),
                               QStringLiteral("Event")});
    m_sysLog->setColumnWidth(0, 40);
    m_sysLog->setColumnWidth(1, 40);
    // At least 120 pixels, and wide enough for a whole time stamp in this font.
    m_sysLog->setColumnWidth(2, qMax(120, m_sysLog->fontMetrics().horizontalAdvance(
                                              regionalDateTimeText(QDateTime(QDate(2000, 12, 28), QTime(23, 59, 59))))
                                              + 16));
    m_sysLog->setImageList(m_logImages);
    m_sysLog->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_sysLog->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copy = new QAction(QStringLiteral("Copy Entry to Clipboard"), m_sysLog);
    connect(copy, &QAction::triggered, this, [this] { listViewToClipboard(*m_sysLog); });
    m_sysLog->addAction(copy);
    auto* clear = new QAction(QStringLiteral("Clear All Log Entries"), m_sysLog);
    // m_userLog is still null when this is connected; the lambda reads it through this when the
    // item is chosen, so the later creation is enough.
    connect(clear, &QAction::triggered, this, [this] { m_userLog->ClearLog(); });
    m_sysLog->addAction(clear);
    m_pages->addTab(m_sysLog, QStringLiteral("Log"));
    setCentralWidget(m_pages);

    createFileMenu();
    createViewMenu();
    createSyncMenus();
    createToolsMenu();
    createHelpMenu();
    createToolbar();

    m_statusText = new QLabel(this);
    m_statusProfile = new QLabel(this);
    m_statusProfile->setMinimumWidth(70);
    statusBar()->addWidget(m_statusText, 1);
    statusBar()->addPermanentWidget(m_statusProfile);

    // Made last because it writes into the list view built above. LogNew and DebugLog use this
    // pointer without a null check, so nothing before this line may log through them.
    m_userLog = new UserLog(*m_sysLog, m_commandLine, this);
}

void TfrmMain::createFileMenu()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    addOptionsCommand(file);
    addTableDesignerCommand(file);
    createProfilesMenu(file);
    file->addAction(QStringLiteral("Rescan Mail Templates..."), this, &TfrmMain::RescanMailTemplates1Click);
    addSupportCommands(file);
    file->addAction(QStringLiteral("E&xit"), this, &TfrmMain::Exit1Click);
}

void TfrmMain::FormCreate()
{
    // Comes first, and outside the try block, so that AppException can already add the report of
    // an exception raised by a step below.
    m_exceptionLog = std::make_unique<ExceptionLog>(*m_userLog);
    try {
        m_crypto = std::make_unique<TQuillmartCrypto>(Keys::fromRegistry().value(Keys::MainWindowKeyText));

        UacDataMigration migration(programFolder(), GetSpecialDir(KnownFolder::RoamingAppData),
                                   GetSpecialDir(KnownFolder::LocalAppData), m_prompts);
        if (migration.MigrateUACData() == UacDataMigration::Result::Failed) {
            // The remaining steps still run; the program ends once its event loop starts.
            m_terminateRequested = true;
            m_startFailed = true;
            // Queued because the constructor runs before the event loop: a direct quit() would
            // have no effect then, while the queued call is delivered once the loop turns.
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }

        // The debugger's file and config.xml below take their paths from m_folders, so this
        // precedes them. LogfileDir is still empty if the start fails earlier, and AppException
        // and FormDestroy test for that before saving a log.
        m_folders.BuildDataDirs(programFolder(), GetSpecialDir(KnownFolder::RoamingAppData));

        m_debugger = std::make_unique<TqmAppDebugger>(QStringLiteral("Qmx Sync"),
                                                      m_folders.LogfileDir + QStringLiteral("Debug.log"),
                                                      true, m_commandLine, m_prompts);
        m_userLog->setDebugger(m_debugger.get());
        m_dao = std::make_unique<TQuillSyncDAOBase>(
            [this](const QString& message, quint32 color) { LogNew(message, color); }, *m_debugger,
            builtInDAOPlugins(), Keys::fromRegistry());
        // While "EnableDebugLogging" is on, every shown line is also a row of the POS database.
        m_userLog->setDatabaseCopy([this](const QString& message, int logType, QString* error) {
            // Looks m_dao up at each call, so the callback has to be withdrawn before the facade
            // is freed; FormDestroy does so.
            return m_dao->insertDebugLogRow(message, logType, error);
        });

        createImageObjects();

        m_version.GetFileVersion(QCoreApplication::applicationFilePath());
        SetIsCloseAllowed(true);
        m_iniFile = std::make_unique<TXMLIniFile>(m_folders.GlobalSettingsDir + QStringLiteral("config.xml"));
        if (!m_iniFile->unreadableFileNotice().isEmpty())
            LogNew(m_iniFile->unreadableFileNotice(), LogColor::Red);
        EnsureDirectoryExists(m_folders.LogfileDir);

        createHelperPrograms();
        initializeWebstoreSyncProfiles();

        createTrayIcon();
        DoAdditionalHelperAppCheck();
        // Reads the settings unchecked, so it has to stay behind the steps above that set up the
        // profiles and their settings.
        if (m_settings->Setting().TimedSync)
            ToggleTimedSync(true, false);

        // Either switch starts the program without its window. Setting flgMinimized as well keeps
        // the flag in step with the hidden window, so changeEvent queues no further minimise for
        // it.
        if (FindSwitch(QStringLiteral("autostart")) || FindSwitch(QStringLiteral("uninstall"))) {
            m_showMainForm = false;
            flgMinimized = true;
        }
        // An uninstall shows no window: it removes the program's objects and ends.
        if (FindSwitch(QStringLiteral("uninstall")))
            connectAtStart();
    } catch (const std::exception& e) {
        // Without its profiles (no data folders, say) the window has nothing to work on: the
        // program says why and ends instead of running on objects that were never made.
        const bool cannotRun = !m_profileLoader;
        // The profile loader marks how far the start came. A failure before it exists ends the
        // program; a later one, such as in the tray icon, is reported and the program keeps
        // running.
        if (cannotRun) {
            m_startFailed = true;
            endProgramSoon();
        }
        AppException(e, cannotRun ? QStringLiteral("Qmx Sync cannot start and closes.") : QString());
    }
}

void TfrmMain::connectAtStart()
{
    // A null loader means the start failed too early to connect anything.
    if (!m_profileLoader || m_startConnected)
        return;
    // Set before the work, not after it: a second call that arrives while the statements wait
    // returns at once, and a failed attempt is not repeated in this run.
    m_startConnected = true;
    // Under another program's lock the first statement waits its time-out; the rest of the
    // start then gives up at once, and the next run tries again.
    db::Connection& pos = m_posDatabase->DBConnection();
    pos.waitForLocksOnce(true);
    // Declared outside the try block, so the normal lock waiting comes back on leaving the
    // function, whether the connect succeeded or its exception was reported below.
    const auto waitAgain = qScopeGuard([&pos] { pos.waitForLocksOnce(false); });
    try {
        m_profileLoader->connectCurrentProfile();
        // Reached only after a successful connect, since a failure jumps to the handler. The file
        // path is the command line's parameter 1, and "autostart" or "uninstall" suppresses the
        // import even when "import" is given too.
        if (!FindSwitch(QStringLiteral("autostart")) && !FindSwitch(QStringLiteral("uninstall")) &&
            FindSwitch(QStringLiteral("import")))
            ImportCredentials(m_commandLine.parameter(1));
    } catch (const std::exception& e) {
        AppException(e);
    }
}

void TfrmMain::createTrayIcon()
{
    m_trayMenu = new QMenu(this);
    QAction* synchronize = m_trayMenu->addAction(QStringLiteral("&Synchronize Now..."), this,
                                                 [this] { m_syncControl->Synchronize(); });
    // The default item: shown in bold, as the tray's main command.
    QFont bold = synchronize->font();
    bold.setBold(true);
    synchronize->setFont(bold);
    m_trayMenu->addAction(QStringLiteral("Open Qmx Sync..."), this, &TfrmMain::RestoreApplication);
    m_trayMenu->addAction(QStringLiteral("&Close && Exit"), this, &TfrmMain::Exit1Click);

    m_trayIcon = new QSystemTrayIcon(m_logImages->icon(0), this);
    m_trayIcon->setToolTip(GetAppName());
    m_trayIcon->setContextMenu(m_trayMenu);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            RestoreApplication();
    });
    m_trayIcon->show();
}

// Works in three stages: stop the workers and timer, save profiles, settings and log, then free
// the objects. Each pointer that a failed start may have left null is tested before it is used,
// and a save that fails is noted without stopping the next one.
void TfrmMain::FormDestroy()
{
    // Its workers write their rows back while the connection is still open.
    m_mailer.reset();
    m_userLog->stopTimer();
    SetIsCloseAllowed(true);
    // Each names its file and the reason; those before the log's save are lines of the saved log.
    QStringList failedSaves;
    if (m_profiles) {
        // This runs inside the destructor, where an escaping exception would terminate the
        // program, so the failure is kept as text instead.
        try {
            m_profiles->saveWebstoreSyncProfiles();
        } catch (const std::exception& e) {
            failedSaves.append(exceptionMessage(e));
        }
    }
    // Unlike the profiles' save, this one reports failure by its return value and lastError().
    if (m_iniFile && !m_iniFile->Save())
        failedSaves.append(m_iniFile->lastError());
    for (const QString& failure : std::as_const(failedSaves))
        LogNew(failure, LogColor::Red);
    LogNew(QStringLiteral("Qmx Sync is shutting down..."), LogColor::Maroon);
    LogNew(QStringLiteral("Free'ing Config file handle"), LogColor::Maroon);
    if (!m_folders.LogfileDir.isEmpty()) {
        try {
            SaveActiveLogFile(m_folders.LogfileDir + currentProfileName() + QStringLiteral(".log"));
        } catch (const std::exception& e) {
            // Too late for the log file itself, so this failure appears only on stderr and in the
            // box.
            failedSaves.append(exceptionMessage(e));
        }
    }
    for (const QString& failure : std::as_const(failedSaves))
        qWarning("%s", qPrintable(failure));
    // When the system ends the session nobody may be there to close a box, and an open one
    // keeps the process alive until it is killed: the saved log and stderr have the failures.
    if (!failedSaves.isEmpty() && !m_sessionEnding)
        m_prompts.message(PromptKind::Error, QStringLiteral("Qmx Sync"),
                          QStringLiteral("Qmx Sync could not save everything as it closed:\n\n")
                              + failedSaves.join(QStringLiteral("\n\n")));
    // The user log holds a plain pointer to the debugger, so it is cleared before the debugger is
    // freed; shutdown steps that still log would otherwise use a dangling pointer.
    m_userLog->setDebugger(nullptr);
    m_debugger.reset();
    m_syncControl.reset();
    m_runStarter.reset();
    m_failedLogins.reset();
    m_webOrders.reset();
    m_syncTimer.reset();
    m_iniFile.reset();
    m_profileLoader.reset();
    m_cacheTables.reset();
    // The callback calls m_dao, so it is removed before the facade is reset; a line logged in
    // between would otherwise reach a null pointer.
    m_userLog->setDatabaseCopy({});
    // The facade frees its plugin before the connection it ran on goes.
    m_dao.reset();
    m_posSession.reset();
    m_posDatabase.reset();
    // Kept until nearly the end so that exceptions raised while the objects above are freed can
    // still be reported. It refers to the user log, which outlives it.
    m_exceptionLog.reset();
    m_crypto.reset();
}

void TfrmMain::LogNew(const QString& msg, quint32 color)
{
    m_userLog->LogNew(msg, color);
}

void TfrmMain::DebugLog(const QString& entry, bool logToMainLogWindow)
{
    m_userLog->DebugLog(entry, logToMainLogWindow);
}

EngineLog TfrmMain::engineLog()
{
    // The three callbacks capture this window, so a holder of the returned value must not call
    // them after the window is gone. Debug lines take DebugLog's default and so go to the main log
    // window too.
    return {.log = [this](const QString& message, quint32 color) { LogNew(message, color); },
            .debugLog = [this](const QString& line) { DebugLog(line); },
            .debugEnabled = [this] { return DebugEnabled(false, 1); }};
}

bool TfrmMain::DebugEnabled(bool verbose, int verboseLevel) const
{
    return m_userLog->DebugEnabled(verbose, verboseLevel);
}

void TfrmMain::DebugFile(const QString& fileName, const QString& data) const
{
    // Before the debugger is made, and after shutdown has freed it, the call does nothing.
    if (m_debugger)
        m_debugger->debugFile(GetSpecialDir(KnownFolder::Desktop), fileName, data.toUtf8());
}

void TfrmMain::SaveActiveLogFile(const QString& path) const
{
    m_userLog->SaveActiveLogFile(path);
}

// The order matters: the report and the red message line are logged first, so exception.log, saved
// next, contains both. The box comes last and shows the message, then the reason if that save
// failed, then the consequence. The consequence is not logged.
void TfrmMain::AppException(const std::exception& e, const QString& consequence)
{
    const QString message = exceptionMessage(e);
    if (m_exceptionLog)
        m_exceptionLog->reportUnhandled(e);
    LogNew(message, LogColor::Red);
    QString text = message;
    if (!m_folders.LogfileDir.isEmpty()) {
        try {
            SaveActiveLogFile(m_folders.LogfileDir + QStringLiteral("exception.log"));
        } catch (const std::exception& saveError) {
            // Reported with the original error; raising here again would loop.
            text += QStringLiteral("\n\n") + QString::fromLocal8Bit(saveError.what());
        }
    }
    if (!consequence.isEmpty())
        text += QStringLiteral("\n\n") + consequence;
    m_prompts.message(PromptKind::Error, QStringLiteral("Qmx Sync"), text);
}

// The three requests are independent and may come together; they are served in the order restore,
// import, database setup. The first two finish before this returns, while the setup is put off to
// the event loop.
void TfrmMain::WMCopyData(const QString& text)
{
    DebugLog(QStringLiteral("Command line received from a second start: ") + text);
    const ForwardedCommand command = parseForwardedCommand(text);
    if (command.restore)
        RestoreApplication();
    if (command.importFile)
        ImportCredentials(*command.importFile);
    // Once the second start has had its answer: the window waits for the user.
    if (command.configureDatabase)
        QTimer::singleShot(0, this, &TfrmMain::openForwardedDatabaseSetup);
}

void TfrmMain::openForwardedDatabaseSetup()
{
    // The connection a run works on is not changed under it.
    if (GetSyncInProgress()) {
        LogNew(QStringLiteral("A second start asked for the Database Setup, which cannot open while a "
                              "synchronization runs: start it again with -configuredb once the run has ended"),
               LogColor::Red);
        return;
    }
    if (!m_posDatabase)
        return;
    LogNew(QStringLiteral("A second start asked for the Database Setup: it opens in this window"), LogColor::Blue);
    m_posDatabase->QuillDBWizard().DoCHeckDatabaseCOnnection(this);
}

void TfrmMain::SetIsCloseAllowed(bool allowed)
{
    bCanClose = allowed;
    DebugLog(QStringLiteral("Setting bCanClose to : ") + QString::number(allowed ? 1 : 0));
}

void TfrmMain::SetStatusText(const QString& text)
{
    m_statusText->setText(db::maskSecrets(text));
}

// Answers one close request and then sets bCanClose back to true, so a refusal holds for that
// request alone. With the caption button, closeEvent sets the flag to false, the window is
// minimised, false is returned and the flag is true again; a later close() from code is then
// accepted.
bool TfrmMain::FormCloseQuery()
{
    const bool allowed = bCanClose;
    if (allowed) {
        DebugLog(QStringLiteral("CloseQuery called  - bCanclose is TRUE"));
        m_userLog->stopTimer();
    } else {
        DebugLog(QStringLiteral("CloseQuery called  - bCanclose is false"));
        MinimizeApp();
    }
    bCanClose = true;
    return allowed;
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    // A close from the window's own controls (caption button, Alt+F4) arrives from the
    // window system; it only sends the window to the tray.
    if (event->spontaneous())
        bCanClose = false;
    if (FormCloseQuery()) {
        event->accept();
        Q_EMIT closed();
    } else
        event->ignore();
}

void TfrmMain::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // The user minimised the window: it goes to the tray.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) && !flgMinimized)
        QTimer::singleShot(0, this, &TfrmMain::MinimizeApp);
}

void TfrmMain::keyPressEvent(QKeyEvent* event)
{
    // Compares the typed character rather than the key code, so the keyboard layout does not
    // matter. Once the profiles are loaded the key counts as handled even if the switch is
    // refused.
    const QString text = event->text();
    // "." and "," switch the profile, which a run in progress keeps, as the menu does.
    if (m_profileLoader && (text == QStringLiteral(".") || text == QStringLiteral(","))) {
        if (!refuseProfileSwitchDuringSync())
            m_profileLoader->FormKeyPress(text.at(0));
        event->accept();
    } else {
        QMainWindow::keyPressEvent(event);
    }
}

void TfrmMain::Exit1Click()
{
    // A run still under way stops at once, a service call included, so the program can end.
    if (m_runStarter && m_runStarter->window())
        m_runStarter->window()->run().KillSelf();
    // Overrides an earlier SetIsCloseAllowed(false). Since close() called from code is not
    // spontaneous, closeEvent leaves the flag alone and the close is accepted.
    bCanClose = true;
    close();
}

void TfrmMain::closeForSessionEnd(const QString& cause)
{
    LogNew(QStringLiteral("Qmx Sync received %1 and closes").arg(cause), LogColor::Maroon);
    // Has to be set before the close, because FormDestroy reads it later to leave out the box
    // about failed saves.
    m_sessionEnding = true;
    Exit1Click();
}

void TfrmMain::MinimizeApp()
{
    // Set before the window changes state, as changeEvent relies on it.
    flgMinimized = true;
    // Without a tray to bring it back, the window stays on the task bar.
    if (m_trayIcon && QSystemTrayIcon::isSystemTrayAvailable())
        hide();
    else if (!(windowState() & Qt::WindowMinimized))
        showMinimized();
}

void TfrmMain::RestoreApplication()
{
    // Cleared so that the next minimise by the user is sent to the tray again.
    flgMinimized = false;
    showNormal();
    raise();
    activateWindow();
    // Comes after the main window is raised, so that its dialogs end up in front of it.
    FindAndActivateChildForms(this);
}

// Walks down from window to window. A child that is not a window is skipped together with its own
// children, so a dialog parented to a plain widget is not found. Menus count as windows in Qt and
// are left out by type, the mail window by name so that it stays hidden.
void TfrmMain::FindAndActivateChildForms(QWidget* owner)
{
    for (QObject* child : owner->children()) {
        auto* form = qobject_cast<QWidget*>(child);
        if (!form || !form->isWindow() || form->objectName() == QStringLiteral("frmMailer")
            || qobject_cast<QMenu*>(form))
            continue;
        form->show();
        form->raise();
        QCoreApplication::processEvents();
        FindAndActivateChildForms(form);
    }
}

QString TfrmMain::GetAppName() const
{
    // The qmx:: prefix is needed: inside the class the plain name finds this member, which takes
    // no argument.
    return qmx::GetAppName(m_editionName);
}

void TfrmMain::RefreshProductEdition()
{
    // The title carries the bare version and the status text the one with a "v": version 1.2 gives
    // "1.2" here and "v1.2" below.
    setWindowTitle(QStringLiteral("%1 %2").arg(GetAppName(), m_version.Version));
    SetStatusText(GetAppName() + u' ' + GetAppVersion());
    // In development mode a profile "Main" whose table document has MTIME 1700 is shown as "Main
    // (1700)"; without a loaded document the name stands alone.
    QString profile = currentProfileName();
    // Development mode tells which save of the table definitions is loaded.
    if (InDevelMode() && m_tables && !m_tables->TableXML().isNull())
        profile = QStringLiteral("%1 (%2)").arg(profile).arg(
            XMLAttribAsInteger(m_tables->TableXML().documentElement(), QStringLiteral("MTIME"), 0, -1, -1));
    m_statusProfile->setText(profile);
}

}  // namespace qmx

#pragma once

#include "config/account_data_host.h"
#include "foundation/command_line.h"
#include "shell/profile_loader.h"
#include "shell/data_folders.h"
#include "shell/version_info.h"
#include "sync/quillmart_download.h"
#include "sync/sync_commands.h"
#include "ui/options_values.h"

#include <QMainWindow>
#include <QStringList>
#include <exception>
#include <memory>
#include <optional>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QSystemTrayIcon;
class QTabWidget;

namespace qmx {

class AccountData;
struct SupportPortalSettings;
class CacheTables;
class FailedLoginCounter;
class HelperPrograms;
class ImageDirectoryResolver;
class ImagePathCache;
class PosPictureDirLookup;
class TQuillDirWatchList;
struct ItemLookups;
struct SettingsEffects;
struct WebOrderNotices;
struct EngineLog;
class WebOrderImport;
class TfrmMailer;
class ConnectionSession;
class DocumentVersioning;
class PosDatabase;
class ProfileDocumentStore;
class ProfileEdition;
class ProfileManagement;
class ProgramSettings;
class RunWindowStarter;
class Prompts;
class ExceptionLog;
class SyncControl;
class SyncRun;
class SyncTimer;
class TQuillSyncDAOBase;
class TableDefinitions;
struct TableDocumentStorage;
class TableMigrations;
class TfrmUpdating;
class WebstoreProfiles;
class TQuillImageListHiColor;
class TQuillmartCrypto;
class TXMLIniFile;
class TSmartListView;
class SummaryView;
class TqmAppDebugger;
class UserLog;
class WidgetDatabaseConfigurationUi;
class WindowsStartupEntry;

// The main window: owner of the program's shared objects, the tray icon and the log view.
// Logic lives in the objects it owns; the window builds them in order and forwards to them.
class TfrmMain : public QMainWindow, private ProfileLoaderHost, private AccountDataHost {
    Q_OBJECT
public:
    TfrmMain(const CommandLine& commandLine, Prompts& prompts, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Whether the entry point shows the window once it is created.
    bool showMainForm() const { return m_showMainForm; }
    // Set when the program must end as soon as its event loop runs (a failed data move).
    bool terminateRequested() const { return m_terminateRequested; }
    // Set when the start could not go on (no data folder, a failed data move): the program ends
    // with a non-zero exit code.
    bool startFailed() const { return m_startFailed; }
    // The start's second half, once the window shows: connects the POS database for the
    // current profile and finishes its load (account data, cache check, a credentials import
    // asked for on the command line). The window turns while its statements wait. Once only.
    void connectAtStart();

    bool FindSwitch(const QString& name) const { return m_commandLine.findSwitch(name); }
    bool InDevelMode() const { return FindSwitch(QStringLiteral("devel")); }
    bool InDebugMode() const { return FindSwitch(QStringLiteral("debug")); }

    void LogNew(const QString& msg, quint32 color);
    void DebugLog(const QString& entry, bool logToMainLogWindow = true);
    // The user log, debug lines and the debugging switch as the engine classes take them.
    EngineLog engineLog();
    bool DebugEnabled(bool verbose, int verboseLevel) const;
    // Development mode only: saves the text in a file of that name on the desktop.
    void DebugFile(const QString& fileName, const QString& data) const;
    void SaveActiveLogFile(const QString& path) const;

    // The handler of exceptions that reach the event loop; the consequence, when given, is
    // added to the box. Their report joins the Log tab here (ExceptionLog).
    void AppException(const std::exception& e, const QString& consequence = {});

    // A command line handed over by a second start.
    void WMCopyData(const QString& text);
    // Imports a credentials file into a profile and loads it; true when it was imported.
    bool ImportCredentials(const QString& path);

    void SetIsCloseAllowed(bool allowed);
    // The system ends the session (the cause names the signal): closes as Exit does, except
    // that saves which fail at exit are not shown in a box.
    void closeForSessionEnd(const QString& cause);
    // Status panel 0. Status texts may quote a statement or a connection: secrets are masked.
    void SetStatusText(const QString& text);
    bool isCloseAllowed() const { return bCanClose; }
    bool isMinimized() const { return flgMinimized; }
    void MinimizeApp();
    void RestoreApplication();
    void RefreshProductEdition() override;

    // A run has been handed to the run window and has not finished, or the checks before a
    // run are under way. Both are kept by the synchronisation control.
    bool GetSyncInProgress() const;
    // A run that starts has passed its checks and is counted.
    void SetSyncInProgress(bool inProgress);
    // The hourglass cursor shows while the checks run.
    void SetSyncIsInitializing(bool initializing);
    int numSynchronizations() const;

    // Synchronisation, forwarded to the synchronisation control.
    void PerformSyncronization(TSyncCommandList commands, bool bauto, int syncPurpose,
                               std::optional<QStringList> lstTableList, bool bFirstsync);
    void SyncOneTable(const QString& tableName, bool bTimedSync);
    void TimerSyncronizeTimer();
    void ToggleTimedSync(bool bEnabled, bool bNotify);
    // The run window has closed.
    void SyncFinished();
    // Rebuilds the table items of the Synchronize menu.
    void ReadTablesToSync();
    void RemoveTableMenuitems();
    // The run window's main and sub line, while a run window exists and its run had no error.
    void SetUpdateAction(const QString& text);
    void SetUpdateSubAction(const QString& text);

    // Rebuilds the table summary from the TABLES element and names the last run in the status
    // bar (every document load and every run's end).
    void loadSynchronizationReport(const QDomElement& tables);
    void listViewToClipboard(TSmartListView& view);
    // Opens the support portal's knowledge-base article in the browser.
    void DisplayKBArticle(int article);

    // The options dialog on the page (-1: the one last shown), unless a run is under way.
    void ShowConfig(int pageIndex);
    void mnuOptionsClick();
    // Asks for the credentials on a start without them, unless a credentials file is imported
    // or the program is ending.
    void showWelcomeWhenUnconfigured();

    // Puts the image-configuration marker and thumbnail count on the current profile and
    // saves the profiles; nothing without a current profile.
    void setActiveImagesChecksum(const QString& marker, int thumbnailCount);

    // The current profile's reference documents (see FactoryDefaults). A refresh downloads
    // from the web store at most hourly.
    bool UpdateFactoryDefaults(const QString& editionCode);
    QString GetNavigationXMLFilePath(const QString& editionCode = {});
    QString GetDefaultEditionConfigFile(const QString& fileName, bool fallback);
    QString GetFactoryDefaultTableXML(const QString& editionCode);

    // A watcher for the folder of every image profile of the table.
    void updateFileWatchers(const QDomElement& imageTable);
    // The picture's change stamp over the folders of the table's image profiles.
    QString getImageChecksum(const QDomElement& imageTable, const QString& fileName);
    // The diagnostic package on the desktop; silent (the web store's command) uploads it at
    // once, otherwise the user is asked.
    void GenerateDebugInfo(bool bSilent);
    // Posts the file to the support portal for the current profile's store.
    void UploadFileTOQuillmart(const QString& file, bool bSilent, const QString& editionCode);
    // Downloads the file through the transfer window, which shows the progress; false with the
    // reason in *error, the file then unchanged.
    bool DownloadFileFromQuillmart(const QString& URL, const QString& file, const ContentCheck& check,
                                   QString* error);

    QString GetAppName() const;
    // The current profile's name; "Default" before the profiles are read.
    QString currentProfileName() const;
    QString GetAppVersion() const { return QStringLiteral("v") + m_version.Version; }

    const DataFolders& folders() const { return m_folders; }
    const VersionInfo& version() const { return m_version; }
    TqmAppDebugger* debugger() const { return m_debugger.get(); }
    TXMLIniFile* IniFile() const { return m_iniFile.get(); }
    TQuillmartCrypto* QMCrypto() const { return m_crypto.get(); }
    TQuillSyncDAOBase* DAO() const { return m_dao.get(); }
    ProgramSettings* settings() const { return m_settings.get(); }
    AccountData* accountData() const { return m_accountData.get(); }
    PosDatabase* posDatabase() const { return m_posDatabase.get(); }
    WebstoreProfiles* profiles() const { return m_profiles.get(); }
    ProfileLoader* profileLoader() const { return m_profileLoader.get(); }
    TableDefinitions* tables() const { return m_tables.get(); }
    CacheTables* cacheTables() const { return m_cacheTables.get(); }
    QMenu* profilesMenu() const { return m_profilesMenu; }
    // The sync helper, the registered tools and the run program for new web orders.
    HelperPrograms* helpers() const { return m_helpers.get(); }
    QMenu* toolsMenu() const { return m_toolsMenu; }
    UserLog& userLog() const { return *m_userLog; }
    TSmartListView& sysLog() const { return *m_sysLog; }
    SummaryView& lstSummary() const { return *m_summary; }
    QSystemTrayIcon* trayIcon() const { return m_trayIcon; }

Q_SIGNALS:
    // The window has really closed (not sent to the tray).
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The Database Setup a second start's -configuredb asks for, unless a run is under way.
    void openForwardedDatabaseSetup();
    class CurrentFactoryDefaults;
    std::unique_ptr<CurrentFactoryDefaults> factoryDefaults();
    // The support transfer's portal, time-out, trusted roots and version as they are set now.
    SupportPortalSettings supportPortalSettings();

    void FormCreate();
    void FormDestroy();
    bool FormCloseQuery();
    void createWidgets();
    // Built in one place, so further commands can join it after "Configuration...".
    void createFileMenu();
    void createSummaryView();
    void createViewMenu();
    void createToolbar();
    // The settings' effects on the window's commands and views.
    SettingsEffects settingsEffects();
    // Opens a page of the profile's web store ("" for the store itself) in the browser.
    void visitWebStore(const QString& page);
    // Hands a web address to the browser; anything else is logged, never opened.
    void openWebPage(const QString& address);
    void createTrayIcon();
    void initializeWebstoreSyncProfiles();
    void createProfilesMenu(QMenu* fileMenu);
    void createHelperPrograms();
    void createToolsMenu();
    // The Tools menu's fixed items and the Help menu.
    void addRepairCommands();
    void createHelpMenu();
    void FixOrders1Click();
    void mnuEncryptPasswordsClick();
    void About1Click();
    void addSupportCommands(QMenu* fileMenu);
    // Fills the Tools menu from the registry and shows it when it has a visible item.
    void DoAdditionalHelperAppCheck();
    void createImageObjects();
    // Watches the folders of the current profile's image table, if it has one.
    void watchCurrentImageFolders();
    void LaunchImageArchiver();
    void endProgramSoon();
    void createSyncControl();
    void createSyncMenus();
    // A run window with a service client of its own.
    std::unique_ptr<TfrmUpdating> createRunWindow();
    TfrmUpdating* updateForm() const;
    // The table command of a run.
    bool syncroniseTable(SyncRun& run, const QString& table, ItemLookups lookups);
    void createWebOrderImport();
    // The hidden mail window that sends the queued order mails.
    void createMailer();
    // Scans the template folder into the mail-template table; the number of templates.
    // Raises what the database raises.
    int scanMailTemplates();
    // The scan, its failure logged in red with the cause; the number of templates when it ran.
    std::optional<int> scanMailTemplatesOrLog();
    void RescanMailTemplates1Click();
    // The tray balloon, sound and programs that announce and hand on a new web order.
    WebOrderNotices webOrderNotices();
    // Whether a dialog of the window is open other than the mail window and the run window.
    bool childDialogOpen() const;
    // The profile a credentials file goes to: a listed one, or a new one named by the user.
    QDomElement chooseImportProfile(const QString& caption, const QStringList& entries);
    // The profile manager: loads, adds and deletes profiles.
    void ProfileManagement1Click();
    // "Profile Settings..": the current profile's navigation and table properties.
    void EditCurrentProfile();
    // True, with a message, while a run holds the current profile.
    bool refuseProfileSwitchDuringSync();
    // What the profile dialogs do to the profiles, through the profile loader.
    ProfileManagement profileManagement();

    // ProfileLoaderHost
    void clearImageDocument() override;
    QString getProfileEditionCode() override;
    void showAppNameCaption() override;
    bool upgradeTableDefinitions(QDomDocument tableXML) override;
    void MigrateCacheTables() override;
    void ExecuteDatabaseUninstall() override;
    void endProgram() override;
    void refreshProfileList() override;

    // AccountDataHost
    void processLocalCommand(const QString& command, const QString& text) override;
    void migrateTables(const QDomElement& migration) override;
    void purgeCache() override;
    QDomElement currentSyncProfile() override;
    void saveWebstoreSyncProfiles() override;
    void fillEmptySummary() override;
    void showTableDesignerCommand(bool visible) override;
    void showPasswordEncryptionCommand(bool visible) override;
    std::optional<QString> selectEdition(const QStringList& captions) override;
    void endProgram(const QString& fatalMessage) override;
    void fillEmptyTableProperties() override;
    void checkHelperConfig() override;
    // The helper's own check; a helper that cannot be run is false with a line that says why.
    bool helperConfigIsValid();
    void rescanMailTemplates() override;
    void Exit1Click();
    void addOptionsCommand(QMenu* fileMenu);
    // "Configure Data Sources..": the table designer on a copy of the table definitions, hidden
    // unless the account allows it.
    void addTableDesignerCommand(QMenu* file);
    void ConfigureDataSources1Click();
    // The RMS cashiers who may be told of new web orders; none on other databases.
    QList<OptionsCashier> cashiersToNotify();
    // The factory-default tables of the profile's edition, refreshed first; nullopt after
    // telling the user when they cannot be refreshed.
    std::optional<QString> factoryDefaultTablesFile();
    // Tables.XML of the current profile as the configuration windows read and save it.
    TableDocumentStorage tableDocumentStorage();
    void FindAndActivateChildForms(QWidget* owner);

    CommandLine m_commandLine;
    Prompts& m_prompts;
    std::unique_ptr<ExceptionLog> m_exceptionLog;
    std::unique_ptr<TQuillmartCrypto> m_crypto;
    DataFolders m_folders;
    std::unique_ptr<TqmAppDebugger> m_debugger;
    std::unique_ptr<TQuillSyncDAOBase> m_dao;
    std::unique_ptr<PosPictureDirLookup> m_picturePaths;
    std::unique_ptr<ImagePathCache> m_imagePathCache;
    std::unique_ptr<ImageDirectoryResolver> m_imageDirectories;
    std::unique_ptr<TQuillDirWatchList> m_fileCache;
    std::unique_ptr<TXMLIniFile> m_iniFile;
    std::unique_ptr<WindowsStartupEntry> m_startupEntry;
    std::unique_ptr<ProgramSettings> m_settings;
    std::unique_ptr<ProfileDocumentStore> m_store;
    std::unique_ptr<DocumentVersioning> m_versioning;
    std::unique_ptr<TableDefinitions> m_tables;
    std::unique_ptr<ProfileEdition> m_edition;
    std::unique_ptr<TableMigrations> m_migrations;
    std::unique_ptr<WebstoreProfiles> m_profiles;
    std::unique_ptr<AccountData> m_accountData;
    std::unique_ptr<WidgetDatabaseConfigurationUi> m_databaseConfigurationUi;
    std::unique_ptr<PosDatabase> m_posDatabase;
    std::unique_ptr<ConnectionSession> m_posSession;
    std::unique_ptr<CacheTables> m_cacheTables;
    std::unique_ptr<ProfileLoader> m_profileLoader;
    std::unique_ptr<HelperPrograms> m_helpers;
    std::unique_ptr<WebOrderImport> m_webOrders;
    std::unique_ptr<TfrmMailer> m_mailer;
    // Declared after everything the control works on, so it goes first.
    std::unique_ptr<SyncTimer> m_syncTimer;
    std::unique_ptr<FailedLoginCounter> m_failedLogins;
    std::unique_ptr<RunWindowStarter> m_runStarter;
    std::unique_ptr<SyncControl> m_syncControl;
    VersionInfo m_version;
    QString m_editionName;

    bool bCanClose = true;
    bool flgMinimized = false;
    bool m_showMainForm = true;
    bool m_startConnected = false;
    bool m_terminateRequested = false;
    bool m_startFailed = false;
    // Set once the system ends the session: the close has nobody to answer a box.
    bool m_sessionEnding = false;

    TQuillImageListHiColor* m_logImages = nullptr;
    TSmartListView* m_sysLog = nullptr;
    UserLog* m_userLog = nullptr;
    SummaryView* m_summary = nullptr;
    QTabWidget* m_pages = nullptr;
    QLabel* m_statusText = nullptr;
    QLabel* m_statusProfile = nullptr;
    QSystemTrayIcon* m_trayIcon = nullptr;
    QMenu* m_trayMenu = nullptr;
    QMenu* m_profilesMenu = nullptr;
    QAction* m_profilesEnd = nullptr;
    QActionGroup* m_profileEntries = nullptr;
    QMenu* m_toolsMenu = nullptr;
    QAction* m_encryptPasswordsItem = nullptr;
    QAction* m_tableDesignerItem = nullptr;
    QMenu* m_syncMenu = nullptr;
    QAction* m_timedSyncItem = nullptr;
    QAction* m_purgeCacheItem = nullptr;
    QAction* m_viewSummaryItem = nullptr;
    QAction* m_viewLogItem = nullptr;
    QAction* m_getWebOrdersButton = nullptr;
    QAction* m_getWebOrdersSeparator = nullptr;
};

}  // namespace qmx

// The main window's side of a synchronisation: the synchronisation control and what it needs
// from the window.
#include "shell/frm_main.h"

#include "common/xml_helpers.h"
#include "common/xml_ini_file.h"
#include "config/program_settings.h"
#include "config/webstore_profiles.h"
#include "dao/connection_session.h"
#include "dao/dao_base.h"
#include "shell/helper_programs.h"
#include "shell/pos_database.h"
#include "shell/user_log.h"
#include "sync/cache_tables.h"
#include "config/account_data.h"
#include "config/table_definitions.h"
#include "sync/failed_login_counter.h"
#include "sync/image_configuration.h"
#include "sync/image_pass.h"
#include "images/dir_watcher.h"
#include "images/image_directory.h"
#include "images/image_resizer.h"
#include "images/picture_stamps.h"
#include "sync/sync_control.h"
#include "sync/sync_timer.h"
#include "sync/sync_sql.h"
#include "sync/sync_sql_fragments.h"
#include "sync/table_commands.h"
#include "sync/table_sync.h"
#include "sync/web_orders.h"
#include "mail/frm_mailer.h"
#include "mail/mail_template_scan.h"
#include "common/keys.h"
#include "platform/sound.h"
#include "sync/item_lookup_tables.h"
#include "sync/moved_pos_file.h"
#include "common/sync_funcs.h"
#include "config/table_document.h"
#include "sync/webstore_client.h"
#include "ui/frm_updating.h"
#include "foundation/string_helpers.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QMenu>
#include <QMenuBar>

namespace qmx {
namespace {

// A run window with the service client it talks through: the client is a base listed first,
// so it is built before the run that refers to it and goes after it.
class ConnectedRunWindow : private WebstoreClient, public TfrmUpdating {
public:
    // The base order matters to the arguments as well: log.log is read for the first base, and
    // only the second base takes log away by moving it. The client is a private base, so callers
    // see a plain TfrmUpdating and cannot reach the client through it.
    ConnectedRunWindow(const TQmxWebstoreSetting& setting, const CommandLine& commandLine,
                       const QDomDocument& tableXML, AuthorizationSources sources, SyncRunEngine engine,
                       LoginFollowUps followUps, std::function<void(bool)> recordLoginResult, EngineLog log,
                       QWidget* owner)
        : WebstoreClient(setting, WebstoreClientSettings::fromRegistry(log.log), commandLine, tableXML,
                         std::move(sources), log.log),
          TfrmUpdating(std::move(engine), connection(std::move(followUps), std::move(recordLoginResult)),
                       std::move(log), owner)
    {
    }
};

// The sync statements of the profile's tables as a run builds them.
struct SyncStatements {
    // Used as a local wherever statements are built: once for the item lookup tables and once for
    // each table that is synchronised.
    SyncStatements(TQuillSyncDAOBase& dao, const TQmxWebstoreSetting& setting, CacheTables& cacheTables,
                   SyncStatusSink status, TQuillLogFunction log, TqmAppDebugger& debugger)
        : fragments(dao), sql(dao, fragments, setting, cacheTables, std::move(status), std::move(log), debugger)
    {
    }

    // Members are initialised in the order they are declared, and sql is given fragments, so this
    // one has to stay first.
    SyncSqlFragments fragments;
    SyncSqlBuilder sql;
};

// Turns a result set into one map per row, keyed by column name. The maps sort by key, so the
// column order is lost, and a name that occurs twice leaves a single entry. An empty result gives
// an empty list.
QList<QVariantMap> rowsByName(const SqlRows& rows)
{
    QList<QVariantMap> result;
    for (qsizetype row = 0; row < rows.size(); ++row) {
        QVariantMap values;
        for (const db::FieldInfo& column : rows.columns())
            values.insert(column.name, rows.field(row, column.name).value());
        result.append(values);
    }
    return result;
}

}  // namespace

// Builds the synchronisation control with its helpers, then the mailer, and last connects the
// database and the table definitions to them. The settings, tables, POS database and session must
// already exist. The hooks find other members when called, so they may use objects created later,
// such as the profile loader's successor states or the mailer.
void TfrmMain::createSyncControl()
{
    const TQuillLogFunction log = [this](const QString& message, quint32 color) { LogNew(message, color); };
    m_syncTimer = std::make_unique<QtSyncTimer>();
    // The starter gets a factory instead of a window, so each run gets a fresh one from
    // createRunWindow. The last callback leads to this window's SyncFinished once the run is over.
    m_runStarter = std::make_unique<RunWindowStarter>([this] { return createRunWindow(); },
                                                      [this] { return flgMinimized; }, [this] { SyncFinished(); });
    // When the counter gives up on the logins, it turns timed synchronisation off; the second
    // false means without a notice.
    m_failedLogins = std::make_unique<FailedLoginCounter>(m_settings->Setting(), log,
                                                          [this] { ToggleTimedSync(false, false); });

    // Designated initialisers must follow the order in which the structure declares its fields, so
    // a new hook has to go in at its declared place.
    SyncControlHooks hooks{
        .databaseConnected =
            [this](QString* failure) {
                // A connection that is closed gives false and leaves failure untouched. One that
                // looks open is tested with a small statement, since a server that has gone away
                // may not show until something is executed.
                TQuillDBConnection& connection = m_posDatabase->DBConnection();
                if (!connection.isOpen())
                    return false;
                try {
                    m_posSession->execute(m_dao->connectionPresentSQL(), {});
                    return true;
                } catch (const std::exception& e) {
                    *failure = QString::fromUtf8(e.what());
                    // Closing the broken connection makes the next check stop at isOpen instead of
                    // running the statement again.
                    connection.close();
                    return false;
                }
            },
        .reconnectDatabase =
            [this](QString* error) {
                // On failure the error is a fixed text, so the caller always has something to
                // show.
                if (m_posDatabase->Connect(false))
                    return true;
                *error = QStringLiteral("the POS database did not open with its stored connection");
                return false;
            },
        .helperConfigIsValid = [this] { return helperConfigIsValid(); },
        .childDialogOpen = [this] { return childDialogOpen(); },
        // A run sees picture folders as the registry and the profiles name them now.
        .purgeImageCachePath = [this] { m_imagePathCache->PurgeImageCachePath(); },
        .openProfileSettings = [this] { EditCurrentProfile(); },
        .currentProfileName = [this] { return currentProfileName(); },
        .nextProfile = [this](QString& name) { return m_profiles->getNextSyncProfile(name, false); },
        .loadProfile = [this](const QString& name) { return m_profileLoader->loadSyncProfile(name, true, false); },
        .refreshSummary = [this](const QDomElement& tables) { loadSynchronizationReport(tables); },
        .showBusyCursor =
            [](bool busy) {
                // Qt keeps override cursors on a stack, so each call with true needs exactly one
                // later call with false, or the wait cursor stays.
                if (busy)
                    QApplication::setOverrideCursor(Qt::WaitCursor);
                else
                    QApplication::restoreOverrideCursor();
            },
        .isMinimized = [this] { return flgMinimized; },
        .develMode = [this] { return InDevelMode(); },
        .showTimedSyncChecked = [this](bool checked) { m_timedSyncItem->setChecked(checked); },
        .storeTimedSyncEnabled =
            [this](bool enabled) {
                m_iniFile->WriteBool(QStringLiteral("Settings"), QStringLiteral("TimedSyncEnabled"), enabled);
            },
        .sendDiagnosticPackage = [this] { GenerateDebugInfo(true); },
        .purgeCache = [this] { m_cacheTables->purgeCache(false); },
        .now = [] { return QDateTime::currentDateTime(); },
        .waitForLocksOnce = [this](bool on) { m_posDatabase->DBConnection().waitForLocksOnce(on); }};

    // Must be done before a run window can exist, because the run's login follow-ups dereference
    // m_webOrders.
    createWebOrderImport();
    // The timer and the starter are passed by dereference and so have to be built above; the hooks
    // are moved in and are empty afterwards.
    m_syncControl = std::make_unique<SyncControl>(m_settings->Setting(), *m_tables, *m_dao, log, m_prompts,
                                                  *m_syncTimer, *m_runStarter, std::move(hooks));

    // Created before the handler below, which tells the mailer that the database is connected.
    createMailer();
    // Runs after the database has been set up. The table properties and the mail templates are
    // written first, so the mailer is marked connected only when both steps are behind it.
    m_posDatabase->setAfterSetUp([this] {
        m_tables->CopyTablePropertiesToDB(
            [this](const QString& name, const QString& value) { m_dao->updateSyncProperty(name, value); });
        // The POS database stays usable for the rest when only the mail-template table fails.
        scanMailTemplatesOrLog();
        m_mailer->SetConnected(true);
    });
    m_posDatabase->setConnectedHandler([this] { m_syncControl->DatabaseConnected(); });
    // Connected before the first profile load, so the load's own signals already arrive here. A
    // replaced document rebuilds the table menu, a loaded one refreshes the report, and a saved
    // one renews the watch on the image folders.
    connect(m_tables.get(), &TableDefinitions::documentChanged, this, [this](TableDefinitions::Change change) {
        if (change == TableDefinitions::Change::Replaced)
            ReadTablesToSync();
        else if (change == TableDefinitions::Change::Loaded)
            loadSynchronizationReport(m_tables->TableXML().documentElement());
        else if (change == TableDefinitions::Change::Saved)
            watchCurrentImageFolders();
    });
}

// Puts together everything one run needs: the sources for its authorisation, the engine its passes
// call, and the follow-ups of its login. The lambdas need the run, but the run is created together
// with the window that receives them. They therefore share a cell that stays null until the window
// exists.
std::unique_ptr<TfrmUpdating> TfrmMain::createRunWindow()
{
    const TQuillLogFunction log = [this](const QString& message, quint32 color) { LogNew(message, color); };
    // These are questions and not values, so the database type, the edition and the template
    // folder are those in force when the client asks. Query results go through rowsByName, which
    // gives them to the client as plain maps.
    AuthorizationSources sources{
        .isRMS = [this] { return m_posDatabase->DBType() == TQuillDBType::dbRMS; },
        .query = [this](const QString& sql) { return rowsByName(m_posSession->open(sql, {})); },
        .editionCode = [this] { return getProfileEditionCode(); },
        .databaseType = [this] { return m_dao->databaseType(); },
        .mailTemplateTable =
            [this] { return m_dao->escapeTableName(m_dao->getTableName(QStringLiteral("quillbay_mailertemplates"))); },
        .mailTemplateDir = [this] { return m_folders.QmxMailTemplateDir; },
        .mailTemplateUploaded = [this] { m_syncControl->setUploadedMailTemplates(); }};
    SyncRunEngine engine;
    // Opened when the run has the item table, read by its passes.
    auto itemTables = std::make_shared<ItemLookupTables>();
    // The lookup tables are shared between this callback and initItemTableDependencies and live as
    // long as either of them. lookups is asked again for each table, so tables that follow the
    // opening get the opened ones.
    engine.DoSyncroniseTable = [this, itemTables](SyncRun& run, const QString& table) {
        return syncroniseTable(run, table, itemTables->lookups());
    };
    engine.UpdateUnprocessedQuantityCount = [this] { m_dao->UpdateUnprocessedQuantityCount(); };
    // Interrupts the statement that is running on the POS connection, so a run can be stopped in
    // the middle of a long query.
    engine.interruptDatabase = [this] { m_posDatabase->DBConnection().interrupt(); };
    // The login's follow-ups and the image check run inside the run, which exists once the
    // window does.
    auto run = std::make_shared<SyncRun*>(nullptr);
    // The cell is dereferenced twice: once for the stored pointer, once for the run itself. This
    // must not be called before the cell is filled at the end of this method.
    engine.checkImageXmlChecksum = [this, run] {
        ImageConfigurationCheck(**run, (*run)->remote(), m_tables->TableXML(),
                                {.currentProfile = [this] { return m_profiles->eleCurrentSyncProfile(); },
                                 .setActiveImagesChecksum =
                                     [this](const QString& marker, int thumbnails) {
                                         setActiveImagesChecksum(marker, thumbnails);
                                     },
                                 .tablesPath = [this] { return m_store->documentPath(QStringLiteral("Tables.XML"), true); }})
            .checkImageXmlChecksum();
    };
    // The builder is needed only while the tables are opened, so it is a local. It gets an empty
    // status sink; progress goes to the run window through SetUpdateSubAction instead.
    engine.initItemTableDependencies = [this, itemTables, log] {
        SyncStatements statements(*m_dao, m_settings->Setting(), *m_cacheTables, {}, log, *m_debugger);
        itemTables->open(m_tables->TableXML(), statements.sql, m_posDatabase->DBConnection(),
                         [this](const QString& text) { SetUpdateSubAction(text); });
    };
    engine.ExecuteHelperIfExists = [this] { m_helpers->ExecuteHelperIfExists(QString()); };
    // Finds the table by name in the current definitions and notes the message with the present
    // time in its statistics.
    engine.recordFailedPass = [this](const QString& table, const QString& message) {
        recordFailedPass(getTableStatistics(findTableElement(m_tables->TableXML().documentElement(), table)), message,
                         QDateTime::currentDateTime());
    };
    engine.posDatabaseProblem = [this] { return movedPosFile(m_posDatabase->DBConnection()); };
    // A table's rows as its last run counted them; a table never counted weighs least.
    engine.tableWork = [this](const QString& table) {
        // A table without a STATISTICS element gives a null element here, and the read below then
        // falls back to 0. With RECORDTOTAL="1200" the result is 1200.
        const QDomElement statistics = findTableElement(m_tables->TableXML().documentElement(), table)
                                           .firstChildElement(QStringLiteral("STATISTICS"));
        return XMLAttribAsInteger(statistics, QStringLiteral("RECORDTOTAL"), 0, -1, -1);
    };
    // What the client does after a login: take over the account data, download the web orders that
    // are waiting, and trim the old ones. They run inside the run, so they may use the cell.
    LoginFollowUps followUps{
        .LoadStoreDataXML = [this](const QString& accountData) { return m_accountData->LoadStoreDataXML(accountData); },
        .downloadWebOrders =
            [this, run](int count) {
                // Made for a single download and gone when it ends. The store data is fetched by
                // callback, so it sees account data that was loaded earlier in the same login.
                WebOrderDownload(**run, (*run)->remote(), *m_webOrders,
                                 [this] { return m_accountData->StoreDataXML(); }, webOrderNotices(),
                                 [this](const QString& parameters) { m_helpers->ExecuteHelperIfExists(parameters); })
                    .DoGetWebOrdersv2(count);
            },
        .isRMS = [this] { return m_posDatabase->DBType() == TQuillDBType::dbRMS; },
        .DoCommand = [this](const QString& sql) { m_dao->execute(sql, {}, true); },
        .trimWebOrders = [this] { return m_webOrders->DeleteOldWebOrders(); }};

    // The sources, engine and follow-ups are moved into the window and must not be used below. The
    // result of each login goes to the failed-login counter, which can end timed synchronisation.
    auto window = std::make_unique<ConnectedRunWindow>(
        m_settings->Setting(), m_commandLine, m_tables->TableXML(), std::move(sources), std::move(engine),
        std::move(followUps),
        [this](bool loggedIn) { m_failedLogins->RecordWebStoreAuthenticationResult(loggedIn); }, engineLog(), this);
    // Finishes what the constructor could not do: the version is set on the run, and the cell is
    // filled. Both have to happen before the window is handed to the starter, because the
    // callbacks above fail on an empty cell.
    window->run().strCartwireVersion = m_version.Version_Sanitized;
    *run = &window->run();
    return window;
}

// Makes a new set of callbacks for each caller: the web order import keeps one, and each order
// download gets its own. They look up the tray icon and the helper programs only when a notice is
// due.
WebOrderNotices TfrmMain::webOrderNotices()
{
    return {.playSound = [](const QString& file) { playWaveFile(file); },
            .showBalloon =
                [this](const QString& title, const QString& text, BalloonIcon icon, int milliseconds) {
                    // Any icon other than Warning is shown as Information.
                    m_trayIcon->showMessage(title, text,
                                            icon == BalloonIcon::Warning ? QSystemTrayIcon::Warning
                                                                         : QSystemTrayIcon::Information,
                                            milliseconds);
                },
            .executeAndWait = [this](const QString& program,
                                     const QStringList& arguments) { m_helpers->ExecuteAndWait(program, arguments); },
            .runProgram = [this](const TQuillmartWebOrder& order) {
                // The settings are read when the order arrives, so a profile loaded in the
                // meantime counts.
                m_helpers->RunProgramForWebOrder(m_settings->Setting(), order);
            }};
}

// Fills the mailer's environment with two kinds of entries. The template folder, the copy
// recipients and the table properties are callbacks and follow the current profile. The secret,
// the test mode and the certificates are plain values, fixed when the mailer is created.
void TfrmMain::createMailer()
{
    const TQuillLogFunction log = [this](const QString& message, quint32 color) { LogNew(message, color); };
    MailEngine::Environment environment;
    environment.logNew = log;
    environment.templateDir = [this] { return m_folders.QmxMailTemplateDir; };
    environment.ccList = [this] { return m_settings->Setting().QmxMailCCRecipientList; };
    environment.tableProperties = [this] { return m_tables->TableProperties(); };
    environment.qualifyRemoteURL = [this, log](const QString& servicePath, const QString& storeAddress) {
        // Built for each address, so the hosts are read from the registry every time and the
        // settings are those of the current profile.
        return RemoteURLQualifier(m_settings->Setting(), WebstoreClientSettings::fromRegistry(log).hosts, m_commandLine)
            .QualifyRemoteURL(servicePath, storeAddress);
    };
    environment.secret = Keys::fromRegistry().value(Keys::MailEngineSecret);
    environment.testMode = m_commandLine.firstIs(QStringLiteral("/test"));
    environment.post.caCertificates = WebstoreClientSettings::fromRegistry(log).http.caCertificates;
    // Lets the mailer find out whether a synchronisation is running before it does its own work on
    // the same database.
    environment.runUnderWay = [this] { return GetSyncInProgress(); };
    m_mailer = std::make_unique<TfrmMailer>(m_posDatabase->DBConnection(), *m_dao, *m_debugger, std::move(environment));
}

// Brings the mail-template table in line with the template folder and returns the number of
// templates shown to the user. It may throw; the window's own callers go through
// scanMailTemplatesOrLog, which turns that into a log line.
int TfrmMain::scanMailTemplates()
{
    return updateQmxMailTemplateDatabase(
        m_posDatabase->DBConnection(), *m_dao, m_folders.QmxMailTemplateDir,
        [this](const QString& message, quint32 color) { LogNew(message, color); }, *m_debugger);
}

// Gives the import the database access, settings and clock it works with. The session is
// dereferenced, so m_posSession has to exist before this runs.
void TfrmMain::createWebOrderImport()
{
    m_webOrders = std::make_unique<WebOrderImport>(
        WebOrderContext{.dao = *m_dao,
                        .session = *m_posSession,
                        .setting = m_settings->Setting(),
                        .iniFile = *m_iniFile,
                        .installDir = m_folders.InstallDir,
                        .log = engineLog(),
                        .now = [] { return QDateTime::currentDateTime(); }},
        webOrderNotices());
}

// Synchronises one table of a run and returns the result of the pass. The statement builder,
// commands, resizer and image services are locals declared ahead of TableSync, which uses them, so
// they are destroyed after it. Nothing here may be kept beyond the call.
bool TfrmMain::syncroniseTable(SyncRun& run, const QString& table, ItemLookups lookups)
{
    const TQuillLogFunction log = [this](const QString& message, quint32 color) { LogNew(message, color); };
    // The status callbacks hold the run by reference, which is sound because the run outlives this
    // call. This way the building of statements shows its progress in the run window.
    SyncStatements statements(*m_dao, m_settings->Setting(), *m_cacheTables,
                              {.OverallStatus = [&run](const QString& text) { run.OverallStatus(text); },
                               .CurrentStatus = [&run](const QString& text) { run.CurrentStatus(text); }},
                              log, *m_debugger);
    TableCommands commands(*m_dao, *m_posSession, engineLog());
    // The picture folders come from the one cache, emptied as every run starts, so registry and
    // folder changes count from the next run on.
    const ImageResizer resizer(log, [this](const QString& text) { SetUpdateSubAction(text); });
    // Account options are read through callbacks while the images are processed. The image pass
    // reports its marker and thumbnail count through setActiveImagesChecksum, the same way as the
    // image check.
    ImagePassServices images{
        .resizer = resizer,
        .directories = *m_imageDirectories,
        .stamps = *m_fileCache,
        .maxImageProfileCount = [this] { return m_accountData->StoreConfig().MaxImageProfileCount; },
        .accountOptionAsBool =
            [this](const QString& option) { return m_accountData->GetAccountOptionAsBool(option, false); },
        .setActiveImagesChecksum =
            [this](const QString& marker, int thumbnails) { setActiveImagesChecksum(marker, thumbnails); }};
    // The lookups are moved in, as this pass is their last user here. The image services are
    // passed by address and must stay in place until DoSyncroniseTable returns.
    TableSync sync(run, run.remote(),
                   {.dao = *m_dao,
                    .connection = m_posDatabase->DBConnection(),
                    .session = *m_posSession,
                    .cacheTables = *m_cacheTables,
                    .tables = *m_tables,
                    .sql = statements.sql,
                    .commands = commands,
                    .setting = m_settings->Setting(),
                    .hashedPasswords = [this] { return m_accountData->StoreConfig().HashedPasswords; },
                    .accountOption =
                        [this](const QString& option, qint64 defaultValue) {
                            return m_accountData->GetAccountOptionAsInteger(option, defaultValue);
                        },
                    .lookups = std::move(lookups),
                    .debugFile = [this](const QString& fileName, const QString& text) { DebugFile(fileName, text); },
                    .now = [] { return QDateTime::currentDateTime(); },
                    .images = &images});
    return sync.DoSyncroniseTable(table);
}

// Creates the Webstore menu and the separate table menu. It has to run before table definitions
// are read, since ReadTablesToSync fills m_syncMenu, and before the synchronisation control sets
// the check mark on m_timedSyncItem.
void TfrmMain::createSyncMenus()
{
    QMenu* webstore = menuBar()->addMenu(QStringLiteral("&Webstore"));
    webstore->addAction(QStringLiteral("&Synchronize WebStore..."), this, [this] { m_syncControl->Synchronize(); });
    // Shown by the settings when the program was started to diagnose a store.
    m_purgeCacheItem = webstore->addAction(QStringLiteral("&Purge Cache Database"), this,
                                           [this] { m_cacheTables->purgeCache(true); });
    m_purgeCacheItem->setObjectName(QStringLiteral("mnuPurge"));
    m_purgeCacheItem->setVisible(false);
    m_timedSyncItem = webstore->addAction(QStringLiteral("&Timed Syncronization"));
    m_timedSyncItem->setObjectName(QStringLiteral("mnuTimedSync"));
    m_timedSyncItem->setCheckable(true);
    // Connected to triggered and not to toggled: triggered comes only from the user's action, so
    // the control can set the check mark through its hook without being called back.
    connect(m_timedSyncItem, &QAction::triggered, this, [this](bool checked) { ToggleTimedSync(checked, true); });

    m_syncMenu = new QMenu(this);
    m_syncMenu->setObjectName(QStringLiteral("mnuSync"));
    m_syncMenu->setToolTipsVisible(true);
    // This entry and the separator after it take positions 0 and 1. RemoveTableMenuitems counts on
    // exactly these two.
    m_syncMenu->addAction(QStringLiteral("Synchronize All..."), this, [this] { m_syncControl->Synchronize(); });
    m_syncMenu->addSeparator();
}

void TfrmMain::RemoveTableMenuitems()
{
    // "Synchronize All..." and its separator stay.
    const QList<QAction*> items = m_syncMenu->actions();
    // Goes backwards from the last entry and stops at index 2. With five actions, those at 4, 3
    // and 2 are removed.
    for (qsizetype i = items.size() - 1; i >= 2; --i) {
        m_syncMenu->removeAction(items[i]);
        // Deletion waits for the event loop, because the rebuild can be set off while one of these
        // entries is still handling its click.
        items[i]->deleteLater();
    }
}

// Rebuilds the table entries from the current definitions. It is called whenever the definitions
// are replaced, after a migration and after the profile settings dialog, so it has to start by
// clearing the old entries or they would pile up.
void TfrmMain::ReadTablesToSync()
{
    RemoveTableMenuitems();
    for (const TableMenuItem& item : tableMenuItems(m_tables->TableXML())) {
        QAction* entry = m_syncMenu->addAction(menuCaption(item.name));
        entry->setEnabled(item.enabled);
        entry->setToolTip(item.hint);
        entry->setStatusTip(item.hint);
        // The name is copied into the lambda because item is gone after the loop. The plain name
        // is used, since the caption has been through menuCaption.
        connect(entry, &QAction::triggered, this, [this, name = item.name] { SyncOneTable(name, false); });
    }
}

// Shows the text as the main line of the run window. With no run window, or after an error in the
// run, the text is dropped.
void TfrmMain::SetUpdateAction(const QString& text)
{
    if (TfrmUpdating* window = updateForm())
        window->showStatus(TUpdateLabelType::usMainLabel, text, false);
}

// The same for the second line. The image resizer and the opening of the item lookup tables report
// here, so they can run with no window in sight.
void TfrmMain::SetUpdateSubAction(const QString& text)
{
    if (TfrmUpdating* window = updateForm())
        window->showStatus(TUpdateLabelType::usSubLabel, text, false);
}

// Gives the window of the present run if progress may be written to it, otherwise null. It is null
// before the starter exists, between runs and after an error, so callers have to test it.
TfrmUpdating* TfrmMain::updateForm() const
{
    // A run that had an error keeps its error text in view.
    TfrmUpdating* window = m_runStarter ? m_runStarter->window() : nullptr;
    return window && !window->run().flgHadError() ? window : nullptr;
}

// Tells whether a dialog of this window is open; the credentials import and the synchronisation
// control ask before they go on. Only direct children are looked at, so a silent support upload,
// which has no parent, does not count.
bool TfrmMain::childDialogOpen() const
{
    for (QObject* child : children()) {
        const auto* form = qobject_cast<QWidget*>(child);
        // isWindow leaves out the widgets embedded in the main window. The mailer and the run
        // window are excepted by object name, so renaming either would make it count as an open
        // dialog.
        if (form && form->isWindow() && form->isVisible() && form->objectName() != QLatin1String("frmMailer")
            && form->objectName() != QLatin1String("frmUpdating"))
            return true;
    }
    return false;
}

// False while the control has not been built, so the window can ask at any time during its start.
bool TfrmMain::GetSyncInProgress() const
{
    return m_syncControl && m_syncControl->GetSyncInProgress();
}

void TfrmMain::SetSyncInProgress(bool inProgress)
{
    m_syncControl->SetSyncInProgress(inProgress);
}

void TfrmMain::SetSyncIsInitializing(bool initializing)
{
    m_syncControl->SetSyncIsInitializing(initializing);
}

// Gives 0 until the control exists.
int TfrmMain::numSynchronizations() const
{
    return m_syncControl ? m_syncControl->numSynchronizations() : 0;
}

// Passes the request on to the control. A missing table list stays distinct from an empty one,
// because the optional is handed over as it is.
void TfrmMain::PerformSyncronization(TSyncCommandList commands, bool bauto, int syncPurpose,
                                     std::optional<QStringList> lstTableList, bool bFirstsync)
{
    m_syncControl->PerformSyncronization(commands, bauto, syncPurpose, std::move(lstTableList), bFirstsync);
}

// The entries of the table menu come here with bTimedSync false.
void TfrmMain::SyncOneTable(const QString& tableName, bool bTimedSync)
{
    m_syncControl->SyncOneTable(tableName, bTimedSync);
}

void TfrmMain::TimerSyncronizeTimer()
{
    m_syncControl->TimerSyncronizeTimer();
}

void TfrmMain::ToggleTimedSync(bool bEnabled, bool bNotify)
{
    m_syncControl->ToggleTimedSync(bEnabled, bNotify);
}

// Called by the run starter when a run is over. The control is told first, because the mailer's
// runUnderWay question is answered from the control's state.
void TfrmMain::SyncFinished()
{
    m_syncControl->SyncFinished();
    m_mailer->SyncFinished();
    // A database that refused a row of the log may take the next run's lines.
    m_userLog->resumeDatabaseCopy();
}

void TfrmMain::processLocalCommand(const QString& command, const QString& text)
{
    m_syncControl->processLocalCommand(command, text);
}

}  // namespace qmx

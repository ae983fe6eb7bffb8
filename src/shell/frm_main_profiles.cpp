// The main window's side of the web-store profiles: the objects a profile load works on, the
// "WebStore Profiles" menu, and what profile loads and account data ask of the window.
#include "shell/frm_main.h"

#include "common/keys.h"
#include "common/xml_helpers.h"
#include "config/account_data.h"
#include "config/credentials_import.h"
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
#include "foundation/log_types.h"
#include "foundation/string_helpers.h"
#include "platform/exception.h"
#include "platform/prompts.h"
#include "shell/pos_database.h"
#include "sync/cache_tables.h"
#include "ui/frm_profile_manager.h"
#include "ui/frm_profile_properties.h"
#include "ui/frm_purge.h"
#include "ui/frm_select_edition.h"
#include "ui/frm_select_profile.h"
#include "ui/profile_configuration.h"
#include "ui/profile_management.h"

#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>

namespace qmx {
// Builds the objects a profile load needs in dependency order, then runs the first load.
// Constructors take earlier members by dereferencing them, so moving a line up would dereference
// an empty pointer. The lambdas are different: they capture the window and look a member up when
// called, so they may name objects built further down, as the version callback below does with
// m_posDatabase.
void TfrmMain::initializeWebstoreSyncProfiles()
{
    const TQuillLogFunction log = [this](const QString& message, quint32 color) { LogNew(message, color); };
    const DebugLineFunction debugLine = [this](const QString& line) { DebugLog(line); };

    // First of all, because the versioning, the table definitions, the migrations, the profile
    // list, the account data and the loader are each given this one store.
    m_store = std::make_unique<ProfileDocumentStore>(m_folders.GlobalSettingsDir, log, debugLine);
    // The shipped files and the database are reached only once the profile has been loaded.
    m_versioning = std::make_unique<DocumentVersioning>(
        *m_store, [this](const QString& fileName) { return GetDefaultEditionConfigFile(fileName, true); },
        [this] { return getRMSVersion(m_posDatabase->DBConnection()); }, log);
    // The definitions hand their version check back to m_versioning with false as the second
    // argument; upgradeTableDefinitions makes the same call with true.
    m_tables = std::make_unique<TableDefinitions>(*m_store, log, [this](QDomDocument& document, double version) {
        return m_versioning->CheckTableVersion(document, false, version);
    });
    // The edition reads both the table definitions and the ini file, so it follows m_tables.
    // getProfileEditionCode asks it again on each call.
    m_edition = std::make_unique<ProfileEdition>(*m_tables, *m_iniFile, log, debugLine);
    // A migration can change which tables exist, so it is given ReadTablesToSync to rebuild the
    // table menu.
    m_migrations = std::make_unique<TableMigrations>(*m_store, *m_tables, [this] { ReadTablesToSync(); }, log);
    m_profiles = std::make_unique<WebstoreProfiles>(*m_store, *m_iniFile, *m_crypto, log, debugLine,
                                                    [this](const QDomElement& table) { updateFileWatchers(table); });
    // Must exist before the settings, which are given it by dereference.
    m_startupEntry = std::make_unique<WindowsStartupEntry>(QCoreApplication::applicationFilePath());
    // The settings reach the current profile and its saving through callbacks, so they follow a
    // profile switch without being rebuilt. Whether the customer table is lacking is likewise
    // worked out from the table document held at the moment of the question.
    m_settings = std::make_unique<ProgramSettings>(
        *m_iniFile, [this] { return m_profiles->eleCurrentSyncProfile(); },
        [this] { m_profiles->saveWebstoreSyncProfiles(); }, *m_crypto, m_commandLine, log, *m_startupEntry,
        [this] { return lacksCustomerTable(m_tables->TableXML()); }, settingsEffects());
    // The mail-template folder and the result of InDebugMode are passed as they stand now. The
    // cast picks the host interface through which the account data calls back into the window, for
    // example for migrateTables, purgeCache and selectEdition.
    m_accountData = std::make_unique<AccountData>(*m_store, *m_tables, *m_iniFile, *m_settings,
                                                  m_folders.QmxMailTemplateDir, InDebugMode(),
                                                  static_cast<AccountDataHost&>(*this), log, debugLine);

    m_databaseConfigurationUi = std::make_unique<WidgetDatabaseConfigurationUi>(this);
    // Needs the settings and the configuration UI above. Building it does not yet open the POS
    // database.
    m_posDatabase = std::make_unique<PosDatabase>(
        *m_dao, m_settings->Setting(), *m_databaseConfigurationUi, Keys::fromRegistry(),
        [this](const QString& message) { DebugLog(message, false); }, log, m_commandLine);
    // The session works on the connection object that m_posDatabase owns, so it is built after it
    // and can exist while that connection is still closed.
    m_posSession = std::make_unique<ConnectionSession>(m_posDatabase->DBConnection());

    // The purge window comes from a factory, so none is created until a purge asks for one.
    m_cacheTables = std::make_unique<CacheTables>(
        *m_dao, *m_posSession, *m_tables, m_settings->Setting(), engineLog(),
        [this](const QString& marker, int thumbnailCount) { setActiveImagesChecksum(marker, thumbnailCount); },
        [this] { return std::make_unique<TfrmPurge>(this); });
    // Almost last, because it ties together nearly everything built above. The window itself is
    // passed as the loader's host, and the "What a profile load asks of the window" methods below
    // answer it.
    m_profileLoader = std::make_unique<ProfileLoader>(*m_profiles, *m_store, *m_tables, *m_settings, *m_accountData,
                                                      *m_posDatabase, *m_iniFile, m_commandLine,
                                                      static_cast<ProfileLoaderHost&>(*this), log,
                                                      debugLine);
    // Before the first load: the account data it reads may carry local commands.
    createSyncControl();

    // A fresh installation has no POS database yet: it runs on the embedded SQLite mirror.
    TQuillDBWizard& wizard = m_posDatabase->QuillDBWizard();
    wizard.SetAppName(QStringLiteral("Qmx Sync"));
    // Set before the first load, so that the load already finds a database choice. The file name
    // is appended without a separator, so GlobalSettingsDir has to end in one: "C:/Data/" gives
    // "C:/Data/PosMirror.sqlite".
    m_posDatabase->UseEmbeddedDefaultWhenUnset(m_folders.GlobalSettingsDir + QStringLiteral("PosMirror.sqlite"));

    // The POS database is reached once the window shows (connectAtStart).
    m_profileLoader->readWebstoreSyncProfiles();
}

// Can be called before the profile list exists: the pointer is tested first, and a missing list
// and a missing current profile both give "Default". The diagnostic package relies on this when it
// is generated early.
QString TfrmMain::currentProfileName() const
{
    return m_profiles && !m_profiles->eleCurrentSyncProfile().isNull()
               ? WebstoreProfiles::profileName(m_profiles->eleCurrentSyncProfile())
               : QStringLiteral("Default");
}

// Stores the image marker and the thumbnail count on the current profile and writes the profile
// list at once. The cache tables, the image check and the image pass all report through here.
// Without a current profile nothing is changed or saved.
void TfrmMain::setActiveImagesChecksum(const QString& marker, int thumbnailCount)
{
    const QDomElement profile = m_profiles->eleCurrentSyncProfile();
    if (profile.isNull())
        return;
    // A QDomElement is a handle on a shared node, so setting attributes on this local copy changes
    // the profile document that is saved below.
    SetXMLAttribAsString(profile, QStringLiteral("CONFIGURED"), marker);
    SetXMLAttribAsInt(profile, QStringLiteral("THUMBNAILS"), thumbnailCount);
    m_profiles->saveWebstoreSyncProfiles();
}

// Lays out the fixed part of the menu: management, a separator, the end separator, settings. The
// profile entries themselves come from refreshProfileList, which inserts them in front of
// m_profilesEnd, so this has to run before the first refresh.
void TfrmMain::createProfilesMenu(QMenu* fileMenu)
{
    m_profilesMenu = fileMenu->addMenu(QStringLiteral("WebStore Profiles"));
    m_profilesMenu->setObjectName(QStringLiteral("mnuProfiles"));
    QAction* management = m_profilesMenu->addAction(QStringLiteral("&Profile Management..."));
    management->setObjectName(QStringLiteral("ProfileManagement1"));
    connect(management, &QAction::triggered, this, &TfrmMain::ProfileManagement1Click);
    m_profilesMenu->addSeparator();
    // The profiles go between the two separators.
    m_profilesEnd = m_profilesMenu->addSeparator();
    QAction* settings = m_profilesMenu->addAction(QStringLiteral("Profile Settings.."));
    settings->setObjectName(QStringLiteral("ProfileSettings1"));
    connect(settings, &QAction::triggered, this, &TfrmMain::EditCurrentProfile);
}

// Returns true when the switch is refused, after telling the user why; the caller then has only to
// return. Both the profile manager and the profile entries of the menu ask here before they load
// anything.
bool TfrmMain::refuseProfileSwitchDuringSync()
{
    // A run reads the profile's documents and database until its end.
    if (!GetSyncInProgress())
        return false;
    m_prompts.message(PromptKind::Warning, QStringLiteral("Qmx Sync"),
                      QStringLiteral("Cannot switch profiles during Synchronization. Wait for "
                                     "Synchronization to complete then try again."));
    return true;
}

// Gives the manager and the selection dialog their common way to add and load profiles, both
// through m_profileLoader. It is returned by value, and callers keep it in a local declared before
// the dialog, so it outlives the dialog that uses it.
ProfileManagement TfrmMain::profileManagement()
{
    ProfileLoading loading;
    loading.addProfile = [this](const QString& name) { return m_profileLoader->addWebstoreSyncProfile(name, false); };
    loading.loadProfile = [this](const QString& name) { m_profileLoader->loadSyncProfile(name, true, true); };
    return ProfileManagement(*m_profiles, *m_iniFile, m_prompts, std::move(loading));
}

// Opens the profile manager, unless a run is under way, and loads the chosen profile only after
// the manager has closed. Choosing the profile that is already current loads nothing, but the menu
// is rebuilt in either case.
void TfrmMain::ProfileManagement1Click()
{
    if (refuseProfileSwitchDuringSync())
        return;
    ProfileManagement management = profileManagement();
    TfrmProfileManager manager(management, *m_profiles, this);
    // exec blocks until the manager closes. Closing it with any result other than
    // LoadSelectedProfile leaves the current profile as it is.
    if (manager.exec() == TfrmProfileManager::LoadSelectedProfile &&
        manager.selectedProfileName() != m_profiles->GetWebstoreProfileName())
        m_profileLoader->loadSyncProfile(manager.selectedProfileName(), true, true);
    // Profiles added or deleted from the manager show in the menu at once.
    refreshProfileList();
}

// Edits the current profile in a modal dialog. It stops early when there are no table definitions
// or nothing to configure. After the dialog it rebuilds the table menu, and only an accepted
// dialog goes on to save the profile list and update the settings.
void TfrmMain::EditCurrentProfile()
{
    const QString unavailable = QStringLiteral("Profile Settings Unavailable");
    if (m_tables->TableXML().isNull()) {
        m_prompts.message(PromptKind::Error, unavailable,
                          QStringLiteral("The profile settings are available once the profile's table definitions "
                                         "are loaded."));
        return;
    }
    // Runs before the configuration is built on the tables. Asking for the edition code also
    // refreshes m_editionName.
    UpdateFactoryDefaults(getProfileEditionCode());
    // Each property the dialog changes through this callback goes to the POS database as a sync
    // property under the same name.
    ProfileConfiguration configuration(*m_tables, *m_store, GetNavigationXMLFilePath(),
                                       [this](const QString& name, const QString& value) {
                                           m_dao->updateSyncProperty(name, value);
                                       });
    const QDomElement profile = m_profiles->eleCurrentSyncProfile();
    TfrmProfileProperties dialog(configuration, m_posDatabase->DBConnection(), m_prompts, this);
    dialog.setTableProperties(m_tables->TableProperties());
    dialog.setProfilePropertiesConfigurable(!m_tables->TableProperties().isEmpty());
    dialog.setProfileNavigationIsConfigurable(configuration.navigationConfigurable());
    dialog.setProfile(profile);
    dialog.setUseWebNavigation(XMLAttribAsBool(profile, QStringLiteral("WEBNAVIGATION"), false));
    // One of the two is enough to open the dialog: a profile with a navigation choice but no table
    // properties still gets it, and so does the reverse.
    if (!dialog.ProfileNavigationIsConfigurable() && !dialog.ProfilePropertiesConfigurable()) {
        m_prompts.message(PromptKind::Error, unavailable,
                          QStringLiteral("This profile has neither a navigation choice nor properties to set."));
        return;
    }
    // The result is kept instead of returning at once, because the menu has to be rebuilt on both
    // outcomes.
    const bool saved = dialog.exec() == QDialog::Accepted;
    // A Save that closes with Cancel may still have changed the tables.
    ReadTablesToSync();
    if (!saved)
        return;
    // A failed save is shown to the user and does not end the method, so the settings below are
    // updated all the same.
    try {
        m_profiles->saveWebstoreSyncProfiles();
    } catch (const QmxException& e) {
        m_prompts.message(PromptKind::Error, QStringLiteral("Current Profile Settings"), e.message());
    }
    m_settings->UpdateSettings(true);
}

// Replaces all profile entries of the menu with the current list. Each entry is inserted before
// the closing separator, which keeps the list's order: A goes before the separator, then B goes
// between A and the separator.
void TfrmMain::refreshProfileList()
{
    if (m_profileEntries) {
        for (QAction* entry : m_profileEntries->actions())
            m_profilesMenu->removeAction(entry);
        // The entry whose click switched the profile is still running: the old entries go
        // with their group once it has returned.
        m_profileEntries->deleteLater();
    }
    // An action group is exclusive by default, so one entry at a time carries the check mark. An
    // action created with the group as parent joins it and is deleted with it, which is why the
    // clean-up above needs only the group.
    m_profileEntries = new QActionGroup(m_profilesMenu);
    const QString current = m_profiles->GetWebstoreProfileName();
    for (QDomElement profile = m_profiles->ProfileXML().documentElement().firstChildElement(QStringLiteral("PROFILE"));
         !profile.isNull(); profile = profile.nextSiblingElement(QStringLiteral("PROFILE"))) {
        const QString name = WebstoreProfiles::profileName(profile);
        auto* entry = new QAction(menuCaption(name), m_profileEntries);
        // The caption goes through menuCaption and may differ from the name, so the click reads
        // the unaltered name from here.
        entry->setData(name);
        entry->setCheckable(true);
        // Case is ignored, so a current name of "main shop" checks the entry "Main Shop".
        entry->setChecked(name.compare(current, Qt::CaseInsensitive) == 0);
        connect(entry, &QAction::triggered, this, [this, entry] {
            if (refuseProfileSwitchDuringSync()) {
                // The click has already moved the check mark to the refused profile; rebuilding
                // the list puts it back on the current one.
                refreshProfileList();
                return;
            }
            m_profileLoader->loadSyncProfile(entry->data().toString(), false, true);
        });
        m_profilesMenu->insertAction(m_profilesEnd, entry);
    }
}

// Imports credentials from the given file through hooks into the window. Returns false without
// touching the file while the profile loader has not been built yet.
bool TfrmMain::ImportCredentials(const QString& path)
{
    if (!m_profileLoader)
        return false;
    CredentialsImportHooks hooks;
    hooks.childDialogsOpen = [this] { return childDialogOpen(); };
    hooks.syncInProgress = [this] { return GetSyncInProgress(); };
    // The root element is a handle on the live list, so changes made through it are in the
    // document that saveProfiles writes.
    hooks.profileList = [this] { return m_profiles->ProfileXML().documentElement(); };
    hooks.chooseProfile = [this](const QString& caption, const QStringList& entries) {
        return chooseImportProfile(caption, entries);
    };
    hooks.saveProfiles = [this] { m_profiles->saveWebstoreSyncProfiles(); };
    hooks.loadProfile = [this](const QString& name) { m_profileLoader->loadSyncProfile(name, true, false); };
    CredentialsImport import(m_prompts, *m_store, Keys::fromRegistry(), *m_crypto, std::move(hooks));
    return import.ImportCredentials(path);
}

// Lets the user pick the profile an import goes into. A cancelled dialog gives a null element.
QDomElement TfrmMain::chooseImportProfile(const QString& caption, const QStringList& entries)
{
    ProfileManagement management = profileManagement();
    TfrmSelectProfile dialog(management, this);
    dialog.setWindowTitle(caption);
    // The entries name the profiles in the list's order, then the entry for a new one.
    QDomElement profile = m_profiles->ProfileXML().documentElement().firstChildElement(QStringLiteral("PROFILE"));
    // Entries and PROFILE elements advance together. With two profiles and three entries, the
    // third entry is paired with a null element, because the second profile has no next sibling.
    for (const QString& entry : entries) {
        dialog.addProfile(entry, profile);
        profile = profile.nextSiblingElement(QStringLiteral("PROFILE"));
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.SelectedProfile();
}

// The queued call lets the running method and its callers return before the event loop quits. The
// flag is set at once, so code that runs in between can already see that the program is ending.
void TfrmMain::endProgramSoon()
{
    m_terminateRequested = true;
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

// --- What a profile load asks of the window ---

void TfrmMain::clearImageDocument()
{
    // Nothing to forget: the image profiles are part of the table definitions, which the load
    // has just cleared.
}

// Besides returning the code, this keeps m_editionName in step with it; the name is read only
// after the code has been worked out.
QString TfrmMain::getProfileEditionCode()
{
    const QString editionCode = m_edition->getProfileEditionCode();
    m_editionName = m_edition->editionName();
    return editionCode;
}

void TfrmMain::showAppNameCaption()
{
    setWindowTitle(GetAppName());
}

// The document is passed by value, but the copy shares its nodes with the caller's, so an upgrade
// made in place is seen by the caller too.
bool TfrmMain::upgradeTableDefinitions(QDomDocument tableXML)
{
    return m_versioning->CheckTableVersion(tableXML, true, TableDefinitions::documentVersion(tableXML));
}

// The cache tables get the profile to work on and a way to save it, so they need not know the
// profile list.
void TfrmMain::MigrateCacheTables()
{
    m_cacheTables->MigrateCacheTables(m_profiles->eleCurrentSyncProfile(),
                                      [this] { m_profiles->saveWebstoreSyncProfiles(); });
}

void TfrmMain::ExecuteDatabaseUninstall()
{
    m_dao->ExecuteDatabaseUninstall();
}

void TfrmMain::endProgram()
{
    endProgramSoon();
}

// --- What the account data asks of the window ---

void TfrmMain::migrateTables(const QDomElement& migration)
{
    m_migrations->migrateTables(migration);
}

// Passes false, as the synchronisation control's purge does; only the menu command passes true.
void TfrmMain::purgeCache()
{
    m_cacheTables->purgeCache(false);
}

QDomElement TfrmMain::currentSyncProfile()
{
    return m_profiles->eleCurrentSyncProfile();
}

void TfrmMain::saveWebstoreSyncProfiles()
{
    m_profiles->saveWebstoreSyncProfiles();
}

// Returns the chosen caption, or no value when the dialog is cancelled, which keeps a cancel apart
// from any caption.
std::optional<QString> TfrmMain::selectEdition(const QStringList& captions)
{
    TfrmSelectEdition dialog(m_prompts, this);
    for (const QString& caption : captions)
        dialog.addEdition(caption);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.chosenEdition();
}

// The message is shown before the quit is queued, so the user can read it first. An empty message
// ends the program without a prompt.
void TfrmMain::endProgram(const QString& fatalMessage)
{
    if (!fatalMessage.isEmpty())
        m_prompts.message(PromptKind::Error, GetAppName(), fatalMessage);
    endProgramSoon();
}

void TfrmMain::fillEmptyTableProperties()
{
    // Empty table properties are filled by the synchronisation control.
}

// Gives the number of templates, or no value after logging the failure in red. Catching
// std::exception here keeps a failed scan from breaking off the set-up of the database connection
// that calls it.
std::optional<int> TfrmMain::scanMailTemplatesOrLog()
{
    try {
        return scanMailTemplates();
    } catch (const std::exception& e) {
        LogNew(QStringLiteral("The mail templates could not be scanned into the database: ") + exceptionMessage(e),
               LogColor::Red);
        return std::nullopt;
    }
}

void TfrmMain::rescanMailTemplates()
{
    scanMailTemplatesOrLog();
}

void TfrmMain::RescanMailTemplates1Click()
{
    // The test is for a value, not for a number above zero: a scan that ends with 0 templates
    // still reports success. After a failure there is only the log line.
    if (const std::optional<int> templates = scanMailTemplatesOrLog())
        m_prompts.message(PromptKind::Information, QStringLiteral("Success!"),
                          QStringLiteral("Template scan complete. Current database contains %1 templates.").arg(*templates));
}

}  // namespace qmx

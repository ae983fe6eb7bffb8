/*
 * Loads a web-store profile in two halves. makeCurrent checks the name, empties what the previous
 * profile left, reads the new definitions and settings and picks the connection name;
 * connectProfile then waits if asked to, connects and runs the steps that need an open database.
 * The second half works on the state the first one left in the shared objects and in
 * m_tablesHeldBefore, so it has to come after it. Most steps log their own failure and let the
 * load go on.
 */
#include "shell/profile_loader.h"

#include "common/xml_helpers.h"
#include "config/account_data.h"
#include "config/program_settings.h"
#include "config/table_definitions.h"
#include "config/webstore_profiles.h"
#include "platform/exception.h"
#include "platform/local_wait.h"
#include "shell/pos_database.h"

#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <chrono>

namespace qmx {
namespace {

constexpr int kLongestStartDelay = 900;

// Both texts go in with one arg call, so a "%2" inside a profile name is kept rather than replaced
// by the message.
QString stepError(const QString& step, const QString& message)
{
    return QStringLiteral("%1 : %2").arg(step, message);
}

}  // namespace

ProfileLoader::ProfileLoader(WebstoreProfiles& profiles, ProfileDocumentStore& store, TableDefinitions& tables,
                             ProgramSettings& settings, AccountData& accountData, PosDatabase& database,
                             TXMLIniFile& iniFile, CommandLine commandLine, ProfileLoaderHost& host,
                             TQuillLogFunction log, DebugLineFunction debugLine, Sleeper sleeper)
    : m_profiles(profiles)
    , m_store(store)
    , m_tables(tables)
    , m_settings(settings)
    , m_accountData(accountData)
    , m_database(database)
    , m_iniFile(iniFile)
    , m_commandLine(std::move(commandLine))
    , m_host(host)
    , m_log(log ? std::move(log) : TQuillLogFunction([](const QString&, quint32) {}))
    , m_debugLine(debugLine ? std::move(debugLine) : DebugLineFunction([](const QString&) {}))
    , m_sleeper(sleeper ? std::move(sleeper)
                        : Sleeper([](int seconds) {
                              // The window and the tray turn; no timer work starts a run meanwhile.
                              const LocalWait wait;
                              QEventLoop loop;
                              QTimer::singleShot(std::chrono::seconds(seconds), &loop, &QEventLoop::quit);
                              loop.exec();
                          }))
{
}

bool ProfileLoader::initializeWebstoreSyncProfiles()
{
    return readWebstoreSyncProfiles() && connectCurrentProfile();
}

bool ProfileLoader::readWebstoreSyncProfiles()
{
    return makeCurrent(m_profiles.initializeWebstoreSyncProfiles(), false);
}

bool ProfileLoader::connectCurrentProfile()
{
    return connectProfile(true);
}

// The folder is looked up under the stored name, not the one passed in, and *folder is set only
// when that succeeds. The returned reason doubles as the flag: makeCurrent goes on when it is
// empty.
QString ProfileLoader::refusal(const QString& profileName, QString* folder) const
{
    const QDomElement profile = m_profiles.getWebstoreSyncProfileElementByName(profileName);
    if (profile.isNull())
        return QStringLiteral("the profile list has no profile of that name");
    try {
        *folder = m_profiles.GetProfileSettingDir(WebstoreProfiles::profileName(profile));
    } catch (const QmxException& e) {
        return e.message();
    }
    return QString();
}

bool ProfileLoader::loadSyncProfile(const QString& profileName, bool switchProfile, bool automatic)
{
    return makeCurrent(profileName, switchProfile) && connectProfile(automatic);
}

bool ProfileLoader::makeCurrent(const QString& profileName, bool switchProfile)
{
    QString folder;
    const QString refused = refusal(profileName, &folder);
    if (!refused.isEmpty()) {
        m_log(stepError(QStringLiteral("Loading the profile ") + profileName, refused), LogColor::Red);
        // connectProfile, which otherwise ends an uninstall run, is not reached after a refusal,
        // so the program is ended here.
        if (m_commandLine.findSwitch(QStringLiteral("uninstall")))
            m_host.endProgram();
        return false;
    }

    const QDomElement profile = m_profiles.makeCurrentSyncProfile(profileName);
    // The name as stored names the folder, so that a name typed in another case finds it on
    // every file system.
    const QString name = WebstoreProfiles::profileName(profile);

    // Has to be read before the next line empties the definitions. On the first load it is false
    // and a start delay may apply; on a switch from a profile with loaded definitions it is true
    // and the wait is skipped.
    m_tablesHeldBefore = !m_tables.TableXML().isNull();
    // A failed LoadTableXML is only logged, so the old definitions are dropped first; otherwise
    // they could stay in use under the new profile.
    m_tables.SetTableXML(QDomDocument());
    m_host.clearImageDocument();
    m_accountData.ClearStoreData();

    if (!QDir().mkpath(folder))
        m_log(QStringLiteral("Cannot create the profile folder ") + folder, LogColor::Red);
    m_store.setSettingsDir(folder);
    m_settings.Setting().ProfileName = name;
    m_settings.Setting().ProfileInternalName = WebstoreProfiles::ParseprofileName(name);

    loadDocumentsAndSettings(switchProfile);
    if (switchProfile)
        m_log(QStringLiteral("Switched synchronization profile: %1").arg(name), LogColor::Blue);

    chooseConnection(profile);
    return true;
}

bool ProfileLoader::connectProfile(bool automatic)
{
    waitForStartDelay(m_tablesHeldBefore);
    const bool connected = connect(automatic);
    if (connected)
        finishConnectedLoad();

    // Also done after a failed connect, because the profile has become the current one either way.
    m_host.refreshProfileList();
    m_host.RefreshProductEdition();
    if (m_commandLine.findSwitch(QStringLiteral("uninstall")))
        m_host.endProgram();
    return connected;
}

void ProfileLoader::loadDocumentsAndSettings(bool switchProfile)
{
    // Two separate try blocks, so that unreadable table definitions do not keep the settings from
    // being read.
    try {
        m_tables.LoadTableXML();
    } catch (const std::exception& e) {
        m_log(QStringLiteral("ERRORS WHILE LOADING TABLE XML!"), LogColor::Red);
        m_log(exceptionMessage(e), LogColor::Red);
    }
    try {
        m_settings.UpdateSettings(switchProfile);
    } catch (const std::exception& e) {
        // The settings keep what they could read; the load goes on.
        m_debugLine(stepError(QStringLiteral("Reading the settings"), exceptionMessage(e)));
    }
}

void ProfileLoader::chooseConnection(const QDomElement& profile)
{
    QString editionCode;
    // When this fails, the code stays empty and the connection name is built without it.
    guarded(QStringLiteral("Reading the edition code"), [&] { editionCode = m_host.getProfileEditionCode(); });
    m_host.showAppNameCaption();
    TQuillDBWizard& wizard = m_database.QuillDBWizard();
    // The name selects which stored connection string the wizard reads, so it must be set before
    // connectProfile runs.
    wizard.SetAppName(ConnectionWizardAppName(WebstoreProfiles::databaseProfile(profile), editionCode, m_iniFile));
    m_debugLine(QStringLiteral("Database Instance Name: ") + wizard.Appname());
}

// Started with Windows, the POS database may still be starting: the first connect waits for
// the delay the table definitions ask for.
void ProfileLoader::waitForStartDelay(bool tablesHeldBefore)
{
    const QDomDocument& tables = m_tables.TableXML();
    if (!m_commandLine.findSwitch(QStringLiteral("autostart")) || tablesHeldBefore || tables.isNull() ||
        m_database.DBConnection().isOpen())
        return;
    // Default and lower limit are both 0, so a document without the attribute causes no wait,
    // while STARTDELAY="30" waits 30 seconds.
    const qint64 seconds =
        XMLAttribAsInteger(tables.documentElement(), QStringLiteral("STARTDELAY"), 0, 0, kLongestStartDelay);
    if (seconds < 1)
        return;
    m_log(QStringLiteral("Startup delay in effect.. waiting %1 seconds before connecting to DB").arg(seconds),
          LogColor::Blue);
    m_sleeper(static_cast<int>(seconds));
}

bool ProfileLoader::connect(bool automatic)
{
    // A database whose installer failed has said so in red; the profile still loads on it.
    try {
        // The parameter asks for the configuration on failure, hence the negation: an automatic
        // load passes false.
        m_database.Connect(!automatic);
    } catch (const std::exception& e) {
        // The installer stopped on a failed creation; the connection itself may be open.
        m_log(stepError(QStringLiteral("Connecting the POS database"), exceptionMessage(e)), LogColor::Red);
    }
    // The result of Connect is not used, since it is also false when the connection is open but
    // the installer failed; the open state alone decides whether the load is finished.
    return m_database.DBConnection().isOpen();
}

void ProfileLoader::finishConnectedLoad()
{
    try {
        m_accountData.LoadStoreConfigXML();
    } catch (const std::exception& e) {
        // The next login brings the account document again.
        m_debugLine(stepError(QStringLiteral("Loading StoreConfig.XML"), exceptionMessage(e)));
    }
    // After a failed load the document may be null; its root then has an empty tag name and the
    // upgrade is skipped.
    if (m_tables.TableXML().documentElement().tagName() == u"TABLES") {
        guarded(QStringLiteral("Upgrading the table definitions"), [this] {
            // Copies of a QDomDocument share one tree, so changes the host makes to its by-value
            // parameter are in the document saved next. An exception from the upgrade skips the
            // save.
            if (m_host.upgradeTableDefinitions(m_tables.TableXML()))
                m_tables.SaveTableFile(false, true);
        });
    }
    if (m_commandLine.findSwitch(QStringLiteral("uninstall")))
        guarded(QStringLiteral("Uninstalling the database objects"), [this] { m_host.ExecuteDatabaseUninstall(); });
    else
        guarded(QStringLiteral("Checking the cache tables"), [this] { m_host.MigrateCacheTables(); });
}

void ProfileLoader::guarded(const QString& step, const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        m_log(stepError(step, exceptionMessage(e)), LogColor::Red);
    }
}

QDomElement ProfileLoader::addWebstoreSyncProfile(const QString& name, bool load)
{
    const QDomElement profile = m_profiles.addWebstoreSyncProfile(name);
    // The outcome of the load is not passed on: the caller gets the new profile's element even
    // when the database did not connect.
    if (load)
        loadSyncProfile(WebstoreProfiles::profileName(profile), false, true);
    return profile;
}

bool ProfileLoader::FormKeyPress(QChar key)
{
    if (key != u'.' && key != u',')
        return false;
    QString next;
    // The second argument is true for "," and asks for the previous profile. When there is none to
    // go to, the key still counts as handled.
    if (m_profiles.getNextSyncProfile(next, key == u','))
        loadSyncProfile(next, true, true);
    return true;
}

}  // namespace qmx

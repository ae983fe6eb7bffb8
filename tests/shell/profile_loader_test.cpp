/*
 * Loads webstore profiles through a ProfileLoader and checks the order and the outcome of the
 * steps. The fixture uses real documents, settings, account data and an SQLite POS connection in a
 * temporary folder; only the main window, the configuration UI and the waiting are replaced by
 * recorders. A test stores connection strings and writes profile files first, then makes a loader
 * and starts it with initializeWebstoreSyncProfiles or loadSyncProfile. The results show in the
 * host's event list, the coloured log lines, the recorded sleeps and the state of the shared
 * documents.
 */
#include "shell/profile_loader.h"

#include "common/keys.h"
#include "common/xml_helpers.h"
#include "common/xml_ini_file.h"
#include "config/account_data.h"
#include "config/document_versioning.h"
#include "config/program_settings.h"
#include "config/table_definitions.h"
#include "config/webstore_profiles.h"
#include "config/windows_startup.h"
#include "dao/connection_session.h"
#include "dao/dao_base.h"
#include "dao_test_support.h"
#include "foundation/crypto.h"
#include "platform/db/command.h"
#include "platform/qt_printers.h"
#include "shell/pos_database.h"
#include "shell/quiet_account_host.h"
#include "support/test_env.h"
#include "wizard/wizard_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace qmx {
namespace {

// Each test keeps its connection strings under application names of its own: the edition code
// names the standard profiles' connection.
QString uniqueEditionCode()
{
    // The first fixture gets "LOADERTEST1", which makes its standard application name "Qmx Sync -
    // LOADERTEST1".
    static int n = 0;
    return QStringLiteral("LOADERTEST%1").arg(++n);
}

// Builds a small Tables.XML. MARK has no use but to tell the tests which profile's file is loaded,
// and STARTDELAY is the wait in seconds, 0 unless a test sets it. VERSION 11 is the version the
// upgrade test at the end arrives at.
QByteArray tablesXml(const QString& mark, const QString& startDelay = QStringLiteral("0"))
{
    return QStringLiteral("<TABLES VERSION=\"11\" MTIME=\"1700000000\" MARK=\"%1\" STARTDELAY=\"%2\">"
                          "<TABLE NAME=\"Customer\"/></TABLES>")
        .arg(mark, startDelay)
        .toUtf8();
}

// The value 5 differs from the 2 that StoreConfig reports without account data, so reading 5
// proves that this document was loaded.
const QByteArray kStoreConfig =
    "<ACCOUNT ID=\"acct-1\"><OPTIONS><OPTION NAME=\"MAXIMAGEPROFILES\" VALUE=\"5\"/></OPTIONS></ACCOUNT>";

// Records what the load asks of the main window, in order.
class RecordingLoaderHost : public ProfileLoaderHost {
public:
    void clearImageDocument() override { events.append(QStringLiteral("clear images")); }
    QString getProfileEditionCode() override
    {
        events.append(QStringLiteral("edition"));
        return editionCode;
    }
    void showAppNameCaption() override { events.append(QStringLiteral("caption")); }
    // Notes which definitions were passed and whether the database was open at that moment, as in
    // "upgrade shop connected=1". The result tells the loader whether the document changed; true
    // makes it save the file and keep a backup.
    bool upgradeTableDefinitions(QDomDocument tableXML) override
    {
        events.append(QStringLiteral("upgrade %1 connected=%2")
                          .arg(tableXML.documentElement().attribute(QStringLiteral("MARK")))
                          .arg(isConnected()));
        // A test that sets the upgrade function gets the real result; the others get the fixed
        // answer in upgradeChanges.
        return upgrade ? upgrade(tableXML) : upgradeChanges;
    }
    void MigrateCacheTables() override { events.append(QStringLiteral("cache check")); }
    void ExecuteDatabaseUninstall() override { events.append(QStringLiteral("uninstall")); }
    void endProgram() override { events.append(QStringLiteral("end")); }
    void refreshProfileList() override { events.append(QStringLiteral("profile menu")); }
    void RefreshProductEdition() override { events.append(QStringLiteral("caption and status")); }

    QString editionCode;
    bool upgradeChanges = false;
    // The real upgrade, when set.
    std::function<bool(QDomDocument)> upgrade;
    // Must be set before the first load, as SetUp does, because calling an empty std::function
    // throws.
    std::function<bool()> isConnected;
    QStringList events;
};

// A global settings folder with config.xml and the real documents, settings, account data and
// POS connection (SQLite mirror databases in the temporary folder), a recording host and a
// sleeper that only records.
class ProfileLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(m_global);
        m_host.editionCode = m_editionCode;
        // Asks m_pos at the time of each call, so the event shows the state of the connection at
        // that step of the load.
        m_host.isConnected = [this] { return m_pos.DBConnection().isOpen(); };
    }

    // Each call makes a new loader over the same shared documents, with its own command line. The
    // sleeper only notes the seconds, so a test with a delay of 900 seconds still ends at once.
    std::unique_ptr<ProfileLoader> makeLoader(QStringList parameters = {})
    {
        return std::make_unique<ProfileLoader>(
            m_profiles, m_store, m_tables, m_settings, m_account, m_pos, m_iniFile, CommandLine(std::move(parameters)),
            m_host, logFunction(), [this](const QString& line) { m_debugLines.append(line); },
            [this](int seconds) { m_sleeps.append(seconds); });
    }

    // Each returned function appends to the same m_log, so lines from the profiles, settings,
    // account data, POS connection and loader stand in one list in the order they were written.
    TQuillLogFunction logFunction()
    {
        return [this](const QString& text, quint32 color) { m_log.append({text, color}); };
    }
    QStringList linesIn(quint32 color) const
    {
        QStringList lines;
        for (const test::UserLogRecorder::Line& line : m_log) {
            if (line.color == color)
                lines.append(line.message);
        }
        return lines;
    }

    // The name used by a profile without a DATABASEPROFILE attribute. With the attribute, its
    // value takes the place of the edition code after the same prefix.
    QString standardAppName() const { return QStringLiteral("Qmx Sync - ") + m_editionCode; }
    // Stores the connection string of an SQLite database under the application name.
    void storeDatabase(const QString& appName, const QString& path)
    {
        // This leaves the wizard on the name stored last, which need not be the one under test;
        // the loader is expected to set the name for the profile it loads.
        TQuillDBWizard& wizard = m_pos.QuillDBWizard();
        wizard.SetAppName(appName);
        ASSERT_TRUE(wizard.SaveConnectionString(PosDatabase::embeddedConnectionString(path)));
    }
    QString databasePath(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    // The parent folders do not exist and SQLite does not create them, so opening this path fails.
    QString unreachableDatabase() const { return m_dir.filePath(QStringLiteral("missing/folder/pos.sqlite")); }

    void writeProfiles(const QString& content)
    {
        test::writeFile(m_global, QStringLiteral("Profiles.XML"), content.toUtf8());
    }
    void writeProfileFile(const QString& profile, const QString& file, const QByteArray& content)
    {
        // m_global ends with a slash, so adding the profile's name gives its folder, for example
        // "Qmx Sync/Shop 2".
        test::writeFile(m_global + profile, file, content);
    }
    QString tablesMark() const
    {
        // The default also covers an empty document, whose null root element has no attributes.
        return m_tables.TableXML().documentElement().attribute(QStringLiteral("MARK"), QStringLiteral("<none>"));
    }
    QString currentProfile() const { return WebstoreProfiles::profileName(m_profiles.eleCurrentSyncProfile()); }

    // The order of these members is part of the set-up: paths and logs come first, then the
    // documents, then the objects built from them. Destruction runs the other way, so the
    // temporary folder goes last, after the database connection.
    QTemporaryDir m_dir;
    QString m_global = m_dir.filePath(QStringLiteral("Qmx Sync")) + QLatin1Char('/');
    QString m_editionCode = uniqueEditionCode();
    QList<test::UserLogRecorder::Line> m_log;
    QStringList m_debugLines;
    QList<int> m_sleeps;
    ProfileDocumentStore m_store{m_global, logFunction(), [this](const QString& line) { m_debugLines.append(line); }};
    TXMLIniFile m_iniFile{m_global + QStringLiteral("config.xml")};
    TQuillmartCrypto m_crypto{QStringLiteral("a key text for the profile loader tests")};
    WebstoreProfiles m_profiles{m_store, m_iniFile, m_crypto, logFunction(), {}};
    // The upgrade without a database, when set.
    TableVersionUpgrade m_unconnectedUpgrade;
    // The lambda looks at m_unconnectedUpgrade only when it is called, so a test can set it after
    // the fixture is built. While it is empty the answer is false, meaning that nothing changed.
    TableDefinitions m_tables{m_store, logFunction(), [this](QDomDocument& document, double version) {
                                  return m_unconnectedUpgrade && m_unconnectedUpgrade(document, version);
                              }};
    WindowsStartupEntry m_startup{QStringLiteral("/opt/qmx/qmxsync"), RegistryRoot::CurrentUser,
                                  QStringLiteral("\\Software\\Qmx Loader Tests\\Run\\")};
    // The settings ask for the current profile through callbacks instead of holding an element, so
    // they follow a switch of profile.
    ProgramSettings m_settings{m_iniFile,
                               [this] { return m_profiles.eleCurrentSyncProfile(); },
                               [this] { m_profiles.saveWebstoreSyncProfiles(); },
                               m_crypto,
                               CommandLine({}),
                               logFunction(),
                               m_startup,
                               [this] { return lacksCustomerTable(m_tables.TableXML()); },
                               SettingsEffects{}};
    test::QuietAccountHost m_accountHost{[this] { return m_profiles.eleCurrentSyncProfile(); },
                                         [this] { m_profiles.saveWebstoreSyncProfiles(); }};
    AccountData m_account{m_store,    m_tables,      m_iniFile,
                          m_settings, m_global + QStringLiteral("MailTemplates/"),
                          false,      m_accountHost, logFunction(),
                          {}};
    // The DAO has recorders of its own, so what it writes there does not appear in m_log or in
    // linesIn.
    test::DebugLogCapture m_daoDebugLog;
    test::UserLogRecorder m_daoLog;
    TQuillSyncDAOBase m_dao{m_daoLog.sink(), m_daoDebugLog.debugger()};
    test::StubConfigurationUi m_ui;
    Keys m_keys{{{Keys::WizardKeyText, QStringLiteral("a key text for the tests of the profile loader")}}};
    // Built after the settings because it takes the setting they own. Its messages go to m_log,
    // which is why a failed connect shows in linesIn.
    PosDatabase m_pos{m_dao, m_settings.Setting(), m_ui, m_keys, {}, logFunction(), CommandLine(QStringList())};
    RecordingLoaderHost m_host;
};

TEST_F(ProfileLoaderTest, FirstStartCreatesTheDefaultProfileAndItsFolderAndConnects)
{
    // The string has to be stored before the load, because the loader connects with whatever it
    // finds under the profile's application name.
    storeDatabase(standardAppName(), databasePath("pos.sqlite"));
    // An old installation's credentials reach the settings through the profile.
    m_iniFile.WriteString(QStringLiteral("Settings"), QStringLiteral("username"), QStringLiteral("alice"));
    m_iniFile.WriteString(QStringLiteral("Settings"), QStringLiteral("Password"), QStringLiteral("plain-secret"));

    EXPECT_TRUE(makeLoader()->initializeWebstoreSyncProfiles());

    EXPECT_TRUE(QFileInfo::exists(m_global + QStringLiteral("Profiles.XML")));
    EXPECT_TRUE(QFileInfo(m_global + QStringLiteral("Default")).isDir());
    EXPECT_EQ(m_store.SettingsDir(), m_global + QStringLiteral("Default/"));
    EXPECT_EQ(currentProfile(), u"Default");
    EXPECT_EQ(m_settings.Setting().ProfileName, u"Default");
    // The two names are equal here because "Default" has no blank; the next test shows them
    // differ.
    EXPECT_EQ(m_settings.Setting().ProfileInternalName, u"Default");
    EXPECT_EQ(m_settings.Setting().Username, u"alice");
    EXPECT_EQ(m_settings.Setting().Password, u"plain-secret");
    EXPECT_EQ(m_pos.QuillDBWizard().Appname(), standardAppName());
    EXPECT_TRUE(m_debugLines.contains(QStringLiteral("Database Instance Name: ") + standardAppName()));
    EXPECT_TRUE(m_pos.DBConnection().isOpen());
    EXPECT_TRUE(m_dao.tableExists(QStringLiteral("Cartwire")));
    // Without table definitions there is nothing to upgrade.
    EXPECT_EQ(m_host.events, (QStringList{QStringLiteral("clear images"), QStringLiteral("edition"),
                                          QStringLiteral("caption"), QStringLiteral("cache check"),
                                          QStringLiteral("profile menu"), QStringLiteral("caption and status")}));
    EXPECT_TRUE(m_sleeps.isEmpty());
    EXPECT_TRUE(linesIn(LogColor::Green).contains(QStringLiteral("Settings loaded/refresh")));
    EXPECT_TRUE(linesIn(LogColor::Red).isEmpty()) << linesIn(LogColor::Red).join(u'\n').toStdString();
}

TEST_F(ProfileLoaderTest, AProfileWithABlankLoadsFromItsOwnFolderWithItsDocuments)
{
    const QString shopConnection = QStringLiteral("Shop Two ") + m_editionCode;
    // Follows the rule for DATABASEPROFILE: the prefix and the attribute's value together form the
    // application name the loader must arrive at.
    storeDatabase(QStringLiteral("Qmx Sync - ") + shopConnection, databasePath("shop.sqlite"));
    writeProfiles(QStringLiteral("<PROFILES><PROFILE NAME=\"Default\"/><PROFILE NAME=\"Shop 2\" "
                                 "DATABASEPROFILE=\"%1\"/></PROFILES>")
                      .arg(shopConnection));
    writeProfileFile(QStringLiteral("Shop 2"), QStringLiteral("Tables.XML"), tablesXml(QStringLiteral("shop")));
    writeProfileFile(QStringLiteral("Shop 2"), QStringLiteral("StoreConfig.XML"), kStoreConfig);
    m_host.upgradeChanges = true;
    // Reads the profile list without loading a profile, so the load below is the loader's first
    // and Default is never loaded.
    m_profiles.initializeWebstoreSyncProfiles();

    // Asked in another case, the profile still loads from the folder named as stored.
    EXPECT_TRUE(makeLoader()->loadSyncProfile(QStringLiteral("SHOP 2"), false, true));

    EXPECT_EQ(m_store.SettingsDir(), m_global + QStringLiteral("Shop 2/"));
    EXPECT_EQ(m_profiles.GetWebstoreProfileName(), u"Shop 2");
    EXPECT_EQ(currentProfile(), u"Shop 2");
    EXPECT_EQ(m_settings.Setting().ProfileName, u"Shop 2");
    // The blank is dropped from the internal name, so "Shop 2" becomes "Shop2", while the folder
    // keeps it.
    EXPECT_EQ(m_settings.Setting().ProfileInternalName, u"Shop2");
    EXPECT_FALSE(QFileInfo::exists(m_global + QStringLiteral("SHOP 2")));
    EXPECT_EQ(m_pos.QuillDBWizard().Appname(), QStringLiteral("Qmx Sync - ") + shopConnection);
    // The file did not exist before, so its presence shows that the profile's own database was
    // opened.
    EXPECT_TRUE(QFileInfo::exists(databasePath("shop.sqlite")));
    EXPECT_EQ(tablesMark(), u"shop");
    EXPECT_FALSE(m_account.StoreDataXML().isNull());
    EXPECT_EQ(m_account.StoreConfig().MaxImageProfileCount, 5);
    EXPECT_EQ(m_host.events.mid(3),
              (QStringList{QStringLiteral("upgrade shop connected=1"), QStringLiteral("cache check"),
                           QStringLiteral("profile menu"), QStringLiteral("caption and status")}));
    // The upgraded definitions are saved with a backup of the file they replace.
    EXPECT_EQ(QDir(m_global + QStringLiteral("Shop 2")).entryList({QStringLiteral("Tables.BAK-*")}).size(), 1);
    EXPECT_TRUE(linesIn(LogColor::Red).isEmpty()) << linesIn(LogColor::Red).join(u'\n').toStdString();
}

// One start of the program: its command line, the delay in the profile's definitions and the waits
// expected from them.
struct StartDelayCase {
    const char* name;
    QStringList parameters;
    const char* startDelay;  // nullptr: the profile has no table definitions
    QList<int> expectedSleeps;
};

class StartDelayTest : public ProfileLoaderTest, public ::testing::WithParamInterface<StartDelayCase> {};

TEST_P(StartDelayTest, OnlyTheFirstAutomaticStartWaits)
{
    const StartDelayCase& c = GetParam();
    storeDatabase(standardAppName(), databasePath("pos.sqlite"));
    // Without this file the load has no STARTDELAY to read, which is the case marked by nullptr.
    if (c.startDelay)
        writeProfileFile(QStringLiteral("Default"), QStringLiteral("Tables.XML"),
                         tablesXml(QStringLiteral("default"), QString::fromLatin1(c.startDelay)));

    EXPECT_TRUE(makeLoader(c.parameters)->initializeWebstoreSyncProfiles());

    EXPECT_EQ(m_sleeps, c.expectedSleeps);
    QStringList expectedLines;
    // Each expected wait has one log line that gives the seconds really waited, so a delay of 5000
    // must be announced as 900.
    for (int seconds : c.expectedSleeps)
        expectedLines.append(
            QStringLiteral("Startup delay in effect.. waiting %1 seconds before connecting to DB").arg(seconds));
    QStringList delayLines;
    // Other blue lines may appear during a load, so only those about the delay are compared.
    for (const QString& line : linesIn(LogColor::Blue)) {
        if (line.startsWith(QStringLiteral("Startup delay")))
            delayLines.append(line);
    }
    EXPECT_EQ(delayLines, expectedLines);
}

// The switch counts with a slash or a dash and in either case. A delay applies only together with
// it: 30 waits 30 seconds, 0 neither waits nor logs, and 5000 is cut to 900.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartDelayTest,
    ::testing::Values(StartDelayCase{"AutostartWaits", {QStringLiteral("/autostart")}, "30", {30}},
                      StartDelayCase{"WithoutAutostart", {}, "30", {}},
                      StartDelayCase{"NoDelay", {QStringLiteral("/autostart")}, "0", {}},
                      StartDelayCase{"AtMost900Seconds", {QStringLiteral("-AUTOSTART")}, "5000", {900}},
                      StartDelayCase{"NoTableDefinitions", {QStringLiteral("/autostart")}, nullptr, {}}),
    [](const ::testing::TestParamInfo<StartDelayCase>& info) { return std::string(info.param.name); });

TEST_F(ProfileLoaderTest, ALaterSwitchOfProfileDoesNotWait)
{
    // The first database does not answer, so the connection is closed when the switch comes.
    const QString shopConnection = QStringLiteral("Shop Two ") + m_editionCode;
    storeDatabase(standardAppName(), unreachableDatabase());
    storeDatabase(QStringLiteral("Qmx Sync - ") + shopConnection, databasePath("shop.sqlite"));
    writeProfiles(QStringLiteral("<PROFILES><PROFILE NAME=\"Default\"/><PROFILE NAME=\"Shop 2\" "
                                 "DATABASEPROFILE=\"%1\"/></PROFILES>")
                      .arg(shopConnection));
    writeProfileFile(QStringLiteral("Default"), QStringLiteral("Tables.XML"),
                     tablesXml(QStringLiteral("default"), QStringLiteral("30")));
    writeProfileFile(QStringLiteral("Shop 2"), QStringLiteral("Tables.XML"),
                     tablesXml(QStringLiteral("shop"), QStringLiteral("30")));
    // One loader makes both loads, so the second is a later load of the same run and not a new
    // start.
    auto loader = makeLoader({QStringLiteral("/autostart")});

    // The load fails because the database cannot be opened, yet the wait has taken place, as it
    // comes before the connect.
    EXPECT_FALSE(loader->initializeWebstoreSyncProfiles());
    EXPECT_EQ(m_sleeps, QList<int>{30});
    EXPECT_TRUE(loader->loadSyncProfile(QStringLiteral("Shop 2"), true, true));

    EXPECT_EQ(tablesMark(), u"shop");
    // Shop 2 also asks for 30 seconds and the switch is still in force, so an unchanged list shows
    // that only the first load waits.
    EXPECT_EQ(m_sleeps, QList<int>{30});
}

TEST_F(ProfileLoaderTest, CommaAndFullStopSwitchToThePreviousAndNextProfile)
{
    storeDatabase(standardAppName(), databasePath("pos.sqlite"));
    // Neither profile names a connection of its own, so both use the standard one and a switch
    // needs no second database.
    writeProfiles(QStringLiteral("<PROFILES><PROFILE NAME=\"Default\"/><PROFILE NAME=\"Shop 2\"/></PROFILES>"));
    writeProfileFile(QStringLiteral("Shop 2"), QStringLiteral("Tables.XML"), tablesXml(QStringLiteral("shop")));
    auto loader = makeLoader();
    ASSERT_TRUE(loader->initializeWebstoreSyncProfiles());
    // Drops the lines of the first load, so that the checks below see only what the switches
    // write.
    m_log.clear();

    // Default is first in the list, so going to the previous profile wraps round to the last one,
    // Shop 2.
    EXPECT_TRUE(loader->FormKeyPress(u','));
    EXPECT_EQ(currentProfile(), u"Shop 2");
    EXPECT_EQ(tablesMark(), u"shop");
    EXPECT_EQ(linesIn(LogColor::Blue), QStringList{QStringLiteral("Switched synchronization profile: Shop 2")});
    // A switch reads the settings silently.
    EXPECT_TRUE(linesIn(LogColor::Green).isEmpty());

    // Shop 2 is last, so going to the next profile wraps round to Default.
    EXPECT_TRUE(loader->FormKeyPress(u'.'));
    EXPECT_EQ(currentProfile(), u"Default");
    EXPECT_EQ(linesIn(LogColor::Blue).last(), u"Switched synchronization profile: Default");

    m_host.events.clear();
    // False tells the caller that the key was not used; the empty event list shows that no load
    // was started.
    EXPECT_FALSE(loader->FormKeyPress(u'x'));
    EXPECT_TRUE(m_host.events.isEmpty());
}

TEST_F(ProfileLoaderTest, KeysDoNothingWithOneProfile)
{
    storeDatabase(standardAppName(), databasePath("pos.sqlite"));
    auto loader = makeLoader();
    ASSERT_TRUE(loader->initializeWebstoreSyncProfiles());
    m_host.events.clear();

    // The key still counts as handled, hence true, but with no other profile to go to nothing is
    // loaded or logged.
    EXPECT_TRUE(loader->FormKeyPress(u'.'));
    EXPECT_TRUE(m_host.events.isEmpty());
    EXPECT_TRUE(linesIn(LogColor::Blue).isEmpty());
}

TEST_F(ProfileLoaderTest, ADatabaseThatRefusesAnInstallerStepStillLoadsTheProfile)
{
    // A view in place of a program table: connected, but one tolerant step of the installer
    // fails (a debug line; the installer goes on).
    const QString posFile = databasePath("view.sqlite");
    {
        // The block ends the writer's life before the loader opens the same file.
        db::Connection writer;
        writer.setConnectionString(PosDatabase::embeddedConnectionString(posFile));
        writer.open();
        ConnectionSession(writer).execute(QStringLiteral("CREATE VIEW quillmart_weborderdetail AS SELECT 1 AS id"), {});
    }
    storeDatabase(standardAppName(), posFile);
    writeProfiles(QStringLiteral("<PROFILES><PROFILE NAME=\"Default\"/></PROFILES>"));
    writeProfileFile(QStringLiteral("Default"), QStringLiteral("Tables.XML"), tablesXml(QStringLiteral("Default")));
    writeProfileFile(QStringLiteral("Default"), QStringLiteral("StoreConfig.XML"), kStoreConfig);
    auto loader = makeLoader();

    EXPECT_TRUE(loader->initializeWebstoreSyncProfiles());

    // Account data is loaded only with a working connection, so its presence shows that the load
    // went on past the refused step.
    EXPECT_FALSE(m_account.StoreDataXML().isNull());
    EXPECT_FALSE(linesIn(LogColor::Red).contains(
        QStringLiteral("One or more errors were encountered during the database initialization phase")))
        << linesIn(LogColor::Red).join(u'\n').toStdString();
}

TEST_F(ProfileLoaderTest, AFailedConnectionLeavesTheProfileCurrentWithoutAccountData)
{
    const QString shopConnection = QStringLiteral("Shop Two ") + m_editionCode;
    storeDatabase(standardAppName(), databasePath("pos.sqlite"));
    storeDatabase(QStringLiteral("Qmx Sync - ") + shopConnection, unreachableDatabase());
    writeProfiles(QStringLiteral("<PROFILES><PROFILE NAME=\"Default\"/><PROFILE NAME=\"Shop 2\" "
                                 "DATABASEPROFILE=\"%1\"/></PROFILES>")
                      .arg(shopConnection));
    // Both profiles get the same kinds of documents, so missing account data for Shop 2 cannot be
    // put down to a missing file.
    for (const QString& profile : {QStringLiteral("Default"), QStringLiteral("Shop 2")}) {
        writeProfileFile(profile, QStringLiteral("Tables.XML"), tablesXml(profile));
        writeProfileFile(profile, QStringLiteral("StoreConfig.XML"), kStoreConfig);
    }
    // Had the upgrade been run for Shop 2, this answer would have led to a save and a backup,
    // which is what the check for Tables.BAK files looks for.
    m_host.upgradeChanges = true;
    auto loader = makeLoader();
    ASSERT_TRUE(loader->initializeWebstoreSyncProfiles());
    // Account data must be present now, so that finding none after the failed load shows it was
    // cleared and not just never loaded.
    ASSERT_FALSE(m_account.StoreDataXML().isNull());
    m_host.events.clear();

    EXPECT_FALSE(loader->loadSyncProfile(QStringLiteral("Shop 2"), true, true));

    EXPECT_EQ(currentProfile(), u"Shop 2");
    EXPECT_EQ(m_store.SettingsDir(), m_global + QStringLiteral("Shop 2/"));
    // The definitions are already those of Shop 2 although the connect failed, so they are read
    // whatever the connection does.
    EXPECT_EQ(tablesMark(), u"Shop 2");
    EXPECT_TRUE(m_account.StoreDataXML().isNull());
    // The file on disk says 5; 2 is the value in force while no account data is loaded.
    EXPECT_EQ(m_account.StoreConfig().MaxImageProfileCount, 2);
    // The upgrade and the cache check are missing because both need the database; the menu and the
    // caption are still refreshed.
    EXPECT_EQ(m_host.events, (QStringList{QStringLiteral("clear images"), QStringLiteral("edition"),
                                          QStringLiteral("caption"), QStringLiteral("profile menu"),
                                          QStringLiteral("caption and status")}));
    EXPECT_TRUE(QDir(m_global + QStringLiteral("Shop 2")).entryList({QStringLiteral("Tables.BAK-*")}).isEmpty());
    // An automatic load never asks to try again.
    EXPECT_TRUE(m_ui.questions.isEmpty());

    m_ui.confirmAnswers = {false};
    // With both flags false the failure leads to a question; the scripted refusal keeps it to one
    // and the load still returns false.
    EXPECT_FALSE(loader->loadSyncProfile(QStringLiteral("Shop 2"), false, false));
    EXPECT_EQ(m_ui.questions.size(), 1);
}

TEST_F(ProfileLoaderTest, UninstallRemovesTheDatabaseObjectsAndEndsTheProgramEvenWithoutAConnection)
{
    const QString shopConnection = QStringLiteral("Shop Two ") + m_editionCode;
    storeDatabase(standardAppName(), databasePath("pos.sqlite"));
    storeDatabase(QStringLiteral("Qmx Sync - ") + shopConnection, unreachableDatabase());
    writeProfiles(QStringLiteral("<PROFILES><PROFILE NAME=\"Default\"/><PROFILE NAME=\"Shop 2\" "
                                 "DATABASEPROFILE=\"%1\"/></PROFILES>")
                      .arg(shopConnection));
    auto loader = makeLoader({QStringLiteral("/uninstall")});

    EXPECT_TRUE(loader->initializeWebstoreSyncProfiles());
    // The uninstall takes the place of the cache check after the connect, and the end of the
    // program comes last, after the window is refreshed.
    EXPECT_EQ(m_host.events.mid(3), (QStringList{QStringLiteral("uninstall"), QStringLiteral("profile menu"),
                                                 QStringLiteral("caption and status"), QStringLiteral("end")}));

    m_host.events.clear();
    EXPECT_FALSE(loader->loadSyncProfile(QStringLiteral("Shop 2"), false, true));
    // Without a connection there are no database objects to remove, so that step is left out, but
    // the program still ends.
    EXPECT_EQ(m_host.events.mid(3), (QStringList{QStringLiteral("profile menu"), QStringLiteral("caption and status"),
                                                 QStringLiteral("end")}));

    m_host.events.clear();
    EXPECT_FALSE(loader->loadSyncProfile(QStringLiteral("Nobody"), false, true));
    // An unknown name is refused before the first host call, yet the uninstall start still ends
    // the program.
    EXPECT_EQ(m_host.events, QStringList{QStringLiteral("end")});
}

TEST_F(ProfileLoaderTest, NamesOutsideTheListOrTheSettingsFolderAreRefusedAndChangeNothing)
{
    storeDatabase(standardAppName(), databasePath("pos.sqlite"));
    // The second name is in the list on purpose: it would lead to a folder beside the settings
    // folder, so being listed must not be enough to load it.
    writeProfiles(QStringLiteral("<PROFILES><PROFILE NAME=\"Default\"/><PROFILE NAME=\"../Outside\"/></PROFILES>"));
    writeProfileFile(QStringLiteral("Default"), QStringLiteral("Tables.XML"), tablesXml(QStringLiteral("default")));
    auto loader = makeLoader();
    ASSERT_TRUE(loader->initializeWebstoreSyncProfiles());
    m_host.events.clear();
    m_log.clear();

    // Each name fails for a different reason: the first is listed but leaves the settings folder,
    // the second is not listed.
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {{"../Outside", "cannot name a profile folder"},
                 {"Nobody", "the profile list has no profile of that name"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(loader->loadSyncProfile(QString::fromLatin1(c.name), true, true));
        // The log is cleared after each case, so exactly one line must come from this refusal.
        ASSERT_EQ(linesIn(LogColor::Red).size(), 1);
        EXPECT_TRUE(linesIn(LogColor::Red)[0].startsWith(QStringLiteral("Loading the profile ") +
                                                          QString::fromLatin1(c.name) + QStringLiteral(" : ")));
        EXPECT_TRUE(linesIn(LogColor::Red)[0].contains(QString::fromLatin1(c.reason)));
        m_log.clear();
    }
    // Both refusals must leave the earlier load untouched: the current profile, its folder and its
    // definitions are the ones loaded at the start.
    EXPECT_EQ(currentProfile(), u"Default");
    EXPECT_EQ(m_profiles.GetWebstoreProfileName(), u"Default");
    EXPECT_EQ(m_store.SettingsDir(), m_global + QStringLiteral("Default/"));
    EXPECT_EQ(tablesMark(), u"default");
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("Outside"))));
    EXPECT_TRUE(m_host.events.isEmpty());
}

TEST_F(ProfileLoaderTest, AddingAProfileWithTheLoadFlagMakesItCurrent)
{
    storeDatabase(standardAppName(), databasePath("pos.sqlite"));
    auto loader = makeLoader();
    ASSERT_TRUE(loader->initializeWebstoreSyncProfiles());
    m_log.clear();

    const QDomElement added = loader->addWebstoreSyncProfile(QStringLiteral("Shop 3"), true);
    // Two QDomElement objects are equal when they refer to the same node, so this checks that the
    // element returned is the one in the profile list and not a copy.
    EXPECT_EQ(m_profiles.eleCurrentSyncProfile(), added);
    EXPECT_EQ(m_store.SettingsDir(), m_global + QStringLiteral("Shop 3/"));
    EXPECT_TRUE(QFileInfo(m_global + QStringLiteral("Shop 3")).isDir());
    EXPECT_TRUE(linesIn(LogColor::Blue).isEmpty());  // not a switch

    // The name matches the existing Default without regard to case, so no profile is added and the
    // existing element is returned. With the flag false, Shop 3 stays current.
    EXPECT_EQ(loader->addWebstoreSyncProfile(QStringLiteral("default"), false),
              m_profiles.getWebstoreSyncProfileElementByName(QStringLiteral("Default")));
    EXPECT_EQ(currentProfile(), u"Shop 3");
    EXPECT_EQ(m_profiles.GetSyncProfileCount(), 2);
}

}  // namespace
}  // namespace qmx

namespace qmx {
namespace {

// The table as it stands before the upgrade: disabled, with a second mapping that the migration
// must replace.
const QString kOldQuantityDiscount = QStringLiteral(
    "<TABLE NAME=\"QuantityDiscount\" ENABLED=\"0\"><MAPPINGS><MAPPING TARGET=\"checksum\">Checksum</MAPPING>"
    "<MAPPING TARGET=\"old\">QuantityDiscount.Old</MAPPING></MAPPINGS></TABLE>");

// A file that cannot be opened gives an empty array, so a missing file shows as failed checks on
// the parsed document.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(ProfileLoaderTest, AnUpgradeThatNeedsTheDatabaseIsMadeOnceItIsConnected)
{
    // An RMS database of the first generation.
    {
        // The connection is closed with this block, before the loader opens the same file.
        db::Connection pos;
        pos.setConnectionString(PosDatabase::embeddedConnectionString(databasePath("rms.sqlite")));
        pos.open();
        db::Command create(pos);
        create.setText(QStringLiteral("CREATE TABLE QuantityDiscount (ID INTEGER PRIMARY KEY, Quantity1 INTEGER)"));
        create.execute();
    }
    storeDatabase(standardAppName(), databasePath("rms.sqlite"));
    // Ends with a slash because the lookup below simply appends the file name.
    const QString init = m_dir.filePath(QStringLiteral("install/Init/"));
    // Differs from the old table in two ways that can be told apart later: it is enabled, and its
    // second mapping is qty1.
    test::writeFile(init, QStringLiteral("Migration_QtyDiscount_RMS1.xml"),
                    "<TABLES><TABLE NAME=\"QuantityDiscount\" ENABLED=\"1\"><MAPPINGS>"
                    "<MAPPING TARGET=\"checksum\">Checksum</MAPPING><MAPPING TARGET=\"qty1\">QuantityDiscount.Quantity1"
                    "</MAPPING></MAPPINGS></TABLE></TABLES>");
    // Version 8 is below the current 11, so the load has an upgrade to make.
    writeProfileFile(QStringLiteral("Default"), QStringLiteral("Tables.XML"),
                     QStringLiteral("<TABLES VERSION=\"8\" MTIME=\"1700000000\" MARK=\"rms\">%1</TABLES>")
                         .arg(kOldQuantityDiscount)
                         .toUtf8());

    // The RMS version is read through a callback, so m_pos is asked only when a step needs the
    // answer, which can be after the connect.
    DocumentVersioning versioning(
        m_store, [&init](const QString& name) { return init + name; },
        [this] { return getRMSVersion(m_pos.DBConnection()); }, logFunction());
    // Both hooks refer to objects local to this test, so they may run only while its body is
    // running. This one passes false, for the attempt made without a database.
    m_unconnectedUpgrade = [&versioning](QDomDocument& document, double version) {
        return versioning.CheckTableVersion(document, false, version);
    };
    // The document is passed by value, but copies of a QDomDocument share one tree, so the changes
    // made here reach the loader's document.
    m_host.upgrade = [&versioning](QDomDocument document) {
        return versioning.CheckTableVersion(document, true, TableDefinitions::documentVersion(document));
    };

    EXPECT_TRUE(makeLoader()->initializeWebstoreSyncProfiles());

    EXPECT_TRUE(m_host.events.contains(QStringLiteral("upgrade rms connected=1")));
    // Parses the file on disk instead of asking m_tables, so the check covers the save as well as
    // the upgrade.
    const QDomElement saved =
        parseXmlBytes(fileBytes(m_global + QStringLiteral("Default/Tables.XML")), QString()).documentElement();
    EXPECT_EQ(saved.attribute(QStringLiteral("VERSION")), u"11");
    // The upgrade raises the version but keeps the document's own time stamp.
    EXPECT_EQ(saved.attribute(QStringLiteral("MTIME")), u"1700000000");
    const QDomElement table = saved.firstChildElement(QStringLiteral("TABLE"));
    // The user's setting survives: the migration file has the table enabled, but the old document
    // had it off.
    EXPECT_EQ(table.attribute(QStringLiteral("ENABLED")), u"0");
    // The last mapping was "old" and is now qty1, so the mappings were taken over from the
    // migration file.
    EXPECT_EQ(GetElementContent(table.firstChildElement(QStringLiteral("MAPPINGS")).lastChildElement(), QString()),
              u"QuantityDiscount.Quantity1");
    // Exactly one backup shows that the old file was replaced a single time during the load.
    EXPECT_EQ(QDir(m_global + QStringLiteral("Default")).entryList({QStringLiteral("Tables.BAK-*")}).size(), 1);
    EXPECT_TRUE(linesIn(LogColor::Red).isEmpty()) << linesIn(LogColor::Red).join(u'\n').toStdString();
}

}  // namespace
}  // namespace qmx

// Drives the real carryover program over a machine laid out in a temporary folder.
#include "carryover_fixture.h"

#include "common/keys.h"
#include "common/xml_ini_file.h"
#include "config/profile_document_store.h"
#include "config/webstore_profiles.h"
#include "foundation/crypto.h"
#include "migration/installations.h"
#include "platform/qt_printers.h"
#include "platform/registry.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

namespace qmx::test {
namespace {

// The values of this INI file end up in two places. OrderWaveFile and the Notify entry go to
// config.xml under new names (2 becomes Cashier_2), while username and Password go into the
// Default profile. The password is also the text that the log and config.old are searched for, so
// it has to be a string that occurs nowhere else.
const QByteArray kConfigIni = "[Settings]\r\n"
                              "OrderWaveFile=C:\\Sounds\\ding.wav\r\n"
                              "username=shop\r\n"
                              "Password=" + kPassword + "\r\n"
                              "[Notify]\r\n"
                              "2=Bob\r\n";

// Both profiles carry a store address and a user, which the installer's bare Default profile below
// lacks. If the installer's file were still in place after a run, the attribute checks would see
// empty strings and the profile count would not be 2.
const QByteArray kShopProfiles =
    "<PROFILES CURRENT=\"Default\">"
    "<PROFILE NAME=\"Default\" URL=\"https://front.example\" USERNAME=\"front\"/>"
    "<PROFILE NAME=\"Shop 2\" URL=\"https://second.example\" USERNAME=\"second\"/>"
    "</PROFILES>";
const QByteArray kInstallerProfiles = "<PROFILES><PROFILE NAME=\"Default\"/></PROFILES>";
const QByteArray kInstallerConfig = "<CONFIG><SETTINGS><INSTANCENAME>Qmx Sync</INSTANCENAME></SETTINGS></CONFIG>";
// The first table's NAME tells whose file was loaded: Departments is the installer's, Items
// belongs to the old edition's Default profile and Customers to the old Shop 2. Keep the three
// different, or the checks that read it back prove nothing.
const QByteArray kInstallerTables = "<TABLES><TABLE NAME=\"Departments\"/></TABLES>";

class CarryoverProgramTest : public CarryoverFixture {
protected:
    // Combines the old edition's data, the mail program's templates and the INI settings, so that
    // one run has to merge all three. buildShop() uses the old edition alone, which is why its
    // profiles keep their own users there instead of taking the one from the INI file.
    void buildMachine()
    {
        buildOldEdition();
        buildMailProgram();
        writeConfigIni(kConfigIni);
    }

    // The uninstaller runs on its own after the migration has ended.
    QByteArray waitForUninstaller() const
    {
        // The file may appear only after runProgram() has returned, hence the polling, every 50 ms
        // for at most 20 seconds. Its trimmed content is the argument list the uninstaller
        // received, for instance /SILENT after a live run.
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired() && !exists(QStringLiteral("uninstalled")))
            QThread::msleep(50);
        return read(QStringLiteral("uninstalled")).trimmed();
    }

    // The shop's old edition: two profiles with their store addresses and users, each with its
    // folder, all of it older than what the installer brings.
    void buildShop()
    {
        buildOldEdition();
        write(QStringLiteral("old/Data/Profiles.XML"), kShopProfiles);
        write(QStringLiteral("old/Data/Shop 2/Tables.XML"), "<TABLES><TABLE NAME=\"Customers\"/></TABLES>");
        // Ageing comes last because writing a file gives it the current time. At 30 days these
        // files are older than the defaults that buildInstallerDefaults() writes afterwards, so
        // the shop's data can win only if the migration does not go by the newer time.
        setEveryFileModified(QStringLiteral("old"), QDateTime::currentDateTime().addDays(-30));
    }

    // What the installer puts into the new Data folder before it starts the migration.
    void buildInstallerDefaults() const
    {
        write(QStringLiteral("new/Data/Profiles.XML"), kInstallerProfiles);
        write(QStringLiteral("new/Data/config.xml"), kInstallerConfig);
        write(QStringLiteral("new/Data/Default/Tables.XML"), kInstallerTables);
    }

    // Changes times only. ReadWrite opens a file without truncating it, and the file must be open
    // for its time to be set. A failed assertion leaves just this helper: the failure is recorded,
    // but the calling test goes on.
    void setEveryFileModified(const QString& folder, const QDateTime& time) const
    {
        QDirIterator files(path(folder), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << file.fileName().toStdString();
            ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
        }
    }

    // The entries of the new Data folder named by the pattern (a whole-name regular expression).
    QStringList dataEntries(const QString& pattern) const
    {
        // Anchoring makes the pattern cover the whole name, so Default_\d{14} matches a backup
        // folder such as Default_20260304050607 but neither Default itself nor a name with
        // something after the digits.
        const QRegularExpression name(QRegularExpression::anchoredPattern(pattern));
        QStringList entries = QDir(dataDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        entries.removeIf([&](const QString& entry) { return !name.match(entry).hasMatch(); });
        return entries;
    }

    static QString genericConnectionString()
    {
        // Returns the value as the registry holds it, without decrypting, so that a test can
        // compare it with the stored form of the old edition's string.
        return RegistryKey(RegistryRoot::CurrentUser, QStringLiteral("Software\\Quillmart Limited\\Qmx Sync"))
            .readString(QStringLiteral("Database"));
    }
};

TEST_F(CarryoverProgramTest, CarriesAnOldInstallationOverSoThatQmxSyncLoadsIt)
{
    buildMachine();
    ASSERT_EQ(runProgram(), 0);

    // Data folders: settings, profile folders and templates; no logs, distribution files or text.
    EXPECT_EQ(read(QStringLiteral("new/Data/Default/StoreConfig.XML")), "<ACCOUNT/>");
    EXPECT_EQ(read(QStringLiteral("new/Data/MailTemplates/Shipped.xml")), "<MAIL>shipped</MAIL>");
    EXPECT_EQ(read(QStringLiteral("new/Data/MailTemplates/Thanks.xml")), "<MAIL>thanks</MAIL>");
    for (const char* absent : {"new/Data/logs", "new/Data/Dist", "new/Data/readme.txt", "new/Data/Images"})
        EXPECT_FALSE(exists(QString::fromLatin1(absent))) << absent;

    // Qmx Sync's own classes read the result.
    TXMLIniFile settings(QDir(dataDir()).filePath(QStringLiteral("config.xml")));
    // The INI file calls this value OrderWaveFile. Reading it through the settings class under its
    // new name proves both the renaming and that the written file can be loaded.
    EXPECT_EQ(settings.ReadString(QStringLiteral("Settings"), QStringLiteral("NewWebOrderSoundFile"), {}),
              QStringLiteral("C:\\Sounds\\ding.wav"));
    // This name is not in the INI file: it comes from the old edition's config.xml. Finding it
    // next to the INI values shows that the conversion adds to the copied settings and does not
    // replace them.
    EXPECT_EQ(settings.ReadString(QStringLiteral("Settings"), QStringLiteral("InstanceName"), {}), QStringLiteral("Front shop"));
    EXPECT_EQ(settings.ReadString(QStringLiteral("Notify"), QStringLiteral("Cashier_2"), {}), QStringLiteral("Bob"));
    EXPECT_EQ(settings.ReadString(QStringLiteral("Settings"), QStringLiteral("QmxMailCClist"), {}),
              QStringLiteral("office@example.com"));
    EXPECT_EQ(settings.ReadInteger(QStringLiteral("Settings"), QStringLiteral("QmxMailRetryDelay"), 0), 15);
    // The key is taken from the registry, so the password check further down succeeds only if the
    // migration encrypted with the same key that a reader of the profile gets from there.
    TQuillmartCrypto crypto(Keys::fromRegistry().value(Keys::MainWindowKeyText));
    ProfileDocumentStore store(dataDir(), {}, {});
    WebstoreProfiles profiles(store, settings, crypto, {}, {});
    ASSERT_EQ(profiles.initializeWebstoreSyncProfiles(), QStringLiteral("Default"));
    const QDomElement profile = profiles.getWebstoreSyncProfileElementByName(QStringLiteral("Default"));
    EXPECT_EQ(profile.attribute(QStringLiteral("USERNAME")), QStringLiteral("shop"));
    EXPECT_EQ(crypto.DecryptString(profile.attribute(QStringLiteral("PASSWORD"))), QString::fromLatin1(kPassword));
    // The store looks for a profile's files in its current settings folder, so that folder has to
    // be switched to the profile's own before Tables.XML is loaded.
    store.setSettingsDir(store.GetProfileSettingDir(QStringLiteral("Default")));
    QDomDocument tables;
    ASSERT_TRUE(store.LoadXmlFromFile(tables, QStringLiteral("Tables"), QStringLiteral("Tables.XML"), true, true));
    EXPECT_EQ(tables.documentElement().firstChildElement().attribute(QStringLiteral("NAME")), QStringLiteral("Items"));

    // The connection string as stored, encrypted.
    EXPECT_EQ(genericConnectionString(), QString::fromLatin1(kConnectionString));

    // The old INI file keeps no password; the old edition and the old mail program go.
    EXPECT_FALSE(exists(QStringLiteral("new/Data/config.ini")));
    EXPECT_TRUE(read(QStringLiteral("new/Data/config.old")).contains("OrderWaveFile=C:\\Sounds\\ding.wav"));
    EXPECT_FALSE(read(QStringLiteral("new/Data/config.old")).contains(kPassword));
    // Removing the old edition takes its program file and its uninstall record but leaves its Data
    // folder, so the shop's original files remain available after the migration.
    EXPECT_FALSE(exists(QStringLiteral("old/QmxSync.exe")));
    EXPECT_FALSE(Installations::isInstalled(Installations::kPosV3));
    EXPECT_TRUE(exists(QStringLiteral("old/Data/config.xml")));
    EXPECT_FALSE(exists(QStringLiteral("mail/XML")));
    EXPECT_EQ(waitForUninstaller(), "/SILENT");

    const QString log = savedLog();
    EXPECT_TRUE(log.startsWith(QStringLiteral("Live Migration Initializing...\n"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Migrating config\\SETTINGS\\NewWebOrderSoundFile")));
    EXPECT_TRUE(log.contains(QStringLiteral("Uninstalling via ")));
    EXPECT_FALSE(log.contains(QString::fromLatin1(kPassword)));
    EXPECT_FALSE(log.contains(QString::fromLatin1(kConnectionString)));
}

TEST_F(CarryoverProgramTest, ASecondRunChangesNothing)
{
    buildMachine();
    ASSERT_EQ(runProgram(), 0);
    // The uninstaller must have finished its file before the snapshot is taken. If it wrote it
    // later, the file would be missing from the first snapshot and show up as a change made by the
    // second run.
    ASSERT_FALSE(waitForUninstaller().isEmpty());
    const auto afterFirstRun = snapshot();

    ASSERT_EQ(runProgram(), 0);
    EXPECT_EQ(snapshot(), afterFirstRun);
    // Only the new installation is left to count, since the first run removed the old edition's
    // record.
    EXPECT_TRUE(savedLog().contains(QStringLiteral("INFO: Total Number of Qmx Sync installs is  1")));
}

TEST_F(CarryoverProgramTest, ADebugMigrationChangesNothingButItsLog)
{
    buildMachine();
    enableDebugMigration();
    const auto before = snapshot();

    // The snapshot leaves out the log, so equality covers the old edition, the mail program and
    // the INI file as well as the new Data folder.
    ASSERT_EQ(runProgram(), 0);
    EXPECT_EQ(snapshot(), before);
    const QString log = savedLog();
    EXPECT_TRUE(log.startsWith(QStringLiteral("DEBUG MODE IS ENABLED! IRREVERISBLE ACTIONS WILL BE SKIPPED!\n")));
    // Every step still runs, so the log shows what a live run would do.
    EXPECT_TRUE(log.contains(QStringLiteral("DEBUG: skipped: delete ") + QDir::toNativeSeparators(path(QStringLiteral("old/QmxSync.exe")))));
    EXPECT_TRUE(log.contains(QStringLiteral("Migrating config\\NOTIFY\\Cashier_2")));
    EXPECT_TRUE(log.contains(QStringLiteral("DEBUG: skipped: start ")));
    EXPECT_FALSE(exists(QStringLiteral("uninstalled")));
}

TEST_F(CarryoverProgramTest, TheShopsDataReplacesTheInstallersDefaultsAndQmxSyncLoadsIt)
{
    buildShop();
    buildInstallerDefaults();
    ASSERT_EQ(runProgram(), 0);

    // Each replaced entry is kept under its backup name.
    for (const char* copied : {"Profiles.XML", "config.xml", "Default/Tables.XML", "Default/StoreConfig.XML",
                               "Shop 2/Tables.XML"}) {
        // The old edition's copy is still there to compare with, because a run leaves old/Data in
        // place. Comparing bytes also shows that the files were copied and not rewritten.
        EXPECT_EQ(read(QStringLiteral("new/Data/") + QString::fromLatin1(copied)),
                  read(QStringLiteral("old/Data/") + QString::fromLatin1(copied)))
            << copied;
    }
    // The program runs with the real clock, so the time in the name is matched as 14 digits and
    // not as a fixed value. The size checks below must be fatal, because first() on an empty list
    // is invalid.
    const QStringList profilesBackups = dataEntries(QStringLiteral("Profiles_\\d{14}\\.bak"));
    const QStringList configBackups = dataEntries(QStringLiteral("config_\\d{14}\\.bak"));
    const QStringList folderBackups = dataEntries(QStringLiteral("Default_\\d{14}"));
    ASSERT_EQ(profilesBackups.size(), 1);
    ASSERT_EQ(configBackups.size(), 1);
    ASSERT_EQ(folderBackups.size(), 1);
    EXPECT_EQ(read(QStringLiteral("new/Data/") + profilesBackups.first()), kInstallerProfiles);
    EXPECT_EQ(read(QStringLiteral("new/Data/") + configBackups.first()), kInstallerConfig);
    EXPECT_EQ(read(QStringLiteral("new/Data/%1/Tables.XML").arg(folderBackups.first())), kInstallerTables);
    // The installer brought no Shop 2 folder, so nothing was replaced there and no backup may
    // exist.
    EXPECT_TRUE(dataEntries(QStringLiteral("Shop 2_.*")).isEmpty());

    // Qmx Sync's own classes find both profiles with their stores, users, folders and settings.
    TXMLIniFile settings(QDir(dataDir()).filePath(QStringLiteral("config.xml")));
    EXPECT_EQ(settings.ReadString(QStringLiteral("Settings"), QStringLiteral("InstanceName"), {}), QStringLiteral("Front shop"));
    TQuillmartCrypto crypto(Keys::fromRegistry().value(Keys::MainWindowKeyText));
    ProfileDocumentStore store(dataDir(), {}, {});
    WebstoreProfiles profiles(store, settings, crypto, {}, {});
    ASSERT_EQ(profiles.initializeWebstoreSyncProfiles(), QStringLiteral("Default"));
    EXPECT_EQ(profiles.GetSyncProfileCount(), 2);
    const struct {
        const char* name;
        const char* url;
        const char* user;
        const char* table;
    } expected[] = {{"Default", "https://front.example", "front", "Items"},
                    {"Shop 2", "https://second.example", "second", "Customers"}};
    for (const auto& profile : expected) {
        const QDomElement element = profiles.getWebstoreSyncProfileElementByName(QString::fromLatin1(profile.name));
        ASSERT_FALSE(element.isNull()) << profile.name;
        EXPECT_EQ(element.attribute(QStringLiteral("URL")), QString::fromLatin1(profile.url));
        EXPECT_EQ(element.attribute(QStringLiteral("USERNAME")), QString::fromLatin1(profile.user));
        // Each round points the store at the next profile's folder. Without this, the second round
        // would load the Default tables again and find Items where Customers is expected.
        store.setSettingsDir(store.GetProfileSettingDir(QString::fromLatin1(profile.name)));
        QDomDocument tables;
        ASSERT_TRUE(store.LoadXmlFromFile(tables, QStringLiteral("Tables"), QStringLiteral("Tables.XML"), true, true));
        EXPECT_EQ(tables.documentElement().firstChildElement().attribute(QStringLiteral("NAME")),
                  QString::fromLatin1(profile.table));
    }
    EXPECT_FALSE(Installations::isInstalled(Installations::kPosV3));
}

// The old edition is still installed (its removal failed) and the copies are older than it.
TEST_F(CarryoverProgramTest, ASecondRunOverTheSameOldEditionChangesNoData)
{
    buildShop();
    buildInstallerDefaults();
    ASSERT_EQ(runProgram(), 0);
    // The first run deleted the program file and the uninstall record. Putting both back makes the
    // edition count as installed again, so the second run has the same data to carry over.
    write(QStringLiteral("old/QmxSync.exe"), "old program");
    registerInstall(Installations::kPosV3, oldDir());
    // At 60 days the copies are older than the old edition's 30-day-old files. A migration that
    // went by time would copy everything again and leave new backups, which the snapshot
    // comparison would show.
    setEveryFileModified(QStringLiteral("new/Data"), QDateTime::currentDateTime().addDays(-60));
    // Only new/ is compared, because the second run is free to remove the restored old edition
    // again.
    const auto afterFirstRun = snapshot(QStringLiteral("new/"));

    ASSERT_EQ(runProgram(), 0);
    EXPECT_EQ(snapshot(QStringLiteral("new/")), afterFirstRun);
    const QString log = savedLog();
    for (const char* entry : {"Profiles.XML", "config.xml", "Default", "Shop 2"}) {
        EXPECT_TRUE(log.contains(QStringLiteral("NOTICE: %1 already holds the content of ")
                                     .arg(QDir::toNativeSeparators(QDir(dataDir()).filePath(QString::fromLatin1(entry))))))
            << entry;
    }
}

// A run that stops on a message box, as an installer may end it there.
enum class BoxMachine { TwoEarlierEditions, OneEarlierEdition, IniWithoutMailProgram };

struct MessageBoxRun {
    const char* name;
    BoxMachine machine;
    QString installerId;
    const char* logged;  // a line logged before the box
};

// GoogleTest finds this overload through the parameter's namespace and prints the name in its
// messages. Without it, the raw bytes of the struct would be printed.
void PrintTo(const MessageBoxRun& run, std::ostream* os)
{
    *os << run.name;
}

class CarryoverMessageBoxTest : public CarryoverProgramTest, public ::testing::WithParamInterface<MessageBoxRun> {};

TEST_P(CarryoverMessageBoxTest, LeavesTheLogWhenTheRunIsKilledWhileTheBoxIsOpen)
{
    const MessageBoxRun& c = GetParam();
    // Each machine leads to a different message box. The first has two old editions, the second
    // one old edition with an installer id that belongs to no known product, the third INI
    // settings but no mail program.
    switch (c.machine) {
    case BoxMachine::TwoEarlierEditions:
        write(QStringLiteral("rms/QmxSync.exe"), "another edition");
        registerInstall(Installations::kRmsHq, path(QStringLiteral("rms")));
        buildOldEdition();
        break;
    case BoxMachine::OneEarlierEdition:
        buildOldEdition();
        break;
    case BoxMachine::IniWithoutMailProgram:
        writeConfigIni(kConfigIni);
        break;
    }
    const auto process = startProgram(installerArguments(c.installerId));
    ASSERT_TRUE(process->waitForStarted());
    const QString logged = QString::fromLatin1(c.logged);
    QDeadlineTimer deadline(20000);
    // The wait ends when the line appears, when the program ends or after 20 seconds. The
    // assertion after it tells the first case from the other two.
    while (!deadline.hasExpired() && process->state() == QProcess::Running && !savedLog().contains(logged))
        QThread::msleep(50);
    ASSERT_TRUE(savedLog().contains(logged)) << savedLog().toStdString();
    // The box waits for an answer that never comes.
    QThread::msleep(300);
    // A program that is still running after the pause is held by the box. Had it already ended,
    // the log would have been written by a normal exit and the test would prove nothing.
    ASSERT_EQ(process->state(), QProcess::Running);
    // A killed process gets no chance to write buffered output, so whatever the log holds
    // afterwards was already on disk while the box was open.
    process->kill();
    ASSERT_TRUE(process->waitForFinished());

    const QString log = savedLog();
    EXPECT_TRUE(log.startsWith(QStringLiteral("Live Migration Initializing...\n"))) << log.toStdString();
    EXPECT_TRUE(log.contains(logged));
}

// The logged texts include the line end, so whole lines are matched up to it. For
// QmxMailInstallPath this also checks that the path is empty, since nothing may stand between the
// colon's space and the newline.
INSTANTIATE_TEST_SUITE_P(
    Carryover, CarryoverMessageBoxTest,
    ::testing::Values(
        MessageBoxRun{"TwoEarlierEditions", BoxMachine::TwoEarlierEditions, Installations::kNewProduct,
                      "Uh Oh.. looks like there's multiple editions of Qmx Sync installed on this machine\n"},
        MessageBoxRun{"UnknownInstallerId", BoxMachine::OneEarlierEdition, QStringLiteral("0000"),
                      "Performing sync migration for B27D41C8-6E90-4F3A-8C15-D94E0A7B3F21\n"},
        MessageBoxRun{"IniWithoutMailProgram", BoxMachine::IniWithoutMailProgram, Installations::kNewProduct,
                      "QmxMailInstallPath: \n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct WrongArguments {
    const char* name;
    QStringList arguments;  // "<new>" stands for the new install folder
};

void PrintTo(const WrongArguments& wrong, std::ostream* os)
{
    *os << wrong.name;
}

class CarryoverArgumentsTest : public CarryoverProgramTest, public ::testing::WithParamInterface<WrongArguments> {};

TEST_P(CarryoverArgumentsTest, EndsWithoutALogAndChangesNothing)
{
    buildMachine();
    // This folder exists but has no Data folder, as the FolderWithoutData case needs. It is
    // created before the snapshot so that it does not count as a change.
    QDir().mkpath(path(QStringLiteral("bare")));
    const auto before = snapshot();
    QStringList arguments = GetParam().arguments;
    // The temporary folder is not yet known when the parameter lists are built, so they hold a
    // placeholder that is filled in here.
    arguments.replaceInStrings(QStringLiteral("<root>"), path(QString()));

    EXPECT_NE(runProgram(arguments), 0);
    EXPECT_EQ(snapshot(), before);
    // These checks are needed besides the snapshot, which leaves the migration log out and would
    // not reveal one. A log is looked for in both folders that exist and are passed as the install
    // folder.
    EXPECT_FALSE(exists(QStringLiteral("new/service_migration.log")));
    EXPECT_FALSE(exists(QStringLiteral("bare/service_migration.log")));
}

const QString kId = Installations::kNewProduct;
INSTANTIATE_TEST_SUITE_P(
    Carryover, CarryoverArgumentsTest,
    ::testing::Values(WrongArguments{"None", {}}, WrongArguments{"OnlyTheFolder", {QStringLiteral("<root>/new")}},
                      WrongArguments{"Three", {QStringLiteral("<root>/new"), kId, kId}},
                      WrongArguments{"MissingFolder", {QStringLiteral("<root>/gone"), kId}},
                      WrongArguments{"FolderWithoutData", {QStringLiteral("<root>/bare"), kId}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qmx::test

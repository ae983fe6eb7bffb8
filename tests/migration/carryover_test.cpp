// Migrations run in this process, for the cases that need prompts answered, fixed backup
// times or a process without write permission.
#include "carryover_fixture.h"

#include "common/keys.h"
#include "common/xml_ini_file.h"
#include "foundation/crypto.h"
#include "migration/carryover.h"
#include "migration/changes.h"
#include "migration/mail_takeover.h"
#include "migration/migration_context.h"
#include "migration/migration_log.h"
#include "platform/qt_printers.h"
#include "platform/registry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qmx::test {
namespace {

using Installations::kNewProduct;

const QString kGenericKey = QStringLiteral("Software\\Quillmart Limited\\Qmx Sync");

// Matches a complete line. Use anyStartsWith() for messages that end in a path or an error text
// the test cannot predict.
bool contains(const QStringList& log, const QString& line)
{
    return log.contains(line);
}

bool anyStartsWith(const QStringList& log, const QString& start)
{
    for (const QString& line : log) {
        if (line.startsWith(start))
            return true;
    }
    return false;
}

// The file has to be open for its time to be set, and ReadWrite keeps its content. Call this after
// the last write to the file, because writing sets the time to now.
void setModified(const QString& path, const QDateTime& time)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

class CarryoverTest : public CarryoverFixture {
protected:
    QString setting(const QString& section, const QString& key)
    {
        // The file is loaded anew on each call, so a test sees what the migration saved. The
        // marker keeps an absent key apart from an empty value: after the conversion below,
        // QMXMAILCCLIST exists and is empty, while ORDERWAVEFILE is missing.
        TXMLIniFile settings(QDir(dataDir()).filePath(QStringLiteral("config.xml")));
        return settings.ValueExists(section, key) ? settings.ReadString(section, key, {}) : QStringLiteral("<missing>");
    }
};

// Old INI keys land under their new names, with their values as the INI file gives them.
TEST_F(CarryoverTest, ConvertsEveryIniKeyThroughTheKeyTable)
{
    // The section [settings] comes a second time in other letter case, and its orderwavefile
    // repeats a key of the first. Both spellings count as the same section and key, so ding.wav
    // stays and later.wav is dropped, while MailCustomer, which is new there, is still converted.
    writeConfigIni("[Settings]\n"
                   "OrderWaveFile = C:\\Sounds\\ding.wav\n"
                   "orderplayssound=1\n"
                   "AutoTimeSync=TRUE\n"
                   "AutoUpdate=0\n"
                   "DeleteOldWebOrdersInterval=7\n"
                   "LastPage=3\n"
                   "ShopColour=\"dark blue\"\n"
                   "[notify]\n"
                   "2=Bob\n"
                   "[settings]\n"
                   "orderwavefile=C:\\later.wav\n"
                   "MailCustomer=TRUE\n");
    const QStringList log = runInProcess();

    // The rows cover the ways a key can go. OrderWaveFile is renamed and its old name disappears,
    // AutoUpdate and LastPage keep their names, an unknown key like ShopColour is carried over
    // without its quotes, and the key 2 under notify becomes CASHIER_2. The retry delay and the CC
    // list are not in the INI file at all: the run adds them.
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"SETTINGS", "NEWWEBORDERSOUNDFILE", "C:\\Sounds\\ding.wav"},  // repeated keys: the first counts
        {"SETTINGS", "NEWWEBORDERSOUNDENABLED", "1"},
        {"SETTINGS", "TIMEDSYNCENABLED", "TRUE"},
        {"SETTINGS", "AUTOUPDATE", "0"},
        {"SETTINGS", "WEBORDERTRIMMINGINTERVAL", "7"},
        {"SETTINGS", "LASTPAGE", "3"},
        {"SETTINGS", "SHOPCOLOUR", "dark blue"},
        {"SETTINGS", "QMXMAILINTEGRATION", "TRUE"},
        {"NOTIFY", "CASHIER_2", "Bob"},
        {"SETTINGS", "ORDERWAVEFILE", "<missing>"},
        {"SETTINGS", "QMXMAILRETRYDELAY", "15"},
        {"SETTINGS", "QMXMAILCCLIST", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(setting(QString::fromLatin1(c.section), QString::fromLatin1(c.key)), QString::fromLatin1(c.value))
            << c.section << "/" << c.key;
    }
    EXPECT_TRUE(contains(log, QStringLiteral("Migrating config\\SETTINGS\\NewWebOrderSoundFile")));
    EXPECT_TRUE(contains(log, QStringLiteral("Migrating config\\NOTIFY\\Cashier_2")));
    EXPECT_FALSE(exists(QStringLiteral("new/Data/config.ini")));
    EXPECT_TRUE(exists(QStringLiteral("new/Data/config.old")));
}

TEST_F(CarryoverTest, APasswordIsStoredEncryptedOnceAndLeavesTheIniFile)
{
    TQuillmartCrypto crypto(Keys::fromRegistry().value(Keys::MainWindowKeyText));
    const QString encrypted = crypto.EncryptString(QStringLiteral("already"));
    // The three sections hold a plain password, one that is already encrypted, and a key given
    // twice. The second must arrive unchanged, because encrypting it again would leave a value
    // that decrypts to ciphertext. The third checks that a repeated entry does not stay behind in
    // the old file.
    writeConfigIni("[Settings]\nPassword=" + kPassword + "\n[Shop 2]\npassword=" + encrypted.toLatin1()
                   + "\n[Shop 3]\nPASSWORD=x\nPassword=repeated\n");
    const QStringList log = runInProcess();

    const QString stored = setting(QStringLiteral("Settings"), QStringLiteral("Password"));
    EXPECT_TRUE(stored.startsWith(QStringLiteral("ENCRYPTED:")));
    // Decrypting is the way to check this value: the prefix alone would also fit a string
    // encrypted with another key.
    EXPECT_EQ(crypto.DecryptString(stored), QString::fromLatin1(kPassword));
    EXPECT_EQ(setting(QStringLiteral("Shop 2"), QStringLiteral("password")), encrypted);
    const QByteArray old = read(QStringLiteral("new/Data/config.old"));
    // The missing first letter lets one search find both Password and password. The section header
    // checked next shows that only the password lines were taken out and the rest of the file was
    // kept.
    EXPECT_FALSE(old.contains("assword")) << old.toStdString();
    EXPECT_TRUE(old.contains("[Shop 3]"));
    EXPECT_FALSE(read(QStringLiteral("new/Data/config.xml")).contains(kPassword));
    EXPECT_FALSE(log.join(QLatin1Char('\n')).contains(QString::fromLatin1(kPassword)));
}

TEST_F(CarryoverTest, GarbageLinesOfTheIniFileAreSkippedAndNamed)
{
    writeConfigIni("orphan=before any section\n"
                   "[Settings]\n"
                   "just some words\n"
                   "; a comment\n"
                   "=no name\n"
                   "[\n"
                   "OrderWaveFile=ding.wav\n"
                   "[Notify]\n"
                   "\x01\x02\xff\n"
                   "7=Ann\n");
    const QStringList log = runInProcess();

    for (int line : {1, 3, 5, 6, 9}) {
        EXPECT_TRUE(contains(log, QStringLiteral("WARNING: Line %1 of config.ini is neither a section nor a key and "
                                                 "is skipped")
                                      .arg(line)))
            << line;
    }
    EXPECT_FALSE(anyStartsWith(log, QStringLiteral("WARNING: Line 4 ")));
    // Keys after a broken section header belong to no section.
    EXPECT_EQ(setting(QStringLiteral("Settings"), QStringLiteral("OrderWaveFile")), QStringLiteral("<missing>"));
    EXPECT_EQ(setting(QStringLiteral("Settings"), QStringLiteral("NewWebOrderSoundFile")), QStringLiteral("<missing>"));
    EXPECT_EQ(setting(QStringLiteral("Notify"), QStringLiteral("Cashier_7")), QStringLiteral("Ann"));
}

// Among them names holding "<!" and a quote, which once kept the check of the name from ever
// returning.
TEST_F(CarryoverTest, AKeyTheSettingsFileCannotHoldIsLoggedAndTheRestCarriedOver)
{
    // The broken names stand before and after a good key, so an error in one of them must not end
    // the conversion. A space is refused in a key name such as Two Words, although a section named
    // Shop 2 is accepted in the password test above.
    writeConfigIni("[Settings]\nTwo Words=x\n<!DOCTYPE a \"=y\nOrderWaveFile=ding.wav\n[Shop<!x ']\nKey=z\n");
    const QStringList log = runInProcess();

    EXPECT_TRUE(anyStartsWith(log, QStringLiteral("ERROR: config\\SETTINGS\\Two Words is not carried over: ")));
    EXPECT_TRUE(anyStartsWith(log, QStringLiteral("ERROR: config\\SETTINGS\\<!DOCTYPE a \" is not carried over: ")));
    // The log gives the section in capitals, as here, but the key as the INI file spells it.
    EXPECT_TRUE(anyStartsWith(log, QStringLiteral("ERROR: config\\SHOP<!X '\\Key is not carried over: ")));
    EXPECT_EQ(setting(QStringLiteral("Settings"), QStringLiteral("NewWebOrderSoundFile")), QStringLiteral("ding.wav"));
}

TEST_F(CarryoverTest, SettingsOfTheOldestFormatAreSetAsideAndTheConversionStartsAFreshFile)
{
    // SWITCHES and CATEGORY next to SETTINGS mark the oldest format. STALE stands in a normal
    // SETTINGS section, so its absence afterwards proves that nothing of the old file was merged
    // into the fresh one.
    const QByteArray oldest = "<CONFIG><SWITCHES/><CATEGORY NAME=\"x\"/><SETTINGS><STALE>1</STALE></SETTINGS></CONFIG>";
    write(QStringLiteral("new/Data/config.xml"), oldest);
    writeConfigIni("[Settings]\nOrderWaveFile=ding.wav\n");
    runInProcess();

    // The name carries the fixed time of in-process runs: 4 March 2026, 05:06:07 becomes
    // 20260304050607.
    EXPECT_EQ(read(QStringLiteral("new/Data/config_20260304050607.bak")), oldest);
    EXPECT_EQ(setting(QStringLiteral("Settings"), QStringLiteral("NewWebOrderSoundFile")), QStringLiteral("ding.wav"));
    EXPECT_EQ(setting(QStringLiteral("Settings"), QStringLiteral("Stale")), QStringLiteral("<missing>"));
}

TEST_F(CarryoverTest, SettingsThatDoNotParseAreKeptAsideAndTheConversionStartsAFreshFile)
{
    write(QStringLiteral("new/Data/config.xml"), "<CONFIG><SETTINGS>");
    writeConfigIni("[Settings]\nOrderWaveFile=ding.wav\n");
    const QStringList log = runInProcess();

    EXPECT_TRUE(anyStartsWith(log, QStringLiteral("WARNING: ")));
    EXPECT_EQ(setting(QStringLiteral("Settings"), QStringLiteral("NewWebOrderSoundFile")), QStringLiteral("ding.wav"));
    // A file that cannot be parsed is kept under another name than a replaced one, and with a part
    // this test does not fix, so a wildcard is used. There must be exactly one such file, with its
    // content untouched.
    const auto kept = QDir(dataDir()).entryList({QStringLiteral("config-unreadable-*.xml")});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(read(QStringLiteral("new/Data/") + kept.first()), "<CONFIG><SETTINGS>");
}

// The INI file's values are written whatever the files' times, over what config.xml holds.
TEST_F(CarryoverTest, AnIniFileOlderThanTheSettingsIsStillConverted)
{
    // Two of the three keys meet a value in config.xml under their new names and must win: old.wav
    // over new.wav, and 1 over 0. TimedHours is added, and INSTANCENAME, which the INI file does
    // not mention, must survive.
    writeConfigIni("[Settings]\nOrderWaveFile=old.wav\nAutoTimeSync=1\nTimedHours=4\n");
    write(QStringLiteral("new/Data/config.xml"), "<CONFIG><SETTINGS><NEWWEBORDERSOUNDFILE>new.wav</NEWWEBORDERSOUNDFILE>"
                                                 "<TIMEDSYNCENABLED>0</TIMEDSYNCENABLED><INSTANCENAME>Front shop"
                                                 "</INSTANCENAME></SETTINGS></CONFIG>");
    // The INI file is made two days older than config.xml, so a rule that lets the newer file win
    // would keep new.wav and fail the test.
    setModified(path(QStringLiteral("new/Data/config.ini")), QDateTime::currentDateTime().addDays(-2));
    runInProcess();

    EXPECT_EQ(setting(QStringLiteral("Settings"), QStringLiteral("NewWebOrderSoundFile")), QStringLiteral("old.wav"));
    EXPECT_EQ(setting(QStringLiteral("Settings"), QStringLiteral("TimedSyncEnabled")), QStringLiteral("1"));
    EXPECT_EQ(setting(QStringLiteral("Settings"), QStringLiteral("TimedHours")), QStringLiteral("4"));
    EXPECT_EQ(setting(QStringLiteral("Settings"), QStringLiteral("InstanceName")), QStringLiteral("Front shop"));
    EXPECT_FALSE(exists(QStringLiteral("new/Data/config.ini")));
    EXPECT_TRUE(exists(QStringLiteral("new/Data/config.old")));
}

const QByteArray kInstallerDefault = "installer default";

// An entry of the new Data folder that the old edition also has. Times never matter: a target
// that differs from the old edition's copy is replaced and kept as backup, an equal one is left
// alone.
struct ExistingTarget {
    const char* name;
    const char* entry;      // below Data
    const char* file;       // the file inside it that the old edition has too
    bool sameContent;       // the entry holds the old edition's files; else the file holds kInstallerDefault
    const char* extraFile;  // a file of the target only (holding kInstallerDefault), or null
    int targetAgeDays;      // the target's age against the old edition's copy
    bool replaced;
    const char* backup;     // where a replaced target's differing file is kept
};

void PrintTo(const ExistingTarget& target, std::ostream* os)
{
    *os << target.name;
}

class CarryoverTargetTest : public CarryoverTest, public ::testing::WithParamInterface<ExistingTarget> {};

TEST_P(CarryoverTargetTest, IsReplacedWhenItsContentDiffersAndThenKeptAsBackup)
{
    const ExistingTarget& c = GetParam();
    buildOldEdition();
    // An empty entry means a single file directly in Data: the entry is then "Data/" and the file
    // "Data/Profiles.XML". With "Default/" the file is "Data/Default/Tables.XML". The entry's
    // trailing slash is needed for these joins.
    const QString entry = QStringLiteral("Data/") + QString::fromLatin1(c.entry);
    const QString relative = entry + QString::fromLatin1(c.file);
    // Read before the run, so the comparison afterwards does not depend on what the migration does
    // to the old folder.
    const QByteArray oldContent = read(QStringLiteral("old/") + relative);
    if (c.sameContent) {
        // The whole entry as the old edition has it.
        const QDir oldRoot(path(QStringLiteral("old")));
        QDirIterator files(oldRoot.filePath(entry), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = oldRoot.relativeFilePath(files.next());
            // With an empty entry the iterator walks the old edition's whole Data folder, but only
            // the file under test may be copied. With a folder entry all its files are needed,
            // since one missing file would make the folder differ.
            if (*c.entry || file == relative)
                write(QStringLiteral("new/") + file, read(QStringLiteral("old/") + file));
        }
    } else {
        write(QStringLiteral("new/") + relative, kInstallerDefault);
    }
    // This file makes an otherwise equal folder differ. The old edition does not have it, so the
    // folder counts as changed only if the comparison looks at both sides.
    if (c.extraFile)
        write(QStringLiteral("new/") + entry + QString::fromLatin1(c.extraFile), kInstallerDefault);
    const QDateTime now = QDateTime::currentDateTime();
    QDirIterator oldFiles(path(QStringLiteral("old/Data")), QDir::Files, QDirIterator::Subdirectories);
    while (oldFiles.hasNext())
        setModified(oldFiles.next(), now.addDays(-10));
    // A positive targetAgeDays means newer. With 1 the target is 9 days old against the old
    // edition's 10, with -1 it is 11 days old. Times are set after all files are written, as a
    // later write would undo them.
    QDirIterator newFiles(path(QStringLiteral("new/Data")), QDir::Files, QDirIterator::Subdirectories);
    while (newFiles.hasNext())
        setModified(newFiles.next(), now.addDays(-10 + c.targetAgeDays));
    const QStringList log = runInProcess();

    EXPECT_EQ(read(QStringLiteral("new/") + relative), oldContent);
    const QString backup = QStringLiteral("new/Data/") + QString::fromLatin1(c.backup);
    if (c.replaced) {
        // For the folder with a file of its own, the backup path names that extra file, because
        // Tables.XML is the same on both sides and would not show which copy was kept.
        EXPECT_EQ(read(backup), kInstallerDefault);
        if (c.extraFile) {
            // A folder is replaced as a whole and not merged, so a file that only the target had
            // is now found in the backup folder alone.
            EXPECT_FALSE(exists(QStringLiteral("new/") + entry + QString::fromLatin1(c.extraFile)));
        }
    } else {
        // The notice names the entry and not the file inside it. cleanPath() drops the trailing
        // slash, so "new/Data/Default/" becomes "new/Data/Default"; a single file is named by its
        // own path.
        const QString target =
            QDir::cleanPath(QStringLiteral("new/Data/") + QString::fromLatin1(*c.entry ? c.entry : c.file));
        EXPECT_FALSE(exists(backup));
        EXPECT_TRUE(anyStartsWith(log, QStringLiteral("NOTICE: ") + QDir::toNativeSeparators(path(target))))
            << log.join(QLatin1Char('\n')).toStdString();
    }
    // The old edition's files came over in full either way, so it is uninstalled.
    EXPECT_FALSE(Installations::isInstalled(Installations::kPosV3));
}

// Both directions of age occur with differing and with equal content among the cases, so the
// expected result follows from the content alone. Backups of files get the ending .bak in place of
// their own, and backup folders just get the time added to their name.
INSTANTIATE_TEST_SUITE_P(
    Carryover, CarryoverTargetTest,
    ::testing::Values(
        ExistingTarget{"NewerDifferentFile", "", "Profiles.XML", false, nullptr, 1, true, "Profiles_20260304050607.bak"},
        ExistingTarget{"OlderDifferentFile", "", "Profiles.XML", false, nullptr, -1, true, "Profiles_20260304050607.bak"},
        ExistingTarget{"OlderEqualFile", "", "Profiles.XML", true, nullptr, -1, false, "Profiles_20260304050607.bak"},
        ExistingTarget{"NewerDifferentProfileFolder", "Default/", "Tables.XML", false, nullptr, 1, true,
                       "Default_20260304050607/Tables.XML"},
        ExistingTarget{"OlderEqualProfileFolder", "Default/", "Tables.XML", true, nullptr, -1, false,
                       "Default_20260304050607"},
        ExistingTarget{"ProfileFolderWithAFileOfItsOwn", "Default/", "Tables.XML", true, "Defaults.XML", 1, true,
                       "Default_20260304050607/Defaults.XML"}),
    [](const auto& info) { return std::string(info.param.name); });

// The generic connection string before and after an edition's string is carried over.
struct ConnectionStrings {
    const char* name;
    const char* database;     // null: no value
    const char* oldDatabase;
    const char* databaseAfter;
    const char* oldDatabaseAfter;
};

void PrintTo(const ConnectionStrings& strings, std::ostream* os)
{
    *os << strings.name;
}

class CarryoverConnectionStringTest : public CarryoverTest, public ::testing::WithParamInterface<ConnectionStrings> {};

TEST_P(CarryoverConnectionStringTest, KeepsEveryEarlierString)
{
    const ConnectionStrings& c = GetParam();
    const auto text = [](const char* value) {
        return !value ? QStringLiteral("<none>")
                      : QString::fromLatin1(value).replace(QStringLiteral("<edition>"), QString::fromLatin1(kConnectionString));
    };
    {
        // The inner block destroys this key object before the migration opens the same key. A null
        // parameter writes nothing, so the value is truly absent and not empty.
        RegistryKey generic(RegistryRoot::CurrentUser, kGenericKey);
        ASSERT_TRUE(generic.create());
        if (c.database)
            generic.writeString(QStringLiteral("Database"), text(c.database));
        if (c.oldDatabase)
            generic.writeString(QStringLiteral("OldDatabase"), text(c.oldDatabase));
    }
    buildOldEdition();
    runInProcess();

    const RegistryKey generic(RegistryRoot::CurrentUser, kGenericKey);
    const auto value = [&](const QString& name) {
        return generic.hasValue(name) ? generic.readString(name) : QStringLiteral("<none>");
    };
    EXPECT_EQ(value(QStringLiteral("Database")), text(c.databaseAfter));
    EXPECT_EQ(value(QStringLiteral("OldDatabase")), text(c.oldDatabaseAfter));
}

// An earlier string moves to OldDatabase when that value is free, as in Another. An equal string
// is not copied there. When both values are taken, as in AnotherAndAnOlder, neither is touched:
// the edition's string stays out, because writing it would lose one of the other two.
INSTANTIATE_TEST_SUITE_P(
    Carryover, CarryoverConnectionStringTest,
    ::testing::Values(ConnectionStrings{"None", nullptr, nullptr, "<edition>", nullptr},
                      ConnectionStrings{"Another", "Data Source=other", nullptr, "<edition>", "Data Source=other"},
                      ConnectionStrings{"TheSame", "<edition>", nullptr, "<edition>", nullptr},
                      ConnectionStrings{"AnotherAndAnOlder", "Data Source=other", "Data Source=older",
                                        "Data Source=other", "Data Source=older"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CarryoverTest, TwoEarlierEditionsAreReportedAndNeitherIsMigrated)
{
    buildOldEdition();
    write(QStringLiteral("rms/QmxSync.exe"), "another edition");
    write(QStringLiteral("rms/Data/Profiles.XML"), "<PROFILES/>");
    registerInstall(Installations::kRmsHq, path(QStringLiteral("rms")));
    const QStringList log = runInProcess();

    // The 3 are the two old editions and the new installation itself. More than one old edition
    // leaves no way to tell whose data to take, so the run stops with a single message.
    EXPECT_TRUE(contains(log, QStringLiteral("INFO: Total Number of Qmx Sync installs is  3")));
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_TRUE(prompts.shown.first().text.startsWith(QStringLiteral("ERROR: Two or more Qmx Sync Editions")));
    EXPECT_FALSE(exists(QStringLiteral("new/Data/Profiles.XML")));
    // Both old installations must stay usable, since none of their data has been copied.
    EXPECT_TRUE(Installations::isInstalled(Installations::kPosV3));
    EXPECT_TRUE(exists(QStringLiteral("old/QmxSync.exe")));
}

// A broken old installation: nothing of the new one changes, and the old one stays installed
// so that a later run can try again.
struct BrokenInstallation {
    const char* name;
    std::function<void(const QString& oldDir)> breakIt;
    const char* logged;
};

void PrintTo(const BrokenInstallation& broken, std::ostream* os)
{
    *os << broken.name;
}

class CarryoverBrokenTest : public CarryoverTest, public ::testing::WithParamInterface<BrokenInstallation> {};

TEST_P(CarryoverBrokenTest, IsLoggedAndLeavesBothInstallationsAlone)
{
    buildOldEdition();
    GetParam().breakIt(oldDir());
    // Taken after the damage and limited to new/, so that the damage done to old/ does not count
    // as a change.
    const auto before = snapshot(QStringLiteral("new/"));
    const QStringList log = runInProcess();

    EXPECT_TRUE(anyStartsWith(log, QString::fromLatin1(GetParam().logged))) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(snapshot(QStringLiteral("new/")), before);
    EXPECT_TRUE(Installations::isInstalled(Installations::kPosV3));
}

INSTANTIATE_TEST_SUITE_P(
    Carryover, CarryoverBrokenTest,
    ::testing::Values(
        BrokenInstallation{"FolderGone",
                           [](const QString& oldDir) { QDir(oldDir).removeRecursively(); },
                           "ERROR: The old installation has no Data folder"},
        BrokenInstallation{"NoInstallFolderRecorded",
                           [](const QString&) {
                               // Only the folder is removed from the record. The record itself
                               // stays, so the edition still counts as installed, and the
                               // migration has to notice that it does not know where to look.
                               RegistryKey key(RegistryRoot::LocalMachine,
                                               Installations::uninstallKeyPath(Installations::kPosV3));
                               key.deleteValue(QStringLiteral("Inno Setup: App Path"));
                               key.writeString(QStringLiteral("DisplayName"), QStringLiteral("Qmx Sync POSv3"));
                           },
                           "ERROR: The uninstall record of B27D41C8-6E90-4F3A-8C15-D94E0A7B3F21 names no install folder"}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the old mail program is installed, for the product being installed.
struct MailInstall {
    const char* name;
    QString installerId;
    const char* location;  // "id": by its uninstall record; else below "programs/" or "x86/"
    bool found;
    bool asksForSupport;
};

void PrintTo(const MailInstall& install, std::ostream* os)
{
    *os << install.name;
}

class CarryoverMailPathTest : public CarryoverTest, public ::testing::WithParamInterface<MailInstall> {};

TEST_P(CarryoverMailPathTest, FindsTheOldMailProgramWhereTheProductLooks)
{
    const MailInstall& c = GetParam();
    // The "x86/" locations are found through this environment variable. It belongs to the whole
    // test process and would affect later tests, so it is removed right after the search, before
    // an assertion can end the test early.
    qputenv("ProgramFiles(x86)", QFile::encodeName(path(QStringLiteral("x86"))));
    const QString location = QString::fromLatin1(c.location);
    QString folder = mailDir();
    if (location == QLatin1String("id")) {
        // Here the folder is known only through the uninstall record. In the other cases no record
        // is made and the folder merely exists, so it can be found by its path alone.
        registerInstall(Installations::kMailProgram, folder);
    } else {
        folder = path(location);
        QDir().mkpath(folder);
    }
    MigrationLog log;
    Changes changes(log, false);
    MigrationContext context{.syncDir = syncDir(),
                             .log = log,
                             .changes = changes,
                             .prompts = prompts,
                             .supportAddress = QStringLiteral("https://support.example"),
                             .clock = &CarryoverFixture::fixedTime};

    // The search is called directly, without a whole migration, so a case may pass the id of an
    // older product as well.
    const QString found = MailTakeover(context).FindMailInstallPath(c.installerId);
    qunsetenv("ProgramFiles(x86)");

    // A program that is not found gives an empty path, not an error.
    EXPECT_EQ(found, c.found ? folder : QString());
    ASSERT_EQ(prompts.shown.size(), c.asksForSupport ? 1 : 0);
    if (c.asksForSupport) {
        EXPECT_TRUE(prompts.shown.first().text.endsWith(QStringLiteral("Customer Support at https://support.example")));
    }
}

// The new product goes by the uninstall record, with or without braces around its id, and ignores
// folders named after an edition. DCS does the reverse: it passes over the record and finds its
// folder. An unknown id still finds the program in the common folder, but the user is also sent to
// support.
INSTANTIATE_TEST_SUITE_P(
    Carryover, CarryoverMailPathTest,
    ::testing::Values(
        MailInstall{"NewProductByTheMailId", kNewProduct, "id", true, false},
        MailInstall{"NewProductInBracesByTheMailId", QStringLiteral("{%1}").arg(kNewProduct), "id", true, false},
        MailInstall{"NewProductSkipsEditionFolders", kNewProduct, "programs/Quillmart/Qmx Mail - POSv3", false, false},
        MailInstall{"PosV3ByItsFolder", Installations::kPosV3, "programs/Quillmart/Qmx Mail - POS2009", true, false},
        MailInstall{"DcsSkipsTheMailId", Installations::kDcs, "id", false, false},
        MailInstall{"DcsByItsFolder", Installations::kDcs, "x86/Quillmart/Qmx Mail - DIA", true, false},
        MailInstall{"PacreByTheCommonFolder", Installations::kPacre, "x86/Quillbay/Qmx Mail", true, false},
        MailInstall{"UnknownProductAsksForSupport", QStringLiteral("0000"), "programs/Quillmart/Qmx Mail", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CarryoverTest, MailTemplatesJoinTheCurrentOnesReplacingTheDifferingOnes)
{
    buildMailProgram();
    // Without an uninstaller the run has nothing to start, which the log line "Found 0
    // uninstaller(s) ..." confirms. The old XML folder must go all the same.
    QFile::remove(path(QStringLiteral("mail/unins000.exe")));
    write(QStringLiteral("mail/XML/Changed.xml"), "<MAIL>from the mail program</MAIL>");
    write(QStringLiteral("mail/XML/Same.xml"), "<MAIL>same</MAIL>");
    write(QStringLiteral("new/Data/MailTemplates/Changed.xml"), "<MAIL>current</MAIL>");
    write(QStringLiteral("new/Data/MailTemplates/Same.xml"), "<MAIL>same</MAIL>");
    const QDateTime now = QDateTime::currentDateTime();
    // The times are set against the expected result. The current Changed.xml is the newer one and
    // is still replaced, and the current Same.xml is the older one and is left alone, so only the
    // content can have decided.
    setModified(path(QStringLiteral("mail/XML/Changed.xml")), now.addDays(-3));
    setModified(path(QStringLiteral("new/Data/MailTemplates/Changed.xml")), now.addDays(-2));
    setModified(path(QStringLiteral("mail/XML/Same.xml")), now.addDays(-2));
    setModified(path(QStringLiteral("new/Data/MailTemplates/Same.xml")), now.addDays(-3));
    const QStringList log = runInProcess();

    EXPECT_EQ(read(QStringLiteral("new/Data/MailTemplates/Thanks.xml")), "<MAIL>thanks</MAIL>");
    EXPECT_EQ(read(QStringLiteral("new/Data/MailTemplates/Changed.xml")), "<MAIL>from the mail program</MAIL>");
    EXPECT_EQ(read(QStringLiteral("new/Data/MailTemplates/Changed_20260304050607.bak")), "<MAIL>current</MAIL>");
    EXPECT_EQ(read(QStringLiteral("new/Data/MailTemplates/Same.xml")), "<MAIL>same</MAIL>");
    // An equal template is not replaced, so a backup of it would mean that it was copied without
    // need.
    EXPECT_FALSE(exists(QStringLiteral("new/Data/MailTemplates/Same_20260304050607.bak")));
    EXPECT_FALSE(exists(QStringLiteral("mail/XML")));
    EXPECT_TRUE(contains(log, QStringLiteral("Found 0 uninstaller(s) ...")));
}

TEST_F(CarryoverTest, WithoutTheMailProgramAnIniInstallationIsToldToUninstallItElsewhere)
{
    writeConfigIni("[Settings]\nOrderWaveFile=ding.wav\n");
    // The id is passed in braces to check that it is still recognised as the new product, while
    // the log repeats the argument exactly as it was given.
    const QStringList log = runInProcess(QStringLiteral("{%1}").arg(kNewProduct));

    EXPECT_TRUE(contains(log, QStringLiteral("WARNING: Unable locate Qmx mail installation!")));
    EXPECT_TRUE(contains(log, QStringLiteral("ParamStr(2): {%1}").arg(kNewProduct)));
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_TRUE(prompts.shown.first().text.startsWith(
        QStringLiteral("IMPORTANT: A Quillmart Qmx Mail installation was not found on this computer. \n\n")));
}

// The migration may run as another user, who needs access to files the test's user created.
// Folders need the execute bit to be entered, files do not. The iterator does not return the
// starting folder, so that one is changed separately.
void openUpForEveryone(const QString& folder)
{
    QDirIterator entries(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    ::chmod(QFile::encodeName(folder).constData(), 0777);
    while (entries.hasNext()) {
        const QFileInfo entry = entries.nextFileInfo();
        ::chmod(QFile::encodeName(entry.filePath()).constData(), entry.isDir() ? 0777 : 0666);
    }
}

// A part of either installation the migration may not read or write.
struct LockedPath {
    const char* name;
    const char* path;
    mode_t mode;
    QStringList logged;  // beginnings of lines the log must hold
    bool newDataUnchanged;
};

void PrintTo(const LockedPath& locked, std::ostream* os)
{
    *os << locked.name;
}

class CarryoverLockedTest : public CarryoverTest, public ::testing::WithParamInterface<LockedPath> {};

// Runs the migration in a child process; as root the child becomes "nobody", who cannot
// override permissions.
TEST_P(CarryoverLockedTest, IsLoggedAndNothingIsDamaged)
{
    const LockedPath& c = GetParam();
    buildOldEdition();
    writeConfigIni("[Settings]\nPassword=" + kPassword + "\n");
    openUpForEveryone(path(QString()));
    const passwd* nobody = ::getpwnam("nobody");
    // The account is needed only when the tests run as root. Any other user is already bound by
    // permissions and keeps its own identity in the child.
    ASSERT_TRUE(nobody || ::geteuid() != 0);
    const QByteArray locked = QFile::encodeName(path(QString::fromLatin1(c.path)));
    // This has to follow openUpForEveryone(), which would otherwise undo the lock.
    ASSERT_EQ(::chmod(locked.constData(), c.mode), 0);
    const auto before = snapshot(QStringLiteral("new/Data"));

    // A process of its own is needed because giving up root cannot be taken back, and the parent
    // needs its rights for the checks and the clean-up. The child's memory is a copy, so prompts
    // it records never reach the parent; the results are read from the disk.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group has to change first: after setuid() the process would no longer be allowed to
        // change it.
        if (::geteuid() == 0 && (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0))
            ::_exit(3);
        QString error;
        const auto arguments = CarryoverArguments::parse({syncDir(), kNewProduct}, &error);
        if (!arguments)
            ::_exit(4);
        MigrationLog log;
        Carryover carryover(*arguments, log, prompts, &CarryoverFixture::fixedTime);
        carryover.run();
        ::_exit(carryover.SaveLogAndClose(&error) ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(locked.constData(), 0777);
    // The permissions are restored before the child's result is checked, so that a failed
    // assertion still leaves a folder that can be read and deleted.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    const QStringList log = savedLog().split(QLatin1Char('\n'));
    for (const QString& start : c.logged)
        EXPECT_TRUE(anyStartsWith(log, start)) << start.toStdString() << "\n" << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(log.join(QLatin1Char('\n')).contains(QString::fromLatin1(kPassword)));
    const auto after = snapshot(QStringLiteral("new/Data"));
    if (c.newDataUnchanged) {
        // Holds only where the new Data folder itself is locked. In the other cases config.ini is
        // still converted, or entries that can be read are still copied, so changes are expected.
        EXPECT_EQ(after, before);
    }
    // A profile folder comes over whole or not at all, and no temporary copy is left.
    EXPECT_FALSE(exists(QStringLiteral("new/Data/Default")));
    // Folders are copied under a temporary name containing ".~" first. A name like that left
    // behind would be a half-finished copy.
    for (const QString& entry : after.keys())
        EXPECT_FALSE(entry.contains(QLatin1String(".~"))) << entry.toStdString();
    // As long as something could not be copied, the old edition may hold the only copy of it, so
    // it must not be uninstalled.
    EXPECT_TRUE(Installations::isInstalled(Installations::kPosV3));
    EXPECT_TRUE(exists(QStringLiteral("old/QmxSync.exe")));
}

// With new/Data locked the log can still be saved, because it lies in new/ itself. A single
// unreadable Tables.XML is enough to keep the whole Default folder from coming over, and it adds
// the warning that not all data arrived.
INSTANTIATE_TEST_SUITE_P(
    Carryover, CarryoverLockedTest,
    ::testing::Values(
        LockedPath{"NewDataFolder", "new/Data", 0555,
                   {QStringLiteral("ERROR! Failed to copy "),
                    QStringLiteral("ERROR: config.xml cannot be saved, config.ini is kept for the next migration: ")},
                   true},
        LockedPath{"OldDataFolder", "old/Data", 0000, {QStringLiteral("ERROR: The old Data folder ")}, false},
        LockedPath{"OldProfileFile", "old/Data/Default/Tables.XML", 0000,
                   {QStringLiteral("ERROR! Failed to copy "), QStringLiteral("WARNING: Not all data of ")}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qmx::test

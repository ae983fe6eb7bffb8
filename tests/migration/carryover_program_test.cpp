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
#include <QRegularExpression>
#include <QThread>

namespace qmx::test {
namespace {

const QByteArray kConfigIni = "[Settings]\r\n"
                              "OrderWaveFile=C:\\Sounds\\ding.wav\r\n"
                              "username=shop\r\n"
                              "Password=" + kPassword + "\r\n"
                              "[Notify]\r\n"
                              "2=Bob\r\n";

class CarryoverProgramTest : public CarryoverFixture {
protected:
    void buildMachine()
    {
        buildOldEdition();
        buildMailProgram();
        writeConfigIni(kConfigIni);
    }

    // The uninstaller runs on its own after the migration has ended.
    QByteArray waitForUninstaller() const
    {
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired() && !exists(QStringLiteral("uninstalled")))
            QThread::msleep(50);
        return read(QStringLiteral("uninstalled")).trimmed();
    }

    static QString genericConnectionString()
    {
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
    EXPECT_EQ(settings.ReadString(QStringLiteral("Settings"), QStringLiteral("NewWebOrderSoundFile"), {}),
              QStringLiteral("C:\\Sounds\\ding.wav"));
    EXPECT_EQ(settings.ReadString(QStringLiteral("Settings"), QStringLiteral("InstanceName"), {}), QStringLiteral("Front shop"));
    EXPECT_EQ(settings.ReadString(QStringLiteral("Notify"), QStringLiteral("Cashier_2"), {}), QStringLiteral("Bob"));
    EXPECT_EQ(settings.ReadString(QStringLiteral("Settings"), QStringLiteral("QmxMailCClist"), {}),
              QStringLiteral("office@example.com"));
    EXPECT_EQ(settings.ReadInteger(QStringLiteral("Settings"), QStringLiteral("QmxMailRetryDelay"), 0), 15);
    TQuillmartCrypto crypto(Keys::fromRegistry().value(Keys::MainWindowKeyText));
    ProfileDocumentStore store(dataDir(), {}, {});
    WebstoreProfiles profiles(store, settings, crypto, {}, {});
    ASSERT_EQ(profiles.initializeWebstoreSyncProfiles(), QStringLiteral("Default"));
    const QDomElement profile = profiles.getWebstoreSyncProfileElementByName(QStringLiteral("Default"));
    EXPECT_EQ(profile.attribute(QStringLiteral("USERNAME")), QStringLiteral("shop"));
    EXPECT_EQ(crypto.DecryptString(profile.attribute(QStringLiteral("PASSWORD"))), QString::fromLatin1(kPassword));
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
    ASSERT_FALSE(waitForUninstaller().isEmpty());
    const auto afterFirstRun = snapshot();

    ASSERT_EQ(runProgram(), 0);
    EXPECT_EQ(snapshot(), afterFirstRun);
    EXPECT_TRUE(savedLog().contains(QStringLiteral("INFO: Total Number of Qmx Sync installs is  1")));
}

TEST_F(CarryoverProgramTest, ADebugMigrationChangesNothingButItsLog)
{
    buildMachine();
    enableDebugMigration();
    const auto before = snapshot();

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
    QDir().mkpath(path(QStringLiteral("bare")));
    const auto before = snapshot();
    QStringList arguments = GetParam().arguments;
    arguments.replaceInStrings(QStringLiteral("<root>"), path(QString()));

    EXPECT_NE(runProgram(arguments), 0);
    EXPECT_EQ(snapshot(), before);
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

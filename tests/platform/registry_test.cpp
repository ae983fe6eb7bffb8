#include "platform/registry.h"

#include "qt_printers.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qmx {
namespace {

const QString kOrg = QStringLiteral("Quillmart Limited");
const QString kApp = QStringLiteral("Qmx Sync");
const QString kAppKey = QStringLiteral("Software\\Quillmart Limited\\Qmx Sync");

// Each test gets its own user and machine folders for the INI files.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, userFolder());
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, machineFolder());
    }

    QString userFolder() const { return folder.filePath(QStringLiteral("user")); }
    QString machineFolder() const { return folder.filePath(QStringLiteral("machine")); }

    static QByteArray fileText(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir folder;
};

TEST_F(RegistryTest, WrittenValuesReachTheFileAndAFreshKeyAtOnce)
{
    {
        RegistryKey key(RegistryRoot::CurrentUser, kAppKey);
        EXPECT_FALSE(key.exists());
        ASSERT_TRUE(key.writeString(QStringLiteral("Database"), QStringLiteral("Provider=SQLOLEDB;Data Source=a, b")));
        ASSERT_TRUE(key.writeInteger(QStringLiteral("RetryDelay"), 15));
        ASSERT_TRUE(key.writeInteger(QStringLiteral("Big"), Q_INT64_C(-5000000000)));
        // On disk before the key goes, so another process sees it too.
        const QByteArray text = fileText(userFolder() + QStringLiteral("/Quillmart Limited/Qmx Sync.ini"));
        EXPECT_TRUE(text.contains("Database=")) << text.toStdString();
        EXPECT_TRUE(text.contains("RetryDelay=15")) << text.toStdString();
    }
    const RegistryKey key(RegistryRoot::CurrentUser, kAppKey);
    EXPECT_TRUE(key.exists());
    EXPECT_EQ(key.readString(QStringLiteral("Database")), QStringLiteral("Provider=SQLOLEDB;Data Source=a, b"));
    EXPECT_EQ(key.readInteger(QStringLiteral("RetryDelay")), 15);
    EXPECT_EQ(key.readInteger(QStringLiteral("Big")), Q_INT64_C(-5000000000));
    EXPECT_EQ(key.readString(QStringLiteral("RetryDelay")), QStringLiteral("15"));
    EXPECT_EQ(key.readInteger(QStringLiteral("Database")), std::nullopt);
    EXPECT_EQ(key.readInteger(QStringLiteral("Missing")), std::nullopt);
    EXPECT_EQ(key.readString(QStringLiteral("Missing"), QStringLiteral("dflt")), QStringLiteral("dflt"));
    EXPECT_FALSE(key.hasValue(QStringLiteral("Missing")));
    EXPECT_EQ(key.valueNames(),
              QStringList({QStringLiteral("Big"), QStringLiteral("Database"), QStringLiteral("RetryDelay")}));
}

TEST_F(RegistryTest, ValueNamesMatchWithoutRegardToCase)
{
    RegistryKey key(RegistryRoot::CurrentUser, kAppKey);
    ASSERT_TRUE(key.writeString(QStringLiteral("Database"), QStringLiteral("one")));
    ASSERT_TRUE(key.writeString(QStringLiteral("DATABASE"), QStringLiteral("two")));
    EXPECT_EQ(key.valueNames(), QStringList{QStringLiteral("Database")});
    EXPECT_EQ(key.readString(QStringLiteral("database")), QStringLiteral("two"));
    EXPECT_TRUE(key.deleteValue(QStringLiteral("dataBASE")));
    EXPECT_FALSE(key.hasValue(QStringLiteral("Database")));
}

TEST_F(RegistryTest, ValueNamesTheStoreCannotHoldAreRefused)
{
    RegistryKey key(RegistryRoot::CurrentUser, kAppKey);
    EXPECT_FALSE(key.writeString(QString(), QStringLiteral("x")));
    EXPECT_FALSE(key.writeString(QStringLiteral("a/b"), QStringLiteral("x")));
    EXPECT_TRUE(key.writeString(QStringLiteral("C:\\Tools\\Run me"), QStringLiteral("x")));
    EXPECT_EQ(key.valueNames(), QStringList{QStringLiteral("C:\\Tools\\Run me")});
    EXPECT_TRUE(key.subKeyNames().isEmpty());
}

TEST_F(RegistryTest, CreatedKeyWithoutValuesExistsAndListsNoMarker)
{
    RegistryKey key(RegistryRoot::CurrentUser, kAppKey + QStringLiteral("\\Profiles\\Empty"));
    ASSERT_TRUE(key.create());
    EXPECT_TRUE(key.create());  // already there
    EXPECT_TRUE(RegistryKey(RegistryRoot::CurrentUser, key.path()).exists());
    EXPECT_TRUE(key.valueNames().isEmpty());
    EXPECT_TRUE(RegistryKey(RegistryRoot::CurrentUser, kAppKey).exists());

    ASSERT_TRUE(key.writeString(QStringLiteral("Only"), QStringLiteral("v")));
    EXPECT_EQ(key.valueNames(), QStringList{QStringLiteral("Only")});
    ASSERT_TRUE(key.deleteValue(QStringLiteral("Only")));
    EXPECT_FALSE(key.deleteValue(QStringLiteral("Only")));
    // The last value gone, the key stays, as in the registry.
    EXPECT_TRUE(RegistryKey(RegistryRoot::CurrentUser, key.path()).exists());
    EXPECT_TRUE(key.valueNames().isEmpty());
}

TEST_F(RegistryTest, SubKeysAreListedPerLevel)
{
    const QString base = QStringLiteral("Software\\Retail Pro\\CE\\RPro9\\");
    ASSERT_TRUE(RegistryKey(RegistryRoot::LocalMachine, base + QStringLiteral("V1\\Inst1"))
                    .writeString(QStringLiteral("INSTALLPATH"), QStringLiteral("/opt/rp1")));
    ASSERT_TRUE(RegistryKey(RegistryRoot::LocalMachine, base + QStringLiteral("V2")).create());
    ASSERT_TRUE(RegistryKey(RegistryRoot::LocalMachine, QStringLiteral("Software\\Retail Pro\\Other")).create());

    EXPECT_EQ(RegistryKey(RegistryRoot::LocalMachine, base).subKeyNames(),
              QStringList({QStringLiteral("V1"), QStringLiteral("V2")}));
    EXPECT_EQ(RegistryKey(RegistryRoot::LocalMachine, base + QStringLiteral("V1")).subKeyNames(),
              QStringList{QStringLiteral("Inst1")});
    EXPECT_EQ(RegistryKey(RegistryRoot::LocalMachine, QStringLiteral("Software\\Retail Pro\\CE")).subKeyNames(),
              QStringList{QStringLiteral("RPro9")});
    EXPECT_EQ(RegistryKey(RegistryRoot::LocalMachine, QStringLiteral("Software\\Retail Pro")).subKeyNames(),
              QStringList({QStringLiteral("CE"), QStringLiteral("Other")}));
    // Sub-key names match without regard to case as well.
    EXPECT_EQ(RegistryKey(RegistryRoot::LocalMachine, QStringLiteral("Software\\Retail Pro\\CE\\rpro9\\v1\\INST1"))
                  .readString(QStringLiteral("InstallPath")),
              QStringLiteral("/opt/rp1"));
}

TEST_F(RegistryTest, RenameMovesTheValueOnlyToAFreeName)
{
    RegistryKey key(RegistryRoot::CurrentUser, kAppKey);
    ASSERT_TRUE(key.writeString(QStringLiteral("Database"), QStringLiteral("conn")));
    ASSERT_TRUE(key.writeInteger(QStringLiteral("Level"), 3));

    EXPECT_TRUE(key.renameValue(QStringLiteral("Database"), QStringLiteral("OldDatabase")));
    EXPECT_FALSE(key.hasValue(QStringLiteral("Database")));
    EXPECT_EQ(key.readString(QStringLiteral("OldDatabase")), QStringLiteral("conn"));

    EXPECT_FALSE(key.renameValue(QStringLiteral("Level"), QStringLiteral("olddatabase")));
    EXPECT_FALSE(key.renameValue(QStringLiteral("Missing"), QStringLiteral("Other")));
    EXPECT_EQ(key.readInteger(QStringLiteral("Level")), 3);
    EXPECT_EQ(key.readString(QStringLiteral("OldDatabase")), QStringLiteral("conn"));
}

TEST_F(RegistryTest, RemoveTakesSubKeysAndLeavesTheParent)
{
    const QString profiles = kAppKey + QStringLiteral("\\Profiles");
    ASSERT_TRUE(RegistryKey(RegistryRoot::CurrentUser, profiles + QStringLiteral("\\A\\Deep")).create());
    ASSERT_TRUE(RegistryKey(RegistryRoot::CurrentUser, profiles + QStringLiteral("\\B"))
                    .writeString(QStringLiteral("x"), QStringLiteral("1")));

    RegistryKey a(RegistryRoot::CurrentUser, profiles + QStringLiteral("\\A"));
    ASSERT_TRUE(a.remove());
    EXPECT_FALSE(a.exists());
    EXPECT_FALSE(a.remove());
    EXPECT_FALSE(RegistryKey(RegistryRoot::CurrentUser, profiles + QStringLiteral("\\A\\Deep")).exists());
    EXPECT_EQ(RegistryKey(RegistryRoot::CurrentUser, profiles).subKeyNames(), QStringList{QStringLiteral("B")});

    ASSERT_TRUE(RegistryKey(RegistryRoot::CurrentUser, profiles + QStringLiteral("\\B")).remove());
    EXPECT_TRUE(RegistryKey(RegistryRoot::CurrentUser, profiles).exists());
    EXPECT_TRUE(RegistryKey(RegistryRoot::CurrentUser, profiles).subKeyNames().isEmpty());

    ASSERT_TRUE(RegistryKey(RegistryRoot::CurrentUser, kAppKey).remove());
    EXPECT_FALSE(RegistryKey(RegistryRoot::CurrentUser, profiles).exists());
    EXPECT_FALSE(RegistryKey(RegistryRoot::CurrentUser, kAppKey).exists());
    EXPECT_TRUE(RegistryKey(RegistryRoot::CurrentUser, QStringLiteral("Software\\Quillmart Limited")).exists());
}

TEST_F(RegistryTest, OrganisationKeyHasItsOwnFileAndListsApplications)
{
    RegistryKey org(RegistryRoot::CurrentUser, QStringLiteral("Software\\Quillmart Limited\\"));
    EXPECT_FALSE(org.exists());
    ASSERT_TRUE(org.writeString(QStringLiteral("Shared"), QStringLiteral("org value")));
    ASSERT_TRUE(RegistryKey(RegistryRoot::CurrentUser, kAppKey).writeString(QStringLiteral("Database"), QStringLiteral("c")));
    ASSERT_TRUE(RegistryKey(RegistryRoot::CurrentUser, QStringLiteral("Software\\Quillmart Limited\\Qmx Mail")).create());

    EXPECT_TRUE(QFile::exists(userFolder() + QStringLiteral("/Quillmart Limited.ini")));
    EXPECT_EQ(org.valueNames(), QStringList{QStringLiteral("Shared")});
    EXPECT_EQ(org.subKeyNames(), QStringList({QStringLiteral("Qmx Mail"), QStringLiteral("Qmx Sync")}));
    // No fall-back between the organisation's file and an application's.
    EXPECT_FALSE(RegistryKey(RegistryRoot::CurrentUser, kAppKey).hasValue(QStringLiteral("Shared")));

    ASSERT_TRUE(org.remove());
    EXPECT_FALSE(org.exists());
    EXPECT_FALSE(RegistryKey(RegistryRoot::CurrentUser, kAppKey).exists());
}

TEST_F(RegistryTest, MachineAndUserKeysAreSeparate)
{
    const QString debugKey = QStringLiteral("\\SOFTWARE\\Quillmart Limited\\Debug\\");
    ASSERT_TRUE(RegistryKey(RegistryRoot::LocalMachine, debugKey).writeInteger(kApp, 30));
    ASSERT_TRUE(RegistryKey(RegistryRoot::CurrentUser, debugKey).writeInteger(kApp, 5));

    EXPECT_EQ(RegistryKey(RegistryRoot::LocalMachine, debugKey).readInteger(kApp), 30);
    EXPECT_EQ(RegistryKey(RegistryRoot::CurrentUser, debugKey).readInteger(kApp), 5);
    EXPECT_TRUE(QFile::exists(machineFolder() + QStringLiteral("/Quillmart Limited/Debug.ini")));
    EXPECT_TRUE(QFile::exists(userFolder() + QStringLiteral("/Quillmart Limited/Debug.ini")));

    ASSERT_TRUE(RegistryKey(RegistryRoot::CurrentUser, debugKey).remove());
    EXPECT_FALSE(RegistryKey(RegistryRoot::CurrentUser, debugKey).hasValue(kApp));
    EXPECT_EQ(RegistryKey(RegistryRoot::LocalMachine, debugKey).readInteger(kApp), 30);
}

TEST_F(RegistryTest, ReadsAFileWrittenByHand)
{
    ASSERT_FALSE(test::writeFile(machineFolder(), QStringLiteral("Quillmart Limited/Debug.ini"),
                                 "[General]\nQmx Sync=199\nList=a, b,c\n\n[Kex]\nRMSPictureDir=/srv/pics\n")
                     .isEmpty());
    const RegistryKey key(RegistryRoot::LocalMachine, QStringLiteral("Software\\Quillmart Limited\\Debug"));
    EXPECT_EQ(key.readInteger(QStringLiteral("Qmx Sync")), 199);
    EXPECT_EQ(key.readString(QStringLiteral("List")), QStringLiteral("a, b, c"));
    EXPECT_EQ(RegistryKey(RegistryRoot::LocalMachine, QStringLiteral("Software\\Quillmart Limited\\Debug\\Kex"))
                  .readString(QStringLiteral("RMSPictureDir")),
              QStringLiteral("/srv/pics"));
}

TEST_F(RegistryTest, UnwritableStoreReportsFailure)
{
    // A plain file where the machine folder should be: not even root can write below it.
    ASSERT_FALSE(test::writeFile(folder.path(), QStringLiteral("blocked"), "x").isEmpty());
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, folder.filePath(QStringLiteral("blocked")));
    RegistryKey key(RegistryRoot::LocalMachine, kAppKey);
    EXPECT_FALSE(key.writeString(QStringLiteral("Database"), QStringLiteral("x")));
    RegistryKey other(RegistryRoot::LocalMachine, kAppKey + QStringLiteral("\\Sub"));
    EXPECT_FALSE(other.create());
}

struct PathCase {
    const char* name;
    QString spelling;
    // Where a value written through the spelling lands; empty application: the organisation's file.
    QString organisation;
    QString application;
    QString group;
};

void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << c.spelling.toStdString();
}

class RegistryPath : public RegistryTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(RegistryPath, LandsInTheFileAndGroupItNames)
{
    const PathCase& c = GetParam();
    RegistryKey key(RegistryRoot::CurrentUser, c.spelling);
    ASSERT_TRUE(key.writeString(QStringLiteral("Probe"), QStringLiteral("here")));

    QSettings settings(QSettings::IniFormat, QSettings::UserScope, c.organisation, c.application);
    settings.setFallbacksEnabled(false);
    EXPECT_EQ(settings.value(c.group.isEmpty() ? QStringLiteral("Probe") : c.group + QStringLiteral("/Probe")).toString(),
              QStringLiteral("here"));
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, RegistryPath,
    ::testing::Values(
        PathCase{"Plain", QStringLiteral("Software\\Quillmart Limited\\Debug"), kOrg, QStringLiteral("Debug"), {}},
        PathCase{"LeadingAndTrailingBackslash", QStringLiteral("\\SOFTWARE\\Quillmart Limited\\Debug\\"), kOrg,
                 QStringLiteral("Debug"), {}},
        PathCase{"LowerCaseSoftware", QStringLiteral("software\\Quillmart Limited\\Kex"), kOrg, QStringLiteral("Kex"), {}},
        PathCase{"SubKeys", QStringLiteral("\\Software\\MicroSoft\\Windows\\CurrentVersion\\Run\\"),
                 QStringLiteral("MicroSoft"), QStringLiteral("Windows"), QStringLiteral("CurrentVersion/Run")},
        PathCase{"DoubledSeparator", QStringLiteral("Software\\Quillmart Limited\\\\Qmx Sync - RMS"), kOrg,
                 QStringLiteral("Qmx Sync - RMS"), {}},
        PathCase{"OrganisationOnly", QStringLiteral("Software\\Quillmart Limited\\"), kOrg, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

class RegistryBadPath : public RegistryTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RegistryBadPath, NamesNoKey)
{
    RegistryKey key(RegistryRoot::CurrentUser, QString::fromLatin1(GetParam()));
    EXPECT_FALSE(key.writeString(QStringLiteral("Probe"), QStringLiteral("x")));
    EXPECT_FALSE(key.create());
    EXPECT_FALSE(key.exists());
    EXPECT_TRUE(key.readString(QStringLiteral("Probe")).isEmpty());
    EXPECT_TRUE(QDir(userFolder()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Paths, RegistryBadPath,
                         ::testing::Values("", "\\", "Software", "\\Software\\", "Quillmart Limited\\Debug",
                                           "Software\\Quill/mart\\Debug", "Software\\Quillmart\\De/bug"));

}  // namespace
}  // namespace qmx

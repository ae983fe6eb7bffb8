/*
 * Checks how ProgramSettings turns the Settings section of config.xml, the attributes of the
 * current profile and the command line into one record, and which effects a reading sets off. The
 * fixture owns the ini file, the profile document and the registry folder, and hands
 * ProgramSettings callbacks that write into the fixture's own lists. A test first sets keys and
 * attributes, then calls makeSettings and UpdateSettings, and last compares the record, the
 * recorded events, the log lines of one colour or the Run value. The autostart tests at the end
 * depend on the order of readings, because the Run value is touched only when the setting changes.
 */
#include "config/program_settings.h"

#include "common/xml_helpers.h"
#include "common/xml_ini_file.h"
#include "config/windows_startup.h"
#include "foundation/crypto.h"
#include "platform/exception.h"
#include "platform/qt_printers.h"
#include "platform/registry.h"
#include "support/test_env.h"

#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariant>
#include <gtest/gtest.h>

#include <memory>

namespace qmx {
namespace {

// The folder name holds a space, so the expected Run values show that the path is put in quotes
// before the /autostart parameter.
const QString kProgramPath = QStringLiteral("/opt/qmx sync/qmxsync");
// m_startup is built without a key, so finding its value here also proves which key it uses by
// default.
const QString kRunKey = QStringLiteral("\\Software\\MicroSoft\\Windows\\CurrentVersion\\Run\\");

// One call of the log callback. Tests tell messages apart by colour: failures and the debug mode
// notice are red, the notice of a finished loading is green.
struct LogLine {
    QString text;
    quint32 color;
};

// config.xml in a fresh folder, one profile "Shop 2" as the current one, the Run key in a
// registry folder of its own, and every effect recorded.
class ProgramSettingsTest : public ::testing::Test {
protected:
    // QSettings::setPath affects only QSettings objects made after the call, so it has to run
    // before a test body touches the registry. A failed ASSERT in SetUp keeps the test body from
    // running.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_configHome.isValid());
        ASSERT_TRUE(m_registryDir.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_registryDir.path());
        // No file exists at this path yet, so the ini object starts without keys, which the test
        // of the defaults depends on.
        m_iniFile = std::make_unique<TXMLIniFile>(configPath());
        m_profiles = parseWideStringXML(QStringLiteral("<PROFILES><PROFILE NAME=\"Shop 2\"/></PROFILES>"),
                                        QStringLiteral("profiles"));
    }

    QString configPath() const { return m_dir.filePath(QStringLiteral("config.xml")); }
    // A QDomElement is a handle to a shared node, so setting an attribute on the returned
    // temporary changes m_profiles itself.
    QDomElement profile() const { return m_profiles.documentElement().firstChildElement(QStringLiteral("PROFILE")); }
    // Writes through the same ini object that ProgramSettings is given, so a key set between two
    // readings is seen by the next UpdateSettings.
    void setKey(const char* key, const QString& text)
    {
        m_iniFile->WriteString(QStringLiteral("Settings"), QString::fromUtf8(key), text);
    }

    // The callbacks capture this and read the members when they are called. A test may therefore
    // set m_saveError or m_lacksCustomerTable before or after this call, but the returned object
    // must not be used once the fixture is gone.
    std::unique_ptr<ProgramSettings> makeSettings(QStringList parameters = {})
    {
        SettingsEffects effects;
        effects.clearImageFolderChecksums = [this] { m_events.append(QStringLiteral("clear image checksums")); };
        effects.showPurgeCacheCommand = [this] { m_events.append(QStringLiteral("show purge cache")); };
        effects.showGetWebOrders = [this](bool visible) { m_getWebOrdersVisible = visible; };
        effects.showLogView = [this](bool visible) { m_logViewVisible = visible; };
        return std::make_unique<ProgramSettings>(
            *m_iniFile, [this] { return profile(); },
            [this] {
                // The event and the password are recorded before the possible throw, so a failed
                // save leaves the same traces as a successful one.
                m_events.append(QStringLiteral("save profiles"));
                // Takes the attribute as it stands at the moment of saving, which shows whether it
                // was already encrypted by then.
                m_savedPasswords.append(profile().attribute(QStringLiteral("PASSWORD")));
                if (!m_saveError.isEmpty())
                    throw EInOutError(m_saveError);
            },
            m_crypto, CommandLine(std::move(parameters)),
            [this](const QString& text, quint32 color) { m_log.append({text, color}); }, m_startup,
            [this] { return m_lacksCustomerTable; }, std::move(effects));
    }

    // Keeps the order of logging, so a whole list can be compared and an unexpected extra line of
    // that colour fails the test.
    QStringList linesIn(quint32 color) const
    {
        QStringList lines;
        for (const LogLine& line : m_log) {
            if (line.color == color)
                lines.append(line.text);
        }
        return lines;
    }

    QTemporaryDir m_dir;
    // Turning WindowsStartup on also writes an autostart entry there.
    test::ScopedConfigHome m_configHome;
    // QTemporaryDir replaces the XXXXXX with characters that make the folder name unique, and
    // removes the folder when the fixture is destroyed.
    QTemporaryDir m_registryDir{qmx::test::testHome() + QStringLiteral("/registry-XXXXXX")};
    std::unique_ptr<TXMLIniFile> m_iniFile;
    QDomDocument m_profiles;
    // The same object encrypts for ProgramSettings and for the expected values, so the stored
    // strings can be compared directly.
    TQuillmartCrypto m_crypto{QStringLiteral("settings test key text")};
    WindowsStartupEntry m_startup{kProgramPath};
    bool m_lacksCustomerTable = false;
    // While this is empty the save callback succeeds; any other text is thrown as an EInOutError.
    QString m_saveError;
    QStringList m_events;
    QStringList m_savedPasswords;
    QList<LogLine> m_log;
    // Stays unset until the callback runs, so comparing it with true or false also fails when the
    // callback was never called.
    std::optional<bool> m_getWebOrdersVisible;
    std::optional<bool> m_logViewVisible;
};

// One field of the record, for the tables below.
struct Field {
    const char* name;
    // Returns a QVariant so that text, number and boolean fields fit into one table.
    std::function<QVariant(const TQmxWebstoreSetting&)> get;
};

// The field name is used twice: as text for the failure trace and as the member that the lambda
// reads.
#define QMX_FIELD(f) Field{#f, [](const TQmxWebstoreSetting& s) { return QVariant::fromValue(s.f); }}

// The profile holds nothing but its NAME and the ini file no keys, so each value here comes from a
// default. An absent profile URL also passes through the address rule and gives the placeholder
// with /store/ at its end.
TEST_F(ProgramSettingsTest, AnEmptyConfigFileAndProfileGiveEveryDefault)
{
    const struct {
        Field field;
        QVariant expected;
    } cases[] = {
        {QMX_FIELD(LogFiltering), false},
        {QMX_FIELD(StartWithWindows), true},
        {QMX_FIELD(WebstoreURL), QStringLiteral("test.quillmart.invalid/store/")},
        {QMX_FIELD(bRunProgram), false},
        {QMX_FIELD(RMSMode), true},
        {QMX_FIELD(Username), QString()},
        {QMX_FIELD(Password), QString()},
        {QMX_FIELD(AutoCycleWebStoreProfiles), true},
        {QMX_FIELD(DepartmentTableName), QStringLiteral("Department")},
        {QMX_FIELD(EnableDebugLogging), false},
        {QMX_FIELD(WebOrderVisualNotification), true},
        {QMX_FIELD(NewWebOrderSoundFile), QStringLiteral("NewOrder.wav")},
        {QMX_FIELD(NewWebOrderSoundEnabled), false},
        {QMX_FIELD(RunProgramPAth), QStringLiteral("C:\\Program Files\\ACME Software\\RurazoDoRID.exe")},
        {QMX_FIELD(RunProgramPArams), QString()},
        {QMX_FIELD(TimedSync), false},
        {QMX_FIELD(TimedHourInterval), 1},
        {QMX_FIELD(LargeImage), true},
        {QMX_FIELD(WebOrderTrimming), false},
        {QMX_FIELD(WebOrderTrimmingAmount), 90},
        {QMX_FIELD(WebOrderTrimmingInterval), 0},
        {QMX_FIELD(AutoUpdate), false},
        {QMX_FIELD(NotifyOnOrder), false},
        {QMX_FIELD(WebOrderChecksPerHour), 4},
        {QMX_FIELD(QmxMailIntegration), false},
        {QMX_FIELD(QmxMailCCRecipientList), QString()},
        {QMX_FIELD(QmxMailRetryDelay), 15},
        {QMX_FIELD(BlockSizeASCII), 600},
        {QMX_FIELD(BlockSizeBinary), 500},
        {QMX_FIELD(DownloadWebOrders), true},
    };
    auto settings = makeSettings();
    settings->UpdateSettings(false);
    for (const auto& c : cases) {
        // Names the field in a failure message, as the expectation below is the same line for
        // every row.
        SCOPED_TRACE(c.field.name);
        EXPECT_EQ(c.field.get(settings->Setting()), c.expected);
    }
    EXPECT_EQ(m_getWebOrdersVisible, true);
    EXPECT_EQ(m_logViewVisible, true);
    EXPECT_EQ(linesIn(LogColor::Green), QStringList{QStringLiteral("Settings loaded/refresh")});
    // The checksums are cleared before any other recorded effect of the reading.
    EXPECT_EQ(m_events.first(), QStringLiteral("clear image checksums"));
}

// The key and the field can have different names: the key WindowsStartup fills StartWithWindows,
// and OrderDisplaysNotice fills WebOrderVisualNotification.
struct StoredCase {
    const char* key;
    const char* stored;
    Field field;
    QVariant expected;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const StoredCase& c, std::ostream* os)
{
    *os << c.key << "=" << c.stored;
}

// Uses WithParamInterface rather than TestWithParam, because the fixture already derives from
// ::testing::Test and a second such base would be ambiguous.
class StoredSettingTest : public ProgramSettingsTest, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredSettingTest, TheStoredValueReachesItsField)
{
    setKey(GetParam().key, QString::fromUtf8(GetParam().stored));
    auto settings = makeSettings();
    settings->UpdateSettings(true);
    EXPECT_EQ(GetParam().field.get(settings->Setting()), GetParam().expected);
}

// WebOrderChecksPerHour is held between 4 and 12: 20 becomes 12, 1 and -3 become 4, and 7 and 12
// stay. Text that is no number gives the default, so "often" reads as 4 and "abc" for
// BlockSizeBinary as 500. Switches understand more than TRUE and FALSE: "0" turns one off and
// "yes" turns one on.
INSTANTIATE_TEST_SUITE_P(
    Keys, StoredSettingTest,
    ::testing::Values(
        StoredCase{"WebOrderChecksPerHour", "20", QMX_FIELD(WebOrderChecksPerHour), 12},
        StoredCase{"WebOrderChecksPerHour", "1", QMX_FIELD(WebOrderChecksPerHour), 4},
        StoredCase{"WebOrderChecksPerHour", "12", QMX_FIELD(WebOrderChecksPerHour), 12},
        StoredCase{"WebOrderChecksPerHour", "7", QMX_FIELD(WebOrderChecksPerHour), 7},
        StoredCase{"WebOrderChecksPerHour", "-3", QMX_FIELD(WebOrderChecksPerHour), 4},
        StoredCase{"WebOrderChecksPerHour", "often", QMX_FIELD(WebOrderChecksPerHour), 4},
        StoredCase{"LogFiltering", "TRUE", QMX_FIELD(LogFiltering), true},
        StoredCase{"WindowsStartup", "FALSE", QMX_FIELD(StartWithWindows), false},
        StoredCase{"RunProgram", "TRUE", QMX_FIELD(bRunProgram), true},
        StoredCase{"AutoCycleWebStoreProfiles", "0", QMX_FIELD(AutoCycleWebStoreProfiles), false},
        StoredCase{"EnableDebugLogging", "yes", QMX_FIELD(EnableDebugLogging), true},
        StoredCase{"OrderDisplaysNotice", "FALSE", QMX_FIELD(WebOrderVisualNotification), false},
        StoredCase{"NewWebOrderSoundFile", "Bell.wav", QMX_FIELD(NewWebOrderSoundFile), QStringLiteral("Bell.wav")},
        StoredCase{"NewWebOrderSoundEnabled", "TRUE", QMX_FIELD(NewWebOrderSoundEnabled), true},
        StoredCase{"RunProgramPath", "D:\\Pos\\pos.exe", QMX_FIELD(RunProgramPAth), QStringLiteral("D:\\Pos\\pos.exe")},
        StoredCase{"RunProgramParams", "/quiet", QMX_FIELD(RunProgramPArams), QStringLiteral("/quiet")},
        StoredCase{"TimedSyncEnabled", "TRUE", QMX_FIELD(TimedSync), true},
        StoredCase{"TimedHours", "6", QMX_FIELD(TimedHourInterval), 6},
        StoredCase{"WebOrderTrimming", "TRUE", QMX_FIELD(WebOrderTrimming), true},
        StoredCase{"WebOrderTrimmingAmount", "30", QMX_FIELD(WebOrderTrimmingAmount), 30},
        StoredCase{"WebOrderTrimmingInterval", "2", QMX_FIELD(WebOrderTrimmingInterval), 2},
        StoredCase{"AutoUpdate", "TRUE", QMX_FIELD(AutoUpdate), true},
        StoredCase{"NotifyOnOrder", "TRUE", QMX_FIELD(NotifyOnOrder), true},
        StoredCase{"QmxMailIntegration", "TRUE", QMX_FIELD(QmxMailIntegration), true},
        StoredCase{"QmxMailCClist", "a@example.com,b@example.com", QMX_FIELD(QmxMailCCRecipientList),
                   QStringLiteral("a@example.com,b@example.com")},
        StoredCase{"QmxMailRetryDelay", "45", QMX_FIELD(QmxMailRetryDelay), 45},
        StoredCase{"BlockSizeASCII", "100", QMX_FIELD(BlockSizeASCII), 100},
        StoredCase{"BlockSizeBinary", "abc", QMX_FIELD(BlockSizeBinary), 500},
        StoredCase{"DownloadWebOrders", "FALSE", QMX_FIELD(DownloadWebOrders), false}));

// The user name keeps its trailing space, while the address loses its scheme, becomes lower case
// and gains /store/. WEBNAVIGATION set to TRUE exchanges the default table Department for
// Quillmart_WebDepartment.
TEST_F(ProgramSettingsTest, TheProfileGivesUserNameAddressAndDepartmentTable)
{
    QDomElement shop = profile();
    shop.setAttribute(QStringLiteral("USERNAME"), QStringLiteral("Anna "));
    shop.setAttribute(QStringLiteral("URL"), QStringLiteral("HTTPS://Shop.example.com"));
    shop.setAttribute(QStringLiteral("WEBNAVIGATION"), QStringLiteral("TRUE"));
    auto settings = makeSettings();
    settings->UpdateSettings(false);
    EXPECT_EQ(settings->Setting().Username, u"Anna ");
    EXPECT_EQ(settings->Setting().WebstoreURL, u"shop.example.com/store/");
    EXPECT_EQ(settings->Setting().DepartmentTableName, u"Quillmart_WebDepartment");
}

// The plain text is encrypted, put back into the profile attribute and saved once, while the
// record keeps the readable password for use.
TEST_F(ProgramSettingsTest, APlainProfilePasswordIsEncryptedBeforeItIsSaved)
{
    profile().setAttribute(QStringLiteral("PASSWORD"), QStringLiteral("s3cret pass"));
    auto settings = makeSettings();
    settings->UpdateSettings(false);

    const QString stored = profile().attribute(QStringLiteral("PASSWORD"));
    EXPECT_TRUE(stored.startsWith(u"ENCRYPTED:")) << stored.toStdString();
    EXPECT_EQ(stored, m_crypto.EncryptString(QStringLiteral("s3cret pass")));
    EXPECT_EQ(settings->Setting().Password, u"s3cret pass");
    // Comparing the whole list proves two things: there was exactly one save, and the attribute
    // already held the encrypted form when it happened.
    EXPECT_EQ(m_savedPasswords, QStringList{stored});
    // SetUp does not create config.xml, so its presence shows that the ini file was written in the
    // course of this reading.
    EXPECT_TRUE(QFileInfo::exists(configPath()));
    EXPECT_TRUE(linesIn(LogColor::Red).isEmpty()) << linesIn(LogColor::Red).join(u'\n').toStdString();

    // Once encrypted, later readings decrypt it without saving again.
    settings->UpdateSettings(true);
    EXPECT_EQ(m_savedPasswords.size(), 1);
    EXPECT_EQ(settings->Setting().Password, u"s3cret pass");
}

// The ENCRYPTED: form needs no conversion, so neither the profiles nor config.xml is written.
TEST_F(ProgramSettingsTest, AnEncryptedPasswordIsOnlyDecrypted)
{
    profile().setAttribute(QStringLiteral("PASSWORD"), m_crypto.EncryptString(QStringLiteral("known")));
    auto settings = makeSettings();
    settings->UpdateSettings(false);
    EXPECT_EQ(settings->Setting().Password, u"known");
    EXPECT_TRUE(m_savedPasswords.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(configPath()));
}

// Both failures run on one settings object. The keys and the URL set at the start serve as
// witnesses that the reading goes on past the password.
TEST_F(ProgramSettingsTest, PasswordFailuresAreLoggedAndTheRestIsStillRead)
{
    setKey("BlockSizeASCII", QStringLiteral("100"));
    setKey("ShowLogWindow", QStringLiteral("FALSE"));
    profile().setAttribute(QStringLiteral("URL"), QStringLiteral("shop.example.com"));

    // The save of the encrypted password fails: the reading goes on with the plain one.
    profile().setAttribute(QStringLiteral("PASSWORD"), QStringLiteral("plain"));
    // From here on each call of the save callback throws. UpdateSettings has to catch that, or the
    // test would end with an exception.
    m_saveError = QStringLiteral("Cannot save Profiles.XML: disk full");
    auto settings = makeSettings();
    settings->UpdateSettings(false);
    ASSERT_EQ(linesIn(LogColor::Red).size(), 1);
    EXPECT_TRUE(linesIn(LogColor::Red).first().contains(u"disk full"));
    EXPECT_EQ(settings->Setting().Password, u"plain");
    EXPECT_EQ(settings->Setting().BlockSizeASCII, 100);
    EXPECT_EQ(m_logViewVisible, false);

    // A stored form that cannot be decrypted gives no password, and the rest is read.
    m_log.clear();
    // The @ sign is outside the Base64 alphabet, so the text after the prefix cannot be decoded.
    // The password then becomes empty instead of keeping the "plain" of the reading before.
    profile().setAttribute(QStringLiteral("PASSWORD"), QStringLiteral("ENCRYPTED:@@not base64@@"));
    settings->UpdateSettings(false);
    ASSERT_EQ(linesIn(LogColor::Red).size(), 1);
    EXPECT_TRUE(linesIn(LogColor::Red).first().startsWith(u"Reading the profile password : "));
    EXPECT_TRUE(settings->Setting().Password.isEmpty());
    EXPECT_EQ(settings->Setting().WebstoreURL, u"shop.example.com/store/");
    EXPECT_EQ(linesIn(LogColor::Green), QStringList{QStringLiteral("Settings loaded/refresh")});
}

// The match is exact and looks at the first parameter alone: "/DEBUG" differs in case, "-debug" in
// its sign, and in "/autostart /debug" the word comes second.
TEST_F(ProgramSettingsTest, OnlyAFirstParameterOfDebugOrDiagnoseShowsTheDebugMode)
{
    const struct {
        QStringList parameters;
        bool debugMode;
    } cases[] = {
        {{QStringLiteral("/debug")}, true},
        {{QStringLiteral("/diagnose"), QStringLiteral("/autostart")}, true},
        {{QStringLiteral("/DEBUG")}, false},
        {{QStringLiteral("-debug")}, false},
        {{QStringLiteral("/autostart"), QStringLiteral("/debug")}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameters.join(u' ').toStdString());
        // The lists belong to the fixture and outlive each round, so a debug round would otherwise
        // leave its event and red line to the next.
        m_events.clear();
        m_log.clear();
        auto settings = makeSettings(c.parameters);
        settings->UpdateSettings(true);
        EXPECT_EQ(m_events.contains(QStringLiteral("show purge cache")), c.debugMode);
        const QStringList expectedRed =
            c.debugMode ? QStringList{QStringLiteral("DEBUG MODE ACTIVE")} : QStringList();
        EXPECT_EQ(linesIn(LogColor::Red), expectedRed);
        // With true as its argument UpdateSettings leaves out the green message that it logs when
        // given false.
        EXPECT_TRUE(linesIn(LogColor::Green).isEmpty());
    }
}

// An absent key counts as TRUE, so the first row downloads. Either a stored FALSE or a missing
// customer table is enough to stop it, and the menu visibility follows the same result.
TEST_F(ProgramSettingsTest, WebOrdersNeedTheKeyAndACustomerTable)
{
    const struct {
        const char* stored;  // null: key absent
        bool lacksCustomer;
        bool expected;
    } cases[] = {
        {nullptr, false, true},
        {"FALSE", false, false},
        {nullptr, true, false},
        {"TRUE", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "absent");
        SCOPED_TRACE(c.lacksCustomer);
        // The ini object is shared by all rounds. Without this, the FALSE of the second row would
        // still be there in the third, which is meant to have no key.
        m_iniFile->DeleteKey(QStringLiteral("Settings"), QStringLiteral("DownloadWebOrders"));
        if (c.stored)
            setKey("DownloadWebOrders", QString::fromUtf8(c.stored));
        m_lacksCustomerTable = c.lacksCustomer;
        auto settings = makeSettings();
        settings->UpdateSettings(true);
        EXPECT_EQ(settings->Setting().DownloadWebOrders, c.expected);
        EXPECT_EQ(m_getWebOrdersVisible, c.expected);
        // Only downloads asked for and kept from happening by the missing table are worth a word.
        EXPECT_EQ(settings->Setting().WebOrdersLackCustomerTable, c.lacksCustomer && (!c.stored || c.stored[0] == 'T'));
    }
}

// A null document does not count as lacking the table, since nothing has been loaded yet. The name
// is compared whole and without regard to case: CUSTOMER is found, Customers is not, and a loaded
// document without tables lacks it.
TEST(LacksCustomerTable, OnlyALoadedDocumentWithoutCustomerLacksIt)
{
    const auto document = [](const char* text) {
        return parseWideStringXML(QString::fromUtf8(text), QStringLiteral("tables"));
    };
    EXPECT_FALSE(lacksCustomerTable(QDomDocument()));
    EXPECT_FALSE(lacksCustomerTable(document(R"(<TABLES><TABLE NAME="Item"/><TABLE NAME="CUSTOMER"/></TABLES>)")));
    EXPECT_TRUE(lacksCustomerTable(document(R"(<TABLES><TABLE NAME="Item"/><TABLE NAME="Customers"/></TABLES>)")));
    EXPECT_TRUE(lacksCustomerTable(document("<TABLES/>")));
}

// The Run value follows changes of WindowsStartup only.
class StartWithWindowsTest : public ProgramSettingsTest {
protected:

    QString runValue() const
    {
        const RegistryKey run(RegistryRoot::CurrentUser, kRunKey);
        return run.readString(QStringLiteral("qmxCartLane"), QStringLiteral("<none>"));
    }
    // ASSERT_TRUE returns only from this helper, which therefore has to be void; the calling test
    // goes on after a failure here.
    void setRunValue(const QString& text)
    {
        RegistryKey run(RegistryRoot::CurrentUser, kRunKey);
        ASSERT_TRUE(run.writeString(QStringLiteral("qmxCartLane"), text));
    }
};

// The setting is on by default, so the first reading counts as a change and writes the value. The
// foreign text set next would be overwritten if an unchanged setting wrote again.
TEST_F(StartWithWindowsTest, TheFirstReadingWritesTheValueAndTurningItOffDeletesIt)
{
    auto settings = makeSettings();
    settings->UpdateSettings(true);
    EXPECT_EQ(runValue(), u"\"/opt/qmx sync/qmxsync\" /autostart");

    // Unchanged, it is left as it is.
    setRunValue(QStringLiteral("changed elsewhere"));
    settings->UpdateSettings(true);
    EXPECT_EQ(runValue(), u"changed elsewhere");

    // Turning the setting off deletes the value even though its text was changed elsewhere in the
    // meantime.
    setKey("WindowsStartup", QStringLiteral("FALSE"));
    settings->UpdateSettings(true);
    EXPECT_EQ(runValue(), u"<none>");

    setKey("WindowsStartup", QStringLiteral("TRUE"));
    settings->UpdateSettings(true);
    EXPECT_EQ(runValue(), u"\"/opt/qmx sync/qmxsync\" /autostart");
}

// Off at the first reading is no change, so the entry of another installation survives. The second
// reading shows that it is not removed later either.
TEST_F(StartWithWindowsTest, StartingWithTheSettingOffLeavesAnExistingValueAlone)
{
    setRunValue(QStringLiteral("\"/elsewhere/qmxsync\" /autostart"));
    setKey("WindowsStartup", QStringLiteral("FALSE"));
    auto settings = makeSettings();
    settings->UpdateSettings(true);
    settings->UpdateSettings(true);
    EXPECT_EQ(runValue(), u"\"/elsewhere/qmxsync\" /autostart");
}

TEST_F(StartWithWindowsTest, AKeyThatCannotBeOpenedIsNotWritten)
{
    const WindowsStartupEntry nowhere(kProgramPath, RegistryRoot::CurrentUser, QStringLiteral("\\Software\\"));
    EXPECT_FALSE(nowhere.write());
    EXPECT_FALSE(nowhere.remove());
    // Nothing has been written yet, so remove reports false; after the write below the same call
    // reports true.
    EXPECT_FALSE(m_startup.remove());
    EXPECT_TRUE(m_startup.write());
    EXPECT_TRUE(m_startup.remove());
    EXPECT_EQ(runValue(), u"<none>");
}

}  // namespace
}  // namespace qmx

#include "config/account_data.h"

#include "common/xml_helpers.h"
#include "common/xml_ini_file.h"
#include "config/program_settings.h"
#include "config/table_migrations.h"
#include "config/table_definitions.h"
#include "config/windows_startup.h"
#include "config_test_support.h"
#include "foundation/crypto.h"
#include "platform/qt_printers.h"
#include "support/test_env.h"

#include <QDirIterator>
#include <gtest/gtest.h>

#include <limits>
#include <vector>
#include <memory>

namespace qmx {
namespace {

using test::readBytes;

// Holds a Customer table, without which pushed mail templates are not installed, and the edition
// RMSSO, against which pushed definitions are compared.
const QByteArray kCustomerTables =
    "<TABLES VERSION=\"11\" MTIME=\"1700000000\" EDITIONCODE=\"RMSSO\"><TABLE NAME=\"Customer\"/></TABLES>";

QString base64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// Carries no STATE attribute, so a STATE found after the install was set by the install itself.
// The edition goes into the document exactly as the caller spells it.
QByteArray pushedTables(const QString& edition)
{
    return QStringLiteral(
               "<TABLES VERSION=\"11\" MTIME=\"1700000001\" EDITIONCODE=\"%1\"><TABLE NAME=\"Item\"/>"
               "<TABLE NAME=\"Customer\"/></TABLES>")
        .arg(edition)
        .toUtf8();
}

// Pushed files travel as Base64 text inside their element. The edition stands on the element as
// well, so it is known before the content is decoded.
QString tablesConfiguration(const QString& edition, const QByteArray& content)
{
    return QStringLiteral("<CONFIGURATION NAME=\"Tables.XML\" EDITIONCODE=\"%1\">%2</CONFIGURATION>")
        .arg(edition, base64(content));
}

// The body goes in as it is and has to be well-formed XML. Both arguments are filled in by one
// call, so a percent sign in the body is not taken for a placeholder.
QString account(const QString& id, const QString& body)
{
    return QStringLiteral("<ACCOUNT ID=\"%1\">%2</ACCOUNT>").arg(id, body);
}

// Records everything the account data asks of the main window, in order.
class RecordingHost : public AccountDataHost {
public:
    // The event is the converted command name and the text, joined by a blank. A command without
    // text therefore ends in a blank, as in "command SENDDEBUG ".
    void processLocalCommand(const QString& command, const QString& text) override
    {
        events.append(QStringLiteral("command %1 %2").arg(command, text));
    }
    // The call is recorded before the migrator runs, so it appears in the events even if the
    // migration fails. Without a TABLEUPDATE child the number is empty and the event is "migrate
    // ".
    void migrateTables(const QDomElement& migration) override
    {
        events.append(
            QStringLiteral("migrate ") +
            migration.firstChildElement(QStringLiteral("TABLEUPDATE")).attribute(QStringLiteral("MIGRATION")));
        if (migrator)
            migrator(migration);
    }
    void purgeCache() override { events.append(QStringLiteral("purge")); }
    // Returns a handle to the node in the profile document and not a copy. A new account id set by
    // the account data therefore shows up in this document and in the next save event.
    QDomElement currentSyncProfile() override
    {
        return profiles.documentElement().firstChildElement(QStringLiteral("PROFILE"));
    }
    // The id is read at the moment of the call, so the event proves that the new id was in the
    // profile before it was saved.
    void saveWebstoreSyncProfiles() override
    {
        events.append(QStringLiteral("save profiles ") + currentSyncProfile().attribute(QStringLiteral("ID")));
    }
    void fillEmptySummary() override { events.append(QStringLiteral("fill summary")); }
    void RefreshProductEdition() override { events.append(QStringLiteral("refresh edition")); }
    // Visibility is kept as a state and not added to the events. It is reported again with each
    // load and would clutter the exact comparisons of the event list.
    void showTableDesignerCommand(bool visible) override { designerVisible = visible; }
    void showPasswordEncryptionCommand(bool visible) override { encryptionVisible = visible; }
    // Notes what was offered and replies with the prepared answer. No value stands for a cancelled
    // choice.
    std::optional<QString> selectEdition(const QStringList& captions) override
    {
        offeredEditions.append(captions);
        return editionAnswer;
    }
    // Only records the wish to end, so the test runs on and can look at what was left behind. An
    // empty message marks an end that is not an error.
    void endProgram(const QString& fatalMessage) override { events.append(QStringLiteral("end ") + fatalMessage); }
    void fillEmptyTableProperties() override { events.append(QStringLiteral("fill properties")); }
    void checkHelperConfig() override { events.append(QStringLiteral("check helper")); }
    void rescanMailTemplates() override { events.append(QStringLiteral("rescan templates")); }

    // Stands for the saved sync profiles; the first PROFILE is the current one. Its ID attribute
    // is what the account id of a login is compared with.
    QDomDocument profiles;
    QStringList events;
    // Empty unless a test sets it, in which case a migration is carried out as well as recorded.
    std::function<void(const QDomElement&)> migrator;
    // Empty until the first call. Comparing it with true or false thus also shows that the
    // command's visibility was reported at all.
    std::optional<bool> designerVisible;
    std::optional<bool> encryptionVisible;
    // One entry for each question asked, so its length also tells that the user was not asked
    // twice.
    QList<QStringList> offeredEditions;
    std::optional<QString> editionAnswer;
};

// A global settings folder with config.xml, the profile "Shop 2" (account id acct-1) and its
// table definitions, the real document store, settings and table definitions, and a host that
// records.
class AccountDataTest : public test::ProfileFolderTest {
protected:
    // The order counts: the objects are handed to one another by reference, so the ini file and
    // the table definitions have to exist before the settings and the account data. The base class
    // comes first because it provides the folder and the document store.
    void SetUp() override
    {
        ProfileFolderTest::SetUp();
        // An encrypted password keeps the settings reading from saving the profiles.
        m_host.profiles = parseWideStringXML(
            QStringLiteral("<PROFILES><PROFILE NAME=\"Shop 2\" ID=\"acct-1\" PASSWORD=\"%1\"/></PROFILES>")
                .arg(m_crypto.EncryptString(QStringLiteral("secret"))),
            QStringLiteral("profiles"));
        m_iniFile = std::make_unique<TXMLIniFile>(m_global + QStringLiteral("config.xml"));
        m_tables = std::make_unique<TableDefinitions>(*m_store, logFunction());
        // The profile is fetched through a function each time and not passed once, so the settings
        // see changes to it. They get the same crypto object that encrypted the password above and
        // can therefore decrypt it.
        m_settings = std::make_unique<ProgramSettings>(
            *m_iniFile, [this] { return m_host.currentSyncProfile(); }, [this] { m_host.saveWebstoreSyncProfiles(); },
            m_crypto, CommandLine({}), logFunction(), m_startup, [] { return false; }, SettingsEffects{});
        m_account = makeAccount(*m_store);
    }

    // The returned function keeps a pointer to the fixture and adds to the shared log. Lines from
    // the tables, the settings and the account data thus stand in one list in the order they were
    // logged.
    TQuillLogFunction logFunction()
    {
        return [this](const QString& text, quint32 color) { m_log.append({text, color}); };
    }

    // Lets a test swap in a store with failing file steps or switch on debug mode, while tables,
    // settings and host stay the same ones.
    std::unique_ptr<AccountData> makeAccount(ProfileDocumentStore& store, bool debugMode = false)
    {
        return std::make_unique<AccountData>(store, *m_tables, *m_iniFile, *m_settings, templateDir(), debugMode,
                                             m_host, logFunction(),
                                             [this](const QString& line) { m_debugLines.append(line); });
    }

    // Goes through the file, as at a real start, so memory and disk agree. The log is cleared so
    // that messages of the loading do not count in the test. A failed ASSERT in here leaves only
    // this helper.
    void useTables(const QByteArray& content)
    {
        test::writeFile(profileDir(), QStringLiteral("Tables.XML"), content);
        m_tables->LoadTableXML();
        ASSERT_FALSE(m_tables->TableXML().isNull());
        m_log.clear();
    }

    // The templates lie beside the profile folders and not inside one, which is why a path pushed
    // with parent folders could lead out of them.
    QString templateDir() const { return m_global + QStringLiteral("MailTemplates/"); }
    QString profileId() { return m_host.currentSyncProfile().attribute(QStringLiteral("ID")); }
    // Looks at the definitions held in memory. Tests that care about the disk parse the file as
    // well, since the two could differ.
    QString tablesAttribute(const QString& name) const
    {
        return m_tables->TableXML().documentElement().attribute(name);
    }
    // Parsed anew from disk at each call, so it shows the document as it was kept after the
    // handled parts had been taken out.
    QDomElement savedAccount() const
    {
        return parseXmlBytes(readBytes(profileFile(QStringLiteral("StoreConfig.XML"))), QString()).documentElement();
    }
    QStringList linesIn(quint32 color) const
    {
        QStringList lines;
        for (const test::LogLine& line : m_log) {
            if (line.color == color)
                lines.append(line.text);
        }
        return lines;
    }
    // Every file below the temporary folder, relative to it.
    QStringList allFiles() const
    {
        // Covers the whole temporary folder with hidden files and subfolders, so a file written to
        // the wrong place is found wherever it went. The iterator promises no order, hence the
        // sort.
        QStringList files;
        QDirIterator it(m_dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QDir(m_dir.path()).relativeFilePath(it.next()));
        files.sort();
        return files;
    }

    // Declared before the objects that call back into it. Members are destroyed in reverse order,
    // so the host outlives the account data and the settings.
    RecordingHost m_host;
    TQuillmartCrypto m_crypto{QStringLiteral("account data test key")};
    // The settings reading writes the autostart entry there.
    test::ScopedConfigHome m_configHome;
    WindowsStartupEntry m_startup{QStringLiteral("/opt/qmx sync/qmxsync")};
    std::unique_ptr<TXMLIniFile> m_iniFile;
    std::unique_ptr<TableDefinitions> m_tables;
    std::unique_ptr<ProgramSettings> m_settings;
    std::unique_ptr<AccountData> m_account;
};

// One login that uses most parts at once. The id acct-2 differs from the acct-1 of the profile, so
// the reply also counts as coming from a new web store.
TEST_F(AccountDataTest, ALoginDocumentIsAppliedInOrderAndKept)
{
    const QDomDocument loaded = m_account->LoadStoreDataXML(account(QStringLiteral("acct-2"), QStringLiteral(R"(
        <COMMANDS>
          <COMMAND NAME="sendDebug"/>
          <COMMAND NAME="Purge">all tables</COMMAND>
        </COMMANDS>
        <MIGRATION><TABLEUPDATE MIGRATION="7"/></MIGRATION>
        <MESSAGES>
          <MESSAGE NAME="SupportURL" VALUE="https://support.example/"/>
          <MESSAGE NAME="Dealer" VALUE="Acme Ltd" SECTION="strings"/>
          <MESSAGE NAME="WindowsStartup" VALUE="FALSE" SECTION="Settings"/>
          <MESSAGE NAME="Two Words" VALUE="x"/>
          <MESSAGE NAME="Address1" VALUE="1 Main St"/>
        </MESSAGES>
        <OPTIONS><OPTION NAME="MaxImageProfiles" VALUE="3"/><OPTION NAME="AllowDatasourceConfig" VALUE="TRUE"/></OPTIONS>
        <WEBORDERS COUNT="0"/>)")));

    ASSERT_FALSE(loaded.isNull());
    // Comparing QDom documents compares nodes, so this shows that the returned document is the
    // very one the account data holds and not an equal copy.
    EXPECT_EQ(loaded, m_account->StoreDataXML());
    // Commands come first, then the migration, and only then the purge for the new web store and
    // the save of the profile with its new id. Command names arrive in upper case, however the
    // reply spells them.
    EXPECT_EQ(m_host.events, (QStringList{QStringLiteral("command SENDDEBUG "),
                                          QStringLiteral("command PURGE all tables"), QStringLiteral("migrate 7"),
                                          QStringLiteral("purge"), QStringLiteral("save profiles acct-2")}));

    const QString strings = QStringLiteral("STRINGS");
    // A message without a SECTION goes to STRINGS, and "strings" in lower case means the same
    // section. Address1 stands after the two refused messages, so a refusal does not stop the
    // rest.
    EXPECT_EQ(m_iniFile->ReadString(strings, QStringLiteral("SupportURL"), QString()), u"https://support.example/");
    EXPECT_EQ(m_iniFile->ReadString(strings, QStringLiteral("DEALER"), QString()), u"Acme Ltd");
    EXPECT_EQ(m_iniFile->ReadString(strings, QStringLiteral("Address1"), QString()), u"1 Main St");
    // A reply may fill the strings but not change the program settings. The message is dropped
    // altogether: it lands neither in the section it names nor in STRINGS.
    EXPECT_FALSE(m_iniFile->ValueExists(QStringLiteral("Settings"), QStringLiteral("WindowsStartup")));
    EXPECT_FALSE(m_iniFile->ValueExists(strings, QStringLiteral("WindowsStartup")));
    const QStringList red = linesIn(LogColor::Red);
    // The size is asserted before the lines are indexed. One line belongs to the message for the
    // Settings section, the other to "Two Words", whose blank makes it unusable as an element
    // name.
    ASSERT_EQ(red.size(), 2) << red.join(u'\n').toStdString();
    EXPECT_TRUE(red[0].contains(QStringLiteral("WINDOWSSTARTUP")) && red[0].contains(QStringLiteral("SETTINGS")));
    EXPECT_TRUE(red[1].contains(QStringLiteral("TWO WORDS")));

    EXPECT_EQ(m_account->StoreConfig().MaxImageProfileCount, 3);
    EXPECT_EQ(m_host.designerVisible, true);
    // This command depends on the debug mode given to the constructor, which is off here, and not
    // on the options in the reply.
    EXPECT_EQ(m_host.encryptionVisible, false);
    EXPECT_TRUE(linesIn(LogColor::Green).contains(QStringLiteral("Settings loaded/refresh")));

    // Checks the file and not the document in memory: the whole account is kept, including parts
    // such as WEBORDERS, so the next start can read it without a login.
    const QDomElement saved = savedAccount();
    EXPECT_EQ(saved.attribute(QStringLiteral("ID")), u"acct-2");
    EXPECT_FALSE(saved.firstChildElement(QStringLiteral("OPTIONS")).isNull());
    EXPECT_FALSE(saved.firstChildElement(QStringLiteral("WEBORDERS")).isNull());
}

TEST_F(AccountDataTest, AccountOptionsHaveDefaultsAndIgnoreTheCaseOfTheirNames)
{
    // The limits that numbers too large for an int are pulled back to.
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    // The rows load one after the other into the same object, so each also shows that options from
    // the row before do not linger.
    const struct {
        const char* label;
        const char* body;
        int maxImageProfiles;
        bool hashedPasswords;
        int hashCost;
        bool designer;
    } cases[] = {
        {"no options", "", 2, true, 11, false},
        {"empty options", "<OPTIONS/>", 2, true, 11, false},
        {"lower-case names",
         R"(<OPTIONS><OPTION NAME="maximageprofiles" VALUE="5"/><OPTION NAME="hashedpasswords" VALUE="false"/>
            <OPTION NAME="HashCost" VALUE="12"/><OPTION NAME="allowdatasourceconfig" VALUE="1"/></OPTIONS>)",
         5, false, 12, true},
        {"values that are no numbers or missing",
         R"(<OPTIONS><OPTION NAME="MAXIMAGEPROFILES" VALUE="many"/><OPTION NAME="HASHEDPASSWORDS"/>
            <OPTION NAME="HASHCOST" VALUE=""/></OPTIONS>)",
         2, true, 11, false},
        {"values beyond 32 bits",
         R"(<OPTIONS><OPTION NAME="MAXIMAGEPROFILES" VALUE="99999999999"/>
            <OPTION NAME="HASHCOST" VALUE="-99999999999"/></OPTIONS>)",
         kMax, true, kMin, false},
        {"the first of two wins",
         R"(<OPTIONS><OPTION NAME="MAXIMAGEPROFILES" VALUE="1"/><OPTION NAME="MAXIMAGEPROFILES" VALUE="9"/></OPTIONS>)",
         1, true, 11, false},
        {"options outside OPTIONS are not options", R"(<OPTION NAME="MAXIMAGEPROFILES" VALUE="7"/>)", 2, true, 11,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The id is that of the profile, so no row purges or saves profiles. The empty event list
        // at the end relies on this.
        ASSERT_FALSE(
            m_account->LoadStoreDataXML(account(QStringLiteral("acct-1"), QString::fromUtf8(c.body))).isNull());
        const TQuillWebStoreConfig& config = m_account->StoreConfig();
        // 99999999999 does not fit an int and gives the largest one, 2147483647, instead of the
        // default. Text that is no number, an empty value and an absent VALUE do give the default,
        // here 2.
        EXPECT_EQ(config.MaxImageProfileCount, c.maxImageProfiles);
        EXPECT_EQ(config.HashedPasswords, c.hashedPasswords);
        EXPECT_EQ(config.HashEncryptionCost, c.hashCost);
        EXPECT_EQ(m_host.designerVisible, c.designer);
    }
    // Options take effect through the configuration and the two menu commands only. They cause no
    // recorded call to the host.
    EXPECT_TRUE(m_host.events.isEmpty()) << m_host.events.join(u'\n').toStdString();
}

// The getters take the default from the caller, so they work before any document is loaded and for
// names the program does not know.
TEST_F(AccountDataTest, OptionsAreReadByNameWithTheirDefaults)
{
    using namespace AccountOptions;
    const QString timeout = QString::fromUtf8(ChecksumTableTimeout.name);
    const QString thumbnails = imageProfileEnabled(QStringLiteral("thumbnail"));
    EXPECT_TRUE(m_account->GetAccountOptionElement(timeout).isNull());
    // Without a document the given default passes through unchanged. After the load the same call
    // gives the 3600 from the reply.
    EXPECT_EQ(m_account->GetAccountOptionAsInteger(timeout, ChecksumTableTimeout.defaultValue), 604800);
    EXPECT_FALSE(m_account->GetAccountOptionAsBool(thumbnails, false));

    m_account->LoadStoreDataXML(account(QStringLiteral("acct-1"), QStringLiteral(R"(<OPTIONS>
        <OPTION NAME="ChecksumTableTimeout" VALUE="3600"/><OPTION NAME="IMAGEPROFILEENABLEDTHUMBNAIL" VALUE="TRUE"/>
        </OPTIONS>)")));
    EXPECT_EQ(
        m_account->GetAccountOptionElement(QStringLiteral("checksumtabletimeout")).attribute(QStringLiteral("VALUE")),
        u"3600");
    EXPECT_EQ(m_account->GetAccountOptionAsInteger(timeout, ChecksumTableTimeout.defaultValue), 3600);
    // The name is built from the word "thumbnail" and still finds the option written in capitals,
    // because the search ignores case. The "large" profile has no option, so its default false
    // comes back.
    EXPECT_TRUE(m_account->GetAccountOptionAsBool(thumbnails, false));
    EXPECT_FALSE(m_account->GetAccountOptionAsBool(imageProfileEnabled(QStringLiteral("large")), false));
    EXPECT_EQ(m_account->GetAccountOptionAsInteger(QStringLiteral("UNKNOWN"), -5), -5);
}

TEST_F(AccountDataTest, DebugModeShowsThePasswordEncryptionCommand)
{
    for (const bool debugMode : {false, true}) {
        SCOPED_TRACE(debugMode);
        // The mode is fixed at construction, so each round needs an object of its own. The host is
        // shared, and its state is overwritten by each load.
        m_account = makeAccount(*m_store, debugMode);
        m_account->LoadStoreDataXML(account(QStringLiteral("acct-1"), QString()));
        EXPECT_EQ(m_host.encryptionVisible, debugMode);
    }
}

TEST_F(AccountDataTest, ANewWebStorePurgesTheCachesOnce)
{
    // Definitions have to be held, as the change of web store saves them along with the profiles.
    useTables(kCustomerTables);
    // The first login writes acct-2 into the profile. The second finds the same id there and
    // purges nothing, so one event of each kind remains.
    for (int login = 0; login < 2; ++login) {
        SCOPED_TRACE(login);
        ASSERT_FALSE(m_account->LoadStoreDataXML(account(QStringLiteral("acct-2"), QString())).isNull());
    }
    EXPECT_EQ(m_host.events, (QStringList{QStringLiteral("purge"), QStringLiteral("save profiles acct-2")}));
    EXPECT_EQ(profileId(), u"acct-2");
    EXPECT_EQ(linesIn(LogColor::Blue), QStringList{QStringLiteral("New WebStore detected - purging the cache!")});
    EXPECT_TRUE(m_debugLines.contains(QStringLiteral("Cached Purged, saving profiles & current tables.xml")));
    // Tables.XML was saved with a backup at the change of web store.
    EXPECT_EQ(profileEntries().filter(QStringLiteral("Tables.BAK-")).size(), 1);
}

// An account without an id is given the fixed text ?whoknows? in its place. As that is stored in
// the profile like a real id, the second and third login match it; an empty id left as it is would
// look new each time.
TEST_F(AccountDataTest, AnAccountWithoutIdPurgesOnlyAtTheFirstLogin)
{
    for (int login = 0; login < 3; ++login) {
        SCOPED_TRACE(login);
        ASSERT_FALSE(m_account->LoadStoreDataXML(QStringLiteral("<ACCOUNT/>")).isNull());
    }
    EXPECT_EQ(m_host.events, (QStringList{QStringLiteral("purge"), QStringLiteral("save profiles ?whoknows?")}));
    EXPECT_EQ(profileId(), u"?whoknows?");
}

TEST_F(AccountDataTest, AReplyThatIsNoAccountDocumentLeavesNoDocument)
{
    // An empty reasonPart is contained in any text, so those rows ask only that some reason
    // follows the prefix. Only the wrong root element has a message worth fixing in the test.
    const struct {
        const char* label;
        const char* reply;
        const char* reasonPart;
    } cases[] = {
        {"empty", "", ""},
        {"not XML", "Server busy, try later", ""},
        {"unclosed", "<ACCOUNT ID=\"acct-1\"><OPTIONS>", ""},
        {"another root", "<PROFILES ID=\"acct-1\"/>", "no ACCOUNT root element"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A good login first, so that the failure has something to drop.
        m_account->LoadStoreDataXML(
            account(QStringLiteral("acct-1"), QStringLiteral("<OPTIONS><OPTION NAME=\"HASHEDPASSWORDS\" VALUE=\"0\"/>"
                                                             "</OPTIONS>")));
        // True is the default for this option, so false proves that the good login took effect.
        // Otherwise the return to the default further down would prove nothing.
        ASSERT_FALSE(m_account->StoreConfig().HashedPasswords);
        const QByteArray kept = readBytes(profileFile(QStringLiteral("StoreConfig.XML")));
        m_log.clear();

        EXPECT_TRUE(m_account->LoadStoreDataXML(QString::fromUtf8(c.reply)).isNull());
        // The bad reply does not leave the previous account in force: document, options and
        // configuration all fall back to their empty state or defaults.
        EXPECT_TRUE(m_account->StoreDataXML().isNull());
        EXPECT_TRUE(m_account->StoreConfig().HashedPasswords);
        EXPECT_TRUE(m_account->GetAccountOptionElement(QStringLiteral("HASHEDPASSWORDS")).isNull());
        const QStringList red = linesIn(LogColor::Red);
        ASSERT_EQ(red.size(), 1);
        EXPECT_TRUE(red[0].startsWith(QStringLiteral("Error Parsing Auth: "))) << red[0].toStdString();
        // The prefix alone would not help anyone, so the line has to be longer than it.
        EXPECT_GT(red[0].size(), QStringLiteral("Error Parsing Auth: ").size());
        EXPECT_TRUE(red[0].contains(QString::fromUtf8(c.reasonPart))) << red[0].toStdString();
        // Memory is emptied, but the stored document stays as the last good login left it, ready
        // for the next start.
        EXPECT_EQ(readBytes(profileFile(QStringLiteral("StoreConfig.XML"))), kept);
    }
    EXPECT_TRUE(m_host.events.isEmpty()) << m_host.events.join(u'\n').toStdString();
}

TEST_F(AccountDataTest, AFailedSaveOfTheAccountDocumentKeepsTheOldFile)
{
    test::writeFile(profileDir(), QStringLiteral("StoreConfig.XML"), "<ACCOUNT ID=\"acct-1\"/>");
    // Only the writing step is replaced; the others keep their defaults. The failure thus comes
    // from the store while it handles an otherwise good document.
    FileSteps failing;
    failing.write = [](const QString&, const QByteArray&, QString* error) {
        *error = QStringLiteral("disk full");
        return false;
    };
    const auto failingStore = makeStore(failing);
    m_account = makeAccount(*failingStore);

    // A document that cannot be stored is treated like one that cannot be read: the call returns
    // null and logs under the same prefix, this time with the reason from the file step.
    EXPECT_TRUE(m_account->LoadStoreDataXML(account(QStringLiteral("acct-1"), QString())).isNull());
    const QStringList red = linesIn(LogColor::Red);
    ASSERT_EQ(red.size(), 1);
    EXPECT_TRUE(red[0].startsWith(QStringLiteral("Error Parsing Auth: Cannot save "))) << red[0].toStdString();
    EXPECT_TRUE(red[0].contains(QStringLiteral("disk full")));
    EXPECT_EQ(readBytes(profileFile(QStringLiteral("StoreConfig.XML"))), "<ACCOUNT ID=\"acct-1\"/>");
    // No half-written or temporary file may stay beside the old one.
    EXPECT_EQ(profileEntries(), QStringList{QStringLiteral("StoreConfig.XML")});
}

// Loading the stored document uses the same XML as a login but does less: options and id are taken
// over, while the PURGE command in it is not carried out.
TEST_F(AccountDataTest, TheStoredDocumentIsReadAtProfileLoadWithoutPurging)
{
    test::writeFile(profileDir(), QStringLiteral("StoreConfig.XML"), R"(<ACCOUNT ID="acct-9">
        <COMMANDS><COMMAND NAME="PURGE"/></COMMANDS>
        <OPTIONS><OPTION NAME="MAXIMAGEPROFILES" VALUE="4"/><OPTION NAME="AllowDatasourceConfig" VALUE="TRUE"/></OPTIONS>
        </ACCOUNT>)");
    m_account->LoadStoreConfigXML();
    ASSERT_FALSE(m_account->StoreDataXML().isNull());
    EXPECT_EQ(m_account->StoreConfig().MaxImageProfileCount, 4);
    EXPECT_EQ(m_host.designerVisible, true);
    // The id is taken over; commands, the purge and the settings reading belong to the login.
    EXPECT_EQ(m_host.events, QStringList{QStringLiteral("save profiles acct-9")});
    EXPECT_EQ(profileId(), u"acct-9");
    EXPECT_FALSE(linesIn(LogColor::Green).contains(QStringLiteral("Settings loaded/refresh")));

    // The same id again saves nothing.
    m_account->LoadStoreConfigXML();
    EXPECT_EQ(m_host.events.size(), 1);

    // A profile without its own document falls back to the defaults.
    QFile::remove(profileFile(QStringLiteral("StoreConfig.XML")));
    // The earlier account must not survive the loss of its file, or one profile would run with the
    // options of another. An absent file is also no error, so no red line is written.
    m_account->LoadStoreConfigXML();
    EXPECT_TRUE(m_account->StoreDataXML().isNull());
    EXPECT_EQ(m_account->StoreConfig().MaxImageProfileCount, 2);
    EXPECT_EQ(m_host.designerVisible, false);
    EXPECT_TRUE(redLines().isEmpty()) << redLines().join(u'\n').toStdString();
}

// One situation at login: which edition is held, which ones the reply offers, how the user
// answers, and what has to come of it.
struct EditionCase {
    const char* label;
    const char* currentEdition;  // nullptr: no table definitions
    // In the order of the reply and in its spelling. The captions shown to the user are made from
    // these, with a blank in place of each underscore.
    std::vector<const char*> pushedEditions;
    // Given in the form of the caption, as the user picks it. It has no value where nobody is
    // asked and where the choice is cancelled.
    std::optional<QString> answer;
    QStringList offered;    // the captions of the edition choice; empty: not asked
    const char* installed;  // nullptr: nothing installed
    QStringList skipped;    // the editions logged as skipped
    bool ended;
};

class EditionChoiceTest : public AccountDataTest, public ::testing::WithParamInterface<EditionCase> {};

TEST_P(EditionChoiceTest, TheTableDefinitionsOfTheWantedEditionAreInstalled)
{
    const EditionCase& c = GetParam();
    // Skipping this leaves the account without any table definitions, which is a case of its own:
    // the one edition offered is then taken without a question.
    if (c.currentEdition)
        useTables(QStringLiteral("<TABLES VERSION=\"11\" MTIME=\"1\" EDITIONCODE=\"%1\"/>")
                      .arg(QString::fromUtf8(c.currentEdition))
                      .toUtf8());
    m_host.editionAnswer = c.answer;
    QString body;
    // The element keeps the spelling of the case while the content has the edition in upper case.
    // The row with "rmsso" thus shows that the edition held, RMSSO, is matched without regard to
    // case.
    for (const char* edition : c.pushedEditions)
        body += tablesConfiguration(QString::fromUtf8(edition), pushedTables(QString::fromUtf8(edition).toUpper()));
    ASSERT_FALSE(m_account->LoadStoreDataXML(account(QStringLiteral("acct-1"), body)).isNull());

    // The outer list counts the questions, so an expected empty list means that selectEdition was
    // not called, which differs from a call with no captions.
    EXPECT_EQ(m_host.offeredEditions, c.offered.isEmpty() ? QList<QStringList>() : QList<QStringList>{c.offered});
    QStringList events;
    if (c.installed) {
        const QString installed = QString::fromUtf8(c.installed);
        EXPECT_EQ(tablesAttribute(QStringLiteral("EDITIONCODE")), installed);
        // Installing marks the definitions as pending in memory and in the file alike. The pushed
        // content has no such attribute, so the mark comes from the install.
        EXPECT_EQ(tablesAttribute(QStringLiteral("STATE")), u"pending");
        const QDomElement file = parseXmlBytes(readBytes(profileFile()), QStringLiteral("tables")).documentElement();
        EXPECT_EQ(file.attribute(QStringLiteral("EDITIONCODE")), installed);
        EXPECT_EQ(file.attribute(QStringLiteral("STATE")), u"pending");
        EXPECT_TRUE(linesIn(LogColor::Blue).contains(QStringLiteral("Updating config for ") + installed));
        // The order matters: the summary and the product edition are renewed before the table
        // properties are filled and the helper is checked.
        events = {QStringLiteral("fill summary"), QStringLiteral("refresh edition"), QStringLiteral("fill properties"),
                  QStringLiteral("check helper")};
        // The definitions held before are kept as a backup.
        EXPECT_EQ(profileEntries().filter(QStringLiteral("Tables.BAK-")).size(), c.currentEdition ? 1 : 0);
    } else if (c.currentEdition) {
        // When nothing is installed, the definitions held before stay in force and get no pending
        // mark.
        EXPECT_EQ(tablesAttribute(QStringLiteral("EDITIONCODE")), QString::fromUtf8(c.currentEdition));
        EXPECT_FALSE(m_tables->TableXML().documentElement().hasAttribute(QStringLiteral("STATE")));
    }
    QStringList skipped;
    for (const QString& edition : c.skipped)
        skipped.append(QStringLiteral("Skipping config for ") + edition);
    // One line is expected for each edition passed over, in the order of the reply. A cancelled
    // choice skips none, since no configuration is handled.
    EXPECT_EQ(linesIn(LogColor::Blue).filter(QStringLiteral("Skipping config for ")), skipped);
    if (c.ended)
        events = {QStringLiteral("end ")};
    // With nothing installed and no cancelled choice the list is empty. A cancelled choice ends
    // the program with an empty message, as it is the wish of the user and no error.
    EXPECT_EQ(m_host.events, events);

    // Every handled configuration is gone from the kept document; a cancelled choice handles none.
    EXPECT_EQ(savedAccount().elementsByTagName(QStringLiteral("CONFIGURATION")).size(),
              c.ended ? int(c.pushedEditions.size()) : 0);
    EXPECT_TRUE(redLines().isEmpty()) << redLines().join(u'\n').toStdString();
}

// In the row with two offered editions the user sees "RMS SO" and "RMS" and picks the first, which
// leads back to the code RMS_SO. Holding RMSSO does not settle the choice: two offers bring up the
// question even then.
INSTANTIATE_TEST_SUITE_P(
    AccountData, EditionChoiceTest,
    ::testing::Values(EditionCase{"NoDefinitionsTakeTheOnlyEdition", nullptr, {"RMS"}, {}, {}, "RMS", {}, false},
                      EditionCase{"OwnEditionIsInstalled", "RMSSO", {"rmsso"}, {}, {}, "RMSSO", {}, false},
                      EditionCase{
                          "OtherEditionIsSkipped", "RMSSO", {"RMS"}, {}, {}, nullptr, {QStringLiteral("RMS")}, false},
                      EditionCase{"TwoEditionsAreOffered",
                                  nullptr,
                                  {"RMS_SO", "RMS"},
                                  QStringLiteral("RMS SO"),
                                  {QStringLiteral("RMS SO"), QStringLiteral("RMS")},
                                  "RMS_SO",
                                  {QStringLiteral("RMS")},
                                  false},
                      EditionCase{"TwoEditionsAreOfferedEvenWithAnEdition",
                                  "RMSSO",
                                  {"RMS_SO", "RMS"},
                                  QStringLiteral("RMS"),
                                  {QStringLiteral("RMS SO"), QStringLiteral("RMS")},
                                  "RMS",
                                  {QStringLiteral("RMS_SO")},
                                  false},
                      EditionCase{"ACancelledChoiceEndsTheProgram",
                                  "RMSSO",
                                  {"RMS_SO", "RMS"},
                                  std::nullopt,
                                  {QStringLiteral("RMS SO"), QStringLiteral("RMS")},
                                  nullptr,
                                  {},
                                  true}),
    [](const ::testing::TestParamInfo<EditionCase>& info) { return std::string(info.param.label); });

// One pushed configuration, given by its attributes and its text, and the file that may come of
// it.
struct TemplateCase {
    const char* label;
    // Inserted into the opening tag as it stands, so a row can also leave out the name or the
    // type.
    QString attributes;
    QString text;
    const char* written;  // the file in the template folder; nullptr: none
    bool refused;         // a red line says why nothing was written
};

// The text holds letters of two and three UTF-8 bytes, so a template that was recoded on its way
// would not match. The "e" is written as \x65 because a plain e after \x9f would be read as a
// further hex digit.
const QByteArray kTemplate = "<MAIL><DESCRIPTION>Gr\xc3\xbc\xc3\x9f\x65 \xe2\x82\xac</DESCRIPTION></MAIL>";

class MailTemplateTest : public AccountDataTest, public ::testing::WithParamInterface<TemplateCase> {};

// Whatever folders the pushed name carries, only its last part is used, inside the template
// folder. What remains has to be a usable file name.
TEST_P(MailTemplateTest, APushedTemplateLandsOnlyAsABareFileInTheTemplateFolder)
{
    const TemplateCase& c = GetParam();
    // Without a Customer table no template would be installed, and each row would pass or fail for
    // the wrong reason.
    useTables(kCustomerTables);
    const QString body = QStringLiteral("<CONFIGURATION %1>%2</CONFIGURATION>").arg(c.attributes, c.text);
    ASSERT_FALSE(m_account->LoadStoreDataXML(account(QStringLiteral("acct-1"), body)).isNull());

    // The complete list of files is expected, not just the template, so a file that slipped out of
    // its folder makes the comparison fail.
    QStringList expected{QStringLiteral("Qmx Sync/Shop 2/StoreConfig.XML"),
                         QStringLiteral("Qmx Sync/Shop 2/Tables.XML")};
    if (c.written)
        expected.append(QStringLiteral("Qmx Sync/MailTemplates/") + QString::fromUtf8(c.written));
    // The template path was appended last but sorts before the profile files, and allFiles returns
    // a sorted list.
    expected.sort();
    EXPECT_EQ(allFiles(), expected);
    if (c.written) {
        EXPECT_EQ(readBytes(templateDir() + QString::fromUtf8(c.written)), kTemplate);
    }
    // The host is told to rescan only when a template has really been added.
    EXPECT_EQ(m_host.events, c.written ? QStringList{QStringLiteral("rescan templates")} : QStringList());
    EXPECT_EQ(redLines().size(), c.refused ? 1 : 0) << redLines().join(u'\n').toStdString();
    // The configuration is taken out of the kept document even when it was refused, so the stored
    // account does not carry it on.
    EXPECT_TRUE(savedAccount().firstChildElement(QStringLiteral("CONFIGURATION")).isNull());
}

// Backslashes count as separators on each platform: "..\..\evil.xml" and "C:\Windows\evil.xml"
// both become evil.xml. Nothing usable is left of ".." and "templates/", so these are refused.
// Line breaks within Base64 are allowed, other foreign characters are not. Empty text and a
// configuration that is no mail template pass without a file and without a red line.
INSTANTIATE_TEST_SUITE_P(
    AccountData, MailTemplateTest,
    ::testing::Values(
        TemplateCase{"PlainName", QStringLiteral(R"(NAME="order.xml" TYPE="MAIL")"), base64(kTemplate), "order.xml",
                     false},
        TemplateCase{"LowerCaseType", QStringLiteral(R"(NAME="order.xml" TYPE="mail")"), base64(kTemplate), "order.xml",
                     false},
        TemplateCase{"WindowsParentFolders", QStringLiteral(R"(NAME="..\..\evil.xml" TYPE="MAIL")"), base64(kTemplate),
                     "evil.xml", false},
        // Should the reduction fail, this one lands in the temporary folder, where allFiles sees it.
        TemplateCase{"ParentFolders", QStringLiteral(R"(NAME="../../evil.xml" TYPE="MAIL")"), base64(kTemplate),
                     "evil.xml", false},
        TemplateCase{"Drive", QStringLiteral(R"(NAME="C:\Windows\evil.xml" TYPE="MAIL")"), base64(kTemplate),
                     "evil.xml", false},
        TemplateCase{"Base64InLines", QStringLiteral(R"(NAME="order.xml" TYPE="MAIL")"),
                     base64(kTemplate).insert(16, QStringLiteral("\r\n")), "order.xml", false},
        TemplateCase{"ParentFolderOnly", QStringLiteral(R"(NAME=".." TYPE="MAIL")"), base64(kTemplate), nullptr, true},
        TemplateCase{"FolderOnly", QStringLiteral(R"(NAME="templates/" TYPE="MAIL")"), base64(kTemplate), nullptr,
                     true},
        TemplateCase{"NoName", QStringLiteral(R"(TYPE="MAIL")"), base64(kTemplate), nullptr, true},
        TemplateCase{"InvalidBase64", QStringLiteral(R"(NAME="order.xml" TYPE="MAIL")"),
                     QStringLiteral("PE1BSUw+*not*base64"), nullptr, true},
        TemplateCase{"EmptyText", QStringLiteral(R"(NAME="order.xml" TYPE="MAIL")"), QString(), nullptr, false},
        TemplateCase{"NotAMailType", QStringLiteral(R"(NAME="navigation.xml")"), base64(kTemplate), nullptr, false}),
    [](const ::testing::TestParamInfo<TemplateCase>& info) { return std::string(info.param.label); });

// The name on disk differs from the pushed one in case alone. It still counts as the same
// template, even where the file system would allow both, so changes made by the user are not
// overwritten or doubled.
TEST_F(AccountDataTest, AnExistingTemplateIsLeftUnchanged)
{
    useTables(kCustomerTables);
    test::writeFile(templateDir(), QStringLiteral("Order.XML"), "old template");
    ASSERT_FALSE(m_account
                     ->LoadStoreDataXML(account(QStringLiteral("acct-1"),
                                                QStringLiteral("<CONFIGURATION NAME=\"order.xml\" TYPE=\"MAIL\">%1"
                                                               "</CONFIGURATION>")
                                                    .arg(base64(kTemplate))))
                     .isNull());
    EXPECT_EQ(readBytes(templateDir() + QStringLiteral("Order.XML")), "old template");
    EXPECT_EQ(QDir(templateDir()).entryList(QDir::Files), QStringList{QStringLiteral("Order.XML")});
    // Leaving a template alone is neither a change nor a failure: no rescan and no red line.
    EXPECT_TRUE(m_host.events.isEmpty()) << m_host.events.join(u'\n').toStdString();
    EXPECT_TRUE(redLines().isEmpty());
}

TEST_F(AccountDataTest, TemplatesNeedACustomerTable)
{
    // The definitions hold a single table that is not Customer.
    useTables("<TABLES VERSION=\"11\" MTIME=\"1\"><TABLE NAME=\"Item\"/></TABLES>");
    m_account->LoadStoreDataXML(account(
        QStringLiteral("acct-1"),
        QStringLiteral("<CONFIGURATION NAME=\"order.xml\" TYPE=\"MAIL\">%1</CONFIGURATION>").arg(base64(kTemplate))));
    // Not even the folder is created, so the check for the table comes before any work on the
    // disk.
    EXPECT_FALSE(QDir(templateDir()).exists());
    EXPECT_TRUE(m_host.events.isEmpty()) << m_host.events.join(u'\n').toStdString();
}

// Each row breaks at a later step: decoding the text, parsing it, and checking its root element.
// The edition matches the one held in each of them, so none is merely skipped.
TEST_F(AccountDataTest, UnusableTableDefinitionsAreRefusedAndTheHeldOnesKept)
{
    const struct {
        const char* label;
        QString text;
        const char* reasonPart;
    } cases[] = {
        {"invalid Base64", QStringLiteral("PFRBQkxFUy8+$$"), "not valid Base64"},
        {"not XML", base64("TABLES, but not as XML"), "newtablexml"},
        {"another root", base64("<PROFILES EDITIONCODE=\"RMSSO\"/>"), "root element is PROFILES, not TABLES"},
    };
    useTables(kCustomerTables);
    const QByteArray held = readBytes(profileFile());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The rows share one log, so it is cleared for the count of red lines to belong to one
        // row.
        m_log.clear();
        ASSERT_FALSE(m_account
                         ->LoadStoreDataXML(account(QStringLiteral("acct-1"),
                                                    QStringLiteral("<CONFIGURATION NAME=\"tables.xml\" "
                                                                   "EDITIONCODE=\"RMSSO\">%1</CONFIGURATION>")
                                                        .arg(c.text)))
                         .isNull());
        const QStringList red = redLines();
        ASSERT_EQ(red.size(), 1);
        EXPECT_TRUE(red[0].startsWith(QStringLiteral("Cannot install the table definitions sent for RMSSO: ")))
            << red[0].toStdString();
        EXPECT_TRUE(red[0].contains(QString::fromUtf8(c.reasonPart))) << red[0].toStdString();
        // The definitions in memory and the bytes on disk both have to be the held ones, without
        // the pending mark of an install.
        EXPECT_EQ(tablesAttribute(QStringLiteral("EDITIONCODE")), u"RMSSO");
        EXPECT_FALSE(m_tables->TableXML().documentElement().hasAttribute(QStringLiteral("STATE")));
        EXPECT_EQ(readBytes(profileFile()), held);
        EXPECT_TRUE(savedAccount().firstChildElement(QStringLiteral("CONFIGURATION")).isNull());
    }
    EXPECT_TRUE(m_host.events.isEmpty()) << m_host.events.join(u'\n').toStdString();
}

// No definitions are held and the reply brings only a mail template, so there are still none once
// it has been handled. That is fatal, unlike a login that pushes no configuration at all. The id
// is new as well, so the purge and the save come first.
TEST_F(AccountDataTest, PushedConfigurationsThatLeaveNoTableDefinitionsEndTheProgram)
{
    m_account->LoadStoreDataXML(account(
        QStringLiteral("acct-9"),
        QStringLiteral("<CONFIGURATION NAME=\"order.xml\" TYPE=\"MAIL\">%1</CONFIGURATION>").arg(base64(kTemplate))));
    EXPECT_EQ(m_host.events, (QStringList{QStringLiteral("purge"), QStringLiteral("save profiles acct-9"),
                                          QStringLiteral("end FATAL ERROR: Unable to load field mappings")}));
}

}  // namespace
}  // namespace qmx

namespace qmx {
namespace {

// Starts at migration number 3 and has two mappings, so that a change to the first can be told
// from a change to both.
const QByteArray kMigratableTables =
    "<TABLES VERSION=\"11\" MTIME=\"1700000000\" EDITIONCODE=\"RMSSO\" MIGRATION=\"3\"><TABLE NAME=\"Customer\">"
    "<MAPPINGS><MAPPING TARGET=\"email\">Customer.EmailAddress</MAPPING><MAPPING TARGET=\"phone\">Customer.Phone"
    "</MAPPING></MAPPINGS></TABLE></TABLES>";

// The number decides whether the update is applied, and the tables carry the actions. Nothing is
// escaped, so both have to be valid XML.
QString migration(const QString& number, const QString& tables)
{
    return QStringLiteral("<MIGRATION><TABLEUPDATE MIGRATION=\"%1\">%2</TABLEUPDATE></MIGRATION>").arg(number, tables);
}

// The table name is in lower case and has to match "Customer" all the same. The mapping names no
// target, and the action then falls on the first one.
const QString kHideFirstCustomerMapping =
    QStringLiteral("<TABLE NAME=\"customer\"><MAPPINGS><MAPPING ACTION=\"HIDE\"/></MAPPINGS></TABLE>");

// The account data with the real migrations of the table definitions behind its host.
class AccountMigrationTest : public AccountDataTest {
protected:
    // The base class has to run first, as it creates the store and the table definitions that the
    // migrations refer to. The host still records each migration and now passes it on.
    void SetUp() override
    {
        AccountDataTest::SetUp();
        useTables(kMigratableTables);
        // The callback replaces the rebuild after a migration with a count, so a test can tell
        // that it happened exactly once or not at all.
        m_migrations = std::make_unique<TableMigrations>(*m_store, *m_tables, [this] { ++m_rebuilds; }, logFunction());
        m_host.migrator = [this](const QDomElement& element) { m_migrations->migrateTables(element); };
    }

    // Uses the id already in the profile, so that no purge and no extra saving of the definitions
    // mix with the effects of the migration.
    void login(const QString& body)
    {
        ASSERT_FALSE(m_account->LoadStoreDataXML(account(QStringLiteral("acct-1"), body)).isNull());
    }
    // A null element simply passes through the chain, so a removed table ends in an element
    // without attributes and not in a crash.
    static QDomElement firstCustomerMapping(const QDomElement& root)
    {
        return root.firstChildElement(QStringLiteral("TABLE"))
            .firstChildElement(QStringLiteral("MAPPINGS"))
            .firstChildElement(QStringLiteral("MAPPING"));
    }
    // Reads from the profile folder, so it serves the definitions and their pre-migration copies
    // alike.
    QDomElement savedRoot(const QString& name) const
    {
        return parseXmlBytes(readBytes(profileFile(name)), name).documentElement();
    }

    std::unique_ptr<TableMigrations> m_migrations;
    int m_rebuilds = 0;
};

TEST_F(AccountMigrationTest, AMigrationIsAppliedOnceAfterACopyOfTheDefinitions)
{
    login(migration(QStringLiteral("7"), kHideFirstCustomerMapping));

    // The copy shows the state before the change: still number 3 and nothing hidden. It is named
    // after the new number, so each migration leaves a copy of its own.
    const QDomElement copy = savedRoot(QStringLiteral("Tables_premigration_7.xml"));
    EXPECT_EQ(copy.attribute(QStringLiteral("MIGRATION")), u"3");
    EXPECT_FALSE(firstCustomerMapping(copy).hasAttribute(QStringLiteral("HIDDEN")));
    const QDomElement saved = savedRoot(QStringLiteral("Tables.XML"));
    // The applied number is stored with the definitions, which is what later logins are compared
    // with. MTIME stays as it was.
    EXPECT_EQ(saved.attribute(QStringLiteral("MIGRATION")), u"7");
    EXPECT_EQ(saved.attribute(QStringLiteral("MTIME")), u"1700000000");
    EXPECT_EQ(firstCustomerMapping(saved).attribute(QStringLiteral("HIDDEN")), u"TRUE");
    // The second mapping has to stay visible, or the action without a target would have hit them
    // all.
    EXPECT_FALSE(firstCustomerMapping(saved).nextSiblingElement().hasAttribute(QStringLiteral("HIDDEN")));
    // The save makes its usual backup besides the named copy.
    EXPECT_EQ(profileEntries().filter(QStringLiteral("Tables.BAK-")).size(), 1) << profileEntries().join(u' ').toStdString();
    EXPECT_EQ(linesIn(LogColor::Green).count(QStringLiteral("FIELD MAPPING MIGRATION COMPLETE!!")), 1);
    EXPECT_EQ(m_rebuilds, 1);
    EXPECT_TRUE(redLines().isEmpty()) << redLines().join(u'\n').toStdString();

    // The same number again, even with other actions, is not applied a second time.
    const QStringList files = allFiles();
    // Taken after the first login, to show that the second one writes nothing new.
    const QByteArray tables = readBytes(profileFile());
    // The repeated update would remove the whole Customer table, so it could not go unnoticed if
    // it were applied.
    login(migration(QStringLiteral("7"), QStringLiteral("<TABLE NAME=\"Customer\" ACTION=\"REMOVE\"/>")));
    EXPECT_EQ(allFiles(), files);
    EXPECT_EQ(readBytes(profileFile()), tables);
    EXPECT_EQ(linesIn(LogColor::Green).count(QStringLiteral("FIELD MAPPING MIGRATION COMPLETE!!")), 1);
    EXPECT_EQ(m_rebuilds, 1);
}

// All numbers are higher than the 3 that is held, so each update is new and gets its copy. As no
// action finds a target, the definitions are not saved and keep their number.
TEST_F(AccountMigrationTest, AMigrationNamingNothingKnownChangesNoTable)
{
    const struct {
        const char* label;
        QString body;
        const char* copy;  // the pre-migration copy it leaves; none when empty
    } cases[] = {
        {"unknown table", migration(QStringLiteral("8"), QStringLiteral("<TABLE NAME=\"Nowhere\" ACTION=\"HIDE\"/>")),
         "Tables_premigration_8.xml"},
        {"unknown element",
         migration(QStringLiteral("9"),
                   QStringLiteral("<TABLE NAME=\"Customer\"><DEFINITION><KEY ACTION=\"REMOVE\"/></DEFINITION></TABLE>")),
         "Tables_premigration_9.xml"},
        {"unknown action", migration(QStringLiteral("10"), QStringLiteral("<TABLE NAME=\"Customer\" ACTION=\"DROP\"/>")),
         "Tables_premigration_10.xml"},
        {"a table without a name", migration(QStringLiteral("11"), QStringLiteral("<TABLE ACTION=\"REMOVE\"/>")),
         "Tables_premigration_11.xml"},
        {"no table update", QStringLiteral("<MIGRATION><TABLE NAME=\"Customer\" ACTION=\"REMOVE\"/></MIGRATION>"), ""},
    };
    const QByteArray tables = readBytes(profileFile());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The copies of earlier rows stay in the folder, so each row looks only at the entries it
        // adds.
        const QStringList before = profileEntries();
        login(c.body);
        EXPECT_EQ(readBytes(profileFile()), tables);
        QStringList added = profileEntries();
        for (const QString& entry : before)
            added.removeOne(entry);
        // The first login creates the account document, which has nothing to do with the
        // migration. In later rows it is already there, and removing it from the list does
        // nothing.
        added.removeOne(QStringLiteral("StoreConfig.XML"));
        // Looks at the first character of the name: an empty string ends at once and means that no
        // copy is expected.
        EXPECT_EQ(added, *c.copy ? QStringList{QString::fromUtf8(c.copy)} : QStringList{});
    }
    EXPECT_EQ(m_tables->TableXML().documentElement().firstChildElement(QStringLiteral("TABLE")).attribute("NAME"),
              u"Customer");
    EXPECT_EQ(m_rebuilds, 0);
    // The message of completion is left out as well, since nothing was migrated.
    EXPECT_TRUE(linesIn(LogColor::Green).filter(QStringLiteral("MIGRATION")).isEmpty());
    EXPECT_TRUE(redLines().isEmpty()) << redLines().join(u'\n').toStdString();
}

// The copy is the condition for the change. If it cannot be written, the definitions stay as they
// are, and because their number stays at 3 the same update is still new at the next login.
TEST_F(AccountMigrationTest, WithoutItsCopyAMigrationWaitsForTheNextLogin)
{
    // A folder where the copy's temporary file would go makes its save fail.
    ASSERT_TRUE(QDir().mkpath(profileFile(QStringLiteral("Tables_premigration_7.xml~new"))));
    const QByteArray tables = readBytes(profileFile());
    login(migration(QStringLiteral("7"), kHideFirstCustomerMapping));

    EXPECT_EQ(readBytes(profileFile()), tables);
    // Memory is checked as well as the file: a change applied there before the copy failed would
    // be written by the next save.
    const QDomElement held = m_tables->TableXML().documentElement();
    EXPECT_EQ(held.attribute(QStringLiteral("MIGRATION")), u"3");
    EXPECT_FALSE(firstCustomerMapping(held).hasAttribute(QStringLiteral("HIDDEN")));
    ASSERT_EQ(redLines().size(), 1);
    EXPECT_TRUE(redLines().first().startsWith(QStringLiteral("Migrating the table definitions : ")));

    ASSERT_TRUE(QDir(profileFile(QStringLiteral("Tables_premigration_7.xml~new"))).removeRecursively());
    // The same update as before, now that the obstacle is gone. It is applied in full, and the
    // single rebuild counted belongs to this try.
    login(migration(QStringLiteral("7"), kHideFirstCustomerMapping));
    EXPECT_EQ(firstCustomerMapping(savedRoot(QStringLiteral("Tables.XML"))).attribute(QStringLiteral("HIDDEN")),
              u"TRUE");
    EXPECT_EQ(m_rebuilds, 1);
}

}  // namespace
}  // namespace qmx

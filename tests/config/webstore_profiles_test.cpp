/*
 * Exercises the list of sync profiles kept in Profiles.XML: loading and repairing it, moving old
 * keys of config.xml into it, looking up, switching and adding profiles, and the backups left by
 * saves. The fixture works on real files in a temporary folder, so a test usually writes a list,
 * calls initializeWebstoreSyncProfiles, and then compares the list in memory with the file read
 * back. Failures come from replaced file steps or a throwing registration callback, and their
 * effects are read from the recorded log lines. A few tests at the end check helpers that turn a
 * profile into an application, database, internal or folder name.
 */
#include "config/webstore_profiles.h"

#include "common/xml_helpers.h"
#include "common/xml_ini_file.h"
#include "config_test_support.h"
#include "foundation/crypto.h"
#include "platform/exception.h"
#include "platform/qt_printers.h"
#include "support/test_env.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace qmx {
namespace {

using test::LogLine;
using test::readBytes;

// A global settings folder in a fresh temporary folder with config.xml, the real document store
// (its backups named by a clock that advances a second per backup) and recorders for the log,
// the debug lines and the image-watcher registrations.
class WebstoreProfilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The trailing slash is needed because the paths below are made by appending a file name
        // to m_global.
        m_global = m_dir.filePath(QStringLiteral("Qmx Sync")) + QLatin1Char('/');
        QDir().mkpath(m_global);
        // The order matters: makeProfiles dereferences both the store and the ini file, so they
        // must exist first.
        m_store = makeStore();
        m_iniFile = std::make_unique<TXMLIniFile>(m_global + QStringLiteral("config.xml"));
        m_profiles = makeProfiles(*m_store);
    }

    // Takes replacement file steps, so a test can make one step fail and leave the others as they
    // are. The clock adds one second per backup to 17:05:00, so the first is stamped 17:05:01. The
    // counter belongs to the fixture, so two stores of one test don't give the same stamp.
    std::unique_ptr<ProfileDocumentStore> makeStore(FileSteps steps = {})
    {
        return std::make_unique<ProfileDocumentStore>(
            m_global, [this](const QString& text, quint32 color) { m_log.append({text, color}); },
            [this](const QString& line) { m_debugLines.append(line); }, std::move(steps),
            [this] { return QDateTime(QDate(2024, 3, 9), QTime(17, 5, 0)).addSecs(++m_backupClock); });
    }
    // Builds the object under test over a given store, which lets a test pair it with a failing
    // one. Log and debug lines go to the same recorders as those of the store.
    std::unique_ptr<WebstoreProfiles> makeProfiles(ProfileDocumentStore& store)
    {
        return std::make_unique<WebstoreProfiles>(
            store, *m_iniFile, m_crypto, [this](const QString& text, quint32 color) { m_log.append({text, color}); },
            [this](const QString& line) { m_debugLines.append(line); },
            [this](const QDomElement& table) {
                const QString owner = table.attribute(QStringLiteral("OWNER"));
                // Recorded before the throw, so a registration that fails still shows up in
                // m_registered.
                m_registered.append(owner);
                if (owner == m_failingRegistration)
                    throw QmxException(QStringLiteral("the folder is gone"));
            });
    }

    QString profilesPath() const { return m_global + QStringLiteral("Profiles.XML"); }
    void writeProfiles(const QByteArray& content)
    {
        test::writeFile(m_global, QStringLiteral("Profiles.XML"), content);
    }
    // Parses the file anew on each call, so it shows what was saved and not what the profiles
    // object holds in memory.
    QDomElement savedRoot() const { return parseXmlBytes(readBytes(profilesPath()), QString()).documentElement(); }
    // Sorted by name, which for these time stamps is also oldest first.
    QStringList backups() const
    {
        return QDir(m_global).entryList({QStringLiteral("Profiles.BAK-*")}, QDir::Files, QDir::Name);
    }
    // The log keeps all colours in one list; tests pick out red for errors and blue for notices.
    QStringList linesIn(quint32 color) const
    {
        QStringList lines;
        for (const LogLine& line : m_log) {
            if (line.color == color)
                lines.append(line.text);
        }
        return lines;
    }
    QStringList profileNames(const QDomElement& root) const
    {
        QStringList names;
        for (QDomElement p = root.firstChildElement(QStringLiteral("PROFILE")); !p.isNull();
             p = p.nextSiblingElement(QStringLiteral("PROFILE")))
            names.append(p.attribute(QStringLiteral("NAME"), QStringLiteral("<none>")));
        return names;
    }
    // Gives <absent> both for a missing attribute and for a profile that isn't in the list, which
    // keeps either apart from an empty value.
    QString attributeOf(const QString& profile, const char* attribute) const
    {
        return m_profiles->getWebstoreSyncProfileElementByName(profile).attribute(QString::fromLatin1(attribute),
                                                                                  QStringLiteral("<absent>"));
    }

    // Members are destroyed in reverse order: the profiles go before the ini file and the store
    // they were given by reference, and the folder is removed last.
    QTemporaryDir m_dir;
    QString m_global;
    int m_backupClock = 0;
    TQuillmartCrypto m_crypto{QStringLiteral("a key text for the profile tests")};
    QList<LogLine> m_log;
    QStringList m_debugLines;
    QStringList m_registered;
    // Owner whose registration throws; a test sets it before loading the list.
    QString m_failingRegistration;
    std::unique_ptr<ProfileDocumentStore> m_store;
    std::unique_ptr<TXMLIniFile> m_iniFile;
    std::unique_ptr<WebstoreProfiles> m_profiles;
};

TEST_F(WebstoreProfilesTest, FirstStartWritesAListWithOnlyTheDefaultProfile)
{
    EXPECT_EQ(m_profiles->initializeWebstoreSyncProfiles(), u"Default");

    const QDomElement root = savedRoot();
    EXPECT_EQ(root.tagName(), u"PROFILES");
    // A new list names no current profile, yet the name in use is Default.
    EXPECT_FALSE(root.hasAttribute(QStringLiteral("CURRENT")));
    EXPECT_EQ(profileNames(root), QStringList{QStringLiteral("Default")});
    // The default profile is written with its NAME and nothing else.
    EXPECT_EQ(root.firstChildElement().attributes().count(), 1);
    // There was no earlier file to keep, so the first save leaves no backup.
    EXPECT_TRUE(backups().isEmpty());
    EXPECT_EQ(m_profiles->GetSyncProfileCount(), 1);
    EXPECT_EQ(m_profiles->GetWebstoreProfileName(), u"Default");
    EXPECT_TRUE(linesIn(LogColor::Red).isEmpty());
}

TEST_F(WebstoreProfilesTest, AnUnusableListIsReplacedAndTheOldFileKeptAsABackup)
{
    // The red line count tells the cases apart: a file that can't be parsed gives 2, a readable
    // file with the wrong root gives 1, and an empty but valid list is replaced without an error.
    // Cases that leave out says check just the count.
    const struct {
        const char* name;
        const char* content;
        int redLines;
        const char* says = "";
    } cases[] = {
        {"another root", "<TABLES CURRENT=\"X\"><PROFILE NAME=\"X\"/></TABLES>", 1},
        {"not XML", "<PROFILES><PROFILE NAME=\"X\"", 2},
        {"a list without profiles", "<PROFILES/>", 0},
        // Each once kept every start from getting past the reading of the list.
        {"an unclosed document type", "<!DOCTYPE a \"", 2, "in a declaration (<!) is never closed"},
        {"a declaration after the list", "<PROFILES><PROFILE NAME=\"X\"/></PROFILES>\n<!x \"", 2,
         "line 2, column 4: the quoted text (\") in a declaration (<!) is never closed"},
        {"a list cut inside an XHTML document type",
         "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" \"http://www.w3.org/TR/xht", 2,
         "in a declaration (<!) is never closed"},
        {"a declaration in the list", "<PROFILES><!x '<PROFILE NAME=\"X\"/></PROFILES>", 2,
         "in a declaration (<!) is never closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the backup of the previous case, so that exactly one is found below. The log is
        // cleared for the same reason, as red lines are counted per case.
        QDir(m_global).removeRecursively();
        m_log.clear();
        writeProfiles(c.content);

        EXPECT_EQ(m_profiles->initializeWebstoreSyncProfiles(), u"Default");
        EXPECT_EQ(savedRoot().tagName(), u"PROFILES");
        EXPECT_EQ(profileNames(savedRoot()), QStringList{QStringLiteral("Default")});
        EXPECT_EQ(m_profiles->GetSyncProfileCount(), 1);
        ASSERT_EQ(backups().size(), 1);
        // The backup must hold the unusable file byte for byte, since it is what the user could
        // still repair by hand.
        EXPECT_EQ(readBytes(m_global + backups()[0]), QByteArray(c.content));
        EXPECT_EQ(linesIn(LogColor::Red).size(), c.redLines);
        EXPECT_THAT(linesIn(LogColor::Red).join(QLatin1Char('\n')).toStdString(), ::testing::HasSubstr(c.says));
    }
}

TEST_F(WebstoreProfilesTest, AnExistingListIsTakenAsItIsWithoutASave)
{
    const QByteArray content =
        "<PROFILES CURRENT=\"Shop 2\"><PROFILE NAME=\"Default\" ID=\"1\"/>"
        "<PROFILE NAME=\"Shop 2\" ID=\"2\"/></PROFILES>";
    writeProfiles(content);

    EXPECT_EQ(m_profiles->initializeWebstoreSyncProfiles(), u"Shop 2");
    EXPECT_EQ(m_profiles->GetSyncProfileCount(), 2);
    EXPECT_EQ(attributeOf(QStringLiteral("Shop 2"), "ID"), u"2");
    // Identical bytes and no backup together show that loading a good list does not write it
    // again.
    EXPECT_EQ(readBytes(profilesPath()), content);
    EXPECT_TRUE(backups().isEmpty());
    // Loading settles the current name but selects no element; that takes a call of
    // makeCurrentSyncProfile.
    EXPECT_TRUE(m_profiles->eleCurrentSyncProfile().isNull());
}

TEST_F(WebstoreProfilesTest, ACurrentNameThatIsNotInTheListGivesTheFirstProfile)
{
    writeProfiles("<PROFILES CURRENT=\"Gone\"><PROFILE NAME=\"A\"/><PROFILE NAME=\"B\"/></PROFILES>");
    // A stale CURRENT is no error: the first profile takes over, and a blue line tells which name
    // was missing.
    EXPECT_EQ(m_profiles->initializeWebstoreSyncProfiles(), u"A");
    ASSERT_EQ(linesIn(LogColor::Blue).size(), 1);
    EXPECT_TRUE(linesIn(LogColor::Blue)[0].contains(QStringLiteral("Gone")));
}

TEST_F(WebstoreProfilesTest, OldKeysOfConfigXmlMoveIntoTheirProfilesAndThePasswordNeverLiesInTheClear)
{
    // This password is already encrypted before it goes into config.xml, so the move must copy it
    // unchanged. The one of the Settings section is plain and must be encrypted on the way.
    const QString shopPassword = m_crypto.EncryptString(QStringLiteral("bob-secret"));
    const auto setKey = [this](const char* section, const char* key, const QString& value) {
        m_iniFile->WriteString(QString::fromLatin1(section), QString::fromLatin1(key), value);
    };
    // Keys of the Settings section belong to the Default profile, those of any other section used
    // here to the profile of that name. LastId becomes ID, WebStoreURL becomes URL, and TimedHours
    // is no profile key and has to stay.
    setKey("Settings", "LastId", QStringLiteral("77"));
    setKey("Settings", "WebStoreURL", QStringLiteral("shop.example.com"));
    setKey("Settings", "username", QStringLiteral("alice"));
    setKey("Settings", "Password", QStringLiteral("plain-secret"));
    setKey("Settings", "TimedHours", QStringLiteral("3"));
    setKey("Shop 2", "LastId", QStringLiteral("88"));
    setKey("Shop 2", "username", QStringLiteral("bob"));
    setKey("Shop 2", "Password", shopPassword);
    // Puts the keys on disk, so that the check of the reread file below can show them gone.
    ASSERT_TRUE(m_iniFile->Save());
    // The plain password moves last, so no later save replaces the backup it could be left in.
    writeProfiles("<PROFILES><PROFILE NAME=\"Shop 2\"/><PROFILE NAME=\"Default\"/></PROFILES>");

    m_profiles->initializeWebstoreSyncProfiles();

    // Checks the list in memory and the saved one alike. Shop 2 was written first, so it is the
    // first element and Default the next.
    for (const QDomElement& root : {m_profiles->ProfileXML().documentElement(), savedRoot()}) {
        const QDomElement shop = root.firstChildElement(QStringLiteral("PROFILE"));
        const QDomElement defaults = shop.nextSiblingElement(QStringLiteral("PROFILE"));
        EXPECT_EQ(defaults.attribute(QStringLiteral("ID")), u"77");
        EXPECT_EQ(defaults.attribute(QStringLiteral("URL")), u"shop.example.com");
        EXPECT_EQ(defaults.attribute(QStringLiteral("USERNAME")), u"alice");
        const QString stored = defaults.attribute(QStringLiteral("PASSWORD"));
        EXPECT_TRUE(stored.startsWith(QStringLiteral("ENCRYPTED:")));
        EXPECT_EQ(m_crypto.DecryptString(stored), u"plain-secret");
        EXPECT_EQ(shop.attribute(QStringLiteral("ID")), u"88");
        EXPECT_EQ(shop.attribute(QStringLiteral("USERNAME")), u"bob");
        // Equal text, not just equal after decryption: encrypting it a second time would make the
        // password unreadable.
        EXPECT_EQ(shop.attribute(QStringLiteral("PASSWORD")), shopPassword);
        // The Shop 2 section had no WebStoreURL, so no empty attribute is made, nor is the address
        // of Default taken over.
        EXPECT_FALSE(shop.hasAttribute(QStringLiteral("URL")));
    }

    // A second object reads the file itself, since m_iniFile could have dropped the keys in memory
    // without saving.
    TXMLIniFile reread(m_global + QStringLiteral("config.xml"));
    const struct {
        const char* section;
        const char* key;
    } moved[] = {{"Settings", "LastId"}, {"Settings", "WebStoreURL"}, {"Settings", "username"},
                 {"Settings", "Password"}, {"Shop 2", "LastId"},      {"Shop 2", "username"},
                 {"Shop 2", "Password"}};
    for (const auto& m : moved) {
        SCOPED_TRACE(m.key);
        EXPECT_FALSE(reread.ValueExists(QString::fromLatin1(m.section), QString::fromLatin1(m.key)));
        EXPECT_FALSE(m_iniFile->ValueExists(QString::fromLatin1(m.section), QString::fromLatin1(m.key)));
    }
    // A setting that is not moved must survive the saves that remove its neighbours.
    EXPECT_EQ(reread.ReadString(QStringLiteral("Settings"), QStringLiteral("TimedHours"), {}), u"3");
    // Neither the documents nor any of their backups keep the plain password.
    for (QDirIterator files(m_global, QDir::Files); files.hasNext();) {
        const QString path = files.next();
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(readBytes(path).contains("plain-secret"));
    }
    EXPECT_TRUE(linesIn(LogColor::Red).isEmpty());
}

TEST_F(WebstoreProfilesTest, APlainPasswordInTheListIsEncryptedBeforeAnyBackupIsMade)
{
    // The plain password is in the list itself this time, and an empty one stands beside it.
    writeProfiles("<PROFILES CURRENT=\"Shop\"><PROFILE NAME=\"Shop\" PASSWORD=\"Hunter2\"/>"
                  "<PROFILE NAME=\"Other\" PASSWORD=\"\"/></PROFILES>");

    // Loading encrypts the password and saves the list without keeping the old file, because that
    // backup would hold the plain text.
    m_profiles->initializeWebstoreSyncProfiles();
    // The saves that follow keep backups again.
    m_profiles->saveWebstoreSyncProfiles();
    m_profiles->addWebstoreSyncProfile(QStringLiteral("Third"));

    const QDomDocument saved = parseXmlBytes(readBytes(profilesPath()), QString());
    const QDomElement shop = saved.documentElement().firstChildElement(QStringLiteral("PROFILE"));
    const QString stored = shop.attribute(QStringLiteral("PASSWORD"));
    EXPECT_TRUE(stored.startsWith(QStringLiteral("ENCRYPTED:")));
    EXPECT_EQ(m_crypto.DecryptString(stored), u"Hunter2");
    // An empty password stays an empty attribute; it is neither encrypted nor removed.
    EXPECT_EQ(shop.nextSiblingElement().attribute(QStringLiteral("PASSWORD"), QStringLiteral("<absent>")), u"");
    // One backup from the explicit save and one from the add, so loading made none.
    EXPECT_EQ(backups().size(), 2);
    // Searches the raw bytes of every file below the settings folder, backups included, and not
    // just the parsed attributes.
    for (QDirIterator files(m_global, QDir::Files, QDirIterator::Subdirectories); files.hasNext();) {
        const QString path = files.next();
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(readBytes(path).contains("Hunter2"));
    }
    EXPECT_TRUE(linesIn(LogColor::Red).isEmpty());
}

TEST_F(WebstoreProfilesTest, AnOldKeyStaysInConfigXmlWhenTheListCannotBeSaved)
{
    writeProfiles("<PROFILES><PROFILE NAME=\"Default\"/></PROFILES>");
    m_iniFile->WriteString(QStringLiteral("Settings"), QStringLiteral("username"), QStringLiteral("alice"));
    m_iniFile->WriteString(QStringLiteral("Settings"), QStringLiteral("Password"), QStringLiteral("plain-secret"));
    ASSERT_TRUE(m_iniFile->Save());
    FileSteps failing;
    // The write step reports a failure through its error text and false, as a full disk would;
    // nothing reaches the file.
    failing.write = [](const QString&, const QByteArray&, QString* error) {
        *error = QStringLiteral("disk full");
        return false;
    };
    auto store = makeStore(failing);
    m_profiles = makeProfiles(*store);

    // A key may leave config.xml only after the list holding its value is saved, otherwise a
    // failed save would lose the value. Here the move of username fails first, so Password isn't
    // tried and both keys stay.
    m_profiles->initializeWebstoreSyncProfiles();

    TXMLIniFile reread(m_global + QStringLiteral("config.xml"));
    EXPECT_EQ(reread.ReadString(QStringLiteral("Settings"), QStringLiteral("username"), {}), u"alice");
    EXPECT_TRUE(m_iniFile->ValueExists(QStringLiteral("Settings"), QStringLiteral("username")));
    EXPECT_TRUE(m_iniFile->ValueExists(QStringLiteral("Settings"), QStringLiteral("Password")));
    // The failed save must leave the list file as it was, not empty or half written.
    EXPECT_EQ(readBytes(profilesPath()), QByteArray("<PROFILES><PROFILE NAME=\"Default\"/></PROFILES>"));
    const QStringList red = linesIn(LogColor::Red);
    ASSERT_EQ(red.size(), 1);  // the first failure stops the profile's moves
    EXPECT_TRUE(red[0].startsWith(QStringLiteral("Moving username of profile Default into the profile list : ")));
    EXPECT_TRUE(red[0].contains(QStringLiteral("disk full")));
}

TEST_F(WebstoreProfilesTest, ImageWatchersAreRegisteredForEveryProfileWithAProductImagesTable)
{
    // Each profile covers one case: A has the table but its registration throws, B has another
    // table, C has no Tables.XML, ../Outside leads out of the settings folder, one has no name,
    // and E comes last to show that the loop goes on after the earlier ones.
    writeProfiles(R"(<PROFILES><PROFILE NAME="A"/><PROFILE NAME="B"/><PROFILE NAME="C"/>
                     <PROFILE NAME="../Outside"/><PROFILE/><PROFILE NAME="E"/></PROFILES>)");
    // The two arguments are filled in crosswise: %1 takes the table name and %2 the owner.
    const auto tables = [](const char* owner, const char* table) {
        return QStringLiteral("<TABLES><TABLE NAME=\"Item\"/><TABLE NAME=\"%1\" OWNER=\"%2\"/></TABLES>")
            .arg(QString::fromLatin1(table), QString::fromLatin1(owner))
            .toUtf8();
    };
    test::writeFile(m_global + QStringLiteral("A"), QStringLiteral("Tables.XML"), tables("A", "productimages"));
    test::writeFile(m_global + QStringLiteral("B"), QStringLiteral("Tables.XML"), tables("B", "Department"));
    // This file lies exactly where ../Outside would lead, and it has a matching table, so
    // following the path would register Outside and fail the test.
    test::writeFile(m_dir.path(), QStringLiteral("Outside/Tables.XML"), tables("Outside", "ProductImages"));
    test::writeFile(m_global + QStringLiteral("E"), QStringLiteral("Tables.XML"), tables("E", "ProductImages"));
    m_failingRegistration = QStringLiteral("A");

    m_profiles->initializeWebstoreSyncProfiles();

    // A and E are found although one table is spelled productimages and the other ProductImages. A
    // appears despite its exception, which must not keep E from being registered.
    EXPECT_EQ(m_registered, (QStringList{QStringLiteral("A"), QStringLiteral("E")}));
    for (const char* name : {"A", "B", "C", "../Outside", "??NONE??", "E"})
        EXPECT_TRUE(m_debugLines.contains(QStringLiteral("Checking TABLES.XML for ") + QString::fromLatin1(name)))
            << name;
    EXPECT_TRUE(linesIn(LogColor::Red).isEmpty());
}

TEST_F(WebstoreProfilesTest, LookupsIgnoreCaseAndReadAnAbsentNameAsDefault)
{
    writeProfiles("<PROFILES><PROFILE ID=\"1\"/><PROFILE NAME=\"Shop 2\" ID=\"2\"/></PROFILES>");
    m_profiles->initializeWebstoreSyncProfiles();
    // The first profile has no NAME and answers to Default in any case. An empty name does not
    // find it, and Shop does not match the beginning of Shop 2. A null id means that no profile is
    // expected.
    const struct {
        const char* name;
        const char* id;
    } cases[] = {{"Default", "1"}, {"default", "1"}, {"SHOP 2", "2"}, {"Shop", nullptr}, {"", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QDomElement found = m_profiles->getWebstoreSyncProfileElementByName(QString::fromLatin1(c.name));
        if (c.id)
            EXPECT_EQ(found.attribute(QStringLiteral("ID")), QString::fromLatin1(c.id));
        else
            EXPECT_TRUE(found.isNull());
    }
}

TEST_F(WebstoreProfilesTest, MakingAProfileCurrentSetsCurrentToItsStoredName)
{
    writeProfiles("<PROFILES><PROFILE NAME=\"Default\"/><PROFILE NAME=\"Shop 2\"/></PROFILES>");
    m_profiles->initializeWebstoreSyncProfiles();

    // Asked for as SHOP 2, but the current name becomes Shop 2 as the list spells it, so later
    // comparisons and folder names use one spelling.
    const QDomElement shop = m_profiles->makeCurrentSyncProfile(QStringLiteral("SHOP 2"));
    EXPECT_EQ(shop, m_profiles->getWebstoreSyncProfileElementByName(QStringLiteral("Shop 2")));
    EXPECT_EQ(m_profiles->eleCurrentSyncProfile(), shop);
    EXPECT_EQ(m_profiles->GetWebstoreProfileName(), u"Shop 2");

    // An unknown name gives a null element and leaves the earlier choice in place, rather than
    // ending up with no current profile.
    EXPECT_TRUE(m_profiles->makeCurrentSyncProfile(QStringLiteral("Gone")).isNull());
    EXPECT_EQ(m_profiles->eleCurrentSyncProfile(), shop);
    EXPECT_EQ(m_profiles->GetWebstoreProfileName(), u"Shop 2");
    // The list is saved by the operations that change it, not by a load.
    EXPECT_FALSE(savedRoot().hasAttribute(QStringLiteral("CURRENT")));
}

TEST_F(WebstoreProfilesTest, AddingAnExistingNameAddsNothingButStillSavesTheList)
{
    m_profiles->initializeWebstoreSyncProfiles();
    // Kept to show below that the add returns this very node and not a new one with the same name.
    const QDomElement existing = m_profiles->getWebstoreSyncProfileElementByName(QStringLiteral("Default"));

    EXPECT_EQ(m_profiles->addWebstoreSyncProfile(QStringLiteral("DEFAULT")), existing);
    EXPECT_EQ(m_profiles->GetSyncProfileCount(), 1);
    // The first start made the file without a backup, so this one comes from the save of an add
    // that added nothing.
    EXPECT_EQ(backups().size(), 1);

    const QDomElement added = m_profiles->addWebstoreSyncProfile(QStringLiteral("Shop 2"));
    EXPECT_EQ(added.attribute(QStringLiteral("NAME")), u"Shop 2");
    EXPECT_EQ(m_profiles->GetSyncProfileCount(), 2);
    EXPECT_EQ(profileNames(savedRoot()), (QStringList{QStringLiteral("Default"), QStringLiteral("Shop 2")}));
    EXPECT_EQ(backups().size(), 2);
}

// Each save of the list keeps one backup more; only the newest five stay.
TEST_F(WebstoreProfilesTest, SavesKeepTheNewestFiveBackupsOfTheList)
{
    // The first save has no older file to keep, so the eight adds below make the backups 17:05:01
    // to 17:05:08. With five kept, 01 to 03 are deleted and 04 to 08 remain.
    m_profiles->initializeWebstoreSyncProfiles();
    for (int i = 1; i <= 8; ++i)
        m_profiles->addWebstoreSyncProfile(QStringLiteral("Shop %1").arg(i));
    EXPECT_EQ(backups(), (QStringList{QStringLiteral("Profiles.BAK-20240309170504"),
                                      QStringLiteral("Profiles.BAK-20240309170505"),
                                      QStringLiteral("Profiles.BAK-20240309170506"),
                                      QStringLiteral("Profiles.BAK-20240309170507"),
                                      QStringLiteral("Profiles.BAK-20240309170508")}));
}

// A broken list: the line names the newest backup that is a list, passing over a broken one.
TEST_F(WebstoreProfilesTest, ABrokenListNamesTheBackupWithTheLastGoodList)
{
    // The January and February backups are both good lists, and the March one is cut off. Newest
    // first, the search has to skip March and stop at February.
    test::writeFile(m_global, QStringLiteral("Profiles.BAK-20240101000000"), "<PROFILES><PROFILE NAME=\"Old\"/></PROFILES>");
    test::writeFile(m_global, QStringLiteral("Profiles.BAK-20240202000000"), "<PROFILES><PROFILE NAME=\"Shop\"/></PROFILES>");
    test::writeFile(m_global, QStringLiteral("Profiles.BAK-20240303000000"), "<PROFILES><PROFILE NAME=");
    writeProfiles("<PROFILES><PROFILE NAME=\"Shop\"");

    EXPECT_EQ(m_profiles->initializeWebstoreSyncProfiles(), u"Default");
    // Contains is used because the broken list also causes other red lines. The message names full
    // paths with the separators of the platform, so the expected text converts them too.
    EXPECT_THAT(linesIn(LogColor::Red),
                ::testing::Contains(QStringLiteral("The last good profile list is kept in %1: copy it over %2 to get it "
                                                   "back (the program goes on with a new list)")
                                        .arg(QDir::toNativeSeparators(m_global + QStringLiteral("Profiles.BAK-20240202000000")),
                                             QDir::toNativeSeparators(profilesPath()))));
}

TEST_F(WebstoreProfilesTest, AddingRefusesFolderNamesOutsideTheSettingsFolderAndUndoesAFailedSave)
{
    m_profiles->initializeWebstoreSyncProfiles();
    const QByteArray saved = readBytes(profilesPath());
    // Names become folder names, so an empty one, .. and both kinds of slash are refused. The
    // count and the unchanged file show that the refusal comes before the list is touched or
    // saved.
    for (const char* bad : {"", "..", "../Elsewhere", "Shop/2", "Shop\\2"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(m_profiles->addWebstoreSyncProfile(QString::fromLatin1(bad)), EInOutError);
        EXPECT_EQ(m_profiles->GetSyncProfileCount(), 1);
    }
    EXPECT_EQ(readBytes(profilesPath()), saved);

    FileSteps failing;
    // Lets the writing succeed and fails at the rename, a later point than the write failure
    // tested above.
    failing.rename = [](const QString&, const QString&, QString* error) {
        *error = QStringLiteral("read-only folder");
        return false;
    };
    auto store = makeStore(failing);
    // A separate object over the failing store, with empty callbacks, so its lines go to neither
    // recorder.
    WebstoreProfiles profiles(*store, *m_iniFile, m_crypto, {}, {});
    // Succeeds in spite of the failing step, since loading an existing good list needs no save.
    profiles.initializeWebstoreSyncProfiles();
    // The new element is already in the list when the save fails, so it has to be taken out again
    // before the exception reaches the caller. Otherwise memory and file would differ, and the
    // next successful save would write a profile reported as failed.
    EXPECT_THROW(profiles.addWebstoreSyncProfile(QStringLiteral("Shop 2")), EInOutError);
    EXPECT_EQ(profiles.GetSyncProfileCount(), 1);
    EXPECT_TRUE(profiles.getWebstoreSyncProfileElementByName(QStringLiteral("Shop 2")).isNull());
    EXPECT_EQ(readBytes(profilesPath()), saved);
}

TEST_F(WebstoreProfilesTest, NextAndPreviousProfilesWrapRoundTheList)
{
    // With Default, Shop 2 and Third at 0, 1 and 2, going back from 0 wraps to 2 and going on from
    // 2 wraps to 0. CURRENT is matched without regard to case, so shop 2 stands at 1 and Third
    // follows. A single profile has no neighbour: the wrap would lead back to itself, and the call
    // returns false instead.
    const struct {
        const char* name;
        const char* list;
        bool backwards;
        const char* expected;  // nullptr: no other profile
    } cases[] = {
        {"forwards", R"(<PROFILES><PROFILE NAME="Default"/><PROFILE NAME="Shop 2"/><PROFILE NAME="Third"/></PROFILES>)",
         false, "Shop 2"},
        {"backwards from the first",
         R"(<PROFILES><PROFILE NAME="Default"/><PROFILE NAME="Shop 2"/><PROFILE NAME="Third"/></PROFILES>)", true,
         "Third"},
        {"forwards from the last",
         R"(<PROFILES CURRENT="Third"><PROFILE NAME="Default"/><PROFILE NAME="Shop 2"/>
            <PROFILE NAME="Third"/></PROFILES>)",
         false, "Default"},
        {"current in another case",
         R"(<PROFILES CURRENT="shop 2"><PROFILE NAME="Default"/><PROFILE NAME="Shop 2"/>
            <PROFILE NAME="Third"/></PROFILES>)",
         false, "Third"},
        {"two profiles backwards", R"(<PROFILES><PROFILE NAME="Default"/><PROFILE NAME="Shop 2"/></PROFILES>)", true,
         "Shop 2"},
        {"an absent name reads as Default",
         R"(<PROFILES CURRENT="Shop 2"><PROFILE/><PROFILE NAME="Shop 2"/></PROFILES>)", false, "Default"},
        {"one profile", R"(<PROFILES><PROFILE NAME="Default"/></PROFILES>)", false, nullptr},
        {"one profile backwards", R"(<PROFILES><PROFILE NAME="Default"/></PROFILES>)", true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeProfiles(c.list);
        // The same object loads the list again for each case, so the position has to come from the
        // new list and not from the case before.
        m_profiles->initializeWebstoreSyncProfiles();
        // A marker value that shows whether the name passed by reference is left alone when there
        // is no other profile.
        QString name = QStringLiteral("unchanged");
        EXPECT_EQ(m_profiles->getNextSyncProfile(name, c.backwards), c.expected != nullptr);
        EXPECT_EQ(name, c.expected ? QString::fromLatin1(c.expected) : QStringLiteral("unchanged"));
    }
}

TEST(ConnectionWizardAppName, FollowsTheProfilesDatabaseProfileAndEdition)
{
    // For the standard profile, Qmx Sync, the edition decides: RMS, RMSSO and an empty code add
    // nothing, others are appended, and InstanceName is ignored. For another profile the edition
    // plays no part: a filled InstanceName is the whole name, and a missing or empty one gives Qmx
    // Sync - Warehouse.
    const struct {
        const char* databaseProfile;
        const char* editionCode;
        const char* instanceName;  // nullptr: no InstanceName key
        const char* expected;
    } cases[] = {
        {"Qmx Sync", "RMS", nullptr, "Qmx Sync"},
        {"Qmx Sync", "RMSSO", "Back Office", "Qmx Sync"},
        {"Qmx Sync", "", nullptr, "Qmx Sync"},
        {"Qmx Sync", "RMSHQ_SERVER", nullptr, "Qmx Sync - RMSHQ_SERVER"},
        {"Qmx Sync", "NONE", "Back Office", "Qmx Sync - NONE"},
        {"Warehouse", "RMS", nullptr, "Qmx Sync - Warehouse"},
        {"Warehouse", "RMSHQ_SERVER", "Back Office", "Back Office"},
        {"Warehouse", "RMS", "", "Qmx Sync - Warehouse"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.databaseProfile) + " / " + c.editionCode);
        // Made without a file name and filled by hand. The braces matter: with round brackets the
        // line would declare a function.
        TXMLIniFile iniFile{QString()};
        if (c.instanceName)
            iniFile.WriteString(QStringLiteral("Settings"), QStringLiteral("InstanceName"),
                                QString::fromLatin1(c.instanceName));
        EXPECT_EQ(ConnectionWizardAppName(QString::fromLatin1(c.databaseProfile), QString::fromLatin1(c.editionCode),
                                          iniFile),
                  QString::fromLatin1(c.expected));
    }
}

TEST(WebstoreProfileElement, DatabaseProfileDefaultsToTheStandardConnection)
{
    // An absent attribute and an empty one must both give the standard connection, so reading the
    // attribute with a default value alone would not do.
    const QDomDocument list = parseWideStringXML(
        R"(<PROFILES><PROFILE/><PROFILE DATABASEPROFILE=""/><PROFILE DATABASEPROFILE="Warehouse"/></PROFILES>)", {});
    QStringList names;
    for (QDomElement p = list.documentElement().firstChildElement(); !p.isNull(); p = p.nextSiblingElement())
        names.append(WebstoreProfiles::databaseProfile(p));
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("Qmx Sync"), QStringLiteral("Qmx Sync"), QStringLiteral("Warehouse")}));
}

TEST(ParseprofileName, KeepsOnlyAsciiLettersAndDigits)
{
    // Letters outside ASCII are dropped, not replaced by a similar one: in Café-№1 (old) the é,
    // the hyphen, the № sign, the blank and the brackets go, leaving Caf1old. A name without any
    // letter or digit gives an empty result, and different names can give the same one, such as
    // Shop 2 and Shop2.
    const struct {
        const char* name;
        const char* internal;
    } cases[] = {{"Shop 2", "Shop2"}, {"Default", "Default"}, {"Café-№1 (old)", "Caf1old"}, {" _.-", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(WebstoreProfiles::ParseprofileName(QString::fromUtf8(c.name)), QString::fromLatin1(c.internal))
            << c.name;
}

TEST_F(WebstoreProfilesTest, AProfileFolderIsNamedLikeTheProfile)
{
    // The folder keeps the blank of the name, unlike the result of ParseprofileName, and the path
    // ends in a slash so that a file name can be appended.
    EXPECT_EQ(m_profiles->GetProfileSettingDir(QStringLiteral("Shop 2")), m_global + QStringLiteral("Shop 2/"));
    // The same kind of name that an add refuses is refused here too, by an exception and not by an
    // empty path.
    EXPECT_THROW(m_profiles->GetProfileSettingDir(QStringLiteral("../Elsewhere")), EInOutError);
}

}  // namespace
}  // namespace qmx

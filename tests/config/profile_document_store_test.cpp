/*
 * Exercises a document store against real folders on disk: a global settings folder with one
 * subfolder per profile. Documents are built in memory, saved through the store, and then read
 * back past it, from the raw bytes, so a fault in loading cannot hide a fault in saving. The
 * fixture collects the store's log and debug lines, which many tests compare literally. Backup
 * names come from a clock, so tests that check them swap in a store with a fixed time first.
 * Failure tests replace a single file step, such as the write or the rename, and then check that
 * the old file survived.
 */
#include "config/profile_document_store.h"

#include "common/xml_helpers.h"
#include "config_test_support.h"
#include "platform/exception.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace qmx {
namespace {

using test::LogLine;
using test::readBytes;

// The value goes into the markup unescaped, so callers must not pass quotes, ampersands or angle
// brackets.
QDomDocument documentWith(const QString& value)
{
    return parseWideStringXML(QStringLiteral("<TABLES VALUE=\"%1\"/>").arg(value), QString());
}

// Parses the bytes on disk without going through the store. The fallback is a text that no test
// saves, so a missing attribute shows up as a mismatch instead of passing as an empty value.
QString valueIn(const QString& path)
{
    return XMLAttribAsStringLiteral(parseXmlBytes(readBytes(path), QString()).documentElement(),
                                    QStringLiteral("VALUE"), QStringLiteral("<unreadable>"));
}

class DocumentStoreTest : public test::ProfileFolderTest {
protected:
    // A store whose backups are all named after one fixed time.
    void useFixedClock(const QDateTime& time = QDateTime(QDate(2024, 3, 9), QTime(17, 5, 42)))
    {
        // Replaces the fixture's store, so call this before the saves whose backup names matter.
        // Files already on disk stay. The empty first argument leaves the file steps unreplaced,
        // and the time is captured by value because the clock outlives this call.
        m_store = makeStore({}, [time] { return time; });
    }
    // The default stamp is the default time of useFixedClock written as year, month, day, hour,
    // minute and second: 2024-03-09 17:05:42 gives 20240309170542. Change both together.
    QString backupName(const QString& stamp = QStringLiteral("20240309170542")) const
    {
        return QStringLiteral("Tables.BAK-") + stamp;
    }
};

TEST(ChangeFileExtension, ReplacesOnlyTheLastExtensionOfTheFileName)
{
    // The extension is passed without its dot. A dot counts only after the last separator, slash
    // or backslash: in /data/v1.2/noextension the dot belongs to the folder, so the extension is
    // appended instead of cutting the path at "v1". The "BAK-*" row shows that the same call also
    // yields a wildcard pattern for a document's backups.
    const struct {
        const char* name;
        const char* extension;
        const char* expected;
    } cases[] = {
        {"Tables.XML", "BAK-20240309170542", "Tables.BAK-20240309170542"},
        {"Tables.XML", "BAK-*", "Tables.BAK-*"},
        {"/data/Shop 2/Tables.XML", "BAK-1", "/data/Shop 2/Tables.BAK-1"},
        {"Tables_premigration_3.old.xml", "BAK-1", "Tables_premigration_3.old.BAK-1"},
        {"noextension", "BAK-1", "noextension.BAK-1"},
        {"/data/v1.2/noextension", "BAK-1", "/data/v1.2/noextension.BAK-1"},
        {"C:\\data\\v1.2\\noextension", "BAK-1", "C:\\data\\v1.2\\noextension.BAK-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProfileDocumentStore::ChangeFileExtension(QString::fromUtf8(c.name), QString::fromUtf8(c.extension)),
                  QString::fromUtf8(c.expected));
    }
}

TEST_F(DocumentStoreTest, ProfileFoldersKeepTheNameAsStoredAndStayInsideTheGlobalFolder)
{
    // The global folder ends in a slash, and so does a profile folder, which lets callers append a
    // file name directly.
    EXPECT_EQ(m_store->GlobalSettingsDir(), m_global);
    EXPECT_EQ(m_store->GetProfileSettingDir(QStringLiteral("Shop 2")), m_global + QStringLiteral("Shop 2/"));
    EXPECT_EQ(m_store->GetProfileSettingDir(QStringLiteral("default")), m_global + QStringLiteral("default/"));
    // A separate store is asked for the other spelling, so the answer cannot depend on the earlier
    // call for "default". The case of the name is kept in both.
    EXPECT_EQ(makeStore()->GetProfileSettingDir(QStringLiteral("Default")), m_global + QStringLiteral("Default/"));
    // The limit is inclusive: a name of exactly kMaxProfileNameLength characters passes, and the
    // last bad name below is one character longer.
    const QString longest(ProfileDocumentStore::kMaxProfileNameLength, QLatin1Char('x'));
    EXPECT_EQ(m_store->GetProfileSettingDir(longest), m_global + longest + QLatin1Char('/'));
    // A profile name must be a single folder level. Empty names, the two dot names, both kinds of
    // separator and control characters raise instead of being cleaned up, since a changed name
    // could land in another profile's folder. The null character is added as a QChar so that the
    // string continues after it.
    for (const QString& bad : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../Elsewhere"),
                               QStringLiteral("Shop/2"), QStringLiteral("Shop\\2"), QStringLiteral("Shop\n2"),
                               QStringLiteral("Shop") + QChar(0) + QStringLiteral("2"), longest + QLatin1Char('x')}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_THROW(m_store->GetProfileSettingDir(bad), EInOutError);
    }
}

TEST_F(DocumentStoreTest, StartsInTheDefaultProfileFolder)
{
    // The global folder is passed here without its trailing slash, and the store has to add it. No
    // settings folder is set, so the constructor alone must choose "Default".
    const ProfileDocumentStore store(m_global.chopped(1), {}, {});
    EXPECT_EQ(store.GlobalSettingsDir(), m_global);
    EXPECT_EQ(store.SettingsDir(), m_global + QStringLiteral("Default/"));
}

TEST_F(DocumentStoreTest, NamesWithAFolderAreTakenAsGiven)
{
    const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    // A bare name is resolved against the profile or the global folder depending on the flag. A
    // name that has a folder ignores the flag, and backslashes in it become slashes.
    const struct {
        QString name;
        bool profileSpecific;
        QString expected;
    } cases[] = {
        {QStringLiteral("Tables.XML"), true, profileFile()},
        {QStringLiteral("Profiles.XML"), false, m_global + QStringLiteral("Profiles.XML")},
        {elsewhere + QStringLiteral("/Credentials.xml"), true, elsewhere + QStringLiteral("/Credentials.xml")},
        {QString(elsewhere).replace(QLatin1Char('/'), QLatin1Char('\\')) + QStringLiteral("\\Credentials.xml"), false,
         elsewhere + QStringLiteral("/Credentials.xml")},
    };
    // The saved value is the name itself, so reading a wrong file would show. The last two cases
    // share one target file but differ in spelling, so the last check passes only if the second
    // save really replaced the first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(m_store->documentPath(c.name, c.profileSpecific), c.expected);
        m_store->SaveXML(documentWith(c.name), c.profileSpecific, false, c.name);
        EXPECT_EQ(valueIn(c.expected), c.name);
        QDomDocument loaded;
        ASSERT_TRUE(m_store->LoadXmlFromFile(loaded, QStringLiteral("Test"), c.name, c.profileSpecific, true));
        EXPECT_EQ(XMLAttribAsStringLiteral(loaded.documentElement(), QStringLiteral("VALUE"), QString()), c.name);
    }
}

TEST_F(DocumentStoreTest, LoadLogsTheFileAndLeavesTheDocumentWhenTheFileIsMissing)
{
    // The document starts with content because a failed load must leave the caller's document as
    // it was, not empty it.
    QDomDocument document = documentWith(QStringLiteral("kept"));
    EXPECT_FALSE(m_store->LoadXmlFromFile(document, QStringLiteral("Profile"), QStringLiteral("Profiles.XML"), false,
                                          true));
    EXPECT_EQ(XMLAttribAsStringLiteral(document.documentElement(), QStringLiteral("VALUE"), QString()), u"kept");
    // The single line is the announcement of the load. For this document a missing file adds no
    // error line after it.
    ASSERT_EQ(m_log.size(), 1);
    EXPECT_EQ(m_log[0].text, QStringLiteral("Loading Profile XML File: ") + m_global + QStringLiteral("Profiles.XML"));
    EXPECT_EQ(m_log[0].color, 0x800080u);
}

TEST_F(DocumentStoreTest, LoadReadsUtf8Text)
{
    // The two characters take two and three bytes in UTF-8, so decoding the file as a single-byte
    // encoding would give a longer, different text.
    test::writeFile(profileDir(), QStringLiteral("Tables.XML"),
                    QStringLiteral("<TABLES NAME=\"Caf\u00e9 \u20ac\"/>").toUtf8());
    QDomDocument document;
    ASSERT_TRUE(m_store->LoadXmlFromFile(document, QStringLiteral("Table"), QStringLiteral("Tables.XML"), true, true));
    EXPECT_EQ(XMLAttribAsStringLiteral(document.documentElement(), QStringLiteral("NAME"), QString()),
              QStringLiteral("Caf\u00e9 \u20ac"));
    m_store->SaveXML(document, true, false, QStringLiteral("Tables.XML"));
    // Compares raw bytes, so a save that wrote character references instead of the characters
    // would fail here even though it parses to the same value.
    EXPECT_TRUE(readBytes(profileFile()).contains(QStringLiteral("Caf\u00e9 \u20ac").toUtf8()));
}

// Files that do not give a document: each load fails with a logged reason, keeps the document
// it was given and leaves the file as it was.
TEST_F(DocumentStoreTest, BadFilesAreLoggedAndLeftAlone)
{
    // The rows fail for different reasons: broken markup, bytes that do not match the encoding, no
    // markup at all, nesting 200000 levels deep, and content the store refuses although it may be
    // well formed. The deep row must end in an ordinary failure, not in exhausted stack space. The
    // entity row must not yield a document that depends on another file.
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"malformed", "<TABLES><TABLE NAME=\"Item\"></TABLES>"},
        {"truncated", "<TABLES><TABLE NAME=\"Item\"><DEFINITION><PRIMARYTABLE>Ite"},
        {"not utf-8", "<TABLES NAME=\"Caf\xe9\"/>"},
        {"declared encoding it is not in", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><TABLES/>"},
        {"empty", ""},
        {"not xml", "VERSION=11"},
        {"nested without end", QByteArray("<A>").repeated(200000) + QByteArray("</A>").repeated(200000)},
        // Read once, it would be written back as "<?$ ?>", which no longer reads.
        {"instruction that would not read back", "<TABLES><?$?></TABLES>"},
        {"external entity", "<!DOCTYPE TABLES [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><TABLES>&e;</TABLES>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The red lines are counted exactly below, so lines from the previous case have to go
        // first.
        m_log.clear();
        test::writeFile(profileDir(), QStringLiteral("Tables.XML"), c.content);
        QDomDocument document = documentWith(QStringLiteral("kept"));
        EXPECT_FALSE(
            m_store->LoadXmlFromFile(document, QStringLiteral("Table"), QStringLiteral("Tables.XML"), true, true));
        EXPECT_EQ(XMLAttribAsStringLiteral(document.documentElement(), QStringLiteral("VALUE"), QString()), u"kept");
        // Two red lines are expected: a general one that tells the user what is wrong, and a
        // second that carries the path of the file.
        const QStringList red = redLines();
        ASSERT_EQ(red.size(), 2);
        EXPECT_EQ(red[0], QStringLiteral("FATAL ERROR: Table Definitions file is missing or corrupt!!!"));
        EXPECT_TRUE(red[1].contains(profileFile())) << red[1].toStdString();
        EXPECT_EQ(readBytes(profileFile()), c.content);

        // The same bad file is loaded again as another kind of document and with the last argument
        // false. The load still fails, but no red line may appear.
        m_log.clear();
        EXPECT_FALSE(m_store->LoadXmlFromFile(document, QStringLiteral("StoreAccount"), QStringLiteral("Tables.XML"),
                                              true, false));
        EXPECT_TRUE(redLines().isEmpty());
    }
    // Checked once after the loop: none of the failed loads may have set the bad file aside under
    // another name or made a backup of it.
    EXPECT_EQ(profileEntries(), QStringList{QStringLiteral("Tables.XML")});
}

TEST_F(DocumentStoreTest, AFolderInPlaceOfTheFileIsAnError)
{
    // Creates a directory under the document's own name. The path exists, so this must count as an
    // unreadable file with both red lines, not as a document still to be fetched from the global
    // folder.
    QDir().mkpath(profileFile());
    QDomDocument document;
    EXPECT_FALSE(m_store->LoadXmlFromFile(document, QStringLiteral("Table"), QStringLiteral("Tables.XML"), true, true));
    EXPECT_EQ(redLines().size(), 2);
    EXPECT_TRUE(document.isNull());
}

TEST_F(DocumentStoreTest, HugeValuesSurviveLoadAndSave)
{
    // A single attribute of 4194304 characters. It has to pass the check that reads a saved
    // document back as well as the load itself.
    const QString huge(4 * 1024 * 1024, QLatin1Char('x'));
    m_store->SaveXML(documentWith(huge), true, false, QStringLiteral("Tables.XML"));
    QDomDocument document;
    ASSERT_TRUE(m_store->LoadXmlFromFile(document, QStringLiteral("Table"), QStringLiteral("Tables.XML"), true, true));
    EXPECT_EQ(XMLAttribAsStringLiteral(document.documentElement(), QStringLiteral("VALUE"), QString()), huge);
}

TEST_F(DocumentStoreTest, AGlobalDocumentMovesIntoTheProfileOnItsFirstProfileLoad)
{
    test::writeFile(m_global, QStringLiteral("Tables.XML"), "<TABLES VALUE=\"global\"/>");
    QDomDocument document;
    ASSERT_TRUE(m_store->LoadXmlFromFile(document, QStringLiteral("Table"), QStringLiteral("Tables.XML"), true, true));
    EXPECT_EQ(XMLAttribAsStringLiteral(document.documentElement(), QStringLiteral("VALUE"), QString()), u"global");
    // The document is moved, not copied. A global file left behind could be picked up by the next
    // profile.
    EXPECT_FALSE(QFileInfo::exists(m_global + QStringLiteral("Tables.XML")));
    EXPECT_EQ(valueIn(profileFile()), u"global");
    EXPECT_EQ(m_debugLines,
              QStringList{profileFile() + QStringLiteral(" -> migrating profile Tables.XML XML document")});
    // The announced path is that of the profile, although the content came from the global folder,
    // because the move happens before the file is read.
    EXPECT_EQ(m_log.at(0).text, QStringLiteral("Loading Table XML File: ") + profileFile());

    // The profile's own copy wins from then on.
    test::writeFile(m_global, QStringLiteral("Tables.XML"), "<TABLES VALUE=\"newer global\"/>");
    // Emptied so that the check at the end sees the second load alone. No debug line there means
    // that no migration ran, and the value shows that the newer global file was not read.
    m_debugLines.clear();
    ASSERT_TRUE(m_store->LoadXmlFromFile(document, QStringLiteral("Table"), QStringLiteral("Tables.XML"), true, true));
    EXPECT_EQ(XMLAttribAsStringLiteral(document.documentElement(), QStringLiteral("VALUE"), QString()), u"global");
    EXPECT_TRUE(m_debugLines.isEmpty());
}

TEST_F(DocumentStoreTest, AProfileDocumentFoundNowhereIsReported)
{
    QDomDocument document;
    // A decoy in another profile's folder. The fallback is the global folder itself, so the
    // Default profile's copy must not be used.
    test::writeFile(m_global + QStringLiteral("Default/"), QStringLiteral("Tables.XML"), "<TABLES/>");
    EXPECT_FALSE(m_store->LoadXmlFromFile(document, QStringLiteral("Table"), QStringLiteral("Tables.XML"), true, true));
    EXPECT_EQ(m_debugLines,
              QStringList{profileFile() + QStringLiteral(" -> profile Tables.XML document does not exist!")});
    EXPECT_EQ(m_log.at(0).text, QStringLiteral("Loading Table XML File: ") + profileFile());

    m_debugLines.clear();
    m_log.clear();
    // A different document takes a different route when it is found nowhere: its debug line names
    // the global folder too, and the path announced in the log is the global one.
    EXPECT_FALSE(m_store->LoadXmlFromFile(document, QStringLiteral("StoreAccount"), QStringLiteral("StoreConfig.XML"),
                                          true, false));
    ASSERT_EQ(m_debugLines.size(), 1);
    // The beginning and end of the line are checked separately, which leaves the text between them
    // free.
    EXPECT_TRUE(m_debugLines[0].startsWith(profileFile(QStringLiteral("StoreConfig.XML")) +
                                           QStringLiteral(" profile copy did not exist. neither does global!")));
    EXPECT_TRUE(m_debugLines[0].endsWith(QStringLiteral("Global Dir is: ") + m_global));
    EXPECT_EQ(m_log.at(0).text,
              QStringLiteral("Loading StoreAccount XML File: ") + m_global + QStringLiteral("StoreConfig.XML"));
    EXPECT_TRUE(document.isNull());
}

TEST_F(DocumentStoreTest, FirstSaveOfANewFileTouchesNoBackup)
{
    // These backups belong to another document. Saving Tables.XML may neither remove them nor
    // count them as its own.
    for (int i = 0; i < 3; ++i)
        test::writeFile(profileDir(), QStringLiteral("Other.BAK-2020010100000%1").arg(i), "other");
    useFixedClock();
    // A backup is asked for, but there is no earlier Tables.XML to keep, so none may appear.
    m_store->SaveXML(documentWith(QStringLiteral("first")), true, true, QStringLiteral("Tables.XML"));
    EXPECT_EQ(valueIn(profileFile()), u"first");
    EXPECT_EQ(profileEntries(),
              (QStringList{QStringLiteral("Other.BAK-20200101000000"), QStringLiteral("Other.BAK-20200101000001"),
                           QStringLiteral("Other.BAK-20200101000002"), QStringLiteral("Tables.XML")}));
}

TEST_F(DocumentStoreTest, BackupKeepsThePreviousFileUnderItsTimestamp)
{
    useFixedClock();
    m_store->SaveXML(documentWith(QStringLiteral("first")), true, false, QStringLiteral("Tables.XML"));
    // Kept for the last check of the test: if the first two saves gave equal bytes, comparing the
    // backup with the second would prove nothing.
    const QByteArray first = readBytes(profileFile());

    m_store->SaveXML(documentWith(QStringLiteral("second")), true, false, QStringLiteral("Tables.XML"));
    EXPECT_EQ(profileEntries(), QStringList{QStringLiteral("Tables.XML")});  // no backup asked for

    const QByteArray second = readBytes(profileFile());
    m_store->SaveXML(documentWith(QStringLiteral("third")), true, true, QStringLiteral("Tables.XML"));
    EXPECT_EQ(profileEntries(), (QStringList{backupName(), QStringLiteral("Tables.XML")}));
    // The backup holds the bytes that were in the file just before the save, so "second" and not
    // "third".
    EXPECT_EQ(readBytes(profileDir() + backupName()), second);
    EXPECT_EQ(valueIn(profileFile()), u"third");

    // A second save in the same second keeps the state from before the first.
    m_store->SaveXML(documentWith(QStringLiteral("fourth")), true, true, QStringLiteral("Tables.XML"));
    // The clock stands still, so this save wants a backup name that is already taken. The existing
    // backup wins, and "third" is overwritten without a copy of its own.
    EXPECT_EQ(readBytes(profileDir() + backupName()), second);
    EXPECT_EQ(valueIn(profileFile()), u"fourth");
    EXPECT_NE(first, second);
}

TEST_F(DocumentStoreTest, BackupsOfADocumentInTheGlobalFolderLieBesideIt)
{
    // The first save finds no file and makes no backup, and the second keeps "old". The stamp is
    // 2023-12-31 23:59:59 run together, and the backup goes into the folder of the document, not
    // into the profile.
    useFixedClock(QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59)));
    m_store->SaveXML(documentWith(QStringLiteral("old")), false, true, QStringLiteral("Profiles.XML"));
    m_store->SaveXML(documentWith(QStringLiteral("new")), false, true, QStringLiteral("Profiles.XML"));
    EXPECT_EQ(valueIn(m_global + QStringLiteral("Profiles.BAK-20231231235959")), u"old");
    EXPECT_EQ(valueIn(m_global + QStringLiteral("Profiles.XML")), u"new");
}

// 60 old backups: the oldest beyond 50 go whenever the file exists, and a backup adds the 51st.
class BackupPruningTest : public DocumentStoreTest, public ::testing::WithParamInterface<bool> {};

TEST_P(BackupPruningTest, KeepsTheNewestFifty)
{
    const bool backup = GetParam();
    // Pruning depends on the document already existing, so it is saved once before the old backups
    // are laid out.
    m_store->SaveXML(documentWith(QStringLiteral("current")), true, false, QStringLiteral("Tables.XML"));
    QStringList old;
    for (int i = 0; i < 60; ++i) {
        // Mixed case: the names compare without regard to case, as on the system they come from.
        const QString prefix = i % 3 == 0 ? QStringLiteral("tables.bak-") : QStringLiteral("Tables.BAK-");
        // The running number is padded to four digits, so that order by name is also order by age.
        old.append(prefix + QStringLiteral("202001%1120000").arg(i + 1, 4, 10, QLatin1Char('0')));
        test::writeFile(profileDir(), old.last(), "old");
    }
    // Its stamp is older than all the others, so a pruning that matched backups of other documents
    // would remove it first.
    test::writeFile(profileDir(), QStringLiteral("StoreConfig.BAK-20000101000000"), "other file");
    useFixedClock();
    m_store->SaveXML(documentWith(QStringLiteral("new")), true, backup, QStringLiteral("Tables.XML"));

    // The list runs from oldest to newest, so skipping 10 of 60 leaves the 50 to be kept. A
    // case-sensitive order would put the capital "T" names before the small ones and drop the
    // wrong files.
    QStringList expected = old.mid(10);
    if (backup)
        expected.append(backupName());
    expected.append({QStringLiteral("StoreConfig.BAK-20000101000000"), QStringLiteral("Tables.XML")});
    QStringList entries = profileEntries();
    // Both lists are sorted by the same rule, because the folder listing need not order mixed-case
    // names as the expected list does.
    const auto byLowerName = [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); };
    std::sort(entries.begin(), entries.end(), byLowerName);
    std::sort(expected.begin(), expected.end(), byLowerName);
    EXPECT_EQ(entries, expected);
    // Two entries are not backups of this document: Tables.XML and the backup of StoreConfig. With
    // a backup that is 53 - 2 = 51, without one 52 - 2 = 50.
    EXPECT_EQ(entries.size() - 2, backup ? 51 : 50);
}

INSTANTIATE_TEST_SUITE_P(Backup, BackupPruningTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Names the two runs in the test report, which would otherwise just
                             // be numbered.
                             return std::string(info.param ? "WithBackup" : "WithoutBackup");
                         });

TEST_F(DocumentStoreTest, AStaleNewFileIsReplacedAndRemoved)
{
    // Leftover of an interrupted save under the name the store writes to before renaming. It lacks
    // its closing characters, so a save that reused or appended to it could not give a readable
    // document.
    test::writeFile(profileDir(), QStringLiteral("Tables.XML~new"), "<TABLES VALUE=\"from a crash\"");
    m_store->SaveXML(documentWith(QStringLiteral("saved")), true, true, QStringLiteral("Tables.XML"));
    EXPECT_EQ(valueIn(profileFile()), u"saved");
    EXPECT_EQ(profileEntries(), QStringList{QStringLiteral("Tables.XML")});
}

TEST_F(DocumentStoreTest, NullOrEmptyDocumentsWriteNothing)
{
    // A null document is skipped silently, without an exception. The rootless one below raises
    // instead.
    m_store->SaveXML(QDomDocument(), true, true, QStringLiteral("Tables.XML"));
    EXPECT_TRUE(profileEntries().isEmpty());

    test::writeFile(profileDir(), QStringLiteral("Tables.XML"), "<TABLES/>");
    // The comment node makes the document non-null while it still has no root element, which
    // separates this case from the one above.
    QDomDocument rootless;
    rootless.appendChild(rootless.createComment(QStringLiteral("no root")));
    // Caught by hand instead of with EXPECT_THROW because the message has to name the file.
    try {
        m_store->SaveXML(rootless, true, true, QStringLiteral("Tables.XML"));
        ADD_FAILURE() << "a document without a root was saved";
    } catch (const EInOutError& e) {
        EXPECT_TRUE(e.message().contains(profileFile())) << e.message().toStdString();
    }
    EXPECT_EQ(readBytes(profileFile()), QByteArray("<TABLES/>"));
    // A backup was asked for, yet none exists: the document is rejected before the old file is
    // touched.
    EXPECT_EQ(profileEntries(), QStringList{QStringLiteral("Tables.XML")});
}

TEST_F(DocumentStoreTest, SaveNormalisesTheDocument)
{
    // Two neighbouring text nodes would come back from a file as one. The save joins them
    // beforehand, so the document in memory matches what a later load gives.
    QDomDocument document = documentWith(QStringLiteral("x"));
    QDomElement inner =
        document.documentElement().appendChild(document.createElement(QStringLiteral("TABLE"))).toElement();
    inner.appendChild(document.createTextNode(QStringLiteral("one ")));
    inner.appendChild(document.createTextNode(QStringLiteral("text")));
    m_store->SaveXML(document, true, false, QStringLiteral("Tables.XML"));
    // The element is a handle into the caller's document, so this shows that the save changes the
    // document passed to it and not a private copy.
    EXPECT_EQ(inner.childNodes().count(), 1);
    EXPECT_EQ(GetElementContent(parseXmlBytes(readBytes(profileFile()), QString()).documentElement(), QString()),
              u"one text");
}

// Qt's own normalising merges text into a CDATA section before it, where "]]>" would end the
// section early.
TEST_F(DocumentStoreTest, SaveKeepsCDataSectionsApartFromTheTextBesideThem)
{
    // Parsed, the filter holds a CDATA section "a < 1" followed by the text "]]> b". Merged into
    // one section they would be written as <![CDATA[a < 1]]> b]]>, where the section ends after
    // the 1.
    QDomDocument document = parseXmlBytes("<TABLES><FILTER><![CDATA[a < 1]]>]]&gt; b</FILTER></TABLES>", QString());
    m_store->SaveXML(document, true, false, QStringLiteral("Tables.XML"));
    const QDomElement saved = parseXmlBytes(readBytes(profileFile()), QString())
                                  .documentElement()
                                  .firstChildElement(QStringLiteral("FILTER"));
    // The joined text alone would also match if the section had become plain text, so the node
    // type is checked as well.
    EXPECT_EQ(saved.text(), u"a < 1]]> b");
    EXPECT_TRUE(saved.firstChild().isCDATASection());
}

// An old installation may have left its documents readable by everyone; a hard-linked backup
// shares the mode of the file it keeps.
TEST_F(DocumentStoreTest, DocumentsAndTheirBackupsAreReadableByTheOwnerOnly)
{
    useFixedClock();
    const struct {
        const char* name;
        bool profileSpecific;
    } documents[] = {{"Tables.XML", true}, {"StoreConfig.XML", true}, {"Profiles.XML", false}};
    for (const auto& d : documents) {
        const QString name = QString::fromLatin1(d.name);
        const QString path = m_store->documentPath(name, d.profileSpecific);
        test::writeFile(QFileInfo(path).path(), name, "<TABLES VALUE=\"old\"/>");
        // Set explicitly, so that the starting mode does not depend on the umask of the test run.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        m_store->SaveXML(documentWith(QStringLiteral("new")), d.profileSpecific, true, name);
    }
    QStringList files;
    for (const QString& folder : {m_global, profileDir()}) {
        for (const QString& name : QDir(folder).entryList(QDir::Files))
            files.append(folder + name);
    }
    // Three documents with one backup each. The exact count keeps the loop below from passing
    // because a backup was not made.
    ASSERT_EQ(files.size(), 6) << files.join(u' ').toStdString();
    for (const QString& path : files) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        // The mask drops the file type bits. Backups are checked too, so it is not enough for the
        // new file to be created with a tight mode: the old file must lose its wide one as well.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << path.toStdString();
    }
}

TEST_F(DocumentStoreTest, StoreConfigIsSavedInTheProfileWithoutBackup)
{
    // Saved twice because a first save has nothing to back up. Only the second could reveal a
    // backup.
    m_store->SaveStoreConfigFile(documentWith(QStringLiteral("one")));
    m_store->SaveStoreConfigFile(documentWith(QStringLiteral("two")));
    EXPECT_EQ(valueIn(profileFile(QStringLiteral("StoreConfig.XML"))), u"two");
    EXPECT_EQ(profileEntries(), QStringList{QStringLiteral("StoreConfig.XML")});
}

// Each way a save can fail: it raises naming the file and the reason, the file and its
// backups stay as they were, no "~new" file is left, and the next good save works.
struct SaveFault {
    // Becomes part of the test's name, so it may hold only letters and digits.
    const char* name;
    // Replaces one step and leaves the others as they are. It is a plain function pointer, so the
    // lambdas given here cannot capture anything.
    void (*inject)(FileSteps&);
    // Text that the exception's message must contain besides the path.
    const char* reason;
};

class FailedDocumentSaveTest : public DocumentStoreTest, public ::testing::WithParamInterface<SaveFault> {};

TEST_P(FailedDocumentSaveTest, LeavesTheFileAndNoNewFile)
{
    useFixedClock();
    m_store->SaveXML(documentWith(QStringLiteral("old")), true, false, QStringLiteral("Tables.XML"));
    // An older backup, there to show that a failed save does not alter or remove backups.
    test::writeFile(profileDir(), QStringLiteral("Tables.BAK-20240101000000"), "earlier backup");
    const QByteArray file = readBytes(profileFile());

    FileSteps steps;
    GetParam().inject(steps);
    // A second store over the same folder with the same fixed time. The fixture's own store keeps
    // its working steps for the good save at the end.
    const auto faulty = makeStore(steps, [] { return QDateTime(QDate(2024, 3, 9), QTime(17, 5, 42)); });
    try {
        faulty->SaveXML(documentWith(QStringLiteral("new")), true, true, QStringLiteral("Tables.XML"));
        ADD_FAILURE() << "the save reported success";
    } catch (const EInOutError& e) {
        EXPECT_TRUE(e.message().contains(profileFile())) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(GetParam().reason))) << e.message().toStdString();
    }
    EXPECT_EQ(readBytes(profileFile()), file);
    EXPECT_EQ(readBytes(profileDir() + QStringLiteral("Tables.BAK-20240101000000")), QByteArray("earlier backup"));
    EXPECT_FALSE(QFileInfo::exists(profileFile(QStringLiteral("Tables.XML~new"))));
    // The failed save may leave a backup behind, as when the rename fails after the copy was made,
    // but no other kind of file.
    const QStringList entries = profileEntries();
    for (const QString& entry : entries)
        EXPECT_TRUE(entry == u"Tables.XML" || entry.startsWith(u"Tables.BAK-")) << entry.toStdString();
    // A backup taken before a failed rename holds the file as it still is.
    if (entries.contains(backupName())) {
        EXPECT_EQ(readBytes(profileDir() + backupName()), file);
    }

    // If the failed save already made the backup, this one finds the name taken and keeps it. Both
    // routes end with the same bytes, because the file had not changed in between.
    m_store->SaveXML(documentWith(QStringLiteral("new")), true, true, QStringLiteral("Tables.XML"));
    EXPECT_EQ(valueIn(profileFile()), u"new");
    EXPECT_EQ(readBytes(profileDir() + backupName()), file);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailedDocumentSaveTest,
    ::testing::Values(
        SaveFault{"WriteFails",
                  [](FileSteps& s) {
                      // Fails before anything is written, so there is no new file to clean up.
                      s.write = [](const QString&, const QByteArray&, QString* error) {
                          *error = QStringLiteral("disk full");
                          return false;
                      };
                  },
                  "disk full"},
        SaveFault{"WriteStopsHalfWay",
                  [](FileSteps& s) {
                      // Leaves half of the document in the new file, which the store then has to
                      // remove. The error is set after the real write, so that the test's reason
                      // is the one reported.
                      s.write = [](const QString& path, const QByteArray& content, QString* error) {
                          writeFileDurably(path, content.left(content.size() / 2), error);
                          *error = QStringLiteral("device removed");
                          return false;
                      };
                  },
                  "device removed"},
        SaveFault{"WrittenFileDoesNotReadBack",
                  [](FileSteps& s) {
                      // The write reports success, but a second root element makes the file
                      // ill-formed. Reading the new file back is what has to catch it.
                      s.write = [](const QString& path, const QByteArray& content, QString* error) {
                          return writeFileDurably(path, content + "<SECONDROOT/>", error);
                      };
                  },
                  "the document written does not read back"},
        SaveFault{"BackupFails",
                  [](FileSteps& s) {
                      // Without a backup the save must stop, since the rename would replace the
                      // sole copy of the old state.
                      s.keepCopy = [](const QString&, const QString&, QString* error) {
                          *error = QStringLiteral("quota exceeded");
                          return false;
                      };
                  },
                  "quota exceeded"},
        SaveFault{"RenameFails",
                  [](FileSteps& s) {
                      // The last step: the new file is complete and the backup may already exist,
                      // yet the old file must still be in place.
                      s.rename = [](const QString&, const QString&, QString* error) {
                          *error = QStringLiteral("access denied");
                          return false;
                      };
                  },
                  "access denied"}),
    [](const ::testing::TestParamInfo<SaveFault>& info) { return std::string(info.param.name); });

// The DOM writes what it was given, including what no reader takes back; such a save fails
// and the file stays loadable.
TEST_F(DocumentStoreTest, ADocumentThatWouldNotReadBackIsNotSaved)
{
    m_store->SaveXML(documentWith(QStringLiteral("old")), true, false, QStringLiteral("Tables.XML"));
    const QByteArray file = readBytes(profileFile());
    // Both nodes can be built in memory but not read again: XML 1.0 does not allow the character
    // U+0001, and "$" is no valid instruction name. The string literal is split after \x01 because
    // the b would otherwise count as a further hex digit. The node is made by the document that
    // receives it.
    const struct {
        const char* name;
        QDomNode (*make)(QDomDocument&);
    } cases[] = {
        {"control character in a text",
         [](QDomDocument& d) -> QDomNode { return d.createTextNode(QStringLiteral("a\x01" "b")); }},
        {"instruction without a name", [](QDomDocument& d) -> QDomNode {
             return d.createProcessingInstruction(QStringLiteral("$"), QString());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDomDocument document = documentWith(QStringLiteral("new"));
        document.documentElement().appendChild(c.make(document));
        try {
            m_store->SaveXML(document, true, true, QStringLiteral("Tables.XML"));
            ADD_FAILURE() << "a document that does not read back was saved";
        } catch (const EInOutError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("does not read back"))) << e.message().toStdString();
        }
        EXPECT_EQ(readBytes(profileFile()), file);
        // No backup, although one was asked for: the written file is read back before the backup
        // is made.
        EXPECT_EQ(profileEntries(), QStringList{QStringLiteral("Tables.XML")});
    }
}

TEST_F(DocumentStoreTest, ABlockedNewFileNameFailsTheSave)
{
    m_store->SaveXML(documentWith(QStringLiteral("old")), true, false, QStringLiteral("Tables.XML"));
    const QByteArray file = readBytes(profileFile());
    // A directory under the name of the new file cannot be opened for writing. The save has to
    // fail without removing it, and before making a backup.
    ASSERT_TRUE(QDir().mkpath(profileFile(QStringLiteral("Tables.XML~new"))));
    EXPECT_THROW(m_store->SaveXML(documentWith(QStringLiteral("new")), true, true, QStringLiteral("Tables.XML")),
                 EInOutError);
    EXPECT_EQ(readBytes(profileFile()), file);
    EXPECT_EQ(profileEntries(), (QStringList{QStringLiteral("Tables.XML"), QStringLiteral("Tables.XML~new")}));
}

TEST_F(DocumentStoreTest, AMissingFolderFailsTheSave)
{
    // Neither computing the folder nor setting it creates it, and the save must not either. A
    // folder made on the fly would look like a new profile.
    m_store->setSettingsDir(m_store->GetProfileSettingDir(QStringLiteral("Never Created")));
    EXPECT_THROW(m_store->SaveXML(documentWith(QStringLiteral("x")), true, false, QStringLiteral("Tables.XML")),
                 EInOutError);
    EXPECT_FALSE(QFileInfo::exists(m_global + QStringLiteral("Never Created")));
}

}  // namespace
}  // namespace qmx

/*
 * Checks the import of an encrypted credentials file into one profile of the profile list, from
 * choosing the profile to saving and loading it. Files are built in two layers: an inner document
 * in the ANSI code page is encrypted by the openssl program, and the Base64 result becomes the
 * text of an outer UTF-8 document. The fixture's hooks append to one event list, so tests can
 * check which steps ran and in which order. Refusals are checked against a snapshot of the
 * profiles taken before the import. The later tests call the decryption and the attribute update
 * directly, without the fixture.
 */
#include "config/credentials_import.h"

#include "common/keys.h"
#include "common/xml_helpers.h"
#include "config/credentials_file.h"
#include "config/profile_document_store.h"
#include "foundation/crypto.h"
#include "platform/ansi_codec.h"
#include "platform/exception.h"
#include "platform/qt_printers.h"
#include "support/recording_prompts.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace qmx {
namespace {

// AES-128 takes a key and an IV of 16 bytes each, hence the 32 hex digits in both constants.
const QByteArray kFileKey = QByteArray::fromHex("8a1f03c4e5b6a7980011223344556677");
const QByteArray kFileIV = QByteArray::fromHex("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
// The import under test gets this as its clock, so expiry times can be placed exactly a second
// before or on the limit.
constexpr qint64 kNow = 1'700'000'000;

// The settings hold Base64 text, while openssl is given the same bytes as hex. Both forms come
// from the same constants, so the two sides cannot drift apart.
Keys testKeys()
{
    return Keys({{Keys::CredentialsFileKey, QString::fromLatin1(kFileKey.toBase64())},
                 {Keys::CredentialsFileIV, QString::fromLatin1(kFileIV.toBase64())}});
}

// What the producer of credentials files does:
//   openssl enc -aes-128-cbc -K <hex of key> -iv <hex of iv> -base64 -A
// over the inner document; -nopad leaves the padding to the caller.
QString opensslEncrypt(const QByteArray& plaintext, const QByteArray& key = kFileKey, bool noPadding = false)
{
    QStringList arguments{QStringLiteral("enc"), QStringLiteral("-aes-128-cbc"),
                          QStringLiteral("-K"),  QString::fromLatin1(key.toHex()),
                          QStringLiteral("-iv"), QString::fromLatin1(kFileIV.toHex()),
                          QStringLiteral("-base64"), QStringLiteral("-A")};
    // Without openssl's own padding the plaintext must already be a whole number of 16-byte
    // blocks, or the command fails.
    if (noPadding)
        arguments.append(QStringLiteral("-nopad"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), arguments);
    // The tests need an openssl program on the path. If there is none, the running test is marked
    // as failed and goes on with a null string.
    if (!openssl.waitForStarted()) {
        ADD_FAILURE() << "cannot run openssl: " << openssl.errorString().toStdString();
        return {};
    }
    openssl.write(plaintext);
    // openssl reads its input up to the end, so the channel has to be closed before waiting.
    // Otherwise the process would not finish and the wait would run into its timeout.
    openssl.closeWriteChannel();
    openssl.waitForFinished();
    EXPECT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    return QString::fromLatin1(openssl.readAllStandardOutput()).trimmed();
}

// A null expires leaves the EXPIRES value out altogether, while an empty but non-null string would
// write the element without text.
QByteArray innerDocument(const QString& expires, const QString& password = QStringLiteral("pässwörd"))
{
    QString text = QStringLiteral("<CREDENTIALS>");
    if (!expires.isNull())
        text += QStringLiteral("<VALUE NAME=\"EXPIRES\">%1</VALUE>").arg(expires);
    // The name "username" is in lower case here, yet the import tests expect its value in the
    // profile's USERNAME attribute, so the lookup has to ignore case.
    text += QStringLiteral("<VALUE NAME=\"username\">anna</VALUE>"
                           "<VALUE NAME=\"PASSWORD\">%1</VALUE>"
                           "<VALUE NAME=\"DOMAIN\">https://Shop.Example.com/</VALUE>"
                           "</CREDENTIALS>")
                .arg(password);
    // The inner layer is in the ANSI code page, unlike the UTF-8 outer one. The umlauts in the
    // default password make a mix-up of the two visible.
    return toAnsi(text);
}

QByteArray outerDocument(const QString& encrypted, const QString& id = QStringLiteral("acc-7"))
{
    // A null id drops the whole attribute, which is a different case from an empty ID.
    const QString idAttribute = id.isNull() ? QString() : QStringLiteral(" ID=\"%1\"").arg(id);
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QMXCREDENTIALS%1>%2</QMXCREDENTIALS>")
        .arg(idAttribute, encrypted)
        .toUtf8();
}

// A global settings folder with Profiles.XML, a credentials file beside it and every hook
// recorded; the profile dialog answers with the profile named in m_answer.
class CredentialsImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The log callbacks do nothing, since these tests judge the import by its prompts, events
        // and files.
        m_store = std::make_unique<ProfileDocumentStore>(
            m_dir.filePath(QStringLiteral("Qmx Sync")), [](const QString&, quint32) {}, [](const QString&) {});
        QDir().mkpath(m_store->GlobalSettingsDir());
        setProfiles(R"(<PROFILES CURRENT="Default"><PROFILE NAME="Default"/><PROFILE NAME="Shop2" ID="ACC-7"/>
                       <PROFILE NAME="Other" ID="B-1" URL="old.example.com"/></PROFILES>)");
    }

    // Replaces the whole document, so elements fetched earlier still belong to the old one and
    // have to be looked up again.
    void setProfiles(const char* text)
    {
        m_profiles = parseWideStringXML(QString::fromUtf8(text), QStringLiteral("profiles"));
    }
    // The elements are handles to the nodes of m_profiles, not copies, so a change made through
    // one of them shows in the document.
    QList<QDomElement> profileElements() const
    {
        QList<QDomElement> profiles;
        for (QDomElement p = m_profiles.documentElement().firstChildElement(); !p.isNull(); p = p.nextSiblingElement())
            profiles.append(p);
        return profiles;
    }
    // Gives a null element when no profile has the name. The chooseProfile hook passes that on as
    // a cancelled dialog.
    QDomElement profileNamed(const QString& name) const
    {
        for (const QDomElement& p : profileElements()) {
            if (p.attribute(QStringLiteral("NAME")) == name)
                return p;
        }
        return {};
    }
    // The file name is appended directly, so this relies on GlobalSettingsDir() ending in a
    // separator.
    QString profilesPath() const { return m_store->GlobalSettingsDir() + QStringLiteral("Profiles.XML"); }

    QString writeCredentials(const QByteArray& content)
    {
        return qmx::test::writeFile(m_dir.path(), QStringLiteral("incoming/shop.credentials"), content);
    }
    // Expires exactly at kNow, the last second that is still accepted, and carries the ID "acc-7",
    // which the default profile list holds as "ACC-7".
    QString validFile()
    {
        return writeCredentials(outerDocument(opensslEncrypt(innerDocument(QString::number(kNow)))));
    }

    // The hooks capture the fixture and read its members when they are called, so m_answer,
    // m_saveError and the two flags can be set at any time before ImportCredentials runs.
    CredentialsImport makeImport()
    {
        CredentialsImportHooks hooks;
        hooks.childDialogsOpen = [this] { return m_childDialogsOpen; };
        hooks.syncInProgress = [this] { return m_syncInProgress; };
        hooks.profileList = [this] { return m_profiles.documentElement(); };
        hooks.chooseProfile = [this](const QString& caption, const QStringList& entries) {
            m_events.append(QStringLiteral("ask"));
            m_askedCaption = caption;
            m_askedEntries = entries;
            return profileNamed(m_answer);
        };
        hooks.saveProfiles = [this] {
            // Recorded before the possible throw, so a failed save still leaves its "save" event
            // for the test to find.
            m_events.append(QStringLiteral("save"));
            if (!m_saveError.isEmpty())
                throw EInOutError(m_saveError);
            m_store->SaveXML(m_profiles, false, true, QStringLiteral("Profiles.XML"));
        };
        hooks.loadProfile = [this](const QString& name) {
            // The success message waits until the profile holding the credentials is loaded.
            EXPECT_TRUE(m_prompts.shown.isEmpty());
            m_events.append(QStringLiteral("load ") + name);
        };
        return CredentialsImport(m_prompts, *m_store, testKeys(), m_crypto, std::move(hooks), [] { return kNow; });
    }

    // Nothing was changed: the profiles as before, nothing saved, loaded or asked.
    void expectNothingChanged(const QString& profilesBefore) const
    {
        EXPECT_EQ(m_profiles.toString(), profilesBefore);
        EXPECT_TRUE(m_events.isEmpty()) << m_events.join(u", ").toStdString();
        // Holds only in tests that have not saved yet, because the folder is shared by all imports
        // within one test.
        EXPECT_FALSE(QFile::exists(profilesPath()));
    }

    QTemporaryDir m_dir;
    // Declared after m_dir, so the store is destroyed before its folder is removed.
    std::unique_ptr<ProfileDocumentStore> m_store;
    QDomDocument m_profiles;
    TQuillmartCrypto m_crypto{QStringLiteral("import test key text")};
    qmx::test::RecordingPrompts m_prompts;
    bool m_childDialogsOpen = false;
    bool m_syncInProgress = false;
    // Left null, it matches none of the named profiles, so the dialog counts as cancelled.
    QString m_answer;
    // When not empty, the save hook throws this text instead of writing the file.
    QString m_saveError;
    QStringList m_events;
    QString m_askedCaption;
    QStringList m_askedEntries;
};

TEST_F(CredentialsImportTest, AFileFromTheProducerIsImportedIntoItsProfile)
{
    EXPECT_TRUE(makeImport().ImportCredentials(validFile()));

    const QDomElement shop = profileNamed(QStringLiteral("Shop2"));
    EXPECT_EQ(shop.attribute(QStringLiteral("URL")), u"shop.example.com/store/");
    EXPECT_EQ(shop.attribute(QStringLiteral("USERNAME")), u"anna");
    const QString password = shop.attribute(QStringLiteral("PASSWORD"));
    // Comparing ciphertexts works only because encrypting the same text with the same key text
    // gives the same string each time. A random salt would break this check.
    EXPECT_EQ(password, m_crypto.EncryptString(QStringLiteral("pässwörd")));
    EXPECT_EQ(m_crypto.DecryptString(password), u"pässwörd");
    // Default has no ID and could take credentials itself, but the profile with the matching ID
    // goes first.
    EXPECT_FALSE(profileNamed(QStringLiteral("Default")).hasAttribute(QStringLiteral("URL")));

    // The profiles must be on disk before the profile is loaded, and the list also shows that no
    // dialog was asked.
    EXPECT_EQ(m_events, QStringList({QStringLiteral("save"), QStringLiteral("load Shop2")}));
    ASSERT_EQ(m_prompts.shown.size(), 1);
    EXPECT_EQ(m_prompts.shown[0].kind, PromptKind::Information);
    EXPECT_EQ(m_prompts.shown[0].caption, u"Credentials Imported!");
    EXPECT_EQ(m_prompts.shown[0].text, u"Sync Credentials imported successfully!");

    // On disk the password exists only in its encrypted form.
    QFile saved(profilesPath());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(saved.readAll());
    EXPECT_TRUE(text.contains(password)) << text.toStdString();
    EXPECT_FALSE(text.contains(u"pässwörd"));
}

// One profile list and file ID, with the profile that must end up holding the credentials and
// whether the user has to be asked.
struct SelectionCase {
    const char* name;
    const char* profiles;
    const char* fileId;  // null: the root has no ID
    const char* answer;  // the dialog's answer, null when it must not be asked
    const char* imported;
};

// GoogleTest finds this by the type's namespace and shows the case name instead of the struct's
// raw bytes.
void PrintTo(const SelectionCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProfileSelectionTest : public CredentialsImportTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(ProfileSelectionTest, TheFileGoesToTheSelectedOrChosenProfile)
{
    const SelectionCase& c = GetParam();
    setProfiles(c.profiles);
    // If the dialog is asked in a case that expects no question, the null answer cancels it and
    // the import returns false, so the test fails there too.
    m_answer = c.answer ? QString::fromUtf8(c.answer) : QString();
    const QString file = writeCredentials(outerDocument(opensslEncrypt(innerDocument(QString::number(kNow + 60))),
                                                        c.fileId ? QString::fromUtf8(c.fileId) : QString()));
    EXPECT_TRUE(makeImport().ImportCredentials(file));

    EXPECT_EQ(m_events.contains(QStringLiteral("ask")), c.answer != nullptr);
    if (c.answer) {
        EXPECT_EQ(m_askedCaption, u"Import Credentials : Select Profile");
        QStringList names;
        for (const QDomElement& p : profileElements())
            names.append(p.attribute(QStringLiteral("NAME")));
        // The dialog lists the names in document order, followed by one extra entry for a new
        // profile.
        EXPECT_EQ(m_askedEntries, names + QStringList{QStringLiteral("Create New Profile")});
    }
    const QString imported = QString::fromUtf8(c.imported);
    EXPECT_TRUE(m_events.contains(QStringLiteral("load ") + imported)) << m_events.join(u", ").toStdString();
    for (const QDomElement& p : profileElements()) {
        SCOPED_TRACE(p.attribute(QStringLiteral("NAME")).toStdString());
        // Compares two conditions, so it fails both when the intended profile lacks the user name
        // and when another profile has received it.
        EXPECT_EQ(p.attribute(QStringLiteral("USERNAME")) == u"anna", p.attribute(QStringLiteral("NAME")) == imported);
    }
}

// A single ID match wins, and ID letters are compared without case. With no match, or no ID in the
// file, a single uninitialised profile is taken, meaning one whose ID is absent or "?". With
// "acc-7" against Default without an ID and Shop2 with "X-9", nothing matches and Default is the
// only uninitialised one, so it is imported there. Two matches, two uninitialised profiles or none
// at all lead to the question.
INSTANTIATE_TEST_SUITE_P(
    Rules, ProfileSelectionTest,
    ::testing::Values(
        SelectionCase{"OneMatchAmongOthers",
                      R"(<PROFILES><PROFILE NAME="Default"/><PROFILE NAME="Shop2" ID="ACC-7"/>
                         <PROFILE NAME="B" ID="X"/></PROFILES>)",
                      "acc-7", nullptr, "Shop2"},
        SelectionCase{"NoMatchAndOneUninitialised",
                      R"(<PROFILES><PROFILE NAME="Default"/><PROFILE NAME="Shop2" ID="X-9"/></PROFILES>)", "acc-7",
                      nullptr, "Default"},
        SelectionCase{"QuestionMarkIsUninitialised",
                      R"(<PROFILES><PROFILE NAME="Shop2" ID="X-9"/><PROFILE NAME="New" ID="?"/></PROFILES>)", "acc-7",
                      nullptr, "New"},
        SelectionCase{"FileWithoutIdAndOneUninitialised",
                      R"(<PROFILES><PROFILE NAME="Default"/><PROFILE NAME="Shop2" ID="X-9"/></PROFILES>)", nullptr,
                      nullptr, "Default"},
        SelectionCase{"TwoMatchesAsk",
                      R"(<PROFILES><PROFILE NAME="A" ID="ACC-7"/><PROFILE NAME="B" ID="acc-7"/></PROFILES>)", "ACC-7",
                      "B", "B"},
        SelectionCase{"NoMatchAndTwoUninitialisedAsk",
                      R"(<PROFILES><PROFILE NAME="A"/><PROFILE NAME="B"/></PROFILES>)", "acc-7", "A", "A"},
        SelectionCase{"NoMatchAndNoUninitialisedAsk",
                      R"(<PROFILES><PROFILE NAME="A" ID="X-9"/></PROFILES>)", "acc-7", "A", "A"}),
    [](const ::testing::TestParamInfo<SelectionCase>& info) { return std::string(info.param.name); });

// Both profiles match, so the dialog is asked, and m_answer is still null, which cancels it. A
// cancelled choice gives false without any message.
TEST_F(CredentialsImportTest, CancellingTheProfileChoiceChangesNothing)
{
    setProfiles(R"(<PROFILES><PROFILE NAME="A" ID="ACC-7"/><PROFILE NAME="B" ID="ACC-7"/></PROFILES>)");
    const QString before = m_profiles.toString();
    EXPECT_FALSE(makeImport().ImportCredentials(validFile()));
    EXPECT_EQ(m_events, QStringList{QStringLiteral("ask")});
    EXPECT_EQ(m_profiles.toString(), before);
    EXPECT_TRUE(m_prompts.shown.isEmpty());
}

// The limit is inclusive: kNow - 1 is refused and kNow accepted. A missing or unreadable expiry
// counts as expired.
TEST_F(CredentialsImportTest, AnExpiredFileIsRefusedBeforeAnyProfileIsChosen)
{
    const struct {
        QString expires;
        bool accepted;
    } cases[] = {
        {QString::number(kNow - 1), false},
        {QString::number(kNow), true},
        {QString(), false},
        {QStringLiteral("next week"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expires.isNull() ? std::string("absent") : c.expires.toStdString());
        // Two matches: a file that got past the expiry check would ask.
        setProfiles(R"(<PROFILES><PROFILE NAME="A" ID="ACC-7"/><PROFILE NAME="B" ID="ACC-7"/></PROFILES>)");
        const QString before = m_profiles.toString();
        // The accepted case leaves an "ask" event behind, which would make expectNothingChanged
        // fail in the cases after it.
        m_events.clear();
        m_prompts.shown.clear();
        const QString file = writeCredentials(outerDocument(opensslEncrypt(innerDocument(c.expires))));
        // False for the accepted case as well, because its question is cancelled. Only the
        // recorded "ask" tells it from a refusal.
        EXPECT_FALSE(makeImport().ImportCredentials(file));
        if (c.accepted) {
            EXPECT_EQ(m_events, QStringList{QStringLiteral("ask")});
            continue;
        }
        ASSERT_EQ(m_prompts.shown.size(), 1);
        EXPECT_EQ(m_prompts.shown[0].caption, u"Credential File Expired!");
        EXPECT_EQ(m_prompts.shown[0].text,
                  u"Unable to import credentials as the file has expired. Please obtain a new set of credentials. "
                  u"Contact your Partner or Quillmart support for assistance.");
        expectNothingChanged(before);
    }
}

// A 16-byte block whose last byte is the given padding count, encrypted without padding.
QString blockWithPaddingCount(char count)
{
    // Fifteen characters plus the count byte make exactly one AES block, as -nopad requires.
    QByteArray block = "<A>0123456789AB";
    block.append(count);
    return opensslEncrypt(block, kFileKey, true);
}

TEST_F(CredentialsImportTest, AFileThatCannotBeDecryptedSaysSoAndChangesNothing)
{
    // The cases fail at different stages: decoding the Base64, the block length (10 bytes are no
    // whole block), the padding count, and parsing the result. A count of 16 is valid padding but
    // leaves an empty text, which is no document. "expires=never" decrypts correctly and fails
    // only as XML.
    const struct {
        const char* name;
        QString text;
    } cases[] = {
        {"corrupt Base64", QStringLiteral("@@this is not base64@@")},
        {"no text", QString()},
        {"not whole blocks", QString::fromLatin1(QByteArray("0123456789").toBase64())},
        {"wrong key", opensslEncrypt(innerDocument(QString::number(kNow)),
                                     QByteArray::fromHex("00112233445566778899aabbccddeeff"))},
        {"padding count 0", blockWithPaddingCount(0)},
        {"padding count beyond the text", blockWithPaddingCount(32)},
        {"padding count of the whole text", blockWithPaddingCount(16)},
        {"not a document", opensslEncrypt("expires=never")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = m_profiles.toString();
        m_prompts.shown.clear();
        const QString file = writeCredentials(outerDocument(c.text));
        EXPECT_FALSE(makeImport().ImportCredentials(file));
        ASSERT_EQ(m_prompts.shown.size(), 1);
        EXPECT_EQ(m_prompts.shown[0].kind, PromptKind::Error);
        EXPECT_EQ(m_prompts.shown[0].caption, u"Import Credentials");
        // Only the start of the message is compared, since the reason after the colon differs from
        // case to case.
        EXPECT_TRUE(m_prompts.shown[0].text.startsWith(QStringLiteral("The Credentials file ") +
                                                       QDir::toNativeSeparators(file) +
                                                       QStringLiteral(" could not be decrypted: ")))
            << m_prompts.shown[0].text.toStdString();
        expectNothingChanged(before);
    }
}

// The first case has open dialogs, a running synchronisation and a missing file all at once, and
// still expects the message about dialogs, so that check has to come first.
TEST_F(CredentialsImportTest, RefusalsComeInOrderAndChangeNothing)
{
    const QString valid = validFile();
    const QString missing = m_dir.filePath(QStringLiteral("missing.credentials"));
    const QString notXml = qmx::test::writeFile(m_dir.path(), QStringLiteral("broken.credentials"), "<unclosed");
    const struct {
        const char* name;
        bool childDialogsOpen;
        bool syncInProgress;
        QString file;
        QString text;
    } cases[] = {
        {"child dialogs open", true, true, missing,
         QStringLiteral("Cannot import credentials while Qmx Sync child dialogs are open. Close dialog(s) then try "
                        "again.")},
        {"synchronising", false, true, valid,
         QStringLiteral("Cannot import credentials during Synchronization. Wait for Synchronization to complete then "
                        "try again.")},
        {"missing file", false, false, missing,
         QStringLiteral("The Credentials file %1 you tried to import was corrupt or not valid")
             .arg(QDir::toNativeSeparators(missing))},
        {"not a document", false, false, notXml,
         QStringLiteral("The Credentials file %1 you tried to import was corrupt or not valid")
             .arg(QDir::toNativeSeparators(notXml))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = m_profiles.toString();
        // RecordingPrompts collects across the loop, so without this the count of one message
        // would fail from the second case on.
        m_prompts.shown.clear();
        m_childDialogsOpen = c.childDialogsOpen;
        m_syncInProgress = c.syncInProgress;
        EXPECT_FALSE(makeImport().ImportCredentials(c.file));
        ASSERT_EQ(m_prompts.shown.size(), 1);
        EXPECT_EQ(m_prompts.shown[0].caption, u"Import Credentials");
        EXPECT_EQ(m_prompts.shown[0].text, c.text);
        expectNothingChanged(before);
    }
}

// The save hook writes m_profiles itself, so the new values must be in the document before the
// save, and a failure has to take them out again. The profile starts with a URL and a password but
// no USERNAME: the old values must return and the added attribute must disappear.
TEST_F(CredentialsImportTest, AFailedSaveOfTheProfilesIsReportedAndUndone)
{
    setProfiles(R"(<PROFILES><PROFILE NAME="Other" ID="ACC-7" URL="old.example.com"/></PROFILES>)");
    profileNamed(QStringLiteral("Other"))
        .setAttribute(QStringLiteral("PASSWORD"), m_crypto.EncryptString(QStringLiteral("old")));
    const QString before = m_profiles.toString();
    m_saveError = QStringLiteral("Cannot save Profiles.XML: disk full");

    EXPECT_FALSE(makeImport().ImportCredentials(validFile()));
    // There is no "load" event, because a profile whose credentials were not saved must not be
    // loaded.
    EXPECT_EQ(m_events, QStringList{QStringLiteral("save")});
    EXPECT_EQ(m_profiles.toString(), before);
    ASSERT_EQ(m_prompts.shown.size(), 1);
    EXPECT_EQ(m_prompts.shown[0].kind, PromptKind::Error);
    EXPECT_EQ(m_prompts.shown[0].caption, u"Import Credentials");
    EXPECT_TRUE(m_prompts.shown[0].text.contains(u"disk full")) << m_prompts.shown[0].text.toStdString();
}

// The euro sign is not part of Latin-1, so the check for "Größe €5" would fail if the bytes were
// decoded as Latin-1.
TEST(DecryptCredentialsXML, GivesTheInnerDocumentInTheAnsiCodePage)
{
    const QByteArray inner = innerDocument(QStringLiteral("42"), QStringLiteral("Größe €5"));
    const QString encrypted = opensslEncrypt(inner);
    EXPECT_EQ(DecryptCredentialsXML(encrypted, testKeys()), fromAnsi(inner));
    EXPECT_TRUE(DecryptCredentialsXML(encrypted, testKeys()).contains(u"Größe €5"));

    // Base64 broken into lines, as producers may write it, reads the same.
    QString wrapped;
    // Each piece ends with a line break and two spaces, so blanks have to be skipped as well as
    // line ends.
    for (qsizetype i = 0; i < encrypted.size(); i += 20)
        wrapped += encrypted.mid(i, 20) + QStringLiteral("\r\n  ");
    EXPECT_EQ(DecryptCredentialsXML(wrapped, testKeys()), fromAnsi(inner));
}

// The plaintext is a single block of 16 bytes, so 17 is the first count too large. Zero is refused
// because padding always takes at least one byte.
TEST(DecryptCredentialsXML, APaddingCountOutsideThePlaintextIsRefused)
{
    for (const char count : {char(0), char(17), char(255)}) {
        // The cast shows 255 as 255 where char is signed, instead of -1.
        SCOPED_TRACE(int(static_cast<unsigned char>(count)));
        EXPECT_THROW(DecryptCredentialsXML(blockWithPaddingCount(count), testKeys()), QmxException);
    }
    // The count may take the whole text; what is left is then empty.
    EXPECT_EQ(DecryptCredentialsXML(blockWithPaddingCount(16), testKeys()), QString());
    // A count of 2 removes the count byte and the "B" before it. That "B" is not a padding byte of
    // value 2, so the result depends on the last byte alone.
    EXPECT_EQ(DecryptCredentialsXML(blockWithPaddingCount(2), testKeys()), u"<A>0123456789A");
}

// The exception is caught by hand because its message is checked, which EXPECT_THROW does not do.
// The message has to name the setting so that a user can find the wrong entry.
TEST(DecryptCredentialsXML, AKeySettingThatIsNotSixteenBytesIsNamed)
{
    const QString encrypted = opensslEncrypt(innerDocument(QStringLiteral("42")));
    const Keys shortKey({{Keys::CredentialsFileKey, QStringLiteral("c2hvcnQ=")}});
    try {
        DecryptCredentialsXML(encrypted, shortKey);
        ADD_FAILURE() << "a short key was taken";
    } catch (const QmxException& e) {
        EXPECT_EQ(e.message(), u"The setting CredentialsFileKey is not Base64 of 16 bytes");
    }
}

TEST(SaveProfileCredentials, SetsTheAttributesWithTheEncryptedPassword)
{
    const TQuillmartCrypto crypto(QStringLiteral("import test key text"));
    // A null element cannot take attributes, so the call reports false instead of appearing to
    // succeed.
    EXPECT_FALSE(SaveProfileCredentials(QDomElement(), QStringLiteral("u"), QStringLiteral("n"), QStringLiteral("p"),
                                        crypto));

    QDomDocument document =
        parseWideStringXML(QStringLiteral("<PROFILE NAME=\"A\" USERNAME=\"old\"/>"), QStringLiteral("p"));
    QDomElement profile = document.documentElement();
    EXPECT_TRUE(SaveProfileCredentials(profile, QStringLiteral("Shop.Example.com"), QStringLiteral("anna"),
                                       QStringLiteral("secret"), crypto));
    // A host without a scheme ends in the same form as the full address used in the import test.
    EXPECT_EQ(profile.attribute(QStringLiteral("URL")), u"shop.example.com/store/");
    EXPECT_EQ(profile.attribute(QStringLiteral("USERNAME")), u"anna");
    EXPECT_EQ(profile.attribute(QStringLiteral("PASSWORD")), crypto.EncryptString(QStringLiteral("secret")));
}

}  // namespace
}  // namespace qmx

/*
 * Checks how a profile's edition is worked out from the root attributes of its table definitions,
 * with config.xml as the second source, and how the result is written back. The fixture chains a
 * document store, the table definitions and the edition object, so a test lays out config.xml and
 * Tables.XML first and then asks for the code. Where the headquarters code is split into server
 * and client, the connection string stored in the registry must follow to the new key. Results are
 * compared on disk as well as in memory.
 */
#include "config/profile_edition.h"

#include "common/xml_helpers.h"
#include "common/xml_ini_file.h"
#include "config/table_definitions.h"
#include "config_test_support.h"
#include "platform/registry.h"
#include "support/test_env.h"

#include <optional>
#include <string>
#include <vector>

namespace qmx::test {
namespace {

const QString kSettings = QStringLiteral("Settings");

// Each edition code has a key of its own, so a changed code would lose sight of its connection
// string unless the string is copied.
QString connectionKey(const QString& editionCode)
{
    return QStringLiteral("Software\\Quillmart Limited\\Qmx Sync - ") + editionCode;
}

// Sets or removes the stored connection string of the edition.
void storeConnection(const QString& editionCode, const QString& name, const std::optional<QString>& value)
{
    // An absent optional removes the value, while an optional holding an empty string writes an
    // empty value. The ASSERT macros leave this helper alone, so a failure is recorded but the
    // calling test goes on.
    RegistryKey key(RegistryRoot::CurrentUser, connectionKey(editionCode));
    if (value) {
        ASSERT_TRUE(key.writeString(name, *value));
    } else if (key.hasValue(name)) {
        ASSERT_TRUE(key.deleteValue(name));
    }
    // Written out before the code under test opens the same key through an object of its own.
    key.sync();
}

// The fallback distinguishes a value that is missing from one that is stored but empty.
QString storedConnection(const QString& editionCode, const QString& name)
{
    return RegistryKey(RegistryRoot::CurrentUser, connectionKey(editionCode)).readString(name, QStringLiteral("<none>"));
}

// The current profile's table definitions and a config.xml in the global settings folder; the
// connection names of the headquarters editions start without connection strings.
class ProfileEditionTest : public ProfileFolderTest {
protected:
    void SetUp() override
    {
        // Has to come first: the base sets up the folder and the store that the objects below are
        // built from.
        ProfileFolderTest::SetUp();
        // Registry keys belong to the user and not to the test's folder, so strings from an
        // earlier test would still be there.
        for (const char* code : {"RMSHQ", "RMSHQ_SERVER", "RMSHQ_CLIENT"})
            RegistryKey(RegistryRoot::CurrentUser, connectionKey(QString::fromLatin1(code))).remove();
        m_iniFile = std::make_unique<TXMLIniFile>(m_global + QStringLiteral("config.xml"));
        m_tables = std::make_unique<TableDefinitions>(*m_store, logFunction());
        m_edition = std::make_unique<ProfileEdition>(*m_tables, *m_iniFile, logFunction(),
                                                     [this](const QString& line) { m_debugLines.append(line); });
    }

    // The function captures the fixture, so it must not be called after the fixture is gone.
    TQuillLogFunction logFunction()
    {
        return [this](const QString& text, quint32 color) { m_log.append({text, color}); };
    }
    void useTables(const QString& rootAttributes)
    {
        // The attributes follow the closing quote of MTIME directly, so a non-empty argument must
        // begin with a space. The fixed MTIME lets a test see that saving the edition leaves it
        // alone.
        writeFile(profileDir(), QStringLiteral("Tables.XML"),
                  QStringLiteral("<TABLES VERSION=\"11\" MTIME=\"1700000000\"%1><TABLE NAME=\"Item\"/></TABLES>")
                      .arg(rootAttributes)
                      .toUtf8());
        m_tables->LoadTableXML();
        ASSERT_FALSE(m_tables->TableXML().isNull());
    }
    QDomElement savedRoot() const { return parseXmlBytes(readBytes(profileFile()), QString()).documentElement(); }

    // Members are destroyed in reverse order, so the edition object goes before the tables and the
    // ini file it was built from. Keep this order.
    std::unique_ptr<TXMLIniFile> m_iniFile;
    std::unique_ptr<TableDefinitions> m_tables;
    std::unique_ptr<ProfileEdition> m_edition;
};

struct EditionCase {
    std::string name;
    QString rootAttributes;
    QString configName;  // empty: no key
    QString configCode;
    // The code as returned, in upper case. The spelling kept in the file can differ, see
    // storedCode.
    QString expectedCode;
    QString expectedName;
    QString storedCode;  // EDITIONCODE of the saved root; empty: absent
    bool saved;
    QString expectedConfigCode;  // empty: no key
};

// The codes NONE and RMS are placeholders. With NONE in the root, "rmspro" from config.xml is
// stored as spelled but returned as RMSPRO. With RMS and nothing in config.xml, RMSSO is returned
// and stored. If the root has no code at all, RMSSO is returned but only the name is stored. A
// real code in the root wins over config.xml and causes no save, even in lower case.
std::vector<EditionCase> editionCases()
{
    // For RMSHQ the edition name decides: "Server" or "client" in it, in either case, selects the
    // longer code, which also goes into config.xml. A name with neither leaves the code and the
    // files as they are.
    return {
        {"NameFromConfig", "", "RMS Store Operations", "", "RMSSO", "RMS Store Operations", "", true, ""},
        {"DefaultName", "", "", "", "RMSSO", "RMS", "", true, ""},
        {"NonePlaceholder", " EDITIONNAME=\"RMS\" EDITIONCODE=\"NONE\"", "", "rmspro", "RMSPRO", "RMS", "rmspro", true,
         "rmspro"},
        {"RmsPlaceholder", " EDITIONNAME=\"RMS\" EDITIONCODE=\"RMS\"", "", "", "RMSSO", "RMS", "RMSSO", true, ""},
        {"StoredCodeUpperCased", " EDITIONNAME=\"RMS\" EDITIONCODE=\"rmsso\"", "Other", "NONE", "RMSSO", "RMS",
         "rmsso", false, "NONE"},
        {"HeadquartersServer", " EDITIONNAME=\"RMS Headquarters Server\" EDITIONCODE=\"RMSHQ\"", "", "",
         "RMSHQ_SERVER", "RMS Headquarters Server", "RMSHQ_SERVER", true, "RMSHQ_SERVER"},
        {"HeadquartersClient", " EDITIONNAME=\"RMS HQ client\" EDITIONCODE=\"RMSHQ\"", "", "", "RMSHQ_CLIENT",
         "RMS HQ client", "RMSHQ_CLIENT", true, "RMSHQ_CLIENT"},
        {"HeadquartersOfNeitherKind", " EDITIONNAME=\"RMS Headquarters\" EDITIONCODE=\"RMSHQ\"", "", "", "RMSHQ",
         "RMS Headquarters", "RMSHQ", false, ""},
    };
}

class EditionCodeTest : public ProfileEditionTest, public ::testing::WithParamInterface<EditionCase> {};

TEST_P(EditionCodeTest, IsNormalisedAndKept)
{
    const EditionCase& c = GetParam();
    if (!c.configName.isEmpty())
        m_iniFile->WriteString(kSettings, QStringLiteral("EDITIONNAME"), c.configName);
    if (!c.configCode.isEmpty())
        m_iniFile->WriteString(kSettings, QStringLiteral("EDITIONCODE"), c.configCode);
    // Stored in every case, so that the rows which must not copy it have something they could copy
    // by mistake.
    storeConnection(QStringLiteral("RMSHQ"), QStringLiteral("Database"), QStringLiteral("encrypted hq string"));
    useTables(c.rootAttributes);
    const QByteArray before = readBytes(profileFile());

    EXPECT_EQ(m_edition->getProfileEditionCode(), c.expectedCode);
    EXPECT_EQ(m_edition->editionName(), c.expectedName);
    if (c.saved) {
        const QDomElement saved = savedRoot();
        EXPECT_EQ(saved.attribute(QStringLiteral("EDITIONNAME")), c.expectedName);
        EXPECT_EQ(saved.attribute(QStringLiteral("EDITIONCODE")), c.storedCode);
        EXPECT_EQ(saved.attribute(QStringLiteral("MTIME")), u"1700000000");
        EXPECT_EQ(profileEntries().filter(QStringLiteral("Tables.BAK-")).size(), 1);
    } else {
        // Compared by bytes, since a needless rewrite could still parse to the same attributes.
        EXPECT_EQ(readBytes(profileFile()), before);
    }
    // What config.xml holds on disk.
    TXMLIniFile reread(m_global + QStringLiteral("config.xml"));
    // Read through a new object, this shows what reached the disk. Only the server and client
    // cases write config.xml out. For NonePlaceholder the open object below still answers
    // "rmspro", while the file has no such key.
    EXPECT_EQ(reread.ReadString(kSettings, QStringLiteral("EDITIONCODE"), QString()),
              c.expectedCode.startsWith(u"RMSHQ_") ? c.expectedConfigCode : QString());
    EXPECT_EQ(m_iniFile->ReadString(kSettings, QStringLiteral("EDITIONCODE"), QString()), c.expectedConfigCode);
    // Only the key of the chosen edition receives the string. With plain RMSHQ both keys stay
    // empty of it.
    for (const QString& code : {QStringLiteral("RMSHQ_SERVER"), QStringLiteral("RMSHQ_CLIENT")})
        EXPECT_EQ(storedConnection(code, QStringLiteral("Database")),
                  code == c.expectedCode ? QStringLiteral("encrypted hq string") : QStringLiteral("<none>"))
            << code.toStdString();
    EXPECT_TRUE(redLines().isEmpty()) << redLines().join(u'\n').toStdString();

    // Once normalised, a second reading changes nothing more.
    const QByteArray normalised = readBytes(profileFile());
    EXPECT_EQ(m_edition->getProfileEditionCode(), c.expectedCode);
    EXPECT_EQ(readBytes(profileFile()), normalised);
}

INSTANTIATE_TEST_SUITE_P(Editions, EditionCodeTest, ::testing::ValuesIn(editionCases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(ProfileEditionTest, WithoutTableDefinitionsThereIsNoEdition)
{
    // No table definitions were loaded, so even the default name and code must not appear.
    EXPECT_EQ(m_edition->getProfileEditionCode(), QString());
    EXPECT_EQ(m_edition->editionName(), QString());
}

struct ConnectionCase {
    const char* name;
    // An absent optional means that the registry value does not exist, which is a different case
    // from an empty string.
    std::optional<QString> oldDatabase;  // of RMSHQ
    std::optional<QString> newDatabase;  // of RMSHQ_SERVER before
    std::optional<QString> newOldDatabase;
    QString expectedDatabase;
    QString expectedOldDatabase;
};

class MigrateConnectionStringTest : public ProfileEditionTest, public ::testing::WithParamInterface<ConnectionCase> {};

TEST_P(MigrateConnectionStringTest, CopiesTheStoredStringKeepingTheFirstOne)
{
    const ConnectionCase& c = GetParam();
    const QString oldCode = QStringLiteral("RMSHQ");
    const QString newCode = QStringLiteral("RMSHQ_SERVER");
    if (c.oldDatabase)
        storeConnection(oldCode, QStringLiteral("Database"), c.oldDatabase);
    if (c.newDatabase)
        storeConnection(newCode, QStringLiteral("Database"), c.newDatabase);
    if (c.newOldDatabase)
        storeConnection(newCode, QStringLiteral("OldDatabase"), c.newOldDatabase);

    migrateConnectionString(oldCode, newCode, [this](const QString& line) { m_debugLines.append(line); });

    EXPECT_EQ(storedConnection(newCode, QStringLiteral("Database")), c.expectedDatabase);
    EXPECT_EQ(storedConnection(newCode, QStringLiteral("OldDatabase")), c.expectedOldDatabase);
    // The string is copied and not moved, so the old edition's key must read as before. An empty
    // stored string is expected back as empty, not as missing.
    EXPECT_EQ(storedConnection(oldCode, QStringLiteral("Database")), c.oldDatabase.value_or(QStringLiteral("<none>")));
    EXPECT_TRUE(m_debugLines.filter(QStringLiteral("ERROR")).isEmpty());
}

// Copying "a" over "b" moves "b" to OldDatabase. If OldDatabase already holds "c", then "c" stays
// and "b" is dropped, so repeated migrations cannot push out the first string. In the last row
// QString() is a present but empty value, unlike the {} above it, and it must not overwrite "b".
INSTANTIATE_TEST_SUITE_P(
    Keys, MigrateConnectionStringTest,
    ::testing::Values(ConnectionCase{"IntoANewKey", QStringLiteral("a"), {}, {}, QStringLiteral("a"),
                                     QStringLiteral("<none>")},
                      ConnectionCase{"KeepsTheFormerString", QStringLiteral("a"), QStringLiteral("b"), {},
                                     QStringLiteral("a"), QStringLiteral("b")},
                      ConnectionCase{"KeepsOnlyTheFirstFormerString", QStringLiteral("a"), QStringLiteral("b"),
                                     QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("c")},
                      ConnectionCase{"NothingToCopy", {}, QStringLiteral("b"), {}, QStringLiteral("b"),
                                     QStringLiteral("<none>")},
                      ConnectionCase{"AnEmptyStringIsNotCopied", QString(), QStringLiteral("b"), {},
                                     QStringLiteral("b"), QStringLiteral("<none>")}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qmx::test

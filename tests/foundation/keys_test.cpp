/*
 * Checks the built-in key values and the two ways of replacing them: a list given to the
 * constructor, and the machine-wide registry. Either way the replacement works key by key, and a
 * blank or absent value leaves that key at its default. The defaults are tested for shape, for
 * exact content where stored data depends on them, and for unique names.
 */
#include "common/keys.h"

#include "platform/registry.h"
#include "support/test_env.h"

#include <QSet>
#include <QSettings>
#include <gtest/gtest.h>

#include <algorithm>

namespace qmx {
namespace {

// Accepts 0x20 (space) to 0x7e. An empty text would pass too, so the callers check the length
// separately.
bool isPrintableAscii(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
}

// Sixteen bytes make five groups of three plus one byte, so 5 * 4 + 4 = 24 characters, the last
// two being padding. The abort flag matters because Qt otherwise skips invalid characters and
// decodes the rest.
bool isBase64Of16Bytes(const QString& text)
{
    const auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    return text.size() == 24 && decoded && decoded.decoded.size() == 16;
}

TEST(KeysTest, DefaultsHaveTheShapeTheirUsersNeed)
{
    EXPECT_EQ(Keys::defaultValue(Keys::MainWindowKeyText).size(), 35);
    EXPECT_TRUE(isPrintableAscii(Keys::defaultValue(Keys::MainWindowKeyText)));
    EXPECT_EQ(Keys::defaultValue(Keys::WizardKeyText).size(), 38);
    EXPECT_TRUE(isPrintableAscii(Keys::defaultValue(Keys::WizardKeyText)));
    // For this value and the next, the length is checked but not the characters.
    EXPECT_EQ(Keys::defaultValue(Keys::MailEngineSecret).size(), 11);
    EXPECT_EQ(Keys::defaultValue(Keys::SupportAuthText).size(), 18);
    EXPECT_TRUE(isBase64Of16Bytes(Keys::defaultValue(Keys::CredentialsFileKey)));
    EXPECT_TRUE(isBase64Of16Bytes(Keys::defaultValue(Keys::CredentialsFileIV)));
}

// Values already stored in the field were encrypted with these; changing one loses them.
TEST(KeysTest, DefaultsNeverChange)
{
    EXPECT_EQ(Keys::defaultValue(Keys::MainWindowKeyText),
              QStringLiteral("IKp2lM$o#}>ALUV@/2rl5pUfR-'Rq&h<1W:"));
    EXPECT_EQ(Keys::defaultValue(Keys::WizardKeyText),
              QStringLiteral("l$5sm[pSEZH<`kE#[e62O`)yz';e@|X|&H0Vk'"));
    EXPECT_EQ(Keys::defaultValue(Keys::CredentialsFileKey), QStringLiteral("hujr/QTRt9X1M+dngP0W6U=="));
    EXPECT_EQ(Keys::defaultValue(Keys::CredentialsFileIV), QStringLiteral("bdPRachmVvhFV5Nr6BV/7F=="));
}

TEST(KeysTest, EveryKeyHasItsOwnNameAndADefault)
{
    QSet<QString> names;
    for (Keys::Key key : Keys::all()) {
        EXPECT_FALSE(Keys::defaultValue(key).isEmpty()) << Keys::name(key).toStdString();
        names.insert(Keys::name(key));
    }
    // The set drops duplicates, so equal sizes mean that no two keys share a name.
    EXPECT_EQ(names.size(), Keys::all().size());
    EXPECT_EQ(Keys::name(Keys::CredentialsFileIV), QStringLiteral("CredentialsFileIV"));
}

// Covers a key with a new value, a key given as blank and a key not given at all.
TEST(KeysTest, GivenValuesReplaceOnlyTheirOwnKey)
{
    const Keys keys({{Keys::WizardKeyText, QStringLiteral("test wizard key")},
                     {Keys::CredentialsFileKey, QString()}});
    EXPECT_EQ(keys.value(Keys::WizardKeyText), QStringLiteral("test wizard key"));
    // A blank value does not wipe the key.
    EXPECT_EQ(keys.value(Keys::CredentialsFileKey), Keys::defaultValue(Keys::CredentialsFileKey));
    EXPECT_EQ(keys.value(Keys::MainWindowKeyText), Keys::defaultValue(Keys::MainWindowKeyText));
    EXPECT_EQ(Keys().value(Keys::WizardKeyText), Keys::defaultValue(Keys::WizardKeyText));
}

// The machine-wide registry lies in this test process's own folder and starts without the key.
class KeysRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the registry key is opened, since QSettings applies a new path only to
        // objects created afterwards.
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope,
                           test::testHome() + QStringLiteral("/machine"));
        // SetUp runs before each test, so values written by one test cannot reach the next.
        RegistryKey(RegistryRoot::LocalMachine, Keys::registryPath()).remove();
    }
};

TEST_F(KeysRegistryTest, RegistryValuesReplaceTheDefaults)
{
    {
        // The inner scope ends the writer's life before fromRegistry() reads, and sync() has to
        // succeed first.
        RegistryKey key(RegistryRoot::LocalMachine, Keys::registryPath());
        ASSERT_TRUE(key.writeString(QStringLiteral("MainWindowKeyText"), QStringLiteral("machine key text")));
        ASSERT_TRUE(key.writeString(QStringLiteral("CredentialsFileIV"), QString()));
        ASSERT_TRUE(key.sync());
    }
    // One value is written, one is written blank and one is absent, so only the first may differ
    // from its default.
    const Keys keys = Keys::fromRegistry();
    EXPECT_EQ(keys.value(Keys::MainWindowKeyText), QStringLiteral("machine key text"));
    EXPECT_EQ(keys.value(Keys::CredentialsFileIV), Keys::defaultValue(Keys::CredentialsFileIV));
    EXPECT_EQ(keys.value(Keys::WizardKeyText), Keys::defaultValue(Keys::WizardKeyText));
}

TEST_F(KeysRegistryTest, MissingRegistryKeyGivesTheDefaults)
{
    const Keys keys = Keys::fromRegistry();
    for (Keys::Key key : Keys::all())
        EXPECT_EQ(keys.value(key), Keys::defaultValue(key)) << Keys::name(key).toStdString();
}

}  // namespace
}  // namespace qmx

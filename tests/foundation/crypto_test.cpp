#include "foundation/crypto.h"

#include "platform/ansi_codec.h"
#include "platform/exception.h"

#include <gtest/gtest.h>

namespace qmx {
namespace {

// Vectors made with the openssl command line, not with our code. For a key text K:
//   key:        printf %s 'K' | openssl dgst -sha256
//   IV:         head -c16 /dev/zero | openssl enc -aes-256-ecb -K <key> -nopad | xxd -p
//   ciphertext: printf %s '<plaintext>' | openssl enc -aes-256-cfb8 -K <key> -iv <iv> | base64 -w0
const QString kKeyText = QStringLiteral("Test key text for the unit tests 35");
// key f0a46305a866417f84f521ad7f166f093e0ad5a10d3ee26bd500879351b25a13
// IV  4f38ca9a6c6e3e9ffca469022fe93ca7

// The message of the QmxException the call raises; empty when it raises none.
template <typename Call>
QString raisedMessage(Call call)
{
    try {
        call();
    } catch (const QmxException& e) {
        return e.message();
    }
    return {};
}

struct Vector {
    const char* label;
    QString keyText;
    QString plaintext;
    QString stored;
};

void PrintTo(const Vector& vector, std::ostream* os)
{
    *os << vector.label;
}

class CryptoVectorTest : public ::testing::TestWithParam<Vector> {};

TEST_P(CryptoVectorTest, EncryptsToTheOpensslResult)
{
    const TQuillmartCrypto crypto(GetParam().keyText);
    EXPECT_EQ(crypto.EncryptString(GetParam().plaintext), GetParam().stored);
    // Deterministic: the cipher starts afresh from the same vector on every call.
    EXPECT_EQ(crypto.EncryptString(GetParam().plaintext), GetParam().stored);
}

TEST_P(CryptoVectorTest, DecryptsTheOpensslResult)
{
    TQuillmartCrypto crypto(GetParam().keyText);
    EXPECT_TRUE(TQuillmartCrypto::isEncrypted(GetParam().stored));
    EXPECT_EQ(crypto.DecryptString(GetParam().stored), GetParam().plaintext);
    EXPECT_TRUE(crypto.DecryptSuccessful());
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, CryptoVectorTest,
    ::testing::Values(
        Vector{"Password", kKeyText, QStringLiteral("secret password"),
               QStringLiteral("ENCRYPTED:kvc4sX/sePb/JnYss7ll")},
        // Several blocks long: CFB-8 carries its feedback across block boundaries.
        Vector{"ConnectionString", kKeyText,
               QStringLiteral("Provider=SQLOLEDB.1;Password=Zx9!pq;User ID=sa;Initial Catalog=Store;"
                              "Data Source=POS01"),
               QStringLiteral("ENCRYPTED:sVBrCDR5pUQJO2D5/RRhMDs06uoKCX7uAc9DktN1yEAax83E9CDYOUTVuqpQBI1"
                              "CIEzykmWBp1wCv3//ARJwOD7X/PG2LSeEsWuLB0mUfRLPTKQwahM=")},
        Vector{"Empty", kKeyText, QString(), QStringLiteral("ENCRYPTED:")},
        // Key text "abc", the shortest allowed:
        // key ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad
        // IV  574301bfb06233fdd61a5a10b458ec2c
        Vector{"ThreeCharacterKey", QStringLiteral("abc"), QStringLiteral("secret password"),
               QStringLiteral("ENCRYPTED:itrCvJ1Rym86mR5YtJfH")}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(CryptoTest, DecryptionTrimsBlanksAndControlCharacters)
{
    // printf ' \thunter2  \r\n' | openssl enc -aes-256-cfb8 -K <key> -iv <iv> | base64 -w0
    TQuillmartCrypto crypto(kKeyText);
    EXPECT_EQ(crypto.DecryptString(QStringLiteral("ENCRYPTED:wSmunrUXcD/bC/CgWg==")),
              QStringLiteral("hunter2"));
    EXPECT_TRUE(crypto.DecryptSuccessful());
}

TEST(CryptoTest, PlainTextPassesThroughDecryption)
{
    TQuillmartCrypto crypto(kKeyText);
    const QString cases[] = {
        QStringLiteral("  plain password  "),
        // The prefix is only recognised exactly, in upper case and at the start.
        QStringLiteral("encrypted:kvc4sX/sePb/JnYss7ll"),
        QStringLiteral(" ENCRYPTED:kvc4sX/sePb/JnYss7ll"),
        QStringLiteral("ENCRYPTED"),
        QString(),
    };
    for (const QString& text : cases) {
        EXPECT_FALSE(TQuillmartCrypto::isEncrypted(text)) << text.toStdString();
        EXPECT_EQ(crypto.DecryptString(text), text);
        EXPECT_FALSE(crypto.DecryptSuccessful()) << text.toStdString();
    }
}

TEST(CryptoTest, DecryptSuccessfulDescribesTheLastCallOnly)
{
    TQuillmartCrypto crypto(kKeyText);
    crypto.DecryptString(QStringLiteral("ENCRYPTED:kvc4sX/sePb/JnYss7ll"));
    ASSERT_TRUE(crypto.DecryptSuccessful());
    crypto.DecryptString(QStringLiteral("plain"));
    EXPECT_FALSE(crypto.DecryptSuccessful());
}

TEST(CryptoTest, WrongKeyGivesOtherTextWithoutError)
{
    TQuillmartCrypto crypto(QStringLiteral("A different key text"));
    EXPECT_NE(crypto.DecryptString(QStringLiteral("ENCRYPTED:kvc4sX/sePb/JnYss7ll")),
              QStringLiteral("secret password"));
    EXPECT_TRUE(crypto.DecryptSuccessful());
}

TEST(CryptoTest, InvalidBase64RaisesAndReportsNoSuccess)
{
    TQuillmartCrypto crypto(kKeyText);
    const QString cases[] = {
        QStringLiteral("ENCRYPTED:not base64!"),
        QStringLiteral("ENCRYPTED:kvc4sX/sePb/JnYss7l"),  // cut short by one character
        QStringLiteral("ENCRYPTED:kvc4sX/sePb/JnYss7ll\u00e9"),
        QStringLiteral("ENCRYPTED:kvc4=X/sePb/JnYss7ll"),
        QStringLiteral("ENCRYPTED:kvc4sX/sePb/JnYss7ll\r\n"),
    };
    for (const QString& text : cases) {
        crypto.DecryptString(QStringLiteral("ENCRYPTED:kvc4sX/sePb/JnYss7ll"));
        EXPECT_EQ(raisedMessage([&] { crypto.DecryptString(text); }),
                  QStringLiteral("The encrypted text is not valid Base64"))
            << text.toStdString();
        EXPECT_FALSE(crypto.DecryptSuccessful()) << text.toStdString();
    }
}

TEST(CryptoTest, KeyTextShorterThanThreeCharactersIsRefused)
{
    const QString invalidKey = QStringLiteral("Invalid key. Please set the crypto key beforehand");
    for (const QString& keyText : {QString(), QStringLiteral("ab")}) {
        TQuillmartCrypto crypto(keyText);
        EXPECT_EQ(raisedMessage([&] { crypto.EncryptString(QStringLiteral("secret")); }), invalidKey);
        EXPECT_EQ(raisedMessage([&] { crypto.DecryptString(QStringLiteral("ENCRYPTED:kvc4sX/sePb/JnYss7ll")); }),
                  invalidKey);
        EXPECT_EQ(raisedMessage([&] { crypto.Getkey(); }), invalidKey);
        // Plain text never needs the key.
        EXPECT_EQ(crypto.DecryptString(QStringLiteral("plain")), QStringLiteral("plain"));
    }
}

TEST(CryptoTest, SetkeyReplacesTheKey)
{
    TQuillmartCrypto crypto(QStringLiteral("ab"));
    crypto.Setkey(kKeyText);
    EXPECT_EQ(crypto.Getkey(), kKeyText);
    EXPECT_EQ(crypto.EncryptString(QStringLiteral("secret password")),
              QStringLiteral("ENCRYPTED:kvc4sX/sePb/JnYss7ll"));
}

// The vectors below assume the Windows-1252 code page (the code page on Linux).
class AnsiCryptoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (toAnsi(QStringLiteral("\u00e9")) != QByteArray("\xe9"))
            GTEST_SKIP() << "the ANSI code page of this machine is not Windows-1252";
    }
};

TEST_F(AnsiCryptoTest, TextIsEncryptedInTheAnsiCodePage)
{
    // printf 'Caf\xe9 \xa35 \x96 na\xefve' | openssl enc -aes-256-cfb8 -K <key> -iv <iv> | base64 -w0
    const QString plaintext = QStringLiteral("Caf\u00e9 \u00a35 \u2013 na\u00efve");
    const QString stored = QStringLiteral("ENCRYPTED:ovF6fMQhZ+OssES7xBOF");
    TQuillmartCrypto crypto(kKeyText);
    EXPECT_EQ(crypto.EncryptString(plaintext), stored);
    EXPECT_EQ(crypto.DecryptString(stored), plaintext);
}

TEST_F(AnsiCryptoTest, CharactersOutsideTheCodePageAreLost)
{
    // printf %s '?' | openssl enc -aes-256-cfb8 -K <key> -iv <iv> | base64 -w0
    TQuillmartCrypto crypto(kKeyText);
    EXPECT_EQ(crypto.EncryptString(QStringLiteral("\u03a9")), QStringLiteral("ENCRYPTED:3g=="));
}

TEST_F(AnsiCryptoTest, KeyTextIsHashedInTheAnsiCodePage)
{
    // Key text "Schl\xfcssel" in Windows-1252:
    // key 9f8efd0a1fc11119a467c06f4aa6cce9152e15dc6a6a419123e329d03f4995b1
    // IV  140cec953c7d698dc78938d335435dee
    TQuillmartCrypto crypto(QStringLiteral("Schl\u00fcssel"));
    EXPECT_EQ(crypto.EncryptString(QStringLiteral("secret password")),
              QStringLiteral("ENCRYPTED:vHkGjct3q4MJ4IQKIV3t"));
    EXPECT_EQ(crypto.Getkey(), QStringLiteral("Schl\u00fcssel"));
}

}  // namespace
}  // namespace qmx

#include "foundation/aes_cipher.h"

#include "platform/exception.h"

#include <gtest/gtest.h>

namespace qmx {
namespace {

struct Refusal {
    const char* label;
    AesMode mode;
    qsizetype keyBytes;
    qsizetype ivBytes;
    qsizetype inputBytes;
    const char* message;  // the start of the QmxException's message
};

// A wrong length would otherwise make OpenSSL read past the key or vector.
TEST(AesCipherTest, RefusesWhatTheModeCannotTake)
{
    const Refusal cases[] = {
        {"short key", AesMode::Aes128Cbc, 15, 16, 16, "AES-128-CBC : the key is 15 bytes, not 16"},
        {"long key", AesMode::Aes256Cfb8, 33, 16, 5, "AES-256-CFB8 : the key is 33 bytes, not 32"},
        {"no vector", AesMode::Aes128Cbc, 16, 0, 16, "AES-128-CBC : the vector is 0 bytes, not 16"},
        {"vector for ECB", AesMode::Aes256Ecb, 32, 16, 16, "AES-256-ECB : the vector is 16 bytes, not 0"},
        // Without padding a part block is refused by OpenSSL itself.
        {"part block", AesMode::Aes128Cbc, 16, 16, 15, "AES-128-CBC : "},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            aesPass(c.mode, QByteArray(c.keyBytes, 'k'), QByteArray(c.ivBytes, 'v'), QByteArray(c.inputBytes, 'x'),
                    CipherDirection::Encrypt);
            ADD_FAILURE() << "no exception";
        } catch (const QmxException& e) {
            EXPECT_TRUE(e.message().startsWith(QString::fromLatin1(c.message))) << e.message().toStdString();
        }
    }
}

// FIPS-197 appendix C.1 (AES-128, ECB-equivalent first block of CBC with a zero vector).
TEST(AesCipherTest, CbcMatchesTheStandardVectorBothWays)
{
    const QByteArray key = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    const QByteArray plain = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    const QByteArray cipher = QByteArray::fromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
    const QByteArray iv(16, '\0');
    EXPECT_EQ(aesPass(AesMode::Aes128Cbc, key, iv, plain, CipherDirection::Encrypt), cipher);
    EXPECT_EQ(aesPass(AesMode::Aes128Cbc, key, iv, cipher, CipherDirection::Decrypt), plain);
}

}  // namespace
}  // namespace qmx

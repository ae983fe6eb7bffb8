/*
 * Turns the Base64 text of a credentials file into its plain inner document. The key and vector
 * settings are read and checked first, then the shape of the ciphertext, and only then does
 * decryption run, so bad settings and bad text each raise their own message.
 */
#include "config/credentials_file.h"

#include "common/keys.h"
#include "foundation/aes_cipher.h"
#include "platform/ansi_codec.h"
#include "platform/base64.h"
#include "platform/exception.h"

#include <optional>

namespace qmx {
namespace {

constexpr qsizetype kAesBlock = 16;

// AES-128 takes a 16-byte key and CBC a 16-byte vector, so one length check serves both settings.
QByteArray keyBytes(const Keys& keys, Keys::Key key)
{
    const auto bytes = decodeBase64Text(keys.value(key));
    if (!bytes || bytes->size() != kAesBlock)
        throw QmxException(QStringLiteral("The setting %1 is not Base64 of 16 bytes").arg(Keys::name(key)));
    return *bytes;
}

}  // namespace

QString DecryptCredentialsXML(const QString& base64Text, const Keys& keys)
{
    const QByteArray key = keyBytes(keys, Keys::CredentialsFileKey);
    const QByteArray iv = keyBytes(keys, Keys::CredentialsFileIV);
    const auto ciphertext = decodeBase64Text(base64Text);
    if (!ciphertext)
        throw QmxException(QStringLiteral("The credentials are not valid Base64"));
    // Refusing an empty text here also ensures there is a last plaintext byte to read below.
    if (ciphertext->isEmpty() || ciphertext->size() % kAesBlock != 0)
        throw QmxException(QStringLiteral("The credentials are %1 bytes long, not a whole number of %2-byte blocks")
                               .arg(ciphertext->size())
                               .arg(kAesBlock));
    // The padding is the producer's own scheme, so OpenSSL's check stays off.
    QByteArray plaintext = aesPass(AesMode::Aes128Cbc, key, iv, *ciphertext, CipherDirection::Decrypt);
    // A wrong key or a damaged file gives a random count; it must not reach before the text.
    const auto padding = static_cast<unsigned char>(plaintext.back());
    if (padding == 0 || padding > plaintext.size())
        throw QmxException(QStringLiteral("The credentials' padding count %1 does not fit their %2 bytes")
                               .arg(padding)
                               .arg(plaintext.size()));
    // With 32 plaintext bytes ending in the value 5, 27 are left; a count equal to the size leaves
    // an empty text.
    plaintext.chop(padding);
    return fromAnsi(plaintext);
}

}  // namespace qmx

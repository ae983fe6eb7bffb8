/*
 * Turns text into a prefixed Base64 form and back, using a cipher whose key and starting vector
 * both derive from the key text. Encrypting and decrypting share cfb8 and fetch the key through
 * checkedKey, so a key that is too short is refused when it is used, not when it is set.
 */
#include "foundation/crypto.h"

#include "common/xml_helpers.h"
#include "foundation/aes_cipher.h"
#include "platform/ansi_codec.h"
#include "platform/base64.h"
#include "platform/exception.h"

#include <QCryptographicHash>

namespace qmx {
namespace {

const QString kPrefix = QStringLiteral("ENCRYPTED:");
// Compared with the size of m_key, so it counts ANSI bytes.
constexpr qsizetype kMinKeyLength = 3;
constexpr qsizetype kAesBlock = 16;

// AES-256-CFB8 under the SHA-256 of the key text, starting from the encrypted zero block.
QByteArray cfb8(const QByteArray& keyText, const QByteArray& input, CipherDirection direction)
{
    const QByteArray key = QCryptographicHash::hash(keyText, QCryptographicHash::Sha256);
    const QByteArray iv =
        aesPass(AesMode::Aes256Ecb, key, QByteArray(), QByteArray(kAesBlock, '\0'), CipherDirection::Encrypt);
    // CFB-8 works byte by byte and needs no padding: 5 bytes of text give 5 bytes of ciphertext,
    // which are 8 Base64 characters.
    return aesPass(AesMode::Aes256Cfb8, key, iv, input, direction);
}

}  // namespace

TQuillmartCrypto::TQuillmartCrypto(const QString& keyText)
{
    Setkey(keyText);
}

QString TQuillmartCrypto::EncryptString(const QString& text) const
{
    const QByteArray ciphertext = cfb8(checkedKey(), toAnsi(text), CipherDirection::Encrypt);
    return kPrefix + QString::fromLatin1(ciphertext.toBase64());
}

QString TQuillmartCrypto::DecryptString(const QString& text)
{
    // Cleared first, so plain text and every exception below leave it false.
    m_decryptSuccessful = false;
    if (!isEncrypted(text))
        return text;
    // Fetched only after the prefix test, so plain text comes back even when no usable key is set.
    const QByteArray keyText = checkedKey();
    const auto decoded = decodeBase64Text(QStringView(text).sliced(kPrefix.size()), nullptr, Base64Spacing::Refused);
    if (!decoded)
        throw QmxException(QStringLiteral("The encrypted text is not valid Base64"));
    const QString plaintext = fromAnsi(cfb8(keyText, *decoded, CipherDirection::Decrypt));
    m_decryptSuccessful = true;
    return trimBlanks(plaintext);
}

bool TQuillmartCrypto::isEncrypted(const QString& text)
{
    return text.startsWith(kPrefix);
}

void TQuillmartCrypto::Setkey(const QString& keyText)
{
    m_key = toAnsi(keyText);
}

QString TQuillmartCrypto::Getkey() const
{
    return fromAnsi(checkedKey());
}

QByteArray TQuillmartCrypto::checkedKey() const
{
    if (m_key.size() < kMinKeyLength)
        throw QmxException(QStringLiteral("Invalid key. Please set the crypto key beforehand"));
    return m_key;
}

}  // namespace qmx

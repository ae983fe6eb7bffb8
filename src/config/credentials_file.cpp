#include "config/credentials_file.h"

#include "common/keys.h"
#include "platform/ansi_codec.h"
#include "platform/base64.h"
#include "platform/exception.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>
#include <optional>

namespace qmx {
namespace {

constexpr qsizetype kAesBlock = 16;

QByteArray keyBytes(const Keys& keys, Keys::Key key)
{
    const auto bytes = decodeBase64Text(keys.value(key));
    if (!bytes || bytes->size() != kAesBlock)
        throw QmxException(QStringLiteral("The setting %1 is not Base64 of 16 bytes").arg(Keys::name(key)));
    return *bytes;
}

QByteArray decryptCbc(const QByteArray& key, const QByteArray& iv, const QByteArray& ciphertext)
{
    using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    QByteArray plaintext(ciphertext.size() + kAesBlock, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(plaintext.data());
    int written = 0;
    int finalWritten = 0;
    // The padding is the producer's own scheme, so OpenSSL's check stays off.
    if (!ctx ||
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.constData()),
                           reinterpret_cast<const unsigned char*>(iv.constData())) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out, &written, reinterpret_cast<const unsigned char*>(ciphertext.constData()),
                          static_cast<int>(ciphertext.size())) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out + written, &finalWritten) != 1) {
        char reason[256] = {};
        ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
        ERR_clear_error();
        throw QmxException(QStringLiteral("AES-128-CBC : %1").arg(QString::fromLatin1(reason)));
    }
    plaintext.truncate(written + finalWritten);
    return plaintext;
}

}  // namespace

QString DecryptCredentialsXML(const QString& base64Text, const Keys& keys)
{
    const QByteArray key = keyBytes(keys, Keys::CredentialsFileKey);
    const QByteArray iv = keyBytes(keys, Keys::CredentialsFileIV);
    const auto ciphertext = decodeBase64Text(base64Text);
    if (!ciphertext)
        throw QmxException(QStringLiteral("The credentials are not valid Base64"));
    if (ciphertext->isEmpty() || ciphertext->size() % kAesBlock != 0)
        throw QmxException(QStringLiteral("The credentials are %1 bytes long, not a whole number of %2-byte blocks")
                               .arg(ciphertext->size())
                               .arg(kAesBlock));
    QByteArray plaintext = decryptCbc(key, iv, *ciphertext);
    // A wrong key or a damaged file gives a random count; it must not reach before the text.
    const auto padding = static_cast<unsigned char>(plaintext.back());
    if (padding == 0 || padding > plaintext.size())
        throw QmxException(QStringLiteral("The credentials' padding count %1 does not fit their %2 bytes")
                               .arg(padding)
                               .arg(plaintext.size()));
    plaintext.chop(padding);
    return fromAnsi(plaintext);
}

}  // namespace qmx

/*
 * Runs a whole input through one OpenSSL cipher context, in either direction. The mode picks the
 * cipher, the key and vector are measured against it, and a failure on the way becomes an
 * exception carrying the mode's name.
 */
#include "foundation/aes_cipher.h"

#include "platform/exception.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <QString>
#include <memory>

namespace qmx {
namespace {

struct Mode {
    const char* name;
    const EVP_CIPHER* (*cipher)();
};

Mode modeOf(AesMode mode)
{
    switch (mode) {
    case AesMode::Aes128Cbc:
        return {"AES-128-CBC", &EVP_aes_128_cbc};
    case AesMode::Aes256Ecb:
        return {"AES-256-ECB", &EVP_aes_256_ecb};
    case AesMode::Aes256Cfb8:
        return {"AES-256-CFB8", &EVP_aes_256_cfb8};
    }
    // Reached only by a number cast to AesMode that matches none of its values.
    throw QmxException(QStringLiteral("AES mode %1 is unknown").arg(int(mode)));
}

const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

}  // namespace

QByteArray aesPass(AesMode mode, const QByteArray& key, const QByteArray& iv, const QByteArray& input,
                   CipherDirection direction)
{
    const Mode m = modeOf(mode);
    const EVP_CIPHER* cipher = m.cipher();
    // Builds the exception without throwing it, so the throw stays visible at each place of use.
    const auto refuse = [&m](const QString& reason) {
        return QmxException(QStringLiteral("%1 : %2").arg(QString::fromLatin1(m.name), reason));
    };
    const int keyLength = EVP_CIPHER_get_key_length(cipher);
    const int ivLength = EVP_CIPHER_get_iv_length(cipher);
    // The lengths are checked here because OpenSSL gets bare pointers and would read past the end
    // of a short key or vector.
    if (key.size() != keyLength)
        throw refuse(QStringLiteral("the key is %1 bytes, not %2").arg(key.size()).arg(keyLength));
    if (iv.size() != ivLength)
        throw refuse(QStringLiteral("the vector is %1 bytes, not %2").arg(iv.size()).arg(ivLength));
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    // Update may write up to a block more than it is given, hence the spare block; the surplus is
    // cut off at the end.
    QByteArray output(input.size() + EVP_CIPHER_get_block_size(cipher), Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    int written = 0;
    int finalWritten = 0;
    // The chain stops at the first failing step, a missing context included. Padding is turned off
    // before any data goes in. Without it the final step fails on a partial block: 20 bytes in CBC
    // mode give 16 from the update, and the 4 left over raise the exception. In CFB-8 the same 20
    // bytes come out as 20.
    if (!ctx
        || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, bytes(key), iv.isEmpty() ? nullptr : bytes(iv),
                             direction == CipherDirection::Encrypt ? 1 : 0) != 1
        || EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1
        || EVP_CipherUpdate(ctx.get(), out, &written, bytes(input), static_cast<int>(input.size())) != 1
        || EVP_CipherFinal_ex(ctx.get(), out + written, &finalWritten) != 1) {
        // The reason comes off OpenSSL's error queue, which is left empty for the next call.
        char reason[256] = {};
        ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
        ERR_clear_error();
        throw refuse(QString::fromLatin1(reason));
    }
    output.truncate(written + finalWritten);
    return output;
}

}  // namespace qmx

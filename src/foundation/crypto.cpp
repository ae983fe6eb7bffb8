#include "foundation/crypto.h"

#include "common/xml_helpers.h"
#include "platform/ansi_codec.h"
#include "platform/base64.h"
#include "platform/exception.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <array>
#include <memory>

namespace qmx {
namespace {

const QString kPrefix = QStringLiteral("ENCRYPTED:");
constexpr qsizetype kMinKeyLength = 3;
constexpr int kAesBlock = 16;

// "<step> : <OpenSSL's reason>", taking the reason off OpenSSL's error queue.
[[noreturn]] void raiseOpenSslError(const QString& step)
{
    char reason[256] = {};
    ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
    ERR_clear_error();
    throw QmxException(QStringLiteral("%1 : %2").arg(step, QString::fromLatin1(reason)));
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// One AES pass without padding; CFB-8 keeps the length, ECB is only used on whole blocks.
QByteArray runAes(const EVP_CIPHER* cipher, const unsigned char* key, const unsigned char* iv,
                  const QByteArray& input, bool encrypt)
{
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    QByteArray output(input.size() + kAesBlock, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    int written = 0;
    int finalWritten = 0;
    if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key, iv, encrypt ? 1 : 0) != 1
        || EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1
        || EVP_CipherUpdate(ctx.get(), out, &written,
                            reinterpret_cast<const unsigned char*>(input.constData()),
                            static_cast<int>(input.size())) != 1
        || EVP_CipherFinal_ex(ctx.get(), out + written, &finalWritten) != 1) {
        raiseOpenSslError(QStringLiteral("AES cipher"));
    }
    output.truncate(written + finalWritten);
    return output;
}

// AES-256-CFB8 under the SHA-256 of the key text, starting from the encrypted zero block.
QByteArray cfb8(const QByteArray& keyText, const QByteArray& input, bool encrypt)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> key{};
    unsigned int keyLength = 0;
    if (EVP_Digest(keyText.constData(), static_cast<size_t>(keyText.size()), key.data(), &keyLength,
                   EVP_sha256(), nullptr) != 1) {
        raiseOpenSslError(QStringLiteral("SHA-256 of the key text"));
    }
    const QByteArray iv = runAes(EVP_aes_256_ecb(), key.data(), nullptr,
                                 QByteArray(kAesBlock, '\0'), true);
    return runAes(EVP_aes_256_cfb8(), key.data(),
                  reinterpret_cast<const unsigned char*>(iv.constData()), input, encrypt);
}

}  // namespace

TQuillmartCrypto::TQuillmartCrypto(const QString& keyText)
{
    Setkey(keyText);
}

QString TQuillmartCrypto::EncryptString(const QString& text) const
{
    const QByteArray ciphertext = cfb8(checkedKey(), toAnsi(text), true);
    return kPrefix + QString::fromLatin1(ciphertext.toBase64());
}

QString TQuillmartCrypto::DecryptString(const QString& text)
{
    m_decryptSuccessful = false;
    if (!text.startsWith(kPrefix))
        return text;
    const QByteArray keyText = checkedKey();
    const auto decoded = decodeBase64Text(QStringView(text).sliced(kPrefix.size()), nullptr, Base64Spacing::Refused);
    if (!decoded)
        throw QmxException(QStringLiteral("The encrypted text is not valid Base64"));
    const QString plaintext = fromAnsi(cfb8(keyText, *decoded, false));
    m_decryptSuccessful = true;
    return trimBlanks(plaintext);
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

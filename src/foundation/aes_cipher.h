#pragma once

#include <QByteArray>

namespace qmx {

// The AES modes the stored secrets and the credentials file are written in.
enum class AesMode { Aes128Cbc, Aes256Ecb, Aes256Cfb8 };
enum class CipherDirection { Encrypt, Decrypt };

// One AES pass over the input with OpenSSL's padding off: the formats bring their own padding
// or need none (CFB-8 keeps the length; ECB and CBC are given whole blocks). The key and vector
// must have the mode's lengths (no vector for ECB). Raises QmxException "<mode> : <reason>"
// when they do not or OpenSSL refuses.
QByteArray aesPass(AesMode mode, const QByteArray& key, const QByteArray& iv, const QByteArray& input,
                   CipherDirection direction);

}  // namespace qmx

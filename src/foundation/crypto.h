#pragma once

#include <QByteArray>
#include <QString>

namespace qmx {

// Turns a stored secret into "ENCRYPTED:" + Base64 and back. The stored form is deterministic
// (the same text under the same key always gives the same result), so a stored value can be
// compared and written again unchanged. It is AES-256 in CFB-8 with the SHA-256 of the key
// text as key and the encrypted zero block as vector; there is no integrity check, so a wrong
// key gives garbage text, not an error. Texts travel in the machine's ANSI code page.
class TQuillmartCrypto {
public:
    explicit TQuillmartCrypto(const QString& keyText);

    // Raise QmxException "Invalid key. Please set the crypto key beforehand" when the key
    // text is shorter than 3 characters.
    QString EncryptString(const QString& text) const;
    // Text without the exact prefix "ENCRYPTED:" comes back unchanged; otherwise the
    // plaintext, trimmed of leading and trailing blanks and control characters. Malformed
    // Base64 after the prefix raises QmxException.
    QString DecryptString(const QString& text);

    // Whether the text is in the stored form, that is begins with the exact prefix
    // "ENCRYPTED:"; whatever is not is a plain secret.
    static bool isEncrypted(const QString& text);

    // Whether the last DecryptString found the prefix and decrypted the rest.
    bool DecryptSuccessful() const { return m_decryptSuccessful; }

    void Setkey(const QString& keyText);
    // Raises like EncryptString for a key text shorter than 3 characters.
    QString Getkey() const;

private:
    QByteArray checkedKey() const;

    QByteArray m_key;  // ANSI bytes of the key text
    bool m_decryptSuccessful = false;
};

}  // namespace qmx

#pragma once

#include <QString>

namespace qmx {

class Keys;

// Decrypts the text of a credentials file: Base64 (blanks and line breaks ignored) of the
// inner document encrypted with AES-128-CBC under the CredentialsFileKey and CredentialsFileIV
// of the keys; the last plaintext byte counts the padding bytes, which are cut off. The inner
// document is text in the machine's ANSI code page.
// Raises QmxException saying what is wrong when the text is not Base64, not whole cipher
// blocks, or its padding count is 0 or longer than the plaintext, and when the key or vector
// setting is not Base64 of 16 bytes.
QString DecryptCredentialsXML(const QString& base64Text, const Keys& keys);

}  // namespace qmx

#pragma once

#include <QString>

namespace qmx {

// True when the value has the shape of a bcrypt hash: at least 5 characters, "$" first, a
// digit 1 to 9 second and "$" fourth ("$2a$..."). Says nothing of whether it is complete.
bool looksLikeBcryptHash(const QString& value);

// The cost of new hashes: the library's own default (5) is far too cheap for passwords today.
inline constexpr unsigned long kBcryptCost = 11;

// The bcrypt hash ("$2a$", cost kBcryptCost, a fresh random salt) of the password's UTF-8
// bytes: 60 characters. Raises QmxException when the system's crypt library cannot
// make one.
QString bcryptHash(const QString& password);

}  // namespace qmx

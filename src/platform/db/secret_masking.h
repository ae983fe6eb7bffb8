#pragma once

#include <QString>

namespace qmx::db {

// The text with every secret replaced by "**********": the password items of connection
// strings (maskConnectionString), the literals given to anything named like a password
// ("EncryptedPassword='...'", "@rmtpassword = N'...'", "[pwd]='...'"), the password column's
// values of "INSERT INTO t (..., Password, ...) VALUES (...)", and every place where the
// text, or the statement it reports on, quotes such a literal again (MySQL's "near '...'").
// For every text that goes to a log, a status line or into an exception; masked text stays
// as it is.
QString maskSecrets(const QString& text, const QString& statement = {});

}  // namespace qmx::db

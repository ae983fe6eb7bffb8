#pragma once

#include "platform/db/connection.h"

#include <QString>

namespace qmx {

// What the POS database turned out to be after a connect (decided by the mail queue).
enum class TQuillDBType { dbUnknown, dbRMS, dbPOS2009 };

// The program's POS connection: a database connection with helpers on its stored ADO
// connection string. It never asks the user for a login; the string carries it.
class TQuillDBConnection : public db::Connection {
public:
    explicit TQuillDBConnection(db::ConnectionSettings settings = {}) : db::Connection(std::move(settings)) {}

    // True when the string's provider, upper-cased, begins with "SQLOLEDB".
    bool isMSSQL() const;
    // The connection string with every password masked, for logs and messages.
    QString SafeConnectionString() const;
    // The value of one key of the connection string (matched without regard to case), empty
    // when the string lacks it.
    QString GetConnectionStringValue(const QString& strKey) const;
};

}  // namespace qmx

#pragma once

#include "platform/db/connection.h"

#include <QString>
#include <functional>

namespace qmx {

// The program's POS connection: a database connection with helpers on its stored ADO
// connection string. It never asks the user for a login; the string carries it.
class TQuillDBConnection : public db::Connection {
public:
    explicit TQuillDBConnection(db::ConnectionSettings settings = {}) : db::Connection(std::move(settings)) {}

    // Opens the connection and then runs the after-connect handler; opening an open
    // connection runs nothing.
    void open();
    // The set-up that follows every connect; it may be swapped while it is not running.
    void setAfterConnect(std::function<void()> handler) { m_afterConnect = std::move(handler); }

    // True when the string reaches SQL Server (db::isSqlServerConnectionString).
    bool isMSSQL() const;
    // The connection string with every password masked, for logs and messages.
    QString SafeConnectionString() const;
    // The value of one key of the connection string (matched without regard to case), empty
    // when the string lacks it.
    QString GetConnectionStringValue(const QString& strKey) const;

    // Set to 1 by the after-connect set-up; the profile load reads it.
    int Tag = 0;

private:
    std::function<void()> m_afterConnect;
};

}  // namespace qmx

#pragma once

#include "platform/db/connection.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace qmx {

// The databases of a server, as the wizard's database page shows them.
struct DatabaseListing {
    // Why the server could not be reached; empty when it was.
    QString connectError;
    // The user databases; nothing when the server was reached but would not list them.
    std::optional<QStringList> databases;
};

// What the connection wizard asks about SQL Servers: which servers there are and which
// databases one holds.
class SqlServerBrowser {
public:
    virtual ~SqlServerBrowser() = default;
    virtual QStringList ListAvailableSQLServers() = 0;
    // Opens a short-lived connection with the string (built without a database) to read the
    // server's user databases.
    virtual DatabaseListing ListDatabases(const QString& connectionString) = 0;
};

// The browser over the program's own database connections.
class DatabaseServerBrowser : public SqlServerBrowser {
public:
    explicit DatabaseServerBrowser(db::ConnectionSettings settings = {}) : m_settings(std::move(settings)) {}

    // Always empty: no SQL Server enumeration can be reached through the ODBC driver manager,
    // and the wizard must not probe the network for servers. The host is typed instead.
    QStringList ListAvailableSQLServers() override;
    DatabaseListing ListDatabases(const QString& connectionString) override;

private:
    db::ConnectionSettings m_settings;
};

}  // namespace qmx

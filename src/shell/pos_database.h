#pragma once

#include "config/webstore_setting.h"
#include "dao/dao_types.h"
#include "dao/wizard/quill_db_connection.h"
#include "dao/wizard/quill_db_wizard.h"
#include "foundation/log_types.h"

#include <QString>
#include <functional>

namespace qmx {

class TQuillSyncDAOBase;

// The main window's one POS connection with its wizard, and the set-up that follows every
// connect: the facade re-bound to the connection and the program's tables installed.
class PosDatabase {
public:
    // The wizard logs into debugLog; the set-up's failures go to log. The settings record is
    // read at every connect.
    PosDatabase(TQuillSyncDAOBase& dao, const TQmxWebstoreSetting& setting, DatabaseConfigurationUi& ui,
                const Keys& keys, TDBLogMessage debugLog, TQuillLogFunction log, CommandLine commandLine);
    PosDatabase(const PosDatabase&) = delete;
    PosDatabase& operator=(const PosDatabase&) = delete;

    TQuillDBConnection& DBConnection() { return m_connection; }
    TQuillDBWizard& QuillDBWizard() { return m_wizard; }

    // The program's embedded default: when the wizard's application has no stored connection
    // string, it is given the one of an SQLite mirror database at databasePath (the first
    // connect creates the file). True when a string was stored.
    bool UseEmbeddedDefaultWhenUnset(const QString& databasePath);

    // Connects with the stored string (the configuration is offered on failure when asked)
    // and makes sure the program's tables are installed even when the connection was open
    // already. True when connected and every step of the installer succeeded. An SQLite file
    // the program has worked on that is gone is not made anew: one red line says so and
    // nothing is offered, so that a shop restores its database rather than running on an empty
    // one. Choosing the database in the configuration makes the new file.
    bool Connect(bool configureOnFail);

    // The rest of the after-connect set-up, which needs the profile's objects: it runs after
    // the program's tables were installed, inside the set-up's guard.
    void setAfterSetUp(std::function<void()> afterSetUp) { m_afterSetUp = std::move(afterSetUp); }
    // Told after every after-connect set-up that succeeded.
    void setConnectedHandler(std::function<void()> connected) { m_connected = std::move(connected); }
    // What the database turned out to be at the last connect.
    TQuillDBType DBType() const { return m_dbType; }

    // The after-connect handler. An SQLite file that is locked, no database or read-only is
    // closed again with one red line saying why, so no statement waits on it or fails.
    void DBConnectionAfterConnect();

    // "Provider=SQLite;Data Source=<path>".
    static QString embeddedConnectionString(const QString& databasePath);

private:
    // False, with the connection closed, when the program cannot work on its SQLite file.
    bool keepUsableConnection();
    // True, with one red line, when the stored string names an SQLite file that the program has
    // worked on and that is gone: opening it would make a new, empty database in its place.
    bool refuseVanishedFile();
    // The installer's result; false also logs that the database is not ready.
    bool installProgramTables();

    TQuillSyncDAOBase& m_dao;
    const TQmxWebstoreSetting& m_setting;
    TQuillLogFunction m_log;
    TQuillDBConnection m_connection;
    TQuillDBWizard m_wizard;
    std::function<void()> m_afterSetUp;
    std::function<void()> m_connected;
    TQuillDBType m_dbType = TQuillDBType::dbUnknown;
    bool m_installed = false;  // by the last after-connect set-up
};

}  // namespace qmx

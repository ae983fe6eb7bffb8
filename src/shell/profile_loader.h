#pragma once

#include "config/profile_document_store.h"
#include "foundation/command_line.h"
#include "foundation/log_types.h"

#include <QChar>
#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <functional>

namespace qmx {

class AccountData;
class PosDatabase;
class ProgramSettings;
class TableDefinitions;
class TXMLIniFile;
class WebstoreProfiles;

// What a profile load sets off outside the profiles; the main window implements it.
class ProfileLoaderHost {
public:
    virtual ~ProfileLoaderHost() = default;

    // Forgets the image-profile document of the previous profile.
    virtual void clearImageDocument() = 0;
    // The current profile's edition code, normalised in the table definitions.
    virtual QString getProfileEditionCode() = 0;
    // Shows the application name (with the current edition) as the window caption.
    virtual void showAppNameCaption() = 0;
    // Upgrades the table definitions with the database connected; true when it changed them.
    virtual bool upgradeTableDefinitions(QDomDocument tableXML) = 0;
    // The daily check of the profile's cache tables.
    virtual void MigrateCacheTables() = 0;
    // Removes the program's objects from the POS database.
    virtual void ExecuteDatabaseUninstall() = 0;
    // Ends the program once the current event has been handled.
    virtual void endProgram() = 0;
    // Rebuilds the profile entries of the "WebStore Profiles" menu.
    virtual void refreshProfileList() = 0;
    // The window caption and status bar with the current profile and edition.
    virtual void RefreshProductEdition() = 0;
};

// Makes a web-store profile the current one: points the document store at its folder, loads
// its table definitions and settings, connects the POS database under the profile's
// connection name, loads its account document, upgrades the table definitions and has the
// menus refreshed.
class ProfileLoader {
public:
    // Waits before the first automatic connect.
    using Sleeper = std::function<void(int seconds)>;

    // Without a sleeper the thread waits in a local event loop. Empty log functions log nothing.
    ProfileLoader(WebstoreProfiles& profiles, ProfileDocumentStore& store, TableDefinitions& tables,
                  ProgramSettings& settings, AccountData& accountData, PosDatabase& database, TXMLIniFile& iniFile,
                  CommandLine commandLine, ProfileLoaderHost& host, TQuillLogFunction log, DebugLineFunction debugLine,
                  Sleeper sleeper = {});

    // Reads the profile list (see WebstoreProfiles) and loads its current profile, not as a
    // switch, automatically.
    bool initializeWebstoreSyncProfiles();
    // The same in two halves, so that a window can show between them: the first reads the list
    // and makes its current profile current with its documents and settings, touching no
    // database; the second connects the POS database and finishes the load.
    bool readWebstoreSyncProfiles();
    bool connectCurrentProfile();

    // Makes the profile current and returns whether the POS database connected. A switch logs
    // the change and reads the settings silently; an automatic load never offers the
    // connection configuration. A failed connection leaves the profile current with its table
    // definitions and settings but without account data, upgrade or cache check. A name that
    // is not in the list, or whose folder would lie outside the global settings folder, is
    // refused with a red line and changes nothing.
    bool loadSyncProfile(const QString& profileName, bool switchProfile, bool automatic);

    // WebstoreProfiles::addWebstoreSyncProfile; with load, the profile is then loaded (not as a
    // switch, automatically).
    QDomElement addWebstoreSyncProfile(const QString& name, bool load);

    // "." loads the next profile, "," the previous one, as a switch; true when the key was one
    // of them.
    bool FormKeyPress(QChar key);

private:
    // Where the load stops before changing anything; empty when the profile can be loaded.
    QString refusal(const QString& profileName, QString* folder) const;
    // The halves of a load; false from the first when the profile is refused.
    bool makeCurrent(const QString& profileName, bool switchProfile);
    bool connectProfile(bool automatic);
    void loadDocumentsAndSettings(bool switchProfile);
    void chooseConnection(const QDomElement& profile);
    void waitForStartDelay(bool tablesHeldBefore);
    bool connect(bool automatic);
    void finishConnectedLoad();
    // Runs one step; a failure is logged in red as "step : message" and the load goes on.
    void guarded(const QString& step, const std::function<void()>& action);

    WebstoreProfiles& m_profiles;
    ProfileDocumentStore& m_store;
    TableDefinitions& m_tables;
    ProgramSettings& m_settings;
    AccountData& m_accountData;
    PosDatabase& m_database;
    TXMLIniFile& m_iniFile;
    CommandLine m_commandLine;
    ProfileLoaderHost& m_host;
    TQuillLogFunction m_log;
    DebugLineFunction m_debugLine;
    Sleeper m_sleeper;
    // Whether the profile made current replaced one that had its table definitions loaded.
    bool m_tablesHeldBefore = false;
};

}  // namespace qmx

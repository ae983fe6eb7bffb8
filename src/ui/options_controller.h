#pragma once

#include "dao/dao_types.h"
#include "foundation/log_types.h"
#include "platform/required_hook.h"
#include "ui/options_committed_trigger.h"
#include "ui/options_customer_login.h"
#include "ui/options_pages.h"
#include "ui/options_values.h"

#include <QDomDocument>
#include <QDomElement>
#include <functional>
#include <optional>

namespace qmx {

class ProgramSettings;
class Prompts;
class SqlSession;
class TQuillSyncDAOBase;
class TQuillmartCrypto;
class TXMLIniFile;
struct TQmxWebstoreSetting;

// The POS database the options dialog works on besides the settings.
struct OptionsDatabase {
    TQuillSyncDAOBase& dao;
    SqlSession& session;
    // What the database turned out to be at the last connect.
    std::function<TQuillDBType()> dbType;
    // One value of the connection string, such as "Data Source".
    std::function<QString(const QString& key)> connectionValue;
    // The connection wizard; true when the database is connected afterwards.
    std::function<bool()> configure;
    // The cashiers of an RMS database, without their notify choices; empty when there are none.
    std::function<QList<OptionsCashier>()> readCashiers;
    // Runs a statement, logging rather than raising a failure.
    std::function<void(const QString& sql)> runCommand;
    // The account sends customer passwords hashed.
    bool hashedPasswords = true;
};

// The connection as the database group shows it; never the whole string, which may hold a
// password.
struct DatabaseDetails {
    QString provider;
    QString server;
    QString database;
};

// What the options dialog works on, handed in by the main window.
struct OptionsEnvironment {
    TXMLIniFile& iniFile;
    ProgramSettings& settings;
    TQuillmartCrypto& crypto;
    Prompts& prompts;
    RequiredHook<void(const QString& message, quint32 color)> log;
    // The current PROFILE element (null when there is none).
    RequiredHook<QDomElement()> currentProfile;
    // Saves Profiles.XML; raises QmxException when it cannot.
    RequiredHook<void()> saveProfiles;
    // Saves Tables.XML with a backup and without a new MTIME; raises QmxException when it
    // cannot. Empty while no table-definition document is loaded.
    std::function<void()> saveTableFile = nullptr;
    // The purge command with its table choice.
    RequiredHook<void()> purgeCache;
    // The first orders synchronisation of a profile that has just been given credentials.
    RequiredHook<void()> startFirstSync;
    // Runs the sync helper's own configuration; false when the helper has none. May raise
    // QmxException when the helper cannot be started.
    RequiredHook<bool()> configureIntegration;
    // The program's table-definition document, which the pages edit and save at once and OK
    // saves once more; empty while none is loaded.
    std::function<QDomDocument()> tableDocument = nullptr;
    // Null when there is no POS database to work on.
    OptionsDatabase* database = nullptr;
};

// Whether the settings record carries a store address other than the placeholder of a new
// profile and a user name and password of at least two characters each.
bool credentialsComplete(const TQmxWebstoreSetting& setting);

// The first-start prompt: when the credentials are incomplete, tells the user so and opens the
// options dialog through openSetup; false when nothing was needed.
bool showWelcomeWhenUnconfigured(Prompts& prompts, const TQmxWebstoreSetting& setting, const QString& appName,
                                 const QString& version, const std::function<void()>& openSetup);

// The logic of the options dialog: the values it opens with, and what OK does with the values
// the user leaves it with. Until accept() nothing is written: Cancel leaves config.xml, the
// profiles and the settings record as they were (the mapping and image pages save their own
// changes to the table definitions at once).
class OptionsController {
public:
    // The cashiers come without their notify choices; those are read here.
    OptionsController(OptionsEnvironment environment, bool hasTableDocument, QList<OptionsCashier> cashiers = {});

    const OptionsValues& initialValues() const { return m_initial; }
    bool hasTableDocument() const { return m_hasTableDocument; }
    Prompts& prompts() const { return m_env.prompts; }

    // Setup without a table-definition document; else the requested page, or for a negative
    // request the page stored as LastPage.
    OptionsPage initialPage(int requestedPage);

    // Writes the settings keys, the profile credentials, LastPage, the customer-login row and
    // the cashier choices, puts the customer-login mappings into the table definitions, saves
    // Tables.XML, Profiles.XML and config.xml (each atomically), refreshes the settings record,
    // then purges and starts the first synchronisation where asked. Each step that fails is
    // logged in red and the next still runs.
    void accept(const OptionsValues& values, OptionsPage shownPage);

    // The "Integration Configuration" link: runs the helper's configuration and tells the user
    // when there is none or it cannot run.
    void configureIntegration();

    bool DbISConnected() const;
    DatabaseDetails databaseDetails() const;
    // "Configure Database": the connection wizard; true when connected afterwards. The new
    // connection holds whatever OK or Cancel does.
    bool configureDatabase();
    // The cashiers of the database as it is connected now, with their stored notify choices.
    QList<OptionsCashier> readCashiers() const;

    // The Customers page's columns as the table definitions name them.
    CustomerLoginState customerLogin() const;

    // The committed-quantity trigger is offered on a connected RMS database only.
    bool committedTriggerOffered() const;
    bool committedTriggerPresent() const;
    // Creates or drops it at once; a failure leaves the box as the user set it.
    void setCommittedTrigger(bool enabled);

private:
    void writeSettings(const OptionsValues& values, OptionsPage shownPage);
    void saveDocuments(const CustomerLoginChoice& customerLogin);
    void writeCustomerLoginRow(const CustomerLoginChoice& choice);
    // Runs the step; a raise is logged in red after the prefix.
    void guarded(const QString& failurePrefix, const std::function<void()>& step);

    OptionsEnvironment m_env;
    bool m_hasTableDocument;
    OptionsValues m_initial;
    std::optional<CommittedQuantityTrigger> m_trigger;
};

}  // namespace qmx

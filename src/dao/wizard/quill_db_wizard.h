#pragma once

#include "common/keys.h"
#include "dao/wizard/database_configuration_ui.h"
#include "dao/wizard/quill_db_connection.h"
#include "foundation/command_line.h"
#include "foundation/crypto.h"

#include <QString>
#include <functional>

class QWidget;

namespace qmx {

// Receives every log line of the connection wizard.
using TDBLogMessage = std::function<void(const QString& message)>;

// Sets up the POS connection: keeps its connection string per application name, encrypted,
// in the current user's registry ("Software\Quillmart Limited\<Appname>", value "Database"),
// connects with it and, when that fails or the user asks, runs the configuration windows.
// Every connection string it logs is masked.
class TQuillDBWizard {
public:
    // The application name starts as "undefined", which reads nothing. The key text of the
    // stored strings is the keys' WizardKeyText.
    TQuillDBWizard(TQuillDBConnection& connection, DatabaseConfigurationUi& ui, const Keys& keys,
                   CommandLine commandLine = CommandLine::current());

    const QString& Appname() const { return m_appname; }
    // Forgets the cached string and, unless the name is "undefined", reads the stored one.
    void SetAppName(const QString& value);

    TQuillDBConnection& DBConnection() const { return m_connection; }
    bool ForceSQLAuthOnly() const { return m_forceSqlAuthOnly; }
    void setForceSQLAuthOnly(bool value) { m_forceSqlAuthOnly = value; }
    bool AutoConfigure() const { return m_autoConfigure; }
    void setAutoConfigure(bool value) { m_autoConfigure = value; }
    void setOnLogMessage(TDBLogMessage handler) { m_onLogMessage = std::move(handler); }

    // For the owning window once it is set up: connects at once, configuring on failure,
    // when AutoConfigure is set.
    void Loaded();

    // Connects with the stored string, running the configuration when that fails (again
    // while the user wants to try again, with bConfigureOnFail). With the "configuredb"
    // switch the "Database Setup" window follows. True when the database is connected.
    bool AttemptConnection(bool bConfigureOnFail);
    // Runs the wizard (SQL Server or no string yet) or the advanced configuration, saves the
    // result and connects with it; true when connected. formOwner null: the default owner.
    bool ConfigureDatabase(QWidget* formOwner = nullptr);
    // Connects with the string unless already connected with it; false when it fails.
    bool ConnectWithString(const QString& strConnectionString);
    // Stores the string encrypted (a UnifyPOS string gets its default schema); false when
    // the registry could not be written.
    bool SaveConnectionString(const QString& sConn);
    // One value of the connection's current string.
    QString GetConnectionStringValue(const QString& strValue) const;
    // Shows the "Database Setup" window; true when the database is connected afterwards.
    bool DoCHeckDatabaseCOnnection(QWidget* formOwner = nullptr);
    // The raw connection-string editor; saves and connects with a complete result.
    bool ShowAdvancedConfiguration(QWidget* owner = nullptr);

    // Values under the application's key. Strings are decrypted on reading (a plain value
    // comes back as stored); a damaged encrypted value raises QmxException. Writers return
    // false when the registry could not be written.
    QString Storage_ReadString(const QString& name, const QString& defaultValue = {});
    bool Storage_WriteString(const QString& name, const QString& value, bool encrypt);
    bool Storage_ReadBool(const QString& name, bool defaultValue) const;
    bool Storage_WriteBool(const QString& name, bool value);
    qint64 Storage_ReadInteger(const QString& name, qint64 defaultValue) const;
    bool Storage_WriteInteger(const QString& name, qint64 value);

    void LogMessage(const QString& sMessage) const;

private:
    QString registryPath() const;
    // The stored string, or empty (logged) when it cannot be read.
    QString readStoredConnectionString();

    TQuillDBConnection& m_connection;
    DatabaseConfigurationUi& m_ui;
    TQuillmartCrypto m_crypto;
    CommandLine m_commandLine;
    QString m_appname = QStringLiteral("undefined");
    bool m_forceSqlAuthOnly = false;
    bool m_autoConfigure = false;
    TDBLogMessage m_onLogMessage;
    QString m_cachedConnectionString;   // last read from the registry or saved
    QString m_currentConnectionString;  // last given to the connection
};

}  // namespace qmx

#pragma once

#include "config/account_data_host.h"
#include "config/profile_document_store.h"
#include "config/pushed_configurations.h"
#include "config/settings_keys.h"
#include "foundation/log_types.h"

#include <QDomDocument>
#include <QDomElement>
#include <QString>

namespace qmx {

class ProgramSettings;
class TableDefinitions;
class TXMLIniFile;

// The account options the program keeps in a record; reset to these defaults before every reading.
struct TQuillWebStoreConfig {
    // Enabled image profiles an image table may use without an option of their own.
    int MaxImageProfileCount = 2;
    // Customer passwords are sent hashed.
    bool HashedPasswords = true;
    // Kept; the hashing uses its own cost.
    int HashEncryptionCost = 11;
};

// The OPTION names of the account document with their defaults (names compare without regard to
// case).
namespace AccountOptions {
inline constexpr SettingsKeys::Key<int> MaxImageProfiles{"MAXIMAGEPROFILES", 2};
inline constexpr SettingsKeys::Key<bool> HashedPasswords{"HASHEDPASSWORDS", true};
inline constexpr SettingsKeys::Key<int> HashCost{"HASHCOST", 11};
inline constexpr SettingsKeys::Key<bool> AllowDatasourceConfig{"AllowDatasourceConfig", false};
// Seconds after which a table's checksum cache is refreshed.
inline constexpr SettingsKeys::Key<int> ChecksumTableTimeout{"CHECKSUMTABLETIMEOUT", 604800};
// Allows the image profile with that prefix beyond MaxImageProfileCount; false when absent.
inline QString imageProfileEnabled(const QString& prefixName)
{
    return QStringLiteral("ImageProfileEnabled") + prefixName;
}
}  // namespace AccountOptions

// The account document (root ACCOUNT) the web store returns at every login, kept as the current
// profile's StoreConfig.XML: runs the server's commands and migrations, notices a change of web
// store, takes the server's messages, reads the account options and installs pushed documents.
class AccountData {
public:
    // Debug mode (the "debug" switch) shows the password-encryption command. Empty log functions
    // log nothing.
    AccountData(ProfileDocumentStore& store, TableDefinitions& tables, TXMLIniFile& iniFile, ProgramSettings& settings,
                QString mailTemplateDir, bool debugMode, AccountDataHost& host, TQuillLogFunction log,
                DebugLineFunction debugLine);

    // The account document; null before the first reading and after one that failed.
    const QDomDocument& StoreDataXML() const { return m_storeDataXML; }
    const TQuillWebStoreConfig& StoreConfig() const { return m_storeConfig; }

    // Takes over a login reply's account document and applies it; saves it as StoreConfig.XML.
    // Any failure (text that is not XML, no ACCOUNT root, a save that fails) is logged in red
    // as "Error Parsing Auth: " + reason and leaves no document and the default options.
    // Returns the document (null on failure).
    QDomDocument LoadStoreDataXML(const QString& accountData);
    // Fills StoreConfig and the menu commands from the document (defaults without one) and
    // installs the documents it pushes, removing each CONFIGURATION from it. Raises QmxException
    // when a save fails.
    void loadAccountOptions();
    // Replaces the document by the current profile's StoreConfig.XML (none when it is missing or
    // does not parse) and reads its options. Raises QmxException when a save fails.
    void LoadStoreConfigXML();
    // Drops the document and resets the options to their defaults, as a profile load does
    // before it knows whether the new profile's database connects.
    void ClearStoreData();
    // The first OPTION whose NAME equals the name without regard to case; null when there is
    // none or no document.
    QDomElement GetAccountOptionElement(const QString& name) const;
    // The option's VALUE; the default when the option is absent or the value not a number.
    qint64 GetAccountOptionAsInteger(const QString& name, qint64 defaultValue) const;
    bool GetAccountOptionAsBool(const QString& name, bool defaultValue) const;
    // Saves the document as the current profile's StoreConfig.XML, without backup.
    void SaveStoreConfigFile();

private:
    QDomElement account() const;
    void applyAccount(const QDomElement& account);
    void runCommands(const QDomElement& account);
    void checkWebStoreIdentity(const QDomElement& account);
    void writeMessages(const QDomElement& account);
    void readOptions();
    // Takes the account's id into the current profile when it differs, without purging.
    void adoptAccountId(const QDomElement& account);
    void fail(const QString& reason);

    ProfileDocumentStore& m_store;
    TableDefinitions& m_tables;
    TXMLIniFile& m_iniFile;
    ProgramSettings& m_settings;
    bool m_debugMode;
    AccountDataHost& m_host;
    TQuillLogFunction m_log;
    DebugLineFunction m_debugLine;
    PushedConfigurations m_pushedConfigurations;
    QDomDocument m_storeDataXML;
    TQuillWebStoreConfig m_storeConfig;
};

}  // namespace qmx

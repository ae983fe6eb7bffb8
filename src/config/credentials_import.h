#pragma once

#include "common/keys.h"

#include <QDomElement>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

namespace qmx {

class Prompts;
class ProfileDocumentStore;
class TQuillmartCrypto;

// Sets URL (normalised by the store-address rule), USERNAME and PASSWORD on the PROFILE
// element, the password only in its encrypted form; false only for a null element. Does not
// save Profiles.XML. Raises QmxException when the password cannot be encrypted.
bool SaveProfileCredentials(QDomElement profile, const QString& url, const QString& username,
                            const QString& password, const TQuillmartCrypto& crypto);

// What the import needs from the main window.
struct CredentialsImportHooks {
    // Whether a dialog of the main window (other than the hidden mail window) is open.
    std::function<bool()> childDialogsOpen;
    std::function<bool()> syncInProgress;
    // The Profiles.XML root element (PROFILES) with its PROFILE elements.
    std::function<QDomElement()> profileList;
    // Lets the user pick one of the entries (every profile's NAME, then "Create New Profile")
    // in a dialog with the caption; gives the chosen or newly created PROFILE element, or null
    // when the user cancels.
    std::function<QDomElement(const QString& caption, const QStringList& entries)> chooseProfile;
    // Saves Profiles.XML; raises QmxException when it cannot.
    std::function<void()> saveProfiles;
    // Loads the profile as a switch, not automatically.
    std::function<void(const QString& profileName)> loadProfile;
};

// Imports a credentials file (an outer document whose root carries the store's account id in
// attribute ID and the encrypted inner document as text; see DecryptCredentialsXML) into a
// profile: the store address, user name and encrypted password, saved to Profiles.XML before
// the profile is loaded. Every refusal and failure is a message box and changes nothing.
class CredentialsImport {
public:
    // Unix seconds, UTC.
    using Clock = std::function<qint64()>;

    static QString createNewProfileEntry() { return QStringLiteral("Create New Profile"); }

    // The clock tells whether a file has expired; the current time when none is given.
    CredentialsImport(Prompts& prompts, ProfileDocumentStore& store, Keys keys, TQuillmartCrypto& crypto,
                      CredentialsImportHooks hooks, Clock clock = {});

    // True when the credentials were saved to their profile and that profile was loaded.
    bool ImportCredentials(const QString& path);

private:
    // The inner document's values by NAME; false with the reason when the text does not
    // decrypt or parse.
    bool readInnerValues(const QString& encrypted, QMap<QString, QString>* values, QString* reason) const;
    // The one profile whose ID matches, or the only uninitialised one when none matches; else null.
    QDomElement selectProfile(const QString& accountId) const;
    QDomElement askForProfile() const;
    // SaveProfileCredentials and the save of Profiles.XML; on failure the profile is restored.
    bool storeCredentials(QDomElement profile, const QMap<QString, QString>& values) const;

    Prompts& m_prompts;
    ProfileDocumentStore& m_store;
    Keys m_keys;
    TQuillmartCrypto& m_crypto;
    CredentialsImportHooks m_hooks;
    Clock m_clock;
};

}  // namespace qmx

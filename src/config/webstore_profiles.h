#pragma once

#include "config/profile_document_store.h"
#include "foundation/log_types.h"

#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <functional>

namespace qmx {

class TQuillmartCrypto;
class TXMLIniFile;

// The connection-wizard application name under which a profile keeps its POS connection
// string. A profile of the standard connection ("Qmx Sync") uses "Qmx Sync" for the editions
// RMS and RMSSO (and an unknown edition), else "Qmx Sync - " + the edition code; any other
// profile uses the InstanceName setting of config.xml, or "Qmx Sync - " + its DATABASEPROFILE
// when that setting is missing or empty.
QString ConnectionWizardAppName(const QString& databaseProfile, const QString& editionCode, TXMLIniFile& iniFile);

// The list of web-store profiles, Profiles.XML in the global settings folder: root PROFILES
// (attribute CURRENT, the current profile's name) with one PROFILE element per profile. Every
// profile has a folder of its own, named like the profile, inside the global settings folder.
class WebstoreProfiles {
public:
    // Registers the image-folder watchers of the image profiles of a ProductImages table.
    using ImageWatcherRegistration = std::function<void(const QDomElement& productImagesTable)>;

    static QString defaultProfileName() { return QStringLiteral("Default"); }
    // The connection-wizard name of a profile without DATABASEPROFILE.
    static QString standardDatabaseProfile() { return QStringLiteral("Qmx Sync"); }
    // A profile's NAME; "Default" when absent.
    static QString profileName(const QDomElement& profile);
    // A profile's DATABASEPROFILE; "Qmx Sync" when absent or empty.
    static QString databaseProfile(const QDomElement& profile);

    // The crypto encrypts old plain passwords moved out of config.xml. Empty log functions log
    // nothing; without a registration no watchers are registered.
    WebstoreProfiles(ProfileDocumentStore& store, TXMLIniFile& iniFile, const TQuillmartCrypto& crypto,
                     TQuillLogFunction log, DebugLineFunction debugLine,
                     ImageWatcherRegistration registerImageWatchers = {});

    const QDomDocument& ProfileXML() const { return m_profileXML; }
    // The PROFILE element of the loaded profile; null until a profile is made current.
    const QDomElement& eleCurrentSyncProfile() const { return m_currentSyncProfile; }
    // Makes the profile of that name (ignoring case) the current one and CURRENT its NAME as
    // stored. Does not save the list. An unknown name changes nothing and gives null.
    QDomElement makeCurrentSyncProfile(const QString& name);

    // The start-up reading of the list: Profiles.XML (a plain password in it is encrypted and
    // the file replaced at once), or a fresh list with the profile "Default" when it is
    // missing, unreadable, has another root or holds no profile (the save keeps the old file
    // as a backup); then the old per-profile keys of config.xml move
    // into their profiles, and the image watchers of every profile are registered. Returns
    // the profile to load: the current one, or the first one when CURRENT names none.
    QString initializeWebstoreSyncProfiles();

    // Saves Profiles.XML with backup (none while the file holds a plain password); raises
    // EInOutError when it cannot (the file stays as it was).
    void saveWebstoreSyncProfiles();
    // The first PROFILE whose NAME ("Default" when absent) equals the name ignoring case, or null.
    QDomElement getWebstoreSyncProfileElementByName(const QString& name) const;
    // The profile of that name: the existing one when the name is taken, else a new one with
    // the name as given. Saves the list in both cases. Raises EInOutError, with the list
    // unchanged, for a name that cannot name a profile folder or when the save fails.
    QDomElement addWebstoreSyncProfile(const QString& name);

    // CURRENT; "Default" when absent, empty when the list has no PROFILES root.
    QString GetWebstoreProfileName() const;
    // The global settings folder + the name + a separator; raises EInOutError for a name that
    // would reach outside the global settings folder.
    QString GetProfileSettingDir(const QString& profileName) const;
    // The name reduced to its ASCII letters and digits: the profile's internal name.
    static QString ParseprofileName(const QString& profileName);
    // The number of PROFILE elements (0 for none).
    int GetSyncProfileCount() const;
    // The profile after the current one (before it, going backwards), wrapping round at the
    // ends; true, with its name in profileName, when that is another profile than the
    // current one.
    bool getNextSyncProfile(QString& profileName, bool goBackwards) const;

private:
    QDomElement profilesRoot() const;
    QDomElement appendProfile(const QString& name);
    void readProfilesFile();
    void tellLastGoodList();
    void encryptPlainPasswords();
    void moveOldKeys(QDomElement profile);
    bool moveOldKey(QDomElement profile, const QString& section, const QString& key, const QString& attribute);
    void registerImageWatchers(const QString& name);
    // The first profile when CURRENT names none, else CURRENT.
    QString profileToLoad() const;

    ProfileDocumentStore& m_store;
    TXMLIniFile& m_iniFile;
    const TQuillmartCrypto& m_crypto;
    TQuillLogFunction m_log;
    DebugLineFunction m_debugLine;
    ImageWatcherRegistration m_registerImageWatchers;
    QDomDocument m_profileXML;
    QDomElement m_currentSyncProfile;
    // Profiles.XML still holds a plain password, so its next save keeps no backup.
    bool m_plainPasswordOnDisk = false;
};

}  // namespace qmx

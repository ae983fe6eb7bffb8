#include "config/webstore_profiles.h"

#include "common/xml_helpers.h"
#include "common/xml_ini_file.h"
#include "config/table_document.h"
#include "foundation/crypto.h"
#include "platform/exception.h"

#include <QDir>
#include <QFileInfo>

namespace qmx {
namespace {

const QString kProfilesFile = QStringLiteral("Profiles.XML");
const QString kRoot = QStringLiteral("PROFILES");
const QString kProfile = QStringLiteral("PROFILE");
const QString kName = QStringLiteral("NAME");
const QString kCurrent = QStringLiteral("CURRENT");
const QString kPassword = QStringLiteral("PASSWORD");

// Backups of the list left before a save adds its own: every session that changes a profile
// makes one, and only the last good list is ever wanted back.
constexpr int kKeptListBackups = 4;

QDomDocument freshList()
{
    QDomDocument document;
    document.appendChild(document.createElement(kRoot));
    return document;
}

QString stepError(const QString& step, const QString& message)
{
    return QStringLiteral("%1 : %2").arg(step, message);
}

}  // namespace

QString ConnectionWizardAppName(const QString& databaseProfile, const QString& editionCode, TXMLIniFile& iniFile)
{
    const QString standard = WebstoreProfiles::standardDatabaseProfile();
    if (databaseProfile == standard) {
        if (editionCode.isEmpty() || editionCode == u"RMS" || editionCode == u"RMSSO")
            return standard;
        return standard + QStringLiteral(" - ") + editionCode;
    }
    // An empty name would keep the connection string directly under the company's key.
    const QString instanceName = iniFile.ReadString(QStringLiteral("Settings"), QStringLiteral("InstanceName"), {});
    return instanceName.isEmpty() ? standard + QStringLiteral(" - ") + databaseProfile : instanceName;
}

QString WebstoreProfiles::profileName(const QDomElement& profile)
{
    return XMLAttribAsStringLiteral(profile, kName, defaultProfileName());
}

QString WebstoreProfiles::databaseProfile(const QDomElement& profile)
{
    const QString name = XMLAttribAsStringLiteral(profile, QStringLiteral("DATABASEPROFILE"), QString());
    return name.isEmpty() ? standardDatabaseProfile() : name;
}

WebstoreProfiles::WebstoreProfiles(ProfileDocumentStore& store, TXMLIniFile& iniFile, const TQuillmartCrypto& crypto,
                                   TQuillLogFunction log, DebugLineFunction debugLine,
                                   ImageWatcherRegistration registerImageWatchers)
    : m_store(store)
    , m_iniFile(iniFile)
    , m_crypto(crypto)
    , m_log(log ? std::move(log) : TQuillLogFunction([](const QString&, quint32) {}))
    , m_debugLine(debugLine ? std::move(debugLine) : DebugLineFunction([](const QString&) {}))
    , m_registerImageWatchers(std::move(registerImageWatchers))
    , m_profileXML(freshList())
{
}

QDomElement WebstoreProfiles::profilesRoot() const
{
    const QDomElement root = m_profileXML.documentElement();
    return root.tagName() == kRoot ? root : QDomElement();
}

QDomElement WebstoreProfiles::makeCurrentSyncProfile(const QString& name)
{
    const QDomElement profile = getWebstoreSyncProfileElementByName(name);
    if (profile.isNull())
        return profile;
    m_currentSyncProfile = profile;
    const QString stored = profileName(profile);
    if (GetWebstoreProfileName() != stored)
        SetXMLAttribAsString(profilesRoot(), kCurrent, stored);
    return profile;
}

QString WebstoreProfiles::initializeWebstoreSyncProfiles()
{
    m_currentSyncProfile = QDomElement();
    readProfilesFile();
    if (GetSyncProfileCount() == 0) {
        appendProfile(defaultProfileName());
        try {
            saveWebstoreSyncProfiles();
        } catch (const QmxException& e) {
            // The list still serves this run; the next save tries again.
            m_log(stepError(QStringLiteral("Creating the profile list"), e.message()), LogColor::Red);
        }
    }
    for (QDomElement profile = profilesRoot().firstChildElement(kProfile); !profile.isNull();
         profile = profile.nextSiblingElement(kProfile)) {
        moveOldKeys(profile);
        registerImageWatchers(XMLAttribAsStringLiteral(profile, kName, QStringLiteral("??NONE??")));
    }
    return profileToLoad();
}

void WebstoreProfiles::readProfilesFile()
{
    m_profileXML = freshList();
    QDomDocument loaded;
    if (!m_store.LoadXmlFromFile(loaded, QStringLiteral("Profile"), kProfilesFile, false, true)) {
        if (QFileInfo::exists(m_store.documentPath(kProfilesFile, false)))
            tellLastGoodList();
        return;
    }
    const QString rootName = loaded.documentElement().tagName();
    if (rootName == kRoot) {
        m_profileXML = loaded;
        encryptPlainPasswords();
        return;
    }
    m_log(QStringLiteral("%1 holds a %2 document, not a profile list: starting a new list (the old file is kept as "
                         "a backup)")
              .arg(m_store.documentPath(kProfilesFile, false), rootName),
          LogColor::Red);
}

// The newest backup that still reads as a profile list: the one to put back by hand. A backup
// made of the broken file itself, at the save that follows, is passed over.
void WebstoreProfiles::tellLastGoodList()
{
    for (const QString& backup : m_store.backupsNewestFirst(kProfilesFile, false)) {
        QDomDocument list;
        if (m_store.LoadXmlFromFile(list, QStringLiteral("Profile backup"), backup, false, false)
            && list.documentElement().tagName() == kRoot) {
            m_log(QStringLiteral("The last good profile list is kept in %1: copy it over %2 to get it back (the "
                                 "program goes on with a new list)")
                      .arg(QDir::toNativeSeparators(backup),
                           QDir::toNativeSeparators(m_store.documentPath(kProfilesFile, false))),
                  LogColor::Red);
            return;
        }
    }
}

// An old installation kept the credentials in config.xml, in a section named after the profile
// ("settings" for the default one). Each key leaves config.xml only once its value is saved in
// Profiles.XML, so a failed save loses nothing.
void WebstoreProfiles::moveOldKeys(QDomElement profile)
{
    const QString name = XMLAttribAsStringLiteral(profile, kName, QStringLiteral("??NONE??"));
    const QString section = name == defaultProfileName() ? QStringLiteral("settings") : name;
    const struct {
        const char* key;
        const char* attribute;
    } moves[] = {{"LastId", "ID"}, {"WebStoreURL", "URL"}, {"username", "USERNAME"}, {"Password", "PASSWORD"}};
    for (const auto& move : moves) {
        if (!moveOldKey(profile, section, QString::fromLatin1(move.key), QString::fromLatin1(move.attribute)))
            return;
    }
}

bool WebstoreProfiles::moveOldKey(QDomElement profile, const QString& section, const QString& key,
                                  const QString& attribute)
{
    if (!m_iniFile.ValueExists(section, key))
        return true;
    const QString step = QStringLiteral("Moving %1 of profile %2 into the profile list").arg(key, profileName(profile));
    QString value = m_iniFile.ReadString(section, key, QString());
    const bool plainPassword = attribute == kPassword && !TQuillmartCrypto::isEncrypted(value);
    try {
        // The password never reaches Profiles.XML in the clear.
        if (plainPassword)
            value = m_crypto.EncryptString(value);
        SetXMLAttribAsString(profile, attribute, value);
        saveWebstoreSyncProfiles();
    } catch (const QmxException& e) {
        m_log(stepError(step, e.message()), LogColor::Red);
        return false;
    }
    m_iniFile.DeleteKey(section, key);
    bool saved = m_iniFile.Save();
    // config.xml keeps one backup of its previous state: a second save makes that backup one
    // without the plain password.
    if (saved && plainPassword)
        saved = m_iniFile.Save();
    if (!saved)
        m_log(stepError(step, m_iniFile.lastError()), LogColor::Red);
    return true;
}

// A list written by hand or by an old version may hold a plain password. The file is replaced
// at once, and without a backup: a backup is a second name of the file it replaces, so it would
// keep the plain text.
void WebstoreProfiles::encryptPlainPasswords()
{
    m_plainPasswordOnDisk = false;
    for (QDomElement profile = profilesRoot().firstChildElement(kProfile); !profile.isNull();
         profile = profile.nextSiblingElement(kProfile)) {
        const QString value = XMLAttribAsStringLiteral(profile, kPassword, QString());
        if (value.isEmpty() || TQuillmartCrypto::isEncrypted(value))
            continue;
        m_plainPasswordOnDisk = true;
        try {
            SetXMLAttribAsString(profile, kPassword, m_crypto.EncryptString(value));
        } catch (const QmxException& e) {
            m_log(stepError(QStringLiteral("Encrypting the password of profile ") + profileName(profile), e.message()),
                  LogColor::Red);
        }
    }
    if (!m_plainPasswordOnDisk)
        return;
    try {
        saveWebstoreSyncProfiles();
    } catch (const QmxException& e) {
        // The next save tries again, still without a backup.
        m_log(stepError(QStringLiteral("Saving the encrypted passwords of the profile list"), e.message()),
              LogColor::Red);
    }
}

void WebstoreProfiles::registerImageWatchers(const QString& name)
{
    m_debugLine(QStringLiteral("Checking TABLES.XML for ") + name);
    try {
        QDomDocument tables;
        if (!m_store.LoadXmlFromFile(tables, QStringLiteral("temptables"),
                                     GetProfileSettingDir(name) + QStringLiteral("Tables.XML"), false, false))
            return;
        const QDomElement images = getTableDefinition(tables, QStringLiteral("ProductImages"));
        if (!images.isNull() && m_registerImageWatchers)
            m_registerImageWatchers(images);
    } catch (const std::exception& e) {
        // A profile whose watchers cannot be set up still loads; its images are indexed later.
        m_debugLine(stepError(QStringLiteral("Registering the image folders of ") + name, QString::fromUtf8(e.what())));
    }
}

QString WebstoreProfiles::profileToLoad() const
{
    const QString current = GetWebstoreProfileName();
    if (!getWebstoreSyncProfileElementByName(current).isNull())
        return current;
    const QString first = profileName(profilesRoot().firstChildElement(kProfile));
    m_log(QStringLiteral("The current profile %1 is not in the profile list - loading %2").arg(current, first),
          LogColor::Blue);
    return first;
}

void WebstoreProfiles::saveWebstoreSyncProfiles()
{
    m_store.SaveXML(m_profileXML, false, !m_plainPasswordOnDisk, kProfilesFile, kKeptListBackups);
    m_plainPasswordOnDisk = false;
}

QDomElement WebstoreProfiles::getWebstoreSyncProfileElementByName(const QString& name) const
{
    for (QDomElement profile = profilesRoot().firstChildElement(kProfile); !profile.isNull();
         profile = profile.nextSiblingElement(kProfile)) {
        if (profileName(profile).compare(name, Qt::CaseInsensitive) == 0)
            return profile;
    }
    return QDomElement();
}

QDomElement WebstoreProfiles::appendProfile(const QString& name)
{
    QDomElement profile = m_profileXML.createElement(kProfile);
    SetXMLAttribAsString(profile, kName, name);
    profilesRoot().appendChild(profile);
    return profile;
}

QDomElement WebstoreProfiles::addWebstoreSyncProfile(const QString& name)
{
    // Refuses a name that cannot name a profile folder before anything changes.
    GetProfileSettingDir(name);
    QDomElement profile = getWebstoreSyncProfileElementByName(name);
    const bool added = profile.isNull();
    if (added)
        profile = appendProfile(name);
    try {
        saveWebstoreSyncProfiles();
    } catch (const QmxException&) {
        if (added)
            profilesRoot().removeChild(profile);
        throw;
    }
    return profile;
}

QString WebstoreProfiles::GetWebstoreProfileName() const
{
    const QDomElement root = profilesRoot();
    return root.isNull() ? QString() : XMLAttribAsStringLiteral(root, kCurrent, defaultProfileName());
}

QString WebstoreProfiles::GetProfileSettingDir(const QString& profileName) const
{
    return m_store.GetProfileSettingDir(profileName);
}

QString WebstoreProfiles::ParseprofileName(const QString& profileName)
{
    QString internal;
    for (const QChar c : profileName) {
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            internal.append(c);
    }
    return internal;
}

int WebstoreProfiles::GetSyncProfileCount() const
{
    // Counted each time: the profile manager removes profiles from the document directly.
    int count = 0;
    for (QDomElement profile = profilesRoot().firstChildElement(kProfile); !profile.isNull();
         profile = profile.nextSiblingElement(kProfile))
        ++count;
    return count;
}

bool WebstoreProfiles::getNextSyncProfile(QString& profileName, bool goBackwards) const
{
    const QString current = GetWebstoreProfileName();
    const QDomElement profile = getWebstoreSyncProfileElementByName(current);
    QDomElement next = goBackwards ? profile.previousSiblingElement(kProfile) : profile.nextSiblingElement(kProfile);
    if (next.isNull())
        next = goBackwards ? profilesRoot().lastChildElement(kProfile) : profilesRoot().firstChildElement(kProfile);
    const QString nextName = WebstoreProfiles::profileName(next);
    if (next.isNull() || nextName == current)
        return false;
    profileName = nextName;
    return true;
}

}  // namespace qmx

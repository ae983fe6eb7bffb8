#include "ui/profile_management.h"

#include "common/xml_ini_file.h"
#include "config/webstore_profiles.h"
#include "platform/exception.h"
#include "platform/prompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qmx {
namespace {

const QString kDeleteError = QStringLiteral("Error Deleting Profile");

// Without the trailing separator: a path ending in one names the target of a link, not the link.
QString withoutTrailingSeparator(const QString& folder)
{
    return QDir::cleanPath(folder);
}

bool isLink(const QString& path)
{
    const QFileInfo info(path);
    return info.isSymLink() || info.isJunction();
}

bool nothingLeft(const QString& path)
{
    const QFileInfo info(path);
    return !info.exists() && !info.isSymLink();
}

}  // namespace

bool Deltree(const QString& folder)
{
    const QString path = withoutTrailingSeparator(folder);
    if (isLink(path))
        return QFile::remove(path) && nothingLeft(path);
    if (!QFileInfo::exists(path))
        return true;
    // The trash keeps the folder for an undo; a move takes links along as links.
    return QFile::moveToTrash(path) && nothingLeft(path);
}

ProfileManagement::ProfileManagement(WebstoreProfiles& profiles, TXMLIniFile& iniFile, Prompts& prompts,
                                     ProfileLoading loading)
    : m_profiles(profiles), m_iniFile(iniFile), m_prompts(prompts), m_loading(std::move(loading))
{
}

QDomElement ProfileManagement::askForNewProfile()
{
    const QString caption = QStringLiteral("Add WebStore Profile");
    const std::optional<QString> typed = m_prompts.enterText(caption, QStringLiteral("Enter Profile Name:"));
    if (!typed)
        return {};
    // Blanks around a name would make a folder that Windows cannot open.
    const QString name = typed->trimmed();
    try {
        return m_loading.addProfile(name);
    } catch (const QmxException& e) {
        m_prompts.message(PromptKind::Error, caption, e.message());
        return {};
    }
}

void ProfileManagement::loadProfile(const QString& name)
{
    m_loading.loadProfile(name);
}

bool ProfileManagement::deleteProfile(const QString& name)
{
    const QString defaultName = WebstoreProfiles::defaultProfileName();
    if (name.compare(defaultName, Qt::CaseInsensitive) == 0) {
        m_prompts.message(PromptKind::Error, kDeleteError, QStringLiteral("You cannot delete the default profile!"));
        return false;
    }
    QDomElement profile = m_profiles.getWebstoreSyncProfileElementByName(name);
    if (profile.isNull() || !confirmDelete(name))
        return false;

    if (m_profiles.eleCurrentSyncProfile() == profile)
        m_loading.loadProfile(defaultName);
    // A profile that stays loaded (no "Default" to go to) keeps its folder.
    if (m_profiles.eleCurrentSyncProfile() == profile) {
        m_prompts.message(PromptKind::Error, kDeleteError,
                          QStringLiteral("The profile '%1' is still loaded and cannot be deleted").arg(name));
        return false;
    }

    if (!removeFolders(name))
        m_prompts.message(
            PromptKind::Warning, QStringLiteral("Unable to Delete"),
            QStringLiteral("Unable to delete the profile data directory - one or more files may be in use"));
    m_iniFile.DeleteKey(QStringLiteral("Profiles"), name);
    profile.parentNode().removeChild(profile);
    try {
        m_profiles.saveWebstoreSyncProfiles();
    } catch (const QmxException& e) {
        // The list in memory is without the profile; the next save writes it so.
        m_prompts.message(PromptKind::Error, kDeleteError, e.message());
    }
    return true;
}

bool ProfileManagement::confirmDelete(const QString& name)
{
    const QString quoted = QLatin1Char('\'') + QString(name).replace(QLatin1Char('\''), QStringLiteral("''")) +
                           QLatin1Char('\'');
    return m_prompts.askYesNo(QStringLiteral("Confirm Delete Profile"),
                              QStringLiteral("Are you sure you wish to delete the profile named ") + quoted +
                                  QStringLiteral("?\n\nThis operation cannot be reversed!"));
}

bool ProfileManagement::removeFolders(const QString& name)
{
    QString folder;
    try {
        folder = m_profiles.GetProfileSettingDir(name);
    } catch (const QmxException&) {
        // A name that cannot be a folder has none to remove.
        return true;
    }
    // Inside a linked profile folder lies the link's target: only the link goes.
    if (!isLink(withoutTrailingSeparator(folder)))
        Deltree(folder + QStringLiteral("Images"));
    return Deltree(folder);
}

}  // namespace qmx

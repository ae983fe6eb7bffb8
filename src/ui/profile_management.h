#pragma once

#include <QDomElement>
#include <QString>
#include <functional>

namespace qmx {

class Prompts;
class TXMLIniFile;
class WebstoreProfiles;

// What the profile dialogs ask of the profile loader.
struct ProfileLoading {
    // Adds the profile without loading it (the existing one when the name is taken); raises
    // QmxException, with nothing created, for a name that cannot name a profile folder.
    std::function<QDomElement(const QString& name)> addProfile;
    // Loads the profile as a switch, automatically.
    std::function<void(const QString& name)> loadProfile;
};

// Removes a profile folder from the settings folder: a symbolic link loses only the link, a
// real folder goes to the trash (the recycle bin on Windows) with the links inside it, so
// nothing a link points at is touched. True when nothing is left under that name.
bool Deltree(const QString& folder);

// The profile manager's work on the profile list, the profile folders and config.xml,
// without a window. Messages and questions go through the prompts.
class ProfileManagement {
public:
    ProfileManagement(WebstoreProfiles& profiles, TXMLIniFile& iniFile, Prompts& prompts, ProfileLoading loading);

    // Asks for the name of a new profile and adds it (not loaded): its element, or null when
    // the question was cancelled or the name was refused (with a message saying why).
    QDomElement askForNewProfile();
    void loadProfile(const QString& name);
    // The delete steps after the confirmation: the current profile gives way to "Default",
    // its folders go (Deltree), its old config.xml key and its element go, and the list is
    // saved. "Default" (any case) is refused. True when the profile left the list.
    bool deleteProfile(const QString& name);

private:
    bool confirmDelete(const QString& name);
    bool removeFolders(const QString& name);

    WebstoreProfiles& m_profiles;
    TXMLIniFile& m_iniFile;
    Prompts& m_prompts;
    ProfileLoading m_loading;
};

}  // namespace qmx

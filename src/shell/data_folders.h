#pragma once

#include "platform/known_folders.h"

#include <QString>

namespace qmx {

// The program's folders. Every path ends with a separator, so file names are appended.
struct DataFolders {
    QString InstallDir;          // folder of the program file
    QString SettingsDir;         // roaming application data + "Quillmart/"
    QString GlobalSettingsDir;   // SettingsDir + "Qmx Sync/": config.xml, Profiles.XML, profiles
    QString QmxMailTemplateDir;  // GlobalSettingsDir + "MailTemplates/"
    QString LogfileDir;          // SettingsDir + "Logs/": Debug.log, exception.log, profile logs

    // Fills the paths from the install folder and the roaming application-data folder and
    // creates each folder that is missing, in order. Raises EInOutError when one cannot be
    // created, and then leaves the paths as they were.
    void BuildDataDirs(const QString& installDir, const QString& roamingAppData);

    // The install folder's "Data/" folder that Carryover fills.
    QString GetDataDir() const;
};

// The shell folder's path without a trailing separator.
QString GetSpecialDir(KnownFolder folder);
// Creates the last level of the folder when missing; raises EInOutError when it cannot.
void CreateDirIfNotExists(const QString& folder);
// Creates every missing level of the folder; raises EInOutError when it cannot.
void EnsureDirectoryExists(const QString& folder);

}  // namespace qmx

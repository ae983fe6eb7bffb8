#pragma once

#include <QString>

namespace qmx {

enum class KnownFolder {
    RoamingAppData,  // per-user application data that follows the user (XDG data home elsewhere)
    LocalAppData,    // per-user application data of this machine
    Desktop,
    Temp,
};

// The folder's path without a trailing separator. Raises EInOutError with
// "SHGetPathFromIDList failed : invalid pidl" when the platform cannot name the folder.
QString knownFolderPath(KnownFolder folder);

// Folder of the running program file, without a trailing separator.
QString programFolder();

}  // namespace qmx

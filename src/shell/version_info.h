#pragma once

#include <QString>

namespace qmx {

// The program's version as the main window shows it.
struct VersionInfo {
    int FMajor = 0;
    int FMinor = 0;
    int FRelease = 0;
    int FBuild = 0;
    QString Version;            // "1.2.3 Build 4"
    QString Version_Sanitized;  // "1.2.3.4"

    // Reads the file's version; false (fields unchanged) when the file has none. Only the
    // program file itself carries one here: its version is compiled in.
    bool GetFileVersion(const QString& file);
};

bool ReadVersionInfo(const QString& file, int& major, int& minor, int& release, int& build);

// "Qmx Sync (DEBUG BUILD)", with " - <edition> Edition" when the edition is known.
QString GetAppName(const QString& editionName);

}  // namespace qmx

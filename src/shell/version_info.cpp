#include "shell/version_info.h"

#include "platform/version.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace qmx {

bool ReadVersionInfo(const QString& file, int& major, int& minor, int& release, int& build)
{
    const QFileInfo info(file);
    if (!info.exists() || info.canonicalFilePath() != QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath())
        return false;
    major = version::major;
    minor = version::minor;
    release = version::release;
    build = version::build;
    return true;
}

bool VersionInfo::GetFileVersion(const QString& file)
{
    int major = 0, minor = 0, release = 0, build = 0;
    if (!ReadVersionInfo(file, major, minor, release, build))
        return false;
    FMajor = major;
    FMinor = minor;
    FRelease = release;
    FBuild = build;
    Version = QStringLiteral("%1.%2.%3 Build %4").arg(major).arg(minor).arg(release).arg(build);
    Version_Sanitized = QStringLiteral("%1.%2.%3.%4").arg(major).arg(minor).arg(release).arg(build);
    return true;
}

QString GetAppName(const QString& editionName)
{
    if (editionName.isEmpty())
        return QStringLiteral("Qmx Sync (DEBUG BUILD)");
    return QStringLiteral("Qmx Sync (DEBUG BUILD) - %1 Edition").arg(editionName);
}

}  // namespace qmx

#include "platform/known_folders.h"

#include "platform/exception.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <shlobj.h>
#endif

namespace qmx {
namespace {
#ifdef Q_OS_WIN
QString shellFolder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
    const QString folder = SUCCEEDED(result) ? QString::fromWCharArray(path) : QString();
    CoTaskMemFree(path);  // also owed when the call failed
    return folder;
}

QString platformFolder(KnownFolder folder)
{
    switch (folder) {
    case KnownFolder::RoamingAppData:
        return shellFolder(FOLDERID_RoamingAppData);
    case KnownFolder::LocalAppData:
        return shellFolder(FOLDERID_LocalAppData);
    case KnownFolder::Desktop:
        return shellFolder(FOLDERID_Desktop);
    case KnownFolder::Temp:
        return QDir::tempPath();
    }
    return {};
}
#else
// Without a roaming profile both application-data folders are the XDG data home.
QString platformFolder(KnownFolder folder)
{
    switch (folder) {
    case KnownFolder::RoamingAppData:
    case KnownFolder::LocalAppData:
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    case KnownFolder::Desktop:
        return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    case KnownFolder::Temp:
        return QDir::tempPath();
    }
    return {};
}
#endif
}  // namespace

QString knownFolderPath(KnownFolder folder)
{
    const QString path = platformFolder(folder);
    if (path.isEmpty())
        throw EInOutError(QStringLiteral("SHGetPathFromIDList failed : invalid pidl"));
    // cleanPath drops a trailing separator (but keeps a bare root).
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

QString programFolder()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath());
}

}  // namespace qmx

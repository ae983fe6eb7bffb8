#include "shell/data_folders.h"

#include "platform/exception.h"

#include <QDir>
#include <QFileInfo>

namespace qmx {
namespace {
QString withSeparator(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

void raiseCannotCreate(const QString& folder)
{
    throw EInOutError(QStringLiteral("Cannot create the folder \"%1\"").arg(QDir::toNativeSeparators(folder)));
}
}  // namespace

void DataFolders::BuildDataDirs(const QString& installDir, const QString& roamingAppData)
{
    InstallDir = withSeparator(QDir::fromNativeSeparators(installDir));
    SettingsDir = withSeparator(QDir::fromNativeSeparators(roamingAppData)) + QStringLiteral("Quillmart/");
    GlobalSettingsDir = SettingsDir + QStringLiteral("Qmx Sync/");
    QmxMailTemplateDir = GlobalSettingsDir + QStringLiteral("MailTemplates/");
    LogfileDir = SettingsDir + QStringLiteral("Logs/");
    // The user's data folder itself may not exist yet on a new account outside Windows.
    EnsureDirectoryExists(QDir::fromNativeSeparators(roamingAppData));
    for (const QString* folder : {&SettingsDir, &GlobalSettingsDir, &QmxMailTemplateDir, &LogfileDir})
        CreateDirIfNotExists(*folder);
}

QString DataFolders::GetDataDir() const
{
    return InstallDir + QStringLiteral("Data/");
}

QString GetSpecialDir(KnownFolder folder)
{
    return knownFolderPath(folder);
}

void CreateDirIfNotExists(const QString& folder)
{
    const QFileInfo info(folder);
    if (info.isDir())
        return;
    if (!QDir().mkdir(info.absoluteFilePath()))
        raiseCannotCreate(folder);
}

void EnsureDirectoryExists(const QString& folder)
{
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        raiseCannotCreate(folder);
}

}  // namespace qmx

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
    // The paths are kept only once every folder is there, so that nothing is later saved into
    // a folder that could not be made.
    DataFolders made;
    made.InstallDir = withSeparator(QDir::fromNativeSeparators(installDir));
    made.SettingsDir = withSeparator(QDir::fromNativeSeparators(roamingAppData)) + QStringLiteral("Quillmart/");
    made.GlobalSettingsDir = made.SettingsDir + QStringLiteral("Qmx Sync/");
    made.QmxMailTemplateDir = made.GlobalSettingsDir + QStringLiteral("MailTemplates/");
    made.LogfileDir = made.SettingsDir + QStringLiteral("Logs/");
    // The user's data folder itself may not exist yet on a new account outside Windows.
    EnsureDirectoryExists(QDir::fromNativeSeparators(roamingAppData));
    for (const QString* folder : {&made.SettingsDir, &made.GlobalSettingsDir, &made.QmxMailTemplateDir, &made.LogfileDir})
        CreateDirIfNotExists(*folder);
    *this = made;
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

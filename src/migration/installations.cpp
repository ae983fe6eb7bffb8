/*
 * Answers where an edition is installed by building its uninstall key from the identifier and
 * reading the registry afresh on each call. Identifiers are expected without braces, because
 * uninstallKeyPath adds them; folders come back with forward slashes, ready for QDir.
 */
#include "migration/installations.h"

#include "platform/registry.h"

#include <QDir>

namespace qmx::Installations {

QStringList productIds()
{
    return {kNewProduct, kPosV3, kRmsHq, kDcs, kRmsHqSecond, kPacre};
}

// Case does not matter, but braces do: an identifier still wrapped in them gives "NONE". Both
// RMSHQ identifiers share one code, so the code cannot be turned back into an identifier.
QString editionCode(const QString& installerId)
{
    static const struct {
        const QString& id;
        const char* code;
    } editions[] = {
        {kPosV3, "POSv3"}, {kRmsHq, "RMSHQ"}, {kDcs, "DCS"}, {kRmsHqSecond, "RMSHQ"}, {kPacre, "PACRE"},
    };
    for (const auto& edition : editions) {
        if (edition.id.compare(installerId, Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(edition.code);
    }
    return QStringLiteral("NONE");
}

QString uninstallKeyPath(const QString& installerId)
{
    return QStringLiteral("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{%1}_is1").arg(installerId);
}

bool isInstalled(const QString& installerId)
{
    return RegistryKey(RegistryRoot::LocalMachine, uninstallKeyPath(installerId)).exists();
}

std::optional<QString> installFolder(const QString& installerId)
{
    const RegistryKey key(RegistryRoot::LocalMachine, uninstallKeyPath(installerId));
    if (!key.exists())
        return std::nullopt;
    return QDir::fromNativeSeparators(key.readString(QStringLiteral("Inno Setup: App Path")));
}

// The folders Windows names in its environment; elsewhere the same variables, when set, point
// at the folders that hold installations of Windows programs.
QString GetProgramFilesDir()
{
    return QDir::fromNativeSeparators(qEnvironmentVariable("ProgramFiles"));
}

// In a 32-bit process on 64-bit Windows, ProgramFiles names this same folder, so a search through
// both may visit it twice.
QString GetProgramFilesX86Dir()
{
    return QDir::fromNativeSeparators(qEnvironmentVariable("ProgramFiles(x86)"));
}

}  // namespace qmx::Installations

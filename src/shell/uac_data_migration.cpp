#include "shell/uac_data_migration.h"

#include "platform/prompts.h"
#include "platform/shell.h"

#include <QDir>
#include <QFile>

namespace qmx {
namespace {
#ifdef Q_OS_WIN
const QString kHelperName = QStringLiteral("Hoistwell.exe");
#else
const QString kHelperName = QStringLiteral("Hoistwell");
#endif
constexpr int kPollMs = 50;

QString withSeparator(const QString& folder)
{
    const QString f = QDir::toNativeSeparators(folder);
    return f.endsWith(QDir::separator()) ? f : f + QDir::separator();
}
}  // namespace

UacDataMigration::UacDataMigration(const QString& installDir, const QString& roamingAppData,
                                   const QString& localAppData, Prompts& prompts)
    : m_installDir(installDir), m_roamingAppData(roamingAppData), m_localAppData(localAppData),
      m_prompts(prompts)
{
}

QString UacDataMigration::helperPath() const
{
    return QDir(m_installDir).filePath(kHelperName);
}

QString UacDataMigration::pendingProfilesFile() const
{
    return QDir(m_installDir).filePath(QStringLiteral("Data/Profiles.XML"));
}

UacDataMigration::Result UacDataMigration::MigrateUACData(const std::function<bool()>& keepWaiting)
{
    if (!QFile::exists(pendingProfilesFile()))
        return Result::NotNeeded;
#ifdef Q_OS_WIN
    m_prompts.message(PromptKind::Warning, QStringLiteral("Migration Required"),
                      QStringLiteral("Before Qmx Sync can start your data must be migrated. \n\n"
                                     "The migration process must run under an administrator account. "
                                     "Click OK to begin."));
#endif
    if (runHelper(keepWaiting) && !QFile::exists(pendingProfilesFile()))
        return Result::Migrated;
    m_prompts.message(PromptKind::Error, QStringLiteral("Migration failed"),
                      QStringLiteral("Data Migration Failed - contact Quillmart for assistance"));
    return Result::Failed;
}

bool UacDataMigration::runHelper(const std::function<bool()>& keepWaiting)
{
    ProcessOptions options;
    options.elevated = true;
    auto helper = startProcess(helperPath(),
                               {withSeparator(m_installDir), m_roamingAppData, m_localAppData}, options);
    if (!helper)
        return false;
    while (helper->running()) {
        if (!keepWaiting())
            return false;
        helper->waitForFinished(kPollMs);
    }
    return helper->exitCode() == 0;
}

}  // namespace qmx

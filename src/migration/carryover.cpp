/*
 * Checks the two command-line arguments, then carries an older installation's settings into the
 * new install folder. The constructor builds the change gateway, the prompts and the context that
 * the steps share. run() then hands that context to one step after another and returns nothing, so
 * the outcome here shows only in the log. The log reaches the disk when the caller calls
 * SaveLogAndClose() after run(), or through the prompts, which get the same log path.
 */
#include "migration/carryover.h"

#include "common/keys.h"
#include "foundation/crypto.h"
#include "migration/changes.h"
#include "migration/ini_conversion.h"
#include "migration/log_saving_prompts.h"
#include "migration/mail_takeover.h"
#include "migration/migration_context.h"
#include "migration/migration_log.h"
#include "migration/sync_install_migration.h"
#include "platform/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qmx {
namespace {

const QString kSettingsKey = QStringLiteral("\\SOFTWARE\\Quillmart Limited\\Qmx Sync");
const QString kDefaultSupportAddress = QStringLiteral("https://www.quillmart.com/partner-support");

}  // namespace

std::optional<CarryoverArguments> CarryoverArguments::parse(const QStringList& arguments, QString* error)
{
    if (arguments.size() != 2) {
        *error = QStringLiteral("Expected two arguments, the new install folder and the installer identifier; got %1")
                     .arg(arguments.size());
        return std::nullopt;
    }
    // The folder is checked with forward slashes, but the error messages quote the argument as it
    // was typed.
    const QString syncDir = QDir::fromNativeSeparators(arguments.at(0));
    if (!QFileInfo(syncDir).isDir()) {
        *error = QStringLiteral("The install folder %1 does not exist").arg(arguments.at(0));
        return std::nullopt;
    }
    if (!QFileInfo(QDir(syncDir).filePath(QStringLiteral("Data"))).isDir()) {
        *error = QStringLiteral("The install folder %1 has no Data folder").arg(arguments.at(0));
        return std::nullopt;
    }
    return CarryoverArguments{QDir::cleanPath(syncDir), arguments.at(1)};
}

// The members are initialized in their declared order, and this order matters: logPath() needs
// m_arguments, Changes needs m_develMode, and the context refers to the objects owned by m_changes
// and m_prompts. An empty clock is replaced by the system's local time.
Carryover::Carryover(CarryoverArguments arguments, MigrationLog& log, Prompts& prompts, Clock clock)
    : m_arguments(std::move(arguments))
    , m_log(log)
    , m_develMode(IsDebugMigration(log))
    , m_changes(std::make_unique<Changes>(log, m_develMode))
    , m_prompts(std::make_unique<LogSavingPrompts>(prompts, log, logPath()))
    , m_context(std::make_unique<MigrationContext>(MigrationContext{
          .syncDir = m_arguments.syncDir,
          .log = log,
          .changes = *m_changes,
          .prompts = *m_prompts,
          .supportAddress = partnerSupportAddress(),
          .clock = clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); })}))
{
}

// Defined here because the header only forward-declares the types held by the unique_ptr members,
// and deleting them needs the full types.
Carryover::~Carryover() = default;

bool Carryover::IsDebugMigration(MigrationLog& log)
{
    const RegistryKey key(RegistryRoot::LocalMachine, kSettingsKey);
    if (!key.exists()) {
        log.AddLogLine(QStringLiteral("Live Migration Initializing..."));
        return false;
    }
    // The presence of the value is enough and its content is not read, so DebugMigration set to 0
    // also turns debug mode on.
    if (!key.hasValue(QStringLiteral("DebugMigration")))
        return false;
    log.AddLogLine(QStringLiteral("DEBUG MODE IS ENABLED! IRREVERISBLE ACTIONS WILL BE SKIPPED!"));
    return true;
}

QString Carryover::partnerSupportAddress()
{
    return RegistryKey(RegistryRoot::LocalMachine, kSettingsKey)
        .readString(QStringLiteral("PartnerSupportAddress"), kDefaultSupportAddress);
}

bool Carryover::IsCurrentConfigFormat(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened counts as current, so setAsideOldestConfig() leaves it where it
    // is.
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = file.readAll();
    // Only both markers together identify the oldest format; a file with just one of them counts
    // as current.
    return !(text.contains("<SWITCHES") && text.contains("<CATEGORY"));
}

void Carryover::run()
{
    SyncInstallMigration(*m_context).MigrateOtherSyncInstalls();
    setAsideOldestConfig();
    MailTakeover(*m_context).run(m_arguments.installerId);
    // The key text is read from the registry at this point, after the earlier steps have run, and
    // not when the object is constructed.
    const TQuillmartCrypto crypto(Keys::fromRegistry().value(Keys::MainWindowKeyText));
    IniConversion(*m_context, crypto).run();
}

// The oldest format cannot be read any more; it is kept under its backup name rather than
// deleted, and the conversion starts a fresh file.
void Carryover::setAsideOldestConfig()
{
    const QString path = QDir(m_context->dataDir()).filePath(QStringLiteral("config.xml"));
    if (!QFileInfo::exists(path) || IsCurrentConfigFormat(path))
        return;
    const QString backup = BackupFileName(path, m_context->clock());
    QString error;
    if (m_changes->rename(path, backup, &error))
        m_log.AddLogLine(QStringLiteral("config.xml is of the oldest format and is kept as ") + QDir::toNativeSeparators(backup));
    else
        m_log.AddLogLine(QStringLiteral("ERROR: config.xml is of the oldest format and cannot be set aside: ") + error);
}

QString Carryover::logPath() const
{
    return QDir(m_arguments.syncDir).filePath(QStringLiteral("service_migration.log"));
}

bool Carryover::SaveLogAndClose(QString* error)
{
    return m_log.save(logPath(), error);
}

}  // namespace qmx

/*
 * Finds the installed editions, stops if there are too many, and otherwise migrates them one at a
 * time. For each edition the connection string goes first, then the Data folder, and the old
 * program file and uninstall record are removed only after a complete copy. Removals and registry
 * writes go through the context's changes object, and a failed step is logged rather than raised.
 */
#include "migration/sync_install_migration.h"

#include "migration/changes.h"
#include "migration/data_copy.h"
#include "migration/installations.h"
#include "migration/migration_context.h"
#include "migration/migration_log.h"
#include "platform/prompts.h"
#include "platform/registry.h"

#include <QDir>
#include <QFileInfo>

namespace qmx {
namespace {

const QString kDatabase = QStringLiteral("Database");
const QString kOldDatabase = QStringLiteral("OldDatabase");
const QString kProgramFile = QStringLiteral("QmxSync.exe");

// The folder must hold tables.xml directly and as a file; isDir comes first, so plain files are
// not searched.
bool isProfileFolder(const QFileInfo& entry)
{
    return entry.isDir() && QFileInfo(entryIgnoringCase(entry.filePath(), QStringLiteral("tables.xml"))).isFile();
}

}  // namespace

// Makes two passes over the same ids: the first only counts and logs, so a stop between them
// leaves the editions untouched, and the second migrates.
void SyncInstallMigration::MigrateOtherSyncInstalls()
{
    MigrationLog& log = m_context.log;
    log.AddLogLine(QStringLiteral("MigrateOtherSyncInstalls is beginning..."));
    int numInstalls = 0;
    const QStringList ids = Installations::productIds();
    for (const QString& id : ids) {
        log.AddLogLine(QStringLiteral("==> Checking for existence of install: ") + id);
        const auto folder = Installations::installFolder(id);
        if (!folder) {
            log.AddLogLine(id + QStringLiteral(" => NOT INSTALLED!"));
            continue;
        }
        if (QFileInfo::exists(QDir(*folder).filePath(kProgramFile))) {
            ++numInstalls;
            log.AddLogLine(id + QStringLiteral(" => INSTALLED :) (numInstalls is %1)").arg(numInstalls));
        }
    }
    log.AddLogLine(QStringLiteral("INFO: Total Number of Qmx Sync installs is  %1").arg(numInstalls));
    if (numInstalls > 2) {
        log.AddLogLine(QStringLiteral("Uh Oh.. looks like there's multiple editions of Qmx Sync installed on this machine"));
        m_context.prompts.message(
            PromptKind::Error, QStringLiteral("Qmx Sync Migration"),
            QStringLiteral("ERROR: Two or more Qmx Sync Editions were found installed on this machine. \n\n"
                           "The installer is unable to migrate both installations automatically, as a result your "
                           "upgrade will not complete successfully. \n\n"
                           "Please contact Quillmart Support for assistance."));
        return;
    }
    for (const QString& id : ids) {
        // The new product is the target of the copy; migrating it could remove its own program
        // file and uninstall record.
        if (id != Installations::kNewProduct && Installations::isInstalled(id))
            migrateEdition(id);
    }
}

void SyncInstallMigration::migrateEdition(const QString& installerId)
{
    MigrationLog& log = m_context.log;
    log.AddLogLine(QStringLiteral("Performing sync migration for ") + installerId);
    // Runs before the folder is known, so the connection string can come over even when the data
    // cannot.
    MigrateDBConnectionString(installerId);
    const QString folder = Installations::installFolder(installerId).value_or(QString());
    // A missing folder and an empty one are treated alike: QDir takes an empty path as the working
    // directory, where the later steps would look for data and delete a program file.
    if (folder.isEmpty()) {
        log.AddLogLine(QStringLiteral("ERROR: The uninstall record of %1 names no install folder; nothing of it is "
                                      "carried over and it stays installed")
                           .arg(installerId));
        return;
    }
    if (!copyData(folder)) {
        log.AddLogLine(QStringLiteral("WARNING: Not all data of %1 was carried over; its program file and uninstall "
                                      "record are kept so that the next migration tries again")
                           .arg(installerId));
        return;
    }
    removeOldInstallation(installerId, folder);
}

// Goes on after a failed entry, so one run brings over as much as it can. An empty Data folder
// counts as complete.
bool SyncInstallMigration::copyData(const QString& installFolder)
{
    const QString oldData = QDir(installFolder).filePath(QStringLiteral("Data"));
    if (!QFileInfo(oldData).isDir()) {
        m_context.log.AddLogLine(
            QStringLiteral("ERROR: The old installation has no Data folder %1").arg(QDir::toNativeSeparators(oldData)));
        return false;
    }
    // Hidden and system entries are listed too; left out, they would be missing from a copy
    // reported as complete.
    const QDir::Filters filter = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    // Must come before the listing: an unreadable folder lists as empty, so complete would stay
    // true and migrateEdition would remove the installation.
    if (!QDir(oldData).isReadable()) {
        m_context.log.AddLogLine(QStringLiteral("ERROR: The old Data folder %1 cannot be read")
                                     .arg(QDir::toNativeSeparators(oldData)));
        return false;
    }
    DataCopy copy(m_context);
    bool complete = true;
    const auto entries = QDir(oldData).entryInfoList(filter, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName().toLower();
        // Whole names are compared, so "init" stays behind while a file "init.xml" is copied.
        // Skipped entries do not lower the result.
        if (name == QLatin1String("logs") || name == QLatin1String("dist") || name == QLatin1String("init"))
            continue;
        if (name == QLatin1String("mailtemplates") || isProfileFolder(entry)) {
            // A plain file named mailtemplates is passed over. The copy stands left of && so that
            // it runs even when complete is already false.
            if (entry.isDir())
                complete = copy.copyFolderReplacing(entry.filePath(), m_context.dataDir()) && complete;
        } else if (name.contains(QLatin1String(".xml")) && entry.isFile()) {
            // The name may hold ".xml" anywhere, so "tables.xml.bak" comes over as well as
            // "tables.xml".
            complete = copy.copyFileReplacing(entry.filePath(), m_context.dataDir()) && complete;
        }
    }
    return complete;
}

// Takes away the program file and the uninstall record but leaves the old data in place. Failing
// to delete the file does not keep the record from being removed.
void SyncInstallMigration::removeOldInstallation(const QString& installerId, const QString& installFolder)
{
    QString error;
    const QString programFile = QDir(installFolder).filePath(kProgramFile);
    if (QFileInfo::exists(programFile) && !m_context.changes.removeFile(programFile, &error))
        m_context.log.AddLogLine(QStringLiteral("ERROR: ") + error);
    RegistryKey key(RegistryRoot::LocalMachine, Installations::uninstallKeyPath(installerId));
    if (!key.exists()) {
        m_context.log.AddLogLine(QStringLiteral("WARNING: Unable to open Uninstall key for ") + installerId);
        return;
    }
    if (!m_context.changes.removeRegistryKey(key, &error))
        m_context.log.AddLogLine(QStringLiteral("WARNING: Unable to delete Uninstall key for %1: %2").arg(installerId, error));
}

// Leaves the generic key alone when the edition has no code, no key of its own or no Database
// value; migrateEdition then still goes on to the data.
void SyncInstallMigration::MigrateDBConnectionString(const QString& installerId)
{
    MigrationLog& log = m_context.log;
    const QString code = Installations::editionCode(installerId);
    if (code == QLatin1String("NONE")) {
        log.AddLogLine(QStringLiteral("ERROR: unable to determine sync installs registry location - unable to migrate "
                                      "db connection string! DB will need to be reconfigured"));
        return;
    }
    log.AddLogLine(QStringLiteral("Attempting to locate DB Connection string to migration sync.."));
    const RegistryKey editionKey(RegistryRoot::CurrentUser,
                                 QStringLiteral("\\Software\\Quillmart Limited\\Qmx Sync - %1").arg(code));
    if (!editionKey.exists()) {
        log.AddLogLine(QStringLiteral("Location of DB ConnectionString for ") + installerId + QStringLiteral(" FAILED!"));
        return;
    }
    log.AddLogLine(QStringLiteral("Found DB connection string for ") + installerId);
    // Copied as stored: an encrypted string stays encrypted, and none is ever logged.
    if (editionKey.hasValue(kDatabase))
        writeGenericConnectionString(installerId, editionKey.readString(kDatabase));
}

// With "A" stored and "B" arriving, "A" moves to OldDatabase and "B" becomes Database. If "C"
// arrives next, both places are taken and "B" stays.
void SyncInstallMigration::writeGenericConnectionString(const QString& installerId, const QString& connectionString)
{
    MigrationLog& log = m_context.log;
    log.AddLogLine(QStringLiteral("Attempting to write db connectionstring from migration sync"));
    RegistryKey generic(RegistryRoot::CurrentUser, QStringLiteral("\\Software\\Quillmart Limited\\Qmx Sync"));
    log.AddLogLine(QStringLiteral("Writing generic DB connection string for ") + installerId);
    if (generic.hasValue(kDatabase)) {
        // Without this test a repeated run would move the same string into OldDatabase and use up
        // the one place for a former string.
        if (generic.readString(kDatabase) == connectionString) {
            log.AddLogLine(QStringLiteral("The generic DB connection string is already the one of ") + installerId);
            return;
        }
        if (generic.hasValue(kOldDatabase)) {
            // Both would be lost otherwise: the current string and the one kept before it.
            log.AddLogLine(QStringLiteral("NOTICE: The generic key already holds a DB connection string and an "
                                          "OldDatabase; the current one is kept"));
            return;
        }
    }
    QString error;
    // The write runs only if the rename succeeded, as it would otherwise overwrite the former
    // string. Without a Database value there is nothing to rename.
    const bool written = (!generic.hasValue(kDatabase)
                          || m_context.changes.renameRegistryValue(generic, kDatabase, kOldDatabase, &error))
                         && m_context.changes.writeRegistryString(generic, kDatabase, connectionString, &error);
    if (!written)
        log.AddLogLine(QStringLiteral("ERROR: Hit exception while writing DB connection string for Qmx Sync: ") + error);
}

}  // namespace qmx

/*
 * Carries out the migration's changes to files, folders, registry values and programs, or only
 * logs them in a dry run. The helpers at the top read, copy and time-stamp files; the Changes
 * methods add the dry-run check, the temporary name and the error text. New content is completed
 * under a temporary name and then renamed, so an interrupted run leaves the target either old or
 * new, not half written. In a dry run a change returns true through skipped() before it touches
 * anything, so callers go on as if it had worked.
 */
#include "migration/changes.h"

#include "common/safe_file.h"
#include "common/xml_ini_file.h"
#include "migration/migration_log.h"
#include "platform/registry.h"
#include "platform/shell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <QThread>
#include <windows.h>
#endif

namespace qmx {
namespace {

// Fourteen digits, from year to second on the 24-hour clock, so backup names of one file sort by
// time. Two backups of the same path within one second get the same name.
const QString kTimeFormat = QStringLiteral("yyyyMMddhhmmss");

// QFile does the conversion, so names with characters outside the local code page reach
// std::filesystem intact on Windows.
std::filesystem::path fsPath(const QString& path)
{
    return QFile(path).filesystemFileName();
}

// The suffix goes after the full name, as in config.xml.~carryover, which keeps the temporary in
// the target's own folder. The final rename therefore stays on one volume and needs no second
// copy.
QString temporaryName(const QString& target)
{
    return target + QStringLiteral(".~carryover");
}

bool readWhole(const QString& path, QByteArray* content, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    *content = file.readAll();
    // readAll() returns whatever it could read and does not signal a failure itself; without this
    // check a partly read file would be copied as if it were whole.
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("Cannot read %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    return true;
}

bool keepModificationTime(const QString& source, const QString& target, QString* error)
{
    std::error_code code;
    const auto time = std::filesystem::last_write_time(fsPath(source), code);
    // The second call reports into the same code, so one test below covers both reading the
    // source's time and setting the target's.
    if (!code)
        std::filesystem::last_write_time(fsPath(target), time, code);
    if (code)
        *error = QStringLiteral("Cannot set the time of %1: %2")
                     .arg(QDir::toNativeSeparators(target), QString::fromStdString(code.message()));
    return !code;
}

// The copy lands in a file of its own that is synced to disk before it is renamed.
bool copyDurably(const QString& source, const QString& target, QString* error)
{
    QByteArray content;
    QString reason;
    if (!readWhole(source, &content, error))
        return false;
    if (!writeFileDurably(target, content, &reason)) {
        *error = QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(target), reason);
        return false;
    }
    // The time is set last because writing the content would change it again. The later rename to
    // the final name does not alter it.
    return keepModificationTime(source, target, error);
}

// Copies depth first and stops at the first failure, leaving the partial tree for the caller to
// remove. Empty folders are created too, since mkpath runs before the entries are listed. Only
// files get the source's modification time; folders do not.
bool copyTree(const QString& source, const QString& target, QString* error)
{
    if (!QDir().mkpath(target)) {
        *error = QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(target));
        return false;
    }
    const QDir from(source);
    const QDir to(target);
    const auto entries = from.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        const QString copy = to.filePath(entry.fileName());
        if (entry.isDir() ? !copyTree(entry.filePath(), copy, error) : !copyDurably(entry.filePath(), copy, error))
            return false;
    }
    return true;
}

}  // namespace

QString BackupFileName(const QString& path, const QDateTime& localTime)
{
    const QFileInfo info(path);
    // completeBaseName() drops only the last extension: config.xml becomes config_<time>.bak, and
    // a.b.xml becomes a.b_<time>.bak.
    return info.dir().filePath(
        QStringLiteral("%1_%2.%3").arg(info.completeBaseName(), localTime.toString(kTimeFormat), QStringLiteral("bak")));
}

QString BackupDirName(const QString& path, const QDateTime& localTime)
{
    // cleanPath() removes a trailing slash. Without it, "Data/" would give "Data/_<time>", a name
    // inside the folder instead of beside it.
    return QStringLiteral("%1_%2").arg(QDir::cleanPath(path), localTime.toString(kTimeFormat));
}

Changes::Changes(MigrationLog& log, bool dryRun) : m_log(log), m_dryRun(dryRun) {}

// Returns true so that a dry-run branch can log and report success in one statement. *error stays
// untouched.
bool Changes::skipped(const QString& change)
{
    m_log.AddLogLine(QStringLiteral("DEBUG: skipped: ") + change);
    return true;
}

bool Changes::writeFile(const QString& path, const QByteArray& content, QString* error)
{
    if (m_dryRun)
        return skipped(QStringLiteral("write %1").arg(QDir::toNativeSeparators(path)));
    return replaceFileSafely(path, temporaryName(path), content, FileSteps(), {}, error);
}

bool Changes::copyFile(const QString& source, const QString& target, QString* error)
{
    if (m_dryRun)
        return skipped(QStringLiteral("copy %1 to %2").arg(QDir::toNativeSeparators(source), QDir::toNativeSeparators(target)));
    const QString temporary = temporaryName(target);
    QString reason;
    // The old target is not touched until the whole copy exists; on either failure below, the
    // temporary is removed and the target keeps its content.
    if (!copyDurably(source, temporary, error)) {
        QFile::remove(temporary);
        return false;
    }
    if (!renameReplacing(temporary, target, &reason)) {
        *error = QStringLiteral("Cannot replace %1: %2").arg(QDir::toNativeSeparators(target), reason);
        QFile::remove(temporary);
        return false;
    }
    return true;
}

bool Changes::copyFolder(const QString& source, const QString& target, QString* error)
{
    if (m_dryRun)
        return skipped(QStringLiteral("copy the folder %1 to %2")
                           .arg(QDir::toNativeSeparators(source), QDir::toNativeSeparators(target)));
    const QString temporary = temporaryName(target);
    // A copy cut short by an earlier run is incomplete; it never becomes the target.
    QDir(temporary).removeRecursively();
    // rename() refuses an existing target, so a caller that wants to replace a folder must move
    // the old one away first. The refusal comes only after the tree has been copied, and that copy
    // is then deleted.
    if (!copyTree(source, temporary, error) || !rename(temporary, target, error)) {
        QDir(temporary).removeRecursively();
        return false;
    }
    return true;
}

bool Changes::keepBackup(const QString& file, const QString& backup, QString* error)
{
    if (m_dryRun)
        return skipped(QStringLiteral("keep %1 as %2").arg(QDir::toNativeSeparators(file), QDir::toNativeSeparators(backup)));
    // A hard link shares its content with the original, so the backup keeps the old bytes only if
    // the file is later replaced by a rename. Writing into the file in place would change the
    // backup as well.
    return linkOrCopyFile(file, backup, error);
}

bool Changes::rename(const QString& from, const QString& to, QString* error)
{
    if (m_dryRun)
        return skipped(QStringLiteral("rename %1 to %2").arg(QDir::toNativeSeparators(from), QDir::toNativeSeparators(to)));
    // Checked first to give a clear reason. A dry run returns before this check, so it does not
    // reveal a name that is already taken.
    if (QFileInfo::exists(to)) {
        *error = QStringLiteral("%1 already exists").arg(QDir::toNativeSeparators(to));
        return false;
    }
    // QDir::rename renames folders and files alike and never replaces a target.
    if (!QDir().rename(from, to)) {
        *error = QStringLiteral("Cannot rename %1 to %2").arg(QDir::toNativeSeparators(from), QDir::toNativeSeparators(to));
        return false;
    }
    return true;
}

bool Changes::makeFolder(const QString& path, QString* error)
{
    // Tested before the dry-run check, so a debug log lists only the folders that are really
    // missing.
    if (QFileInfo(path).isDir())
        return true;
    if (m_dryRun)
        return skipped(QStringLiteral("create the folder %1").arg(QDir::toNativeSeparators(path)));
    if (!QDir().mkpath(path)) {
        *error = QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(path));
        return false;
    }
    return true;
}

bool Changes::removeFile(const QString& path, QString* error)
{
    if (m_dryRun)
        return skipped(QStringLiteral("delete %1").arg(QDir::toNativeSeparators(path)));
    QFile file(path);
    // A file that does not exist counts as a failure here, so callers should ask for removal only
    // of files they have found.
    if (!file.remove()) {
        *error = QStringLiteral("Cannot delete %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    return true;
}

bool Changes::removeFolder(const QString& path, QString* error)
{
    if (m_dryRun)
        return skipped(QStringLiteral("delete the folder %1").arg(QDir::toNativeSeparators(path)));
    // Qt goes on past an entry it cannot delete, so after a failure the folder may already be
    // partly emptied.
    if (!QDir(path).removeRecursively()) {
        *error = QStringLiteral("Cannot delete the folder %1").arg(QDir::toNativeSeparators(path));
        return false;
    }
    return true;
}

bool Changes::writeRegistryString(RegistryKey& key, const QString& name, const QString& value, QString* error)
{
    if (m_dryRun)
        return skipped(QStringLiteral("write the registry value %1 of %2").arg(name, key.path()));
    // The change counts as done only once sync() has succeeded too; if the write itself fails,
    // sync() is not tried.
    if (!key.writeString(name, value) || !key.sync()) {
        *error = QStringLiteral("Cannot write the registry value %1 of %2").arg(name, key.path());
        return false;
    }
    return true;
}

bool Changes::renameRegistryValue(RegistryKey& key, const QString& from, const QString& to, QString* error)
{
    if (m_dryRun)
        return skipped(QStringLiteral("rename the registry value %1 of %2 to %3").arg(from, key.path(), to));
    if (!key.renameValue(from, to) || !key.sync()) {
        *error = QStringLiteral("Cannot rename the registry value %1 of %2 to %3").arg(from, key.path(), to);
        return false;
    }
    return true;
}

bool Changes::removeRegistryKey(RegistryKey& key, QString* error)
{
    if (m_dryRun)
        return skipped(QStringLiteral("delete the registry key %1").arg(key.path()));
    if (!key.remove()) {
        *error = QStringLiteral("Cannot delete the registry key %1").arg(key.path());
        return false;
    }
    return true;
}

std::unique_ptr<TXMLIniFile> Changes::openSettings(const QString& path)
{
    if (!m_dryRun)
        return std::make_unique<TXMLIniFile>(path);
    // Bound to no file, so that a file that does not load is not moved aside.
    auto settings = std::make_unique<TXMLIniFile>(QString());
    settings->LoadFromFile(path);
    return settings;
}

// The path serves only the dry-run log line. The real save goes to the file the settings were
// opened from, so pass the same path as to openSettings().
bool Changes::saveSettings(TXMLIniFile& settings, const QString& path, QString* error)
{
    if (m_dryRun)
        return skipped(QStringLiteral("save %1").arg(QDir::toNativeSeparators(path)));
    if (!settings.Save()) {
        *error = settings.lastError();
        return false;
    }
    return true;
}

bool Changes::startProgram(const QString& program, const QStringList& arguments, QString* error)
{
    if (m_dryRun)
        return skipped(QStringLiteral("start %1 %2").arg(QDir::toNativeSeparators(program), arguments.join(QLatin1Char(' '))));
    // The result is tested only for null: true means that the program was started and says nothing
    // about how it ended.
    return startProcess(program, arguments, ProcessOptions(), error) != nullptr;
}

// Returns true on every path, so the result does not tell whether a window was found. PostMessageW
// only queues the request, and the program may still be running when this returns.
bool Changes::closeWindow(const QString& windowClass, const QString& title)
{
    if (m_dryRun)
        return skipped(QStringLiteral("ask the window \"%1\" to close").arg(title));
#ifdef Q_OS_WIN
    if (HWND window = FindWindowW(reinterpret_cast<LPCWSTR>(windowClass.utf16()), reinterpret_cast<LPCWSTR>(title.utf16())))
        PostMessageW(window, WM_CLOSE, 0, 0);
    // The program gets a moment to let go of its files.
    QThread::msleep(2);
#else
    Q_UNUSED(windowClass);
#endif
    return true;
}

}  // namespace qmx

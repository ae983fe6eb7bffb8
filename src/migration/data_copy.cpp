/*
 * Copies files and folders into a target folder while keeping what was there before. An existing
 * entry is found by name regardless of case and compared by content: equal content is left alone,
 * and different content is first kept under a time-stamped backup name. mergeFolder() applies the
 * single-file rule across a tree, whereas copyFolderReplacing() swaps the folder as a whole.
 * Changes go through the context's Changes object, so a debug migration takes the same paths, and
 * failures are logged here and returned as false.
 */
#include "migration/data_copy.h"

#include "migration/changes.h"
#include "migration/migration_context.h"
#include "migration/migration_log.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace qmx {
namespace {

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// The relative paths of every file below the folder, sorted.
QStringList filesBelow(const QString& folder)
{
    const QDir root(folder);
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(root.relativeFilePath(it.next()));
    // The iterator promises no order; sorting lets two folders' lists be compared directly.
    files.sort();
    return files;
}

// Whether the two files hold the same bytes.
bool sameFileContent(const QString& first, const QString& second)
{
    constexpr qint64 kChunk = 64 * 1024;
    QFile a(first);
    QFile b(second);
    // Two files that differ in size are told apart without reading them. A file that is missing or
    // cannot be opened counts as different, which sends the caller on to backup and copy.
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.size() != b.size())
        return false;
    // A file of 150000 bytes is compared in chunks of 65536, 65536 and 18928 bytes. Two empty
    // files skip the loop and count as equal.
    while (!a.atEnd()) {
        const QByteArray chunk = a.read(kChunk);
        // An empty chunk before the end means that the read failed. Without this test, two failing
        // reads would compare equal and the loop might not end.
        if (chunk.isEmpty() || chunk != b.read(chunk.size()))
            return false;
    }
    return a.error() == QFileDevice::NoError && b.error() == QFileDevice::NoError;
}

// Whether the two folders hold the same files (by relative path) with the same bytes.
bool sameFolderContent(const QString& first, const QString& second)
{
    const QStringList files = filesBelow(first);
    // Only files are listed, so an empty subfolder present on one side makes no difference. Names
    // are compared with case, unlike in entryIgnoringCase().
    if (files != filesBelow(second))
        return false;
    const QDir a(first);
    const QDir b(second);
    return std::all_of(files.begin(), files.end(),
                       [&](const QString& file) { return sameFileContent(a.filePath(file), b.filePath(file)); });
}

}  // namespace

// Returns the spelling found on disk: asking for CONFIG.INI where Config.ini exists gives the path
// of Config.ini. On a case-sensitive file system this avoids a second file beside the first. With
// no match, the name is used as given.
QString entryIgnoringCase(const QString& folder, const QString& name)
{
    const QDir dir(folder);
    const auto names = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString& entry : names) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    }
    return dir.filePath(name);
}

void DataCopy::logLeftAlone(const QString& source, const QString& target)
{
    m_context.log.AddLogLine(
        QStringLiteral("NOTICE: %1 already holds the content of %2 and is left alone").arg(native(target), native(source)));
}

// Replaces an existing target without keeping it; copyFileReplacing() makes the backup before it
// calls this.
bool DataCopy::copyFileTo(const QString& source, const QString& target)
{
    QString error;
    if (!m_context.changes.copyFile(source, target, &error)) {
        m_context.log.AddLogLine(
            QStringLiteral("ERROR! Failed to copy %1 to %2: %3").arg(native(source), native(target), error));
        return false;
    }
    m_context.log.AddLogLine(QStringLiteral("SUCCESS! Copied %1 to %2").arg(native(source), native(target)));
    return true;
}

bool DataCopy::copyFileReplacing(const QString& source, const QString& targetFolder)
{
    const QString target = entryIgnoringCase(targetFolder, QFileInfo(source).fileName());
    if (QFileInfo::exists(target)) {
        // This lets the migration be repeated: a file copied by an earlier run is recognized and
        // gets no further backup.
        if (sameFileContent(source, target)) {
            logLeftAlone(source, target);
            return true;
        }
        m_context.log.AddLogLine(QStringLiteral("NOTICE: Target File Exists %1").arg(native(target)));
        const QString backup = BackupFileName(target, m_context.clock());
        QString error;
        // The target stays in place until the copy replaces it in one rename.
        if (!m_context.changes.keepBackup(target, backup, &error)) {
            m_context.log.AddLogLine(QStringLiteral("ERROR: Failed to rename to %1: %2").arg(native(backup), error));
            // Without a backup the copy is not attempted, so the existing file is not lost.
            return false;
        }
        m_context.log.AddLogLine(QStringLiteral("Success! Renamed to backup filename: %1").arg(native(backup)));
    } else {
        m_context.log.AddLogLine(QStringLiteral("Target file does not exist  (%1).. but that's all good!").arg(native(target)));
    }
    return copyFileTo(source, target);
}

bool DataCopy::copyFolderReplacing(const QString& source, const QString& targetFolder)
{
    // The target's name is the last part of the source path, so the source must not end in a
    // slash, which would make fileName() empty.
    const QString target = entryIgnoringCase(targetFolder, QFileInfo(source).fileName());
    QString error;
    if (QFileInfo::exists(target)) {
        if (sameFolderContent(source, target)) {
            logLeftAlone(source, target);
            return true;
        }
        const QString backup = BackupDirName(target, m_context.clock());
        m_context.log.AddLogLine(QStringLiteral("WARNING: Destination Directory exists: ") + native(target));
        m_context.log.AddLogLine(QStringLiteral("         Renaming to ") + native(backup));
        // The old folder has to leave its name first because copyFolder() needs a free target. If
        // the copy then fails, the previous content is still there under the backup name.
        if (!m_context.changes.rename(target, backup, &error)) {
            m_context.log.AddLogLine(QStringLiteral("Rename FAILED! ") + error);
            return false;
        }
        m_context.log.AddLogLine(QStringLiteral("Rename was successful!"));
    }
    if (!m_context.changes.copyFolder(source, target, &error)) {
        m_context.log.AddLogLine(
            QStringLiteral("ERROR! Failed to copy %1 to %2: %3").arg(native(source), native(target), error));
        return false;
    }
    m_context.log.AddLogLine(QStringLiteral("SUCCESS! Copied %1 to %2").arg(native(source), native(target)));
    return true;
}

// Files that exist only in the target stay as they are, and empty source folders are not created.
// A failure does not stop the merge; it only makes the result false.
bool DataCopy::mergeFolder(const QString& source, const QString& target)
{
    bool complete = true;
    const QDir from(source);
    QDirIterator files(source, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        // For the source file a/b.txt below the source folder this gives the folder a below the
        // target, which must exist before the copy.
        const QString folder = QFileInfo(QDir(target).filePath(from.relativeFilePath(file))).path();
        QString error;
        if (!m_context.changes.makeFolder(folder, &error)) {
            m_context.log.AddLogLine(QStringLiteral("ERROR! ") + error);
            complete = false;
            continue;
        }
        // The copy stands on the left of && so that it still runs after an earlier failure; the
        // other way round, one failed file would keep the rest from being copied.
        complete = copyFileReplacing(file, folder) && complete;
    }
    return complete;
}

}  // namespace qmx

/*
 * Replaces a file by writing a complete temporary file first and renaming it over the target.
 * replaceFileSafely drives a FileReplacement through write, an optional hook and replace; the two
 * file operations go through the caller's FileSteps. Low-level failures fill a reason, which the
 * class wraps with the path concerned. The error pointers are written on failure without a check,
 * so they must not be null.
 */
#include "common/safe_file.h"

#include <QFile>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace qmx {
namespace {

// Needs an open file that has already been flushed: it makes the system write its own buffers, not
// those QFile still holds.
bool syncToDisk(QFile& file)
{
#ifdef Q_OS_WIN
    return ::_commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

std::filesystem::path fsPath(const QString& path)
{
    return QFile(path).filesystemFileName();
}

}  // namespace

bool writeFileDurably(const QString& path, const QByteArray& content, QString* error)
{
    QFile file(path);
    // A file left over from an earlier attempt keeps its mode when opened, so it is set again.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, kOwnerOnly) || !file.setPermissions(kOwnerOnly)) {
        *error = file.errorString();
        return false;
    }
    if (file.write(content) != content.size() || !file.flush()) {
        *error = file.errorString();
        return false;
    }
    // errno is read right after the failed call, before another call can overwrite it.
    if (!syncToDisk(file)) {
        *error = QString::fromStdString(std::error_code(errno, std::generic_category()).message());
        return false;
    }
    // close() returns nothing, so a failure while closing shows only in error().
    file.close();
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return false;
    }
    return true;
}

// On POSIX systems both paths must lie on the same file system, or the rename fails.
bool renameReplacing(const QString& source, const QString& target, QString* error)
{
    std::error_code code;
    std::filesystem::rename(fsPath(source), fsPath(target), code);
    if (code)
        *error = QString::fromStdString(code.message());
    return !code;
}

bool linkOrCopyFile(const QString& source, const QString& copy, QString* error)
{
    std::error_code code;
    std::filesystem::create_hard_link(fsPath(source), fsPath(copy), code);
    // Compared with the portable condition because the code itself carries the platform's own
    // number. Returning here keeps an existing second name from reaching the copy fallback.
    if (code == std::errc::file_exists) {
        *error = QString::fromStdString(code.message());
        return false;
    }
    if (code) {
        // File systems without hard links (FAT, some network shares) get a copy.
        QFile file(source);
        if (!file.copy(copy)) {
            *error = file.errorString();
            return false;
        }
    }
    // A file written by an older version may be readable by everyone.
    QFile second(copy);
    if (!second.setPermissions(kOwnerOnly)) {
        *error = second.errorString();
        return false;
    }
    return true;
}

FileReplacement::FileReplacement(QString target, QString temporary, FileSteps steps)
    : m_target(std::move(target)), m_temporary(std::move(temporary)), m_steps(std::move(steps))
{
}

// Also clears up a partly written file after a failed write. After a successful rename the
// temporary name is left alone, since it no longer belongs to this object.
FileReplacement::~FileReplacement()
{
    if (!m_replaced)
        QFile::remove(m_temporary);
}

bool FileReplacement::write(const QByteArray& content, QString* error)
{
    QString reason;
    if (!m_steps.write(m_temporary, content, &reason)) {
        *error = QStringLiteral("Cannot write %1: %2").arg(m_temporary, reason);
        return false;
    }
    return true;
}

bool FileReplacement::replace(QString* error)
{
    QString reason;
    m_replaced = m_steps.rename(m_temporary, m_target, &reason);
    if (!m_replaced)
        *error = QStringLiteral("Cannot replace %1 by %2: %3").arg(m_target, m_temporary, reason);
    return m_replaced;
}

bool replaceFileSafely(const QString& target, const QString& temporary, const QByteArray& content,
                       const FileSteps& steps, const std::function<bool(QString* error)>& beforeReplace,
                       QString* error)
{
    // Its destructor removes the temporary file on the early returns below.
    FileReplacement replacement(target, temporary, steps);
    if (!replacement.write(content, error))
        return false;
    QString reason;
    if (beforeReplace && !beforeReplace(&reason)) {
        *error = reason;
        return false;
    }
    return replacement.replace(error);
}

}  // namespace qmx

#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <functional>

namespace qmx {

// The documents saved this way may hold secrets: they are readable and writable by the owner only.
inline constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Writes the content to a new or truncated file of the owner only (kOwnerOnly), flushes it and
// has the system put it on disk before returning, so that a rename that follows never exposes
// a half-written file.
bool writeFileDurably(const QString& path, const QByteArray& content, QString* error);
// Puts the source in the target's place with one rename; an existing target is replaced
// atomically (QFile::rename refuses an existing target).
bool renameReplacing(const QString& source, const QString& target, QString* error);
// Gives the file a second name: a hard link where the file system allows one, else a copy.
// An existing second name is an error. Both names end up readable by the owner only: a hard
// link shares the file's mode.
bool linkOrCopyFile(const QString& source, const QString& copy, QString* error);

// The file steps of a safe replace, replaceable so that tests can make each of them fail.
struct FileSteps {
    std::function<bool(const QString& path, const QByteArray& content, QString* error)> write = writeFileDurably;
    std::function<bool(const QString& source, const QString& target, QString* error)> rename = renameReplacing;
    std::function<bool(const QString& source, const QString& copy, QString* error)> keepCopy = linkOrCopyFile;
};

// A safe replace in named steps, for a save that does more between the write and the rename
// (reads the file back, keeps a backup): write, then replace. Until replace succeeds the target
// stays as it was; the temporary file of a replace not carried through is removed.
class FileReplacement {
public:
    FileReplacement(QString target, QString temporary, FileSteps steps = {});
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    const QString& temporary() const { return m_temporary; }
    // Writes the content durably to the temporary file.
    bool write(const QByteArray& content, QString* error);
    // Puts the temporary file in the target's place with one rename.
    bool replace(QString* error);

private:
    QString m_target;
    QString m_temporary;
    FileSteps m_steps;
    bool m_replaced = false;
};

// Replaces the target's content: the content is written durably to the temporary file, then
// beforeReplace runs (it may check the written file or keep a backup, and fails by returning
// false with the reason), then one rename puts the temporary file in the target's place.
// On any failure the target stays as it was, the temporary file is removed and the error
// names the file and the reason.
bool replaceFileSafely(const QString& target, const QString& temporary, const QByteArray& content,
                       const FileSteps& steps, const std::function<bool(QString* error)>& beforeReplace,
                       QString* error);

}  // namespace qmx

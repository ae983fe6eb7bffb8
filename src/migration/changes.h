#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>

namespace qmx {

class MigrationLog;
class RegistryKey;
class TXMLIniFile;

// A replaced file keeps its path without extension + "_" + the local time + ".bak"; a replaced
// folder its path + "_" + the time.
QString BackupFileName(const QString& path, const QDateTime& localTime);
QString BackupDirName(const QString& path, const QDateTime& localTime);

// Every change the migration makes to files, the registry or programs passes here. In a debug
// migration (dryRun) each change is only logged as skipped and reported as done, so that every
// step runs and nothing of either installation changes.
//
// Files are written to a temporary name beside the target and put in place with one rename;
// copies keep the source's modification time, as a shell copy does. Renames never replace an
// existing target. Each operation returns false with the reason in *error when it fails.
class Changes {
public:
    Changes(MigrationLog& log, bool dryRun);

    bool dryRun() const { return m_dryRun; }

    bool writeFile(const QString& path, const QByteArray& content, QString* error);
    bool copyFile(const QString& source, const QString& target, QString* error);
    // Copies the folder's tree to a temporary sibling of the target, then renames it into
    // place; the target must not exist.
    bool copyFolder(const QString& source, const QString& target, QString* error);
    // Keeps a second name of the file (a hard link or a copy); the backup must not exist.
    bool keepBackup(const QString& file, const QString& backup, QString* error);
    bool rename(const QString& from, const QString& to, QString* error);
    // Creates the folder and its parents when missing.
    bool makeFolder(const QString& path, QString* error);
    bool removeFile(const QString& path, QString* error);
    bool removeFolder(const QString& path, QString* error);

    bool writeRegistryString(RegistryKey& key, const QString& name, const QString& value, QString* error);
    bool renameRegistryValue(RegistryKey& key, const QString& from, const QString& to, QString* error);
    bool removeRegistryKey(RegistryKey& key, QString* error);

    // The settings file at the path; in a dry run loaded into a document bound to no file, so
    // that not even a file that does not load is moved aside.
    std::unique_ptr<TXMLIniFile> openSettings(const QString& path);
    // Saves settings opened from the path.
    bool saveSettings(TXMLIniFile& settings, const QString& path, QString* error);
    // Posts a close request to the top-level window of that class and title, where the system
    // has such windows (Windows); true when there is nothing to close.
    bool closeWindow(const QString& windowClass, const QString& title);
    // Starts the program without waiting for it.
    bool startProgram(const QString& program, const QStringList& arguments, QString* error);

private:
    bool skipped(const QString& change);

    MigrationLog& m_log;
    bool m_dryRun;
};

}  // namespace qmx

#pragma once

#include "platform/registry.h"

#include <QString>

namespace qmx {

// An XDG autostart entry (autostart/<fileName> in the user's configuration folder, which
// follows XDG_CONFIG_HOME) that starts the program with " /autostart" when the desktop
// session begins.
class AutostartDesktopEntry {
public:
    explicit AutostartDesktopEntry(QString programPath, QString fileName = QStringLiteral("qmxsync.desktop"));

    QString filePath() const;
    // The Exec value, quoted and escaped by the rules of desktop entries.
    QString execLine() const;

    // Saves the entry atomically, creating the folder; false when it cannot be saved.
    bool write() const;
    // Deletes the entry; false when there is none or it cannot be deleted.
    bool remove() const;

private:
    QString m_programPath;
    QString m_fileName;
};

// The value "qmxCartLane" of the current user's Run key, which starts the program with
// Windows: the program's path in double quotes followed by " /autostart". Elsewhere an XDG
// autostart entry goes with it, so the setting starts the program with the desktop session.
class WindowsStartupEntry {
public:
    // "\Software\MicroSoft\Windows\CurrentVersion\Run\"
    static QString runKeyPath();
    static QString valueName();

    explicit WindowsStartupEntry(QString programPath, RegistryRoot root = RegistryRoot::CurrentUser,
                                 QString keyPath = runKeyPath());

    QString valueText() const;

    // Opens the Run key, creating it when missing, and writes the value (and the autostart
    // entry); false when the key cannot be opened or something cannot be written.
    bool write() const;
    // Deletes the value (and the autostart entry); false when the key does not exist or there
    // was nothing to delete.
    bool remove() const;

private:
    QString m_programPath;
    RegistryRoot m_root;
    QString m_keyPath;
#ifndef Q_OS_WIN
    AutostartDesktopEntry m_desktopEntry;
#endif
};

}  // namespace qmx

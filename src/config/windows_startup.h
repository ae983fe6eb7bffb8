#pragma once

#include "platform/registry.h"

#include <QString>

namespace qmx {

// The value "qmxCartLane" of the current user's Run key, which starts the program with
// Windows: the program's path in double quotes followed by " /autostart".
class WindowsStartupEntry {
public:
    // "\Software\MicroSoft\Windows\CurrentVersion\Run\"
    static QString runKeyPath();
    static QString valueName();

    explicit WindowsStartupEntry(QString programPath, RegistryRoot root = RegistryRoot::CurrentUser,
                                 QString keyPath = runKeyPath());

    QString valueText() const;

    // Opens the Run key, creating it when missing, and writes the value; false when the key
    // cannot be opened or written.
    bool write() const;
    // Deletes the value; false when the key or the value does not exist or cannot be written.
    bool remove() const;

private:
    QString m_programPath;
    RegistryRoot m_root;
    QString m_keyPath;
};

}  // namespace qmx

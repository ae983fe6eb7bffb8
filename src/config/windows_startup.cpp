#include "config/windows_startup.h"

#include <QDir>

namespace qmx {

QString WindowsStartupEntry::runKeyPath()
{
    return QStringLiteral("\\Software\\MicroSoft\\Windows\\CurrentVersion\\Run\\");
}

QString WindowsStartupEntry::valueName()
{
    return QStringLiteral("qmxCartLane");
}

WindowsStartupEntry::WindowsStartupEntry(QString programPath, RegistryRoot root, QString keyPath)
    : m_programPath(std::move(programPath)), m_root(root), m_keyPath(std::move(keyPath))
{
}

QString WindowsStartupEntry::valueText() const
{
    return QLatin1Char('"') + QDir::toNativeSeparators(m_programPath) + QStringLiteral("\" /autostart");
}

bool WindowsStartupEntry::write() const
{
    RegistryKey key(m_root, m_keyPath);
    return key.create() && key.writeString(valueName(), valueText());
}

bool WindowsStartupEntry::remove() const
{
    RegistryKey key(m_root, m_keyPath);
    if (!key.exists())
        return false;
    return key.deleteValue(valueName());
}

}  // namespace qmx

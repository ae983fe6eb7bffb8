#include "config/windows_startup.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace qmx {
namespace {

// An argument with any of these characters is quoted in an Exec value.
constexpr QStringView kReservedCharacters = u" \t\n\"'\\><~|&;$*?#()`";

QString quotedArgument(const QString& argument)
{
    if (!argument.isEmpty() && std::none_of(argument.cbegin(), argument.cend(), [](QChar c) {
            return kReservedCharacters.contains(c);
        }))
        return argument;
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return quoted + QLatin1Char('"');
}

// The escapes of a string value in a desktop file, applied after the Exec quoting.
QString escapedValue(const QString& value)
{
    QString escaped;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'\\': escaped += QStringLiteral("\\\\"); break;
        case u'\n': escaped += QStringLiteral("\\n"); break;
        case u'\t': escaped += QStringLiteral("\\t"); break;
        case u'\r': escaped += QStringLiteral("\\r"); break;
        default: escaped += c;
        }
    }
    return escaped;
}

}  // namespace

AutostartDesktopEntry::AutostartDesktopEntry(QString programPath, QString fileName)
    : m_programPath(std::move(programPath)), m_fileName(std::move(fileName))
{
}

QString AutostartDesktopEntry::filePath() const
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("autostart/") + m_fileName);
}

QString AutostartDesktopEntry::execLine() const
{
    // A literal '%' is doubled so that it is not read as a field code.
    const QString command = quotedArgument(m_programPath).replace(QLatin1Char('%'), QStringLiteral("%%"))
                            + QStringLiteral(" /autostart");
    return escapedValue(command);
}

bool AutostartDesktopEntry::write() const
{
    const QString path = filePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Version=1.0\n"
                                        "Name=Qmx Sync\n"
                                        "Exec=%1\n"
                                        "Terminal=false\n")
                             .arg(execLine());
    file.write(text.toUtf8());
    return file.commit();
}

bool AutostartDesktopEntry::remove() const
{
    return QFile::remove(filePath());
}

QString WindowsStartupEntry::runKeyPath()
{
    return QStringLiteral("\\Software\\MicroSoft\\Windows\\CurrentVersion\\Run\\");
}

QString WindowsStartupEntry::valueName()
{
    return QStringLiteral("qmxCartLane");
}

WindowsStartupEntry::WindowsStartupEntry(QString programPath, RegistryRoot root, QString keyPath)
    : m_programPath(std::move(programPath))
    , m_root(root)
    , m_keyPath(std::move(keyPath))
#ifndef Q_OS_WIN
    , m_desktopEntry(m_programPath)
#endif
{
}

QString WindowsStartupEntry::valueText() const
{
    return QLatin1Char('"') + QDir::toNativeSeparators(m_programPath) + QStringLiteral("\" /autostart");
}

bool WindowsStartupEntry::write() const
{
    RegistryKey key(m_root, m_keyPath);
    if (!key.create() || !key.writeString(valueName(), valueText()))
        return false;
#ifndef Q_OS_WIN
    return m_desktopEntry.write();
#else
    return true;
#endif
}

bool WindowsStartupEntry::remove() const
{
#ifndef Q_OS_WIN
    // The desktop entry goes whether or not the Run key is there.
    const bool entryDeleted = m_desktopEntry.remove();
#else
    const bool entryDeleted = false;
#endif
    RegistryKey key(m_root, m_keyPath);
    return (key.exists() && key.deleteValue(valueName())) || entryDeleted;
}

}  // namespace qmx

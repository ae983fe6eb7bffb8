/*
 * Settles the trace level once, at construction, and opens the log file only when that level is
 * above 0. Messages then go through debug, which masks them and sends them to the debugger
 * channel, an alert box, the log, or several of these. A failed write leads from writeLine to
 * switchOff, after which this object writes no more lines. The development-mode file dumps bypass
 * both the level and the log.
 */
#include "foundation/app_debugger.h"

#include "common/xml_helpers.h"
#include "platform/ansi_codec.h"
#include "platform/db/secret_masking.h"
#include "platform/prompts.h"
#include "platform/registry.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QOperatingSystemVersion>
#include <QSysInfo>
#include <QTextStream>
#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace qmx {
namespace {
const QString kRule(70, QLatin1Char('-'));

// The operating system's debugger channel.
void outputDebugString(const QString& message)
{
#ifdef Q_OS_WIN
    OutputDebugStringW(reinterpret_cast<const wchar_t*>(message.utf16()));
#else
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
#endif
}
}  // namespace

TqmAppDebugger::TqmAppDebugger(const QString& applicationKey, const QString& logPath,
                               bool truncate, const CommandLine& commandLine, Prompts& prompts)
    : m_commandLine(commandLine), m_prompts(prompts), m_applicationKey(applicationKey),
      m_logPath(logPath)
{
    // The level is settled in order: 0, then 199 with the switch, then the registry value if there
    // is one.
    if (FindSwitch(QStringLiteral("debug")))
        m_debugLevel = 199;
    m_develMode = DevelopmentMode();

    // The machine-wide value wins over the switch, also when it turns logging off.
    const RegistryKey key(RegistryRoot::LocalMachine, levelRegistryKey());
    if (const auto level = key.readInteger(applicationKey))
        m_debugLevel = int(*level);

    // The only place that opens the log. Raising the level later with setDebugLevel changes what
    // debug returns, but writes nothing if the log was not opened here.
    if (m_debugLevel > 0)
        open(truncate);
}

TqmAppDebugger::~TqmAppDebugger()
{
    if (!m_logOpened)
        return;
    // No box while the program shuts down: a last banner that cannot be written is let go.
    m_closing = true;
    writeBanner(QStringLiteral("- Debug Output FINISHED "));
    m_logFile.close();
}

void TqmAppDebugger::open(bool truncate)
{
    const QFileInfo info(m_logPath);
    // Creates the last folder of the path only; its parent must already exist.
    QDir().mkdir(info.absolutePath());
    m_logFile.setFileName(m_logPath);
    // A new or emptied file that cannot be opened leaves the log off silently, while a failed
    // append is reported to the user.
    if (!info.exists() || truncate) {
        if (!m_logFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
    } else if (!m_logFile.open(QIODevice::WriteOnly | QIODevice::Append)) {
        m_prompts.message(PromptKind::Warning, QStringLiteral("Debug File In Use?"),
                          QStringLiteral("Exception during enabling of debug log: ")
                              + m_logFile.errorString()
                              + QStringLiteral(" application will continue without logging."));
        return;
    }
    // Must be set before the banner, since debug writes nothing while the log is not open.
    m_logOpened = true;

    writeBanner(QStringLiteral("- ") + m_applicationKey + QStringLiteral(" Debug Output BEGINNING "));
    debug(QStringLiteral("Debug mode is enabled at level ") + QString::number(m_debugLevel), 1);
    GetWindowsVersion();
}

void TqmAppDebugger::writeBanner(const QString& title)
{
    debug(kRule, 1);
    debug(title, 1);
    debug(kRule, 1);
}

// The result tells whether the level admits the message, not whether a line was written: it can be
// true with no log open. An alert fires on an exact level match, apart from the debug level. With
// debug level 5 and alert level 7, a message of level 7 shows a box, writes no line and returns
// false.
bool TqmAppDebugger::debug(const QString& message, int level)
{
    const bool wanted = level <= m_debugLevel;
    if (!m_logOpened)
        return wanted;
    const bool alert = m_alertLevel > 0 && m_alertLevel == level;
    if (!wanted && !m_develMode && !alert)
        return false;
    // Every way out from here shows the text somewhere; none of them shows a secret.
    const QString text = db::maskSecrets(message);
    if (m_develMode)
        outputDebugString(text);
    if (alert)
        m_prompts.message(PromptKind::Information, QStringLiteral("Debug Alert"), text);
    if (!wanted)
        return false;
    writeLine(text);
    return true;
}

void TqmAppDebugger::writeLine(const QString& message)
{
    // Both values go into one arg call, so a "%1" or "%2" inside the message is kept as text.
    const QString line = QStringLiteral("[%1] %2\r\n")
                             .arg(regionalDateTimeText(QDateTime::currentDateTime()), message);
    const QByteArray bytes = toAnsi(line);
    // Flushing each line hands it to the system at once, so it survives a crash of the program and
    // a write error shows up here rather than at closing.
    if (m_logFile.write(bytes) != bytes.size() || !m_logFile.flush())
        switchOff(m_logFile.errorString());
}

void TqmAppDebugger::switchOff(const QString& reason)
{
    // Lowered before the box is shown, so a message arriving meanwhile, or the rest of a banner,
    // does not try the file again and report twice.
    m_logOpened = false;
    m_debugLevel = 0;
    // Closing flushes what is still buffered; that fails the same way and is not news.
    m_logFile.close();
    if (m_closing)
        return;
    m_prompts.message(PromptKind::Warning, QStringLiteral("Debug Log Switched Off"),
                      QStringLiteral("The debug log %1 cannot be written: %2. The application will continue "
                                     "without logging.")
                          .arg(m_logPath, reason));
}

int TqmAppDebugger::GetWindowsVersion()
{
    const QOperatingSystemVersion os = QOperatingSystemVersion::current();
    int major = os.majorVersion();
    int minor = os.minorVersion();
    QString name = QStringLiteral("Windows");
#ifndef Q_OS_WIN
    // Elsewhere the kernel's version is the one that tells machines apart.
    name = QSysInfo::kernelType();
    // A kernel version of "5.15.0" gives major 5 and minor 15. A missing or unreadable minor part
    // counts as 0.
    const QStringList parts = QSysInfo::kernelVersion().split(QLatin1Char('.'));
    bool ok = false;
    major = parts.value(0).toInt(&ok);
    if (!ok)
        major = -1;
    minor = parts.value(1).toInt();
#endif
    // An unknown version is reported as major 99, so it ranks above the real ones in a comparison.
    if (major < 0) {
        major = 99;
        minor = qMax(minor, 0);
    }
    debug(QStringLiteral("[VERSIONINFO] OS: %1, Version: %2.%3 ").arg(name).arg(major).arg(minor), 1);
    return major;
}

void TqmAppDebugger::debugFile(const QString& fileName, const QString& content) const
{
#ifdef Q_OS_WIN
    const QString folder = QStringLiteral("C:/");
#else
    const QString folder = QDir::homePath();
#endif
    debugFile(folder, fileName, toAnsi(content));
}

void TqmAppDebugger::debugFile(const QString& folder, const QString& fileName, const QByteArray& content) const
{
    if (!m_develMode)
        return;
    QFile file(QDir(folder).filePath(fileName));
    // A file that cannot be opened is skipped without a message. Text mode writes line ends the
    // way the platform does.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        file.write(content);
}

}  // namespace qmx

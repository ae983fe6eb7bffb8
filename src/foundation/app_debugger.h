#pragma once

#include "foundation/command_line.h"

#include <QFile>
#include <QString>

namespace qmx {

class Prompts;

// The debug trace: one time-stamped line per message whose level is at most the current
// debug level. The level is 0 (off) unless the switch "debug" or the machine-wide registry
// value named after the application key raises it.
class TqmAppDebugger {
public:
    TqmAppDebugger(const QString& applicationKey, const QString& logPath, bool truncate,
                   const CommandLine& commandLine, Prompts& prompts);
    virtual ~TqmAppDebugger();
    TqmAppDebugger(const TqmAppDebugger&) = delete;
    TqmAppDebugger& operator=(const TqmAppDebugger&) = delete;

    // True when the level is at most the debug level; the line, with its secrets masked, is
    // written when the log is open. A line that cannot be written is reported once and
    // switches the log off (level 0): the trace never stops the program.
    bool debug(const QString& message, int level);

    bool FindSwitch(const QString& name) const { return m_commandLine.findSwitch(name); }
    bool DevelopmentMode() const { return FindSwitch(QStringLiteral("devel")); }
    // Writes the VERSIONINFO line and returns the operating system's major version.
    int GetWindowsVersion();
    // Development mode only: writes the content as a text file of that name in the root
    // folder of the system drive (the home folder outside Windows).
    void debugFile(const QString& fileName, const QString& content) const;
    // Development mode only: writes the bytes as a text file of that name in the folder,
    // replacing a file that is there. Every development-mode dump of the program goes here.
    void debugFile(const QString& folder, const QString& fileName, const QByteArray& content) const;

    QString LogPath() const { return m_logPath; }
    int DebugLevel() const { return m_debugLevel; }
    void setDebugLevel(int level) { m_debugLevel = level; }
    int AlertLevel() const { return m_alertLevel; }
    void setAlertLevel(int level) { m_alertLevel = level; }
    bool isOpen() const { return m_logOpened; }

    // Machine-wide registry key whose value named like the application key sets the level.
    static QString levelRegistryKey() { return QStringLiteral("\\SOFTWARE\\Quillmart Limited\\Debug\\"); }

private:
    void open(bool truncate);
    void writeLine(const QString& message);
    void writeBanner(const QString& title);
    void switchOff(const QString& reason);

    CommandLine m_commandLine;
    Prompts& m_prompts;
    QString m_applicationKey;
    QString m_logPath;
    QFile m_logFile;
    bool m_logOpened = false;
    bool m_closing = false;
    bool m_develMode = false;
    int m_alertLevel = 0;
    int m_debugLevel = 0;
};

}  // namespace qmx

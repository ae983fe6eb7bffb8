#pragma once

#include "foundation/command_line.h"
#include "foundation/log_types.h"
#include "platform/shell.h"

#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace qmx {

class Prompts;
struct TQmxWebstoreSetting;
struct TQuillmartWebOrder;

// Starts a program as startProcess does; tests hand in one that watches what is started.
using ProcessStarter = std::function<std::unique_ptr<ChildProcess>(
    const QString& program, const QStringList& arguments, const ProcessOptions& options, QString* error)>;

// What the helper programs read from the program each time they run.
struct HelperProgramsContext {
    QString installDir;                             // the program folder
    std::function<QString()> editionCode;           // the current profile's edition code
    std::function<QString()> settingsDir;           // the current profile's folder
    std::function<QString()> posConnectionString;   // handed to the sync helper only
};

// The outside programs the program starts: the per-edition sync helper, whose exit code says
// whether the POS side is ready, the tools registered for the Tools menu, and the program the
// user names for every new web order. Programs are started with an argument list, never
// through a shell, so an order number or a path with blanks, quotes or shell characters stays
// one argument. The POS connection string reaches the sync helper's command line only; no log
// line or error text shows it.
class HelperPrograms {
public:
    // A helper that is waited for and has not ended after this long counts as hung.
    static constexpr int kDefaultWaitLimitMs = 60 * 60 * 1000;

    HelperPrograms(HelperProgramsContext context, const CommandLine& commandLine, Prompts& prompts,
                   TQuillLogFunction log, std::function<void(const QString&)> debugLine,
                   ProcessStarter start = startProcess, int waitLimitMs = kDefaultWaitLimitMs);
    HelperPrograms(const HelperPrograms&) = delete;
    HelperPrograms& operator=(const HelperPrograms&) = delete;

    // The sync helper of the current edition: the program folder's one unless the AppDirs
    // registry key names an existing file for it.
    QString TidehandExePath() const;
    bool TidehandExists() const;

    // Runs the sync helper with the parameter words (and the debug, verbose and devel
    // switches) and waits for it. True when it ended with exit code 0 or does not exist.
    // Raises QmxException when it cannot be started or hangs (see ExecuteAndWait).
    bool ExecuteHelperIfExists(const QString& sParams);
    // The helper's "/checkconfig"; a failure is logged in red.
    bool HelperConfigIsValid();

    // Starts the program and waits for it while the event loop keeps running, so timers and
    // commands of the window still work; callers keep their own in-progress state against a
    // second run. True when it ended with exit code 0. Raises QmxException, with the reason,
    // when it cannot be started, when another program is still being waited for, or when it
    // has not ended within the wait limit (it is then left running).
    bool ExecuteAndWait(const QString& program, const QStringList& arguments);

    // Shows the current action of a synchronisation run in its window; the display does nothing
    // while no run window is open.
    void setRunActionDisplay(std::function<void(const QString&)> display);

    // The template with every "%s" (any case) replaced by the order number and every "%d" by
    // its inbox row id, in one pass, so an order number holding "%d" is kept as it is.
    static QString DoParseParameters(const QString& tmpl, const TQuillmartWebOrder& order);
    // Starts the settings' run program for a new web order, when enabled, without waiting.
    // The template is split into arguments before the order is put in.
    void RunProgramForWebOrder(const TQmxWebstoreSetting& setting, const TQuillmartWebOrder& order);

    // The value names of the Tools registry key, in the order the store lists them.
    QStringList HelperAppNames() const;
    QString GetHelperAppPath(const QString& name) const;
    // Starts the registered tool, not waiting; a failure is shown.
    void LaunchHelperApp(const QString& name);

    // The ProductImages table the image archiver works on. Null, after showing why, when the
    // edition has no archiver or the table definitions have no image configuration.
    QDomElement imageArchiverTable(const QDomDocument& tableXML) const;

private:
    QStringList switchParameters() const;

    HelperProgramsContext m_context;
    const CommandLine& m_commandLine;
    Prompts& m_prompts;
    TQuillLogFunction m_log;
    std::function<void(const QString&)> m_debugLine;
    ProcessStarter m_start;
    int m_waitLimitMs;
    std::function<void(const QString&)> m_runActionDisplay;
    std::optional<QString> m_waitingFor;  // the program being waited for
};

}  // namespace qmx

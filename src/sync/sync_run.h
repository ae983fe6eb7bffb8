#pragma once

#include "config/webstore_setting.h"
#include "platform/soap/soap_transport.h"
#include "sync/engine_log.h"
#include "sync/sync_commands.h"
#include "sync/webstore_login.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

namespace qmx {

enum class TUpdateLabelType { usSubLabel = 0, usMainLabel = 1 };
enum class TUpdateMessageType {
    usError = 0,
    usInfo = 1,
    usWarning = 2,
    usNotice = 3,
    usLogONLY = 4,
    usDebugLogONLY = 5
};

class SyncRun;

// A queue line: a three-digit code (-1 when it is not a number), a blank, the command text.
struct ParsedCommand {
    int code;
    QString text;
};
ParsedCommand ParseCommand(const QString& line);

// One progress bar of a run: advancing never leaves 0..maximum.
struct RunProgressBar {
    qint64 maximum = 100;
    qint64 position = 0;
    // How far the step after position has come (done of total), so that a long step moves the
    // bar before it ends; restarting or advancing the bar starts the next step at 0.
    qint64 stepDone = 0;
    qint64 stepTotal = 0;
    // The units of the bar the step under way spans.
    qint64 stepUnits = 1;

    void restart(qint64 newMaximum);
    // -1 fills the bar; any other negative step counts as 0.
    void advance(qint64 step);
    void showStep(qint64 done, qint64 total, qint64 units = 1);
    // The position in parts of a step, the step under way included: at most maximum × parts.
    qint64 positionInParts(qint64 parts) const;
};

// What a run shows in its window.
class SyncRunView {
public:
    virtual ~SyncRunView() = default;
    // A status line; bold when it shows an error.
    virtual void showStatus(TUpdateLabelType target, const QString& text, bool error) = 0;
    virtual void showProgress(const RunProgressBar& overall, const RunProgressBar& current) = 0;
    // Arms the one-second close; when it fires the view calls SyncRun::close.
    virtual void startCloseTimer() = 0;
};

// The parts of the engine a run dispatches to. Unset functions do nothing, except the table pass,
// whose absence is reported as an error of the run.
struct SyncRunEngine {
    // One table's pass: false when it saw a stop request; raises when the pass failed.
    std::function<bool(SyncRun& run, const QString& table)> DoSyncroniseTable;
    std::function<void()> checkImageXmlChecksum;
    // Opens the department and category lookups of the item pass.
    std::function<void()> initItemTableDependencies;
    std::function<void()> UpdateUnprocessedQuantityCount;
    // The sync helper program, started with empty parameters.
    std::function<void()> ExecuteHelperIfExists;
    // Ends the POS database's statement under way (Cancel, a stop).
    std::function<void()> interruptDatabase;
    // Records a failed pass with the message in the table's statistics.
    std::function<void(const QString& table, const QString& message)> recordFailedPass;
    // Why the run cannot work on the POS database now (its file moved away while open); nullopt
    // when it can. Asked before the login, whose follow-ups write web orders into it.
    std::function<std::optional<QString>()> posDatabaseProblem;
    // The rows a table's passes are expected to read (as last counted), by which the table
    // weighs on the overall bar; unset, every table weighs the same.
    std::function<qint64(const QString& table)> tableWork;
};

// The web-store side of a run: what the Connect command logs in with.
struct SyncRunConnection {
    const TQmxWebstoreSetting& setting;
    ICartwireService& remote;
    soap::SoapTransport& channel;
    const RemoteURLQualifier& urls;
    const AuthorizationXml& authorization;
    LoginFollowUps followUps;
    // The program-wide failed-login counter.
    std::function<void(bool bLoginSuccessful)> RecordWebStoreAuthenticationResult;
};

// One synchronisation run: BeginSync fills the command queue, every tick works one command, and
// when the queue is done, fails or is cancelled the run starts a delayed close, at the end of which
// the run-finished notice is given exactly once.
class SyncRun : public LoginRunWindow {
public:
    SyncRun(SyncRunView& view, SyncRunEngine engine, SyncRunConnection connection, EngineLog log,
            std::function<void()> runFinished);

    // Set by the caller before BeginSync.
    QString strCartwireVersion;
    qint64 iDefaultTableVersion = 0;

    // Never raises: a failed start is logged and closes the run like any other end.
    void BeginSync(TSyncCommandList commands, const QStringList& tables, int syncPurpose);
    // Works the next command of the queue; false once the run has stopped.
    bool tick();
    // The Cancel button. A service call under way is stopped.
    void cancel();
    // A stop request from outside: a service call under way is stopped, and the run stops
    // before its next command or record.
    void KillSelf();
    void DoDelayedClose(const QString& text = {});
    // Dispatches one command by its code; false ends the run.
    bool ProcessRemoteCommandv2(int code, const QString& text);
    // The close timer fired: the run is over and the run-finished notice is given (once the
    // command being worked is back).
    void close();

    bool UpdateStatus(TUpdateLabelType TargetLabel, const QString& sMSG, TUpdateMessageType MessageType);
    // wParam 1/3 restart the overall/current bar with maximum lParam, 2/4 advance it by lParam.
    void UpdateProgressBars(int wParam, qint64 lParam);
    // step steps of the overall bar; during a table's pass a step weighs the table's work.
    void IncrementOverall(qint64 step) { UpdateProgressBars(2, step * m_passWeight); }
    void IncrementCurrent(qint64 step) { UpdateProgressBars(4, step); }
    void ProgressSetCurrent(qint64 maximum) { UpdateProgressBars(3, maximum); }
    // How far the overall bar's step under way has come: a table pass after each of its blocks.
    void ShowOverallStep(qint64 done, qint64 total);
    void SetupPreCommandProgress(qint64 count);

    bool KeepRunning() const { return m_bRunning && !m_bQuitNow; }
    void LogError();
    // An error whose line the log has already, in the words of the step that failed: counted
    // as an error of the run, and its last error.
    void countLoggedError(const QString& text);
    void DoLogErrorMessage(const QString& text);
    void LogFatalError(const QString& message) override;
    // The POS database cannot be worked on: the step fails with the message, every table still
    // queued is recorded as failed with it, and the run stops, as each later step would meet the
    // same database.
    void PosDatabaseLost(const QString& message);
    // True when logged in; otherwise logs in again and returns the outcome.
    bool AmIConnected();
    void addSyncCommand(const QString& text);
    void scheduleItemTableSync() override;

    // LoginRunWindow
    void setCurProc(const QString& step) override { m_curProc = step; }
    void OverallStatus(const QString& text) override;
    void CurrentStatus(const QString& text) override;
    void Debug(const QString& text) override;
    void SetErrorMessage(const QString& text) override;
    void setLoggedIn() override { m_bHaveAuthenicated = true; }
    void stop() override { m_bQuitNow = true; }

    const QStringList& CommandList() const { return m_commandList; }
    // The web store's service of the run.
    ICartwireService& remote() const { return m_connection.remote; }
    // The longest one of its calls may last.
    std::chrono::milliseconds callTimeout() const { return m_connection.channel.callTimeout(); }
    const EngineLog& log() const { return m_log; }
    const QString& fErrorMsg() const { return m_fErrorMsg; }
    qint64 intErrors() const { return m_intErrors; }
    int intSyncPurpose() const { return m_intSyncPurpose; }
    bool flgHadError() const { return m_flgHadError; }
    bool bHaveAuthenicated() const { return m_bHaveAuthenicated; }
    const QString& fSubAction() const { return m_fSubAction; }
    const RunProgressBar& overallProgress() const { return m_overall; }
    const RunProgressBar& currentProgress() const { return m_current; }
    // A delayed close has started.
    bool closing() const { return m_closing; }

private:
    // The web-service call and the POS statement under way end at once.
    void abortCalls();
    bool workNextCommand();
    bool DoCOmmand(const QString& line);
    bool dispatch(int code, const QString& text);
    bool DoAuthenticateUser();
    // Shares the overall bar among the run's tables by their work.
    void weighTables(const QStringList& tables);
    qint64 tableWeight(const QString& table) const;
    bool syncTable(const QString& table);
    void executeCommand(const QString& text);
    void finishCommands();
    void initItemTableDependencies();
    void queueItemTable(const QString& table);

    SyncRunView& m_view;
    SyncRunEngine m_engine;
    SyncRunConnection m_connection;
    EngineLog m_log;
    std::function<void()> m_runFinished;

    QStringList m_commandList;
    bool m_bRunning = false;
    bool m_bQuitNow = false;
    bool m_bHaveAuthenicated = false;
    bool m_flgHadError = false;
    bool m_closing = false;
    bool m_finished = false;
    bool m_working = false;
    bool m_closeDue = false;
    QString m_curProc;
    QString m_fErrorMsg;
    QString m_fSubAction;
    qint64 m_intErrors = 0;
    int m_intSyncPurpose = 0;
    RunProgressBar m_overall{5, 0};
    // The units of the overall bar each table's pass spans, by lower-case name; 1 for a table
    // not listed.
    QHash<QString, qint64> m_tableWeights;
    qint64 m_passWeight = 1;
    RunProgressBar m_current;
};

} // namespace qmx

/*
 * Works through one synchronisation as a queue of text commands, a three-digit code and an
 * argument each, one command per timer tick. BeginSync fills the queue; tick() passes the first
 * command through DoCOmmand and ProcessRemoteCommandv2 to dispatch, whose false result ends the
 * run. Passes and the login report back through the status, progress and error methods, which feed
 * the view, the log and the error count. A run ends in two steps: DoDelayedClose starts the view's
 * close timer, and close() tells the owner once. As a command may run an event loop of its own,
 * ticks and closes that arrive meanwhile are held back by m_working.
 */
#include "sync/sync_run.h"

#include "sync/cartwire_service.h"

#include <QScopeGuard>

#include <algorithm>
#include <exception>

namespace qmx {

namespace {

const QString kItemTable = QStringLiteral("item");
// The units of the overall bar the tables' rows share.
constexpr qint64 kWorkUnits = 1000;

// The queue is searched for this exact text, apart from case, to see whether a table is already
// waiting, so table commands have to be built here.
QString tableCommand(const QString& table)
{
    return QStringLiteral("200 ") + table;
}

} // namespace

// "200 item" gives code 200 and text "item"; the character after the code is skipped unseen. A
// line that does not begin with a number gives -1, and one of three characters or fewer has an
// empty text.
ParsedCommand ParseCommand(const QString& line)
{
    bool numeric = false;
    const int code = line.left(3).toInt(&numeric);
    return {numeric ? code : -1, line.mid(4)};
}

void RunProgressBar::restart(qint64 newMaximum)
{
    maximum = newMaximum;
    position = 0;
    stepDone = stepTotal = 0;
    stepUnits = 1;
}

void RunProgressBar::advance(qint64 step)
{
    // A step of -1 fills the bar, other negative steps count as 0, and the maximum is never
    // passed: from 9 of 10 a step of 3 gives 10.
    position = step == -1 ? maximum : std::min(maximum, position + std::max<qint64>(step, 0));
    // The partial step is dropped because the position now contains it; keeping it would count the
    // same work twice.
    stepDone = stepTotal = 0;
    stepUnits = 1;
}

void RunProgressBar::showStep(qint64 done, qint64 total, qint64 units)
{
    // Set first because it is the upper limit of the clamp below and must not be negative there. A
    // total of 0 means that no partial step is shown.
    stepTotal = std::max<qint64>(total, 0);
    stepDone = std::clamp<qint64>(done, 0, stepTotal);
    stepUnits = std::max<qint64>(units, 1);
}

// The position in finer units, with the running step's share added. With maximum 5, position 1,
// 100 parts and a step at 25 of 50 worth 2 units, the share is 25 * 100 * 2 / 50 = 100 and the
// result 200 of 500. Multiplying before dividing keeps the fraction in whole numbers.
qint64 RunProgressBar::positionInParts(qint64 parts) const
{
    const qint64 stepParts = stepTotal > 0 ? stepDone * parts * stepUnits / stepTotal : 0;
    return std::min(maximum * parts, position * parts + stepParts);
}

SyncRun::SyncRun(SyncRunView& view, SyncRunEngine engine, SyncRunConnection connection, EngineLog log,
                 std::function<void()> runFinished)
    : m_view(view),
      m_engine(std::move(engine)),
      m_connection(std::move(connection)),
      m_log(std::move(log)),
      m_runFinished(std::move(runFinished))
{
}

void SyncRun::BeginSync(TSyncCommandList commands, const QStringList& tables, int syncPurpose)
{
    // The same object may serve several runs, so what the last one left in the queue, the flags
    // and the error count is reset first.
    m_commandList.clear();
    m_flgHadError = false;
    m_bQuitNow = false;
    m_bHaveAuthenicated = false;
    m_closing = false;
    m_closeDue = false;
    m_finished = false;
    m_overall.position = 0;
    m_current.position = 0;
    m_view.showProgress(m_overall, m_current);
    OverallStatus(QStringLiteral("Beginning"));
    CurrentStatus(QString());
    m_intErrors = 0;
    m_intSyncPurpose = syncPurpose;

    // A start that fails still ends in a close, so the caller hears of the end of the run.
    try {
        addSyncCommand(QStringLiteral("100 Connect"));
        // A run for web orders alone queues no tables here; scheduleItemTableSync may still add
        // some while it is going.
        const bool withTables = commands.testFlag(TSyncCommands::syncTables) && !tables.isEmpty();
        qint64 overallCount = 1;
        // Has to come before the loop, which reads the weights. Each table counts twice its weight
        // and one unit is added, so two tables of weight 1 make a maximum of 1 + 2 + 2 = 5.
        weighTables(withTables ? tables : QStringList());
        if (withTables) {
            for (const QString& table : tables) {
                addSyncCommand(tableCommand(table));
                overallCount += 2 * tableWeight(table);
            }
        }
        if (m_commandList.contains(tableCommand(kItemTable), Qt::CaseInsensitive))
            initItemTableDependencies();
        UpdateProgressBars(1, overallCount);
        // These three close the queue in a fixed order. For the tables department and item it
        // reads 100, 200 department, 200 item, 300, 998, 999.
        addSyncCommand(QStringLiteral("300 configure_images"));
        addSyncCommand(QStringLiteral("998 sync_finished"));
        addSyncCommand(QStringLiteral("999 Done"));
        if (withTables && m_engine.ExecuteHelperIfExists)
            m_engine.ExecuteHelperIfExists();
        m_bRunning = true;
    } catch (const std::exception& e) {
        // Set before the message is logged, because DoLogErrorMessage puts this name in front of
        // the text.
        setCurProc(QStringLiteral("BeginSync"));
        DoLogErrorMessage(QString::fromUtf8(e.what()));
        DoDelayedClose();
    }
}

bool SyncRun::tick()
{
    // A command may run a local event loop (a service call) in which the timers fire again: a
    // second tick and the close both wait until the command is back.
    if (m_working)
        return true;
    m_working = true;
    const bool more = workNextCommand();
    // Cleared before the close below, which would otherwise only mark itself as due again.
    m_working = false;
    if (m_closeDue)
        close();
    return more;
}

bool SyncRun::workNextCommand()
{
    if (m_closing)
        return false;
    if (KeepRunning() && m_commandList.isEmpty()) {
        Debug(QStringLiteral("No more commands to execute.. Synchronization is ending"));
        m_bRunning = false;
    }
    // The result of the command decides whether the run goes on, so a command that meets a minor
    // error has to return true.
    if (KeepRunning())
        m_bRunning = DoCOmmand(m_commandList.first());
    if (KeepRunning())
        return true;
    finishCommands();
    return false;
}

void SyncRun::finishCommands()
{
    Debug(QStringLiteral("Synchronization is ending"));
    DoDelayedClose();
}

void SyncRun::cancel()
{
    // Once the close is under way the run has ended on its own; Cancel changes nothing then.
    if (m_closing)
        return;
    // The run is marked as ending before the calls are aborted, so the command that is broken off
    // finds it so when it gets control back.
    DoDelayedClose(QStringLiteral("User Aborted"));
    m_log.line(QStringLiteral("User aborted"), LogColor::Red);
    m_flgHadError = true;
    abortCalls();
}

// Stops the work without a status text and without starting the close timer, unlike cancel().
void SyncRun::KillSelf()
{
    m_bQuitNow = true;
    abortCalls();
}

// Breaks off what a command may be waiting for, the web store call and, where the engine offers
// it, the database statement.
void SyncRun::abortCalls()
{
    m_connection.channel.abort();
    if (m_engine.interruptDatabase)
        m_engine.interruptDatabase();
}

void SyncRun::DoDelayedClose(const QString& text)
{
    Debug(QStringLiteral("DoDelayedClose(): ") + text);
    // The first caller wins: a later call neither restarts the timer nor replaces the status text.
    if (m_closing)
        return;
    m_closing = true;
    m_bQuitNow = true;
    m_view.startCloseTimer();
    if (!text.isEmpty())
        m_view.showStatus(TUpdateLabelType::usSubLabel, text, false);
    m_bRunning = false;
}

void SyncRun::close()
{
    // Closing inside a command would report the end while its code is still on the stack. The
    // request is noted and tick() carries it out once the command is back.
    if (m_working) {
        m_closeDue = true;
        return;
    }
    if (m_finished)
        return;
    m_closeDue = false;
    // Set before the callback, so a close() that arrives during it or later returns above and the
    // end is reported once per run.
    m_finished = true;
    m_closing = true;
    m_bQuitNow = true;
    m_bRunning = false;
    if (m_runFinished)
        m_runFinished();
}

bool SyncRun::DoCOmmand(const QString& line)
{
    // Parsed into a copy at once. The line refers to an entry of the queue, and a command that
    // queues more tables may move the entries, so it must not be read again afterwards.
    const ParsedCommand command = ParseCommand(line);
    m_log.line(QStringLiteral("Processing command: ") + command.text, LogColor::Purple);
    const bool result = KeepRunning() && ProcessRemoteCommandv2(command.code, command.text);
    // A command that failed stays in the queue, where LogFatalError still finds it.
    if (result)
        m_commandList.removeFirst();
    m_log.line(QStringLiteral("Command completed: ") + command.text, LogColor::Purple);
    return result;
}

// Turns an exception from a command into a logged error and a false result, so it ends the run in
// the same way as a command that reports failure.
bool SyncRun::ProcessRemoteCommandv2(int code, const QString& text)
{
    setCurProc(QStringLiteral("ProcessRemoteCommand"));
    m_log.line(QStringLiteral("Received: %1 / %2").arg(code).arg(text), LogColor::Purple);
    bool result = true;
    try {
        result = dispatch(code, text);
    } catch (const std::exception& e) {
        DoLogErrorMessage(QString::fromUtf8(e.what()));
        result = false;
    }
    if (!result && !m_fErrorMsg.isEmpty())
        DoLogErrorMessage(QStringLiteral("Last Error was: ") + m_fErrorMsg);
    return result;
}

bool SyncRun::dispatch(int code, const QString& text)
{
    switch (code) {
    case 100: {
        // The POS database is tested before the login, so a lost one ends the run without a call
        // to the web store. Without the hook no problem is assumed.
        if (const std::optional<QString> problem =
                m_engine.posDatabaseProblem ? m_engine.posDatabaseProblem() : std::nullopt) {
            PosDatabaseLost(*problem);
            return false;
        }
        const bool loggedIn = DoAuthenticateUser();
        if (m_connection.RecordWebStoreAuthenticationResult)
            m_connection.RecordWebStoreAuthenticationResult(loggedIn);
        return loggedIn;
    }
    case 200:
    case 201:
    case 202:
        return syncTable(text);
    case 300:
        if (m_engine.checkImageXmlChecksum)
            m_engine.checkImageXmlChecksum();
        return true;
    case 998:
        OverallStatus(QStringLiteral("Cleaning up"));
        CurrentStatus(QStringLiteral("Performing refresh..."));
        setCurProc(QStringLiteral("ProcessRemoteCommand:998"));
        // The store is told of the end only if the login succeeded; without it the step just
        // updates the status.
        if (m_bHaveAuthenicated)
            executeCommand(text);
        return true;
    case 999:
        setCurProc(QStringLiteral("ProcessRemoteCommand:999"));
        // -1 fills both bars, whatever the passes have reported.
        UpdateProgressBars(2, -1);
        UpdateProgressBars(4, -1);
        OverallStatus(QStringLiteral("Synchronization Complete"));
        if (m_intErrors > 0)
            UpdateStatus(TUpdateLabelType::usSubLabel,
                         QStringLiteral("Synchronization Process had errors, check log for details."),
                         TUpdateMessageType::usError);
        else
            UpdateStatus(TUpdateLabelType::usSubLabel, QStringLiteral("Synchronization completed without errors"),
                         TUpdateMessageType::usInfo);
        m_bQuitNow = true;
        return true;
    // An unreadable code counts as an error of the run but does not end it; an unknown number is
    // passed over silently by the default branch.
    case -1:
        SetErrorMessage(QStringLiteral("Unknown response: ") + text);
        return true;
    default:
        return true;
    }
}

bool SyncRun::DoAuthenticateUser()
{
    WebStoreLogin login(m_connection.setting, m_connection.remote, m_connection.channel, m_connection.urls,
                        m_connection.authorization, *this, m_connection.followUps,
                        [this](const QString& message, quint32 color) { m_log.line(message, color); });
    return login.DoAuthenticateUser(strCartwireVersion, m_intSyncPurpose, iDefaultTableVersion);
}

bool SyncRun::syncTable(const QString& table)
{
    if (!m_engine.DoSyncroniseTable) {
        SetErrorMessage(QStringLiteral("The table pass for %1 is not available").arg(table));
        // Counted as an error, yet true, so the remaining tables still get their pass.
        return true;
    }
    m_passWeight = tableWeight(table);
    // Puts the weight back on each way out, an exception included, so that steps shown outside a
    // pass count as one unit.
    const auto unweighted = qScopeGuard([this] { m_passWeight = 1; });
    // A pass that finishes after the run was stopped still gives false, so its table stays in the
    // queue.
    return m_engine.DoSyncroniseTable(*this, table) && KeepRunning();
}

// Shares the overall bar by row counts. With 900 rows in item and 100 in category the weights are
// 1 + 900 * 1000 / 1000 = 901 and 1 + 100 = 101. If all the counts are 0, each table gets 1;
// negative counts are taken as 0.
void SyncRun::weighTables(const QStringList& tables)
{
    m_tableWeights.clear();
    if (!m_engine.tableWork)
        return;
    QHash<QString, qint64> work;
    qint64 total = 0;
    for (const QString& table : tables) {
        const qint64 rows = std::max<qint64>(m_engine.tableWork(table), 0);
        work.insert(table.toLower(), rows);
        total += rows;
    }
    // Every table moves the bar; the rest of the bar is shared by the tables' rows, in units few
    // enough for the bar's range.
    for (auto it = work.cbegin(); it != work.cend(); ++it)
        m_tableWeights.insert(it.key(), 1 + (total > 0 ? it.value() * kWorkUnits / total : 0));
}

qint64 SyncRun::tableWeight(const QString& table) const
{
    // A table queued during the run was never weighed and counts as 1, as do all tables when the
    // engine cannot count rows.
    return m_tableWeights.value(table.toLower(), 1);
}

void SyncRun::executeCommand(const QString& text)
{
    setCurProc(QStringLiteral("ProcessRemoteCommand:ExecuteCommand"));
    // The argument serves both ways: it goes in as the command and comes back as the store's
    // answer. It is shown only if it differs from what was sent.
    QString reply = text;
    // The run goes on without the store's answer, but the failed call is an error of the run.
    try {
        m_connection.remote.executeCommand(reply);
    } catch (const std::exception& e) {
        DoLogErrorMessage(QString::fromUtf8(e.what()));
        return;
    }
    if (reply != text)
        OverallStatus(reply);
}

// The two log-only types never reach the view, and a notice is shown but not logged. Other types
// do both, errors in red.
bool SyncRun::UpdateStatus(TUpdateLabelType TargetLabel, const QString& sMSG, TUpdateMessageType MessageType)
{
    switch (MessageType) {
    case TUpdateMessageType::usLogONLY:
        m_log.line(sMSG, LogColor::Blue);
        break;
    case TUpdateMessageType::usDebugLogONLY:
        if (m_log.debugging())
            m_log.line(sMSG, LogColor::Purple);
        break;
    default: {
        const bool error = MessageType == TUpdateMessageType::usError;
        m_view.showStatus(TargetLabel, sMSG, error);
        if (MessageType != TUpdateMessageType::usNotice)
            m_log.line(sMSG, error ? LogColor::Red : LogColor::Black);
    }
    }
    return true;
}

// Codes 1 and 2 restart and advance the overall bar, 3 and 4 the current one. Another code returns
// before the view is redrawn.
void SyncRun::UpdateProgressBars(int wParam, qint64 lParam)
{
    switch (wParam) {
    case 1:
        m_overall.restart(lParam);
        break;
    case 2:
        m_overall.advance(lParam);
        break;
    case 3:
        m_current.restart(lParam);
        break;
    case 4:
        m_current.advance(lParam);
        break;
    default:
        return;
    }
    m_view.showProgress(m_overall, m_current);
}

void SyncRun::ShowOverallStep(qint64 done, qint64 total)
{
    // The step is scaled by the weight of the pass under way, so a large table's rows move the bar
    // over its larger share.
    m_overall.showStep(done, total, m_passWeight);
    m_view.showProgress(m_overall, m_current);
}

void SyncRun::SetupPreCommandProgress(qint64 count)
{
    CurrentStatus(QStringLiteral("Executing PRE Commands.."));
    ProgressSetCurrent(count);
}

void SyncRun::OverallStatus(const QString& text)
{
    UpdateStatus(TUpdateLabelType::usMainLabel, text, TUpdateMessageType::usInfo);
}

void SyncRun::CurrentStatus(const QString& text)
{
    m_fSubAction = text;
    UpdateStatus(TUpdateLabelType::usSubLabel, text, TUpdateMessageType::usInfo);
}

void SyncRun::Debug(const QString& text)
{
    m_log.debug(text);
}

void SyncRun::SetErrorMessage(const QString& text)
{
    m_fErrorMsg = text;
    // Shown here and logged once, by LogError.
    m_view.showStatus(TUpdateLabelType::usSubLabel, text, true);
    LogError();
}

void SyncRun::LogError()
{
    m_log.line(m_fErrorMsg, LogColor::Red);
    ++m_intErrors;
}

// For an error whose text is already in the log: it raises the count that decides the closing
// message, without a second line.
void SyncRun::countLoggedError(const QString& text)
{
    m_fErrorMsg = text;
    ++m_intErrors;
}

// Shows and counts the error once, then adds a log line that names the step. setCurProc has to be
// called beforehand for that name to fit.
void SyncRun::DoLogErrorMessage(const QString& text)
{
    SetErrorMessage(text);
    UpdateStatus(TUpdateLabelType::usMainLabel, QStringLiteral("%1 : %2").arg(m_curProc, text),
                 TUpdateMessageType::usLogONLY);
}

void SyncRun::LogFatalError(const QString& message)
{
    if (!m_engine.recordFailedPass)
        return;
    // The current command is still in the queue and is covered too. If the database is lost during
    // category with item behind it, both are recorded as failed.
    for (const QString& line : m_commandList) {
        const ParsedCommand command = ParseCommand(line);
        if (command.code == 200)
            m_engine.recordFailedPass(command.text, message);
    }
}

void SyncRun::PosDatabaseLost(const QString& message)
{
    DoLogErrorMessage(message);
    LogFatalError(message);
    stop();
}

// Not a plain query: without a login so far it performs one.
bool SyncRun::AmIConnected()
{
    return m_bHaveAuthenicated || DoAuthenticateUser();
}

void SyncRun::addSyncCommand(const QString& text)
{
    m_log.debug(QStringLiteral("Adding command to Sync Queue: ") + text);
    m_commandList.append(text);
}

void SyncRun::initItemTableDependencies()
{
    if (m_engine.UpdateUnprocessedQuantityCount) {
        // The pass sends the quantities as they were counted last.
        try {
            m_engine.UpdateUnprocessedQuantityCount();
        } catch (const std::exception& e) {
            // A failed count is an error of the run but does not stop it. An exception from the
            // preparation below is not caught here and goes to the caller.
            SetErrorMessage(QStringLiteral("The quantities on web orders not yet processed could not be counted: ")
                            + QString::fromUtf8(e.what()));
        }
    }
    if (m_engine.initItemTableDependencies)
        m_engine.initItemTableDependencies();
    CurrentStatus(QString());
}

void SyncRun::queueItemTable(const QString& table)
{
    // Position 1 is directly behind the current command.
    if (!m_commandList.contains(tableCommand(table), Qt::CaseInsensitive))
        m_commandList.insert(std::min<qsizetype>(1, m_commandList.size()), tableCommand(table));
}

// Each insertion goes directly behind the current command, so the tables are queued in reverse:
// item, then category, then department run as department, category, item. A table already waiting
// keeps its place.
void SyncRun::scheduleItemTableSync()
{
    // Each order the download imported has counted its quantities in its own transaction.
    if (!m_commandList.contains(tableCommand(kItemTable), Qt::CaseInsensitive)) {
        queueItemTable(kItemTable);
        // Needed only if the item pass is added here; when it was listed from the start, BeginSync
        // has done this.
        if (m_engine.initItemTableDependencies)
            m_engine.initItemTableDependencies();
    }
    queueItemTable(QStringLiteral("category"));
    queueItemTable(QStringLiteral("department"));
}

} // namespace qmx

/*
 * Checks whether a synchronisation may start, hands it to the run starter and follows up its end.
 * Runs asked for by command, by timer tick or by profile cycling go through PerformSyncronization,
 * which moves the control from idle through initializing to in progress. SyncFinished clears that
 * state, saves the table definitions and may load the next profile, whose run starts either from
 * DatabaseConnected during the load or directly after it. A request that comes while a run or a
 * local wait is under way is logged and dropped, not queued. The busy cursor and the lock-wait
 * hook are switched on before the checks and have to be switched off again on each way out.
 */
#include "sync/sync_control.h"

#include "common/xml_helpers.h"
#include "config/table_definitions.h"
#include "config/table_document.h"
#include "dao/dao_base.h"
#include "platform/local_wait.h"
#include "platform/prompts.h"
#include "sync/sync_timer.h"

#include <algorithm>
#include <exception>

namespace qmx {
namespace {

constexpr int kMillisecondsPerHour = 3600000;
// Below this the timer would start runs back to back; only development mode allows it.
constexpr int kShortestTimerInterval = 300;

// The root tag of a table document. The functions here compare it before they read or change the
// document, so an empty or foreign document yields empty lists and is left unstamped and unsaved.
const QString kTables = QStringLiteral("TABLES");

// Queues the dependency directly ahead of its dependent when the dependent is listed.
void queueAhead(QStringList& tables, const QString& dependent, const QString& dependency)
{
    // The search is case-sensitive, so the names must already be in lower case.
    const qsizetype dependentAt = tables.indexOf(dependent);
    if (dependentAt < 0)
        return;
    if (!tables.contains(dependency))
        tables.append(dependency);
    // Looked up again because the dependency may just have been appended. In [item, category] it
    // stands at 1 and its dependent at 0, so it moves to 0 and gives [category, item]. One that
    // already stands earlier keeps its place.
    const qsizetype dependencyAt = tables.indexOf(dependency);
    if (dependencyAt > dependentAt)
        tables.move(dependencyAt, dependentAt);
}

}  // namespace

QStringList sanitizeTableListIncludeDependancies(QStringList tables)
{
    for (QString& name : tables)
        name = name.toLower();
    // The order of the two calls matters: the first may add "category", which the second then
    // needs as its dependent. [item] becomes [category, item] and then [department, category,
    // item]; the other way round "department" would be missing.
    queueAhead(tables, QStringLiteral("item"), QStringLiteral("category"));
    queueAhead(tables, QStringLiteral("category"), QStringLiteral("department"));
    return tables;
}

QStringList LoadTableNames(const QDomDocument& tableXML, bool bExcludeDisabled)
{
    QStringList names;
    const QDomElement root = tableXML.documentElement();
    if (root.tagName() != kTables)
        return names;
    for (QDomElement table = root.firstChildElement(QStringLiteral("TABLE")); !table.isNull();
         table = table.nextSiblingElement(QStringLiteral("TABLE"))) {
        // A table without the attribute counts as enabled.
        if (bExcludeDisabled && !XMLAttribAsBool(table, QStringLiteral("ENABLED"), true))
            continue;
        names.append(XMLAttribAsStringLiteral(table, QStringLiteral("NAME"), QStringLiteral("Unknown")));
    }
    return names;
}

QList<TableMenuItem> tableMenuItems(const QDomDocument& tableXML)
{
    QList<TableMenuItem> items;
    const QDomElement root = tableXML.documentElement();
    if (root.tagName() != kTables)
        return items;
    for (QDomElement table = root.firstChildElement(QStringLiteral("TABLE")); !table.isNull();
         table = table.nextSiblingElement(QStringLiteral("TABLE"))) {
        if (XMLAttribAsBool(table, QStringLiteral("HIDDEN"), false))
            continue;
        const QString name = XMLAttribAsStringLiteral(table, QStringLiteral("NAME"), QStringLiteral("Unknown"));
        const bool enabled = XMLAttribAsBool(table, QStringLiteral("ENABLED"), true);
        items.append({name, enabled,
                      QStringLiteral("Synchronize the ") + name
                          + (enabled ? QStringLiteral(" table") : QStringLiteral(" table (disabled in configuration)"))});
    }
    // Sorted by the plain string comparison, which is case-sensitive: names in upper case come
    // before names in lower case.
    std::sort(items.begin(), items.end(),
              [](const TableMenuItem& a, const TableMenuItem& b) { return a.name < b.name; });
    return items;
}

SyncControl::SyncControl(TQmxWebstoreSetting& setting, TableDefinitions& tables, TQuillSyncDAOBase& dao,
                         TQuillLogFunction log, Prompts& prompts, SyncTimer& timer, SyncRunStarter& starter,
                         SyncControlHooks hooks)
    : m_setting(setting),
      m_tables(tables),
      m_dao(dao),
      m_log(std::move(log)),
      m_prompts(prompts),
      m_timer(timer),
      m_starter(starter),
      m_hooks(std::move(hooks))
{
    // The handler keeps a bare pointer to this object, so the timer must not tick after the
    // control is gone.
    m_timer.setTickHandler([this] { TimerSyncronizeTimer(); });
}

// The three conditions join without a gap: the checks before a run, the run handed over, and the
// window that may still stand after the run's flag is cleared. PerformSyncronization refuses while
// one of them holds.
bool SyncControl::GetSyncInProgress() const
{
    return m_starter.runWindowExists() || m_syncIsInitializing || m_syncInProgress;
}

void SyncControl::SetSyncInProgress(bool inProgress)
{
    // Set before the initializing state is dropped, so GetSyncInProgress stays true through the
    // change.
    m_syncInProgress = inProgress;
    if (inProgress) {
        SetSyncIsInitializing(false);
        ++m_numSynchronizations;
    }
}

void SyncControl::SetSyncIsInitializing(bool initializing)
{
    // The busy cursor is a stack: only a change may push or pop it.
    if (initializing == m_syncIsInitializing)
        return;
    m_syncIsInitializing = initializing;
    m_hooks.showBusyCursor(initializing);
}

// Undoes the two things PerformSyncronization switched on before its checks, the busy cursor and
// the single lock wait. A check that fails after that point has to come through here, or later
// runs would be refused as already running.
void SyncControl::refuse()
{
    SetSyncIsInitializing(false);
    m_hooks.waitForLocksOnce(false);
}

void SyncControl::Synchronize()
{
    // Purpose 0 is not among those that go round the profiles, so this run stays on the current
    // one. As bauto is set, the list is read from the table definitions.
    PerformSyncronization(TSyncCommands::syncAuthenticate | TSyncCommands::syncTables, true, 0, std::nullopt, true);
}

void SyncControl::GetWebOrders()
{
    // Without syncTables the run is started with no table commands of its own. Purpose 2 lets it
    // go on to the next profiles when cycling is switched on.
    PerformSyncronization(TSyncCommands::syncOrders, true, 2, std::nullopt, true);
}

void SyncControl::SyncOneTable(const QString& tableName, bool bTimedSync)
{
    // bauto makes PerformSyncronization replace the list, so the table name counts only in a
    // manual call. A manual call for "Item" reaches the run as department, category, item, because
    // startRun adds the dependencies.
    PerformSyncronization(TSyncCommands::syncAuthenticate | TSyncCommands::syncTables, bTimedSync,
                          bTimedSync ? 6 : 5, QStringList{tableName}, true);
}

void SyncControl::PerformSyncronization(TSyncCommandList commands, bool bauto, int syncPurpose,
                                        std::optional<QStringList> lstTableList, bool bFirstsync)
{
    // These first three refusals return directly, without refuse(): nothing has been switched on
    // yet, and the state found here may belong to a run that is still going.
    if (GetSyncInProgress()) {
        m_log(QStringLiteral("Sync aborted - already running!"), LogColor::Red);
        return;
    }
    // A click, a timer or a second start handled while a step waits (the POS database, the web
    // store, a helper program) would run inside that step.
    if (LocalWait::underWay()) {
        m_log(QStringLiteral("Sync aborted - the program is still waiting for the POS database, the web store or a "
                             "helper program. Try again in a moment"),
              LogColor::Red);
        return;
    }
    if (m_setting.Username.size() < 2 || m_setting.Password.size() < 2) {
        m_log(QStringLiteral("Cannot perform synchronization - Qmx Sync credentials are incomplete !"),
              LogColor::Red);
        return;
    }
    SetSyncIsInitializing(true);
    m_hooks.waitForLocksOnce(true);
    m_uploadedMailTemplates = false;
    m_hooks.purgeImageCachePath();

    // From here on the list has a value, which the dereference at the start of the run relies on.
    // A resumed run passes none and so takes the tables of the profile just loaded.
    if (!lstTableList || bauto)
        lstTableList = LoadTableNames(m_tables.TableXML(), true);

    // Evaluated from left to right and stopped at the first failure, so a profile with missing
    // properties causes no reconnect attempt and no run of the helper.
    if (!tablePropertiesPopulated() || !databaseReady() || !m_hooks.helperConfigIsValid()) {
        refuse();
        return;
    }

    m_log(QStringLiteral("Reloading tables"), LogColor::Purple);
    // Comes after the database check because it needs a working connection.
    m_dao.reloadTables();
    m_log(QStringLiteral("Preparing to Sync"), LogColor::Purple);

    if (m_hooks.childDialogOpen()) {
        m_log(QStringLiteral("Sync aborted - child dialog window is open. Close it and try again"), LogColor::Red);
        refuse();
        return;
    }

    // Ends the initializing state too, and with it the busy cursor. The lock-wait hook stays on
    // until SyncFinished.
    SetSyncInProgress(true);
    // A resumed run must not overwrite this record: cycleToNextProfile compares against the
    // profile the series began on to know when to stop.
    if (bFirstsync) {
        m_lastSyncCommandList = commands;
        m_lastSyncbAuto = bauto;
        m_lastSyncSyncPurpose = syncPurpose;
        m_lastSyncInitialProfile = m_hooks.currentProfileName();
    }

    m_log(QStringLiteral("Synchronization beginning"), LogColor::Blue);
    // Stamped at the start of the run, but written to file only when SyncFinished saves the
    // definitions.
    stampLastSyncTime();
    startRun(commands, *lstTableList, syncPurpose);
}

bool SyncControl::tablePropertiesPopulated()
{
    // Reads the properties afresh on each call, so the second check sees what the settings dialog
    // changed. An empty property list counts as populated.
    const auto allPopulated = [this] {
        const QList<TableProperty>& properties = m_tables.TableProperties();
        return std::none_of(properties.begin(), properties.end(),
                            [](const TableProperty& property) { return property.value.isEmpty(); });
    };
    if (allPopulated())
        return true;
    m_prompts.message(PromptKind::Information, QStringLiteral("Qmx Sync"),
                      QStringLiteral("Unable to Synchronize as one or more properties are not yet populated. Click OK "
                                     "to open the Profile Properties for this WebStore."));
    m_hooks.openProfileSettings();
    return allPopulated();
}

// Makes one reconnect attempt when the connection is closed or its test fails. An empty failure
// text means that there is no message to log, not that the connection is usable.
bool SyncControl::databaseReady()
{
    QString failure;
    if (m_hooks.databaseConnected(&failure))
        return true;
    if (!failure.isEmpty())
        m_log(QStringLiteral("Exception whilst checking database connectivity! ") + failure, LogColor::Purple);
    m_log(QStringLiteral("Database is not connected, attempting to reconnect!"), LogColor::Red);
    QString error;
    if (!m_hooks.reconnectDatabase(&error)) {
        m_log(QStringLiteral("Reconnect FAILED - ") + error, LogColor::Red);
        return false;
    }
    m_log(QStringLiteral("RECONNECTED! Woohooo!!"), LogColor::Blue);
    return true;
}

void SyncControl::stampLastSyncTime()
{
    // A QDomElement is a handle on shared data, so the attribute set through this local variable
    // lands in the document that SyncFinished saves.
    QDomElement root = m_tables.TableXML().documentElement();
    if (root.tagName() == kTables)
        root.setAttribute(QStringLiteral("LASTSYNCTIME"), regionalDateTimeText(m_hooks.now()));
}

void SyncControl::startRun(TSyncCommandList commands, const QStringList& tables, int syncPurpose)
{
    try {
        // The dependencies are added here, so automatic, manual and resumed lists are all put in
        // order before the run sees them.
        m_starter.BeginSync(commands, sanitizeTableListIncludeDependancies(tables), syncPurpose);
    } catch (const std::exception& e) {
        // The run-finished notice still follows; until then a later run must not be refused.
        m_syncInProgress = false;
        m_log(QStringLiteral("The synchronization could not start: ") + QString::fromUtf8(e.what()), LogColor::Red);
    }
}

void SyncControl::SyncFinished()
{
    // Cleared first, because cycleToNextProfile below may call PerformSyncronization, which would
    // otherwise refuse the next profile's run as already running.
    m_syncInProgress = false;
    const QDomElement root = m_tables.TableXML().documentElement();
    if (root.tagName() == kTables) {
        m_hooks.refreshSummary(root);
        try {
            // A failed save is logged and goes no further, so the lock-wait hook is still released
            // and the profiles still cycle.
            m_tables.SaveTableFile(false, false);
        } catch (const std::exception& e) {
            m_log(QStringLiteral("The table definitions could not be saved after the synchronization: ")
                      + QString::fromUtf8(e.what()),
                  LogColor::Red);
        }
    }
    m_hooks.waitForLocksOnce(false);
    cycleToNextProfile();
    if (!GetSyncInProgress() && m_uploadedMailTemplates)
        markUploadedMailTemplates();
}

// With profiles A, B and C and a series begun on A, the end of A's run loads B and runs it, the
// end of B's does the same for C, and the end of C's loads A again without a run.
void SyncControl::cycleToNextProfile()
{
    // Only timed and web-order runs go round the profiles; a manual run stays on its own.
    if (!m_setting.AutoCycleWebStoreProfiles || (m_lastSyncSyncPurpose != 1 && m_lastSyncSyncPurpose != 2))
        return;
    QString next;
    if (!m_hooks.nextProfile(next))
        return;
    if (next == m_lastSyncInitialProfile) {
        // Back on the profile the series began on: the series is complete.
        m_hooks.loadProfile(next);
        return;
    }
    // Both flags are set before the load because the load itself may reach DatabaseConnected and
    // start the run there.
    m_profileSyncResumed = false;
    m_resumeOnConnect = true;
    const bool loaded = m_hooks.loadProfile(next);
    // Dropped after the load, so that a later, unrelated connect of the database starts no run.
    m_resumeOnConnect = false;
    // Covers a load that made no new connection. m_profileSyncResumed keeps the run from being
    // started twice when the connect has already done so.
    if (loaded && !m_profileSyncResumed)
        doResumeSyncronization();
}

void SyncControl::DatabaseConnected()
{
    if (m_resumeOnConnect)
        doResumeSyncronization();
}

void SyncControl::doResumeSyncronization()
{
    // Cleared before the run starts: its checks may reconnect the database, and that connect would
    // otherwise come back here.
    m_resumeOnConnect = false;
    m_profileSyncResumed = true;
    // Repeats the commands and purpose of the series' first run; the final false keeps that run's
    // record unchanged.
    PerformSyncronization(m_lastSyncCommandList, m_lastSyncbAuto, m_lastSyncSyncPurpose, std::nullopt, false);
}

void SyncControl::markUploadedMailTemplates()
{
    // The statement has no WHERE clause, so it covers all rows of the table.
    m_dao.tryExecute(QStringLiteral("UPDATE %1 SET lastuploaded=lastupdated ")
                         .arg(m_dao.escapeTableName(m_dao.getTableName(QStringLiteral("quillbay_mailertemplates")))),
                     true);
}

int SyncControl::checksPerHour() const
{
    // The settings allow 4 to 12; anything else would divide by zero or start runs back to back.
    return std::clamp(m_setting.WebOrderChecksPerHour, 4, 12);
}

void SyncControl::ToggleTimedSync(bool bEnabled, bool bNotify)
{
    // Six checks an hour give 3600000 / 6 = 600000 ms, ten minutes. The limits of 4 and 12 give
    // 900000 and 300000 ms.
    if (bEnabled)
        m_timer.start(kMillisecondsPerHour / checksPerHour());
    else
        m_timer.stop();
    m_hooks.showTimedSyncChecked(bEnabled);
    // Taken from the timer, not from the argument, so the setting tells whether the timer really
    // runs.
    m_setting.TimedSync = m_timer.isActive();
    const QString hours = QString::number(m_setting.TimedHourInterval);
    if (bEnabled) {
        if (!m_hooks.isMinimized() && bNotify) {
            m_prompts.message(PromptKind::Information, QStringLiteral("Timed Synchronization Enabled"),
                              QStringLiteral("Timed synchronization is now enabled. \n\nSynchronization will "
                                             "execute every ")
                                  + hours + QStringLiteral(" hour(s)"));
        }
        m_log(QStringLiteral("Timed synchronization enabled for every ") + hours + QStringLiteral(" hour(s)"),
              LogColor::Green);
    } else {
        m_log(QStringLiteral("Timed synchronization disabled"), LogColor::Green);
    }
    m_hooks.storeTimedSyncEnabled(bEnabled);
}

void SyncControl::TimerSyncronizeTimer()
{
    if (m_timer.interval() < kShortestTimerInterval && !m_hooks.develMode()) {
        m_log(QStringLiteral("Invalid timesync interval! aborting!"), LogColor::Red);
        return;
    }
    ++m_timerTicks;
    // With six checks an hour, ticks one to five take one of the branches below and the sixth
    // starts the full run. The count restarts even if that run was refused, so the next attempt
    // comes a full count later.
    if (m_timerTicks >= checksPerHour()) {
        PerformSyncronization(TSyncCommands::syncOrders | TSyncCommands::syncTables, true, 1, std::nullopt, true);
        m_timerTicks = 0;
    } else if (m_setting.DownloadWebOrders) {
        PerformSyncronization(TSyncCommands::syncOrders, true, 2, std::nullopt, true);
    } else {
        const QDomDocument& document = m_tables.TableXML();
        // True for definitions that have "item" and "itemdynamic" but no "customer". The run
        // started for them is timed, so it covers the enabled tables under purpose 6 and does not
        // go round the profiles.
        const bool itemOnly = document.documentElement().tagName() == kTables
                              && getTableDefinition(document, QStringLiteral("customer")).isNull()
                              && !getTableDefinition(document, QStringLiteral("item")).isNull()
                              && !getTableDefinition(document, QStringLiteral("itemdynamic")).isNull();
        if (itemOnly && m_setting.TimedHourInterval == 1)
            SyncOneTable(QStringLiteral("Item"), true);
    }
}

void SyncControl::processLocalCommand(const QString& command, const QString& /*text*/)
{
    m_log(QStringLiteral("Received remote command: ") + command, LogColor::Purple);
    // Compared case-sensitively, so the caller has to pass the name in upper case.
    if (command == QLatin1String("SENDDEBUG"))
        m_hooks.sendDiagnosticPackage();
    else if (command == QLatin1String("PURGE"))
        m_hooks.purgeCache();
    else
        m_log(QStringLiteral("Unknown LOCAL command request: ") + command, LogColor::Purple);
}

}  // namespace qmx

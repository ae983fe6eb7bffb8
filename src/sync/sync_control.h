#pragma once
#include "platform/required_hook.h"

#include "config/webstore_setting.h"
#include "foundation/log_types.h"
#include "sync/sync_commands.h"

#include <QDateTime>
#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace qmx {

class Prompts;
class SyncTimer;
class TQuillSyncDAOBase;
class TableDefinitions;

// Lower-cases the names and queues the tables a listed table depends on directly ahead of
// it: "category" ahead of "item", then "department" ahead of "category". A missing
// dependency is added; one that stands later moves to the place of its dependent.
QStringList sanitizeTableListIncludeDependancies(QStringList tables);

// The NAME of every TABLE under TABLES, in document order ("Unknown" when missing), without
// the tables whose ENABLED is false when asked.
QStringList LoadTableNames(const QDomDocument& tableXML, bool bExcludeDisabled);

// One item of the table menu: a table to synchronise on its own.
struct TableMenuItem {
    QString name;
    bool enabled;
    QString hint;

    bool operator==(const TableMenuItem&) const = default;
};

// The table menu's items: every table not HIDDEN, sorted by name, enabled unless ENABLED is
// false, whose hint says when it is disabled.
QList<TableMenuItem> tableMenuItems(const QDomDocument& tableXML);

// What the synchronisation control needs from the program around it.
struct SyncControlHooks {
    // Whether the POS connection is open and the facade's connection-test statement runs on
    // it. When the statement fails: false, with its message, and the connection closed.
    RequiredHook<bool(QString* failure)> databaseConnected;
    // Connects the POS database again; false with the reason when it cannot.
    RequiredHook<bool(QString* error)> reconnectDatabase;
    // The sync helper's "/checkconfig" run; it logs its own failure.
    RequiredHook<bool()> helperConfigIsValid;
    // Whether a dialog of the main window other than the mail window and the run window is open.
    RequiredHook<bool()> childDialogOpen;
    RequiredHook<void()> purgeImageCachePath;
    // Opens the current profile's settings dialog and returns when it closes.
    RequiredHook<void()> openProfileSettings;
    RequiredHook<QString()> currentProfileName;
    // The profile after the current one, wrapping round; true with its name when it is
    // another profile than the current one.
    RequiredHook<bool(QString& profileName)> nextProfile;
    // Loads the profile silently and not automatically; true when it loaded. A load that
    // connects the POS database reaches DatabaseConnected.
    RequiredHook<bool(const QString& profileName)> loadProfile;
    RequiredHook<void(const QDomElement& tables)> refreshSummary;
    // The hourglass cursor while the checks before a run are under way.
    RequiredHook<void(bool busy)> showBusyCursor;
    // The main window is hidden in the notification area.
    RequiredHook<bool()> isMinimized;
    RequiredHook<bool()> develMode;
    // The check mark of the timed-synchronisation menu item.
    RequiredHook<void(bool checked)> showTimedSyncChecked;
    // Writes the state to the settings file (section "Settings", key "TimedSyncEnabled").
    RequiredHook<void(bool enabled)> storeTimedSyncEnabled;
    // Builds the diagnostic package and uploads it without asking.
    RequiredHook<void()> sendDiagnosticPackage;
    // Empties every cache table without asking.
    RequiredHook<void()> purgeCache;
    // Local time.
    RequiredHook<QDateTime()> now;
    // Begins (true) or ends (false) a run's stretch of the POS database in which a lock is
    // waited for once: the run's later steps give up at once (db::Connection::waitForLocksOnce).
    RequiredHook<void(bool on)> waitForLocksOnce;
};

// The main window's side of a synchronisation: the checks before a run, its table list, the
// in-progress state, timed synchronisation, and what follows the end of a run (the save of
// the table definitions, the step to the next profile when profiles are cycled and the
// marking of uploaded mail templates). User-interface thread only.
class SyncControl {
public:
    SyncControl(TQmxWebstoreSetting& setting, TableDefinitions& tables, TQuillSyncDAOBase& dao, TQuillLogFunction log,
                Prompts& prompts, SyncTimer& timer, SyncRunStarter& starter, SyncControlHooks hooks);
    SyncControl(const SyncControl&) = delete;
    SyncControl& operator=(const SyncControl&) = delete;

    // The one entry point of every run. Without a list, or with bauto, the run takes every
    // enabled table. A first run of a series is remembered for the runs on the next profiles.
    void PerformSyncronization(TSyncCommandList commands, bool bauto, int syncPurpose,
                               std::optional<QStringList> lstTableList, bool bFirstsync);
    // The commands "Synchronize" and "Get Web Orders".
    void Synchronize();
    void GetWebOrders();
    // A timed call covers every enabled table (purpose 6), a manual one just the table (5).
    void SyncOneTable(const QString& tableName, bool bTimedSync);

    void ToggleTimedSync(bool bEnabled, bool bNotify);
    void TimerSyncronizeTimer();
    // Ticks since the last full timed run.
    int timerTicks() const { return m_timerTicks; }

    // The run window has closed.
    void SyncFinished();
    // Called after the set-up that follows every connect of the POS database: while profiles
    // cycle, the run on the profile just loaded starts here.
    void DatabaseConnected();

    // A command of the account data (upper-cased name); the text is not used.
    void processLocalCommand(const QString& command, const QString& text);

    // The login of this run carried a changed mail template; marked uploaded after the run.
    void setUploadedMailTemplates() { m_uploadedMailTemplates = true; }

    // A run window exists, or the checks before a run are under way, or a run has been handed
    // to the run window and has not finished.
    bool GetSyncInProgress() const;
    // A run that starts has passed its checks and is counted.
    void SetSyncInProgress(bool inProgress);
    void SetSyncIsInitializing(bool initializing);
    int numSynchronizations() const { return m_numSynchronizations; }

private:
    // Whether every table property has a value, after one chance to fill them in.
    bool tablePropertiesPopulated();
    bool databaseReady();
    // Ends the checks before a run without starting one.
    void refuse();
    void stampLastSyncTime();
    void startRun(TSyncCommandList commands, const QStringList& tables, int syncPurpose);
    void cycleToNextProfile();
    void doResumeSyncronization();
    void markUploadedMailTemplates();
    // The web-order checks an hour, kept where the interval and the tick count stay sane.
    int checksPerHour() const;

    TQmxWebstoreSetting& m_setting;
    TableDefinitions& m_tables;
    TQuillSyncDAOBase& m_dao;
    TQuillLogFunction m_log;
    Prompts& m_prompts;
    SyncTimer& m_timer;
    SyncRunStarter& m_starter;
    SyncControlHooks m_hooks;

    bool m_syncInProgress = false;
    bool m_syncIsInitializing = false;
    int m_numSynchronizations = 0;
    bool m_uploadedMailTemplates = false;
    int m_timerTicks = 0;

    // The first run of a profile-cycling series.
    TSyncCommandList m_lastSyncCommandList;
    bool m_lastSyncbAuto = false;
    int m_lastSyncSyncPurpose = 0;
    QString m_lastSyncInitialProfile;
    // The next profile is loading and its run starts at its connect.
    bool m_resumeOnConnect = false;
    bool m_profileSyncResumed = false;
};

}  // namespace qmx

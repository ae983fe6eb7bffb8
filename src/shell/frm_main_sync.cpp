// The main window's side of a synchronisation: the synchronisation control and what it needs
// from the window.
#include "shell/frm_main.h"

#include "common/xml_ini_file.h"
#include "config/program_settings.h"
#include "config/webstore_profiles.h"
#include "dao/connection_session.h"
#include "dao/dao_base.h"
#include "platform/exception.h"
#include "shell/helper_programs.h"
#include "shell/pos_database.h"
#include "sync/cache_tables.h"
#include "sync/sync_control.h"
#include "sync/sync_timer.h"

#include <QApplication>
#include <QMetaObject>

namespace qmx {
namespace {

// Stands in for the run window until it exists: nothing is synchronised, and the end of the
// run is reported at once (posted to the main window, as the run window's notice is, so it is
// dropped with the window), which leaves the state right for the next run.
class MissingRunWindow : public SyncRunStarter {
public:
    MissingRunWindow(QObject& mainWindow, TQuillLogFunction log, std::function<void()> finished)
        : m_mainWindow(mainWindow), m_log(std::move(log)), m_finished(std::move(finished))
    {
    }

    void BeginSync(TSyncCommandList, const QStringList&, int) override
    {
        m_log(QStringLiteral("Nothing was synchronized: the run window is not there yet"), LogColor::Red);
        QMetaObject::invokeMethod(&m_mainWindow, m_finished, Qt::QueuedConnection);
    }
    bool runWindowExists() const override { return false; }

private:
    QObject& m_mainWindow;
    TQuillLogFunction m_log;
    std::function<void()> m_finished;
};

}  // namespace

void TfrmMain::createSyncControl()
{
    const TQuillLogFunction log = [this](const QString& message, quint32 color) { LogNew(message, color); };
    m_syncTimer = std::make_unique<QtSyncTimer>();
    m_runStarter = std::make_unique<MissingRunWindow>(*this, log, [this] { SyncFinished(); });

    SyncControlHooks hooks;
    hooks.databaseConnected = [this](QString* failure) {
        TQuillDBConnection& connection = m_posDatabase->DBConnection();
        if (!connection.isOpen())
            return false;
        try {
            m_posSession->execute(m_dao->connectionPresentSQL(), {});
            return true;
        } catch (const std::exception& e) {
            *failure = QString::fromUtf8(e.what());
            connection.close();
            return false;
        }
    };
    hooks.reconnectDatabase = [this](QString* error) {
        if (m_posDatabase->Connect(false))
            return true;
        *error = QStringLiteral("the POS database did not open with its stored connection");
        return false;
    };
    hooks.helperConfigIsValid = [this] {
        try {
            return m_helpers->HelperConfigIsValid();
        } catch (const QmxException&) {
            // The reason is in the log: every raise is announced there.
            return false;
        }
    };
    hooks.childDialogOpen = [this] { return childDialogOpen(); };
    // The image-folder watch list, the profile settings dialog, the summary view and the
    // timed-synchronisation menu item are wired here once they exist.
    hooks.purgeImageCachePath = [] {};
    hooks.openProfileSettings = [] {};
    hooks.refreshSummary = [](const QDomElement&) {};
    hooks.showTimedSyncChecked = [](bool) {};
    hooks.currentProfileName = [this] { return currentProfileName(); };
    hooks.nextProfile = [this](QString& name) { return m_profiles->getNextSyncProfile(name, false); };
    hooks.loadProfile = [this](const QString& name) { return m_profileLoader->loadSyncProfile(name, true, false); };
    hooks.showBusyCursor = [](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    };
    hooks.isMinimized = [this] { return flgMinimized; };
    hooks.develMode = [this] { return InDevelMode(); };
    hooks.storeTimedSyncEnabled = [this](bool enabled) {
        m_iniFile->WriteBool(QStringLiteral("Settings"), QStringLiteral("TimedSyncEnabled"), enabled);
    };
    hooks.sendDiagnosticPackage = [log] {
        log(QStringLiteral("The diagnostic package cannot be sent: it is not built into this version"),
            LogColor::Red);
    };
    hooks.purgeCache = [this] { m_cacheTables->purgeCache(false); };
    hooks.now = [] { return QDateTime::currentDateTime(); };

    m_syncControl = std::make_unique<SyncControl>(m_settings->Setting(), *m_tables, *m_dao, log, m_prompts,
                                                  *m_syncTimer, *m_runStarter, std::move(hooks));
}

bool TfrmMain::childDialogOpen() const
{
    for (QObject* child : children()) {
        const auto* form = qobject_cast<QWidget*>(child);
        if (form && form->isWindow() && form->isVisible() && form->objectName() != QLatin1String("frmMailer")
            && form->objectName() != QLatin1String("frmUpdating"))
            return true;
    }
    return false;
}

bool TfrmMain::GetSyncInProgress() const
{
    return m_syncControl && m_syncControl->GetSyncInProgress();
}

void TfrmMain::SetSyncInProgress(bool inProgress)
{
    m_syncControl->SetSyncInProgress(inProgress);
}

void TfrmMain::SetSyncIsInitializing(bool initializing)
{
    m_syncControl->SetSyncIsInitializing(initializing);
}

int TfrmMain::numSynchronizations() const
{
    return m_syncControl ? m_syncControl->numSynchronizations() : 0;
}

void TfrmMain::PerformSyncronization(TSyncCommandList commands, bool bauto, int syncPurpose,
                                     std::optional<QStringList> lstTableList, bool bFirstsync)
{
    m_syncControl->PerformSyncronization(commands, bauto, syncPurpose, std::move(lstTableList), bFirstsync);
}

void TfrmMain::SyncOneTable(const QString& tableName, bool bTimedSync)
{
    m_syncControl->SyncOneTable(tableName, bTimedSync);
}

void TfrmMain::TimerSyncronizeTimer()
{
    m_syncControl->TimerSyncronizeTimer();
}

void TfrmMain::ToggleTimedSync(bool bEnabled, bool bNotify)
{
    m_syncControl->ToggleTimedSync(bEnabled, bNotify);
}

void TfrmMain::SyncFinished()
{
    m_syncControl->SyncFinished();
}

void TfrmMain::processLocalCommand(const QString& command, const QString& text)
{
    m_syncControl->processLocalCommand(command, text);
}

}  // namespace qmx

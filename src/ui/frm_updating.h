#pragma once

#include "sync/sync_commands.h"
#include "sync/sync_run.h"

#include <QDialog>
#include <QTimer>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qmx {

// "WebStore Synchronization in progress": the window of one run. It shows the run's status
// lines and progress, works one queued command per tick of its command timer and closes one
// second after the run stopped, announcing the end with syncFinished.
class TfrmUpdating : public QDialog, public SyncRunView {
    Q_OBJECT
public:
    static constexpr int kCommandIntervalMs = 150;
    static constexpr int kCloseDelayMs = 1000;
    // The window's own size; a long status text makes it higher.
    static constexpr int kClientWidth = 363;
    static constexpr int kClientHeight = 221;
    // The overall bar shows each of the run's steps in this many parts, so a table's blocks move it.
    static constexpr int kOverallStepParts = 100;

    TfrmUpdating(SyncRunEngine engine, SyncRunConnection connection, EngineLog log, QWidget* owner = nullptr);

    // Set strCartwireVersion and iDefaultTableVersion here before BeginSync.
    SyncRun& run() { return m_run; }
    void BeginSync(TSyncCommandList commands, const QStringList& tables, int syncPurpose);

    void showStatus(TUpdateLabelType target, const QString& text, bool error) override;
    void showProgress(const RunProgressBar& overall, const RunProgressBar& current) override;
    void startCloseTimer() override;

    // Escape asks the run to stop, like Cancel.
    void reject() override;

Q_SIGNALS:
    // The run is over; sent once per run.
    void syncFinished();

private:
    void tmrSyncInitializationTimer();
    void tmrCloserTimer();
    void fitHeightToTexts();

    QLabel* m_lblAction;
    QLabel* m_lblSubaction;
    QLabel* m_lblCurrentProgress;
    QProgressBar* m_progCurrent;
    QProgressBar* m_progOverall;
    QPushButton* m_btnOk;
    QTimer m_tmrSyncInitialization;
    QTimer m_tmrCloser;
    SyncRun m_run;
};

// Starts each run in a window of its own, made by the factory (which also sets the run's
// version fields), shown unless the program sits minimised in the tray. The window goes away
// after its run-finished notice has been passed on.
class RunWindowStarter : public SyncRunStarter {
public:
    using WindowFactory = std::function<std::unique_ptr<TfrmUpdating>()>;

    RunWindowStarter(WindowFactory createWindow, std::function<bool()> minimisedToTray,
                     std::function<void()> runFinished);
    ~RunWindowStarter() override;

    void BeginSync(TSyncCommandList commands, const QStringList& tables, int syncPurpose) override;
    bool runWindowExists() const override { return m_window != nullptr; }
    TfrmUpdating* window() const { return m_window.get(); }

private:
    void windowFinished();

    WindowFactory m_createWindow;
    std::function<bool()> m_minimisedToTray;
    std::function<void()> m_runFinished;
    std::unique_ptr<TfrmUpdating> m_window;
};

} // namespace qmx

#pragma once

#include "mail/mail_engine.h"

#include <QObject>
#include <QTimer>
#include <memory>

namespace qmx {

// The mail window: never shown, it only drives the mail engine with its poll timer, which
// runs from the first successful queue read for the rest of the program's life. The engine's
// statements run from the event loop itself, never inside a local wait (LocalWait) where a
// statement waiting for a lock would hold up the step that waits: such a tick is skipped. A
// connect's queue read waits for the end of such a wait, and for the end of a synchronization
// run, so that it never comes between the run's steps.
class TfrmMailer : public QObject {
    Q_OBJECT
public:
    // The environment's startPollTimer is the window's own.
    TfrmMailer(db::Connection& connection, TQuillSyncDAOBase& dao, TqmAppDebugger& debugger,
               MailEngine::Environment environment, QObject* parent = nullptr);
    // Finishes the live workers; their rows return to the queue.
    ~TfrmMailer() override;

    TQuillDBType getDatabaseType() { return m_engine->getDatabaseType(); }
    // The engine reads the queue once the event loop runs: at start the main window shows
    // first, and a connect made inside another step does not wait on the queue.
    void SetConnected(bool value);
    bool CheckQueue() { return m_engine->CheckQueue(); }
    // The main window's notice that a synchronization run has ended.
    void SyncFinished() { m_engine->SyncFinished(); }

    const QTimer& MailTimer() const { return m_mailTimer; }
    MailEngine& engine() { return *m_engine; }

private:
    // A wait under way when the engine's turn comes holds it this long.
    static constexpr int kRetryMs = 500;

    QTimer m_mailTimer;
    QTimer m_connectTimer;
    std::unique_ptr<MailEngine> m_engine;  // goes before the timer
};

}  // namespace qmx

#pragma once

#include "mail/mail_engine.h"

#include <QObject>
#include <QTimer>
#include <memory>

namespace qmx {

// The mail window: never shown, it only drives the mail engine with its poll timer, which
// runs from the first successful queue read for the rest of the program's life.
class TfrmMailer : public QObject {
    Q_OBJECT
public:
    // The environment's startPollTimer is the window's own.
    TfrmMailer(db::Connection& connection, TQuillSyncDAOBase& dao, TqmAppDebugger& debugger,
               MailEngine::Environment environment, QObject* parent = nullptr);
    // Finishes the live workers; their rows return to the queue.
    ~TfrmMailer() override;

    TQuillDBType getDatabaseType() { return m_engine->getDatabaseType(); }
    void SetConnected(bool value) { m_engine->SetConnected(value); }
    bool CheckQueue() { return m_engine->CheckQueue(); }

    const QTimer& MailTimer() const { return m_mailTimer; }
    MailEngine& engine() { return *m_engine; }

private:
    QTimer m_mailTimer;
    std::unique_ptr<MailEngine> m_engine;  // goes before the timer
};

}  // namespace qmx

/*
 * Two timers feed one mail engine from the event loop: the repeating one is started by the engine
 * itself through a callback, the single-shot one carries a connect until the engine can take it.
 */
#include "mail/frm_mailer.h"

#include "platform/local_wait.h"

namespace qmx {

TfrmMailer::TfrmMailer(db::Connection& connection, TQuillSyncDAOBase& dao, TqmAppDebugger& debugger,
                       MailEngine::Environment environment, QObject* parent)
    : QObject(parent)
{
    m_mailTimer.setInterval(environment.pollInterval);
    environment.startPollTimer = [this] { m_mailTimer.start(); };
    m_engine = std::make_unique<MailEngine>(connection, dao, debugger, std::move(environment));
    connect(&m_mailTimer, &QTimer::timeout, this, [this] {
        if (!LocalWait::underWay())
            m_engine->MailTimerTimer();
    });
    m_connectTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] {
        // Rearming instead of waiting here keeps the event loop free; the connect is retried every
        // half second until nothing is under way.
        if (LocalWait::underWay() || m_engine->runUnderWay())
            m_connectTimer.start(kRetryMs);
        else
            m_engine->SetConnected(true);
    });
}

void TfrmMailer::SetConnected(bool value)
{
    if (value)
        m_connectTimer.start(0);
}

TfrmMailer::~TfrmMailer()
{
    m_mailTimer.stop();
    m_engine.reset();
}

}  // namespace qmx

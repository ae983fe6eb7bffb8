#include "mail/frm_mailer.h"

namespace qmx {

TfrmMailer::TfrmMailer(db::Connection& connection, TQuillSyncDAOBase& dao, TqmAppDebugger& debugger,
                       MailEngine::Environment environment, QObject* parent)
    : QObject(parent)
{
    m_mailTimer.setInterval(MailEngine::kPollIntervalMs);
    environment.startPollTimer = [this] { m_mailTimer.start(); };
    m_engine = std::make_unique<MailEngine>(connection, dao, debugger, std::move(environment));
    connect(&m_mailTimer, &QTimer::timeout, this, [this] { m_engine->MailTimerTimer(); });
}

TfrmMailer::~TfrmMailer()
{
    m_mailTimer.stop();
    m_engine.reset();
}

}  // namespace qmx

#pragma once

#include "config/table_definitions.h"
#include "dao/dao_types.h"
#include "foundation/log_types.h"
#include "mail/mail_send_thread.h"
#include "mail/mail_template.h"
#include "mail/queue_lock_back_off.h"
#include "platform/db/dataset.h"

#include <QDateTime>
#include <QDomDocument>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace qmx {

class TQuillSyncDAOBase;
class TqmAppDebugger;
namespace db {
class EStatementTimedOut;
}

// The mail queue's driver: reads the due rows of the queue table, renders each from its
// template and the stored web order, and hands it to a send worker; at most two run at once.
// The reply decides the row's status. Everything but the workers' posts runs on the thread
// that made it.
class MailEngine {
public:
    struct Environment {
        TQuillLogFunction logNew;                                  // the user log
        std::function<QString()> templateDir;                      // QmxMailTemplateDir
        std::function<QString()> ccList;                           // the setting QmxMailCClist
        std::function<QList<TableProperty>()> tableProperties;     // TableProperties
        // QualifyRemoteURL: the service path on the store address.
        std::function<QString(const QString& servicePath, const QString& storeAddress)> qualifyRemoteURL;
        QString secret;         // the mail engine's shared secret
        bool testMode = false;  // "/test": rows keep their dispatched state
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
        MailPostSettings post;
        // Switches the poll timer on; it then calls MailTimerTimer every pollInterval.
        std::function<void()> startPollTimer;
        std::chrono::milliseconds pollInterval{kPollIntervalMs};
        // Whether a synchronization run is under way: the poll never comes between its steps.
        std::function<bool()> runUnderWay = [] { return false; };
        // Measures the wait after a lock; unlike now, it is never set back or forward.
        QueueLockBackOff::Clock steadyNow = [] { return std::chrono::steady_clock::now(); };
    };

    static constexpr int MAX_THREADS = 2;
    static constexpr int kPollIntervalMs = 10000;
    static constexpr int RETRY_DELAY = 15;  // minutes
    static constexpr int kMaxRetries = 15;
    static constexpr int kStatusFinal = 6;

    MailEngine(db::Connection& connection, TQuillSyncDAOBase& dao, TqmAppDebugger& debugger, Environment environment);
    // Finishes every live worker, last first; each reports its current status.
    ~MailEngine();
    MailEngine(const MailEngine&) = delete;
    MailEngine& operator=(const MailEngine&) = delete;

    TQuillDBType getDatabaseType();
    // With true after every successful connect (and after the template scan): chooses the
    // store query by database kind and reads the queue. A closed connection idles the polls
    // by itself, so false changes nothing.
    void SetConnected(bool value);
    // Whether due rows exist; false while the connection is closed or the read fails.
    bool CheckQueue();
    // The poll: probes the connection and sends what is due. A failure closes the connection;
    // a statement that gave up waiting for a lock holds the polls back (QueueLockBackOff).
    // Nothing is read while a synchronization run is under way.
    void MailTimerTimer();
    void ProcessNextMessage();
    // A synchronization run has ended: polls held back by a lock read the queue again.
    void SyncFinished();
    bool runUnderWay() const { return m_env.runUnderWay(); }

    bool enabled() const { return m_enabled; }
    int liveWorkers() const { return int(MailThreads.size()); }

private:
    void ParseMail();
    // Renders and dispatches the row the queue stands on; false when the poll must end.
    bool dispatchCurrentRow();
    void SetMailRetryDetails(qint64 mailId, quint32 threadId);
    void Removeme(quint32 threadId, int statusCode, const QString& name);
    bool Docommand(const QString& statement);
    void Log(const QString& message, quint32 color = LogColor::Black);
    bool ThreadNotALreadyActive(quint32 threadId) const;
    bool ProcessWeborderXML(const QString& data);
    void SetMailerEnabled();
    void queueLocked(const db::EStatementTimedOut& e);
    void qryQueueAfterOpen();
    QStringList mailVariables(const QString& lines) const;
    void openQueue(db::Dataset& dataset);

    db::Connection& m_connection;
    TQuillSyncDAOBase& m_dao;
    TqmAppDebugger& m_debugger;
    Environment m_env;
    QueueLockBackOff m_lockBackOff;
    db::Dataset qryQueue;
    db::Dataset qryStore;
    MailTemplateRenderer m_renderer;
    bool bStoreQueryisDynamic = false;
    bool m_enabled = false;
    bool m_busy = false;
    QString lastLogMessage;
    QDomDocument WebOrder;
    std::vector<std::unique_ptr<TMailSendThread>> MailThreads;
    // Finished workers, freed at the next poll: a worker reports from inside its own handler.
    std::vector<std::unique_ptr<TMailSendThread>> m_finished;
};

}  // namespace qmx

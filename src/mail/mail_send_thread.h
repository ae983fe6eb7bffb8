#pragma once

#include "foundation/log_types.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QSslCertificate>
#include <QThread>
#include <QUrl>
#include <chrono>
#include <functional>

namespace qmx {

struct MailPostSettings {
    // The longest a mail may wait for the mail engine's reply.
    std::chrono::milliseconds deadline{std::chrono::minutes(5)};
    // Authorities trusted besides the system's; chain and host name are always verified.
    QList<QSslCertificate> caCertificates;
};

// How one post ended, as its thread saw it.
struct MailPostResult {
    bool timedOut = false;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
    int httpStatus = 0;
    QString statusLine;  // "200 OK"; empty before the reply's head arrived
    QByteArray body;
};

// Posts one form in the thread it lives in and gives up at the deadline.
class MailPost : public QObject {
    Q_OBJECT
public:
    MailPost(QUrl url, QByteArray body, MailPostSettings settings);

    void start();
    void abort();

Q_SIGNALS:
    void finished(const qmx::MailPostResult& result);

private:
    void finish(QNetworkReply* reply);

    QUrl m_url;
    QByteArray m_body;
    MailPostSettings m_settings;
    QNetworkReply* m_reply = nullptr;
    bool m_timedOut = false;
};

// One mail on its way to the mail engine: the post runs on a thread of its own, and the reply
// is read, logged and reported on the thread that made the worker. Known by an id of its own
// that no other worker of the program's run gets.
class TMailSendThread : public QObject {
    Q_OBJECT
public:
    // Called once, when the worker has finished: its id, status and mail title.
    using TObjectProc = std::function<void(quint32 threadId, int statusCode, const QString& name)>;

    static constexpr int kStatusSent = 6;
    static constexpr int kStatusFailed = -1;

    TMailSendThread(QString sThreadMailName, TQuillLogFunction log, TObjectProc removeMe,
                    MailPostSettings settings = {});
    ~TMailSendThread() override;

    quint32 threadId() const { return m_threadId; }
    int StatusCode() const { return m_statusCode; }
    bool bTerminating() const { return m_terminating; }

    // Starts the post of the form; "Qmx Mail" is its user agent.
    void Execute(const QUrl& url, const QByteArray& body);
    // Finishes the worker: the first call reports to the completion routine, later ones do
    // nothing. A post still running is stopped.
    void SetTerminating();

private:
    void MailEngineRequestDone(const MailPostResult& result);
    void log(const QString& message, quint32 color = LogColor::Black) const;

    quint32 m_threadId;
    QString m_name;
    TQuillLogFunction m_log;
    TObjectProc m_removeMe;
    MailPostSettings m_settings;
    int m_statusCode = 0;
    bool m_terminating = false;
    QThread m_thread;
    MailPost* m_post = nullptr;  // lives in m_thread, deleted when it ends
};

}  // namespace qmx

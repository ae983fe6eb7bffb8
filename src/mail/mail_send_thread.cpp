/*
 * Each worker posts one request on a thread of its own and judges the reply on the thread that
 * created the worker. Execute moves a post object to the new thread and starts it there; its
 * result comes back as a queued signal. Both a reply and an outside stop end in SetTerminating,
 * which reports to the owner once. The owner must keep the worker alive through that report.
 */
#include "mail/mail_send_thread.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <atomic>

namespace qmx {
namespace {

quint32 nextThreadId()
{
    // Counting starts at 1, which leaves 0 free to mean that no worker has a row.
    static std::atomic<quint32> last{0};
    return ++last;
}

}  // namespace

MailPost::MailPost(QUrl url, QByteArray body, MailPostSettings settings)
    : m_url(std::move(url)), m_body(std::move(body)), m_settings(std::move(settings))
{
}

void MailPost::start()
{
    // Created here and not in the constructor, because start runs on the worker's thread and the
    // network objects must belong to the thread that uses them.
    auto* manager = new QNetworkAccessManager(this);
    QNetworkRequest request(m_url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Qmx Mail"));
    // Redirects are not followed; such a reply arrives with its own status, which is not 200, and
    // counts as a failure.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Added to the default authorities, not put in their place.
    tls.addCaCertificates(m_settings.caCertificates);
    request.setSslConfiguration(tls);
    m_reply = manager->post(request, m_body);
    connect(m_reply, &QNetworkReply::finished, this, [this] { finish(m_reply); });
    QTimer::singleShot(m_settings.deadline, this, [this] {
        if (m_reply && m_reply->isRunning()) {
            // Set before the abort, because abort makes the reply emit finished and finish copies
            // the flag into the result.
            m_timedOut = true;
            m_reply->abort();
        }
    });
}

void MailPost::abort()
{
    if (m_reply && m_reply->isRunning())
        m_reply->abort();
}

void MailPost::finish(QNetworkReply* reply)
{
    MailPostResult result;
    result.timedOut = m_timedOut;
    result.error = reply->error();
    result.errorText = reply->errorString();
    result.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The status is 0 when no HTTP response came, and the status line then stays empty.
    if (result.httpStatus != 0)
        result.statusLine = QString::number(result.httpStatus) + QLatin1Char(' ')
            + reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    result.body = reply->readAll();
    // Deleted later because this runs inside the reply's own signal; the null pointer turns a late
    // deadline or abort into a no-op.
    reply->deleteLater();
    m_reply = nullptr;
    Q_EMIT finished(result);
}

TMailSendThread::TMailSendThread(QString sThreadMailName, TQuillLogFunction logProc, TObjectProc removeMe,
                                 MailPostSettings settings)
    : m_threadId(nextThreadId()),
      m_name(std::move(sThreadMailName)),
      m_log(std::move(logProc)),
      m_removeMe(std::move(removeMe)),
      m_settings(std::move(settings))
{
    log(QStringLiteral("mail handler started"));
}

TMailSendThread::~TMailSendThread()
{
    // The post goes with its thread's event loop, and its network access with it.
    m_thread.quit();
    // A QThread must not be destroyed while it runs, so the destructor blocks until the event loop
    // has ended.
    m_thread.wait();
}

void TMailSendThread::Execute(const QUrl& url, const QByteArray& body)
{
    m_post = new MailPost(url, body, m_settings);
    // From here on the post is reached only through queued calls and signals. It is deleted when
    // the thread finishes.
    m_post->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_post, &QObject::deleteLater);
    connect(m_post, &MailPost::finished, this, &TMailSendThread::MailEngineRequestDone, Qt::QueuedConnection);
    m_thread.start();
    QMetaObject::invokeMethod(m_post, &MailPost::start, Qt::QueuedConnection);
}

void TMailSendThread::MailEngineRequestDone(const MailPostResult& result)
{
    if (m_terminating)
        return;
    // Failure is assumed, and only a reply whose first character is the digit 1 changes it.
    m_statusCode = kStatusFailed;
    if (result.timedOut) {
        log(QStringLiteral("timed out!"));
        log(QStringLiteral("last response: ") + result.statusLine);
    } else if (result.error != QNetworkReply::NoError || result.httpStatus != 200) {
        const QString error = result.error != QNetworkReply::NoError ? result.errorText : result.statusLine;
        log(QStringLiteral("=> State: POST and Error: ") + error, LogColor::Red);
    } else {
        log(QStringLiteral("=> Mail Template: ") + m_name);
        QStringList lines = QString::fromUtf8(result.body).split(QLatin1Char('\n'));
        // A body ending in a line break leaves one empty piece after the split, which is not a
        // line.
        if (lines.last().isEmpty())
            lines.removeLast();
        QString text;
        for (const QString& line : lines)
            text += (line.endsWith(QLatin1Char('\r')) ? line.chopped(1) : line) + QLatin1Char('\n');
        // The text includes the line break added above. A body "1 OK" becomes five characters,
        // giving code 1 and the message "OK"; a bare "1" becomes two and stays a failure.
        if (text.size() > 3) {
            const int code = text.at(0).isDigit() ? text.at(0).digitValue() : 0;
            const QString message = text.mid(2).trimmed();
            const QString codes = QStringLiteral("%1/0)!").arg(m_statusCode);
            if (code == 1) {
                log(QStringLiteral("=> ") + message + QStringLiteral(" (") + codes);
                m_statusCode = kStatusSent;
            } else {
                log(QStringLiteral("=> FAILURE: ") + message + QStringLiteral("(") + codes, LogColor::Red);
            }
        }
    }
    SetTerminating();
}

void TMailSendThread::SetTerminating()
{
    if (m_terminating)
        return;
    // Set before the callback, so the status is reported once and a reply still queued is ignored.
    // When the owner stops a worker early, the status it holds at that moment is reported.
    m_terminating = true;
    if (m_post)
        QMetaObject::invokeMethod(m_post, &MailPost::abort, Qt::QueuedConnection);
    m_removeMe(m_threadId, m_statusCode, m_name);
}

void TMailSendThread::log(const QString& message, quint32 color) const
{
    m_log(QString::number(m_threadId) + QLatin1Char(' ') + message, color);
}

}  // namespace qmx

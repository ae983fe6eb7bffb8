/*
 * Runs an HTTPS store server on a thread of its own and controls it from the test's thread. Calls
 * that act on the server object are posted to its thread with invokeMethod, while the data that
 * tests set or read goes through m_state, shared by both threads under its mutex. start() readies
 * the database, the certificates, the thread and the server in that order, and stop() brings the
 * server back before it deletes it. The methods ending in Next queue scripted replies through
 * script().
 */
#include "webstore/reference_web_store.h"

#include "support/mariadb_server.h"
#include "webstore/web_store_server.h"

#include <QMutexLocker>

namespace qmx::test {
namespace {

QSslConfiguration serverConfiguration(const TestCert& certificate)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate.certificate());
    configuration.setPrivateKey(certificate.key());
    // The server asks its clients for no certificate of their own.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    return configuration;
}

}  // namespace

ReferenceWebStore::ReferenceWebStore() : ReferenceWebStore(Options{}) {}

// Both CAs are made up front, so that start() can issue a server certificate from each and the
// server can switch between them while it runs.
ReferenceWebStore::ReferenceWebStore(Options options)
    : m_options(options), m_ca(TestCa::makeCa()), m_untrustedCa(TestCa::makeCa())
{
}

ReferenceWebStore::~ReferenceWebStore()
{
    // The server works on m_state from the other thread, so it must be gone before the members are
    // destroyed. Destroying a QThread that still runs also aborts the program.
    stop();
}

bool ReferenceWebStore::start(QString* error)
{
    if (m_server)
        return true;
    // This comes before the thread and the server exist, so a failure leaves nothing to take down,
    // and the name is known when the setup below copies it.
    if (m_options.withDatabase && !createDatabase(error))
        return false;

    WebStoreServer::Setup setup;
    setup.servicePath = servicePath();
    setup.factoryDefaultsPath = factoryDefaultsPath();
    setup.mailEnginePath = mailEnginePath();
    setup.trusted = serverConfiguration(m_ca.issueServerCert());
    setup.untrusted = serverConfiguration(m_untrustedCa.issueServerCert());
    setup.databaseName = m_databaseName;
    setup.databaseProblem = QStringLiteral("the store was started without a database");

    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("reference-web-store"));
    // The server gets no parent, because Qt does not move an object with a parent to another
    // thread. stop() deletes it instead.
    m_server = new WebStoreServer(m_state, setup);
    m_server->moveToThread(m_thread.get());
    // The signal is emitted on the server's thread and this object lives on another, so Qt queues
    // it; it arrives when the event loop of this object's thread runs.
    connect(m_server, &WebStoreServer::requestRecorded, this, &ReferenceWebStore::requestRecorded);
    m_thread->start();

    QString listenError;
    // The listening socket has to belong to the server's thread, so listen() runs there. The
    // blocking call waits for it, which is why the lambda may write m_port and the local
    // listenError without a lock. Called from the server's own thread, it would deadlock.
    QMetaObject::invokeMethod(
        m_server, [this, &listenError] { m_port = m_server->listen(&listenError); }, Qt::BlockingQueuedConnection);
    // Port 0 means that listen() failed. stop() clears the server and the thread, so a later
    // start() does not return early as if the store were running.
    if (m_port == 0) {
        stop();
        *error = listenError;
        return false;
    }
    // The URL contains the port, so it can be built only after listen() has returned one. The
    // server is already running by now, hence the lock.
    QMutexLocker lock(&m_state.mutex);
    if (m_state.secureUrl.isEmpty())
        m_state.secureUrl = QStringLiteral("https://") + frontHost() + QLatin1Char('/') + storeAddress();
    return true;
}

bool ReferenceWebStore::createDatabase(QString* error)
{
    if (const QString missing = MariaDbServer::missingProgramsReason(); !missing.isEmpty()) {
        *error = missing;
        return false;
    }
    MariaDbServer& mariadb = MariaDbServer::shared();
    if (!mariadb.isRunning()) {
        *error = QStringLiteral("the MariaDB server is not running: ") + mariadb.error();
        return false;
    }
    m_databaseName = mariadb.createDatabase(error);
    // An empty name is the sign of failure; the callee got the error pointer to give its reason.
    return !m_databaseName.isEmpty();
}

void ReferenceWebStore::stop()
{
    if (!m_server)
        return;
    const auto ownThread = thread();
    // An object can be pushed to another thread only from the one it lives on, so the move back
    // happens inside the lambda, after shutdown(). Back on this object's thread, the server can be
    // deleted once its own thread has ended.
    QMetaObject::invokeMethod(
        m_server,
        [this, ownThread] {
            m_server->shutdown();
            m_server->moveToThread(ownThread);
        },
        Qt::BlockingQueuedConnection);
    // quit() just asks the event loop to end; wait() is what makes it valid to destroy the QThread
    // below.
    m_thread->quit();
    m_thread->wait();
    delete m_server;
    m_server = nullptr;
    m_thread.reset();
    m_port = 0;
}

// The port is 0 until start() has succeeded, so URLs built from this host are of use only after
// that.
QString ReferenceWebStore::frontHost() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

QByteArray ReferenceWebStore::servicePath() const
{
    return '/' + storeAddress().toUtf8() + "soap.asp";
}

QByteArray ReferenceWebStore::factoryDefaultsPath() const
{
    return '/' + storeAddress().toUtf8() + "files/xml/sync_factory_defaults/";
}

QByteArray ReferenceWebStore::mailEnginePath() const
{
    return '/' + storeAddress().toUtf8() + "go/mailengine/";
}

QString ReferenceWebStore::factoryDefaultUrl(const QString& path) const
{
    // factoryDefaultsPath() already ends in a slash, so path is given without a leading one.
    return QStringLiteral("https://") + frontHost() + QString::fromUtf8(factoryDefaultsPath()) + path;
}

QUrl ReferenceWebStore::serviceUrl() const
{
    return QUrl(QStringLiteral("https://") + frontHost() + QString::fromUtf8(servicePath()));
}

// Replaces the whole account including its document, so setAccountDocument() has to come after
// this call to have an effect.
void ReferenceWebStore::setAccount(const StoreAccount& account)
{
    QMutexLocker lock(&m_state.mutex);
    m_state.account = account;
}

void ReferenceWebStore::setAccountDocument(const QString& document)
{
    QMutexLocker lock(&m_state.mutex);
    m_state.account.accountDocument = document;
}

void ReferenceWebStore::addWaitingOrder(const WebOrder& order)
{
    QMutexLocker lock(&m_state.mutex);
    m_state.waitingOrders.append(order);
}

void ReferenceWebStore::setChecksumPageSize(int rows)
{
    QMutexLocker lock(&m_state.mutex);
    // A page holds at least one row. With 0 rows, checksumPage() would report for a filled table
    // that more follows and never return a pair.
    m_state.checksumPageSize = qMax(1, rows);
}

void ReferenceWebStore::setEmptyRequestOperation(CartwireOperation operation)
{
    QMutexLocker lock(&m_state.mutex);
    m_state.emptyRequestOperation = operation;
}

// Has no effect before start(). On a running server the blocking call returns after the switch is
// made, so a connection opened next meets the chosen certificate.
void ReferenceWebStore::presentUntrustedCertificate(bool untrusted)
{
    if (!m_server)
        return;
    QMetaObject::invokeMethod(
        m_server, [this, untrusted] { m_server->presentUntrustedCertificate(untrusted); },
        Qt::BlockingQueuedConnection);
}

void ReferenceWebStore::closeIdleConnections()
{
    if (m_server)
        QMetaObject::invokeMethod(m_server, [this] { m_server->closeIdleConnections(); }, Qt::BlockingQueuedConnection);
}

// A ScriptedReply is built from its kind, the values and the fault string; this method and those
// below leave empty what their kind does not use.
void ReferenceWebStore::answerNext(CartwireOperation operation, const QStringList& values)
{
    script(operation, {ScriptedReply::Kind::Values, values, {}});
}

void ReferenceWebStore::answerAfterWorkNext(CartwireOperation operation, const QStringList& values)
{
    script(operation, {ScriptedReply::Kind::WorkThenValues, values, {}});
}

void ReferenceWebStore::faultNext(CartwireOperation operation, const QString& faultString)
{
    script(operation, {ScriptedReply::Kind::Fault, {}, faultString});
}

void ReferenceWebStore::faultAfterWorkNext(CartwireOperation operation, const QString& faultString)
{
    script(operation, {ScriptedReply::Kind::FaultAfterWork, {}, faultString});
}

void ReferenceWebStore::stallNext(CartwireOperation operation)
{
    script(operation, {ScriptedReply::Kind::Stall, {}, {}});
}

void ReferenceWebStore::cutOffNext(CartwireOperation operation)
{
    script(operation, {ScriptedReply::Kind::CutOff, {}, {}});
}

void ReferenceWebStore::cutOffChunksNext(CartwireOperation operation)
{
    script(operation, {ScriptedReply::Kind::ChunksCutOff, {}, {}});
}

void ReferenceWebStore::dropNext(CartwireOperation operation)
{
    script(operation, {ScriptedReply::Kind::Dropped, {}, {}});
}

void ReferenceWebStore::resetNext(CartwireOperation operation)
{
    script(operation, {ScriptedReply::Kind::Reset, {}, {}});
}

// Each operation has its own queue. The queues are part of m_state, which belongs to this object,
// so replies can be scripted before start() too.
void ReferenceWebStore::script(CartwireOperation operation, ScriptedReply reply)
{
    QMutexLocker lock(&m_state.mutex);
    m_state.scripts[operation].append(std::move(reply));
}

// This is queued, not blocking: it returns at once, and the stalled answers are released when the
// server's event loop gets to the call.
void ReferenceWebStore::releaseStalled()
{
    if (m_server)
        QMetaObject::invokeMethod(m_server, [this] { m_server->releaseStalled(); }, Qt::QueuedConnection);
}

// Like the other getters of recorded data, this returns a copy taken under the lock, so the test
// can walk through it while the server goes on recording.
QList<RecordedRequest> ReferenceWebStore::requests() const
{
    QMutexLocker lock(&m_state.mutex);
    return m_state.requests;
}

QList<StatementResult> ReferenceWebStore::statements() const
{
    QMutexLocker lock(&m_state.mutex);
    return m_state.statements;
}

QList<WebOrder> ReferenceWebStore::waitingOrders() const
{
    QMutexLocker lock(&m_state.mutex);
    return m_state.waitingOrders;
}

QList<int> ReferenceWebStore::deletedOrderIds() const
{
    QMutexLocker lock(&m_state.mutex);
    return m_state.deletedOrderIds;
}

QMap<QString, QByteArray> ReferenceWebStore::files() const
{
    QMutexLocker lock(&m_state.mutex);
    return m_state.files;
}

QList<StoredFile> ReferenceWebStore::uploads() const
{
    QMutexLocker lock(&m_state.mutex);
    return m_state.uploads;
}

int ReferenceWebStore::callCount(CartwireOperation operation) const
{
    QMutexLocker lock(&m_state.mutex);
    return m_state.calls.value(operation);
}

QMap<QString, QString> ReferenceWebStore::storeConfig() const
{
    QMutexLocker lock(&m_state.mutex);
    return m_state.storeConfig;
}

void ReferenceWebStore::setMailSecret(const QString& secret)
{
    QMutexLocker lock(&m_state.mutex);
    m_state.mailSecret = secret;
}

void ReferenceWebStore::scriptMailReply(MailReply reply)
{
    QMutexLocker lock(&m_state.mutex);
    m_state.mailReplies.append(reply);
}

// Serving a path a second time replaces its content.
void ReferenceWebStore::serveFactoryDefault(const QString& path, const QByteArray& content)
{
    QMutexLocker lock(&m_state.mutex);
    m_state.factoryDefaults.insert(path, content);
}

void ReferenceWebStore::scriptFactoryDefaultReply(FileReply reply)
{
    QMutexLocker lock(&m_state.mutex);
    m_state.factoryDefaultReplies.append(reply);
}

void ReferenceWebStore::setSupportAuthText(const QString& text)
{
    QMutexLocker lock(&m_state.mutex);
    m_state.supportAuthText = text;
}

// Support replies form a single list in the order given, not one per operation as in script().
void ReferenceWebStore::scriptSupportReply(SupportReply reply)
{
    QMutexLocker lock(&m_state.mutex);
    m_state.supportReplies.append(reply);
}

QList<RecordedUpload> ReferenceWebStore::supportUploads() const
{
    QMutexLocker lock(&m_state.mutex);
    return m_state.supportUploads;
}

QList<RecordedMail> ReferenceWebStore::mails() const
{
    QMutexLocker lock(&m_state.mutex);
    return m_state.mails;
}

}  // namespace qmx::test

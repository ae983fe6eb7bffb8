#pragma once

#include "support/test_ca.h"
#include "webstore/store_state.h"
#include "webstore/web_store_types.h"

#include <QMap>
#include <QObject>
#include <QSslCertificate>
#include <QThread>
#include <QUrl>
#include <memory>

namespace qmx::test {

class WebStoreServer;

// The web store the sync engine talks to in tests: a real HTTPS server on 127.0.0.1 that plays
// the operator's front host for one store. It speaks the Cartwire SOAP service, the mail engine
// and the factory-default files only below "/" + its store address (as the store-address rule
// gives it: "/shop.example/store/soap.asp") and answers 404 to any other path; it runs the
// QueryDatabase statements it receives on
// a MariaDB database of its own, records every request and answers from scripts where a test
// wants a fault. The server runs in a thread of its own, so a client that waits for its answer
// in a local event loop on the test's thread gets it.
//
// Scripts apply to the next call of their operation, in the order they were given.
class ReferenceWebStore : public QObject {
    Q_OBJECT
public:
    struct Options {
        // A store without a database answers QueryDatabase and GetTableChecksums with a fault;
        // it saves starting MariaDB in tests that never send statements.
        bool withDatabase = true;
        // The store's address on the front host: lower case, without scheme, ending in
        // "/store/".
        QString storeAddress = QStringLiteral("shop.example/store/");
    };

    ReferenceWebStore();
    explicit ReferenceWebStore(Options options);
    ~ReferenceWebStore() override;

    // Creates the store's database (with the option) and starts listening; false with the
    // reason in *error when either fails.
    bool start(QString* error);
    void stop();

    // The CA that issued the store's certificate: the client adds it to its trusted roots.
    QSslCertificate caCertificate() const { return m_ca.certificate(); }
    quint16 port() const { return m_port; }
    // The operator's front host through which the program reaches the store: the client's
    // SecureFrontHost setting.
    QString frontHost() const;
    // The store's address on the front host (Options::storeAddress).
    QString storeAddress() const { return m_options.storeAddress; }
    // The paths below which the store answers.
    QByteArray servicePath() const;
    QByteArray factoryDefaultsPath() const;
    QByteArray mailEnginePath() const;
    QUrl serviceUrl() const;
    QString databaseName() const { return m_databaseName; }

    // Set-up.
    void setAccount(const StoreAccount& account);
    void setAccountDocument(const QString& document);
    void addWaitingOrder(const WebOrder& order);
    void setChecksumPageSize(int rows);
    void setEmptyRequestOperation(CartwireOperation operation);
    // Present a certificate of a second CA, which the client does not trust, or the normal one.
    void presentUntrustedCertificate(bool untrusted);
    // Closes the kept-alive connections that wait for their next request, as a server does
    // when they idled too long.
    void closeIdleConnections();

    // Scripts.
    void answerNext(CartwireOperation operation, const QStringList& values);
    // Does the call's work, then answers the values in place of the store's own answer.
    void answerAfterWorkNext(CartwireOperation operation, const QStringList& values);
    void faultNext(CartwireOperation operation, const QString& faultString);
    void stallNext(CartwireOperation operation);
    // These do the call's work, then fault or break its answer (see ScriptedReply).
    void faultAfterWorkNext(CartwireOperation operation, const QString& faultString);
    void cutOffNext(CartwireOperation operation);
    void cutOffChunksNext(CartwireOperation operation);
    void dropNext(CartwireOperation operation);
    void resetNext(CartwireOperation operation);
    void releaseStalled();
    // The mail engine.
    void setMailSecret(const QString& secret);
    void scriptMailReply(MailReply reply);
    QList<RecordedMail> mails() const;
    // The factory-default files: a GET of factoryDefaultsPath() + path answers the content, or
    // 404 for a path never served, unless a reply is scripted for it.
    void serveFactoryDefault(const QString& path, const QByteArray& content);
    void scriptFactoryDefaultReply(FileReply reply);
    // The full address of a factory-default file, for a client that downloads it directly.
    QString factoryDefaultUrl(const QString& path) const;
    // The support portal at SupportPortalService::kPath.
    void setSupportAuthText(const QString& text);
    void scriptSupportReply(SupportReply reply);
    QList<RecordedUpload> supportUploads() const;

    // What the store has seen and holds.
    QList<RecordedRequest> requests() const;
    QList<StatementResult> statements() const;
    QList<WebOrder> waitingOrders() const;
    QList<int> deletedOrderIds() const;
    QMap<QString, QByteArray> files() const;  // by "folder/name"
    QList<StoredFile> uploads() const;
    int callCount(CartwireOperation operation) const;
    QMap<QString, QString> storeConfig() const;

Q_SIGNALS:
    void requestRecorded();

private:
    void script(CartwireOperation operation, ScriptedReply reply);
    bool createDatabase(QString* error);

    Options m_options;
    TestCa m_ca;
    TestCa m_untrustedCa;
    StoreState m_state;
    std::unique_ptr<QThread> m_thread;
    WebStoreServer* m_server = nullptr;
    quint16 m_port = 0;
    QString m_databaseName;
};

}  // namespace qmx::test

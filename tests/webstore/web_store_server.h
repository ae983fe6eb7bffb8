#pragma once

#include "platform/soap/soap_value.h"
#include "webstore/http_connection.h"
#include "webstore/http_message.h"
#include "webstore/store_operations.h"
#include "webstore/store_state.h"

#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <memory>

class QSslServer;

namespace qmx::test {

class StoreDatabase;

// The store's HTTPS side. Lives in the store's own thread: every method but the constructor
// runs there.
class WebStoreServer : public QObject {
    Q_OBJECT
public:
    struct Setup {
        QByteArray servicePath;
        QByteArray factoryDefaultsPath;
        QByteArray mailEnginePath;
        QSslConfiguration trusted;    // a certificate of the CA the client trusts
        QSslConfiguration untrusted;  // one of a CA it does not know
        QString databaseName;         // empty: no database
        QString databaseProblem;      // why there is none
    };
    WebStoreServer(StoreState& state, Setup setup);
    ~WebStoreServer() override;

    // Opens the database and listens on a free port of 127.0.0.1; 0 and *error on failure.
    quint16 listen(QString* error);
    // Gives every held request its normal answer; a request whose client has gone still does
    // its work, as a slow server would.
    void releaseStalled();
    // Switches the certificate of new connections and closes the open ones, so the next
    // request meets the new certificate.
    void presentUntrustedCertificate(bool untrusted);
    // Closes the kept-alive connections that wait for their next request.
    void closeIdleConnections();
    void shutdown();

Q_SIGNALS:
    void requestRecorded();

private:
    struct Stalled {
        QPointer<HttpConnection> connection;
        CartwireOperation operation;
        soap::SoapMessage call;
    };

    void acceptConnections();
    void handle(HttpConnection* connection, const HttpRequest& request);
    void record(RecordedRequest recorded);
    void answerMail(HttpConnection* connection, const HttpRequest& request);
    void answerUpload(HttpConnection* connection, const HttpRequest& request);
    void answerFactoryDefault(HttpConnection* connection, const QString& path);
    void answerScripted(HttpConnection* connection, CartwireOperation operation, const soap::SoapMessage& call);
    HttpResponse response(CartwireOperation operation, const ServiceAnswer& answer) const;
    void respond(HttpConnection* connection, CartwireOperation operation, const ServiceAnswer& answer);
    void respondBroken(HttpConnection* connection, CartwireOperation operation, const soap::SoapMessage& call,
                       HttpConnection::Break how);

    StoreState& m_state;
    Setup m_setup;
    QSslServer* m_server = nullptr;
    std::unique_ptr<StoreDatabase> m_database;
    std::unique_ptr<StoreOperations> m_operations;
    QList<Stalled> m_stalled;
    QList<QPointer<HttpConnection>> m_stalledMails;
    QList<QPointer<HttpConnection>> m_stalledUploads;
    QList<QPointer<HttpConnection>> m_stalledFiles;
    int m_connections = 0;
};

}  // namespace qmx::test

/*
 * Runs the reference web store in a second copy of this program and passes its port and
 * certificate back through a pipe. start launches the child with three arguments, and serveStore
 * brings the store up from them, then prints the certificate's PEM text followed by a ready line
 * with the port. The child stays in its event loop until its standard input closes, which the
 * destructor brings about.
 */
#include "store_process.h"

#include "support/mariadb_server.h"
#include "webstore/reference_web_store.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>
#include <unistd.h>

namespace qmx::bench {
namespace {

constexpr int kStartMilliseconds = 120'000;
const QByteArray kReady = "ready ";

// Reports why the child could not serve, then stops its database server.
int failServing(const QString& message)
{
    std::fprintf(stderr, "bench store: %s\n", qPrintable(message));
    test::MariaDbServer::shared().stop();
    return 1;
}

bool createRemoteTable(const QString& database, const QString& statement, QString* error)
{
    const QString connection = QStringLiteral("bench_store");
    bool created = false;
    {
        // The inner block destroys the query and the handle before removeDatabase, which Qt
        // requires to find the connection no longer in use.
        QSqlDatabase db = test::MariaDbServer::shared().open(database, connection);
        QSqlQuery query(db);
        created = db.isOpen() && query.exec(statement);
        if (!created)
            *error = db.isOpen() ? query.lastError().text() : db.lastError().text();
    }
    QSqlDatabase::removeDatabase(connection);
    return created;
}

}  // namespace

StoreProcess::~StoreProcess()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // A closed input tells the child to stop its store and database server.
    m_process.closeWriteChannel();
    // Killing is the last resort, since a killed child never reaches the stop calls at the end of
    // serveStore.
    if (!m_process.waitForFinished(60'000))
        m_process.kill();
}

bool StoreProcess::start(const QString& tableStatement, const QString& user, const QString& password,
                         QString* error)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QCoreApplication::applicationFilePath(),
                    {QLatin1String(kServeStoreOption), tableStatement, user, password});
    QByteArray pem;
    // The 120-second limit applies to each wait for output, not to the whole start.
    while (m_process.waitForReadyRead(kStartMilliseconds) || m_process.canReadLine()) {
        while (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine();
            if (!line.startsWith(kReady)) {
                pem += line;
                continue;
            }
            // A line "ready 40123" gives 40123; toUShort returns 0 for text that is no port, which
            // the check below rejects.
            m_port = line.mid(kReady.size()).trimmed().toUShort();
            m_ca = QSslCertificate(pem);
            if (m_port != 0 && !m_ca.isNull())
                return true;
            *error = QStringLiteral("the store process sent no port or certificate");
            return false;
        }
    }
    *error = QStringLiteral("the store process ended or stayed silent before it was ready: ") + m_process.errorString();
    return false;
}

QString StoreProcess::frontHost() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

int serveStore(const QStringList& arguments)
{
    if (arguments.size() != 3)
        return failServing(QStringLiteral("expected the table statement, user and password"));
    test::ReferenceWebStore store;
    store.setAccount({arguments[1], arguments[2], QStringLiteral("Hello shop"), QStringLiteral("<ACCOUNT/>")});
    QString error;
    if (!store.start(&error) || !createRemoteTable(store.databaseName(), arguments[0], &error))
        return failServing(error);

    std::printf("%s%s%u\n", store.caCertificate().toPem().constData(), kReady.constData(), unsigned(store.port()));
    // Standard output to a pipe is fully buffered, so without the flush the parent would wait for
    // a ready line still held here.
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            // A closed input stays readable, so the notifier could fire again before the loop
            // ends.
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    QCoreApplication::exec();
    store.stop();
    test::MariaDbServer::shared().stop();
    return 0;
}

}  // namespace qmx::bench

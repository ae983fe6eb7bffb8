#pragma once

#include <QProcess>
#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

namespace qmx::test {

// A private MariaDB server: a fresh data folder in a temporary folder, reached through a local
// socket in that folder (TCP on 127.0.0.1 only when asked). Starting one takes seconds, so tests
// share one server per test process (shared()) and each test takes a database of its own.
class MariaDbServer {
public:
    struct Options {
        bool tcp = false;  // also listen on a free port of 127.0.0.1
    };

    MariaDbServer();
    explicit MariaDbServer(Options options);
    ~MariaDbServer();
    MariaDbServer(const MariaDbServer&) = delete;
    MariaDbServer& operator=(const MariaDbServer&) = delete;

    // The server of this test process, started on first use (from the main thread, which it must
    // outlive) and stopped when the tests end. Check missingProgramsReason() and isRunning().
    static MariaDbServer& shared();

    // Empty when the server programs are installed; otherwise why MariaDB tests are skipped.
    static QString missingProgramsReason();

    // Creates the data folder, starts the server and waits (bounded) until it answers.
    bool start();
    // Shuts the server down, kills it when it does not stop in time, and removes its folder.
    void stop();

    bool isRunning() const;
    QString error() const { return m_error; }
    QString socketPath() const;
    quint16 tcpPort() const { return m_tcpPort; }
    static QString userName() { return QStringLiteral("root"); }

    // Creates an empty utf8mb4 database named after the running test and unique in this process;
    // returns its name, or an empty string with the reason in *error.
    QString createDatabase(QString* error = nullptr);

    // The stored ADO connection string of a database of this server, as a shop's would be.
    QString connectionString(const QString& database) const;

    // Adds a QMYSQL connection to a database of this server under the connection name and opens
    // it; check isOpen() and lastError(). The caller removes the connection when done.
    QSqlDatabase open(const QString& database, const QString& connectionName) const;

private:
    bool installDataFolder();
    bool waitUntilAnswering();
    QStringList serverOptions() const;
    QString folder(const QString& name) const;
    QString serverLogTail() const;
    bool fail(const QString& message);

    Options m_options;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_server;
    quint16 m_tcpPort = 0;
    QString m_error;
    std::atomic<int> m_databaseCount{0};
};

}  // namespace qmx::test

// In a test body or SetUp: skips the test where the MariaDB server programs are missing and
// fails it where the shared server would not start.
#define QMX_REQUIRE_MARIADB()                                                              \
    do {                                                                                   \
        const QString qmxMissing = ::qmx::test::MariaDbServer::missingProgramsReason();    \
        if (!qmxMissing.isEmpty())                                                         \
            GTEST_SKIP() << qmxMissing.toStdString();                                      \
        ASSERT_TRUE(::qmx::test::MariaDbServer::shared().isRunning())                      \
            << ::qmx::test::MariaDbServer::shared().error().toStdString();                 \
    } while (false)

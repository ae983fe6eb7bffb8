#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace qmx::test {

// A private PostgreSQL server: a fresh cluster in a temporary folder, reached only through a
// local socket in that folder, trusting every local login. Run as "nobody" when the tests run
// as root (PostgreSQL refuses root). One per test process (shared()).
class PostgresServer {
public:
    PostgresServer() = default;
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // The server of this test process, started on first use and stopped when the tests end.
    static PostgresServer& shared();
    // Empty when the server programs are installed; otherwise why PostgreSQL tests are skipped.
    static QString missingProgramsReason();

    bool start();
    void stop();
    bool isRunning() const;
    QString error() const { return m_error; }
    // The folder of the server's socket, as ODBC's Servername or libpq's host.
    QString socketFolder() const;
    static QString userName() { return QStringLiteral("qmx"); }
    static QString databaseName() { return QStringLiteral("postgres"); }

private:
    bool run(const QString& program, const QStringList& arguments, QString* output);
    bool fail(const QString& message);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_server;
    QString m_error;
};

}  // namespace qmx::test

#pragma once

#include <QProcess>
#include <QSslCertificate>
#include <QString>

namespace qmx::bench {

// The reference web store in a child process of its own (this program, started with
// kServeStoreOption), so that the time and memory of the process under measure are the
// client's alone.
class StoreProcess {
public:
    static constexpr const char* kServeStoreOption = "--serve-store";

    StoreProcess() = default;
    ~StoreProcess();
    StoreProcess(const StoreProcess&) = delete;
    StoreProcess& operator=(const StoreProcess&) = delete;

    // Starts the child, which creates its remote table with the statement and logs in the
    // account; false with the reason in *error when the store does not come up.
    bool start(const QString& tableStatement, const QString& user, const QString& password, QString* error);

    QSslCertificate caCertificate() const { return m_ca; }
    // The front host through which the store is reached.
    QString frontHost() const;

private:
    QProcess m_process;
    QSslCertificate m_ca;
    quint16 m_port = 0;
};

// The child's side: serves until its standard input closes; returns the exit code.
int serveStore(const QStringList& arguments);

}  // namespace qmx::bench

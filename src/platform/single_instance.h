#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;
class QTimer;

namespace qmx {

// The process-wide single-instance lock: a lock file in the user's runtime folder; a lock
// left by a process that died is taken over.
class InstanceMutex {
public:
    explicit InstanceMutex(const QString& name);
    ~InstanceMutex();
    InstanceMutex(const InstanceMutex&) = delete;
    InstanceMutex& operator=(const InstanceMutex&) = delete;

    // True when this process now holds the lock; false when another process holds it or the
    // lock could not be made (errorText() says why).
    bool acquire();
    QString errorText() const { return m_error; }

private:
    std::unique_ptr<QLockFile> m_lock;
    QString m_error;
};

// The running instance's end of the channel a second start uses to hand over its command
// line. Each message is UTF-16 text; the sender is answered as soon as the whole text has
// arrived, and messageReceived is emitted afterwards from the event loop, so a handler that
// takes long (a dialog) neither holds up the sender nor runs while a peer is being served.
// A peer that sends more than 64 KiB, a malformed message or stalls for 5 seconds is
// dropped; peers are read without blocking the server's thread.
class InstanceServer : public QObject {
    Q_OBJECT
public:
    explicit InstanceServer(QObject* parent = nullptr);
    ~InstanceServer() override;

    // Starts listening under the name; false when another instance already listens.
    bool listen(const QString& name);

Q_SIGNALS:
    void messageReceived(const QString& text);

private:
    void acceptConnections();
    void readMessage(QLocalSocket* socket, QTimer* stall);
    QLocalServer* m_server;
};

// Sends one text to the instance listening under the name and waits until it has been
// received (not handled). False when no instance answers within timeoutMs.
bool sendToRunningInstance(const QString& name, const QString& text, int timeoutMs = 10000);

// Full name of the channel for the name: a socket in the user's runtime folder (a pipe of
// the user on Windows); empty when there is no runtime folder.
QString instanceChannelPath(const QString& name);

}  // namespace qmx

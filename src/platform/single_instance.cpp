#include "platform/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

namespace qmx {
namespace {
// A message is a little-endian 32-bit byte count followed by that many bytes of UTF-16LE text.
constexpr qint64 kHeaderBytes = sizeof(quint32);
// Far above any command line; a larger count is taken for a stray or hostile peer.
constexpr quint32 kMaxMessageBytes = 64 * 1024;
// A peer that has not sent its whole message by then is dropped.
constexpr int kStallMs = 5000;
// Sent back once the whole message has arrived.
constexpr char kAcknowledge = 0x06;
// How long listen() waits for an answer on an existing socket before taking it for stale.
constexpr int kProbeMs = 1000;

// The runtime folder is private to the user (Qt insists on mode 0700), so only the user's
// own processes reach the socket in it.
QString runtimeFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QByteArray encodeMessage(const QString& text)
{
    const auto units = text.size();
    QByteArray frame(kHeaderBytes + units * 2, Qt::Uninitialized);
    qToLittleEndian(quint32(units * 2), frame.data());
    qToLittleEndian<char16_t>(text.utf16(), units, frame.data() + kHeaderBytes);
    return frame;
}

QString decodeText(const char* data, qsizetype bytes)
{
    QString text(bytes / 2, Qt::Uninitialized);
    qFromLittleEndian<char16_t>(data, bytes / 2, text.data());
    return text;
}

bool somebodyListens(const QString& path)
{
    QLocalSocket probe;
    probe.connectToServer(path);
    return probe.waitForConnected(kProbeMs);
}
}  // namespace

InstanceMutex::InstanceMutex(const QString& name)
{
    const QString folder = runtimeFolder();
    if (folder.isEmpty()) {
        m_error = QStringLiteral("No runtime folder for the instance lock %1").arg(name);
        return;
    }
    m_lock = std::make_unique<QLockFile>(QDir(folder).filePath(name + QStringLiteral(".lock")));
    // Held for the program's whole life: only a lock whose process is gone is stale.
    m_lock->setStaleLockTime(0);
}

InstanceMutex::~InstanceMutex() = default;

bool InstanceMutex::acquire()
{
    if (!m_lock)
        return false;
    if (m_lock->isLocked() || m_lock->tryLock(0))
        return true;
    switch (m_lock->error()) {
    case QLockFile::LockFailedError:
        m_error = QStringLiteral("%1 is held by another instance").arg(m_lock->fileName());
        break;
    case QLockFile::PermissionError:
        m_error = QStringLiteral("%1 cannot be created : permission denied").arg(m_lock->fileName());
        break;
    default:
        m_error = QStringLiteral("%1 cannot be created").arg(m_lock->fileName());
        break;
    }
    return false;
}

InstanceServer::InstanceServer(QObject* parent) : QObject(parent), m_server(new QLocalServer(this))
{
    connect(m_server, &QLocalServer::newConnection, this, &InstanceServer::acceptConnections);
}

InstanceServer::~InstanceServer() = default;

bool InstanceServer::listen(const QString& name)
{
    const QString path = instanceChannelPath(name);
    if (path.isEmpty())
        return false;
    if (m_server->listen(path))
        return true;
    // A socket left by a process that died answers nobody; then it is ours to replace.
    if (m_server->serverError() != QAbstractSocket::AddressInUseError || somebodyListens(path))
        return false;
    QLocalServer::removeServer(path);
    return m_server->listen(path);
}

void InstanceServer::acceptConnections()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto* stall = new QTimer(socket);
        stall->setSingleShot(true);
        connect(stall, &QTimer::timeout, socket, &QLocalSocket::abort);
        stall->start(kStallMs);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, stall] { readMessage(socket, stall); });
    }
}

void InstanceServer::readMessage(QLocalSocket* socket, QTimer* stall)
{
    if (socket->bytesAvailable() < kHeaderBytes)
        return;
    const QByteArray header = socket->peek(kHeaderBytes);
    const quint32 bytes = qFromLittleEndian<quint32>(header.constData());
    const qint64 available = socket->bytesAvailable();
    if (bytes > kMaxMessageBytes || bytes % 2 != 0 || available > kHeaderBytes + bytes) {
        socket->abort();
        return;
    }
    if (available < kHeaderBytes + bytes)
        return;
    // One message per connection: whatever arrives later is not read.
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    stall->stop();
    const QByteArray frame = socket->readAll();
    socket->write(&kAcknowledge, 1);
    socket->disconnectFromServer();
    // Handled from the event loop once this socket's signal has returned: a handler may run
    // an event loop (a dialog) in which the socket is deleted.
    QMetaObject::invokeMethod(
        this, [this, text = decodeText(frame.constData() + kHeaderBytes, bytes)] { Q_EMIT messageReceived(text); },
        Qt::QueuedConnection);
}

bool sendToRunningInstance(const QString& name, const QString& text, int timeoutMs)
{
    const QByteArray frame = encodeMessage(text);
    const QString path = instanceChannelPath(name);
    if (frame.size() - kHeaderBytes > kMaxMessageBytes || path.isEmpty())
        return false;
    // The waitFor calls work without an event loop, so this may run before the application's.
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;
    socket.write(frame);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            return false;
    }
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    char answer = 0;
    return socket.getChar(&answer) && answer == kAcknowledge;
}

QString instanceChannelPath(const QString& name)
{
#ifdef Q_OS_WIN
    // Pipe names are machine-wide; the user's name keeps sessions of different users apart.
    return name + QLatin1Char('-') + qEnvironmentVariable("USERNAME");
#else
    const QString folder = runtimeFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(name + QStringLiteral(".socket"));
#endif
}

}  // namespace qmx

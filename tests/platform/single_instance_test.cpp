/*
 * Tests a named lock that one holder at a time can have, and a local socket that carries a text
 * from a later start to the running instance. In the server tests the InstanceServer stays on the
 * main thread and needs its event loop, so runBeside puts the blocking sender on a second thread.
 * Other tests write raw frames, a four-byte little-endian count and then the bytes, to see how the
 * server treats broken peers.
 */
#include "platform/single_instance.h"

#include "qt_printers.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>
#include <QTest>
#include <QtEndian>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qmx {
namespace {

constexpr int kWaitMs = 20000;

// A name of its own for each use; socket paths must stay short.
QString channelName()
{
    // The first call gives QmxTest1, the next QmxTest2. The counter is not synchronised, so take
    // names on the main thread.
    static int next = 0;
    return QStringLiteral("QmxTest%1").arg(++next);
}

// Runs work on its own thread while this one serves the event loop, as the running instance does.
template <typename Result>
Result runBeside(std::function<Result()> work)
{
    std::atomic<bool> done = false;
    Result result{};
    std::thread worker([&] {
        // The result is stored before the flag is set, and it is read only after the join, so the
        // two threads never touch it at once.
        result = work();
        done = true;
    });
    // A time-out here fails the test, but the join still waits for the worker, so the work must
    // have time limits of its own.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, kWaitMs));
    worker.join();
    return result;
}

// Fixes the byte order whatever the machine uses: header(3) gives the bytes 03 00 00 00.
QByteArray header(quint32 byteCount)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian(byteCount, bytes.data());
    return bytes;
}

TEST(InstanceMutex, SecondHolderInTheSameProcessFails)
{
    const QString name = channelName();
    InstanceMutex first(name);
    ASSERT_TRUE(first.acquire()) << first.errorText().toStdString();
    {
        InstanceMutex second(name);
        EXPECT_FALSE(second.acquire());
        EXPECT_TRUE(second.errorText().contains(name)) << second.errorText().toStdString();
    }
    // Neither the failed attempt nor the end of the second object may release the lock, and asking
    // again while holding it succeeds.
    EXPECT_TRUE(first.acquire());  // still ours
}

TEST(InstanceMutex, FreedWhenTheHolderGoes)
{
    const QString name = channelName();
    {
        InstanceMutex first(name);
        ASSERT_TRUE(first.acquire());
    }
    InstanceMutex next(name);
    EXPECT_TRUE(next.acquire()) << next.errorText().toStdString();
}

TEST(InstanceMutex, LockOfADeadProcessIsTakenOver)
{
    // Yields a process ID that was real but is no longer in use. The child leaves through _exit,
    // which skips the exit handlers it inherited from the test program, and waitpid reaps it,
    // since an unreaped child would still count as existing.
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    ASSERT_GT(child, 0);
    waitpid(child, nullptr, 0);

    const QString name = channelName();
    const QString lockPath = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
                             + QLatin1Char('/') + name + QStringLiteral(".lock");
    QFile lock(lockPath);
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // The lines hold the process ID, the application name and the host name. The host must be this
    // one, as a process ID says something only on the machine that gave it out.
    lock.write(QStringLiteral("%1\n%2\n%3\n")
                   .arg(child)
                   .arg(QCoreApplication::applicationName(), QSysInfo::machineHostName())
                   .toUtf8());
    lock.close();

    InstanceMutex mutex(name);
    EXPECT_TRUE(mutex.acquire()) << mutex.errorText().toStdString();
}

TEST(InstanceChannel, IsASocketInTheRuntimeFolder)
{
    const QString path = instanceChannelPath(QStringLiteral("QuillmartQmxSync"));
    EXPECT_EQ(QFileInfo(path).absolutePath(),
              QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation));
    // Only the beginning is compared, so the file name may carry a suffix.
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("QuillmartQmxSync")));
}

class InstanceServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        name = channelName();
        ASSERT_TRUE(server.listen(name));
        QObject::connect(&server, &InstanceServer::messageReceived, [this](const QString& text) {
            received << text;
            handled = true;
        });
    }

    // Sends and, when the text was taken, waits until it has been handled.
    bool send(const QString& text)
    {
        // A successful send only means that the server took the text. The handler may run later,
        // so the count from before the send shows when this message has arrived.
        const qsizetype before = received.size();
        const bool sent = runBeside<bool>([this, text] { return sendToRunningInstance(name, text, kWaitMs); });
        if (sent) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return received.size() > before; }, kWaitMs));
        }
        return sent;
    }

    QString name;
    InstanceServer server;
    QStringList received;
    // Set by the first message and not reset between messages, so it can be waited on only once in
    // a test.
    std::atomic<bool> handled = false;
};

TEST_F(InstanceServerTest, CarriesTheTextUnchanged)
{
    const QString text = QStringLiteral("/import /home/j\u00fcrgen/Zug\u00e4nge \u20ac \U0001F511.qmx  ");
    EXPECT_TRUE(send(text));
    EXPECT_EQ(received, QStringList{text});
}

// A handler that shows a dialog keeps it open past the sender's time-out: the sender has its
// answer already, and the handler runs only after the exchange, so nothing touches the
// sender's socket once the dialog closes.
TEST_F(InstanceServerTest, AnswersOnReceiptAndHandlesAfterwards)
{
    // If the server answered only after handling, the handler would still be waiting for the
    // sender when these 1000 ms run out, and the send would return false.
    constexpr int kSenderTimeoutMs = 1000;
    std::atomic<bool> senderReturned = false;
    // Slots run in the order they were connected, so the fixture's slot has stored the text before
    // this one blocks. The waits inside it run the event loop, which keeps the server's sockets
    // served.
    QObject::connect(&server, &InstanceServer::messageReceived, [&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return senderReturned.load(); }, kWaitMs));
        // The dialog stays open after the sender has gone.
        QTest::qWait(kSenderTimeoutMs + 500);
    });
    const bool sent = runBeside<bool>([&] {
        const bool ok = sendToRunningInstance(name, QStringLiteral("/import file.qmx"), kSenderTimeoutMs);
        senderReturned = true;
        return ok;
    });
    EXPECT_TRUE(sent);
    EXPECT_TRUE(QTest::qWaitFor([this] { return handled.load(); }, kWaitMs));
    EXPECT_EQ(received, QStringList{QStringLiteral("/import file.qmx")});
    // The channel still serves the next start.
    EXPECT_TRUE(send(QStringLiteral("next one")));
}

TEST_F(InstanceServerTest, CarriesEmptyAndLargestTexts)
{
    // The longest text the sender takes: 32 * 1024 characters are 64 * 1024 bytes in two-byte
    // units. The Oversized frame further down declares one unit more.
    const QString largest(32 * 1024, QLatin1Char('x'));
    // An empty text is still a message and must reach the handler.
    EXPECT_TRUE(send(QString()));
    EXPECT_TRUE(send(largest));
    EXPECT_EQ(received, QStringList({QString(), largest}));
}

TEST_F(InstanceServerTest, SenderRefusesATextAboveTheLimit)
{
    EXPECT_FALSE(send(QString(32 * 1024 + 1, QLatin1Char('x'))));
    EXPECT_TRUE(received.isEmpty());
}

TEST_F(InstanceServerTest, SecondServerUnderTheSameNameFailsAndTheFirstKeepsServing)
{
    InstanceServer second;
    // The socket of a live server must be left in place, unlike the dead one in
    // ADeadSocketIsReplaced.
    EXPECT_FALSE(second.listen(name));
    EXPECT_TRUE(send(QStringLiteral("still here")));
    EXPECT_EQ(received, QStringList{QStringLiteral("still here")});
}

TEST_F(InstanceServerTest, AStalledPeerDoesNotHoldUpTheNext)
{
    std::atomic<bool> release = false;
    std::atomic<bool> connected = false;
    std::thread stalled([&] {
        QLocalSocket socket;
        socket.connectToServer(instanceChannelPath(name));
        connected = socket.waitForConnected(kWaitMs);
        // Two of the four count bytes leave the server unable to tell how long the frame is, while
        // the connection stays open.
        socket.write(header(20).left(2));
        socket.waitForBytesWritten(kWaitMs);
        while (!release)
            QThread::msleep(10);
    });
    // The stalled peer must be connected before the next sender starts, or the test would not show
    // that one gets past the other.
    ASSERT_TRUE(QTest::qWaitFor([&] { return connected.load(); }, kWaitMs));
    EXPECT_TRUE(send(QStringLiteral("next")));
    // The thread loops until this is set, so it has to come before the join.
    release = true;
    stalled.join();
    EXPECT_EQ(received, QStringList{QStringLiteral("next")});
}

struct BadFrame {
    const char* name;
    QByteArray bytes;
};

void PrintTo(const BadFrame& frame, std::ostream* os)
{
    *os << frame.name;
}

// Takes only the parameter interface, because TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class InstanceServerBadFrame : public InstanceServerTest, public ::testing::WithParamInterface<BadFrame> {};

// The server drops the peer without an answer and stays ready for the next sender.
TEST_P(InstanceServerBadFrame, IsDroppedUnanswered)
{
    const QByteArray bytes = GetParam().bytes;
    const QString path = instanceChannelPath(name);
    const bool answered = runBeside<bool>([&] {
        QLocalSocket socket;
        socket.connectToServer(path);
        // A failed connection counts as answered, so the test cannot pass without having sent its
        // frame.
        if (!socket.waitForConnected(kWaitMs))
            return true;
        socket.write(bytes);
        socket.waitForBytesWritten(kWaitMs);
        // The wait also ends with false when the server closes the connection, so a dropped peer
        // need not sit out the whole time limit.
        const bool gotBytes = socket.waitForReadyRead(kWaitMs) && socket.bytesAvailable() > 0;
        return gotBytes;
    });
    EXPECT_FALSE(answered);
    EXPECT_TRUE(received.isEmpty());
    EXPECT_TRUE(send(QStringLiteral("after")));
    EXPECT_EQ(received, QStringList{QStringLiteral("after")});
}

// Oversized declares 65538 bytes but sends 16, so the count alone has to give it away.
// OddByteCount is complete but holds 3 bytes, which cannot be whole two-byte units.
// MoreThanCounted declares 2 bytes and sends 4.
INSTANTIATE_TEST_SUITE_P(
    Frames, InstanceServerBadFrame,
    ::testing::Values(BadFrame{"Oversized", header(64 * 1024 + 2) + QByteArray(16, 'a')},
                      BadFrame{"OddByteCount", header(3) + QByteArray(3, 'a')},
                      BadFrame{"MoreThanCounted", header(2) + QByteArray(4, 'a')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstanceServerTest, AShortFrameIsNotDelivered)
{
    const QString path = instanceChannelPath(name);
    runBeside<bool>([&] {
        QLocalSocket socket;
        socket.connectToServer(path);
        socket.waitForConnected(kWaitMs);
        // Declares 8 bytes, sends 4 and then hangs up, so the frame can never be completed.
        socket.write(header(8) + QByteArray(4, 'a'));
        socket.waitForBytesWritten(kWaitMs);
        socket.disconnectFromServer();
        return true;
    });
    // Waiting for a later message gives the server time to deal with the short frame; the list
    // would show it if it had been delivered.
    EXPECT_TRUE(send(QStringLiteral("after")));
    EXPECT_EQ(received, QStringList{QStringLiteral("after")});
}

TEST(InstanceSend, WithoutServerIsFalse)
{
    EXPECT_FALSE(sendToRunningInstance(channelName(), QStringLiteral("/import x"), kWaitMs));
}

// A socket file that nobody serves any more, as a process that died leaves it.
void leaveDeadSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    // Strictly less, so that a zero byte from the cleared structure still ends the path.
    ASSERT_LT(size_t(encoded.size()), sizeof(address.sun_path));
    std::copy(encoded.cbegin(), encoded.cend(), address.sun_path);
    // Binding creates the socket file and closing the descriptor does not remove it. As listen is
    // never called, connections to it are refused.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
}

TEST(InstanceServerStale, ADeadSocketIsReplaced)
{
    const QString name = channelName();
    leaveDeadSocket(instanceChannelPath(name));
    ASSERT_TRUE(QFileInfo::exists(instanceChannelPath(name)));
    EXPECT_FALSE(sendToRunningInstance(name, QStringLiteral("nobody"), kWaitMs));

    InstanceServer server;
    ASSERT_TRUE(server.listen(name));
    QSignalSpy spy(&server, &InstanceServer::messageReceived);
    EXPECT_TRUE(runBeside<bool>([&] { return sendToRunningInstance(name, QStringLiteral("revived"), kWaitMs); }));
    // The signal may already have come while runBeside served the event loop. A wait sees only new
    // signals, so the count is looked at first.
    ASSERT_TRUE(spy.size() == 1 || spy.wait(kWaitMs));
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("revived"));
}

}  // namespace
}  // namespace qmx

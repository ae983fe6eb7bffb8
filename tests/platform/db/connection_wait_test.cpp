// A statement that waits for the database keeps the window's event loop turning, gives up on a
// lock in words that say what happened, can be cancelled, and after a lock was waited for once
// the later statements of the stretch give up at once.
#include "platform/db/command.h"
#include "platform/db/connection.h"
#include "platform/db/database_error.h"
#include "platform/db/dataset.h"
#include "sqlite_fixture.h"
#include "support/mariadb_server.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace qmx::db {
namespace {

void run(Connection& on, const QString& sql)
{
    Command command(on);
    command.setText(sql);
    command.execute();
}

// Counts the turns of the calling thread's event loop while it lives.
class LoopTurns {
public:
    LoopTurns()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { ++m_turns; });
        m_timer.start(20);
    }
    int turns() const { return m_turns; }

private:
    QTimer m_timer;
    int m_turns = 0;
};

// What a statement raised, and whether it was a time-out.
struct Raised {
    QString message;
    bool timedOut = false;
};

template <typename Work>
Raised raisedBy(Work&& work)
{
    try {
        work();
    } catch (const EStatementTimedOut& e) {
        return {e.message(), true};
    } catch (const EDatabaseError& e) {
        return {e.message(), false};
    }
    return {};
}

// Another program on the same SQLite file, through SQLite itself, holding what it was told to.
class OtherProgram {
public:
    explicit OtherProgram(const QString& path)
    {
        EXPECT_EQ(sqlite3_open(path.toUtf8().constData(), &m_db), SQLITE_OK);
    }
    ~OtherProgram() { sqlite3_close(m_db); }
    void exec(const char* sql) { ASSERT_EQ(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }

private:
    sqlite3* m_db = nullptr;
};

class SqliteWaitTest : public test::SqliteTest {
protected:
    void SetUp() override
    {
        test::SqliteTest::SetUp();
        run(connection, QStringLiteral("CREATE TABLE stock (id INTEGER PRIMARY KEY, qty INTEGER)"));
        run(connection, QStringLiteral("INSERT INTO stock VALUES (1, 5)"));
        connection.setCommandTimeout(1);
    }
};

struct LockCase {
    const char* name;
    // What the other program holds.
    const char* held;
    // What the program then does; it meets the lock.
    std::function<void(Connection&)> step;
};

// The other program's lock: a whole-file EXCLUSIVE, a writer's IMMEDIATE, and a reader's
// SHARED, which lets a write run and stops its COMMIT.
const LockCase kLockCases[] = {
    {"Exclusive", "BEGIN EXCLUSIVE", [](Connection& c) { run(c, QStringLiteral("SELECT qty FROM stock")); }},
    {"Immediate", "BEGIN IMMEDIATE; UPDATE stock SET qty = 6",
     [](Connection& c) { run(c, QStringLiteral("UPDATE stock SET qty = 7")); }},
    {"ReaderAtCommit", "BEGIN; SELECT qty FROM stock",
     [](Connection& c) {
         Transaction transaction(c);
         run(c, QStringLiteral("UPDATE stock SET qty = 8"));
         transaction.commit();
     }},
};

void PrintTo(const LockCase& lock, std::ostream* out)
{
    *out << lock.name;
}

class SqliteLockTest : public SqliteWaitTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(SqliteLockTest, TheLoopTurnsWhileTheStatementWaitsAndTheWaitEndsAsATimeOut)
{
    OtherProgram other(path);
    other.exec(GetParam().held);
    const LoopTurns loop;
    const Raised raised = raisedBy([this] { GetParam().step(connection); });
    EXPECT_TRUE(raised.timedOut) << raised.message.toStdString();
    EXPECT_TRUE(raised.message.contains(QStringLiteral("timed out after 1 second waiting for a lock")))
        << raised.message.toStdString();
    // A one-second wait with a 20 ms timer: the loop turned while the statement waited.
    EXPECT_GE(loop.turns(), 5);
    EXPECT_FALSE(connection.inTransaction());
    // Nothing of it was written.
    other.exec("ROLLBACK");
    Dataset rows(connection);
    rows.setCommandText(QStringLiteral("SELECT qty FROM stock"));
    rows.open();
    EXPECT_EQ(rows.field(0).asInt64(), 5);
}

INSTANTIATE_TEST_SUITE_P(Locks, SqliteLockTest, ::testing::ValuesIn(kLockCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A reader that wants to write while another connection holds the write lock cannot wait: one
// of the two would have to give up first, so SQLite refuses at once, and the words say so.
TEST_F(SqliteWaitTest, AStatementRefusedAtOnceForALockDoesNotSayItWaited)
{
    connection.setCommandTimeout(30);
    Transaction transaction(connection);
    Dataset read(connection);
    read.setCommandText(QStringLiteral("SELECT qty FROM stock"));
    read.open();
    OtherProgram other(path);
    other.exec("BEGIN IMMEDIATE; UPDATE stock SET qty = 6");
    QElapsedTimer clock;
    clock.start();
    const Raised raised = raisedBy([this] { run(connection, QStringLiteral("UPDATE stock SET qty = 7")); });
    EXPECT_TRUE(raised.timedOut) << raised.message.toStdString();
    EXPECT_TRUE(raised.message.contains(QStringLiteral("refused it at once, without waiting")))
        << raised.message.toStdString();
    EXPECT_FALSE(raised.message.contains(QStringLiteral("timed out"))) << raised.message.toStdString();
    EXPECT_LT(clock.elapsed(), 20000);
}

TEST_F(SqliteWaitTest, AfterOneLockTimeOutTheStretchsLaterStatementsGiveUpAtOnce)
{
    connection.waitForLocksOnce(true);
    OtherProgram other(path);
    other.exec("BEGIN EXCLUSIVE");
    const Raised first = raisedBy([this] { run(connection, QStringLiteral("SELECT qty FROM stock")); });
    ASSERT_TRUE(first.timedOut) << first.message.toStdString();

    // The lock is gone, but the stretch has waited once: the later steps are not run at all.
    other.exec("ROLLBACK");
    for (const char* sql : {"UPDATE stock SET qty = 9", "SELECT qty FROM stock"}) {
        const Raised later = raisedBy([&] { run(connection, QString::fromLatin1(sql)); });
        EXPECT_TRUE(later.timedOut) << sql;
        EXPECT_EQ(later.message, QStringLiteral("Not run, as the database gave up earlier in this run: ") + first.message);
    }
    const Raised begin = raisedBy([this] { Transaction transaction(connection); });
    EXPECT_TRUE(begin.timedOut) << begin.message.toStdString();

    // The next stretch waits again.
    connection.waitForLocksOnce(true);
    run(connection, QStringLiteral("UPDATE stock SET qty = 9"));
    Dataset rows(connection);
    rows.setCommandText(QStringLiteral("SELECT qty FROM stock"));
    rows.open();
    EXPECT_EQ(rows.field(0).asInt64(), 9);
}

// The copy of a log line into the database never waits: its refusal is no wait for the lock,
// and the stretch's first statement that may wait still waits.
TEST_F(SqliteWaitTest, AStatementThatNeverWaitsHoldsNothingBackWhenItMeetsALock)
{
    connection.waitForLocksOnce(true);
    OtherProgram other(path);
    other.exec("BEGIN EXCLUSIVE");
    {
        const NoLockWait noWait(connection);
        const Raised refused = raisedBy([this] { run(connection, QStringLiteral("UPDATE stock SET qty = 9")); });
        EXPECT_TRUE(refused.message.startsWith(QStringLiteral("The statement found a lock and did not wait for it")))
            << refused.message.toStdString();
    }
    const Raised waited = raisedBy([this] { run(connection, QStringLiteral("SELECT qty FROM stock")); });
    EXPECT_TRUE(waited.message.startsWith(QStringLiteral("The statement timed out after 1 second waiting for a lock")))
        << waited.message.toStdString();
}

TEST_F(SqliteWaitTest, CancelEndsAStatementWaitingForALock)
{
    connection.setCommandTimeout(60);
    OtherProgram other(path);
    other.exec("BEGIN EXCLUSIVE");
    QTimer::singleShot(200, [this] { connection.interrupt(); });
    QElapsedTimer clock;
    clock.start();
    const Raised raised = raisedBy([this] { run(connection, QStringLiteral("SELECT qty FROM stock")); });
    EXPECT_TRUE(raised.timedOut) << raised.message.toStdString();
    EXPECT_TRUE(raised.message.startsWith(QStringLiteral("The statement was cancelled"))) << raised.message.toStdString();
    EXPECT_LT(clock.elapsed(), 30000);
}

// An event handled during the wait that wants the same connection (a timer's work) is refused
// rather than run in the middle of the statement under way.
TEST_F(SqliteWaitTest, AStatementWantedDuringAnotherOnesWaitIsRefused)
{
    OtherProgram other(path);
    other.exec("BEGIN EXCLUSIVE");
    Raised nested;
    QTimer::singleShot(100, [&] { nested = raisedBy([this] { run(connection, QStringLiteral("SELECT 1")); }); });
    const Raised outer = raisedBy([this] { run(connection, QStringLiteral("SELECT qty FROM stock")); });
    EXPECT_TRUE(outer.timedOut) << outer.message.toStdString();
    EXPECT_FALSE(nested.timedOut);
    EXPECT_TRUE(nested.message.contains(QStringLiteral("still waiting for the database"))) << nested.message.toStdString();
}

class MySqlWaitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QMX_REQUIRE_MARIADB();
        QString error;
        database = qmx::test::MariaDbServer::shared().createDatabase(&error);
        ASSERT_FALSE(database.isEmpty()) << error.toStdString();
        for (Connection* c : {&connection, &other}) {
            c->setConnectionString(qmx::test::MariaDbServer::shared().connectionString(database));
            c->open();
        }
        run(connection, QStringLiteral("CREATE TABLE stock (id INT PRIMARY KEY, qty INT) ENGINE=InnoDB"));
        run(connection, QStringLiteral("INSERT INTO stock VALUES (1, 5)"));
        run(other, QStringLiteral("LOCK TABLES stock WRITE"));
    }
    void TearDown() override
    {
        if (other.isOpen())
            run(other, QStringLiteral("UNLOCK TABLES"));
    }

    QString database;
    Connection other;
    Connection connection;
};

TEST_F(MySqlWaitTest, TheLoopTurnsWhileTheServerHoldsTheStatementAndTheWaitEndsAsATimeOut)
{
    connection.setCommandTimeout(1);
    const LoopTurns loop;
    const Raised raised = raisedBy([this] { run(connection, QStringLiteral("UPDATE stock SET qty = 6")); });
    EXPECT_TRUE(raised.timedOut) << raised.message.toStdString();
    EXPECT_TRUE(raised.message.contains(QStringLiteral("waiting for a lock"))) << raised.message.toStdString();
    EXPECT_GE(loop.turns(), 5);
}

TEST_F(MySqlWaitTest, CancelAsksTheServerToEndTheStatement)
{
    connection.setCommandTimeout(60);
    QTimer::singleShot(300, [this] { connection.interrupt(); });
    QElapsedTimer clock;
    clock.start();
    const Raised raised = raisedBy([this] { run(connection, QStringLiteral("UPDATE stock SET qty = 6")); });
    EXPECT_TRUE(raised.timedOut) << raised.message.toStdString();
    EXPECT_TRUE(raised.message.startsWith(QStringLiteral("The statement was cancelled"))) << raised.message.toStdString();
    EXPECT_LT(clock.elapsed(), 30000);
    // The connection serves on.
    run(other, QStringLiteral("UNLOCK TABLES"));
    connection.waitForLocksOnce(false);
    run(connection, QStringLiteral("UPDATE stock SET qty = 7"));
}

}  // namespace
}  // namespace qmx::db

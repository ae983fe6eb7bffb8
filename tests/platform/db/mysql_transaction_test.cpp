// A transaction on MariaDB that the server ends itself: the connection sees it, so a commit does not
// report as written what the server undid.
#include "platform/db/command.h"
#include "platform/db/connection.h"
#include "platform/db/database_error.h"
#include "platform/db/dataset.h"
#include "support/mariadb_server.h"

#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace qmx::db {
namespace {

// A refused statement leaves here as an EDatabaseError, and the test relies on that to learn of
// the deadlock on either connection.
void execute(Connection& on, const QString& sql)
{
    Command command(on);
    command.setText(sql);
    command.execute();
}

// Reads the first column of the first row without asking for the end of the rows, so the query has
// to give at least one row.
qint64 value(Connection& on, const QString& sql)
{
    Dataset rows(on);
    rows.setCommandText(sql);
    rows.open();
    return rows.field(0).asInt64();
}

class MySqlTransactionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QMX_REQUIRE_MARIADB();
        QString error;
        // An empty name means that no database could be made, and the reason is then in the error
        // text.
        database = qmx::test::MariaDbServer::shared().createDatabase(&error);
        ASSERT_FALSE(database.isEmpty()) << error.toStdString();
        connection.setConnectionString(qmx::test::MariaDbServer::shared().connectionString(database));
        connection.open();
        ASSERT_EQ(connection.backend(), Backend::MySQL);
        execute(connection, QStringLiteral("CREATE TABLE gate (id INT PRIMARY KEY, n INT) ENGINE=InnoDB"));
        execute(connection, QStringLiteral("INSERT INTO gate VALUES (1, 0), (2, 0)"));
        execute(connection, QStringLiteral("CREATE TABLE bulk (id INT PRIMARY KEY, n INT) ENGINE=InnoDB"));
        // The rival updates these 200 rows first, so it has far more row changes to undo than the
        // program's single one. InnoDB prefers to end the transaction with fewer changes, which
        // settles who the victim is.
        execute(connection, QStringLiteral("INSERT INTO bulk SELECT seq, 0 FROM seq_1_to_200"));
    }

    QString database;
    Connection connection;
};

// The program's transaction holds gate 1 and asks for gate 2; another, which has written more,
// holds gate 2 and asks for gate 1. The server ends the smaller one, the program's, all of it.
TEST_F(MySqlTransactionTest, ATransactionTheServerEndsAsADeadlockVictimIsSeenAsUndone)
{
    connection.beginTransaction();
    execute(connection, QStringLiteral("UPDATE gate SET n = n + 1 WHERE id = 1"));
    EXPECT_FALSE(connection.transactionLost());

    // Holds this thread back until the rival has locked gate 2. Otherwise the program could take
    // both gates first, and the rival would merely wait, with no deadlock.
    std::promise<void> holdsGateTwo;
    std::future<void> heldGateTwo = holdsGateTwo.get_future();
    QString rivalError;
    std::thread other([this, &holdsGateTwo, &rivalError] {
        // A promise takes its value once; a second set_value would throw out of the thread and end
        // the process.
        bool told = false;
        try {
            Connection rival;
            rival.setConnectionString(qmx::test::MariaDbServer::shared().connectionString(database));
            rival.open();
            rival.beginTransaction();
            execute(rival, QStringLiteral("UPDATE bulk SET n = n + 1"));
            execute(rival, QStringLiteral("UPDATE gate SET n = n + 1 WHERE id = 2"));
            holdsGateTwo.set_value();
            told = true;
            // Whichever of the two asks second closes the circle.
            execute(rival, QStringLiteral("UPDATE gate SET n = n + 1 WHERE id = 1"));
            rival.commitTransaction();
        } catch (const EDatabaseError& e) {
            rivalError = e.message();
        }
        // A rival that failed before it locked gate 2 still has to wake the waiting thread, or the
        // test would hang.
        if (!told)
            holdsGateTwo.set_value();
    });
    heldGateTwo.wait();
    bool refused = false;
    try {
        execute(connection, QStringLiteral("UPDATE gate SET n = n + 1 WHERE id = 2"));
    } catch (const EDatabaseError& e) {
        refused = true;
        EXPECT_TRUE(e.message().contains(QStringLiteral("Deadlock"))) << e.message().toStdString();
    }
    // Joining comes before the assertions, as these may return early and destroying a thread that
    // is still joinable ends the process. It also makes rivalError safe to read here.
    other.join();
    ASSERT_TRUE(rivalError.isEmpty()) << rivalError.toStdString();
    ASSERT_TRUE(refused);

    EXPECT_TRUE(connection.transactionLost());
    try {
        connection.commitTransaction();
        ADD_FAILURE() << "the commit reported the undone transaction as written";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot commit the transaction: the database has rolled it back, so "
                                              "nothing of it was written"));
    }
    EXPECT_FALSE(connection.inTransaction());
    // Only the rival's writes stand.
    EXPECT_EQ(value(connection, QStringLiteral("SELECT n FROM gate WHERE id = 1")), 1);
    // The program's update of this gate was the refused one, so the 1 is the rival's.
    EXPECT_EQ(value(connection, QStringLiteral("SELECT n FROM gate WHERE id = 2")), 1);
}

}  // namespace
}  // namespace qmx::db

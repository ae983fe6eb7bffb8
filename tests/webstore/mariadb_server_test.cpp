/*
 * Checks the MariaDB harness itself: the settings of the shared server, the separation of its
 * databases, and the life of a server started with TCP. The fixture creates a new database for
 * each test and leaves opening connections to the test, under two fixed names that TearDown
 * removes. The last test stands outside the fixture because it starts and stops its own server.
 */
#include "support/mariadb_server.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace qmx::test {
namespace {

// Runs a query on a connection of its own and returns the first column of the first row.
QString firstValue(const QSqlDatabase& db, const QString& sql)
{
    QSqlQuery query(db);
    // A failed query or an empty result comes back as a marked text, so a comparison with an
    // expected value fails and shows the driver's message.
    if (!query.exec(sql) || !query.next())
        return QStringLiteral("<error: %1>").arg(query.lastError().text());
    return query.value(0).toString();
}

class MariaDbServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QMX_REQUIRE_MARIADB();
        QString error;
        database = MariaDbServer::shared().createDatabase(&error);
        ASSERT_FALSE(database.isEmpty()) << error.toStdString();
    }
    void TearDown() override
    {
        // By now the test body's QSqlDatabase and QSqlQuery objects are gone, as Qt requires
        // before a connection is removed. Removing a name that a test did not open does nothing.
        QSqlDatabase::removeDatabase(QStringLiteral("harness_test"));
        QSqlDatabase::removeDatabase(QStringLiteral("harness_test_2"));
    }
    QString database;
};

TEST_F(MariaDbServerTest, SharedServerRunsWithTheSettingsTestsRelyOn)
{
    QSqlDatabase db = MariaDbServer::shared().open(database, QStringLiteral("harness_test"));
    ASSERT_TRUE(db.isOpen()) << db.lastError().text().toStdString();
    // With the value 1 the server stores table names in lower case and compares them without
    // regard to case, which the Product, product and PRODUCT statements below depend on.
    EXPECT_EQ(firstValue(db, QStringLiteral("SELECT @@lower_case_table_names")), QStringLiteral("1"));
    EXPECT_EQ(firstValue(db, QStringLiteral("SELECT @@character_set_server")), QStringLiteral("utf8mb4"));
    EXPECT_EQ(firstValue(db, QStringLiteral("SELECT @@skip_networking")), QStringLiteral("1"));
    EXPECT_FALSE(firstValue(db, QStringLiteral("SELECT @@sql_mode")).contains(QLatin1String("NO_BACKSLASH_ESCAPES")));
    // Backslash escapes work, as the web store's SQL needs.
    EXPECT_EQ(firstValue(db, QStringLiteral("SELECT 'O\\'Brien'")), QStringLiteral("O'Brien"));

    QSqlQuery query(db);
    ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE Product (name VARCHAR(20))"))) << query.lastError().text().toStdString();
    // The emoji takes four bytes in UTF-8, one more than the older three-byte utf8 character set
    // can hold.
    const QString text = QStringLiteral("Caf\u00e9 \U0001F600");
    ASSERT_TRUE(query.exec(QStringLiteral("INSERT INTO product VALUES ('%1')").arg(text)));
    // Table names are case-insensitive and four-byte characters survive.
    EXPECT_EQ(firstValue(db, QStringLiteral("SELECT name FROM PRODUCT")), text);
}

TEST_F(MariaDbServerTest, EachDatabaseIsSeparate)
{
    QString error;
    const QString other = MariaDbServer::shared().createDatabase(&error);
    ASSERT_FALSE(other.isEmpty()) << error.toStdString();
    EXPECT_NE(other, database);

    QSqlDatabase first = MariaDbServer::shared().open(database, QStringLiteral("harness_test"));
    QSqlDatabase second = MariaDbServer::shared().open(other, QStringLiteral("harness_test_2"));
    ASSERT_TRUE(first.isOpen() && second.isOpen());
    QSqlQuery create(first);
    ASSERT_TRUE(create.exec(QStringLiteral("CREATE TABLE only_here (id INT)")));
    // Finding the table through the first connection shows that the listing works, so its absence
    // from the second means separation and not an empty answer.
    EXPECT_TRUE(first.tables().contains(QStringLiteral("only_here")));
    EXPECT_FALSE(second.tables().contains(QStringLiteral("only_here")));
}

TEST(MariaDbServerOwnTest, ServerAskedForTcpListensOnLoopbackAndStopsCleanly)
{
    QMX_REQUIRE_MARIADB();
    // The shared server reports skip_networking as 1, so it cannot serve this test, and stopping
    // it would disturb the others.
    MariaDbServer server(MariaDbServer::Options{true});
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    ASSERT_GT(server.tcpPort(), 0);
    // Taken while the server runs, so the check after stop() does not depend on what socketPath()
    // answers then.
    const QString folder = QFileInfo(server.socketPath()).absolutePath();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("harness_tcp"));
        // The address is spelled out because on Unix the client library takes "localhost" to mean
        // the socket file, which would bypass TCP.
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(server.tcpPort());
        db.setUserName(MariaDbServer::userName());
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        EXPECT_EQ(firstValue(db, QStringLiteral("SELECT @@skip_networking")), QStringLiteral("0"));
        EXPECT_EQ(firstValue(db, QStringLiteral("SELECT @@bind_address")), QStringLiteral("127.0.0.1"));
    }
    // The block above ends the life of db first; removing a connection still in use makes Qt warn.
    QSqlDatabase::removeDatabase(QStringLiteral("harness_tcp"));

    server.stop();
    EXPECT_FALSE(server.isRunning());
    EXPECT_FALSE(QDir(folder).exists());
    QString error;
    // A stopped server has to fail the way SetUp tests for: an empty name, with the reason in
    // error.
    EXPECT_TRUE(server.createDatabase(&error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
}  // namespace qmx::test

// Bad input on the real back ends: a SQLite mirror that cannot be written or that another
// program holds locked, a MariaDB connection killed under the program, a wrong password. Each
// must fail with a log line that names the cause, keep the facade's table cache true to the
// database, lose no row, and leave a later run able to complete.
#include "dao/connection_session.h"
#include "dao/dao_base.h"
#include "dao_test_support.h"
#include "platform/db/connection.h"
#include "platform/db/database_error.h"
#include "support/mariadb_server.h"
#include "support/test_env.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <utility>

namespace qmx {
namespace {

// The program's session on a real connection, which runs a step (a kill, a lock) once, just
// before the first call whose statement holds the trigger; an empty trigger fires before the
// first call of any kind (a table list too).
class InterruptingSession : public SqlSession {
public:
    explicit InterruptingSession(db::Connection& connection) : m_inner(connection) {}

    void interruptBefore(const QString& trigger, std::function<void()> step)
    {
        m_trigger = trigger;
        m_step = std::move(step);
    }
    bool interrupted() const { return m_interrupted; }

    QString connectionString() const override { return m_inner.connectionString(); }
    bool isOpen() const override { return m_inner.isOpen(); }
    int execute(const QString& sql, const db::Parameters& parameters) override
    {
        beforeCall(sql);
        return m_inner.execute(sql, parameters);
    }
    SqlRows open(const QString& sql, const db::Parameters& parameters) override
    {
        beforeCall(sql);
        return m_inner.open(sql, parameters);
    }
    QStringList tableNames() override
    {
        beforeCall(QString());
        return m_inner.tableNames();
    }
    // The connection keeps the fixture's wait of none, so a lock fails a statement at once.
    void setCommandTimeout(int) override {}
    void setSqlSyntax(const db::SqlSyntax& syntax) override { m_inner.setSqlSyntax(syntax); }
    void beginTransaction() override { m_inner.beginTransaction(); }
    void commitTransaction() override { m_inner.commitTransaction(); }
    void rollbackTransaction() override { m_inner.rollbackTransaction(); }

private:
    void beforeCall(const QString& sql)
    {
        if (!m_step || !(m_trigger.isEmpty() || sql.contains(m_trigger)))
            return;
        m_interrupted = true;
        std::exchange(m_step, {})();
    }

    ConnectionSession m_inner;
    QString m_trigger;
    std::function<void()> m_step;
    bool m_interrupted = false;
};

// The names lower-cased, sorted and joined, for comparing table lists readably.
std::string lowerCased(const QStringList& names)
{
    QStringList out;
    for (const QString& name : names)
        out.append(name.toLower());
    out.sort();
    return out.join(QStringLiteral(", ")).toStdString();
}

std::string lines(const QStringList& list)
{
    return list.join(QLatin1Char('\n')).toStdString();
}

// The lines that do not name the cause: a failure must not be put down to something else.
std::string linesWithout(const QStringList& list, const QRegularExpression& cause)
{
    QStringList out;
    for (const QString& line : list) {
        if (!cause.match(line).hasMatch())
            out.append(line);
    }
    return out.join(QLatin1Char('\n')).toStdString();
}

QStringList column(const SqlRows& rows, const QString& name)
{
    QStringList out;
    for (qsizetype i = 0; i < rows.size(); ++i)
        out.append(rows.field(i, name).asString());
    return out;
}

// Test names from the names of the cases.
const auto caseName = [](const auto& info) { return std::string(info.param.name); };

TQuillmartWebOrder webOrder(const QString& number)
{
    TQuillmartWebOrder order;
    order.Number = number;
    order.Date = QDateTime(QDate(2024, 3, 1), QTime(17, 5, 9));
    order.Data = QStringLiteral("<Order source=\"shop\"><Shipping>Post</Shipping></Order>");
    order.SendThankYouEmail = true;
    return order;
}

// What a test keeps of the logs.
struct LogCapture {
    QStringList red() const { return userLog.messages(LogColor::Red); }
    QString everything() const { return userLog.text() + QLatin1Char('\n') + log.text(); }

    test::DebugLogCapture log;
    test::UserLogRecorder userLog;
};

// ---------------------------------------------------------------------------------------------
// SQLite mirror

enum class Obstacle {
    ReadOnlyFile,        // the file may only be read; the program reconnects and SQLite opens it read-only
    ReadOnlyConnection,  // the program reconnects on a connection that may only read
    ExclusiveLock,       // another program holds BEGIN EXCLUSIVE
};

struct SqliteObstacle {
    const char* name;
    Obstacle obstacle;
    const char* cause;  // the database's words
};

void PrintTo(const SqliteObstacle& c, std::ostream* os)
{
    *os << c.name;
}

const SqliteObstacle kReadOnlyFile{"ReadOnlyFile", Obstacle::ReadOnlyFile, "attempt to write a readonly database"};
const SqliteObstacle kReadOnlyConnection{"ReadOnlyConnection", Obstacle::ReadOnlyConnection,
                                         "attempt to write a readonly database"};
const SqliteObstacle kExclusiveLock{"ExclusiveLock", Obstacle::ExclusiveLock, "database is locked"};

// An installed Retail Pro 9 mirror with an order, its thank-you mail and an edited tender, from
// which the web category table has been dropped so that the next installer run has work to do.
// A second connection ("other") reads the file as it is and is the one that locks it.
class SqliteBadInputFixture : public ::testing::Test, public LogCapture {
protected:
    void setUpMirror()
    {
        QString testName = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        testName.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]")), QStringLiteral("_"));
        path = QDir(test::testHome()).filePath(QStringLiteral("bad_input_%1.db").arg(testName));
        QFile::remove(path);
        const QString connectionString = QStringLiteral("Provider=SQLite;Data Source=") + path;
        connection.setConnectionString(connectionString);
        other.setConnectionString(connectionString);
        connect();
        other.open();
        otherSession.execute(QStringLiteral("PRAGMA busy_timeout=0"), {});

        dao = std::make_unique<TQuillSyncDAOBase>(userLog.sink(), log.debugger());
        dao->reconfigure(session);
        ASSERT_EQ(dao->pluginKind(), DAOPluginKind::SQLiteReproV9);
        ASSERT_TRUE(install());
        direct.execute(QStringLiteral("INSERT INTO quillbay_mailertemplates (templatefile) VALUES ('thankyou.xml')"),
                       {});
        ASSERT_TRUE(dao->insertWebOrder(webOrder(QStringLiteral("W-1"))));
        direct.execute(QStringLiteral("UPDATE Tender SET Name='Renamed' WHERE ID=1"), {});
        ASSERT_TRUE(dao->DropTable(QStringLiteral("qmxWebCategory")));
        ASSERT_EQ(lines(red()), "");
        storedBefore = storedRows();
        userLog.lines.clear();
    }

    void TearDown() override
    {
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        dao.reset();
    }

    // As the program connects: with a lock in the way the statements fail at once instead of
    // after the connection's wait for it.
    void connect(bool readOnly = false)
    {
        connection.open();
        direct.execute(QStringLiteral("PRAGMA busy_timeout=0"), {});
        if (readOnly)
            direct.execute(QStringLiteral("PRAGMA query_only=1"), {});
    }

    // The facade is bound again only between statements: binding it again inside one would
    // replace the plugin whose statement is under way.
    void reconnect(bool readOnly = false, bool rebind = true)
    {
        connection.close();
        connect(readOnly);
        if (rebind)
            dao->reconfigure(session);
    }

    void block(Obstacle obstacle, bool betweenStatements = true)
    {
        switch (obstacle) {
        case Obstacle::ReadOnlyFile:
            // What SQLite does with a file it may not write, also where permissions do not
            // stop this process (root in CI): it opens the file read-only.
            QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
            connection.close();
            connection.setConnectionString(connection.connectionString() + QStringLiteral(";Read Only=True"));
            reconnect(false, betweenStatements);
            break;
        case Obstacle::ReadOnlyConnection:
            reconnect(true, betweenStatements);
            break;
        case Obstacle::ExclusiveLock:
            otherSession.execute(QStringLiteral("BEGIN EXCLUSIVE"), {});
            break;
        }
    }

    void release(Obstacle obstacle)
    {
        switch (obstacle) {
        case Obstacle::ReadOnlyFile:
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
            connection.close();
            connection.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + path);
            reconnect();
            break;
        case Obstacle::ReadOnlyConnection:
            reconnect();
            break;
        case Obstacle::ExclusiveLock:
            otherSession.execute(QStringLiteral("ROLLBACK"), {});
            break;
        }
    }

    bool install()
    {
        return dao->CreateSyncDatabaseTables(dao->formatInternalTableName(QStringLiteral("picturedetails"), QString()),
                                             QString(), false, true);
    }

    // The tables in the file, read by the other connection (which can while it holds the lock).
    QStringList tablesInFile()
    {
        QStringList names =
            column(otherSession.open(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"), {}),
                   QStringLiteral("name"));
        names.removeIf([](const QString& name) { return name.startsWith(QLatin1String("sqlite_")); });
        return names;
    }

    QStringList storedRows()
    {
        const SqlRows rows = otherSession.open(QStringLiteral("SELECT 'order ' || Comment AS r FROM Exchange "
                                                              "UNION ALL SELECT 'mail ' || mailweborder || ' ' || "
                                                              "mailtemplate FROM quillbay_mailer "
                                                              "UNION ALL SELECT 'tender ' || ID || ' ' || Name "
                                                              "FROM Tender WHERE ID=1"),
                                               {});
        QStringList out = column(rows, QStringLiteral("r"));
        out.sort();
        return out;
    }

    void expectCacheMatchesFile()
    {
        EXPECT_EQ(lowerCased(dao->TableList()), lowerCased(tablesInFile()));
        EXPECT_EQ(lowerCased(dao->NormalizeTableList()), lowerCased(tablesInFile()));
    }

    QString path;
    db::Connection connection;
    ConnectionSession direct{connection};
    InterruptingSession session{connection};
    db::Connection other;
    ConnectionSession otherSession{other};
    std::unique_ptr<TQuillSyncDAOBase> dao;
    QStringList storedBefore;
};

struct SqliteInstallCase {
    SqliteObstacle obstacle;
    const char* trigger;  // the statement the obstacle arrives before; "" before the first
};

void PrintTo(const SqliteInstallCase& c, std::ostream* os)
{
    *os << c.obstacle.name << " before \"" << c.trigger << '"';
}

class SqliteInstallerBadInput : public SqliteBadInputFixture, public ::testing::WithParamInterface<SqliteInstallCase> {
protected:
    void SetUp() override { setUpMirror(); }
};

// The installer's steps are tolerant: each refused one leaves the database's words in the debug
// log and the next one runs; nothing is lost and a later run completes.
TEST_P(SqliteInstallerBadInput, TheInstallerCarriesOnAndARerunCompletes)
{
    const SqliteInstallCase& c = GetParam();
    session.interruptBefore(QString::fromLatin1(c.trigger), [&] { block(c.obstacle.obstacle, false); });
    dao->reconfigure(session);  // as after every connect

    EXPECT_TRUE(install());
    EXPECT_TRUE(session.interrupted());
    // Red lines only where the database itself cannot be read (its table list, for one).
    EXPECT_EQ(linesWithout(red(), QRegularExpression(QRegularExpression::escape(QLatin1String(c.obstacle.cause)))), "");
    EXPECT_TRUE(log.text().contains(QLatin1String(c.obstacle.cause))) << log.text().toStdString();
    expectCacheMatchesFile();
    EXPECT_FALSE(dao->tableExists(QStringLiteral("qmxWebCategory")));
    EXPECT_EQ(lines(storedRows()), lines(storedBefore));

    release(c.obstacle.obstacle);
    userLog.lines.clear();
    EXPECT_TRUE(install());
    EXPECT_EQ(lines(red()), "");
    expectCacheMatchesFile();
    EXPECT_TRUE(tablesInFile().contains(QStringLiteral("qmxWebCategory")));
    EXPECT_TRUE(dao->tableExists(QStringLiteral("qmxwebcategory")));
    EXPECT_EQ(lines(storedRows()), lines(storedBefore));
}

INSTANTIATE_TEST_SUITE_P(Cases, SqliteInstallerBadInput,
                         ::testing::Values(SqliteInstallCase{kReadOnlyFile, ""},
                                           SqliteInstallCase{kReadOnlyConnection, ""},
                                           SqliteInstallCase{kExclusiveLock, ""},
                                           SqliteInstallCase{kExclusiveLock, "[qmxWebCategory]"}),
                         [](const ::testing::TestParamInfo<SqliteInstallCase>& info) {
                             return std::string(info.param.obstacle.name)
                                 + (*info.param.trigger ? "MidInstaller" : "BeforeTheInstaller");
                         });

class SqliteWriteBadInput : public SqliteBadInputFixture, public ::testing::WithParamInterface<SqliteObstacle> {
protected:
    void SetUp() override { setUpMirror(); }
};

TEST_P(SqliteWriteBadInput, AnOrderAndACacheTableFailLoudlyAndLoseNothing)
{
    const SqliteObstacle& c = GetParam();
    const QRegularExpression cause(QRegularExpression::escape(QLatin1String(c.cause)));
    const QString cacheTable = QStringLiteral("qmx_default_item");
    block(c.obstacle);

    EXPECT_FALSE(dao->insertWebOrder(webOrder(QStringLiteral("W-2"))));
    ASSERT_FALSE(red().isEmpty());
    EXPECT_TRUE(red().last().startsWith(QStringLiteral("SQLiteREPROv9 Plugin: insertWeborder: ")))
        << red().last().toStdString();
    EXPECT_TRUE(cause.match(red().last()).hasMatch()) << red().last().toStdString();

    userLog.lines.clear();
    // Refused as a tolerant step: the cause is in the debug log, the caller reports the table.
    EXPECT_FALSE(dao->CreateCacheTable(cacheTable, QString(), QStringLiteral("IMAGE"), QStringLiteral("Item")));
    EXPECT_EQ(linesWithout(red(), cause), "");
    EXPECT_TRUE(cause.match(log.text()).hasMatch()) << log.text().toStdString();
    EXPECT_FALSE(dao->tableExists(cacheTable));
    expectCacheMatchesFile();
    EXPECT_EQ(lines(storedRows()), lines(storedBefore));

    release(c.obstacle);
    userLog.lines.clear();
    EXPECT_TRUE(dao->insertWebOrder(webOrder(QStringLiteral("W-2"))));
    EXPECT_TRUE(dao->CreateCacheTable(cacheTable, QString(), QStringLiteral("IMAGE"), QStringLiteral("Item")));
    EXPECT_EQ(lines(red()), "");
    EXPECT_TRUE(dao->tableExists(cacheTable));
    expectCacheMatchesFile();
    QStringList expected = storedBefore;
    expected << QStringLiteral("order W-2") << QStringLiteral("mail 2 thankyou.xml");
    expected.sort();
    EXPECT_EQ(lines(storedRows()), lines(expected));
}

class SqliteHalfDoneCacheTable : public SqliteBadInputFixture {
protected:
    void SetUp() override { setUpMirror(); }
};

TEST_F(SqliteHalfDoneCacheTable, ATableLeftWithoutItsPictureColumnIsStillFound)
{
    const QString cacheTable = QStringLiteral("qmx_default_pictures");
    session.interruptBefore(QStringLiteral("ADD PictureStates"), [this] { block(Obstacle::ExclusiveLock); });

    EXPECT_FALSE(dao->CreateCacheTable(cacheTable, QString(), QStringLiteral("IMAGE"), QString()));
    EXPECT_TRUE(session.interrupted());
    EXPECT_EQ(linesWithout(red(), QRegularExpression(QStringLiteral("database is locked"))), "");
    EXPECT_TRUE(tablesInFile().contains(cacheTable));

    release(Obstacle::ExclusiveLock);
    EXPECT_TRUE(dao->tableExists(cacheTable));
    expectCacheMatchesFile();
    userLog.lines.clear();
    EXPECT_TRUE(dao->CreateCacheTable(cacheTable, QString(), QStringLiteral("IMAGE"), QString()));
    EXPECT_EQ(lines(red()), "");
    EXPECT_TRUE(dao->fieldIsInTable(QStringLiteral("PictureStates"), cacheTable));
}

INSTANTIATE_TEST_SUITE_P(Cases, SqliteWriteBadInput,
                         ::testing::Values(kReadOnlyFile, kReadOnlyConnection, kExclusiveLock),
                         caseName);

// ---------------------------------------------------------------------------------------------
// MariaDB

// The stored form of a MySQL connection: database, server, user and the password item.
QString mysqlConnectionString(const QString& database, const QString& user, const QString& passwordItem)
{
    return QStringLiteral("Provider=MSDASQL.1;Extended Properties=\"DRIVER={MySQL ODBC 8.0 Unicode Driver};"
                          "SERVER=localhost;SOCKET=%1;DATABASE=%2;UID=%3;%4\"")
        .arg(test::MariaDbServer::shared().socketPath(), database, user, passwordItem);
}

const QRegularExpression kLostConnection(QStringLiteral("gone away|Lost connection|connection was killed"),
                                         QRegularExpression::CaseInsensitiveOption);

// An Ordorite database of its own (the test names put "ordorite" into its name, and so into
// the connection string that chooses the plugin), reached through the facade as the program
// reaches it, and an administrator's connection of the test's own that kills the program's
// and reads what the server holds.
class OrdoriteBadInputFixture : public ::testing::Test, public LogCapture {
protected:
    void setUpDatabase()
    {
        QString error;
        database = test::MariaDbServer::shared().createDatabase(&error);
        ASSERT_FALSE(database.isEmpty()) << error.toStdString();
        ASSERT_TRUE(database.contains(QStringLiteral("ordorite"))) << database.toStdString();
        adminName = QStringLiteral("bad_input_admin_") + database;
        QSqlDatabase db = test::MariaDbServer::shared().open(database, adminName);
        ASSERT_TRUE(db.isOpen()) << db.lastError().text().toStdString();
        dao = std::make_unique<TQuillSyncDAOBase>(userLog.sink(), log.debugger());
    }

    // An installed database with an order, its thank-you mail and a settings row, from which the
    // photo table has been dropped so that the next installer run has work to do.
    void setUpInstalled()
    {
        setUpDatabase();
        connection.setConnectionString(mysqlConnectionString(database, test::MariaDbServer::userName(),
                                                             QStringLiteral("PWD=")));
        connect();
        dao->reconfigure(session);
        ASSERT_EQ(dao->pluginKind(), DAOPluginKind::Ordorite);
        ASSERT_TRUE(install());
        admin(QStringLiteral("INSERT INTO quillbay_mailertemplates (templatefile) VALUES ('thankyou.xml')"));
        ASSERT_TRUE(dao->insertWebOrder(webOrder(QStringLiteral("W-1"))));
        ASSERT_TRUE(dao->updateSyncProperty(QStringLiteral("key"), QStringLiteral("value")));
        ASSERT_TRUE(dao->DropTable(QStringLiteral("quillmart_productphotos")));
        ASSERT_EQ(lines(red()), "");
        storedBefore = storedRows();
        userLog.lines.clear();
    }

    void TearDown() override
    {
        dao.reset();
        connection.close();
        QSqlDatabase::removeDatabase(adminName);
    }

    void connect()
    {
        connection.open();
        const SqlRows id = direct.open(QStringLiteral("SELECT CONNECTION_ID() AS id"), {});
        connectionId = id.field(0, QStringLiteral("id")).asInt64();
    }

    // As the program does after it finds the link gone.
    void reconnect()
    {
        connection.close();
        connect();
        dao->reconfigure(session);
    }

    bool install()
    {
        return dao->CreateSyncDatabaseTables(QStringLiteral("Cartlane_picturedetails"), QString(), false, false);
    }

    QStringList admin(const QString& sql)
    {
        QSqlQuery query(QSqlDatabase::database(adminName, false));
        EXPECT_TRUE(query.exec(sql)) << sql.toStdString() << ": " << query.lastError().text().toStdString();
        QStringList out;
        while (query.next())
            out.append(query.value(0).toString());
        return out;
    }

    void killTheProgramsConnection()
    {
        admin(QStringLiteral("KILL CONNECTION %1").arg(connectionId));
        // KILL may return before the server has dropped the link.
        const QString stillThere =
            QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID=%1").arg(connectionId);
        const QDeadlineTimer deadline(30'000);
        while (admin(stillThere) != QStringList{QStringLiteral("0")} && !deadline.hasExpired())
            QThread::msleep(5);
    }

    QStringList serverTables()
    {
        return admin(
            QStringLiteral("SELECT table_name FROM information_schema.TABLES WHERE table_schema='%1'").arg(database));
    }

    QStringList storedRows()
    {
        QStringList rows = admin(QStringLiteral("SELECT CONCAT('order ', Comment) FROM Exchange "
                                                "UNION ALL SELECT CONCAT('mail ', e.Comment, ' ', m.mailtemplate) "
                                                "FROM quillbay_mailer m JOIN Exchange e ON e.ID = m.mailweborder "
                                                "UNION ALL SELECT CONCAT('setting ', `key`, '=', value) "
                                                "FROM quillbay_applicationsettings"));
        rows.sort();
        return rows;
    }

    void expectCacheMatchesServer()
    {
        EXPECT_EQ(lowerCased(dao->TableList()), lowerCased(serverTables()));
        EXPECT_EQ(lowerCased(dao->NormalizeTableList()), lowerCased(serverTables()));
    }

    QString database;
    QString adminName;
    db::Connection connection;
    ConnectionSession direct{connection};
    InterruptingSession session{connection};
    qint64 connectionId = 0;
    std::unique_ptr<TQuillSyncDAOBase> dao;
    QStringList storedBefore;
};

struct KillCase {
    const char* name;
    const char* trigger;  // the statement the kill comes before; "" before the first
};

void PrintTo(const KillCase& c, std::ostream* os)
{
    *os << c.name;
}

class OrdoriteKilledInstaller : public OrdoriteBadInputFixture, public ::testing::WithParamInterface<KillCase> {
protected:
    void SetUp() override
    {
        QMX_REQUIRE_MARIADB();
        setUpInstalled();
    }
};

// The installer's steps are tolerant: on a lost connection each leaves the driver's words in the
// debug log; nothing is lost and the run after the reconnect completes.
TEST_P(OrdoriteKilledInstaller, CarriesOnAndARerunAfterReconnectingCompletes)
{
    session.interruptBefore(QString::fromLatin1(GetParam().trigger), [this] { killTheProgramsConnection(); });
    dao->reconfigure(session);

    EXPECT_TRUE(install());
    EXPECT_TRUE(session.interrupted());
    EXPECT_EQ(linesWithout(red(), kLostConnection), "");
    EXPECT_TRUE(kLostConnection.match(log.text()).hasMatch()) << log.text().toStdString();
    expectCacheMatchesServer();
    EXPECT_FALSE(dao->tableExists(QStringLiteral("quillmart_productphotos")));
    EXPECT_FALSE(dao->CreateCacheTable(QStringLiteral("QmxSync_default_item"), QString(), QString(), QString()));
    EXPECT_FALSE(dao->tableExists(QStringLiteral("QmxSync_default_item")));
    expectCacheMatchesServer();
    EXPECT_EQ(lines(storedRows()), lines(storedBefore));

    reconnect();
    userLog.lines.clear();
    EXPECT_TRUE(install());
    EXPECT_TRUE(dao->CreateCacheTable(QStringLiteral("QmxSync_default_item"), QString(), QString(), QString()));
    EXPECT_EQ(lines(red()), "");
    expectCacheMatchesServer();
    EXPECT_TRUE(dao->tableExists(QStringLiteral("Quillmart_ProductPhotos")));
    EXPECT_EQ(lines(storedRows()), lines(storedBefore));
}

INSTANTIATE_TEST_SUITE_P(Cases, OrdoriteKilledInstaller,
                         ::testing::Values(KillCase{"BeforeTheInstaller", ""},
                                           KillCase{"AtTheWebLoginRow", "INSERT IGNORE INTO Cartwire"},
                                           KillCase{"AtTheMissingTable", "CREATE TABLE quillmart_productphotos"}),
                         caseName);

struct KillOrderCase {
    const char* name;
    const char* trigger;
};

void PrintTo(const KillOrderCase& c, std::ostream* os)
{
    *os << c.name;
}

class OrdoriteKilledOrder : public OrdoriteBadInputFixture, public ::testing::WithParamInterface<KillOrderCase> {
protected:
    void SetUp() override
    {
        QMX_REQUIRE_MARIADB();
        setUpInstalled();
    }

    bool inInbox(const QString& number)
    {
        return admin(QStringLiteral("SELECT COUNT(*) FROM Exchange WHERE Comment='%1'").arg(number))
            == QStringList{QStringLiteral("1")};
    }
};

TEST_P(OrdoriteKilledOrder, FailsLoudlyAndTheOrderIsStoredOnceAfterReconnecting)
{
    const KillOrderCase& c = GetParam();
    const TQuillmartWebOrder order = webOrder(QStringLiteral("W-2"));
    session.interruptBefore(QString::fromLatin1(c.trigger), [this] { killTheProgramsConnection(); });
    dao->reconfigure(session);

    EXPECT_FALSE(dao->insertWebOrder(order));
    EXPECT_TRUE(session.interrupted());
    ASSERT_FALSE(red().isEmpty());
    EXPECT_TRUE(red().last().startsWith(QStringLiteral("Ordorite Plugin: insertWeborder: ")))
        << red().last().toStdString();
    EXPECT_TRUE(kLostConnection.match(red().last()).hasMatch()) << red().last().toStdString();
    // Nothing of the order stays, so the next import stores it with its mails.
    EXPECT_FALSE(inInbox(order.Number));
    expectCacheMatchesServer();

    reconnect();
    userLog.lines.clear();
    EXPECT_TRUE(dao->insertWebOrder(order));
    EXPECT_EQ(lines(red()), "");
    QStringList expected = storedBefore;
    expected << QStringLiteral("order W-2") << QStringLiteral("mail W-2 thankyou.xml");
    expected.sort();
    EXPECT_EQ(lines(storedRows()), lines(expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, OrdoriteKilledOrder,
                         ::testing::Values(KillOrderCase{"BeforeTheInboxInsert", "INSERT INTO Exchange"},
                                           KillOrderCase{"BeforeTheThankYouMails", "INSERT INTO quillbay_mailer"}),
                         caseName);

struct PasswordCase {
    const char* name;
    const char* passwordItem;  // as stored in the connection string
    const char* secret;        // the password the server receives
};

void PrintTo(const PasswordCase& c, std::ostream* os)
{
    *os << c.name;
}

const char kRightPassword[] = "Right-Pa55word";

class OrdoriteWrongPassword : public OrdoriteBadInputFixture, public ::testing::WithParamInterface<PasswordCase> {
protected:
    void SetUp() override
    {
        QMX_REQUIRE_MARIADB();
        setUpDatabase();
        user = QStringLiteral("qmx_user_%1").arg(qHash(database), 0, 16);
        admin(QStringLiteral("CREATE USER '%1'@'localhost' IDENTIFIED BY '%2'")
                  .arg(user, QLatin1String(kRightPassword)));
        admin(QStringLiteral("GRANT ALL ON `%1`.* TO '%2'@'localhost'").arg(database, user));
    }

    void TearDown() override
    {
        if (!user.isEmpty())
            admin(QStringLiteral("DROP USER '%1'@'localhost'").arg(user));
        OrdoriteBadInputFixture::TearDown();
    }

    QString user;
};

TEST_P(OrdoriteWrongPassword, GivesAClearErrorThatNeverShowsThePassword)
{
    const PasswordCase& c = GetParam();
    const QString secret = QLatin1String(c.secret);
    connection.setConnectionString(mysqlConnectionString(database, user, QLatin1String(c.passwordItem)));
    try {
        connection.open();
        FAIL() << "the server took a wrong password";
    } catch (const db::EDatabaseError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Access denied for user '%1'").arg(user)))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(database)) << e.message().toStdString();
        EXPECT_FALSE(e.message().contains(secret)) << e.message().toStdString();
        EXPECT_FALSE(QString::fromUtf8(e.what()).contains(secret)) << e.what();
    }

    // The program binds the facade after every connect attempt; nothing runs on no connection.
    dao->reconfigure(session);
    EXPECT_FALSE(install());
    EXPECT_FALSE(red().isEmpty());
    const QRegularExpression notConnected(QStringLiteral("POS database is not connected|connection is not open"));
    EXPECT_EQ(linesWithout(red(), notConnected), "");
    EXPECT_FALSE(everything().contains(secret));

    // With the right password the same string connects, installs and logs no password.
    connection.setConnectionString(
        mysqlConnectionString(database, user, QStringLiteral("PWD=") + QLatin1String(kRightPassword)));
    connection.open();
    dao->reconfigure(session);
    userLog.lines.clear();
    EXPECT_TRUE(install());
    EXPECT_EQ(lines(red()), "");
    EXPECT_FALSE(everything().contains(QLatin1String(kRightPassword)));
    EXPECT_FALSE(everything().contains(secret));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OrdoriteWrongPassword,
    ::testing::Values(PasswordCase{"Plain", "PWD=Wr0ng-Pa55word", "Wr0ng-Pa55word"},
                      PasswordCase{"BracedWithSeparator", "PWD={Wr0ng;Pa55 word}", "Wr0ng;Pa55 word"},
                      PasswordCase{"WithAQuote", "PWD=Wr0ng\"\"Pa55", "Wr0ng\"Pa55"},
                      PasswordCase{"UnclosedBrace", "PWD={Wr0ng-Unclosed", "Wr0ng-Unclosed"},
                      PasswordCase{"PasswordKey", "Password=Wr0ng-LongKey", "Wr0ng-LongKey"}),
    caseName);

}  // namespace
}  // namespace qmx

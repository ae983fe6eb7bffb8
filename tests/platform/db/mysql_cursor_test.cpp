// Forward-only reads on MariaDB go through a server-side cursor, where the client holds a page
// of records and the connection stays free for other statements, or stream from a reader of
// their own; either way every value reads as the buffered read gives it.
#include "platform/db/command.h"
#include "platform/db/connection.h"
#include "platform/db/database_error.h"
#include "platform/db/dataset.h"
#include "platform/db/statement.h"
#include "platform/db/streaming_reader.h"
#include "forward_reads.h"
#include "support/mariadb_server.h"

#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <variant>

namespace qmx::db {
namespace {

class MySqlCursorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QMX_REQUIRE_MARIADB();
        QString error;
        const QString database = qmx::test::MariaDbServer::shared().createDatabase(&error);
        ASSERT_FALSE(database.isEmpty()) << error.toStdString();
        connection.setConnectionString(qmx::test::MariaDbServer::shared().connectionString(database));
        connection.open();
        ASSERT_EQ(connection.backend(), Backend::MySQL);
    }

    void execute(const QString& sql)
    {
        Command command(connection);
        command.setText(sql);
        command.execute();
    }

    // A session variable or status value of the connection.
    static qint64 sessionValue(Connection& on, const QString& show)
    {
        Dataset status(on);
        status.setCommandText(show);
        status.open();
        return status.field(1).asInt64();
    }

    // What the server has sent this session so far.
    qint64 bytesSent() { return sessionValue(connection, QStringLiteral("SHOW SESSION STATUS LIKE 'Bytes_sent'")); }

    // A table of that many rows whose payloads are 150 characters.
    void createRows(int rows)
    {
        execute(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, payload VARCHAR(200))"));
        execute(QStringLiteral("INSERT INTO t SELECT seq, REPEAT('x', 150) FROM seq_1_to_%1").arg(rows));
    }

    Connection connection;
};

// Both forward reads, each on the connection it would be given.
class ForwardReadTest : public MySqlCursorTest, public ::testing::WithParamInterface<CursorLocation> {
protected:
    void SetUp() override
    {
        MySqlCursorTest::SetUp();
        if (GetParam() == CursorLocation::Stream) {
            reader = openStreamingReader(connection);
            ASSERT_TRUE(reader);
        }
    }

    // A forward-only dataset of the statement, open.
    std::unique_ptr<Dataset> openForward(const QString& sql)
    {
        auto rows = std::make_unique<Dataset>(reader ? *reader : connection);
        rows->setCursorLocation(GetParam());
        rows->setCommandText(sql);
        rows->open();
        return rows;
    }

    std::unique_ptr<Connection> reader;
};

TEST_P(ForwardReadTest, TheConnectionWritesTheRowsBeingReadAndTheReadKeepsThemAsTheyWere)
{
    constexpr int kRows = 20000;
    createRows(kRows);

    const qint64 before = bytesSent();
    const std::unique_ptr<Dataset> forward = openForward(QStringLiteral("SELECT id, payload FROM t ORDER BY id"));
    Dataset& rows = *forward;
    if (GetParam() == CursorLocation::Server) {
        // The whole result is some 3 MB; a page is a small part of it.
        EXPECT_LT(bytesSent() - before, qint64(kRows) * 150 / 10);
    }

    int read = 0;
    for (; !rows.eof(); rows.next()) {
        ++read;
        ASSERT_EQ(rows.field(0).asInt64(), read);
        ASSERT_EQ(rows.field(1).asString(), QString(150, QLatin1Char('x'))) << "record " << read;
        if (read == kRows / 2) {
            execute(QStringLiteral("UPDATE t SET payload = 'changed'"));
            execute(QStringLiteral("DELETE FROM t WHERE id > %1").arg(read));
        }
    }
    EXPECT_EQ(read, kRows);
}

// Qt's driver sizes a column when it prepares the statement, before a '?' value is known; a
// column computed from a value is read whole all the same, each value bound as its kind.
TEST_F(MySqlCursorTest, PlacesTakeTheirValuesInOrderAndAComputedColumnReadsWhole)
{
    const QString longText = QString(300, u'y') + QStringLiteral(" \u00e4 ' \\ --");
    for (const CursorLocation location : {CursorLocation::Client, CursorLocation::Server}) {
        Dataset rows(connection);
        rows.setCursorLocation(location);
        rows.setCommandText(QStringLiteral("SELECT CONCAT('x', ?) AS t, ? + 1 AS i, ? * 2 AS d, ? IS NULL AS n"));
        rows.addParameter(longText);
        rows.addParameter(qlonglong(-6));
        rows.addParameter(1.25);
        rows.addParameter(QVariant());
        rows.open();
        ASSERT_FALSE(rows.eof());
        EXPECT_EQ(rows.field(QStringLiteral("t")).asString(), QStringLiteral("x") + longText);
        EXPECT_EQ(rows.field(QStringLiteral("i")).asInt64(), -5);
        EXPECT_DOUBLE_EQ(rows.field(QStringLiteral("d")).asDouble(), 2.5);
        EXPECT_EQ(rows.field(QStringLiteral("n")).asInt64(), 1);
    }
    Dataset missing(connection);
    missing.setCommandText(QStringLiteral("SELECT ? AS a, ? AS b"));
    missing.addParameter(1);
    try {
        missing.open();
        ADD_FAILURE() << "a place without a value was run";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("The statement has 2 places for 1 values")))
            << e.message().toStdString();
    }
}

// A prepared statement runs on the client library's statement, or through Qt's driver for a
// value the former does not bind: either way every value is stored as Qt's driver stores it, and a
// refusal reads as the driver's.
TEST_F(MySqlCursorTest, APreparedStatementStoresEveryValueAsQtsDriverDoes)
{
    const QChar high(char16_t(0xD800));
    const QChar low(char16_t(0xDC00));
    struct Case {
        const char* column;
        QVariant value;
    };
    const QList<Case> cases = {
        {"t", QString()},
        {"t", QStringLiteral("")},
        {"t", QStringLiteral("plain ' \\ --")},
        {"t", QStringLiteral("\u00e9 \u00fc \u20ac \U0001F600")},
        {"t", QString(QChar(0)) + QStringLiteral("after a NUL")},
        {"t", QString(high)},
        {"t", QString(low) + high + QStringLiteral("b")},
        {"t", QString(300, QChar(char16_t(0x4E2D)))},
        {"t", QVariant(QMetaType::fromType<QString>())},
        {"t", QVariant()},
        {"b", QByteArray()},
        {"b", QByteArray("")},
        {"b", QByteArray("\x00\xff\x10" "end", 6)},
        {"i", std::numeric_limits<qint64>::min()},
        {"i", std::numeric_limits<qint64>::max()},
        {"i", std::numeric_limits<int>::min()},
        {"i", std::numeric_limits<uint>::max()},
        {"i", true},
        {"i", false},
        {"u", std::numeric_limits<quint64>::max()},
        {"d", 0.1},
        {"d", -1e300},
        {"w", QDateTime(QDate(2024, 3, 1), QTime(17, 5, 9))},
        {"w", QDate(2024, 3, 8)},
        {"w", QDateTime()},
        {"s", QTime(23, 59, 58)},
    };
    execute(QStringLiteral("CREATE TABLE v (way INT, id INT, t TEXT CHARACTER SET utf8mb4, b BLOB, i BIGINT,"
                           " u BIGINT UNSIGNED, d DOUBLE, w DATETIME, s TIME, PRIMARY KEY (way, id))"));
    std::map<QString, std::unique_ptr<PreparedStatement>> prepared;
    for (qsizetype id = 0; id < cases.size(); ++id) {
        const QString column = QString::fromLatin1(cases[id].column);
        const QString sql = QStringLiteral("INSERT INTO v (way, id, %1) VALUES (?,?,?)").arg(column);
        int rows = 0;
        QString error;
        ASSERT_TRUE(tryExecuteStatement(connection, sql, QVariantList{0, id, cases[id].value}, &rows, &error))
            << error.toStdString();
        std::unique_ptr<PreparedStatement>& statement = prepared[column];
        if (!statement)
            statement = std::make_unique<PreparedStatement>(connection, sql);
        ASSERT_TRUE(statement->tryExecute({1, id, cases[id].value}, &error)) << error.toStdString();
    }
    const auto stored = [this](int way) {
        Dataset rows(connection);
        rows.setCommandText(QStringLiteral("SELECT id, HEX(t), t IS NULL, HEX(b), b IS NULL, i, u, d, w, s FROM v"
                                           " WHERE way = %1 ORDER BY id").arg(way));
        rows.open();
        QStringList out;
        for (; !rows.eof(); rows.next()) {
            QStringList row;
            for (int i = 0; i < rows.fieldCount(); ++i)
                row.append(rows.field(i).isNull() ? QStringLiteral("NULL") : rows.field(i).asString());
            out.append(row.join(u'|'));
        }
        return out;
    };
    const QStringList throughQt = stored(0);
    EXPECT_EQ(throughQt.size(), cases.size());
    EXPECT_EQ(stored(1), throughQt);

    // The same key again: the server's refusal, worded as through Qt's driver.
    const QString again = QStringLiteral("INSERT INTO v (way, id, t) VALUES (?,?,?)");
    int rows = 0;
    QString qtError;
    EXPECT_FALSE(tryExecuteStatement(connection, again, QVariantList{1, 0, QStringLiteral("x")}, &rows, &qtError));
    QString error;
    EXPECT_FALSE(prepared[QStringLiteral("t")]->tryExecute({1, 0, QStringLiteral("x")}, &error));
    EXPECT_EQ(error, qtError);
    EXPECT_FALSE(prepared[QStringLiteral("t")]->timedOut());

    // A statement outliving its connection refuses to run, and says so.
    connection.close();
    error.clear();
    EXPECT_FALSE(prepared[QStringLiteral("t")]->tryExecute({1, 99, QStringLiteral("x")}, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(MySqlCursorTest, AStreamOutwaitsAReaderThatPausesLongerThanTheServersWriteTimeout)
{
    // Far more than the socket holds, so that the server waits on its writes.
    constexpr int kRows = 100000;
    createRows(kRows);
    const qint64 serverWait = sessionValue(connection, QStringLiteral("SHOW GLOBAL VARIABLES LIKE 'net_write_timeout'"));
    execute(QStringLiteral("SET GLOBAL net_write_timeout = 1"));
    const auto restore = qScopeGuard(
        [&] { execute(QStringLiteral("SET GLOBAL net_write_timeout = %1").arg(serverWait)); });
    const std::unique_ptr<Connection> reader = openStreamingReader(connection);
    ASSERT_TRUE(reader);
    EXPECT_EQ(sessionValue(*reader, QStringLiteral("SHOW SESSION VARIABLES LIKE 'net_write_timeout'")),
              connection.settings().readTimeoutSeconds);

    // A reader with the server's own wait, to show that the pause is long enough to matter.
    Connection plain;
    plain.setConnectionString(connection.connectionString());
    plain.open();
    // Reads the table with a pause after the first rows; the rows read, or the error.
    const auto pausedRead = [](Connection& on) -> std::variant<int, QString> {
        try {
            Dataset rows(on);
            rows.setCursorLocation(CursorLocation::Stream);
            rows.setCommandText(QStringLiteral("SELECT id, payload FROM t"));
            rows.open();
            int read = 0;
            for (; !rows.eof(); rows.next()) {
                if (++read == 10)
                    QThread::msleep(2500);
            }
            return read;
        } catch (const EDatabaseError& e) {
            return QString::fromUtf8(e.what());
        }
    };
    EXPECT_TRUE(std::holds_alternative<QString>(pausedRead(plain))) << "the server waited for the plain reader";
    const auto streamed = pausedRead(*reader);
    ASSERT_TRUE(std::holds_alternative<int>(streamed)) << std::get<QString>(streamed).toStdString();
    EXPECT_EQ(std::get<int>(streamed), kRows);
}

TEST_F(MySqlCursorTest, AStreamClosedBeforeItsEndLeavesTheReaderReady)
{
    createRows(5000);
    const std::unique_ptr<Connection> reader = openStreamingReader(connection);
    ASSERT_TRUE(reader);
    Dataset rows(*reader);
    rows.setCursorLocation(CursorLocation::Stream);
    rows.setCommandText(QStringLiteral("SELECT id FROM t ORDER BY id"));
    rows.open();
    rows.next();
    EXPECT_EQ(rows.field(0).asInt64(), 2);
    rows.close();

    rows.setCommandText(QStringLiteral("SELECT COUNT(*) FROM t"));
    rows.open();
    EXPECT_EQ(rows.field(0).asInt64(), 5000);
}

TEST_F(MySqlCursorTest, NoStreamingReaderWhereATableLocksWholeTablesTheAccountHasOneConnectionOrOffMySql)
{
    createRows(10);
    EXPECT_TRUE(openStreamingReader(connection));
    for (const char* engine : {"MyISAM", "Aria"}) {
        execute(QStringLiteral("CREATE TABLE locking (id INT) ENGINE=%1").arg(QLatin1String(engine)));
        EXPECT_FALSE(openStreamingReader(connection)) << engine;
        execute(QStringLiteral("DROP TABLE locking"));
    }
    // A shop's account may be allowed a single connection.
    execute(QStringLiteral("CREATE USER 'till'@'localhost' IDENTIFIED BY 'pw' WITH MAX_USER_CONNECTIONS 1"));
    execute(QStringLiteral("GRANT ALL ON `%1`.* TO 'till'@'localhost'").arg(connection.database().databaseName()));
    const auto dropUser = qScopeGuard([this] { execute(QStringLiteral("DROP USER 'till'@'localhost'")); });
    Connection single;
    single.setConnectionString(
        QString(connection.connectionString()).replace(QStringLiteral("UID=root;PWD="), QStringLiteral("UID=till;PWD=pw")));
    single.open();
    EXPECT_FALSE(openStreamingReader(single));
    EXPECT_EQ(sessionValue(single, QStringLiteral("SHOW SESSION VARIABLES LIKE 'max_user_connections'")), 1);

    // A view has no engine of its own.
    execute(QStringLiteral("CREATE VIEW v AS SELECT id FROM t"));
    EXPECT_TRUE(openStreamingReader(connection));

    QTemporaryDir folder;
    Connection sqlite;
    sqlite.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + folder.filePath(QStringLiteral("pos.db")));
    sqlite.open();
    EXPECT_FALSE(openStreamingReader(sqlite));
}

TEST_P(ForwardReadTest, EveryKindReadsAsTheBufferedReadGivesIt)
{
    execute(QStringLiteral(
        "CREATE TABLE k (flag TINYINT(1), tiny TINYINT, small SMALLINT UNSIGNED, medium MEDIUMINT, plain INT, "
        "wide INT UNSIGNED, big BIGINT, huge BIGINT UNSIGNED, single FLOAT, dbl DOUBLE, amount DECIMAL(12,4), "
        "day DATE, moment DATETIME(3), stamp TIMESTAMP NULL, clock TIME, yr YEAR, code CHAR(3), name VARCHAR(40), "
        "note TEXT, data BLOB, bin VARBINARY(8), bits BIT(8), colour ENUM('red','blue'), flagbit BIT(1)) "
        "DEFAULT CHARSET=utf8mb4"));
    execute(QStringLiteral(
        "INSERT INTO k VALUES (1, -128, 65535, -8388608, -2147483648, 4294967295, -9223372036854775808, "
        "18446744073709551615, 1.1, 0.30000000000000004, -12.3456, '2024-02-29', '1999-12-31 23:59:59.125', "
        "'2024-03-01 17:05:09', '838:59:59', 2024, 'abc', 'Gr\u00fc\u00dfe \u6771\u4eac', REPEAT('long ', 200), "
        "x'00ff80', x'0102', b'10100101', 'blue', b'1')"));
    execute(QStringLiteral("INSERT INTO k VALUES (0, 127, 0, 0, 0, 0, 0, 0, 123456.7, 1e300, 0, '0000-00-00', "
                           "'0000-00-00 00:00:00', NULL, '-01:02:03', 1901, '', '', '', '', '', b'0', 'red', 0)"));
    execute(QStringLiteral("INSERT INTO k () VALUES ()"));

    const QString select = QStringLiteral("SELECT *, 1 AS one, 'lit' AS literal FROM k");
    Dataset buffered(connection);
    buffered.setCommandText(select);
    buffered.open();
    const std::unique_ptr<Dataset> forward = openForward(select);
    // Qt's driver reads a BIT value as the text of its bytes, which no integer reader accepts;
    // a BIT(1), the Boolean of the program's tables, reads alike both ways.
    EXPECT_EQ(test::expectSameRecords(*forward, buffered, {QStringLiteral("bits")}), 3);

    forward->close();
    const std::unique_ptr<Dataset> bitsRead = openForward(QStringLiteral("SELECT bits FROM k"));
    Dataset& bits = *bitsRead;
    EXPECT_EQ(bits.field(0).kind(), FieldKind::Int64);
    EXPECT_EQ(bits.field(0).asInt64(), 0xA5);
    bits.next();
    EXPECT_EQ(bits.field(0).asInt64(), 0);
    bits.next();
    EXPECT_TRUE(bits.field(0).isNull());

    buffered.close();
    buffered.setCommandText(QStringLiteral("SELECT flagbit FROM k"));
    buffered.open();
    EXPECT_EQ(buffered.field(0).kind(), FieldKind::Boolean);
    for (const bool expected : {true, false}) {
        EXPECT_EQ(buffered.field(0).value(), QVariant(expected));
        buffered.next();
    }
    EXPECT_TRUE(buffered.field(0).isNull());
}

TEST_P(ForwardReadTest, AFailingStatementRaisesTheServersMessageWithoutAPasswordItQuotes)
{
    const auto failure = [this](const QString& sql) {
        return test::forwardReadError(reader ? *reader : connection, GetParam(), sql);
    };
    EXPECT_TRUE(failure(QStringLiteral("SELECT missing FROM nowhere")).contains(QLatin1String("nowhere")));
    // The server's "near '...'" quotes the statement from the point it fails.
    const QString quoted = failure(QStringLiteral("SELECT FROM nowhere WHERE note = 'Password=hunter2'"));
    EXPECT_TRUE(quoted.contains(QLatin1String("near"))) << quoted.toStdString();
    EXPECT_FALSE(quoted.contains(QLatin1String("hunter2"))) << quoted.toStdString();
}

// The server writes its words in the connection's character set, UTF-8, whether the statement
// went as text or prepared with its values bound.
TEST_F(MySqlCursorTest, TheServersWordsKeepTheirCharacters)
{
    execute(QStringLiteral("CREATE TABLE names (name VARCHAR(20) PRIMARY KEY) DEFAULT CHARSET=utf8mb4"));
    execute(QStringLiteral("INSERT INTO names VALUES ('M\u00fcller')"));
    const QString duplicate = QStringLiteral("Duplicate entry 'M\u00fcller'");
    try {
        execute(QStringLiteral("INSERT INTO names VALUES ('M\u00fcller')"));
        ADD_FAILURE() << "the second M\u00fcller went in";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.message().contains(duplicate)) << e.message().toStdString();
    }
    PreparedStatement insert(connection, QStringLiteral("INSERT INTO names VALUES (?)"));
    QString error;
    EXPECT_FALSE(insert.tryExecute({QStringLiteral("M\u00fcller")}, &error));
    EXPECT_TRUE(error.contains(duplicate)) << error.toStdString();
}

// A stream whose connection the server ends part way says why.
TEST_F(MySqlCursorTest, AStreamWhoseConnectionIsKilledGivesTheServersReason)
{
    // More than the sockets between server and client hold, so the server is still sending.
    createRows(200000);
    const std::unique_ptr<Connection> reader = openStreamingReader(connection);
    ASSERT_TRUE(reader);
    const qint64 readerId = sessionValue(*reader, QStringLiteral("SELECT 'id', CONNECTION_ID()"));
    Dataset rows(*reader);
    rows.setCursorLocation(CursorLocation::Stream);
    rows.setCommandText(QStringLiteral("SELECT id, payload FROM t ORDER BY id"));
    rows.open();
    execute(QStringLiteral("KILL CONNECTION %1").arg(readerId));
    try {
        while (!rows.eof())
            rows.next();
        ADD_FAILURE() << "the stream read to its end";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot read the next record: ")));
        EXPECT_FALSE(e.message().startsWith(QStringLiteral("Cannot read the next record:  ")))
            << e.message().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Reads, ForwardReadTest, ::testing::Values(CursorLocation::Server, CursorLocation::Stream),
                         [](const ::testing::TestParamInfo<CursorLocation>& info) {
                             return info.param == CursorLocation::Stream ? std::string("Stream")
                                                                         : std::string("ServerCursor");
                         });

}  // namespace
}  // namespace qmx::db

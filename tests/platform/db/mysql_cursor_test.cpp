// Forward-only reads on MariaDB go through a server-side cursor: the client holds a page of
// records, the connection stays free for other statements, and every value reads as the
// buffered read gives it.
#include "platform/db/command.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "support/mariadb_server.h"

#include <gtest/gtest.h>

namespace qmx::db {
namespace {

class MySqlCursorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QMX_REQUIRE_MARIADB();
        QString error;
        const QString database = test::MariaDbServer::shared().createDatabase(&error);
        ASSERT_FALSE(database.isEmpty()) << error.toStdString();
        connection.setConnectionString(test::MariaDbServer::shared().connectionString(database));
        connection.open();
        ASSERT_EQ(connection.backend(), Backend::MySQL);
    }

    void execute(const QString& sql)
    {
        Command command(connection);
        command.setText(sql);
        command.execute();
    }

    // What the server has sent this session so far.
    qint64 bytesSent()
    {
        Dataset status(connection);
        status.setCommandText(QStringLiteral("SHOW SESSION STATUS LIKE 'Bytes_sent'"));
        status.open();
        return status.field(1).asInt64();
    }

    Connection connection;
};

TEST_F(MySqlCursorTest, AForwardReadHoldsAPageAndTheConnectionRunsOtherStatementsMeanwhile)
{
    constexpr int kRows = 20000;
    execute(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, payload VARCHAR(200))"));
    execute(QStringLiteral("INSERT INTO t SELECT seq, REPEAT('x', 150) FROM seq_1_to_%1").arg(kRows));

    const qint64 before = bytesSent();
    Dataset rows(connection);
    rows.setCursorLocation(CursorLocation::Server);
    rows.setCommandText(QStringLiteral("SELECT id, payload FROM t ORDER BY id"));
    rows.open();
    const qint64 atFirstRecord = bytesSent() - before;
    // The whole result is some 3 MB; a page is a small part of it.
    EXPECT_LT(atFirstRecord, qint64(kRows) * 150 / 10);

    int read = 0;
    for (; !rows.eof(); rows.next()) {
        ++read;
        ASSERT_EQ(rows.field(0).asInt64(), read);
        ASSERT_EQ(rows.field(1).asString(), QString(150, QLatin1Char('x'))) << "record " << read;
        if (read == kRows / 2) {
            // The read goes on with the rows as they were when it began.
            execute(QStringLiteral("UPDATE t SET payload = 'changed'"));
            execute(QStringLiteral("DELETE FROM t WHERE id > %1").arg(read));
        }
    }
    EXPECT_EQ(read, kRows);
}

TEST_F(MySqlCursorTest, EveryKindReadsAsTheBufferedReadGivesIt)
{
    execute(QStringLiteral(
        "CREATE TABLE k (flag TINYINT(1), tiny TINYINT, small SMALLINT UNSIGNED, medium MEDIUMINT, plain INT, "
        "wide INT UNSIGNED, big BIGINT, huge BIGINT UNSIGNED, single FLOAT, dbl DOUBLE, amount DECIMAL(12,4), "
        "day DATE, moment DATETIME(3), stamp TIMESTAMP NULL, clock TIME, yr YEAR, code CHAR(3), name VARCHAR(40), "
        "note TEXT, data BLOB, bin VARBINARY(8), bits BIT(8), colour ENUM('red','blue')) DEFAULT CHARSET=utf8mb4"));
    execute(QStringLiteral(
        "INSERT INTO k VALUES (1, -128, 65535, -8388608, -2147483648, 4294967295, -9223372036854775808, "
        "18446744073709551615, 1.1, 0.30000000000000004, -12.3456, '2024-02-29', '1999-12-31 23:59:59.125', "
        "'2024-03-01 17:05:09', '838:59:59', 2024, 'abc', 'Gr\u00fc\u00dfe \u6771\u4eac', REPEAT('long ', 200), "
        "x'00ff80', x'0102', b'10100101', 'blue')"));
    execute(QStringLiteral("INSERT INTO k VALUES (0, 127, 0, 0, 0, 0, 0, 0, 123456.7, 1e300, 0, '0000-00-00', "
                           "'0000-00-00 00:00:00', NULL, '-01:02:03', 1901, '', '', '', '', '', b'0', 'red')"));
    execute(QStringLiteral("INSERT INTO k () VALUES ()"));

    const QString select = QStringLiteral("SELECT *, 1 AS one, 'lit' AS literal FROM k");
    Dataset buffered(connection);
    buffered.setCommandText(select);
    buffered.open();
    Dataset streamed(connection);
    streamed.setCursorLocation(CursorLocation::Server);
    streamed.setCommandText(select);
    streamed.open();
    ASSERT_EQ(streamed.fieldCount(), buffered.fieldCount());
    for (int row = 1; !buffered.eof(); ++row, buffered.next(), streamed.next()) {
        ASSERT_FALSE(streamed.eof());
        for (int i = 0; i < buffered.fieldCount(); ++i) {
            if (buffered.fieldInfo(i).name == QLatin1String("bits"))
                continue;
            const Field want = buffered.field(i);
            const Field got = streamed.field(i);
            const std::string where = "row " + std::to_string(row) + ", column " + want.name().toStdString();
            EXPECT_EQ(got.name(), want.name()) << where;
            EXPECT_EQ(got.kind(), want.kind()) << where;
            EXPECT_EQ(got.size(), want.size()) << where;
            EXPECT_EQ(got.isNull(), want.isNull()) << where;
            EXPECT_EQ(got.asString(), want.asString()) << where;
            EXPECT_EQ(got.readValue(), want.readValue()) << where;
        }
    }
    EXPECT_TRUE(streamed.eof());

    // Qt's driver reads a BIT value as the text of its bytes, which no integer reader accepts.
    Dataset bits(connection);
    bits.setCursorLocation(CursorLocation::Server);
    bits.setCommandText(QStringLiteral("SELECT bits FROM k"));
    bits.open();
    EXPECT_EQ(bits.field(0).kind(), FieldKind::Int64);
    EXPECT_EQ(bits.field(0).asInt64(), 0xA5);
    bits.next();
    EXPECT_EQ(bits.field(0).asInt64(), 0);
    bits.next();
    EXPECT_TRUE(bits.field(0).isNull());
}

TEST_F(MySqlCursorTest, AFailingStatementRaisesTheServersMessage)
{
    Dataset rows(connection);
    rows.setCursorLocation(CursorLocation::Server);
    rows.setCommandText(QStringLiteral("SELECT missing FROM nowhere"));
    try {
        rows.open();
        FAIL() << "the statement ran";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QLatin1String("nowhere")), -1) << e.what();
    }
    EXPECT_FALSE(rows.isOpen());
}

}  // namespace
}  // namespace qmx::db

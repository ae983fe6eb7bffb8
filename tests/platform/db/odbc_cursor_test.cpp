// Statements on ODBC connections run on a statement of their own with the connection's command
// time-out, through real drivers registered in an odbcinst.ini of the test's own: MariaDB's and
// SQLite's drivers for values and rows (neither keeps a query time-out: MariaDB's refuses it,
// SQLite's ignores it), PostgreSQL's for the time-out, which it hands to the server.
#include "platform/db/connection.h"
#include "platform/db/database_error.h"
#include "platform/db/dataset.h"
#include "platform/db/field_kind.h"
#include "platform/db/named_places.h"
#include "platform/db/statement.h"
#include "platform/exception.h"
#include "support/mariadb_server.h"
#include "support/odbc_drivers.h"
#include "support/postgres_server.h"
#include "support/test_env.h"

#include <QDir>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>
#include <optional>

namespace qmx::db {
namespace {

// Driver names that say nothing of MySQL or SQLite, so the strings reach Qt's ODBC driver as
// a shop's DSN-less ODBC string would.
const QString kServerDriver = QStringLiteral("Shop Server ODBC");
const QString kFileDriver = QStringLiteral("Shop File ODBC");
const QString kLockingDriver = QStringLiteral("Shop Lock ODBC");

enum class Engine { MariaDb, SqliteFile };

// Gives the last part of a test's name, such as MariaDb in BoundValuesComeBackAsTheyWent/MariaDb.
// GoogleTest accepts letters, digits and underscores here, and the names must differ.
std::string engineName(const ::testing::TestParamInfo<Engine>& info)
{
    return info.param == Engine::MariaDb ? "MariaDb" : "SqliteFile";
}

// Returns the number of rows the statement touched, which the tests compare with 1 for an insert
// and 0 for an update that matches nothing.
int execute(Connection& connection, const QString& sql, const Parameters& parameters = {})
{
    return executeStatement(connection, sql, parameters);
}

// Each test runs once per engine on an open ODBC connection with an empty table vals. The table's
// columns cover text, a 64-bit integer, a double and a date with time.
class OdbcCursorTest : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override
    {
        QString connectionString;
        if (GetParam() == Engine::MariaDb) {
            QMX_REQUIRE_MARIADB();
            // The answer is empty when the driver could be registered, otherwise it says what is
            // missing. The skip returns from SetUp, so the test body does not run on a connection
            // that was not opened.
            if (const QString missing = qmx::test::registerOdbcDriver(kServerDriver, QStringLiteral("libmaodbc.so"));
                !missing.isEmpty())
                GTEST_SKIP() << missing.toStdString() << " (install the package odbc-mariadb)";
            QString error;
            const QString database = qmx::test::MariaDbServer::shared().createDatabase(&error);
            ASSERT_FALSE(database.isEmpty()) << error.toStdString();
            // The braces let the driver's name hold blanks. Passing the three texts in one call of
            // arg fills the places in one pass, so a percent sign inside a path or name is not
            // taken for a place.
            connectionString = QStringLiteral("DRIVER={%1};SERVER=localhost;SOCKET=%2;DATABASE=%3;UID=root;PWD=")
                                   .arg(kServerDriver, qmx::test::MariaDbServer::shared().socketPath(), database);
        } else {
            if (const QString missing = qmx::test::registerOdbcDriver(kFileDriver, QStringLiteral("libsqlite3odbc.so"));
                !missing.isEmpty())
                GTEST_SKIP() << missing.toStdString() << " (install the package libsqliteodbc)";
            // The running test's name holds a slash before the engine, which would read as a
            // folder. With the slash replaced, the file is for example
            // odbc_LongValuesComeBackWholeBesideShortOnes_SqliteFile.sqlite, one for each test.
            const QString path = QDir(qmx::test::testHome()).filePath(QStringLiteral("odbc_%1.sqlite").arg(
                QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()).replace('/', '_')));
            // A file left by an earlier run would still hold the table vals, and CREATE TABLE
            // below would fail.
            QFile::remove(path);
            connectionString = QStringLiteral("DRIVER={%1};Database=%2").arg(kFileDriver, path);
        }
        connection.setConnectionString(connectionString);
        connection.open();
        // The tests would prove nothing about ODBC if the connection string were taken to another
        // backend, so this stops them at once.
        ASSERT_EQ(connection.backend(), Backend::Odbc);
        execute(connection, QStringLiteral("CREATE TABLE vals (id INTEGER PRIMARY KEY, txt VARCHAR(200), "
                                           "num BIGINT, ratio DOUBLE PRECISION, at DATETIME)"));
    }

    Connection connection;
};

// The values are variants so that each can be null. The id is a plain number because the tests
// also reckon with it: its parity picks the way of binding, and it serves as a day of the month.
struct Row {
    int id;
    QVariant txt;
    QVariant num;
    QVariant ratio;
};

// Rows 3 and 6 carry a null text in two forms, a null QString and an empty QVariant, while row 5
// has an empty text that is not null. The number in row 1 is 2^53 + 1, which a double cannot hold:
// a detour through one would give 9007199254740992.
const QList<Row>& rows()
{
    static const QList<Row> cases{
        {1, QStringLiteral("O'Brien said \"hi\"; -- no comment [x] `y`"), qint64(9007199254740993), 2.5},
        {2, QStringLiteral("Müller – 東京 😀"), qint64(-42), -0.125},
        {3, QString(), QVariant(), QVariant()},
        {6, QVariant(), qint64(7), QVariant()},
        {4, QStringLiteral("a:b :notaplace ?"), qint64(0), 1e300},
        {5, QStringLiteral(""), qint64(1), 0.0},
    };
    return cases;
}

TEST_P(OdbcCursorTest, BoundValuesComeBackAsTheyWent)
{
    // Whole seconds, since a plain DATETIME column of MariaDB keeps no fractions and the value is
    // compared exactly.
    const QDateTime at(QDate(2026, 12, 17), QTime(10, 11, 12));
    // Named places (commands of the plugins) and '?' places (a block of rows).
    PreparedStatement positional(connection, QStringLiteral("INSERT INTO vals (id, txt, num, ratio, at) VALUES (?, ?, ?, ?, ?)"));
    for (const Row& row : rows()) {
        // Odd ids 1, 3 and 5 go by name, even ids 2, 6 and 4 through the one prepared statement.
        // Both ways therefore meet a null text, and the prepared statement is run again after a
        // row with nulls.
        if (row.id % 2 == 1) {
            Parameters parameters;
            parameters.set(QStringLiteral("id"), row.id);
            parameters.set(QStringLiteral("txt"), row.txt);
            parameters.set(QStringLiteral("num"), row.num);
            parameters.set(QStringLiteral("ratio"), row.ratio);
            parameters.set(QStringLiteral("at"), at);
            EXPECT_EQ(execute(connection, QStringLiteral("INSERT INTO vals (id, txt, num, ratio, at) "
                                                         "VALUES (:id, :txt, :num, :ratio, :at)"),
                              parameters),
                      1);
        } else {
            QString error;
            ASSERT_TRUE(positional.tryExecute({row.id, row.txt, row.num, row.ratio, at}, &error)) << error.toStdString();
        }
    }
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.id);
        Dataset dataset(connection);
        dataset.setCommandText(QStringLiteral("SELECT txt, num, ratio, at FROM vals WHERE id = ?"));
        dataset.addParameter(row.id);
        dataset.open();
        ASSERT_FALSE(dataset.eof());
        // A null text is NULL, as Qt's drivers bind it; an empty one is empty.
        EXPECT_EQ(dataset.field(0).isNull(), row.txt.toString().isNull());
        // Qt holds a null string equal to an empty one, so this line alone would not tell row 3
        // from row 5; the check of isNull above does.
        EXPECT_EQ(dataset.field(0).asString(), row.txt.toString());
        EXPECT_EQ(dataset.field(1).isNull(), row.num.isNull());
        // For a null number toLongLong gives 0, so a NULL field has to read as 0 too and not
        // raise. The same holds for the double below.
        EXPECT_EQ(dataset.field(1).asInt64(), row.num.toLongLong());
        EXPECT_EQ(dataset.field(2).isNull(), row.ratio.isNull());
        EXPECT_DOUBLE_EQ(dataset.field(2).asDouble(), row.ratio.toDouble());
        EXPECT_EQ(dataset.field(3).asDateTime(), at);
    }
    // A text that holds a place's name is a value, never part of the statement.
    Dataset named(connection);
    named.setCommandText(QStringLiteral("SELECT id FROM vals WHERE txt = :txt"));
    // This text has an apostrophe, double quotes, a semicolon and two dashes. Finding exactly row
    // 1 by it shows that the comparison gets the text unchanged.
    named.setParameter(QStringLiteral("txt"), rows().at(0).txt);
    named.open();
    ASSERT_FALSE(named.eof());
    EXPECT_EQ(named.field(0).asInt32(), 1);
    named.next();
    EXPECT_TRUE(named.eof());
    // The highest id is 6, so no row matches: that is a count of 0 and not an error.
    EXPECT_EQ(execute(connection, QStringLiteral("UPDATE vals SET num = num + 1 WHERE id > 100")), 0);
}

// Reads the same SELECT through Dataset and through a plain QSqlQuery, then compares columns and
// values. Qt's own reading is the yardstick, so the test holds no expected types of its own.
TEST_P(OdbcCursorTest, RowsReadAsQtsDriverReadsThem)
{
    for (const Row& row : rows()) {
        Parameters parameters;
        // The values follow the order of the table's columns, as the INSERT names none. The id is
        // the day, so row 6 gets 6 January 2026 at 23:59:58; ids must stay within 1 to 31.
        for (const QVariant& value : {QVariant(row.id), row.txt, row.num, row.ratio,
                                      QVariant(QDateTime(QDate(2026, 1, row.id), QTime(23, 59, 58)))})
            parameters.add(value);
        execute(connection, QStringLiteral("INSERT INTO vals VALUES (?, ?, ?, ?, ?)"), parameters);
    }
    // The last column is an expression and not a stored column, so its kind has to come from what
    // the driver reports for the result.
    const QString select = QStringLiteral("SELECT id, txt, num, ratio, at, id * 2 AS twice FROM vals ORDER BY id");
    for (CursorLocation location : {CursorLocation::Client, CursorLocation::Server}) {
        Dataset dataset(connection);
        dataset.setCommandText(select);
        dataset.setCursorLocation(location);
        dataset.open();
        // Runs on the same connection while the dataset is still open, so the two results are read
        // side by side.
        QSqlQuery query(connection.database());
        // Has to be set before exec to take effect for this result.
        query.setForwardOnly(true);
        ASSERT_TRUE(query.exec(select)) << driverMessage(query.lastError()).toStdString();
        const QSqlRecord columns = query.record();
        ASSERT_EQ(dataset.fieldCount(), columns.count());
        QList<FieldInfo> qtFields;
        for (int i = 0; i < columns.count(); ++i) {
            const QSqlField field = columns.field(i);
            // A length of 0 or less says nothing about the size, so it becomes -1, the value the
            // dataset is expected to give; a length of 200 stays 200.
            qtFields.append({field.name(), kindOfDriverField(Backend::Odbc, field), field.length() > 0 ? field.length() : -1});
            EXPECT_EQ(dataset.fieldInfo(i).name, qtFields[i].name);
            EXPECT_EQ(dataset.fieldInfo(i).kind, qtFields[i].kind) << qtFields[i].name.toStdString();
            EXPECT_EQ(dataset.fieldInfo(i).size, qtFields[i].size) << qtFields[i].name.toStdString();
        }
        int read = 0;
        // Both readers move on together. A dataset that ends early is caught by the assertion
        // inside, one that has rows left over by the check of eof after the loop.
        for (; query.next(); dataset.next(), ++read) {
            ASSERT_FALSE(dataset.eof());
            for (int i = 0; i < columns.count(); ++i) {
                // Qt's raw value goes through Field with the same column description, so both
                // sides are converted by the same rules. Comparing the raw variant could fail on
                // its type alone.
                const Field qt(qtFields[i], query.value(i));
                EXPECT_EQ(dataset.field(i).isNull(), qt.isNull()) << read << " " << qtFields[i].name.toStdString();
                EXPECT_EQ(dataset.field(i).value(), qt.value()) << read << " " << qtFields[i].name.toStdString();
            }
        }
        EXPECT_TRUE(dataset.eof());
        // Without the count, two readers that both gave no rows would pass.
        EXPECT_EQ(read, rows().size());
    }
}

// A statement tried without raising gives its refusal as its answer, as through Qt's drivers: the
// caller says what went wrong, nothing is announced beside it.
TEST_P(OdbcCursorTest, ARefusalOfAStatementTriedWithoutRaisingIsItsAnswerAlone)
{
    execute(connection, QStringLiteral("CREATE TABLE keyed (id INTEGER PRIMARY KEY)"));
    // This row makes both attempts below break the primary key, as they insert 1 again.
    execute(connection, QStringLiteral("INSERT INTO keyed VALUES (1)"));
    QStringList announced;
    // The notifier writes into a local list by reference, so it must be removed before the test
    // ends. Nothing between here and the removal may return early.
    const int notifier = addExceptionNotifier([&](const QmxException& e) { announced.append(e.message()); });
    int rows = 0;
    QString tried;
    // The two attempts take different paths: this one prepares and runs in a single call, the
    // other runs a statement prepared beforehand. Each hands its refusal back through its own
    // text.
    const bool triedOk =
        tryExecuteStatement(connection, QStringLiteral("INSERT INTO keyed VALUES (?)"), {1}, &rows, &tried);
    PreparedStatement insert(connection, QStringLiteral("INSERT INTO keyed VALUES (?)"));
    QString prepared;
    const bool preparedOk = insert.tryExecute({1}, &prepared);
    // Removed ahead of the checks, so that what they do cannot add to the list.
    removeExceptionNotifier(notifier);
    EXPECT_FALSE(triedOk);
    EXPECT_FALSE(tried.isEmpty());
    EXPECT_FALSE(preparedOk);
    EXPECT_FALSE(prepared.isEmpty());
    EXPECT_TRUE(announced.isEmpty()) << announced.join(QLatin1Char('\n')).toStdString();
}

TEST_P(OdbcCursorTest, LongValuesComeBackWholeBesideShortOnes)
{
    // Longer than one read of the driver, so a value comes in pieces; a short value follows a long
    // one in the same row, and rows follow rows.
    execute(connection, QStringLiteral("CREATE TABLE longs (id INTEGER PRIMARY KEY, a TEXT, b TEXT)"));
    // That is 9000 + 12000 + 3 = 21003 characters, and 30003 bytes in UTF-8, where each ü takes
    // two. Characters of both widths show up a piece that is joined by the wrong count. The ending
    // "end" shows a value that was cut short.
    const QString longText = QString(9000, QChar(u'\u00FC')) + QString(12000, QLatin1Char('x')) + QStringLiteral("end");
    // The three rows put the long value before a short one, after a short one and after a NULL, so
    // a length or null mark left over from the neighbouring column would show. The doubled text is
    // 60006 bytes, still under the 65535 bytes that MariaDB's TEXT holds.
    const QList<QPair<QString, QString>> values{{longText, QStringLiteral("short")},
                                                {QStringLiteral("short"), longText + longText},
                                                {QString(), longText}};
    for (qsizetype i = 0; i < values.size(); ++i) {
        int rows = 0;
        QString error;
        ASSERT_TRUE(tryExecuteStatement(connection, QStringLiteral("INSERT INTO longs (id, a, b) VALUES (?, ?, ?)"),
                                        {int(i), values[i].first, values[i].second}, &rows, &error))
            << error.toStdString();
    }
    Dataset dataset(connection);
    dataset.setCommandText(QStringLiteral("SELECT a, b FROM longs ORDER BY id"));
    dataset.open();
    // The rows were inserted with ids 0, 1 and 2 in the order of the list, and the query sorts by
    // id, so the two run in step.
    for (const auto& [a, b] : values) {
        ASSERT_FALSE(dataset.eof());
        EXPECT_EQ(dataset.field(0).isNull(), a.isNull());
        EXPECT_EQ(dataset.field(0).asString(), a);
        EXPECT_EQ(dataset.field(1).asString(), b);
        dataset.next();
    }
    EXPECT_TRUE(dataset.eof());
}

TEST_P(OdbcCursorTest, RefusedStatementNamesTheDriversReason)
{
    try {
        execute(connection, QStringLiteral("INSERT INTO missing_table VALUES (1)"));
        FAIL() << "no error";
    } catch (const EDatabaseError& e) {
        // Drivers differ in when they look up the table, at preparing or at running, so either
        // opening will do.
        EXPECT_TRUE(e.message().startsWith(QLatin1String("Cannot run the statement: ")) ||
                    e.message().startsWith(QLatin1String("Cannot prepare the statement: ")))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QLatin1String("missing_table"))) << e.message().toStdString();
        // The message has to quote the statement in full at its end, so that a reader sees which
        // one was refused.
        EXPECT_TRUE(e.message().endsWith(QLatin1String("(statement: INSERT INTO missing_table VALUES (1))")))
            << e.message().toStdString();
    }
}

// Runs each TEST_P above once for each engine. Where one driver is not installed, that engine's
// tests are skipped and the other's still run.
INSTANTIATE_TEST_SUITE_P(Drivers, OdbcCursorTest, ::testing::Values(Engine::MariaDb, Engine::SqliteFile), engineName);

// MySQL's reading of comments and names, beside SQL Server's (the default).
const SqlSyntax kMySqlReading{.bracketedNames = false,
                              .backtickNames = true,
                              .hashComments = true,
                              .dashCommentNeedsBlank = true,
                              .nestedBlockComments = false,
                              .executableComments = true};

// Tests the rewriting on texts alone, with no database. Each text is read by one of two sets of
// rules, as the same characters can be code in one and a comment or a name in the other.
TEST(OdbcNamedPlaces, BecomeQuestionMarksInTheStatementsCodeOnly)
{
    // Pairs a statement with the text the driver should get and the names of its places. The names
    // keep their colon, stand in the order of the question marks and repeat when a place does: :a,
    // :b_1, :a for three marks. The values can then be bound by position.
    struct Case {
        const char* sql;
        bool mySql;
        const char* positional;
        QStringList names;
    };
    const Case cases[] = {
        {"UPDATE t SET a=:a, b = :b_1 WHERE c=:a", false, "UPDATE t SET a=?, b = ? WHERE c=?", {":a", ":b_1", ":a"}},
        {"SELECT 'it'':x' , :y", false, "SELECT 'it'':x' , ?", {":y"}},
        {"SELECT a::int, :b", false, "SELECT a::int, ?", {":b"}},
        {"SELECT [x:y]]z], \":w\" FROM t", false, "SELECT [x:y]]z], \":w\" FROM t", {}},
        {"SELECT `:z`, \":w\" FROM t", true, "SELECT `:z`, \":w\" FROM t", {}},
        {"SELECT ':' || :Name", false, "SELECT ':' || ?", {":Name"}},
        // Comments hold no places, an apostrophe in one opens nothing, and the driver gets none:
        // a blank, or the line feed that ended a line comment, stands for each.
        {"SELECT a -- the item's code\nFROM t WHERE c = :Code", false, "SELECT a \nFROM t WHERE c = ?", {":Code"}},
        {"SELECT a FROM t WHERE c = :Code /* was :Other */", false, "SELECT a FROM t WHERE c = ?  ", {":Code"}},
        {"SELECT a FROM t /* x /* :In */ :Out */ WHERE c = :Code", false, "SELECT a FROM t   WHERE c = ?",
         {":Code"}},
        {"SELECT a FROM t # it's :Gone\nWHERE c = :Code", true, "SELECT a FROM t \nWHERE c = ?", {":Code"}},
        {"SELECT a/**/FROM t", false, "SELECT a FROM t", {}},
        // By MySQL's rules "--" begins a comment only before a blank, comments do not nest, and
        // the text of "/*!" is run.
        {"SELECT 5 --:Code", true, "SELECT 5 --?", {":Code"}},
        {"SELECT 5 --:Code", false, "SELECT 5  ", {}},
        {"SELECT 1 /* /* */ , :Code", true, "SELECT 1   , ?", {":Code"}},
        {"SELECT 1 /*!50000 + 1 */, :Code", true, "SELECT 1 /*!50000 + 1 */, ?", {":Code"}},
    };
    for (const Case& c : cases) {
        // The rules decide the result: "SELECT 5 --:Code" gives "--?" and the name :Code by
        // MySQL's, as no blank follows the dashes. By the default rules the rest is a comment, and
        // one blank takes its place.
        const PositionalText text = positionalText(QString::fromUtf8(c.sql), c.mySql ? kMySqlReading : SqlSyntax());
        EXPECT_EQ(text.sql, QString::fromUtf8(c.positional)) << c.sql;
        EXPECT_EQ(text.names, c.names) << c.sql;
    }
    // A quote or comment left open is refused, never read on as if it were closed.
    for (const char* open : {"SELECT 'a :b", "SELECT [a :b", "SELECT 'it''s :b", "SELECT 1 /* :b", "SELECT /* /* */ :b"}) {
        try {
            positionalText(QString::fromUtf8(open), SqlSyntax());
            ADD_FAILURE() << open;
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.message().startsWith(QLatin1String("The statement leaves a "))) << e.message().toStdString();
        }
    }
    // A place without a value has to raise. Were :b bound as NULL instead, a misspelt name would
    // run unnoticed.
    Parameters missing;
    missing.set(QStringLiteral("a"), 1);
    EXPECT_THROW(placeValues(positionalText(QStringLiteral("SELECT :a, :b"), SqlSyntax()), missing), EDatabaseError);
}

// A statement that waits for a lock another session holds gives up after the command time-out.
class OdbcTimeoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const QString missing = qmx::test::PostgresServer::missingProgramsReason(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        if (const QString missing = qmx::test::registerOdbcDriver(kLockingDriver, QStringLiteral("psqlodbcw.so"));
            !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString() << " (install the package odbc-postgresql)";
        qmx::test::PostgresServer& server = qmx::test::PostgresServer::shared();
        ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
        const QString connectionString = QStringLiteral("DRIVER={%1};Servername=%2;Database=%3;UID=%4")
                                             .arg(kLockingDriver, server.socketFolder(), server.databaseName(),
                                                  server.userName());
        // The lock must be held by another session, as a session does not wait for its own locks;
        // hence two connections with the same string.
        for (Connection* c : {&connection, &holder}) {
            c->setConnectionString(connectionString);
            c->open();
            ASSERT_EQ(c->backend(), Backend::Odbc);
        }
        // Set on the waiting connection alone; the texts checked in the test name these 2 seconds.
        connection.setCommandTimeout(2);
        // The table lives in the shared server's own database and not in one made for this test,
        // so one left from before has to go.
        execute(connection, QStringLiteral("DROP TABLE IF EXISTS stock"));
        execute(connection, QStringLiteral("CREATE TABLE stock (id INTEGER PRIMARY KEY, qty INTEGER)"));
        // The table and its row must be in place before the holder takes its lock, since these
        // statements would otherwise wait for it themselves.
        execute(connection, QStringLiteral("INSERT INTO stock VALUES (1, 5)"));
        // Without a time-out the statement would wait for ever; the holder lets go after 20 s,
        // so such a statement ends, without an error.
        execute(holder, QStringLiteral("SET idle_in_transaction_session_timeout = '20s'"));
        // PostgreSQL keeps a table lock until the transaction ends and refuses LOCK TABLE outside
        // one, so the transaction has to come first.
        holder.beginTransaction();
        // This is the one lock mode that also blocks a plain SELECT, which the dataset case below
        // needs; a weaker one would let it read.
        execute(holder, QStringLiteral("LOCK TABLE stock IN ACCESS EXCLUSIVE MODE"));
    }

    // Runs after a skipped SetUp as well, when the holder may not have been opened, so that is
    // asked first. Rolling back frees the table.
    void TearDown() override
    {
        if (holder.isOpen() && holder.inTransaction())
            holder.rollbackTransaction();
    }

    Connection connection;
    Connection holder;
};

TEST_F(OdbcTimeoutTest, StatementWaitingForALockTimesOut)
{
    // Lists the ways in which a statement can reach the driver, so a path that leaves out the
    // time-out shows by name. Each waits about 2 seconds, together some 6, well within the
    // holder's 20.
    const std::vector<std::pair<const char*, std::function<void()>>> statements{
        {"command", [&] { execute(connection, QStringLiteral("UPDATE stock SET qty = :qty"), [] {
             // Built by a lambda that is called on the spot, as the named parameter has to be set
             // before the call.
             Parameters p;
             p.set(QStringLiteral("qty"), 4);
             return p;
         }()); }},
        {"dataset", [&] {
             Dataset dataset(connection);
             dataset.setCommandText(QStringLiteral("SELECT qty FROM stock"));
             dataset.open();
         }},
        {"prepared statement", [&] {
             PreparedStatement insert(connection, QStringLiteral("INSERT INTO stock VALUES (?, ?)"));
             QString error;
             // tryExecute gives its refusal as text, so it is raised here and the loop below can
             // check the three cases in the same way.
             if (!insert.tryExecute({2, 1}, &error))
                 throw EDatabaseError(error);
         }},
    };
    // The holder keeps its lock through the whole loop, so every case meets it. The cases share
    // one connection, which must therefore still be usable after a time-out.
    for (const auto& [name, run] : statements) {
        SCOPED_TRACE(name);
        try {
            run();
            ADD_FAILURE() << "the statement ran";
        } catch (const EDatabaseError& e) {
            // The words come from the program's own time-out message. A refusal for another
            // reason, such as a lost connection, would not match.
            EXPECT_TRUE(e.message().contains(QLatin1String("timed out after 2 seconds"))) << e.message().toStdString();
        }
    }
}

}  // namespace
}  // namespace qmx::db

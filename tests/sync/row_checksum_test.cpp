// Row texts are built from each back end's cursor straight into UTF-8: they must read every value
// byte for byte as the field's readers read it, which is how row texts were built before, on
// every back end and for every kind of column.
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/statement.h"
#include "support/mariadb_server.h"
#include "support/odbc_drivers.h"
#include "support/test_env.h"
#include "sync/cell_text.h"
#include "sync/remote_statements.h"
#include "sync/row_checksum.h"
#include "sync/statement_block.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <gtest/gtest.h>
#include <limits>
#include <optional>

namespace qmx {
namespace {

// The value picks the connection that RowTextBothWays::SetUp opens, so each test body runs
// unchanged against a native connection and one made through an ODBC driver string. The number of
// the enumerator also ends up in the SQLite file name, which keeps the files of SQLite (0) and
// OdbcSQLite (2) apart.
enum class Engine { SQLite, MariaDb, OdbcSQLite, OdbcMariaDb };

// GoogleTest appends this to the test name, so the names must be unique and hold only letters,
// digits or underscores. The switch has no default, which lets a compiler warn about an enumerator
// that was added without a name.
std::string engineName(const ::testing::TestParamInfo<Engine>& info)
{
    switch (info.param) {
    case Engine::SQLite:
        return "SQLite";
    case Engine::MariaDb:
        return "MariaDb";
    case Engine::OdbcSQLite:
        return "OdbcSQLite";
    case Engine::OdbcMariaDb:
        break;
    }
    // OdbcMariaDb breaks out of the switch to here, so the function returns a value on every path.
    return "OdbcMariaDb";
}

// Decides, for the native and the ODBC variant alike, which column types the table gets, whether
// it has a charset clause and whether the four ill-typed rows are added.
bool onSqlite(Engine engine)
{
    return engine == Engine::SQLite || engine == Engine::OdbcSQLite;
}

// A column and its declared type on SQLite and on MariaDB.
struct Column {
    // Goes into CREATE TABLE and into the INSERT column list, so both follow the order of
    // kColumns.
    const char* name;
    // SQLite takes the type only as a preference for how to store a value, which is why a column
    // can still hold a value of another type.
    const char* sqlite;
    const char* mariadb;
};

// The order is a contract: id must stay first, because SetUp numbers the rows itself and the tests
// read field 0 as the key. A new column needs a value at the same position in each row, or the
// INSERT binds too few parameters or shifts them.
const Column kColumns[] = {
    {"id", "integer", "INT"},
    {"big", "bigint", "BIGINT"},
    {"small", "smallint", "SMALLINT"},
    {"flag", "boolean", "BOOLEAN"},
    {"ratio", "double", "DOUBLE"},
    {"amount", "decimal(12,4)", "DECIMAL(12,4)"},
    {"price", "money", "DECIMAL(19,4)"},
    {"made", "datetime", "DATETIME(3)"},
    {"day", "date", "DATE"},
    {"at", "time", "TIME"},
    {"name", "varchar(100)", "VARCHAR(100)"},
    {"note", "text", "TEXT"},
    {"data", "blob", "BLOB"},
    {"bit", "bit", "BIT(1)"},
    {"ubig", "bigint unsigned", "BIGINT UNSIGNED"},
};

// The values of one row after its id, in the order of kColumns.
using Values = QVariantList;

// Declared ahead because rows() calls it before its definition.
QList<Values> flaggedRows();

// The rows with the BIT column, which holds what the BOOLEAN column holds.
QList<Values> rows()
{
    // flaggedRows() gives 13 values a row and the table needs 14 after the id, since the bit
    // column is missing there.
    QList<Values> rows = flaggedRows();
    // Index 2 is flag, and index 12 lies just behind data (11), so the copy lands in bit and the
    // old value 12 moves on to ubig. Moving a column in front of these positions means changing
    // both numbers.
    for (Values& values : rows)
        values.insert(12, values[2]);
    return rows;
}

// Each row holds 13 values for big to data and then ubig, without bit. The rows lean on edges: a
// row of nulls only, the limits of 64-bit integers, doubles that need many digits or an exponent,
// the first and last dates, control characters, byte order marks, quotes and backslashes.
QList<Values> flaggedRows()
{
    const QVariant null;
    // The 123 milliseconds survive on MariaDB only because the column is declared DATETIME(3).
    const QDateTime madeAt(QDate(1999, 12, 31), QTime(23, 59, 59, 123));
    // 0.1 + 0.2 is 0.30000000000000004 and shows up a text cut to fewer than 17 digits; 5e-324 is
    // the smallest positive double. The ubig values are texts because 18446744073709551615 is
    // 2^64-1 and 9223372036854775808 is one more than a qint64 can hold. The first blob, 01 80 ff
    // 09 7a, is not valid UTF-8 and is given with its length.
    return {
        {null, null, null, null, null, null, null, null, null, null, null, null, null},
        {std::numeric_limits<qint64>::max(), -32768, true, 0.1 + 0.2, 12.3456, 12.3456, madeAt, QDate(2024, 2, 29),
         QTime(23, 59, 59), QStringLiteral("tab\there"), QStringLiteral("line\r\nbreak\\r"),
         QByteArray("\x01\x80\xff\tz", 5), QStringLiteral("18446744073709551615")},
        {std::numeric_limits<qint64>::min(), 0, false, -0.0, -0.0001, 0.00005,
         QDateTime(QDate(2024, 2, 29), QTime(0, 0)), QDate(1900, 1, 1), QTime(0, 0), QStringLiteral("ctl\x01\x1f\x7f end"),
         QStringLiteral("Gr\u00fc\u00dfe \u2013 \u6771\u4eac \U0001F600"), QByteArray(""), QStringLiteral("0")},
        {qint64(0), 1, true, 1e20, 0.0, 99999999.9999, QDateTime(QDate(1970, 1, 1), QTime(0, 0)), QDate(2038, 1, 19),
         QTime(12, 0), QStringLiteral(""), QStringLiteral("  spaces  "), QByteArray("Gr\xc3\xbc\xc3\x9f"),
         QStringLiteral("9223372036854775808")},
        {qint64(1) << 32, 7, null, 123456789.123456789, 1234567.5, -1.23455,
         QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59)), QDate(9999, 12, 31), null,
         QStringLiteral("\ufeffmark first"), QStringLiteral("\ufffeswapped"), QByteArray("\xef\xbb\xbfmarked"),
         QStringLiteral("1")},
        {qint64(-1), -1, false, 1234567890123445.0, -99999999.9999, 1e-4, QDateTime(QDate(1000, 1, 1), QTime(0, 0, 1)),
         QDate(1000, 1, 1), QTime(1, 2, 3), QStringLiteral("a\rb\nc\td"), QStringLiteral("\t"),
         QByteArray("\r\n", 2), null},
        {qint64(42), 12, true, 1e-5, 0.5, 5e-5, null, null, null, QStringLiteral("x"), null, null, null},
        {qint64(43), 13, false, 1.5e-7, 1.0, 0.0, null, null, null, QStringLiteral("y"), null, null, null},
        {qint64(44), 14, true, 1e15, 0.1, 1.0, null, null, null, null, null, null, null},
        {qint64(45), 15, false, 999999999999999.0, 2.5, 123.45675, null, null, null, null, null, null, null},
        {qint64(46), 16, true, 5e-324, 0.0001, -0.00005, null, null, null, null, null, null, null},
        {qint64(47), 17, false, -1.7976931348623157e308, 3.0, 1e6, null, null, null, null, null, null, null},
        {qint64(48), 18, true, 2.0, 4.0, 2.0, null, null, null, QStringLiteral(" 'O''Neil' \\ "),
         QStringLiteral("\x01\\'\t"), QByteArray(" '\\' "), null},
    };
}

// GoogleTest makes a new fixture object for each test and engine, so SetUp builds the table again
// each time and no test sees rows left by another.
class RowTextBothWays : public ::testing::TestWithParam<Engine> {
protected:
    // Works in a fixed order: get an empty database, connect, create vals, insert the common rows,
    // then add the SQLite-only ones. A failed assertion or a skip returns from here at once, and
    // GoogleTest then doesn't run the test body.
    void SetUp() override
    {
        const Engine engine = GetParam();
        const QString path = QDir(test::testHome()).filePath(QStringLiteral("row_text_%1.sqlite").arg(int(engine)));
        // The tests of one engine share this path, and a file left by an earlier one would make
        // CREATE TABLE vals fail.
        QFile::remove(path);
        QString database;
        if (!onSqlite(engine)) {
            QMX_REQUIRE_MARIADB();
            QString error;
            database = test::MariaDbServer::shared().createDatabase(&error);
            ASSERT_FALSE(database.isEmpty()) << error.toStdString();
        }
        const QString socket = onSqlite(engine) ? QString() : test::MariaDbServer::shared().socketPath();
        QString connectionString;
        // Only the connection string differs between the engines; everything after the switch goes
        // through the same db calls.
        switch (engine) {
        case Engine::SQLite:
            connectionString = QStringLiteral("Provider=SQLite;Data Source=") + path;
            break;
        case Engine::MariaDb:
            connectionString = QStringLiteral("Provider=MSDASQL.1;Extended Properties=\"DRIVER={MySQL ODBC 8.0 Unicode "
                                              "Driver};SERVER=localhost;SOCKET=%1;DATABASE=%2;UID=root;PWD=\"")
                                   .arg(socket, database);
            break;
        case Engine::OdbcSQLite:
            // A non-empty result is the reason the driver could not be registered, and it skips
            // the test rather than failing it on a machine without the library.
            if (const QString missing = test::registerOdbcDriver(QStringLiteral("Row File ODBC"),
                                                                 QStringLiteral("libsqlite3odbc.so"));
                !missing.isEmpty())
                GTEST_SKIP() << missing.toStdString();
            connectionString = QStringLiteral("DRIVER={Row File ODBC};Database=") + path;
            break;
        case Engine::OdbcMariaDb:
            if (const QString missing =
                    test::registerOdbcDriver(QStringLiteral("Row Server ODBC"), QStringLiteral("libmaodbc.so"));
                !missing.isEmpty())
                GTEST_SKIP() << missing.toStdString();
            connectionString = QStringLiteral("DRIVER={Row Server ODBC};SERVER=localhost;SOCKET=%1;DATABASE=%2;UID=root;"
                                              "PWD=")
                                   .arg(socket, database);
            break;
        }
        connection.setConnectionString(connectionString);
        connection.open();

        QStringList columns;
        QStringList names;
        for (const Column& column : kColumns) {
            columns.append(QStringLiteral("%1 %2").arg(QLatin1String(column.name),
                                                       QLatin1String(onSqlite(engine) ? column.sqlite : column.mariadb)));
            names.append(QLatin1String(column.name));
        }
        // utf8mb4 is needed for the emoji U+1F600, which takes four bytes in UTF-8; MariaDB's
        // three-byte utf8 can't store it.
        const QString charset = onSqlite(engine) ? QString() : QStringLiteral(" DEFAULT CHARSET=utf8mb4");
        db::executeStatement(connection, QStringLiteral("CREATE TABLE vals (%1)%2").arg(columns.join(u','), charset), {});
        // One question mark per name, so 15 columns give 15 placeholders, filled by position.
        const QString insert = QStringLiteral("INSERT INTO vals (%1) VALUES (%2)")
                                   .arg(names.join(u','), QStringList(names.size(), QStringLiteral("?")).join(u','));
        // Ids count from 1 in the order of rows(), so record 2 in a failure message is the second
        // row of flaggedRows().
        int id = 0;
        for (const Values& values : rows()) {
            db::Parameters parameters;
            parameters.add(++id);
            for (const QVariant& value : values)
                parameters.add(value);
            db::executeStatement(connection, insert, parameters);
        }
        // These rows carry the ids 100 to 103 and so sort behind the common ones. They leave out
        // note, bit and ubig, which stay NULL. Among the values are 9.9e18, beyond the 64-bit
        // integer range, and 1e400, which no finite double can hold.
        if (onSqlite(engine)) {
            // SQLite keeps whatever it is given: texts in number and date columns, numbers in
            // date columns, dates it cannot read.
            db::executeStatement(
                connection,
                QStringLiteral("INSERT INTO vals (id, big, small, flag, ratio, amount, price, made, day, at, name, data) "
                               "VALUES (100, '12', ' 7 ', 'yes', 'abc', '1.5', 'x', '2024-01-02T03:04:05', "
                               "' 2024-01-02', 'noon', 12, 2.5), "
                               "(101, 'abc', 2.7, 'maybe', x'41', '', 3, 20240102, '2024-13-01', 3, 2.5, x'ff'), "
                               "(102, 3.0, 1e30, 0.0, 7, 8, 9, '2024-02-30 10:00', '0000-01-01', 1, x'c3bc', 'txt'), "
                               "(103, 9.9e18, -1, 2, 1e400, -1e400, 1, '99999-01-01', '2024-01-02 x', '', -0.0, 1e20)"),
                {});
        }
    }

    // The row text as the field's readers give it: each listed value through rowValueText, its
    // tabs stripped, tab-separated, then the suffix, as UTF-8; the values that could not be read
    // are told to `unreadable`.
    static QByteArray readersRowText(const db::Dataset& dataset, const QString& suffix, QStringList& unreadable)
    {
        QString text;
        // The tab is added before the value is read, so a value that throws leaves an empty place:
        // 1, an unreadable value and 3 give "1", two tabs, "3". The columns behind it keep their
        // position.
        for (int column = 0; column < dataset.fieldCount() - 1; ++column) {
            if (column > 0)
                text += QLatin1Char('\t');
            try {
                text += StripTab(rowValueText(dataset.fieldRef(column)));
            } catch (const std::exception& e) {
                // Has the same "name: message" form as the callback in the test, so the two lists
                // can be compared directly.
                unreadable.append(dataset.fieldInfo(column).name + QStringLiteral(": ") + QString::fromUtf8(e.what()));
            }
        }
        // No byte order mark is asked for, so one in the result can only come from the data, as in
        // the row whose name starts with U+FEFF.
        QStringEncoder utf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
        return utf8.encode(text + suffix);
    }

    // Opened by SetUp and used by the datasets, which are locals of the test bodies and are
    // therefore destroyed before it.
    db::Connection connection;
};

TEST_P(RowTextBothWays, EveryValueReadsAsTheFieldsReadersReadIt)
{
    const QString suffix = QStringLiteral("\t1");
    // Both cursor locations are run over the same rows, since each may hand out its values in
    // another form. The location is set before open().
    for (const db::CursorLocation location : {db::CursorLocation::Server, db::CursorLocation::Client}) {
        db::Dataset dataset(connection);
        dataset.setCursorLocation(location);
        dataset.setCommandText(QStringLiteral("SELECT vals.*, NULL AS Checksum FROM vals ORDER BY id"));
        dataset.open();
        QStringList unreadable;
        // The callback gathers the values that rowText could not read. It refers to `unreadable`,
        // which therefore has to be declared first.
        RowChecksums checksums(dataset, 2, suffix, QString(), [&](const QString& column, const QString& message) {
            unreadable.append(column + QStringLiteral(": ") + message);
        });
        int records = 0;
        for (; !dataset.eof(); dataset.next()) {
            ++records;
            const QString id = dataset.field(0).asString();
            QStringList expectedUnreadable;
            const QByteArray expected = readersRowText(dataset, suffix, expectedUnreadable);
            // Drops what the checksum() call of the previous record may have reported, so the list
            // compared below comes from rowText alone. For the same reason that comparison stands
            // before the next checksum() call.
            unreadable.clear();
            const QByteArray text = checksums.rowText(dataset).toByteArray();
            // Compared as hex, so that a difference in control characters or invalid UTF-8 is
            // visible: "A" and a tab print as "41 09".
            EXPECT_EQ(text.toHex(' ').toStdString(), expected.toHex(' ').toStdString())
                << "record " << id.toStdString() << ": " << expected.toStdString();
            EXPECT_EQ(unreadable, expectedUnreadable) << "record " << id.toStdString();
            // The checksum has to be the MD5 of the very same bytes, suffix included, as 32
            // uppercase hex digits. This also holds for records with unreadable values, whose
            // places are empty.
            EXPECT_EQ(checksums.checksum(dataset),
                      QString::fromLatin1(QCryptographicHash::hash(expected, QCryptographicHash::Md5).toHex().toUpper()))
                << "record " << id.toStdString();
        }
        // Without the count an empty result would pass, since the loop would compare nothing.
        // There are 13 common rows, so 17 records are expected on SQLite and 13 on MariaDB.
        EXPECT_EQ(records, rows().size() + (onSqlite(GetParam()) ? 4 : 0));
    }
}

// A statement's column text is read from the cell in the same way: FieldToString's text byte for
// byte (NULL as its kind's empty value, texts with their tabs and line breaks), and a value the
// field's readers refuse is left to them.
TEST_P(RowTextBothWays, EveryColumnTextOfAStatementReadsAsFieldToStringReadsIt)
{
    QStringEncoder utf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    for (const db::CursorLocation location : {db::CursorLocation::Server, db::CursorLocation::Client}) {
        db::Dataset dataset(connection);
        dataset.setCursorLocation(location);
        dataset.setCommandText(QStringLiteral("SELECT vals.* FROM vals ORDER BY id"));
        dataset.open();
        int fromCells = 0;
        for (; !dataset.eof(); dataset.next()) {
            const QString id = dataset.field(0).asString();
            for (int column = 0; column < dataset.fieldCount(); ++column) {
                // Stays empty when the readers throw, which keeps a refused value apart from one
                // whose text is empty.
                std::optional<QString> expected;
                try {
                    expected = FieldToString(dataset.fieldRef(column));
                } catch (const std::exception&) {
                }
                // The text starts out filled to show that appendCellText appends and doesn't
                // overwrite. For the value "x" the result must be "beforex".
                std::string text("before");
                const bool fromCell = appendCellText(text, dataset.fieldInfo(column).kind, dataset.cell(column), utf8,
                                                     CellTextForm::Statement);
                const std::string where = "record " + id.toStdString() + ", " + dataset.fieldInfo(column).name.toStdString();
                // A cell that isn't taken must leave the text as it was, with no half-written
                // value, so that a caller can still append the text from the field's readers.
                if (!fromCell) {
                    EXPECT_EQ(text, "before") << where;
                    continue;
                }
                ++fromCells;
                // Has to stop the test here, because `expected` is dereferenced right below.
                ASSERT_TRUE(expected) << where << ": the cell gave a text the field's readers refuse";
                EXPECT_EQ(QByteArray::fromStdString(text).toHex(' ').toStdString(),
                          ("before" + expected->toUtf8()).toHex(' ').toStdString())
                    << where << ": " << expected->toStdString();
            }
        }
        // A forward cursor hands out nearly every value as it is.
        if (location == db::CursorLocation::Server) {
            // Guards against a pass in which appendCellText declines nearly everything and little
            // is compared. With 15 columns and 13 rows the limit is 195 / 2 = 97, so at least 98
            // cells must be taken. The client cursor has no such minimum.
            EXPECT_GT(fromCells, dataset.fieldCount() * rows().size() / 2);
        }
    }
}

// A statement quotes each column as ParseFieldData quotes FieldToString's text of it, whether the
// text comes from the cell or through the field's readers, in the INSERT, the UPDATE and the WHERE
// of the key; a record with a column the readers refuse builds nothing.
TEST_P(RowTextBothWays, EveryStatementQuotesItsColumnsAsParseFieldDataQuotesFieldToString)
{
    const QString table = QStringLiteral("vals");
    for (const db::CursorLocation location : {db::CursorLocation::Server, db::CursorLocation::Client}) {
        db::Dataset dataset(connection);
        dataset.setCursorLocation(location);
        dataset.setCommandText(QStringLiteral("SELECT vals.*, NULL AS Checksum FROM vals ORDER BY id"));
        dataset.open();
        QStringList debugStatus;
        const RemoteStatementBuilder builder({}, false, [&](const QString& line) { debugStatus.append(line); });
        int built = 0;
        for (; !dataset.eof(); dataset.next()) {
            const QString id = dataset.field(0).asString();
            QStringList names;
            QStringList literals;
            // Once a column fails, `literals` is shorter than `names` and their indexes no longer
            // match, so nothing below may pair them up unless this is still true.
            bool readable = true;
            for (int column = 0; column < dataset.fieldCount() - 1; ++column) {
                names.append(dataset.fieldInfo(column).name);
                try {
                    literals.append(builder.ParseFieldData(dataset, table, FieldToString(dataset.fieldRef(column)),
                                                           names.last()));
                } catch (const std::exception&) {
                    readable = false;
                }
            }
            QStringList assignments;
            // Starts at 1 because id is the key: it belongs in the WHERE and not among the
            // assignments of the UPDATE.
            for (qsizetype i = 1; readable && i < names.size(); ++i)
                assignments.append(names.at(i) + QLatin1Char('=') + literals.at(i));
            // Builds one statement for the current record, with a fresh cache and fresh output
            // strings so that the INSERT and the UPDATE can't affect each other. A refusal becomes
            // nullopt, which is compared with `readable`.
            const auto statement = [&](TSyncRecordUpdateType type, NewRecordGuard guard) {
                CacheChange cache;
                QString remote;
                QString doubtGuard;
                const bool ok = builder.BuildQueries(type, dataset, {}, TsyncCallbackType::tableSyncAddUpdate, 2,
                                                     QStringLiteral("sum"), QStringLiteral("id"), guard, table, cache,
                                                     remote, doubtGuard);
                return ok ? std::optional<std::pair<QString, QString>>({remote, doubtGuard}) : std::nullopt;
            };
            const auto inserted = statement(TSyncRecordUpdateType::syncNew, NewRecordGuard::InDoubt);
            const auto updated = statement(TSyncRecordUpdateType::syncModified, NewRecordGuard::None);
            // debugStatus isn't cleared between records, so the message shows the builder's lines
            // for this cursor up to the current record.
            const std::string where = "record " + id.toStdString() + ": " + debugStatus.join(u'\n').toStdString();
            // Must be an ASSERT: behind the `readable` check both results are dereferenced, which
            // needs them to hold a value.
            ASSERT_EQ(inserted.has_value(), readable) << where;
            ASSERT_EQ(updated.has_value(), readable) << where;
            if (!readable)
                continue;
            ++built;
            // Both texts go into a single arg() call, which fills the places in one pass. Chained
            // calls would search the inserted names and literals for place markers again.
            EXPECT_EQ(inserted->first, QStringLiteral("INSERT INTO vals (%1) VALUES (%2)")
                                           .arg(names.join(u','), literals.join(u',')))
                << where;
            // With NewRecordGuard::InDoubt the INSERT comes with a DELETE of the same key, whose
            // literal must be quoted exactly as in the INSERT.
            EXPECT_EQ(inserted->second, QStringLiteral("DELETE FROM vals WHERE id=") + literals.first()) << where;
            EXPECT_EQ(updated->first, QStringLiteral("UPDATE vals SET %1 WHERE id=%2")
                                          .arg(assignments.join(u','), literals.first()))
                << where;
        }
        // Keeps the test from passing when nearly every record is refused: 13 / 2 is 6, so at
        // least 7 records must have been built and compared.
        EXPECT_GT(built, rows().size() / 2) << debugStatus.join(u'\n').toStdString();
    }
}

// Runs the three tests once per engine, twelve in total, with engineName giving the last part of
// each name.
INSTANTIATE_TEST_SUITE_P(Backends, RowTextBothWays,
                         ::testing::Values(Engine::SQLite, Engine::MariaDb, Engine::OdbcSQLite, Engine::OdbcMariaDb),
                         engineName);

}  // namespace
}  // namespace qmx

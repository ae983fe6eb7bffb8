/*
 * Exercises reading, writing and transactions against a real SQLite database through the fixture's
 * connection. Most tests create a table with execute, then read it through a Dataset, either
 * buffered (the client cursor) or walking forward (the server cursor), and compare kinds, values
 * and errors. Commands and prepared statements are checked by counting what they stored with SQL
 * of its own, so that a fault in writing is not hidden by a matching one in reading. The last test
 * stands apart from the fixture and makes its own connections to see what a failed open reports.
 */
#include "platform/db/database_error.h"
#include "platform/db/statement.h"
#include "platform/exception.h"
#include "platform/qt_printers.h"
#include "forward_reads.h"
#include "sqlite_fixture.h"

#include <QFileInfo>

namespace qmx::db::test {
namespace {

using DbDataset = SqliteTest;

// One column of every kind, declared as the mirror's tables declare them.
const QString kAllKinds = QStringLiteral(
    "CREATE TABLE kinds ([ID] INTEGER PRIMARY KEY, small smallint, big bigint, flag [bit], amount DOUBLE, price MONEY,"
    " exact decimal(8,2), day DATE, clock TIME, stamp [datetime], name [nvarchar] (50), note TEXT, picture BLOB)");

// The first row gives each column a value and the second only its key, so one dataset shows both
// the typed reads and what each column gives for NULL.
TEST_F(DbDataset, ReadsEveryKindByItsDeclaredTypeIncludingNulls)
{
    execute(kAllKinds);
    execute(QStringLiteral("INSERT INTO kinds VALUES (1, -7, 9007199254740993, 1, 2.5, 19.99, 12.25, '2024-03-01',"
                           " '17:05:09', '2024-03-01 17:05:09', 'Tea', 'long text', x'00ff10')"));
    execute(QStringLiteral("INSERT INTO kinds (ID) VALUES (2)"));

    Dataset dataset(connection);
    dataset.setCommandText(QStringLiteral("SELECT * FROM kinds ORDER BY ID"));
    dataset.open();

    // The kinds follow the declared types and not the stored values: INTEGER gives Int32 and
    // bigint Int64, though SQLite stores both the same way. Brackets around a type name, as in
    // [bit], must not hide it.
    const QList<std::pair<QString, FieldKind>> expected = {
        {QStringLiteral("ID"), FieldKind::Int32},       {QStringLiteral("small"), FieldKind::Int16},
        {QStringLiteral("big"), FieldKind::Int64},      {QStringLiteral("flag"), FieldKind::Boolean},
        {QStringLiteral("amount"), FieldKind::Float},   {QStringLiteral("price"), FieldKind::Currency},
        {QStringLiteral("exact"), FieldKind::Bcd},      {QStringLiteral("day"), FieldKind::Date},
        {QStringLiteral("clock"), FieldKind::Time},     {QStringLiteral("stamp"), FieldKind::DateTime},
        {QStringLiteral("name"), FieldKind::Text},      {QStringLiteral("note"), FieldKind::Text},
        {QStringLiteral("picture"), FieldKind::Blob},
    };
    // This has to stop the test on a mismatch, because the loop below uses the dataset's count to
    // index the expected list.
    ASSERT_EQ(dataset.fieldCount(), expected.size());
    for (int i = 0; i < dataset.fieldCount(); ++i) {
        EXPECT_EQ(dataset.fieldInfo(i).name, expected.at(i).first);
        EXPECT_EQ(dataset.fieldInfo(i).kind, expected.at(i).second) << expected.at(i).first.toStdString();
    }
    // Column 10 is name, whose size comes from the (50) of its declaration.
    EXPECT_EQ(dataset.fieldInfo(10).size, 50);

    ASSERT_FALSE(dataset.eof());
    EXPECT_EQ(dataset.field(QStringLiteral("small")).asInt32(), -7);
    // The value is 2^53 + 1, which a double cannot hold, so a read that passed through one would
    // give 9007199254740992. The upper-case name shows that columns are found without regard to
    // case.
    EXPECT_EQ(dataset.field(QStringLiteral("BIG")).asInt64(), Q_INT64_C(9007199254740993));
    EXPECT_TRUE(dataset.field(QStringLiteral("flag")).asBool());
    EXPECT_EQ(dataset.field(QStringLiteral("amount")).asDouble(), 2.5);
    EXPECT_EQ(dataset.field(QStringLiteral("price")).asCurrency(), 19.99);
    EXPECT_EQ(dataset.field(QStringLiteral("exact")).asString(), QStringLiteral("12.25"));
    EXPECT_EQ(dataset.field(QStringLiteral("day")).asDate(), QDate(2024, 3, 1));
    EXPECT_EQ(dataset.field(QStringLiteral("clock")).asTime(), QTime(17, 5, 9));
    EXPECT_EQ(dataset.field(QStringLiteral("stamp")).asDateTime(), QDateTime(QDate(2024, 3, 1), QTime(17, 5, 9)));
    EXPECT_EQ(dataset.field(QStringLiteral("name")).asString(), QStringLiteral("Tea"));
    // The length is given because the first byte is zero; without it the literal would be taken as
    // an empty string.
    EXPECT_EQ(dataset.field(QStringLiteral("picture")).asBytes(), QByteArray("\x00\xff\x10", 3));

    dataset.next();
    ASSERT_FALSE(dataset.eof());
    // Column 0 is the key, the only one with a value in this row.
    for (int i = 1; i < dataset.fieldCount(); ++i) {
        const Field f = dataset.field(i);
        EXPECT_TRUE(f.isNull()) << f.name().toStdString();
        EXPECT_EQ(f.asString(), QString());
        EXPECT_TRUE(f.value().isNull());
    }
    // A NULL reads as zero or as an invalid date without an error, so only isNull tells it from a
    // stored zero.
    EXPECT_EQ(dataset.field(QStringLiteral("big")).asInt64(), 0);
    EXPECT_FALSE(dataset.field(QStringLiteral("stamp")).asDateTime().isValid());
    dataset.next();
    EXPECT_TRUE(dataset.eof());
    // Past the last record even a column that exists cannot be read.
    EXPECT_THROW(dataset.field(0), EDatabaseError);
    EXPECT_THROW(dataset.field(QStringLiteral("missing")), EDatabaseError);
}

// A forward read takes its rows from SQLite past Qt's driver; every value, NULL and name reads as
// Qt's driver gives it to a buffered read.
TEST_F(DbDataset, AForwardReadGivesEveryValueAsTheBufferedReadDoes)
{
    execute(kAllKinds);
    // Chosen to lose something in a careless conversion: the largest 64-bit integer, a double that
    // needs 17 digits, milliseconds, and a character outside the BMP that takes two UTF-16 units.
    execute(QStringLiteral("INSERT INTO kinds VALUES (1, -7, 9223372036854775807, 1, 0.30000000000000004, 19.99, 12.25,"
                           " '2024-02-29', '17:05:09', '1999-12-31 23:59:59.125', 'Gr\u00fc\u00dfe \u6771\u4eac \U0001F600',"
                           " 'tab\tline\r\nend', x'00ff10')"));
    execute(QStringLiteral("INSERT INTO kinds (ID) VALUES (2)"));
    // SQLite keeps what it is given, whatever the declared type.
    execute(QStringLiteral("INSERT INTO kinds VALUES (3, 'seven', 1.5, 'yes', '2.5', x'31', 'abc', 20240102, 7,"
                           " 'not a date', 42, CAST('nul' || char(0) || 'inside' AS BLOB), 'text in a blob')"));
    // Empty texts and an empty blob are not NULL, and both reads must agree on that as well.
    execute(QStringLiteral("INSERT INTO kinds VALUES (4, '', -0.0, 0, 1e308, -1e-300, '', '', '', '', '', '', x'')"));

    // The added columns have no declared type, apart from the last, which only renames note. The
    // doubled quotes give a column whose name itself holds a quote: shout"ed.
    const QString select = QStringLiteral(
        "SELECT *, ID * 2 AS twice, name || '!' AS \"shout\"\"ed\", 1.5 AS half, x'41' AS bytes, NULL AS empty,"
        " note AS renamed FROM kinds ORDER BY ID");
    Dataset buffered(connection);
    buffered.setCommandText(select);
    buffered.open();
    Dataset forward(connection);
    forward.setCursorLocation(CursorLocation::Server);
    forward.setCommandText(select);
    forward.open();
    // Holding the count to the four inserted rows keeps two reads that both came back empty from
    // passing.
    EXPECT_EQ(expectSameRecords(forward, buffered), 4);
}

TEST_F(DbDataset, AForwardReadRefusesWhatTheDriverRefuses)
{
    execute(QStringLiteral("CREATE TABLE t (k TEXT)"));
    // Gives the message of the error that the read raised, or the text "no error" when it opened,
    // as the last check here relies on.
    const auto failure = [this](const QString& sql) {
        return forwardReadError(connection, CursorLocation::Server, sql);
    };
    EXPECT_TRUE(failure(QStringLiteral("SELECT * FROM missing"))
                    .startsWith(QLatin1String("no such table: missing (statement: ")));
    EXPECT_TRUE(failure(QStringLiteral("SELECT * FROM t; DELETE FROM t"))
                    .startsWith(QLatin1String("Unable to execute multiple statements")));
    // The statement breaks off after AND so that it fails, and the message, which quotes the
    // statement, must not give the password away.
    EXPECT_FALSE(failure(QStringLiteral("SELECT * FROM t WHERE k = 'Password=hunter2' AND"))
                     .contains(QLatin1String("hunter2")));
    EXPECT_TRUE(failure(QStringLiteral("INSERT INTO t VALUES ('ran')"))
                    .startsWith(QLatin1String("The statement returned no records")));
    // As through the driver, the statement ran before it was found to return nothing.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM t")), 1);
    // A semicolon followed by blanks is not a second statement.
    EXPECT_EQ(failure(QStringLiteral("SELECT * FROM t;  ")), QStringLiteral("no error"));
}

// SQLite does not close a database while a statement is open, and the driver would let go of it
// still open, with its lock on the file.
TEST_F(DbDataset, ClosingTheConnectionEndsAForwardReadAndFreesTheFile)
{
    execute(QStringLiteral("CREATE TABLE t (n INTEGER)"));
    execute(QStringLiteral("INSERT INTO t VALUES (1), (2), (3)"));
    Dataset forward(connection);
    forward.setCursorLocation(CursorLocation::Server);
    forward.setCommandText(QStringLiteral("SELECT n FROM t ORDER BY n"));
    forward.open();
    // Moving to the second of three rows leaves the statement unfinished, which is the state the
    // close has to cope with.
    forward.next();
    EXPECT_EQ(forward.field(0).asInt32(), 2);
    connection.close();
    // The dataset outlives its connection's close, and using it then has to raise an error rather
    // than touch a statement that has ended.
    EXPECT_THROW(forward.next(), EDatabaseError);

    // A second connection to the same file does the proof: a read still open would keep its shared
    // lock and stop this insert from being committed.
    Connection other(ConnectionSettings{kDefaultSqlServerOdbcDriver, 1});
    other.setConnectionString(connection.connectionString());
    other.open();
    Command command(other);
    command.setText(QStringLiteral("INSERT INTO t VALUES (4)"));
    EXPECT_NO_THROW(command.execute());
}

// The kind is settled by the declared type when the dataset opens, so a row that stores something
// else affects only its own value.
TEST_F(DbDataset, AKindHoldsForTheWholeDatasetWhateverARowStores)
{
    execute(QStringLiteral("CREATE TABLE t (id bigint, stamp datetime)"));
    // SQLite keeps what it is given: text in an integer column, a number in a date column.
    execute(QStringLiteral("INSERT INTO t VALUES ('12', '2024-01-02 03:04:05'), (13, 20240102)"));
    Dataset dataset(connection);
    dataset.setCommandText(QStringLiteral("SELECT id, stamp FROM t ORDER BY rowid"));
    dataset.open();
    EXPECT_EQ(dataset.fieldInfo(0).kind, FieldKind::Int64);
    EXPECT_EQ(dataset.fieldInfo(1).kind, FieldKind::DateTime);
    EXPECT_EQ(dataset.field(0).asInt64(), 12);
    dataset.next();
    EXPECT_EQ(dataset.field(0).asInt64(), 13);
    // The number cannot be read as a date and time, and that raises an error, unlike a NULL, which
    // gives an invalid value. The text read on the next line still shows what is stored.
    EXPECT_THROW(dataset.field(1).asDateTime(), EDatabaseError);
    EXPECT_EQ(dataset.field(1).asString(), QStringLiteral("20240102"));
}

// An expression has no declared type, so its kind has to come from the data, and how far ahead the
// dataset can look depends on the cursor.
TEST_F(DbDataset, AComputedColumnTakesTheKindOfItsFirstValue)
{
    execute(QStringLiteral("CREATE TABLE t (name TEXT, qty INTEGER)"));
    // Ordered by name, the row with the NULL comes first, so the first value of twice says nothing
    // about its kind.
    execute(QStringLiteral("INSERT INTO t VALUES ('a', NULL), ('b', 4)"));
    for (CursorLocation location : {CursorLocation::Client, CursorLocation::Server}) {
        Dataset dataset(connection);
        dataset.setCursorLocation(location);
        dataset.setCommandText(QStringLiteral("SELECT qty * 2 AS twice, name || '!' AS shout, 1.5 AS half, NULL AS empty,"
                                              " qty AS renamed FROM t ORDER BY name"));
        dataset.open();
        // The client dataset holds both rows and finds 4 * 2 = 8 in the second, hence Int64. The
        // server dataset has seen only the NULL and falls back to Text, as both do for the column
        // that is NULL throughout.
        const bool client = location == CursorLocation::Client;
        // The first value of "twice" is NULL: a client dataset looks further, a server one cannot.
        EXPECT_EQ(dataset.fieldInfo(0).kind, client ? FieldKind::Int64 : FieldKind::Text);
        EXPECT_EQ(dataset.fieldInfo(1).kind, FieldKind::Text);
        EXPECT_EQ(dataset.fieldInfo(2).kind, FieldKind::Float);
        EXPECT_EQ(dataset.fieldInfo(3).kind, FieldKind::Text);
        EXPECT_EQ(dataset.fieldInfo(4).kind, FieldKind::Int32);  // an alias keeps the declared type
    }
}

// Callers that need a count or a rewind must use the client cursor; the server cursor trades both
// for not holding the rows.
TEST_F(DbDataset, AClientCursorCountsAndRewindsAServerCursorOnlyWalksForward)
{
    execute(QStringLiteral("CREATE TABLE t (n INTEGER)"));
    execute(QStringLiteral("INSERT INTO t VALUES (1), (2), (3)"));

    Dataset client(connection);
    client.setCommandText(QStringLiteral("SELECT n FROM t ORDER BY n"));
    client.open();
    EXPECT_EQ(client.recordCount(), 3);
    client.next();
    client.next();
    client.first();
    EXPECT_EQ(client.field(0).asInt32(), 1);

    Dataset server(connection);
    server.setCursorLocation(CursorLocation::Server);
    server.setCommandText(QStringLiteral("SELECT n FROM t ORDER BY n"));
    server.open();
    // -1 means the count is not known, as opposed to the 0 that the empty client dataset gives
    // below.
    EXPECT_EQ(server.recordCount(), -1);
    server.first();  // still on the first record
    QList<int> seen;
    while (!server.eof()) {
        seen.append(server.field(QStringLiteral("n")).asInt32());
        server.next();
    }
    EXPECT_EQ(seen, QList<int>({1, 2, 3}));
    // Once the read has moved off its first record it cannot go back, so the call that was
    // harmless above now raises an error.
    EXPECT_THROW(server.first(), EDatabaseError);
    EXPECT_THROW(server.setValue(QStringLiteral("n"), 4), EDatabaseError);

    Dataset empty(connection);
    empty.setCommandText(QStringLiteral("SELECT n FROM t WHERE n > 3"));
    empty.open();
    EXPECT_EQ(empty.recordCount(), 0);
    EXPECT_TRUE(empty.eof());
}

// Values are bound and not pasted into the SQL, so quotes, backslashes and zero bytes need no
// escaping by the caller.
TEST_F(DbDataset, ParametersStoreTextBlobsAndDatesUnchanged)
{
    execute(QStringLiteral("CREATE TABLE orders (id INTEGER, note TEXT, data BLOB, placed datetime, due DATE)"));
    // Holds a quote, a backslash and a colon with a word after it; the last must not be taken for
    // a further parameter.
    const QString note = QStringLiteral(R"(O'Brien \ "quoted" :notAParameter)");
    // The literal is split because the e of end is a hexadecimal digit and would otherwise join
    // the escape before it. The seven bytes are four escapes and three letters, counted by hand
    // since the first is zero.
    const QByteArray data("\x00\x01\xfe\xff" "end", 7);
    Command insert(connection);
    insert.setText(QStringLiteral("INSERT INTO orders VALUES (:id, :note, :data, :placed, :due)"));
    insert.setParameter(QStringLiteral("id"), 1);
    // A name may be given with its colon or without it, as the calls around this one show.
    insert.setParameter(QStringLiteral(":note"), note);
    insert.setParameter(QStringLiteral("data"), data);
    insert.setParameter(QStringLiteral("placed"), QDateTime(QDate(2024, 3, 1), QTime(17, 5, 9)));
    insert.setParameter(QStringLiteral("due"), QDate(2024, 3, 8));
    EXPECT_EQ(insert.execute(), 1);

    // Dates compare with the plugins' date literals.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM orders WHERE placed = '2024-03-01 17:05:09'")), 1);
    // These are comparisons of text, so they depend on the stored form. A date without a time is
    // stored with midnight added, even in a DATE column: 2024-03-08 becomes 2024-03-08 00:00:00.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM orders WHERE placed > '2024-03-01 00:00:00'"
                                   " AND placed < '2024-03-02 00:00:00' AND due = '2024-03-08 00:00:00'")),
              1);

    Dataset dataset(connection);
    dataset.setCommandText(QStringLiteral("SELECT * FROM orders WHERE note = :note"));
    dataset.setParameter(QStringLiteral("note"), note);
    dataset.open();
    ASSERT_EQ(dataset.recordCount(), 1);
    EXPECT_EQ(dataset.field(QStringLiteral("note")).asString(), note);
    EXPECT_EQ(dataset.field(QStringLiteral("data")).asBytes(), data);
    EXPECT_EQ(dataset.field(QStringLiteral("placed")).asDateTime(), QDateTime(QDate(2024, 3, 1), QTime(17, 5, 9)));
    EXPECT_EQ(dataset.field(QStringLiteral("due")).asDate(), QDate(2024, 3, 8));
}

// One statement is prepared once and run twice, then made to fail in three ways: by a repeated
// key, by too few values and by a closed connection. Each failure must come back as false with a
// message instead of as an exception.
TEST_F(DbDataset, APreparedStatementOfManyRowsRunsAgainWithNewValuesAndStopsWithItsConnection)
{
    execute(QStringLiteral("CREATE TABLE cache (id INTEGER PRIMARY KEY, sum TEXT, data BLOB, at datetime, n REAL)"));
    // With five places a row this makes a single statement of 5000 places.
    constexpr int kRows = 1000;
    QStringList places;
    for (int row = 0; row < kRows; ++row)
        places.append(QStringLiteral("(?,?,?,?,?)"));
    PreparedStatement insert(connection, QStringLiteral("INSERT INTO cache VALUES ") + places.join(u','));
    // The first run stores the keys 0 to 999 and the second 1000 to 1999, so the second succeeds
    // only if it uses its new values.
    for (int run = 0; run < 2; ++run) {
        QVariantList values;
        for (int row = 0; row < kRows; ++row) {
            // The values must follow the order of the places, row by row. The last one alternates:
            // NULL in even rows, 0.5 in odd ones.
            values << run * kRows + row << QStringLiteral("sum %1").arg(row) << QByteArray("\x00\xff", 2)
                   << QDateTime(QDate(2024, 3, 1), QTime(17, 5, 9)) << (row % 2 ? QVariant(0.5) : QVariant());
        }
        QString error;
        ASSERT_TRUE(insert.tryExecute(values, &error)) << error.toStdString();
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM cache")), 2 * kRows);
    // The last row of the second run: 1 * 1000 + 999 = 1999, its text counts within the run, and
    // 999 is odd, so n is 0.5.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM cache WHERE id = 1999 AND sum = 'sum 999' AND n = 0.5"
                                   " AND at = '2024-03-01 17:05:09' AND data = x'00ff'")),
              1);

    // The same key again: the database's refusal, in its words, and nothing announced besides.
    QStringList announced;
    // The callback holds a reference to the local list, so it has to be removed before the test
    // ends.
    const int notifier = addExceptionNotifier([&](const QmxException& e) { announced.append(e.message()); });
    QString error;
    QVariantList again;
    for (int row = 0; row < kRows; ++row)
        again << row << QString() << QByteArray() << QVariant() << QVariant();
    EXPECT_FALSE(insert.tryExecute(again, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("UNIQUE constraint failed"))) << error.toStdString();

    // A single value for 5000 places must be refused and not filled up with NULLs.
    QVariantList fewer{1};
    EXPECT_FALSE(insert.tryExecute(fewer, &error));

    connection.close();
    EXPECT_FALSE(insert.tryExecute(again, &error));
    EXPECT_FALSE(error.isEmpty());
    removeExceptionNotifier(notifier);
    // Checked last, so it covers all three failures: none of them may reach the notifier, since
    // the caller already has the message.
    EXPECT_TRUE(announced.isEmpty()) << announced.join(QLatin1Char('\n')).toStdString();
}

// Text is stored as QString::toUtf8 gives it, whatever it holds and however many texts one run
// binds, and a forward read's later rows still see the values its statement was given.
TEST_F(DbDataset, TextValuesAreStoredAsTheirUtf8AndStayBoundForTheWholeRead)
{
    // Halves of a surrogate pair. On their own or in the wrong order they are not valid UTF-16, so
    // the list can show what becomes of such text.
    const QChar high(char16_t(0xD800));
    const QChar low(char16_t(0xDC00));
    // The number of texts must stay even, since they are inserted in pairs and a last odd one
    // would be left out. The first two, a null string and an empty one, must both be stored as
    // empty text and not as NULL.
    const QList<QString> texts = {
        QString(),
        QStringLiteral(""),
        QStringLiteral("plain"),
        QStringLiteral("\u00e9 \u00fc \u00df \u20ac"),
        QStringLiteral("\U0001F600 outside the BMP"),
        QString(QChar(0)) + QStringLiteral("after a NUL"),
        QString(high),
        QString(low),
        QStringLiteral("a") + high,
        QString(low) + high + QStringLiteral("b"),
        QString(QChar(char16_t(0xFFFE))),
        QString(QChar(char16_t(0xFEFF))) + QStringLiteral("bom"),
        QString(300, QLatin1Char('x')) + QStringLiteral("\u00e9"),
        QString(2000, QChar(char16_t(0x4E2D))),
    };
    execute(QStringLiteral("CREATE TABLE texts (id INTEGER, t TEXT)"));
    // Two rows a run: the texts of one run share their buffer, and later runs need more room.
    PreparedStatement insert(connection, QStringLiteral("INSERT INTO texts VALUES (?,?),(?,?)"));
    for (qsizetype i = 0; i + 1 < texts.size(); i += 2) {
        QString error;
        ASSERT_TRUE(insert.tryExecute({i, texts[i], i + 1, texts[i + 1]}, &error)) << error.toStdString();
    }
    Dataset stored(connection);
    stored.setCommandText(QStringLiteral("SELECT id, hex(t) AS bytes, typeof(t) AS kind FROM texts ORDER BY id"));
    stored.open();
    for (qsizetype i = 0; i < texts.size(); ++i, stored.next()) {
        ASSERT_FALSE(stored.eof());
        EXPECT_EQ(stored.field(QStringLiteral("id")).asInt64(), i);
        // Comparing the stored bytes through hex avoids decoding them, which could hide a
        // difference. SQLite's hex gives capitals, hence toUpper.
        EXPECT_EQ(stored.field(QStringLiteral("bytes")).asString(), QString::fromLatin1(texts[i].toUtf8().toHex().toUpper()))
            << "text " << i;
        EXPECT_EQ(stored.field(QStringLiteral("kind")).asString(), QStringLiteral("text")) << "text " << i;
    }
    EXPECT_TRUE(stored.eof());

    Dataset read(connection);
    read.setCursorLocation(CursorLocation::Server);
    read.setCommandText(QStringLiteral("SELECT id, hex(?) AS bytes FROM texts ORDER BY id"));
    // The longest text is bound: 2000 characters of three bytes each, so 6000 bytes. The
    // expression is worked out anew for every row, so the value has to stay alive until the last
    // one and not just until open returns.
    read.addParameter(texts.last());
    read.open();
    qsizetype rows = 0;
    for (; !read.eof(); read.next(), ++rows)
        EXPECT_EQ(read.field(QStringLiteral("bytes")).asString(), QString::fromLatin1(texts.last().toUtf8().toHex().toUpper()));
    // Without this, a read that returned no rows would pass the loop above unchecked.
    EXPECT_EQ(rows, texts.size());
}

// A colon and a word in a comment or literal is text: only SQLite's own reading decides where
// the '?' places are.
TEST_F(DbDataset, PlacesTakeTheirValuesInOrderWhateverTheTextHoldsBesideThem)
{
    for (const CursorLocation location : {CursorLocation::Client, CursorLocation::Server}) {
        Dataset rows(connection);
        rows.setCursorLocation(location);
        // Only the five bare question marks take values. The words after a colon sit in a literal
        // and in a comment, and the newline at the end closes that comment.
        rows.setCommandText(QStringLiteral("SELECT 'at :Picture' || ? AS t, ? + 1 AS i, ? AS d, ? AS b, ? IS NULL AS n "
                                           "-- sent at 10:30 to :customer\n"));
        rows.addParameter(QStringLiteral(" & 10:30 '"));
        rows.addParameter(qlonglong(-6));
        rows.addParameter(QDateTime(QDate(2024, 3, 1), QTime(17, 5, 9)));
        rows.addParameter(QByteArray("\x00\x01", 2));
        rows.addParameter(QVariant());
        rows.open();
        ASSERT_FALSE(rows.eof());
        EXPECT_EQ(rows.field(QStringLiteral("t")).asString(), QStringLiteral("at :Picture & 10:30 '"));
        EXPECT_EQ(rows.field(QStringLiteral("i")).asInt64(), -5);
        EXPECT_EQ(rows.field(QStringLiteral("d")).asString(), QStringLiteral("2024-03-01 17:05:09"));
        EXPECT_EQ(rows.field(QStringLiteral("b")).asBytes(), QByteArray("\x00\x01", 2));
        // An empty QVariant is bound as NULL, so the test for it gives 1.
        EXPECT_EQ(rows.field(QStringLiteral("n")).asInt64(), 1);
    }
    Dataset missing(connection);
    missing.setCommandText(QStringLiteral("SELECT ? AS a, ? AS b"));
    // SQLite itself would read the place without a value as NULL, so the error has to come from
    // comparing the number of values with the number of places.
    missing.addParameter(1);
    EXPECT_THROW(missing.open(), EDatabaseError);
}

TEST_F(DbDataset, TextWithoutParametersRunsAsWritten)
{
    execute(QStringLiteral("CREATE TABLE t (v TEXT)"));
    // A colon followed by a word is no parameter when none is given.
    EXPECT_EQ(execute(QStringLiteral("INSERT INTO t VALUES ('at :Picture and 10:30')")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM t WHERE v = 'at :Picture and 10:30'")), 1);
}

// Goes through the ways a transaction ends: an explicit rollback, leaving the scope without a
// commit, and a commit. Only the third insert may remain, so the final count is 1.
TEST_F(DbDataset, ARolledBackTransactionLeavesNothing)
{
    execute(QStringLiteral("CREATE TABLE t (n INTEGER)"));
    connection.beginTransaction();
    execute(QStringLiteral("INSERT INTO t VALUES (1)"));
    connection.rollbackTransaction();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM t")), 0);

    {
        Transaction transaction(connection);
        execute(QStringLiteral("INSERT INTO t VALUES (2)"));
    }  // left without commit
    EXPECT_FALSE(connection.inTransaction());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM t")), 0);

    {
        Transaction transaction(connection);
        execute(QStringLiteral("INSERT INTO t VALUES (3)"));
        transaction.commit();
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM t")), 1);
    // The Transaction above has already ended what it began, so there is nothing left to commit,
    // and that is an error.
    EXPECT_THROW(connection.commitTransaction(), EDatabaseError);
}

// The message carries both the driver's words and the statement, which makes it useful in a log,
// but values that belong to a password have to be removed from the statement first.
TEST_F(DbDataset, AFailingStatementRaisesTheDriversMessageAndTheStatement)
{
    execute(QStringLiteral("CREATE TABLE t (k TEXT PRIMARY KEY)"));
    execute(QStringLiteral("INSERT INTO t VALUES ('a')"));
    try {
        execute(QStringLiteral("INSERT INTO t VALUES ('a')"));
        FAIL() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.className(), QStringLiteral("EDatabaseError"));
        EXPECT_TRUE(e.message().contains(QLatin1String("UNIQUE constraint failed: t.k"))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QLatin1String("INSERT INTO t VALUES ('a')"))) << e.message().toStdString();
    }
    try {
        // The password sits inside a text value that looks like a connection string.
        execute(QStringLiteral("UPDATE missing SET x = 'Data Source=h;Password=secret'"));
        FAIL() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("no such table: missing"))) << e.message().toStdString();
        EXPECT_FALSE(e.message().contains(QLatin1String("secret"))) << e.message().toStdString();
    }
    try {
        // Here it is the value assigned to a column whose name merely ends in Password, which has
        // to be hidden as well.
        execute(QStringLiteral("UPDATE missing SET EncryptedPassword='hunter2' WHERE id=1"));
        FAIL() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_FALSE(e.message().contains(QLatin1String("hunter2"))) << e.message().toStdString();
    }
    Dataset notAQuery(connection);
    // Opening a dataset needs a statement that returns records; one that only changes data has to
    // go through a Command.
    notAQuery.setCommandText(QStringLiteral("DELETE FROM t"));
    EXPECT_THROW(notAQuery.open(), EDatabaseError);
}

TEST_F(DbDataset, ListsTheUsersTablesOnly)
{
    // AUTOINCREMENT makes SQLite keep a table of its own, sqlite_sequence, in the same file, and
    // the list must leave it out.
    execute(QStringLiteral("CREATE TABLE Item (ID INTEGER PRIMARY KEY AUTOINCREMENT)"));
    execute(QStringLiteral("INSERT INTO Item DEFAULT VALUES"));
    EXPECT_EQ(connection.tableNames(), QStringList({QStringLiteral("Item")}));
}

TEST(DbConnection, AFailedOpenNamesTheDatabaseButNeverThePassword)
{
    // SQLite creates a missing file but not a missing folder, so this path is sure to fail on
    // opening.
    Connection missingFolder;
    missingFolder.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + qmx::test::testHome()
                                      + QStringLiteral("/no/such/folder/mirror.db"));
    try {
        missingFolder.open();
        FAIL() << "opened";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("/no/such/folder/mirror.db"))) << e.message().toStdString();
    }
    EXPECT_FALSE(missingFolder.isOpen());

    // A local socket that nobody serves: the MySQL client fails at once.
    Connection mysql(ConnectionSettings{kDefaultSqlServerOdbcDriver, 5});
    // The Extended Properties value starts in the raw literal and is closed by the escaped quote
    // at the end of the second one; %1 takes the test's own folder, where no socket of that name
    // is served.
    mysql.setConnectionString(QStringLiteral(R"(Provider=MSDASQL.1;Extended Properties="DRIVER={MySQL ODBC 8.0 Unicode Driver};)"
                                             "SERVER=localhost;SOCKET=%1/none.sock;DATABASE=shop;UID=shop;PWD=secret\"")
                                  .arg(qmx::test::testHome()));
    try {
        mysql.open();
        FAIL() << "opened";
    } catch (const EDatabaseError& e) {
        // The message names the database in quotes, while the password from the same string must
        // not appear.
        EXPECT_TRUE(e.message().contains(QLatin1String("\"shop\""))) << e.message().toStdString();
        EXPECT_FALSE(e.message().contains(QLatin1String("secret"))) << e.message().toStdString();
    }

    Connection open;
    open.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + qmx::test::testHome()
                             + QStringLiteral("/open.db"));
    open.open();
    // The string cannot be changed while the connection is open, so a caller has to close it
    // before pointing it at another database.
    EXPECT_THROW(open.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=other.db")), EDatabaseError);
    open.close();
    EXPECT_FALSE(open.isOpen());
}

}  // namespace
}  // namespace qmx::db::test

/*
 * Exercises a Dataset that caches query rows, collects edits in memory and writes them to a SQLite
 * table with updateBatch. The fixture opens a three-row cache, each test changes it through
 * locate, setValue, append or remove, and stored() then reads the table afresh to show what really
 * arrived. Failures are collected per record in EBatchUpdateError, and a failed record keeps its
 * pending state for a later batch. Identifier quoting for the different back ends is checked at
 * the end.
 */
#include "platform/db/batch_update.h"

#include "platform/qt_printers.h"
#include "sqlite_fixture.h"

namespace qmx::db::test {
namespace {

// A checksum cache table, read and written back in one batch.
class DbBatchUpdate : public SqliteTest {
protected:
    void SetUp() override
    {
        SqliteTest::SetUp();
        execute(QStringLiteral("CREATE TABLE [qmx_default_item] ([CheckSumID] varchar(250) NOT NULL,"
                               " [Checksum] varchar(240) NOT NULL, PRIMARY KEY(CheckSumID))"));
        // There is no 'B', which leaves a gap for the tests to insert into.
        execute(QStringLiteral("INSERT INTO qmx_default_item VALUES ('A', 'x1'), ('C', 'x3'), ('D', 'x4')"));
        cache.setCommandText(QStringLiteral("SELECT CheckSumID,Checksum FROM qmx_default_item"));
        // The target names the table, its key columns and a map from selected names to column
        // names. The map is empty here because the query selects the columns under their own
        // names.
        cache.setUpdateTarget({QStringLiteral("qmx_default_item"), {QStringLiteral("CheckSumID")}, {}});
        cache.open();
    }

    // Reads through a second Dataset, so pending edits in the cache cannot show up in the result.
    // Rows come back as key=checksum, such as A=x1, sorted so that comparisons do not depend on
    // insertion order.
    QStringList stored()
    {
        Dataset rows(connection);
        rows.setCommandText(QStringLiteral("SELECT CheckSumID || '=' || Checksum FROM qmx_default_item ORDER BY 1"));
        rows.open();
        QStringList result;
        for (; !rows.eof(); rows.next())
            result.append(rows.field(0).asString());
        return result;
    }

    // Constructed before SetUp runs, thus before the table exists; the query is not run until
    // open().
    Dataset cache{connection};
};

// Starting from A, C and D, the test modifies D, adds B and E and removes C. That leaves 3 + 2 - 1
// = 4 records in the cache and makes 4 changes to write; A does not count, as it was given the
// value it already had.
TEST_F(DbBatchUpdate, WritesEditsAdditionsAndDeletionsAndReportsTheRecordThatFails)
{
    ASSERT_TRUE(cache.locate(QStringLiteral("CheckSumID"), QStringLiteral("A")));
    cache.setValue(QStringLiteral("Checksum"), QStringLiteral("x1"));  // the same value: no change
    EXPECT_EQ(cache.recordState(), RecordState::Unchanged);
    ASSERT_TRUE(cache.locate(QStringLiteral("CheckSumID"), QStringLiteral("D")));
    cache.setValue(QStringLiteral("Checksum"), QStringLiteral("x9"));
    EXPECT_EQ(cache.recordState(), RecordState::Modified);
    cache.append();
    cache.setValue(QStringLiteral("CheckSumID"), QStringLiteral("B"));
    cache.setValue(QStringLiteral("Checksum"), QStringLiteral("x2"));
    cache.append();
    cache.setValue(QStringLiteral("CheckSumID"), QStringLiteral("E"));  // no checksum: NOT NULL fails
    ASSERT_TRUE(cache.locate(QStringLiteral("CheckSumID"), QStringLiteral("C")));
    cache.remove();
    // A removed record can no longer be located, even though its row is still in the table until
    // the batch is written.
    EXPECT_FALSE(cache.locate(QStringLiteral("CheckSumID"), QStringLiteral("C")));
    EXPECT_EQ(cache.recordCount(), 4);

    // One failing record does not undo the others: after the exception B is inserted, D updated
    // and C deleted in the table, and E alone is missing.
    try {
        cache.updateBatch();
        FAIL() << "no error";
    } catch (const EBatchUpdateError& e) {
        ASSERT_EQ(e.failures().size(), 1);
        EXPECT_EQ(e.failures().first().change, RecordState::Inserted);
        // The failure carries the record's key values, so a caller can find the record again with
        // locate.
        EXPECT_EQ(e.failures().first().key, QVariantList({QStringLiteral("E")}));
        EXPECT_TRUE(e.failures().first().message.contains(QLatin1String("NOT NULL"))) << e.message().toStdString();
        EXPECT_TRUE(e.message().startsWith(QLatin1String("1 of 4 changed records"))) << e.message().toStdString();
    }
    EXPECT_EQ(stored(), QStringList({QStringLiteral("A=x1"), QStringLiteral("B=x2"), QStringLiteral("D=x9")}));

    // Each record shows what became of it.
    ASSERT_TRUE(cache.locate(QStringLiteral("CheckSumID"), QStringLiteral("D")));
    EXPECT_EQ(cache.recordState(), RecordState::Unchanged);
    EXPECT_TRUE(cache.recordError().isEmpty());
    ASSERT_TRUE(cache.locate(QStringLiteral("CheckSumID"), QStringLiteral("E")));
    // The state stays Inserted, not Modified, so the next batch sends E as a new row again.
    EXPECT_EQ(cache.recordState(), RecordState::Inserted);
    EXPECT_TRUE(cache.recordError().contains(QLatin1String("NOT NULL")));

    // Mended, the failed record goes with the next batch; the written ones are not sent again.
    cache.setValue(QStringLiteral("Checksum"), QStringLiteral("x5"));
    cache.updateBatch();
    EXPECT_EQ(cache.recordState(), RecordState::Unchanged);
    EXPECT_EQ(stored(), QStringList({QStringLiteral("A=x1"), QStringLiteral("B=x2"), QStringLiteral("D=x9"),
                                     QStringLiteral("E=x5")}));
    EXPECT_EQ(cache.recordCount(), 4);
}

TEST_F(DbBatchUpdate, ARecordChangedMeanwhileIsNotOverwrittenBlindly)
{
    // Removes the row behind the cache's back; the cache still holds A because it was read during
    // SetUp.
    execute(QStringLiteral("DELETE FROM qmx_default_item WHERE CheckSumID = 'A'"));
    ASSERT_TRUE(cache.locate(QStringLiteral("CheckSumID"), QStringLiteral("A")));
    cache.setValue(QStringLiteral("Checksum"), QStringLiteral("new"));
    try {
        cache.updateBatch();
        FAIL() << "no error";
    } catch (const EBatchUpdateError& e) {
        ASSERT_EQ(e.failures().size(), 1);
        EXPECT_EQ(e.failures().first().change, RecordState::Modified);
        // An update that finds no row must be reported as a failure, otherwise the edit would
        // vanish silently.
        EXPECT_TRUE(e.failures().first().message.contains(QLatin1String("no longer in table"))) << e.message().toStdString();
    }
    // A is not inserted again, and the rows that were not edited keep their values.
    EXPECT_EQ(stored(), QStringList({QStringLiteral("C=x3"), QStringLiteral("D=x4")}));
}

TEST_F(DbBatchUpdate, LookupIsExactAndFollowsChangedKeys)
{
    // Key values are compared with case, so 'a' does not find 'A', while the column name in the
    // next line matches in any case.
    EXPECT_FALSE(cache.locate(QStringLiteral("CheckSumID"), QStringLiteral("a")));
    ASSERT_TRUE(cache.locate(QStringLiteral("checksumid"), QStringLiteral("C")));
    cache.setValue(QStringLiteral("CheckSumID"), QStringLiteral("C2"));
    // Lookup follows the edit at once, before anything is written: C is gone and C2 is found.
    EXPECT_FALSE(cache.locate(QStringLiteral("CheckSumID"), QStringLiteral("C")));
    ASSERT_TRUE(cache.locate(QStringLiteral("CheckSumID"), QStringLiteral("C2")));
    EXPECT_EQ(cache.field(QStringLiteral("Checksum")).asString(), QStringLiteral("x3"));
    // The record is found by the key it was read with.
    cache.updateBatch();
    EXPECT_EQ(stored(), QStringList({QStringLiteral("A=x1"), QStringLiteral("C2=x3"), QStringLiteral("D=x4")}));
}

TEST_F(DbBatchUpdate, AFieldSelectedUnderAnotherNameIsWrittenToItsColumn)
{
    execute(QStringLiteral("CREATE TABLE Customer (CustID INTEGER PRIMARY KEY, CustomText5 varchar(30), EncryptedPassword TEXT)"));
    execute(QStringLiteral("INSERT INTO Customer VALUES (7, 'plain', NULL), (8, 'other', NULL)"));
    Dataset customers(connection);
    customers.setCommandText(
        QStringLiteral("SELECT CustID, CustomText5 as PlainTextPassword, EncryptedPassword FROM Customer ORDER BY CustID"));
    // The map leads from the name in the result to the column in the table. Without it the update
    // would name PlainTextPassword, which is no column of Customer.
    customers.setUpdateTarget({QStringLiteral("Customer"), {QStringLiteral("CustID")},
                               {{QStringLiteral("PlainTextPassword"), QStringLiteral("CustomText5")}}});
    customers.open();
    // The declared length of varchar(30) is still reported although the column is selected under
    // an alias.
    EXPECT_EQ(customers.fieldInfo(1).size, 30);
    // No locate is needed: open() leaves the cursor on the first row, which ORDER BY makes CustID
    // 7.
    customers.setValue(QStringLiteral("PlainTextPassword"), QStringLiteral("$2a$11$cut"));
    customers.setValue(QStringLiteral("EncryptedPassword"), QStringLiteral("$2a$11$full"));
    customers.updateBatch();

    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Customer WHERE CustID = 7 AND CustomText5 = '$2a$11$cut'"
                                   " AND EncryptedPassword = '$2a$11$full'")),
              1);
    // The neighbouring row must stay as it was, which shows that the key restricts the update.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Customer WHERE CustID = 8 AND CustomText5 = 'other'")), 1);
}

TEST_F(DbBatchUpdate, ChangesNeedAClientCursorAndAKnownTarget)
{
    Dataset server(connection);
    server.setCursorLocation(CursorLocation::Server);
    server.setCommandText(QStringLiteral("SELECT * FROM qmx_default_item"));
    server.open();
    // Under a server cursor both adding a record and writing a batch are refused with an
    // exception.
    EXPECT_THROW(server.append(), EDatabaseError);
    EXPECT_THROW(server.updateBatch(), EDatabaseError);

    Dataset wrongKey(connection);
    wrongKey.setCommandText(QStringLiteral("SELECT Checksum FROM qmx_default_item"));
    wrongKey.setUpdateTarget({QStringLiteral("qmx_default_item"), {QStringLiteral("CheckSumID")}, {}});
    wrongKey.open();
    // The edit itself is accepted. The error comes with updateBatch, because the key column was
    // not selected and the row cannot be identified.
    wrongKey.setValue(QStringLiteral("Checksum"), QStringLiteral("z"));
    EXPECT_THROW(wrongKey.updateBatch(), EDatabaseError);
}

// A quote character inside the name is doubled so that it cannot end the identifier early:
// odd"name becomes "odd""name", and MySQL does the same with backticks. quoteTableName also splits
// at the dot and quotes schema and table separately, since one pair of quotes around both would
// name a single table containing a dot.
TEST(DbQuoteIdentifier, DoublesTheClosingQuoteOfTheBackEnd)
{
    EXPECT_EQ(quoteIdentifier(Backend::SQLite, QStringLiteral(R"(odd"name)")), QStringLiteral(R"("odd""name")"));
    EXPECT_EQ(quoteIdentifier(Backend::MySQL, QStringLiteral("odd`name")), QStringLiteral("`odd``name`"));
    EXPECT_EQ(quoteTableName(Backend::Odbc, QStringLiteral("PUB.Quillbay_KexTable")),
              QStringLiteral(R"("PUB"."Quillbay_KexTable")"));
}

}  // namespace
}  // namespace qmx::db::test

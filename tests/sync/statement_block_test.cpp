#include "main_line_view.h"
#include "pos_world.h"
#include "sync_run_world.h"

#include "platform/qt_printers.h"
#include "platform/db/statement.h"
#include "platform/soap/soap_errors.h"
#include "support/mariadb_server.h"
#include "sync/statement_block.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QSqlDriver>
#include <algorithm>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace qmx {
namespace {

using ::testing::_;
using ::testing::Return;
using test::PosBackend;
using test::PosWorld;

using test::MainLineView;

const QString kProductTable = QStringLiteral(
    "<TABLE NAME=\"Product\"><DEFINITION><PRIMARYTABLE>Product</PRIMARYTABLE><PRIMARYKEY>product_id</PRIMARYKEY>"
    "</DEFINITION></TABLE>");
const QString kDatedTable = QStringLiteral(
    "<TABLE NAME=\"Product\" CHECKSUMFIELD=\"Modified\"><DEFINITION><PRIMARYTABLE>Product</PRIMARYTABLE>"
    "<PRIMARYKEY>product_id</PRIMARYKEY></DEFINITION></TABLE>");

// A run against the mock web store, a POS database with the Product table's cache table, and a
// block uploader between them.
class BlockTest : public ::testing::Test {
protected:
    explicit BlockTest(PosBackend backend = PosBackend::SQLite) : m_backend(backend) {}

    void SetUp() override
    {
        if (m_backend == PosBackend::MariaDB)
            QMX_REQUIRE_MARIADB();
        pos = std::make_unique<PosWorld>(m_backend);
    }
    void loadTable(const QString& tableElement)
    {
        pos->world->loadTables(tableElement);
        ASSERT_TRUE(pos->world->cache.CreateCacheTable(pos->world->table(QStringLiteral("Product")), false, false));
        table = {QStringLiteral("Product"), pos->world->cacheName(QStringLiteral("Product")),
                 tableElement.contains(QLatin1String("CHECKSUMFIELD"))};
    }
    BlockUploader uploader(ICartwireService* remote)
    {
        return BlockUploader(run, remote, pos->world->dao, pos->connection, pos->session, block,
                             [this](const QString& name, bool hadError, const QString& detail, bool soft) {
                                 recorded.append(QStringLiteral("%1 error=%2 soft=%3: %4")
                                                     .arg(name)
                                                     .arg(hadError)
                                                     .arg(soft)
                                                     .arg(detail));
                             },
                             [this] { return now; });
    }
    // Entry `position` of the block: a remote statement and the cache row of a new record.
    void addRecord(int position, const QString& key, const QString& checksum,
                   const QString& remote = QStringLiteral("UPDATE product SET x=1"),
                   CacheChange::Kind kind = CacheChange::Kind::Insert)
    {
        block.PopulateSOAPBlock(position, remote, {kind, checksum, {}});
        block.DoPopulateSOAPBlock(position, key);
    }
    void addThreeRecords()
    {
        for (int i = 1; i <= 3; ++i)
            addRecord(i, QString::number(i), QStringLiteral("c%1").arg(i));
    }
    // The cache rows as "key=checksum", in key order.
    QStringList cacheRows()
    {
        const SqlRows rows = pos->session.open(
            QStringLiteral("SELECT CheckSumID, Checksum FROM %1 ORDER BY CheckSumID").arg(table.cacheTable), {});
        QStringList out;
        for (qsizetype i = 0; i < rows.size(); ++i)
            out.append(rows.field(i, QStringLiteral("CheckSumID")).asString() + QLatin1Char('=')
                       + rows.field(i, QStringLiteral("Checksum")).asString());
        return out;
    }
    QStringList linesOf(quint32 color) const
    {
        QStringList out;
        for (const auto& [message, itsColor] : runWorld.lines)
            if (itsColor == color)
                out.append(message);
        return out;
    }
    EngineLog log()
    {
        return {[this](const QString& message, quint32 color) { runWorld.lines.append({message, color}); },
                [this](const QString& line) { debugLines.append(line); }, [] { return true; }};
    }
    bool upload(int total = 1)
    {
        int thisBlock = 0;
        BlockUploader blocks = uploader(&runWorld.remote);
        const bool sent = blocks.UploadData(table, total, thisBlock);
        uploaderConfirmed = blocks.confirmed();
        return sent;
    }

    PosBackend m_backend;
    std::unique_ptr<PosWorld> pos;
    test::SyncRunWorld runWorld;
    MainLineView view;
    SyncRun run{view, runWorld.engine(), runWorld.connection(), log(), {}};
    StatementBlock block;
    BlockTable table;
    QStringList recorded;
    QStringList debugLines;
    QDateTime now{QDate(2024, 3, 1), QTime(17, 5, 9)};
    ConfirmedRecords uploaderConfirmed;
};

TEST(StatementBlock, PlacesEntriesAtTheirPositionAndLeavesSkippedOnesEmpty)
{
    StatementBlock block;
    const CacheChange cache3{CacheChange::Kind::Update, QStringLiteral("c3"), {}};
    block.PopulateSOAPBlock(3, QStringLiteral("remote 3"), cache3);
    block.DoPopulateSOAPBlock(2, QStringLiteral("key 2"));
    block.PopulateDoubtGuard(2, QStringLiteral("guard 2"));
    EXPECT_EQ(block.ExecuteQueryArray.toStringList(), (QStringList{{}, {}, QStringLiteral("remote 3")}));
    EXPECT_EQ(block.SuccessQueryArray, (QList<CacheChange>{{}, {}, cache3}));
    EXPECT_EQ(block.KeyArray.toStringList(), (QStringList{{}, QStringLiteral("key 2")}));
    EXPECT_EQ(block.DoubtGuardArray.toStringList(), (QStringList{{}, QStringLiteral("guard 2")}));
    block.PopulateSOAPBlock(1, QStringLiteral("remote 1"), {});
    EXPECT_EQ(block.ExecuteQueryArray.toStringList(), QStringList{QStringLiteral("remote 1")});
    block.aryFilenames.Add(QStringLiteral("a.jpg"));
    block.Clear();
    EXPECT_EQ(block.ExecuteQueryArray.Count() + block.SuccessQueryArray.size() + block.KeyArray.Count()
                  + block.DoubtGuardArray.Count() + block.aryFilenames.Count(),
              0);
}

struct ReplyCase {
    const char* name;
    QStringList replies;
    QStringList cacheAfter;
    int successes;
    bool uploaded;
};

void PrintTo(const ReplyCase& c, std::ostream* os)
{
    *os << c.name;
}

QString share(int successes, int replies)
{
    return successes == 0 ? QStringLiteral("0%")
                          : QLocale::system().toString(100.0 * successes / replies, 'f', 2) + QLatin1Char('%');
}

class ReplyCodes : public BlockTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyCodes, DecideWhichCacheStatementsRun)
{
    const ReplyCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(loadTable(kProductTable));
    addThreeRecords();
    EXPECT_CALL(runWorld.remote, QueryDatabase(block.ExecuteQueryArray)).WillOnce(Return(ItemAryElement(c.replies)));

    EXPECT_EQ(upload(), c.uploaded);

    EXPECT_EQ(cacheRows(), c.cacheAfter);
    EXPECT_EQ(uploaderConfirmed.added, c.successes) << "only what the store confirmed counts";
    EXPECT_TRUE(linesOf(LogColor::Blue)
                    .contains(QStringLiteral("UpdateBlockCache(Product) : Block was %1 (%2/3) successful")
                                  .arg(share(c.successes, 3))
                                  .arg(c.successes)));
    if (c.uploaded) {
        EXPECT_TRUE(recorded.isEmpty());
        EXPECT_EQ(block.KeyArray.Count(), 0);
        EXPECT_EQ(run.intErrors(), 0);
    } else {
        EXPECT_EQ(recorded, QStringList{QStringLiteral(
                                "Product error=1 soft=0: 3 of the 3 update blocks failed (Error Code: E1350)")});
        EXPECT_EQ(linesOf(LogColor::Red),
                  QStringList{QStringLiteral(
                      "3 of the 3 update blocks failed - this is a fatal error, check log for details.")});
        EXPECT_EQ(run.intErrors(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyCodes,
    ::testing::Values(
        // A new record the store did not confirm keeps the row it got before the call, in doubt.
        ReplyCase{"DoneFailedAlreadyThere", {"1", "0", "2"}, {"1=c1", "2=?", "3=-"}, 2, true},
        ReplyCase{"EveryOneFailed", {"0", "0", "0"}, {"1=?", "2=?", "3=?"}, 0, false},
        ReplyCase{"MissingAndNonNumbersFailed", {"1", "x"}, {"1=c1", "2=?", "3=?"}, 1, true},
        ReplyCase{"OtherCodesDoneMinusOneFailed", {"7", "-1", "1"}, {"1=c1", "2=?", "3=c3"}, 2, true},
        ReplyCase{"ExtraRepliesCut", {"1", "1", "1", "0"}, {"1=c1", "2=c2", "3=c3"}, 3, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BlockTest, TheUploadShowsTheBlockAndCountsIt)
{
    ASSERT_NO_FATAL_FAILURE(loadTable(kProductTable));
    addThreeRecords();
    EXPECT_CALL(runWorld.remote, QueryDatabase(_)).WillOnce(Return(ItemAryElement({"1", "1", "1"})));
    int thisBlock = 1;

    EXPECT_TRUE(uploader(&runWorld.remote).UploadData(table, 5, thisBlock));

    EXPECT_EQ(thisBlock, 2);
    EXPECT_TRUE(view.mainLines.contains(QStringLiteral("Uploading Data: Block (3 entries) 2 of 5")));
}

TEST_F(BlockTest, ARecordWhoseSendCannotBeRecordedIsLeftOutAndTheRestIsSent)
{
    ASSERT_NO_FATAL_FAILURE(loadTable(kProductTable));
    // Record 2's cache row exists already, so its row in doubt cannot be written.
    pos->exec(QStringLiteral("INSERT INTO %1 (CheckSumID,Checksum) VALUES ('2','old')").arg(table.cacheTable));
    for (int i = 1; i <= 3; ++i)
        addRecord(i, QString::number(i), QStringLiteral("c%1").arg(i), QStringLiteral("INSERT %1").arg(i));
    EXPECT_CALL(runWorld.remote, QueryDatabase(ItemAryElement({"INSERT 1", "INSERT 3"})))
        .WillOnce(Return(ItemAryElement({"1", "1"})));

    EXPECT_TRUE(upload());

    EXPECT_EQ(cacheRows(), (QStringList{"1=c1", "2=old", "3=c3"}));
    const QStringList leftOut = linesOf(LogColor::Blue).filter(
        QStringLiteral("UploadData(Product) : 2 is left out of this block: its send could not be recorded in its "
                       "cache table: "));
    EXPECT_EQ(leftOut.size(), 1) << linesOf(LogColor::Blue).join('\n').toStdString();
    EXPECT_EQ(run.intErrors(), 1);
    ASSERT_EQ(recorded.size(), 1);
    EXPECT_TRUE(recorded[0].startsWith(QStringLiteral("Product error=1 soft=0: 2 is left out of this block")));
    EXPECT_EQ(uploaderConfirmed.added, 2);
}

// A record's doubt holds the earliest time it may be sent again: twice the call's time-out from
// the moment it is sent, for a new record and for one in doubt already alike.
TEST_F(BlockTest, TheDoubtOfARecordSaysWhenItMayBeSentAgain)
{
    ASSERT_NO_FATAL_FAILURE(loadTable(kProductTable));
    pos->exec(QStringLiteral("INSERT INTO %1 (CheckSumID,Checksum) VALUES ('1','?')").arg(table.cacheTable));
    addRecord(1, QStringLiteral("1"), QStringLiteral("c1"), QStringLiteral("INSERT 1"), CacheChange::Kind::Update);
    block.PopulateDoubtGuard(1, QStringLiteral("DELETE 1"));
    addRecord(2, QStringLiteral("2"), QStringLiteral("c2"), QStringLiteral("INSERT 2"));
    runWorld.transport.timeout = std::chrono::seconds(90);
    ON_CALL(runWorld.remote, QueryDatabase(_)).WillByDefault([](const ItemAryElement&) -> ItemAryElement {
        throw soap::ESoapTransportError(QStringLiteral("No reply within 90 seconds"));
    });

    EXPECT_FALSE(upload());

    const SqlRows rows = pos->session.open(
        QStringLiteral("SELECT CheckSumID, DoubtUntil FROM %1 ORDER BY CheckSumID").arg(table.cacheTable), {});
    ASSERT_EQ(rows.size(), 2);
    const qint64 until = now.toSecsSinceEpoch() + 180;
    EXPECT_EQ(rows.field(0, QStringLiteral("DoubtUntil")).asInt64(), until);
    EXPECT_EQ(rows.field(1, QStringLiteral("DoubtUntil")).asInt64(), until);
    EXPECT_EQ(cacheRows(), (QStringList{"1=?", "2=?"}));
}

TEST_F(BlockTest, ARecordInDoubtGoesAsTheDeleteOfItsKeyThenItsInsertAndSettlesOnlyWhenBothWereDone)
{
    ASSERT_NO_FATAL_FAILURE(loadTable(kProductTable));
    for (const QString& key : {QStringLiteral("1"), QStringLiteral("2")})
        pos->exec(QStringLiteral("INSERT INTO %1 (CheckSumID,Checksum) VALUES ('%2','?')").arg(table.cacheTable, key));
    for (int i = 1; i <= 2; ++i) {
        addRecord(i, QString::number(i), QStringLiteral("c%1").arg(i), QStringLiteral("INSERT %1").arg(i),
                  CacheChange::Kind::Update);
        block.PopulateDoubtGuard(i, QStringLiteral("DELETE %1").arg(i));
    }
    addRecord(3, QStringLiteral("3"), QStringLiteral("c3"), QStringLiteral("INSERT 3"));
    EXPECT_CALL(runWorld.remote, QueryDatabase(ItemAryElement({"DELETE 1", "INSERT 1", "DELETE 2", "INSERT 2",
                                                               "INSERT 3"})))
        .WillOnce(Return(ItemAryElement({"1", "1", "0", "1", "1"})));

    EXPECT_TRUE(upload());

    // The INSERT after a failed DELETE may have made a second copy: record 2 stays in doubt.
    EXPECT_EQ(cacheRows(), (QStringList{"1=c1", "2=?", "3=c3"}));
    EXPECT_TRUE(linesOf(LogColor::Blue)
                    .contains(QStringLiteral("UpdateBlockCache(Product) : Block was %1 (2/3) successful")
                                  .arg(share(2, 3))));
}

struct LostBlockCase {
    const char* name;
    bool loginRefused;
    bool serviceLost;
    const char* logged;  // the error line, empty when nothing is logged by the upload
    QStringList cacheAfter;
};

void PrintTo(const LostBlockCase& c, std::ostream* os)
{
    *os << c.name;
}

class LostBlocks : public BlockTest, public ::testing::WithParamInterface<LostBlockCase> {};

TEST_P(LostBlocks, LeaveTheCacheAsItWas)
{
    const LostBlockCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(loadTable(kProductTable));
    addThreeRecords();
    runWorld.loginRefused = c.loginRefused;
    ON_CALL(runWorld.remote, QueryDatabase(_)).WillByDefault([](const ItemAryElement&) -> ItemAryElement {
        throw soap::ESoapFault(QStringLiteral("Server"), QStringLiteral("connection dropped"), QString());
    });
    int thisBlock = 0;

    EXPECT_FALSE(uploader(c.serviceLost ? nullptr : &runWorld.remote).UploadData(table, 1, thisBlock));

    EXPECT_EQ(cacheRows(), c.cacheAfter);
    if (c.loginRefused) {
        EXPECT_EQ(thisBlock, 0);
    } else {
        EXPECT_TRUE(linesOf(LogColor::Blue).contains(QStringLiteral("UploadData(Product) : ") + c.logged))
            << linesOf(LogColor::Blue).join('\n').toStdString();
        EXPECT_EQ(run.intErrors(), 1);
        // The table shows as failed, with what went wrong.
        EXPECT_EQ(recorded, QStringList{QStringLiteral("Product error=1 soft=0: ") + c.logged});
    }
}

INSTANTIATE_TEST_SUITE_P(Failures, LostBlocks,
                         // Once the call is made its new records are in doubt; before, nothing changes.
                         ::testing::Values(LostBlockCase{"ServiceFault", false, false, "connection dropped",
                                                         {"1=?", "2=?", "3=?"}},
                                           LostBlockCase{"ServiceLost", false, true, "Remote Object pointer got lost", {}},
                                           LostBlockCase{"NotLoggedIn", true, false, "", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BlockTest, AFailedStatementIsLoggedWithTheCustomerPasswordMasked)
{
    ASSERT_NO_FATAL_FAILURE(loadTable(kProductTable));
    addRecord(1, QStringLiteral("9"), QStringLiteral("c9"),
              QStringLiteral("UPDATE customer SET customer_name='Ann',customer_password='$2b$05$secrethash' WHERE "
                             "customer_id='9'"));
    addRecord(2, QStringLiteral("10"), QStringLiteral("c10"),
              QStringLiteral("INSERT INTO customer (customer_id,customer_password) VALUES ('10','pl\\\\ain''pw')"));
    EXPECT_CALL(runWorld.remote, QueryDatabase(_)).WillOnce(Return(ItemAryElement({"0", "0"})));

    upload();

    const QStringList failed = debugLines.filter(QStringLiteral("QUERY FAILED"));
    ASSERT_EQ(failed.size(), 2) << debugLines.join('\n').toStdString();
    EXPECT_EQ(failed[0], QStringLiteral("Product:9 QUERY FAILED: UPDATE customer SET customer_name='Ann',"
                                        "customer_password='**********' WHERE customer_id='9'"));
    EXPECT_EQ(failed[1], QStringLiteral("Product:10 QUERY FAILED: INSERT INTO customer (customer_id,customer_password) "
                                        "VALUES ('10','**********')"));
}

// A block the store confirmed whose cache can be written only in part, on each back end.
class BlockPartialCacheTest : public BlockTest, public ::testing::WithParamInterface<PosBackend> {
protected:
    BlockPartialCacheTest() : BlockTest(GetParam()) {}
};

TEST_P(BlockPartialCacheTest, ARowThatCannotBeWrittenStaysInDoubtAndTheOthersAreKept)
{
    ASSERT_NO_FATAL_FAILURE(loadTable(kProductTable));
    pos->exec(GetParam() == PosBackend::SQLite
                  ? QStringLiteral("CREATE TRIGGER refuse_two BEFORE UPDATE ON %1 WHEN NEW.CheckSumID = '2' "
                                   "BEGIN SELECT RAISE(ABORT, 'row 2 refused'); END")
                        .arg(table.cacheTable)
                  : QStringLiteral("CREATE TRIGGER refuse_two BEFORE UPDATE ON %1 FOR EACH ROW BEGIN IF "
                                   "NEW.CheckSumID = '2' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = "
                                   "'row 2 refused'; END IF; END")
                        .arg(table.cacheTable));
    addThreeRecords();
    EXPECT_CALL(runWorld.remote, QueryDatabase(_)).WillOnce(Return(ItemAryElement({"1", "1", "1"})));

    EXPECT_TRUE(upload());

    EXPECT_EQ(cacheRows(), (QStringList{"1=c1", "2=?", "3=c3"}));
    EXPECT_TRUE(linesOf(LogColor::Red).contains(QStringLiteral("Caught exception while performing Product cache segment update")));
    EXPECT_TRUE(debugLines.filter(QStringLiteral("Failed to Execute: ")).join(' ').contains(QStringLiteral("row 2 refused")))
        << debugLines.join('\n').toStdString();
    EXPECT_EQ(run.intErrors(), 1);
    EXPECT_TRUE(recorded.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Backends, BlockPartialCacheTest, ::testing::Values(PosBackend::SQLite, PosBackend::MariaDB),
                         [](const auto& info) {
                             return std::string(info.param == PosBackend::SQLite ? "SQLite" : "MariaDB");
                         });

// Another program holding a lock on the cache table while a block is at the store, on each
// back end: the block's cache write waits for the lock once, not once per row, leaves the
// block's records as they stood, and stops the pass after the block.
class BlockCacheLockTest : public BlockTest, public ::testing::WithParamInterface<PosBackend> {
protected:
    BlockCacheLockTest() : BlockTest(GetParam()) {}

    void SetUp() override
    {
        BlockTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(loadTable(kProductTable));
        pos->connection.setCommandTimeout(1);
        other.setConnectionString(pos->connection.connectionString());
        other.open();
    }
    void TearDown() override
    {
        if (locked)
            release();
    }
    // A write lock on the whole SQLite file, row locks on every cache row in MariaDB.
    void lock()
    {
        if (GetParam() == PosBackend::SQLite) {
            db::runStatement(other, QStringLiteral("BEGIN IMMEDIATE"), {});
        } else {
            db::runStatement(other, QStringLiteral("START TRANSACTION"), {});
            db::runStatement(other, QStringLiteral("SELECT * FROM %1 FOR UPDATE").arg(table.cacheTable), {});
        }
        locked = true;
    }
    void release()
    {
        db::runStatement(other, QStringLiteral("ROLLBACK"), {});
        locked = false;
    }

    // Sends the block once: it fails after one wait of a second (a row-by-row retry waits once
    // per row), and the pass must stop with the step's line.
    void uploadOnceUnderLock(BlockUploader& blocks, const QString& step)
    {
        int thisBlock = 0;
        QElapsedTimer waited;
        waited.start();
        EXPECT_FALSE(blocks.UploadData(table, 1, thisBlock));
        EXPECT_LT(waited.elapsed(), 3000);
        const std::optional<QString> stop = blocks.passMustStop();
        ASSERT_TRUE(stop.has_value());
        EXPECT_TRUE(
            stop->startsWith(step + QStringLiteral(" : The statement timed out after 1 second waiting for a lock: ")))
            << stop->toStdString();
        EXPECT_TRUE(stop->endsWith(QStringLiteral(" ; the records of this block are sent again on the next run")))
            << stop->toStdString();
    }

    static constexpr int kRecords = 5;
    db::Connection other;
    bool locked = false;
};

TEST_P(BlockCacheLockTest, TheSettleOfABlockWaitsOnceAndLeavesItsRecordsForTheNextRun)
{
    QStringList before;
    for (int i = 1; i <= kRecords; ++i) {
        pos->exec(QStringLiteral("INSERT INTO %1 (CheckSumID,Checksum) VALUES ('%2','old')").arg(table.cacheTable).arg(i));
        // Changed records and a removed one: no doubt to write before the call.
        addRecord(i, QString::number(i), QStringLiteral("c%1").arg(i), QStringLiteral("UPDATE"),
                  i == kRecords ? CacheChange::Kind::Remove : CacheChange::Kind::Update);
        before.append(QStringLiteral("%1=old").arg(i));
    }
    // The lock comes while the block is at the store.
    EXPECT_CALL(runWorld.remote, QueryDatabase(_)).WillOnce([this](const ItemAryElement&) {
        lock();
        return ItemAryElement(QStringList(kRecords, QStringLiteral("1")));
    });
    BlockUploader blocks = uploader(&runWorld.remote);
    ASSERT_NO_FATAL_FAILURE(uploadOnceUnderLock(blocks, QStringLiteral("UpdateBlockCache(Product)")));
    EXPECT_EQ(blocks.confirmed().updated + blocks.confirmed().removed, 0);
    // The pass logs the stop; the block's own lines name no row.
    EXPECT_TRUE(linesOf(LogColor::Red).isEmpty()) << linesOf(LogColor::Red).join('\n').toStdString();
    EXPECT_TRUE(debugLines.filter(QStringLiteral("Failed to Execute")).isEmpty());
    release();
    EXPECT_EQ(cacheRows(), before);
}

TEST_P(BlockCacheLockTest, ADoubtThatCannotBeRecordedForALockSendsNothing)
{
    pos->exec(QStringLiteral("INSERT INTO %1 (CheckSumID,Checksum) VALUES ('0','old')").arg(table.cacheTable));
    for (int i = 1; i <= kRecords; ++i)
        addRecord(i, QString::number(i), QStringLiteral("c%1").arg(i));
    EXPECT_CALL(runWorld.remote, QueryDatabase(_)).Times(0);
    lock();
    BlockUploader blocks = uploader(&runWorld.remote);
    ASSERT_NO_FATAL_FAILURE(uploadOnceUnderLock(blocks, QStringLiteral("UploadData(Product)")));
    EXPECT_EQ(run.intErrors(), 0) << linesOf(LogColor::Red).join('\n').toStdString();
    release();
    EXPECT_EQ(cacheRows(), QStringList{QStringLiteral("0=old")});
}

INSTANTIATE_TEST_SUITE_P(Backends, BlockCacheLockTest, ::testing::Values(PosBackend::SQLite, PosBackend::MariaDB),
                         [](const auto& info) {
                             return std::string(info.param == PosBackend::SQLite ? "SQLite" : "MariaDB");
                         });

// Blocks larger than a cache statement's rows, on each back end.
class BlockManyRowsTest : public BlockTest, public ::testing::WithParamInterface<PosBackend> {
protected:
    BlockManyRowsTest() : BlockTest(GetParam()) {}

    void SetUp() override
    {
        BlockTest::SetUp();
        if (GetParam() != PosBackend::SQLite)
            return;
        const QVariant handle = pos->connection.database().driver()->handle();
        ASSERT_STREQ(handle.typeName(), "sqlite3*");
        sqlite3_trace_v2(*static_cast<sqlite3* const*>(handle.constData()), SQLITE_TRACE_STMT, &countWrite, &m_writes);
    }

    // The prepared statements the server has run on this connection; on SQLite the INSERT, UPDATE
    // and DELETE statements.
    qint64 executedStatements()
    {
        if (GetParam() != PosBackend::MariaDB)
            return m_writes;
        const SqlRows rows = pos->session.open(QStringLiteral("SHOW SESSION STATUS LIKE 'Com_stmt_execute'"), {});
        return rows.field(0, QStringLiteral("Value")).asInt64();
    }
    void addCacheRows(int count, const QString& checksum)
    {
        for (int i = 1; i <= count; ++i)
            pos->exec(QStringLiteral("INSERT INTO %1 (CheckSumID,Checksum) VALUES ('%2','%3')")
                          .arg(table.cacheTable)
                          .arg(i)
                          .arg(checksum));
    }
    static QStringList sorted(QStringList rows)
    {
        std::sort(rows.begin(), rows.end());
        return rows;
    }

private:
    static int countWrite(unsigned, void* writes, void*, void* sql)
    {
        const QByteArray text = QByteArray(static_cast<const char*>(sql)).trimmed().left(6).toUpper();
        if (text == "INSERT" || text == "UPDATE" || text == "DELETE")
            ++*static_cast<qint64*>(writes);
        return 0;
    }

    qint64 m_writes = 0;
};

TEST_P(BlockManyRowsTest, NewRecordsAreWrittenAFewStatementsAtATimeWithEveryReplyApplied)
{
    ASSERT_NO_FATAL_FAILURE(loadTable(kProductTable));
    constexpr int kRecords = 250;
    QStringList replies;
    QStringList expected;
    for (int i = 1; i <= kRecords; ++i) {
        addRecord(i, QString::number(i), QStringLiteral("c%1").arg(i));
        const char* reply = i % 7 == 0 ? "0" : i % 11 == 0 ? "2" : "1";
        replies.append(QLatin1String(reply));
        expected.append(QStringLiteral("%1=%2").arg(i).arg(i % 7 == 0    ? QStringLiteral("?")
                                                           : i % 11 == 0 ? QStringLiteral("-")
                                                                         : QStringLiteral("c%1").arg(i)));
    }
    EXPECT_CALL(runWorld.remote, QueryDatabase(_)).WillOnce(Return(ItemAryElement(replies)));
    const qint64 before = executedStatements();

    EXPECT_TRUE(upload());

    EXPECT_EQ(sorted(cacheRows()), sorted(expected));
    EXPECT_EQ(run.intErrors(), 0) << linesOf(LogColor::Red).join('\n').toStdString();
    // Three for the rows in doubt and three for the answers, not one per row.
    EXPECT_LE(executedStatements() - before, 6);
}

TEST_P(BlockManyRowsTest, AFullBlockWritesItsDoubtsInOneStatementAndItsAnswersInAFew)
{
    ASSERT_NO_FATAL_FAILURE(loadTable(kProductTable));
    // The largest block the options offer.
    constexpr int kRecords = 1000;
    QStringList expected;
    for (int i = 1; i <= kRecords; ++i) {
        addRecord(i, QString::number(i), QStringLiteral("c%1").arg(i));
        expected.append(QStringLiteral("%1=c%1").arg(i));
    }
    EXPECT_CALL(runWorld.remote, QueryDatabase(_)).WillOnce(Return(ItemAryElement(QStringList(kRecords, "1"))));
    const qint64 before = executedStatements();

    EXPECT_TRUE(upload());

    EXPECT_EQ(sorted(cacheRows()), sorted(expected));
    // One INSERT for the doubts; the answers in one UPDATE where the back end joins it to its rows
    // (SQLite), else in a CASE over 100 keys at a time (MariaDB).
    EXPECT_EQ(executedStatements() - before, GetParam() == PosBackend::SQLite ? 2 : 1 + kRecords / 100);
}

TEST_P(BlockManyRowsTest, RemovedRecordsLeaveOnlyTheRowsTheStoreDidNotConfirm)
{
    ASSERT_NO_FATAL_FAILURE(loadTable(kProductTable));
    addCacheRows(150, QStringLiteral("old"));
    QStringList replies;
    for (int i = 1; i <= 150; ++i) {
        addRecord(i, QString::number(i), {}, QStringLiteral("DELETE"), CacheChange::Kind::Remove);
        replies.append(i == 120 ? QStringLiteral("0") : QStringLiteral("1"));
    }
    EXPECT_CALL(runWorld.remote, QueryDatabase(_)).WillOnce(Return(ItemAryElement(replies)));

    EXPECT_TRUE(upload());

    EXPECT_EQ(cacheRows(), QStringList{QStringLiteral("120=old")});
}

TEST_P(BlockManyRowsTest, AKeyTwiceInABlockKeepsItsLastChecksum)
{
    ASSERT_NO_FATAL_FAILURE(loadTable(kProductTable));
    addCacheRows(3, QStringLiteral("old"));
    const QStringList keys{"1", "2", "1", "3", "1"};
    for (int i = 0; i < keys.size(); ++i)
        addRecord(i + 1, keys[i], QStringLiteral("c%1").arg(i + 1), QStringLiteral("UPDATE"), CacheChange::Kind::Update);
    EXPECT_CALL(runWorld.remote, QueryDatabase(_)).WillOnce(Return(ItemAryElement({"1", "1", "1", "1", "1"})));

    EXPECT_TRUE(upload());

    EXPECT_EQ(cacheRows(), (QStringList{"1=c5", "2=c2", "3=c4"}));
}

TEST_P(BlockManyRowsTest, PictureStatesAreWrittenWithTheirChecksums)
{
    pos->world->loadTables(QStringLiteral("<TABLE NAME=\"Product\" TYPE=\"IMAGE\"><DEFINITION><PRIMARYTABLE>Product"
                                          "</PRIMARYTABLE><PRIMARYKEY>product_id</PRIMARYKEY></DEFINITION></TABLE>"));
    ASSERT_TRUE(pos->world->cache.CreateCacheTable(pos->world->table(QStringLiteral("Product")), false, false));
    table = {QStringLiteral("Product"), pos->world->cacheName(QStringLiteral("Product")), false, true};
    for (int i = 1; i <= 3; ++i) {
        block.PopulateSOAPBlock(i, QStringLiteral("INSERT"),
                                {CacheChange::Kind::Insert, QStringLiteral("c%1").arg(i), QStringLiteral("s%1").arg(i)});
        block.DoPopulateSOAPBlock(i, QString::number(i));
    }
    EXPECT_CALL(runWorld.remote, QueryDatabase(_)).WillOnce(Return(ItemAryElement({"1", "0", "1"})));

    EXPECT_TRUE(upload());

    const SqlRows rows = pos->session.open(
        QStringLiteral("SELECT CheckSumID, Checksum, PictureStates FROM %1 ORDER BY CheckSumID").arg(table.cacheTable), {});
    QStringList written;
    for (qsizetype i = 0; i < rows.size(); ++i)
        written.append(QStringList{rows.field(i, QStringLiteral("CheckSumID")).asString(),
                                   rows.field(i, QStringLiteral("Checksum")).asString(),
                                   rows.field(i, QStringLiteral("PictureStates")).asString()}
                           .join(QLatin1Char(' ')));
    EXPECT_EQ(written, (QStringList{"1 c1 s1", "2 ? ", "3 c3 s3"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, BlockManyRowsTest, ::testing::Values(PosBackend::SQLite, PosBackend::MariaDB),
                         [](const auto& info) {
                             return std::string(info.param == PosBackend::SQLite ? "SQLite" : "MariaDB");
                         });

// Reply 2 on a table whose cache keeps dates as checksums, on each back end.
class BlockDateChecksumTest : public BlockTest, public ::testing::WithParamInterface<PosBackend> {
protected:
    BlockDateChecksumTest() : BlockTest(GetParam()) {}
};

TEST_P(BlockDateChecksumTest, AnAlreadyThereRecordIsMarkedWithADateNoRowCarries)
{
    ASSERT_NO_FATAL_FAILURE(loadTable(kDatedTable));
    addRecord(1, QStringLiteral("1"), QStringLiteral("2024-03-01 17:05:00"));
    addRecord(2, QStringLiteral("2"), QStringLiteral("2024-03-02 08:00:00"));
    EXPECT_CALL(runWorld.remote, QueryDatabase(_)).WillOnce(Return(ItemAryElement({"2", "1"})));

    EXPECT_TRUE(upload());

    EXPECT_EQ(cacheRows(), (QStringList{QStringLiteral("1=1900-01-01 00:01:00"), QStringLiteral("2=2024-03-02 08:00:00")}));
    EXPECT_EQ(run.intErrors(), 0) << linesOf(LogColor::Red).join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, BlockDateChecksumTest, ::testing::Values(PosBackend::SQLite, PosBackend::MariaDB),
                         [](const auto& info) {
                             return std::string(info.param == PosBackend::SQLite ? "SQLite" : "MariaDB");
                         });

}  // namespace
}  // namespace qmx

// The table command end to end: POS rows on SQLite and MariaDB reach the reference web store's
// MariaDB table in blocks, changes and removals follow, and failures leave the cache so that the
// next run sends exactly what is missing.
#include "main_line_view.h"
#include "pos_world.h"
#include "webstore_client_world.h"

#include "common/xml_helpers.h"
#include "config/table_document.h"
#include "platform/db/statement.h"
#include "platform/qt_printers.h"
#include "platform/soap/soap_errors.h"
#include "platform/soap/soap_http_transport.h"
#include "support/file_moves.h"
#include "support/mariadb_server.h"
#include "sync/cartwire_service.h"
#include "sync/sync_sql.h"
#include "sync/sync_sql_fragments.h"
#include "sync/table_sync.h"
#include "webstore/reference_web_store.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <signal.h>

namespace qmx {
namespace {

const QString kStoreConnection = QStringLiteral("table_sync_store");

const QString kItemTable = QStringLiteral(
    "<TABLE NAME=\"Item\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE><PRIMARYKEY>id</PRIMARYKEY>"
    "<REMOTETABLE>item</REMOTETABLE></DEFINITION><MAPPINGS><MAPPING TARGET=\"id\">Item.ID</MAPPING>"
    "<MAPPING TARGET=\"name\">Item.Name</MAPPING><MAPPING TARGET=\"price\">Item.Price</MAPPING>"
    "<MAPPING TARGET=\"note\">Item.Note</MAPPING></MAPPINGS></TABLE>");

// The reference web store with its item table, a POS database with the Item table, and runs of
// the Item table command between them. The program shows every exception raised in red, so the
// messages of those raised are kept.
class TableSyncFixture : public ::testing::Test {
protected:
    static constexpr std::chrono::seconds kTimeout{3};

    virtual test::PosBackend backend() const = 0;
    // The store's item table has its id as primary key.
    virtual bool storeKeyed() const { return true; }

    void SetUp() override
    {
        QMX_REQUIRE_MARIADB();
        QString error;
        client.typedStoreAddress = QStringLiteral("https://shop.example/");
        ASSERT_TRUE(client.start(&error, kTimeout)) << error.toStdString();

        storeDb = test::MariaDbServer::shared().open(store.databaseName(), kStoreConnection);
        ASSERT_TRUE(storeDb.isOpen()) << storeDb.lastError().text().toStdString();
        QSqlQuery create(storeDb);
        ASSERT_TRUE(create.exec(QStringLiteral("CREATE TABLE item (id INT%1, name VARCHAR(100), "
                                               "price DECIMAL(10,2), note TEXT) DEFAULT CHARSET=utf8mb4")
                                    .arg(storeKeyed() ? QStringLiteral(" PRIMARY KEY") : QString())))
            << create.lastError().text().toStdString();

        pos = std::make_unique<test::PosWorld>(backend());
        pos->exec(QStringLiteral("CREATE TABLE Item (ID integer, Name varchar(100), Price float, Note text)"));
        pos->world->loadTables(kItemTable);
        pos->world->setting.BlockSizeASCII = 600;
        notifier = addExceptionNotifier([this](const QmxException& e) { raised.append(e.message()); });
    }

    void TearDown() override
    {
        removeExceptionNotifier(notifier);
        storeDb = QSqlDatabase();
        QSqlDatabase::removeDatabase(kStoreConnection);
    }

    void insertRows(int from, int to)
    {
        pos->session.beginTransaction();
        for (int id = from; id <= to; ++id) {
            db::Parameters row;
            row.set(QStringLiteral("ID"), id);
            row.set(QStringLiteral("Name"), QStringLiteral("Item %1").arg(id));
            row.set(QStringLiteral("Price"), id / 4.0);
            pos->session.execute(
                QStringLiteral("INSERT INTO Item (ID, Name, Price, Note) VALUES (:ID, :Name, :Price, NULL)"), row);
        }
        pos->session.commitTransaction();
    }

    // One run of the table; returns the run's error count. duringPass is called as the table
    // command starts.
    qint64 runOnce(std::function<void(SyncRun&)> duringPass = {}, const QString& table = QStringLiteral("item"))
    {
        SyncRunEngine engine;
        engine.DoSyncroniseTable = [&](SyncRun& run, const QString& table) {
            test::CacheWorld& world = *pos->world;
            const SyncSqlFragments fragments(world.dao);
            SyncSqlBuilder sql(world.dao, fragments, world.setting, world.cache, {}, world.userLog.sink(),
                               world.debugLog.debugger());
            if (duringPass)
                duringPass(run);
            TableSync sync(run, run.remote(), pos->tableSyncContext(sql, [this] { return hashedPasswords; }));
            return sync.DoSyncroniseTable(table);
        };
        SyncRun run(mainLines, std::move(engine), client.connection(runWorld), runWorld.log(), [] {});
        run.BeginSync(TSyncCommands::syncTables, {table}, 0);
        for (int ticks = 0; run.tick(); ++ticks) {
            if (ticks > 100) {
                ADD_FAILURE() << "the run does not end";
                break;
            }
        }
        return run.intErrors();
    }

    // The statement counts of the QueryDatabase calls since the last look.
    QList<qsizetype> blocksSent()
    {
        QList<qsizetype> sizes;
        const QList<test::RecordedRequest> requests = store.requests();
        for (qsizetype i = seenRequests; i < requests.size(); ++i) {
            if (requests[i].operation != QLatin1String("QueryDatabase"))
                continue;
            const soap::SoapPart* exchange = requests[i].part(QStringLiteral("ExchangeSet"));
            sizes.append(exchange ? exchange->value.items().size() : -1);
        }
        seenRequests = requests.size();
        return sizes;
    }

    QStringList storeRows()
    {
        QStringList rows;
        QSqlQuery query(storeDb);
        EXPECT_TRUE(query.exec(QStringLiteral("SELECT id, name, price FROM item ORDER BY id")));
        while (query.next())
            rows.append(QStringLiteral("%1|%2|%3").arg(query.value(0).toString(), query.value(1).toString(),
                                                       QString::number(query.value(2).toDouble(), 'f', 2)));
        return rows;
    }

    QStringList posRows()
    {
        QStringList rows;
        auto dataset = pos->query(QStringLiteral("SELECT ID, Name, Price FROM Item ORDER BY ID"));
        for (; !dataset->eof(); dataset->next())
            rows.append(QStringLiteral("%1|%2|%3").arg(dataset->field(0).asString(), dataset->field(1).asString(),
                                                       QString::number(dataset->field(2).asDouble(), 'f', 2)));
        return rows;
    }

    // The store's table holds exactly the POS rows; the first difference is shown.
    ::testing::AssertionResult storeEqualsPos()
    {
        const QStringList remote = storeRows();
        const QStringList local = posRows();
        for (qsizetype i = 0; i < std::max(remote.size(), local.size()); ++i)
            if (remote.value(i) != local.value(i))
                return ::testing::AssertionFailure() << "row " << i << ": store " << remote.value(i).toStdString()
                                                     << ", POS " << local.value(i).toStdString();
        return ::testing::AssertionSuccess();
    }

    int cachedKeys() { return pos->world->cache.getCachedCountTotal(QStringLiteral("Item")); }

    // The keys the store's table holds more than once.
    int duplicateKeys()
    {
        QSqlQuery query(storeDb);
        EXPECT_TRUE(query.exec(QStringLiteral(
            "SELECT COUNT(*) FROM (SELECT id FROM item GROUP BY id HAVING COUNT(*) > 1) AS twice")));
        return query.next() ? query.value(0).toInt() : -1;
    }

    QDomElement statistics() const { return getTableStatistics(pos->world->table(QStringLiteral("Item"))); }

    // The run's log lines that hold the text.
    QStringList loggedWith(const QString& text) const
    {
        QStringList found;
        for (const auto& [line, color] : runWorld.lines)
            if (line.contains(text))
                found.append(line);
        return found;
    }

    static bool waitFor(const std::function<bool()>& done)
    {
        QDeadlineTimer deadline(std::chrono::seconds(60));
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return true;
    }

    // A program of this version starting again on the POS database, the cache tables as they are.
    void restartProgram(const QString& tables = kItemTable)
    {
        pos->world = std::make_unique<test::CacheWorld>(pos->session);
        pos->world->loadTables(tables);
        pos->world->setting.BlockSizeASCII = 600;
    }

    test::WebStoreClientWorld client;
    test::ReferenceWebStore& store = client.store;
    QSqlDatabase storeDb;
    test::SyncRunWorld runWorld;
    test::MainLineView mainLines;
    int notifier = 0;
    QStringList raised;
    std::unique_ptr<test::PosWorld> pos;
    bool hashedPasswords = false;
    qsizetype seenRequests = 0;
};

class TableSyncTest : public TableSyncFixture, public ::testing::WithParamInterface<test::PosBackend> {
protected:
    test::PosBackend backend() const override { return GetParam(); }
};

TEST_P(TableSyncTest, AFirstRunSendsEveryRowInFullBlocksAfterThePurgeAndLaterRunsOnlyTheChanges)
{
    insertRows(1, 1500);
    EXPECT_EQ(runOnce(), 0) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    // The purge and 599 rows, then 600, then the last 301.
    EXPECT_EQ(blocksSent(), (QList<qsizetype>{600, 600, 301}));
    // The rows are read forward only, yet every block shows the pass's total.
    EXPECT_EQ(loggedWith(QStringLiteral("Uploading Data: Block")),
              (QStringList{QStringLiteral("Uploading Data: Block (600 entries) 1 of 3"),
                           QStringLiteral("Uploading Data: Block (600 entries) 2 of 3"),
                           QStringLiteral("Uploading Data: Block (301 entries) 3 of 3")}));
    EXPECT_TRUE(store.statements().first().statement.startsWith(QStringLiteral("TRUNCATE TABLE item")));
    EXPECT_TRUE(storeEqualsPos());
    EXPECT_EQ(cachedKeys(), 1500);
    EXPECT_EQ(statistics().attribute(QStringLiteral("SUCCESSFUL")), QStringLiteral("TRUE"));
    EXPECT_EQ(statistics().attribute(QStringLiteral("RECORDADDED")), QStringLiteral("1500"));
    EXPECT_EQ(statistics().attribute(QStringLiteral("RECORDTOTAL")), QStringLiteral("1500"));

    EXPECT_EQ(runOnce(), 0);
    EXPECT_TRUE(blocksSent().isEmpty()) << "an unchanged table sends nothing";

    pos->exec(QStringLiteral("UPDATE Item SET Name = 'Renamed' WHERE ID = 7"));
    pos->exec(QStringLiteral("DELETE FROM Item WHERE ID = 9"));
    EXPECT_EQ(runOnce(), 0);
    EXPECT_EQ(blocksSent(), (QList<qsizetype>{1, 1}));
    const QList<test::StatementResult> statements = store.statements();
    EXPECT_TRUE(statements[statements.size() - 2].statement.startsWith(QStringLiteral("UPDATE item SET ")));
    EXPECT_TRUE(statements.last().statement.startsWith(QStringLiteral("DELETE FROM item WHERE id="))) << statements.last().statement.toStdString();
    EXPECT_TRUE(storeEqualsPos());
    EXPECT_EQ(cachedKeys(), 1499);
    EXPECT_EQ(statistics().attribute(QStringLiteral("RECORDREMOVED")), QStringLiteral("1"));
}

// Only blanks and control characters are trimmed from a value: wide and non-breaking spaces at
// either end are part of it, and a change of them alone is sent.
TEST_P(TableSyncTest, ValuesKeepTheirWideSpacesAndLoseOnlyBlanksAndControls)
{
    const QStringList names{QStringLiteral("\u00A0Tee\u00A0"), QStringLiteral("\u2003Mug\u3000"),
                            QStringLiteral("\t\x01 Cup\r\n")};
    for (qsizetype i = 0; i < names.size(); ++i) {
        db::Parameters row;
        row.set(QStringLiteral("ID"), int(i + 1));
        row.set(QStringLiteral("Name"), names[i]);
        pos->session.execute(QStringLiteral("INSERT INTO Item (ID, Name, Price, Note) VALUES (:ID, :Name, 1, NULL)"),
                             row);
    }
    EXPECT_EQ(runOnce(), 0) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(storeRows(), (QStringList{QStringLiteral("1|\u00A0Tee\u00A0|1.00"),
                                        QStringLiteral("2|\u2003Mug\u3000|1.00"), QStringLiteral("3|Cup|1.00")}));

    pos->exec(QStringLiteral("UPDATE Item SET Name = '\u3000Tee\u00A0' WHERE ID = 1"));
    (void)blocksSent();
    EXPECT_EQ(runOnce(), 0);
    EXPECT_EQ(blocksSent(), QList<qsizetype>{1});
    EXPECT_EQ(storeRows().first(), QStringLiteral("1|\u3000Tee\u00A0|1.00"));
}

TEST_P(TableSyncTest, ABlockTheStoreDidNotAnswerIsSentAgainNextRunAndNothingIsDuplicated)
{
    insertRows(1, 1000);
    EXPECT_EQ(runOnce(), 0);
    (void)blocksSent();

    // The store does the block's work, but its answer is lost, or never comes in time.
    using Kind = void (test::ReferenceWebStore::*)(test::CartwireOperation);
    int round = 0;
    for (const Kind fault : {&test::ReferenceWebStore::dropNext, &test::ReferenceWebStore::stallNext}) {
        db::Parameters renamed;
        renamed.set(QStringLiteral("Name"), QStringLiteral("Round %1").arg(++round));
        pos->session.execute(QStringLiteral("UPDATE Item SET Name = :Name WHERE ID <= 3"), renamed);
        const int before = cachedKeys();
        (store.*fault)(test::CartwireOperation::QueryDatabase);
        EXPECT_GT(runOnce(), 0) << "the lost block is an error of the run";
        store.releaseStalled();
        EXPECT_EQ(cachedKeys(), before);
        // The summary shows the table failed, with the block's error, and nothing confirmed.
        EXPECT_EQ(statistics().attribute(QStringLiteral("SUCCESSFUL")), QStringLiteral("FALSE"));
        EXPECT_FALSE(GetElementContent(statistics(), QString()).isEmpty());
        EXPECT_EQ(statistics().attribute(QStringLiteral("RECORDUPDATED")), QStringLiteral("0"));
        (void)blocksSent();
        EXPECT_EQ(runOnce(), 0) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(blocksSent(), QList<qsizetype>{3}) << "exactly the three changed rows again";
        EXPECT_TRUE(storeEqualsPos());
    }
}

// A statement the store refuses (its answer 0: a constraint of its own) is a failure of the
// table, and only what the store confirmed counts as synchronized, a refused update too. The
// store has answered, so the refused record is not in doubt: it goes again on the next run.
TEST_P(TableSyncTest, ARecordTheStoreRefusesFailsTheTableAndOnlyConfirmedRecordsCount)
{
    ASSERT_TRUE(QSqlQuery(storeDb).exec(QStringLiteral("ALTER TABLE item ADD CONSTRAINT priced CHECK (price >= 0)")));
    insertRows(1, 15);
    pos->exec(QStringLiteral("INSERT INTO Item (ID, Name, Price, Note) VALUES (16, 'Item 16', -1, NULL)"));
    // An error of the run too, so that its last line says it had errors.
    EXPECT_EQ(runOnce(), 1);
    EXPECT_EQ(storeRows().size(), 15);
    EXPECT_EQ(statistics().attribute(QStringLiteral("SUCCESSFUL")), QStringLiteral("FALSE"));
    EXPECT_EQ(statistics().attribute(QStringLiteral("SOFT")), QStringLiteral("FALSE"));
    EXPECT_EQ(GetElementContent(statistics(), QString()),
              QStringLiteral("The web store refused 1 record (key 16)"));
    EXPECT_EQ(statistics().attribute(QStringLiteral("RECORDADDED")), QStringLiteral("15"));
    EXPECT_EQ(statistics().attribute(QStringLiteral("RECORDTOTAL")), QStringLiteral("15"));

    pos->exec(QStringLiteral("UPDATE Item SET Price = 4 WHERE ID = 16"));
    EXPECT_EQ(runOnce(), 0) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(storeEqualsPos());
    EXPECT_EQ(statistics().attribute(QStringLiteral("SUCCESSFUL")), QStringLiteral("TRUE"));
    EXPECT_EQ(statistics().attribute(QStringLiteral("RECORDHELDBACK")), QStringLiteral("0"));
    EXPECT_FALSE(statistics().hasAttribute(QStringLiteral("HELDBACKUNTIL")));
    EXPECT_EQ(statistics().attribute(QStringLiteral("RECORDADDED")), QStringLiteral("1"));
    EXPECT_EQ(statistics().attribute(QStringLiteral("RECORDTOTAL")), QStringLiteral("16"));

    // The store keeps the row's old values: the record is not synchronized.
    pos->exec(QStringLiteral("UPDATE Item SET Price = -5 WHERE ID = 3"));
    pos->exec(QStringLiteral("UPDATE Item SET Name = 'Renamed' WHERE ID = 4"));
    EXPECT_EQ(runOnce(), 1);
    EXPECT_EQ(GetElementContent(statistics(), QString()), QStringLiteral("The web store refused 1 record (key 3)"));
    EXPECT_EQ(statistics().attribute(QStringLiteral("RECORDUPDATED")), QStringLiteral("1"));
    EXPECT_EQ(statistics().attribute(QStringLiteral("RECORDTOTAL")), QStringLiteral("15"));
}

TEST_P(TableSyncTest, AStopDuringATableRecordsASoftUserAbort)
{
    insertRows(1, 900);
    pos->world->setting.BlockSizeASCII = 100;
    runOnce([](SyncRun& run) { run.KillSelf(); });

    EXPECT_EQ(statistics().attribute(QStringLiteral("SUCCESSFUL")), QStringLiteral("FALSE"));
    EXPECT_EQ(statistics().attribute(QStringLiteral("SOFT")), QStringLiteral("TRUE"));
    EXPECT_TRUE(GetElementContent(statistics(), QString()).startsWith(QStringLiteral("User aborted at ")));
    EXPECT_TRUE(blocksSent().isEmpty());
    EXPECT_EQ(cachedKeys(), 0);
}

TEST_P(TableSyncTest, ABlockSizeOfZeroIsRefusedWithAClearMessage)
{
    insertRows(1, 3);
    pos->world->setting.BlockSizeASCII = 0;
    EXPECT_GT(runOnce(), 0);
    EXPECT_TRUE(blocksSent().isEmpty());
    EXPECT_EQ(GetElementContent(statistics(), QString()),
              QStringLiteral("The block size of the settings is 0; it must be at least 1 entry (Error Code: E1351)"));
}

TEST_P(TableSyncTest, RowsWithoutAKeyAreNeverSentAndAMissingDefinitionIsLogged)
{
    insertRows(1, 2);
    pos->exec(QStringLiteral("INSERT INTO Item (ID, Name) VALUES (NULL, 'no key')"));
    EXPECT_EQ(runOnce(), 0);
    EXPECT_EQ(storeRows(), (QStringList{QStringLiteral("1|Item 1|0.25"), QStringLiteral("2|Item 2|0.50")}));

    pos->world->loadTables(QStringLiteral("<TABLE NAME=\"Other\"/>"));
    runOnce();
    EXPECT_TRUE(runWorld.lines.end() != std::find_if(runWorld.lines.begin(), runWorld.lines.end(), [](const auto& line) {
                    return line.first == QStringLiteral("Could not locate table definition for: item");
                }));
}

TEST_P(TableSyncTest, ATableTheDatabaseFailsEndsWithItsMessageOnce)
{
    insertRows(1, 5);
    // Both of the table's statements fail on the database the same way.
    pos->world->loadTables(QString(kItemTable).replace(
        QStringLiteral("</DEFINITION>"), QStringLiteral("<FILTER>Item.Missing = 1</FILTER></DEFINITION>")));
    EXPECT_GT(runOnce(), 0);

    EXPECT_EQ(runWorld.errorLines().filter(QStringLiteral("Missing")).size(), 1)
        << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(statistics().attribute(QStringLiteral("SUCCESSFUL")), QStringLiteral("FALSE"));
    EXPECT_TRUE(GetElementContent(statistics(), QString()).endsWith(QStringLiteral(" (Error Code: E1351)")));
    EXPECT_TRUE(blocksSent().isEmpty());
}

// A table command the database refuses is an error of the run, in its one line, unless it
// suppresses its errors; the pass runs all the same.
TEST_P(TableSyncTest, ATableCommandTheDatabaseRefusesIsAnErrorOfTheRun)
{
    insertRows(1, 3);
    pos->world->loadTables(QString(kItemTable).replace(
        QStringLiteral("</DEFINITION>"),
        QStringLiteral("<COMMAND TYPE=\"PRE\">UPDATE MissingBefore SET x = 1</COMMAND>"
                       "<COMMAND TYPE=\"PRE\" SUPPRESSERRORS=\"TRUE\">UPDATE MissingQuietly SET x = 1</COMMAND>"
                       "<COMMAND TYPE=\"POST\">UPDATE MissingAfter SET x = 1</COMMAND></DEFINITION>")));
    EXPECT_EQ(runOnce(), 2);
    EXPECT_TRUE(storeEqualsPos());
    const QStringList red = pos->world->lines(LogColor::Red);
    const QStringList failed = red.filter(QStringLiteral("Error executing"));
    ASSERT_EQ(failed.size(), 2) << red.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(failed[0].startsWith(QStringLiteral("Error executing PRE command! -> "))) << failed[0].toStdString();
    EXPECT_TRUE(failed[1].startsWith(QStringLiteral("Error executing POST command! -> "))) << failed[1].toStdString();
    EXPECT_TRUE(red.filter(QStringLiteral("MissingQuietly")).isEmpty());
}

// A PRE command may leave what the table's statement reads in the session of the connection it
// ran on, as a temporary table.
TEST_P(TableSyncTest, ATemporaryTableAPreCommandMadeIsThereForThePass)
{
    insertRows(1, 3);
    pos->world->loadTables(
        QString(kItemTable)
            .replace(QStringLiteral("</DEFINITION>"),
                     QStringLiteral("<COMMAND TYPE=\"PRE\">CREATE TEMPORARY TABLE ItemTag AS SELECT ID, Name AS Tag "
                                    "FROM Item</COMMAND></DEFINITION>"))
            .replace(QStringLiteral("<MAPPING TARGET=\"note\">Item.Note</MAPPING>"),
                     QStringLiteral("<MAPPING TARGET=\"note\">(SELECT Tag FROM ItemTag WHERE ItemTag.ID = Item.ID)"
                                    "</MAPPING>")));
    EXPECT_EQ(runOnce(), 0) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();

    QSqlQuery notes(storeDb);
    ASSERT_TRUE(notes.exec(QStringLiteral("SELECT note FROM item ORDER BY id")));
    QStringList sent;
    while (notes.next())
        sent << notes.value(0).toString();
    EXPECT_EQ(sent, (QStringList{QStringLiteral("Item 1"), QStringLiteral("Item 2"), QStringLiteral("Item 3")}));
}

// Rows whose texts are easy to get wrong: NULLs, tabs and line breaks, control characters,
// non-ASCII text, the ends of the 64-bit range, floating-point values, dates and blobs.
const QString kAwkwardTable = QStringLiteral(
    "<TABLE NAME=\"Awkward\"><DEFINITION><PRIMARYTABLE>Awkward</PRIMARYTABLE><PRIMARYKEY>id</PRIMARYKEY>"
    "<REMOTETABLE>awkward</REMOTETABLE></DEFINITION><MAPPINGS><MAPPING TARGET=\"id\">Awkward.ID</MAPPING>"
    "<MAPPING TARGET=\"big\">Awkward.Big</MAPPING><MAPPING TARGET=\"name\">Awkward.Name</MAPPING>"
    "<MAPPING TARGET=\"ratio\">Awkward.Ratio</MAPPING><MAPPING TARGET=\"amount\">Awkward.Amount</MAPPING>"
    "<MAPPING TARGET=\"made\">Awkward.Made</MAPPING><MAPPING TARGET=\"day\">Awkward.Day</MAPPING>"
    "<MAPPING TARGET=\"flag\">Awkward.Flag</MAPPING><MAPPING TARGET=\"data\">Awkward.Data</MAPPING>"
    "<MAPPING TARGET=\"note\">Awkward.Note</MAPPING></MAPPINGS></TABLE>");

struct AwkwardRow {
    QVariant big, name, ratio, amount, made, day, flag, data, note;
};

TEST_P(TableSyncTest, TheChecksumsOfAwkwardRowsStayAsTheyWere)
{
    QSqlQuery create(storeDb);
    ASSERT_TRUE(create.exec(QStringLiteral(
        "CREATE TABLE awkward (id VARCHAR(20) PRIMARY KEY, big TEXT, name TEXT, ratio TEXT, amount TEXT, made TEXT, "
        "day TEXT, flag TEXT, data TEXT, note TEXT) DEFAULT CHARSET=utf8mb4")))
        << create.lastError().text().toStdString();
    pos->exec(QStringLiteral("CREATE TABLE Awkward (ID integer, Big bigint, Name varchar(100), Ratio double, "
                             "Amount decimal(12,4), Made datetime, Day date, Flag boolean, Data blob, Note text)"));
    pos->world->loadTables(kAwkwardTable);

    const QVariant null;
    const QList<AwkwardRow> rows{
        {null, null, null, null, null, null, null, null, null},
        {std::numeric_limits<qint64>::max(), QStringLiteral("tab\there"), 0.1 + 0.2, 12.3456,
         QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59)), QDate(2024, 2, 29), true,
         QByteArray("\x01\x80\xff\tz", 5), QStringLiteral("line\r\nbreak\\r")},
        {std::numeric_limits<qint64>::min(), QStringLiteral("ctl\x01\x1f\x7f end"), 1e20, -0.0001,
         QDateTime(QDate(2024, 2, 29), QTime(0, 0)), QDate(1900, 1, 1), false, QByteArray(""),
         QStringLiteral("Gr\u00fc\u00dfe \u2013 \u6771\u4eac \U0001F600")},
        {qint64(0), QStringLiteral(""), -1.5e-7, 99999999.9999, QDateTime(QDate(1970, 1, 1), QTime(0, 0)),
         QDate(2038, 1, 19), null, null, QStringLiteral("  spaces  ")},
        {qint64(1) << 32, QStringLiteral("quote ' and backslash \\"), 123456789.123456789, 0, null, null, true,
         QByteArray("plain"), QStringLiteral("\u00fc\t\u00fc")},
    };
    pos->session.beginTransaction();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const AwkwardRow& r = rows[i];
        db::Parameters row;
        row.set(QStringLiteral("ID"), int(i + 1));
        const std::pair<const char*, QVariant> values[] = {{"Big", r.big},   {"Name", r.name}, {"Ratio", r.ratio},
                                                           {"Amount", r.amount}, {"Made", r.made}, {"Day", r.day},
                                                           {"Flag", r.flag}, {"Data", r.data}, {"Note", r.note}};
        for (const auto& [name, value] : values)
            row.set(QLatin1String(name), value);
        pos->session.execute(QStringLiteral("INSERT INTO Awkward (ID, Big, Name, Ratio, Amount, Made, Day, Flag, Data, "
                                            "Note) VALUES (:ID, :Big, :Name, :Ratio, :Amount, :Made, :Day, :Flag, "
                                            ":Data, :Note)"),
                             row);
    }
    pos->session.commitTransaction();

    ASSERT_EQ(runOnce({}, QStringLiteral("awkward")), 0) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    QStringList checksums;
    auto cached = pos->query(QStringLiteral("SELECT CheckSumID, Checksum FROM %1 ORDER BY CheckSumID")
                                 .arg(pos->world->cacheName(QStringLiteral("Awkward"))));
    for (; !cached->eof(); cached->next())
        checksums.append(cached->field(0).asString() + QLatin1Char(' ') + cached->field(1).asString());
    // As the program computed them before its row texts were built in place; the same on both
    // back ends. Row 2's text, for one, is
    // "2<TAB>9223372036854775807<TAB>tabhere<TAB>0.3<TAB>12.3456<TAB>19991231<TAB>20240229<TAB>1<TAB>"
    // "\x01\uFFFD\uFFFDz<TAB>line\\r\\nbreak\\r".
    EXPECT_EQ(checksums, QStringList({QStringLiteral("1 825321B22AFF752DDEF2322B89CDD65A"),
                                      QStringLiteral("2 6D8D40D4B539DFA3CF72B6746F7CF1F1"),
                                      QStringLiteral("3 BCF5EA276598C7CE5609FEDF747E5478"),
                                      QStringLiteral("4 BC2401972BDC8DB3DEB39CD72DE31D22"),
                                      QStringLiteral("5 30E3380DA6CC57A300CDBF0C12D394BD")}));
}

// A new record whose cache row cannot be written before the call cannot have its doubt recorded:
// it stays out of the block, the rest of the block goes, and the next run sends it.
TEST_P(TableSyncTest, ARecordWhoseDoubtCannotBeRecordedIsLeftOutAndTheRestReachesTheStore)
{
    ASSERT_TRUE(pos->world->cache.CreateCacheTable(pos->world->table(QStringLiteral("Item")), false, false));
    const QString cache = pos->world->cacheName(QStringLiteral("Item"));
    pos->exec(GetParam() == test::PosBackend::SQLite
                  ? QStringLiteral("CREATE TRIGGER refuse_seven BEFORE INSERT ON %1 WHEN NEW.CheckSumID = '7' "
                                   "BEGIN SELECT RAISE(ABORT, 'row 7 refused'); END")
                        .arg(cache)
                  : QStringLiteral("CREATE TRIGGER refuse_seven BEFORE INSERT ON %1 FOR EACH ROW BEGIN IF "
                                   "NEW.CheckSumID = '7' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = "
                                   "'row 7 refused'; END IF; END")
                        .arg(cache));
    insertRows(1, 20);

    EXPECT_GT(runOnce(), 0);

    QStringList expected = posRows();
    expected.removeAt(6);
    EXPECT_EQ(storeRows(), expected);
    EXPECT_EQ(loggedWith(QStringLiteral("UploadData(Item) : 7 is left out of this block: its send could not be "
                                        "recorded in its cache table: "))
                  .filter(QStringLiteral("row 7 refused"))
                  .size(),
              1)
        << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(statistics().attribute(QStringLiteral("SUCCESSFUL")), QStringLiteral("FALSE"));
    EXPECT_EQ(statistics().attribute(QStringLiteral("RECORDADDED")), QStringLiteral("19"));

    pos->exec(QStringLiteral("DROP TRIGGER refuse_seven"));
    EXPECT_EQ(runOnce(), 0) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(storeEqualsPos());
    EXPECT_EQ(duplicateKeys(), 0);
}

// A cache table of an older version has no resend times: it gets the column in place, keeps its
// rows, and a row it left in doubt may go at once.
TEST_P(TableSyncTest, AnOlderCacheTableGetsItsResendTimesInPlace)
{
    insertRows(1, 5);
    ASSERT_EQ(runOnce(), 0) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    const QString cache = pos->world->cacheName(QStringLiteral("Item"));
    pos->exec(QStringLiteral("ALTER TABLE %1 DROP COLUMN DoubtUntil").arg(cache));
    pos->exec(QStringLiteral("UPDATE %1 SET Checksum = '?' WHERE CheckSumID = '5'").arg(cache));
    insertRows(6, 7);
    // The program starts again.
    pos->world = std::make_unique<test::CacheWorld>(pos->session);
    pos->world->loadTables(kItemTable);
    pos->world->setting.BlockSizeASCII = 600;
    (void)blocksSent();

    EXPECT_EQ(runOnce(), 0) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();

    // Row 5 as the DELETE of its key and its INSERT, then rows 6 and 7.
    EXPECT_EQ(blocksSent(), QList<qsizetype>{4});
    EXPECT_EQ(cachedKeys(), 7);
    EXPECT_TRUE(storeEqualsPos());
    EXPECT_EQ(duplicateKeys(), 0);
}

// A table that maps "checksum" reads two columns of that name, its own and the cache's: its rows
// are counted all the same, so each block shows its place among all, and the good run raises
// nothing (the program would show a raise in red).
TEST_P(TableSyncTest, ATableWithAChecksumMappingCountsItsBlocksAndRaisesNothing)
{
    QSqlQuery alter(storeDb);
    ASSERT_TRUE(alter.exec(QStringLiteral("ALTER TABLE item ADD checksum VARCHAR(40)")))
        << alter.lastError().text().toStdString();
    pos->world->loadTables(QString(kItemTable).replace(
        QStringLiteral("</MAPPINGS>"), QStringLiteral("<MAPPING TARGET=\"checksum\" HIDDEN=\"TRUE\">Item.Name</MAPPING></MAPPINGS>")));
    insertRows(1, 1000);

    EXPECT_EQ(runOnce(), 0) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();

    EXPECT_EQ(mainLines.mainLines.filter(QStringLiteral("Uploading Data: Block")),
              (QStringList{QStringLiteral("Uploading Data: Block (600 entries) 1 of 2"),
                           QStringLiteral("Uploading Data: Block (400 entries) 2 of 2")}));
    EXPECT_TRUE(storeEqualsPos());
    EXPECT_EQ(raised, QStringList());
    EXPECT_EQ(runWorld.errorLines(), QStringList());
}

// The blocks' total counts the rows to send, not the rows of the table: a few changed rows of
// many go as "1 of 1", and while the pass reads, the rows still to read are expected to change
// as often as those read so far.
TEST_P(TableSyncTest, TheBlocksTotalCountsTheRowsToSend)
{
    insertRows(1, 3000);
    EXPECT_EQ(runOnce(), 0) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    const auto uploads = [this](qsizetype from) { return loggedWith(QStringLiteral("Uploading Data: Block")).mid(from); };
    const qsizetype firstRun = uploads(0).size();
    EXPECT_EQ(firstRun, 6);

    pos->exec(QStringLiteral("UPDATE Item SET Name = 'Changed' WHERE ID % 100 = 0"));
    EXPECT_EQ(runOnce(), 0) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(uploads(firstRun), QStringList{QStringLiteral("Uploading Data: Block (30 entries) 1 of 1")});

    // Every second row changed: the first blocks go before the last row is read.
    pos->exec(QStringLiteral("UPDATE Item SET Name = 'Again' WHERE ID % 2 = 0"));
    EXPECT_EQ(runOnce(), 0) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(uploads(firstRun + 1), (QStringList{QStringLiteral("Uploading Data: Block (600 entries) 1 of 3"),
                                                  QStringLiteral("Uploading Data: Block (600 entries) 2 of 3"),
                                                  QStringLiteral("Uploading Data: Block (300 entries) 3 of 3")}));
    EXPECT_TRUE(storeEqualsPos());
}

// A count the database refuses costs the blocks' total only: a debug line, nothing raised where
// the program would show it, and each block counts as the last so far.
TEST_P(TableSyncTest, ARefusedCountIsADebugLineAndTheBlocksAreCountedAsTheyGo)
{
    db::Dataset rows(pos->connection);
    rows.setCursorLocation(db::CursorLocation::Server);
    rows.setCommandText(QStringLiteral("SELECT 1 AS One"));
    rows.open();
    ASSERT_LT(rows.recordCount(), 0);
    QStringList debugLines;
    BlockTotal total(
        pos->session, rows, [] { return QStringLiteral("SELECT COUNT(*) AS RowsToSend FROM (SELECT 1 AS One FROM NoSuchTable) QmxRows"); },
        600, 1, [&](const QString& line) { debugLines.append(line); });

    EXPECT_EQ(total.value(0, {}), 1);
    EXPECT_EQ(total.value(1, {.rowsRead = 600, .rowsToSend = 600}), 2);
    ASSERT_EQ(debugLines.size(), 1);
    EXPECT_TRUE(debugLines[0].startsWith(QStringLiteral("The rows to send could not be counted, so the blocks are "
                                                        "counted as they go: ")))
        << debugLines[0].toStdString();
    EXPECT_TRUE(debugLines[0].contains(QStringLiteral("NoSuchTable"), Qt::CaseInsensitive)) << debugLines[0].toStdString();
    EXPECT_EQ(raised, QStringList());
}

INSTANTIATE_TEST_SUITE_P(Backends, TableSyncTest, ::testing::Values(test::PosBackend::SQLite, test::PosBackend::MariaDB),
                         [](const auto& info) {
                             return info.param == test::PosBackend::SQLite ? std::string("SQLite")
                                                                           : std::string("MariaDB");
                         });

// --- blocks whose send is in doubt --------------------------------------------------------------

// What becomes of the first block of a run that the store receives.
enum class LostAnswer {
    Dropped,         // the store runs it and closes the connection without an answer
    FaultAfterWork,  // the store runs it and answers with a fault
    TimedOut,        // the store runs it after the client gave up waiting
    Cancelled,       // Cancel while the client waits; the store runs it afterwards
    Killed,          // the program is killed while it waits; the store runs it afterwards
};

struct DoubtCase {
    std::string name;
    test::PosBackend backend;
    bool storeKeyed;
    LostAnswer lost;
};

void PrintTo(const DoubtCase& c, std::ostream* os)
{
    *os << c.name;
}

// What a child process needs to run the Item table against this test's store and POS database.
const char* const kChildPos = "QMX_DOUBT_CHILD_POS";
const char* const kChildStore = "QMX_DOUBT_CHILD_STORE";
const char* const kChildCa = "QMX_DOUBT_CHILD_CA";
constexpr int kDoubtBlockSize = 10;

class SendDoubtTest : public TableSyncFixture, public ::testing::WithParamInterface<DoubtCase> {
protected:
    test::PosBackend backend() const override { return GetParam().backend; }
    bool storeKeyed() const override { return GetParam().storeKeyed; }

    // The run whose first block the store runs without its answer reaching the program.
    void runLosingTheFirstAnswer(LostAnswer lost)
    {
        const qsizetype statementsBefore = store.statements().size();
        switch (lost) {
        case LostAnswer::Dropped:
            store.dropNext(test::CartwireOperation::QueryDatabase);
            EXPECT_GT(runOnce(), 0);
            break;
        case LostAnswer::FaultAfterWork:
            store.faultAfterWorkNext(test::CartwireOperation::QueryDatabase, QStringLiteral("Internal error"));
            EXPECT_GT(runOnce(), 0);
            break;
        case LostAnswer::TimedOut:
            store.stallNext(test::CartwireOperation::QueryDatabase);
            EXPECT_GT(runOnce(), 0);
            break;
        case LostAnswer::Cancelled: {
            store.stallNext(test::CartwireOperation::QueryDatabase);
            std::unique_ptr<QObject> watch;
            runOnce([&](SyncRun& run) {
                watch = std::make_unique<QObject>();
                QObject::connect(&store, &test::ReferenceWebStore::requestRecorded, watch.get(), [this, &run] {
                    if (store.requests().last().operation == QLatin1String("QueryDatabase"))
                        run.cancel();
                });
            });
            watch.reset();
            break;
        }
        case LostAnswer::Killed:
            store.stallNext(test::CartwireOperation::QueryDatabase);
            runInChildKilledDuringTheCall();
            break;
        }
        // The store gets round to the held block: the ten statements of the first block run.
        store.releaseStalled();
        ASSERT_TRUE(waitFor([&] { return store.statements().size() >= statementsBefore + kDoubtBlockSize; }))
            << store.statements().size() - statementsBefore << " statements ran";
    }

    void runInChildKilledDuringTheCall()
    {
        QTemporaryDir dir;
        const QString caPath = dir.filePath(QStringLiteral("ca.pem"));
        QFile ca(caPath);
        ASSERT_TRUE(ca.open(QIODevice::WriteOnly) && ca.write(store.caCertificate().toPem()) > 0);
        ca.close();
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QLatin1String(kChildPos), pos->connection.connectionString());
        environment.insert(QLatin1String(kChildStore), client.store.frontHost());
        environment.insert(QLatin1String(kChildCa), caPath);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=SendDoubtChild.DISABLED_RunsTheItemTableOnce"),
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(child.waitForStarted());
        const bool called = waitFor([&] {
            const QList<test::RecordedRequest> requests = store.requests();
            return !requests.isEmpty() && requests.last().operation == QLatin1String("QueryDatabase");
        });
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished();
        ASSERT_TRUE(called) << child.readAll().toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    }
};

TEST_P(SendDoubtTest, ABlockTheStoreMayHaveRunIsNeverAppliedTwiceAndNeverStuck)
{
    pos->world->setting.BlockSizeASCII = kDoubtBlockSize;
    insertRows(1, 20);
    ASSERT_EQ(runOnce(), 0) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    // The run's first block: three changed rows and the first seven new ones.
    insertRows(21, 40);
    pos->exec(QStringLiteral("UPDATE Item SET Name = 'Changed' WHERE ID <= 3"));
    pos->exec(QStringLiteral("DELETE FROM Item WHERE ID IN (4, 5)"));

    ASSERT_NO_FATAL_FAILURE(runLosingTheFirstAnswer(GetParam().lost));
    // A killed program writes no statistics.
    if (GetParam().lost != LostAnswer::Killed) {
        EXPECT_EQ(statistics().attribute(QStringLiteral("SUCCESSFUL")), QStringLiteral("FALSE"));
    }

    // While the lost call could still be running on the store its new records wait; the rest goes.
    runWorld.lines.clear();
    EXPECT_EQ(runOnce(), 0) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(loggedWith(QStringLiteral("7 records whose last send is in doubt are not sent before")).size(), 1);
    EXPECT_EQ(duplicateKeys(), 0);
    // The table tells what waits, and counts only what the store confirmed.
    EXPECT_EQ(statistics().attribute(QStringLiteral("RECORDHELDBACK")), QStringLiteral("7"));
    EXPECT_EQ(statistics().attribute(QStringLiteral("RECORDTOTAL")), QStringLiteral("31"));

    pos->world->now = pos->world->now.addSecs(3600);
    runWorld.lines.clear();
    EXPECT_EQ(runOnce(), 0) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(loggedWith(QStringLiteral("records whose last send is in doubt")).isEmpty());
    EXPECT_TRUE(storeEqualsPos());
    EXPECT_EQ(duplicateKeys(), 0);
    EXPECT_EQ(cachedKeys(), 38);
    (void)blocksSent();
    EXPECT_EQ(runOnce(), 0) << "no block keeps failing: " << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(blocksSent().isEmpty()) << "the next unchanged run sends nothing";
    EXPECT_TRUE(storeEqualsPos());
}

std::vector<DoubtCase> doubtCases()
{
    std::vector<DoubtCase> cases;
    static const std::pair<const char*, LostAnswer> lost[] = {{"Dropped", LostAnswer::Dropped},
                                                             {"FaultAfterWork", LostAnswer::FaultAfterWork},
                                                             {"TimedOut", LostAnswer::TimedOut},
                                                             {"Cancelled", LostAnswer::Cancelled},
                                                             {"Killed", LostAnswer::Killed}};
    for (const test::PosBackend backend : {test::PosBackend::SQLite, test::PosBackend::MariaDB})
        for (const bool keyed : {true, false})
            for (const auto& [name, how] : lost)
                cases.push_back({std::string(backend == test::PosBackend::SQLite ? "SQLite" : "MariaDB")
                                     + (keyed ? "KeyedStore" : "KeylessStore") + name,
                                 backend, keyed, how});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(LostAnswers, SendDoubtTest, ::testing::ValuesIn(doubtCases()),
                         [](const auto& info) { return info.param.name; });

// A store slower than the client's time-out runs a block after the client gave up on it. The
// store's table has no key, so a block applied twice would leave every row of it twice.
class LateStoreTest : public TableSyncFixture, public ::testing::WithParamInterface<test::PosBackend> {
protected:
    test::PosBackend backend() const override { return GetParam(); }
    bool storeKeyed() const override { return false; }
};

TEST_P(LateStoreTest, ABlockTheStoreRunsLateIsNotSentAgainWhileItsCallCouldStillRun)
{
    pos->world->setting.BlockSizeASCII = kDoubtBlockSize;
    insertRows(1, 10);
    ASSERT_EQ(runOnce(), 0) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    insertRows(11, 20);
    const qsizetype statementsBefore = store.statements().size();
    store.stallNext(test::CartwireOperation::QueryDatabase);
    EXPECT_GT(runOnce(), 0) << "the client gives up on the block";
    (void)blocksSent();

    // The store is still holding the block: a run now leaves its records alone and says so.
    runWorld.lines.clear();
    EXPECT_EQ(runOnce(), 0) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(blocksSent().isEmpty());
    EXPECT_EQ(loggedWith(QStringLiteral("SyncDataset(AddUpdate:Item) : 10 records whose last send is in doubt are "
                                        "not sent before "))
                  .size(),
              1);

    store.releaseStalled();
    ASSERT_TRUE(waitFor([&] { return store.statements().size() >= statementsBefore + kDoubtBlockSize; }));
    // Twice the time-out after the send: the call can no longer be running.
    pos->world->now = pos->world->now.addSecs(2 * kTimeout.count() + 1);
    EXPECT_EQ(runOnce(), 0) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(duplicateKeys(), 0);
    EXPECT_TRUE(storeEqualsPos());
    (void)blocksSent();
    EXPECT_EQ(runOnce(), 0);
    EXPECT_TRUE(blocksSent().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Backends, LateStoreTest, ::testing::Values(test::PosBackend::SQLite, test::PosBackend::MariaDB),
                         [](const auto& info) {
                             return info.param == test::PosBackend::SQLite ? std::string("SQLite")
                                                                           : std::string("MariaDB");
                         });

// Another program holds a lock on the POS database while a block is at the store, on each back
// end: the block's cache write waits for it once and the pass stops after the block; nothing is
// lost, and the next run without the lock leaves the store equal to the POS.
class CacheLockTest : public TableSyncFixture, public ::testing::WithParamInterface<test::PosBackend> {
protected:
    test::PosBackend backend() const override { return GetParam(); }
};

TEST_P(CacheLockTest, ALockDuringABlockStopsThePassAfterItWithOneWait)
{
    pos->world->setting.BlockSizeASCII = kDoubtBlockSize;
    insertRows(1, 50);
    ASSERT_EQ(runOnce(), 0) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    pos->exec(QStringLiteral("UPDATE Item SET Name = 'Changed'"));
    (void)blocksSent();
    pos->connection.setCommandTimeout(1);
    db::Connection other;
    other.setConnectionString(pos->connection.connectionString());
    other.open();
    const bool sqlite = GetParam() == test::PosBackend::SQLite;
    const QString cacheTable = pos->world->cacheName(QStringLiteral("Item"));
    QObject watch;
    bool locked = false;
    QObject::connect(&store, &test::ReferenceWebStore::requestRecorded, &watch, [&] {
        if (locked || store.requests().last().operation != QLatin1String("QueryDatabase"))
            return;
        locked = true;
        if (sqlite) {
            db::runStatement(other, QStringLiteral("BEGIN IMMEDIATE"), {});
        } else {
            db::runStatement(other, QStringLiteral("START TRANSACTION"), {});
            db::runStatement(other, QStringLiteral("SELECT * FROM %1 FOR UPDATE").arg(cacheTable), {});
        }
    });
    QElapsedTimer waited;
    waited.start();

    EXPECT_GT(runOnce(), 0);

    // One wait of a second for the block, where the rows one by one wait ten.
    EXPECT_LT(waited.elapsed(), 8000);
    EXPECT_EQ(blocksSent().size(), 1) << "only the block under way";
    // The pass still reads the table, so SQLite cannot let its write wait for the other writer
    // (one would have to give up first): it refuses at once, and the line says so.
    const QStringList stopped = loggedWith(
        sqlite ? QStringLiteral("UpdateBlockCache(Item) : The statement could not get the lock it needs and the "
                                "database refused it at once, without waiting")
               : QStringLiteral("UpdateBlockCache(Item) : The statement timed out after 1 second waiting for a lock: "));
    ASSERT_EQ(stopped.size(), 2) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    // In red, and with the pass's name as its step.
    EXPECT_TRUE(stopped[0].endsWith(QStringLiteral(" ; the records of this block are sent again on the next run")))
        << stopped[0].toStdString();
    EXPECT_TRUE(stopped[1].startsWith(QStringLiteral("SyncDataset(AddUpdate:Item) : UpdateBlockCache(Item) : ")))
        << stopped[1].toStdString();
    EXPECT_TRUE(loggedWith(QStringLiteral("Caught exception while performing")).isEmpty());
    EXPECT_EQ(statistics().attribute(QStringLiteral("SUCCESSFUL")), QStringLiteral("FALSE"));

    db::runStatement(other, QStringLiteral("ROLLBACK"), {});
    EXPECT_EQ(runOnce(), 0) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(storeEqualsPos());
    EXPECT_EQ(duplicateKeys(), 0);
    (void)blocksSent();
    EXPECT_EQ(runOnce(), 0);
    EXPECT_TRUE(blocksSent().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Backends, CacheLockTest, ::testing::Values(test::PosBackend::SQLite, test::PosBackend::MariaDB),
                         [](const auto& info) {
                             return info.param == test::PosBackend::SQLite ? std::string("SQLite")
                                                                           : std::string("MariaDB");
                         });

// The POS database on MariaDB failing during a run.
class MariaDbPosFailureTest : public TableSyncFixture {
protected:
    test::PosBackend backend() const override { return test::PosBackend::MariaDB; }
};

// The server ends the program's connection while the store works on a block: nothing the pass
// sends from then on could be recorded, so it stops after that block.
TEST_F(MariaDbPosFailureTest, ALostConnectionStopsThePassAfterTheBlockUnderWay)
{
    pos->world->setting.BlockSizeASCII = kDoubtBlockSize;
    insertRows(1, 50);
    ASSERT_EQ(runOnce(), 0) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    pos->exec(QStringLiteral("UPDATE Item SET Name = 'Changed'"));
    (void)blocksSent();
    const qint64 connectionId =
        pos->session.open(QStringLiteral("SELECT CONNECTION_ID() AS id"), {}).field(0, QStringLiteral("id")).asInt64();
    QObject watch;
    bool killed = false;
    QObject::connect(&store, &test::ReferenceWebStore::requestRecorded, &watch, [&] {
        if (killed || store.requests().last().operation != QLatin1String("QueryDatabase"))
            return;
        killed = true;
        QSqlQuery kill(storeDb);
        EXPECT_TRUE(kill.exec(QStringLiteral("KILL CONNECTION %1").arg(connectionId)))
            << kill.lastError().text().toStdString();
    });

    EXPECT_GT(runOnce(), 0);

    EXPECT_EQ(blocksSent().size(), 1) << "only the block under way";
    EXPECT_EQ(loggedWith(QStringLiteral("SyncDataset(AddUpdate:Item) : The connection to the POS database was lost, "
                                        "so the pass stops after this block"))
                  .size(),
              1)
        << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(statistics().attribute(QStringLiteral("SUCCESSFUL")), QStringLiteral("FALSE"));

    // The next run's check finds the connection gone and connects again.
    pos->connection.close();
    pos->connection.open();
    EXPECT_EQ(runOnce(), 0) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(storeEqualsPos());
    EXPECT_EQ(duplicateKeys(), 0);
}

// A read that fails part way is the table pass's failure, with the server's reason, whatever
// step ran last.
TEST_F(MariaDbPosFailureTest, AReadThatFailsMidStreamNamesThePassAndTheServersReason)
{
    pos->world->setting.BlockSizeASCII = 100;
    insertRows(1, 600);
    // Row 500's note is a sub-query of two rows, which the server finds only as it reaches it.
    pos->world->loadTables(QString(kItemTable).replace(
        QStringLiteral("<MAPPING TARGET=\"note\">Item.Note</MAPPING>"),
        QStringLiteral("<MAPPING TARGET=\"note\">(SELECT n.ID FROM Item n WHERE Item.ID = 500 AND n.ID &lt;= 2)"
                       "</MAPPING>")));

    EXPECT_GT(runOnce(), 0);

    EXPECT_FALSE(blocksSent().isEmpty()) << "blocks went before the failing row";
    const QStringList failed = loggedWith(QStringLiteral("Cannot read the next record"));
    ASSERT_FALSE(failed.isEmpty()) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(failed.filter(QStringLiteral("SyncDataset(AddUpdate:Item) : Cannot read the next record: Subquery "
                                             "returns more than 1 row"))
                    .size()
                == 1)
        << failed.join(QLatin1Char('\n')).toStdString();
}

// Run by SendDoubtTest in a child process, which it kills during the call.
class SendDoubtChild : public TableSyncFixture {
protected:
    test::PosBackend backend() const override { return test::PosBackend::SQLite; }
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty(kChildPos))
            GTEST_SKIP() << "runs only as the child of SendDoubtTest";
        QFile ca(qEnvironmentVariable(kChildCa));
        ASSERT_TRUE(ca.open(QIODevice::ReadOnly));
        client.connectTo(qEnvironmentVariable(kChildStore), QSslCertificate(ca.readAll()), std::chrono::seconds(60));
        pos = std::make_unique<test::PosWorld>(qEnvironmentVariable(kChildPos));
        pos->world->loadTables(kItemTable);
        pos->world->setting.BlockSizeASCII = kDoubtBlockSize;
    }
};

TEST_F(SendDoubtChild, DISABLED_RunsTheItemTableOnce)
{
    runOnce();
    ADD_FAILURE() << "the run ended before it was killed";
}

// The POS file moved away while the program has it open. Under a write-ahead log SQLite still
// takes the pass's writes; under a rollback journal it refuses them, after the store got the rows.
class MovedPosFileTest : public TableSyncFixture, public ::testing::WithParamInterface<test::JournalMove> {
protected:
    test::PosBackend backend() const override { return test::PosBackend::SQLite; }
};

TEST_P(MovedPosFileTest, ThePassSendsNothingAndTheTableFailsNamingTheFile)
{
    ASSERT_TRUE(pos->query(QStringLiteral("PRAGMA journal_mode = %1").arg(QLatin1String(GetParam().journalMode))));
    insertRows(1, 3);
    ASSERT_EQ(runOnce(), 0) << runWorld.errorLines().join(QLatin1Char('\n')).toStdString();
    pos->exec(QStringLiteral("UPDATE Item SET Name = 'Renamed'"));
    (void)blocksSent();
    const QStringList storeBefore = storeRows();
    const QString path = pos->connection.database().databaseName();
    ASSERT_TRUE(GetParam().move.move(path));

    EXPECT_GT(runOnce(), 0);

    EXPECT_TRUE(blocksSent().isEmpty());
    EXPECT_EQ(storeRows(), storeBefore);
    EXPECT_EQ(statistics().attribute(QStringLiteral("SUCCESSFUL")), QStringLiteral("FALSE"));
    EXPECT_TRUE(GetElementContent(statistics(), QString()).contains(path));
    for (const char* counter : {"RECORDADDED", "RECORDUPDATED", "RECORDREMOVED"})
        EXPECT_EQ(statistics().attribute(QLatin1String(counter)), QStringLiteral("0")) << counter;
    const QStringList errors = runWorld.errorLines();
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_TRUE(errors.first().startsWith(
        QStringLiteral("The POS database file %1 was moved or deleted while Qmx Sync had it open").arg(path)))
        << errors.join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Moves, MovedPosFileTest, ::testing::ValuesIn(test::journalMoves()),
                         [](const auto& info) { return info.param.name; });

struct RowTextCase {
    const char* name;
    QString a;
    QString b;
    bool same;
};

TEST(RowTextTest, TabsGoAndLineBreaksBecomeTheirEscapes)
{
    const QList<RowTextCase> cases{
        {"tab inside a text", QStringLiteral("ab\tc"), QStringLiteral("abc"), true},
        {"CR and its escape", QStringLiteral("a\rb"), QStringLiteral("a\\rb"), true},
        {"LF and its escape", QStringLiteral("a\nb"), QStringLiteral("a\\nb"), true},
        {"different texts", QStringLiteral("a"), QStringLiteral("b"), false},
    };
    for (const RowTextCase& c : cases)
        EXPECT_EQ(StripTab(c.a) == StripTab(c.b), c.same) << c.name;
    EXPECT_EQ(md5Checksum(QStringLiteral("abc")), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
    // Non-ASCII text hashes its UTF-8 bytes.
    EXPECT_EQ(md5Checksum(QStringLiteral("\u00e9")), QStringLiteral("66DDCD97CFDEABB2F6FB8A999B4BC76F"));
}

TEST(RowTextTest, ValueTextsOfEachKind)
{
    EXPECT_EQ(rowValueText(db::Field({QStringLiteral("d"), db::FieldKind::DateTime},
                                     QDateTime(QDate(2024, 3, 1), QTime(17, 5)))),
              QStringLiteral("20240301"));
    EXPECT_EQ(rowValueText(db::Field({QStringLiteral("n"), db::FieldKind::Int64}, QVariant(qint64(1) << 40))),
              QStringLiteral("1099511627776"));
    EXPECT_EQ(rowValueText(db::Field({QStringLiteral("f"), db::FieldKind::Float}, 0.1 + 0.2)),
              QStringLiteral("0.3"));
    EXPECT_EQ(rowValueText(db::Field({QStringLiteral("b"), db::FieldKind::Boolean}, true)), QStringLiteral("1"));
    EXPECT_EQ(rowValueText(db::Field({QStringLiteral("t"), db::FieldKind::Text}, QVariant())), QString());
}

TEST(RecordTableErrorTest, UnreachableServersAreSoftErrors)
{
    QDomDocument document;
    QDomElement statistics = document.createElement(QStringLiteral("STATISTICS"));
    const QDateTime now(QDate(2024, 3, 1), QTime(17, 5, 9));
    for (const QString& detail : {QStringLiteral("Could not resolve host: shop.example"),
                                  QStringLiteral("A connection with the server could not be established")}) {
        recordTableError(statistics, true, detail, false, now);
        EXPECT_EQ(statistics.attribute(QStringLiteral("SOFT")), QStringLiteral("TRUE")) << detail.toStdString();
        EXPECT_EQ(statistics.attribute(QStringLiteral("SUCCESSFUL")), QStringLiteral("FALSE"));
        EXPECT_EQ(statistics.text(), detail);
    }
    // The texts our own transport gives for a refused connection and an unknown host.
    soap::SoapHttpTransport transport{soap::SoapHttpSettings{}};
    for (const QString& address : {QStringLiteral("http://127.0.0.1:1/store/soap.asp"),
                                   QStringLiteral("http://no-such-store.invalid/store/soap.asp")}) {
        transport.setTargetURL(QUrl(address));
        try {
            transport.post("<x/>", QStringLiteral("urn:CartwireAction"));
            ADD_FAILURE() << "the call to " << address.toStdString() << " went through";
        } catch (const soap::ESoapTransportError& e) {
            recordTableError(statistics, true, e.message(), false, now);
            EXPECT_EQ(statistics.attribute(QStringLiteral("SOFT")), QStringLiteral("TRUE")) << e.message().toStdString();
        }
    }
    recordTableError(statistics, true, QStringLiteral("disk full"), false, now);
    EXPECT_EQ(statistics.attribute(QStringLiteral("SOFT")), QStringLiteral("FALSE"));
}


// --- keys as the store holds them -----------------------------------------------------------------

struct KeyCase {
    std::string name;
    test::PosBackend backend;
    bool storeKeyed;
    const char* posKeyType = "varchar(30)";
};

void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<KeyCase> keyCases()
{
    std::vector<KeyCase> cases;
    for (const test::PosBackend backend : {test::PosBackend::SQLite, test::PosBackend::MariaDB})
        for (const bool keyed : {true, false})
            cases.push_back({std::string(backend == test::PosBackend::SQLite ? "SQLite" : "MariaDB")
                                 + (keyed ? "KeyedStore" : "KeylessStore"),
                             backend, keyed});
    return cases;
}

// The Item table keyed by a text column of the case's type, on a store whose id tells apart every
// text (a binary collation).
template <typename Case>
class TextKeyTest : public TableSyncFixture, public ::testing::WithParamInterface<Case> {
protected:
    test::PosBackend backend() const override { return this->GetParam().backend; }
    bool storeKeyed() const override { return this->GetParam().storeKeyed; }
    void SetUp() override
    {
        TableSyncFixture::SetUp();
        if (!IsSkipped() && !HasFatalFailure())
            makeTextKeyTables(QString::fromLatin1(this->GetParam().posKeyType));
    }

    void makeTextKeyTables(const QString& posKeyType)
    {
        QSqlQuery store(storeDb);
        ASSERT_TRUE(store.exec(QStringLiteral("DROP TABLE item")));
        ASSERT_TRUE(store.exec(QStringLiteral("CREATE TABLE item (id VARCHAR(30) COLLATE utf8mb4_bin%1, "
                                              "name VARCHAR(100), price DECIMAL(10,2), note TEXT) "
                                              "DEFAULT CHARSET=utf8mb4")
                                   .arg(storeKeyed() ? QStringLiteral(" PRIMARY KEY") : QString())))
            << store.lastError().text().toStdString();
        pos->exec(QStringLiteral("DROP TABLE Item"));
        pos->exec(QStringLiteral("CREATE TABLE Item (ID %1 PRIMARY KEY, Name varchar(100), Price float, Note text)")
                      .arg(posKeyType));
    }

    void insertKeys(const QStringList& keys, const QString& name = QStringLiteral("Item"))
    {
        for (const QString& key : keys) {
            db::Parameters row;
            row.set(QStringLiteral("ID"), key);
            row.set(QStringLiteral("Name"), name + QLatin1Char(' ') + key.trimmed());
            pos->session.execute(
                QStringLiteral("INSERT INTO Item (ID, Name, Price, Note) VALUES (:ID, :Name, 1, NULL)"), row);
        }
    }

    void execWithKey(const QString& sql, const QString& key)
    {
        db::Parameters parameters;
        parameters.set(QStringLiteral("ID"), key);
        pos->session.execute(sql, parameters);
    }

    // The store holds each POS row once, under its key as sent (blanks and controls at the ends
    // trimmed), whatever order either database sorts in.
    ::testing::AssertionResult storeHoldsThePosRows()
    {
        QStringList local;
        for (const QString& row : posRows()) {
            QStringList fields = row.split(QLatin1Char('|'));
            fields[0] = trimBlanks(fields[0]);
            local.append(fields.join(QLatin1Char('|')));
        }
        QStringList remote = storeRows();
        local.sort();
        remote.sort();
        if (remote == local)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "store: " << remote.join(QStringLiteral(", ")).toStdString()
                                             << "\nPOS: " << local.join(QStringLiteral(", ")).toStdString();
    }

    std::string errors() const { return runWorld.errorLines().join(QLatin1Char('\n')).toStdString(); }
};

using BlankKeyTest = TextKeyTest<KeyCase>;

// The store's key is the key as the INSERT sent it, trimmed: every later UPDATE, DELETE and the
// guard before an INSERT in doubt meet that row, while the cache keeps the POS key as it is.
TEST_P(BlankKeyTest, AKeyWithBlanksAtItsEndsIsOneRowOnTheStoreThroughEditsRemovalsAndALostBlock)
{
    insertKeys({QStringLiteral(" lead"), QStringLiteral("trail  "), QStringLiteral("\ttab"), QStringLiteral("both "),
                QStringLiteral("plain"), QStringLiteral("other")});
    ASSERT_EQ(runOnce(), 0) << errors();
    EXPECT_TRUE(storeHoldsThePosRows());
    EXPECT_EQ(test::sortedRows(pos->session, QStringLiteral("SELECT CheckSumID FROM %1")
                                                 .arg(pos->world->cacheName(QStringLiteral("Item")))),
              (QStringList{QStringLiteral("\ttab"), QStringLiteral(" lead"), QStringLiteral("both "),
                           QStringLiteral("other"), QStringLiteral("plain"), QStringLiteral("trail  ")}));
    (void)blocksSent();
    EXPECT_EQ(runOnce(), 0) << errors();
    EXPECT_TRUE(blocksSent().isEmpty()) << "an unchanged table sends nothing";

    // An edit of two keys, the removal of a third.
    execWithKey(QStringLiteral("UPDATE Item SET Name = 'Renamed' WHERE ID = :ID"), QStringLiteral(" lead"));
    execWithKey(QStringLiteral("UPDATE Item SET Name = 'Renamed' WHERE ID = :ID"), QStringLiteral("trail  "));
    execWithKey(QStringLiteral("DELETE FROM Item WHERE ID = :ID"), QStringLiteral("\ttab"));
    ASSERT_EQ(runOnce(), 0) << errors();
    EXPECT_TRUE(storeHoldsThePosRows());
    EXPECT_EQ(duplicateKeys(), 0);

    // A block whose answer is lost: the next run sends its new record after the DELETE of its key.
    execWithKey(QStringLiteral("UPDATE Item SET Name = 'Again' WHERE ID = :ID"), QStringLiteral("both "));
    insertKeys({QStringLiteral("  new\t")});
    store.dropNext(test::CartwireOperation::QueryDatabase);
    EXPECT_GT(runOnce(), 0);
    // Past the time the lost call could still be running on the store.
    pos->world->now = pos->world->now.addSecs(3600);
    runWorld.lines.clear();
    ASSERT_EQ(runOnce(), 0) << errors();
    EXPECT_TRUE(storeHoldsThePosRows());
    EXPECT_EQ(duplicateKeys(), 0);
    (void)blocksSent();
    EXPECT_EQ(runOnce(), 0) << errors();
    EXPECT_TRUE(blocksSent().isEmpty()) << "the next unchanged run sends nothing";

    pos->exec(QStringLiteral("DELETE FROM Item"));
    ASSERT_EQ(runOnce(), 0) << errors();
    EXPECT_TRUE(storeRows().isEmpty()) << storeRows().join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(cachedKeys(), 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, BlankKeyTest, ::testing::ValuesIn(keyCases()),
                         [](const auto& info) { return info.param.name; });

// How keys that one collation tells apart and another does not reach the cache.
enum class KeyArrival {
    FirstLoad,   // all in the first run
    AddedLater,  // the first key first, the others in a later run
    AddedToAnOlderCache,  // the same, on a cache table made in the server's default collation
};

struct CollationCase {
    std::string name;
    test::PosBackend backend;
    const char* posKeyType;
    QStringList keys;  // told apart by the POS column, some equal in the server's default collation
    KeyArrival arrival;
    bool storeKeyed;
};

void PrintTo(const CollationCase& c, std::ostream* os)
{
    *os << c.name;
}

using KeyCollationTest = TextKeyTest<CollationCase>;

// The cache key column takes the POS key column's character set and collation, so that every key
// the POS tells apart has a cache row of its own; an older cache table is converted in place.
TEST_P(KeyCollationTest, EveryKeyThePosTellsApartReachesTheStoreOnceAndNothingRepeats)
{
    const CollationCase& c = GetParam();
    const QStringList first = c.arrival == KeyArrival::FirstLoad ? c.keys : c.keys.mid(0, 1);
    insertKeys(first + QStringList{QStringLiteral("plain")});
    ASSERT_EQ(runOnce(), 0) << errors();
    EXPECT_TRUE(storeHoldsThePosRows());
    if (c.arrival != KeyArrival::FirstLoad) {
        if (c.arrival == KeyArrival::AddedToAnOlderCache) {
            pos->exec(QStringLiteral("ALTER TABLE %1 MODIFY CheckSumID varchar(250) CHARACTER SET utf8mb4 COLLATE "
                                     "utf8mb4_general_ci NOT NULL")
                          .arg(pos->world->cacheName(QStringLiteral("Item"))));
            // The program of this version starts on the table an older one made.
            pos->world = std::make_unique<test::CacheWorld>(pos->session);
            pos->world->loadTables(kItemTable);
            pos->world->setting.BlockSizeASCII = 600;
        }
        insertKeys(c.keys.mid(1));
        (void)blocksSent();
        ASSERT_EQ(runOnce(), 0) << errors();
        EXPECT_EQ(blocksSent(), QList<qsizetype>{c.keys.size() - 1}) << "only the new keys, the cache kept its rows";
        EXPECT_TRUE(storeHoldsThePosRows());
    }
    EXPECT_EQ(cachedKeys(), c.keys.size() + 1);
    (void)blocksSent();
    EXPECT_EQ(runOnce(), 0) << errors();
    EXPECT_TRUE(blocksSent().isEmpty()) << "the next unchanged run sends nothing";
    EXPECT_TRUE(storeHoldsThePosRows());
}

std::vector<CollationCase> collationCases()
{
    struct Column {
        const char* name;
        test::PosBackend backend;
        const char* type;
        QStringList keys;
    };
    const Column columns[] = {
        {"Latin1Swedish", test::PosBackend::MariaDB, "varchar(30) CHARACTER SET latin1 COLLATE latin1_swedish_ci",
         {QStringLiteral("Muller"), QStringLiteral("Müller")}},
        {"Utf8Unicode", test::PosBackend::MariaDB, "varchar(30) CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci",
         {QStringLiteral("Strase"), QStringLiteral("Straße")}},
        {"Utf8Binary", test::PosBackend::MariaDB, "varchar(30) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin",
         {QStringLiteral("ab"), QStringLiteral("AB"), QStringLiteral("Ab")}},
        // SQLite's cache key is BINARY, as a POS column of the default collation is.
        {"SQLiteBinary", test::PosBackend::SQLite, "varchar(30)",
         {QStringLiteral("ab"), QStringLiteral("AB"), QStringLiteral("Ab")}},
    };
    const std::pair<const char*, KeyArrival> arrivals[] = {{"FirstLoad", KeyArrival::FirstLoad},
                                                           {"AddedLater", KeyArrival::AddedLater},
                                                           {"AddedToAnOlderCache", KeyArrival::AddedToAnOlderCache}};
    std::vector<CollationCase> cases;
    for (const Column& column : columns)
        for (const auto& [arrivalName, arrival] : arrivals)
            for (const bool keyed : {true, false}) {
                if (arrival == KeyArrival::AddedToAnOlderCache && column.backend != test::PosBackend::MariaDB)
                    continue;
                cases.push_back({std::string(column.name) + arrivalName + (keyed ? "KeyedStore" : "KeylessStore"),
                                 column.backend, column.type, column.keys, arrival, keyed});
            }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Collations, KeyCollationTest, ::testing::ValuesIn(collationCases()),
                         [](const auto& info) { return info.param.name; });

// An older cache table whose key, in the new collation of the POS key column, makes keys one: the
// store loses the rows of those keys before the key changes, and the POS records of them are sent
// again, so that a key the POS no longer has, or spells another way now, leaves the store.
struct MergeCase {
    std::string name;
    const char* posKeyType;  // the column the cache table was made for
    const char* newKeyType;  // the column as it is now
    QStringList keys;        // told apart by the first, one key in the second
    QString gone;            // the key the POS no longer has
    bool storeKeyed;
    test::PosBackend backend = test::PosBackend::MariaDB;
};

void PrintTo(const MergeCase& c, std::ostream* os)
{
    *os << c.name;
}

using KeyMergeTest = TextKeyTest<MergeCase>;

TEST_P(KeyMergeTest, AKeyTheNewCollationMergesAwayLeavesTheStore)
{
    const MergeCase& c = GetParam();
    insertKeys(c.keys + QStringList{QStringLiteral("plain")});
    ASSERT_EQ(runOnce(), 0) << errors();
    ASSERT_TRUE(storeHoldsThePosRows());
    execWithKey(QStringLiteral("DELETE FROM Item WHERE ID = :ID"), c.gone);
    pos->exec(QStringLiteral("ALTER TABLE Item MODIFY ID %1").arg(QString::fromLatin1(c.newKeyType)));
    restartProgram();

    ASSERT_EQ(runOnce(), 0) << errors();
    EXPECT_TRUE(storeHoldsThePosRows());
    EXPECT_EQ(duplicateKeys(), 0);
    EXPECT_EQ(cachedKeys(), c.keys.size());
    EXPECT_EQ(raised, QStringList());
    (void)blocksSent();
    EXPECT_EQ(runOnce(), 0) << errors();
    EXPECT_TRUE(blocksSent().isEmpty()) << "the next unchanged run sends nothing";
}

std::vector<MergeCase> mergeCases()
{
    std::vector<MergeCase> cases;
    for (const bool keyed : {true, false}) {
        const std::string store = keyed ? "KeyedStore" : "KeylessStore";
        // Swedish sorts ü as y.
        cases.push_back({"MullerAndMyllerMyllerGone" + store,
                         "varchar(30) CHARACTER SET latin1 COLLATE latin1_general_ci NOT NULL",
                         "varchar(30) CHARACTER SET latin1 COLLATE latin1_swedish_ci NOT NULL",
                         {QStringLiteral("Müller"), QStringLiteral("Myller")}, QStringLiteral("Myller"), keyed});
        // The Unicode rules make ß ss.
        cases.push_back({"FusseRenamedFromFusze" + store,
                         "varchar(30) CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci NOT NULL",
                         "varchar(30) CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci NOT NULL",
                         {QStringLiteral("Fuße"), QStringLiteral("Fusse")}, QStringLiteral("Fuße"), keyed});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Conversions, KeyMergeTest, ::testing::ValuesIn(mergeCases()),
                         [](const auto& info) { return info.param.name; });

// --- keys the store cannot tell apart ---------------------------------------------------------------

// "dup" and "dup " are two keys to a POS column that compares without padding (SQLite's BINARY,
// MariaDB's NO PAD collations), and so to its cache table, but one key on the store.
using SharedStoreKeyTest = TextKeyTest<KeyCase>;

std::vector<KeyCase> sharedKeyCases()
{
    std::vector<KeyCase> cases;
    for (KeyCase c : keyCases()) {
        if (c.backend == test::PosBackend::MariaDB)
            c.posKeyType = "varchar(30) CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin";
        cases.push_back(c);
    }
    return cases;
}

class SharedStoreKeyRun : public SharedStoreKeyTest {
protected:
    void insertNamed(const QString& key, const QString& name)
    {
        db::Parameters row;
        row.set(QStringLiteral("ID"), key);
        row.set(QStringLiteral("Name"), name);
        pos->session.execute(QStringLiteral("INSERT INTO Item (ID, Name, Price, Note) VALUES (:ID, :Name, 1, NULL)"),
                             row);
    }

    // The store holds one row for each key the POS records have as the store holds keys, with
    // the values of one of those records, and no other row.
    ::testing::AssertionResult storeHoldsOneRecordOfEachKey()
    {
        QMap<QString, QStringList> records;
        for (const QString& row : posRows()) {
            const qsizetype bar = row.indexOf(QLatin1Char('|'));
            records[trimBlanks(row.left(bar))].append(row.mid(bar + 1));
        }
        QMap<QString, QStringList> held;
        for (const QString& row : storeRows()) {
            const qsizetype bar = row.indexOf(QLatin1Char('|'));
            held[row.left(bar)].append(row.mid(bar + 1));
        }
        const auto shown = [&] {
            return "store: " + storeRows().join(QStringLiteral(", ")).toStdString()
                + "\nPOS: " + posRows().join(QStringLiteral(", ")).toStdString();
        };
        if (held.keys() != records.keys())
            return ::testing::AssertionFailure() << "not the POS keys\n" << shown();
        for (auto it = held.cbegin(); it != held.cend(); ++it)
            if (it->size() != 1 || !records[it.key()].contains(it->first()))
                return ::testing::AssertionFailure() << "key " << it.key().toStdString() << "\n" << shown();
        return ::testing::AssertionSuccess();
    }

    QString storedName(const QString& key)
    {
        for (const QString& row : storeRows())
            if (row.startsWith(key + QLatin1Char('|')))
                return row.section(QLatin1Char('|'), 1, 1);
        return QString();
    }
};

TEST_P(SharedStoreKeyRun, WhateverIsDoneToThePairTheStoreHoldsOneRowOfARecordThePosHas)
{
    const QString dup = QStringLiteral("dup");
    const QString padded = QStringLiteral("dup ");
    insertNamed(dup, QStringLiteral("First"));
    insertNamed(padded, QStringLiteral("Second"));
    insertNamed(QStringLiteral("plain"), QStringLiteral("Plain"));
    ASSERT_EQ(runOnce(), 0) << errors();
    EXPECT_TRUE(storeHoldsOneRecordOfEachKey());
    EXPECT_EQ(duplicateKeys(), 0);
    EXPECT_EQ(cachedKeys(), 3) << "the cache keeps both POS keys";
    const QString told = QStringLiteral("Item: the POS keys \"dup\", \"dup \" are one key \"dup\" on the web store, "
                                        "which holds one row for them, with the values of one of them");
    EXPECT_EQ(loggedWith(QStringLiteral("are one key")), QStringList{told});
    (void)blocksSent();
    ASSERT_EQ(runOnce(), 0) << errors();
    EXPECT_TRUE(blocksSent().isEmpty()) << "an unchanged table sends nothing";

    struct Step {
        const char* what;
        QString sql;
        QString key;
        QString name;  // the name the store then holds for "dup"; any of the POS records' where empty
    };
    const QList<Step> steps{
        {"an edit of the first", QStringLiteral("UPDATE Item SET Name = 'Edited' WHERE ID = :ID"), dup,
         QStringLiteral("Edited")},
        {"an edit of the second", QStringLiteral("UPDATE Item SET Name = 'Edited again' WHERE ID = :ID"), padded,
         QStringLiteral("Edited again")},
        {"the second removed", QStringLiteral("DELETE FROM Item WHERE ID = :ID"), padded, QStringLiteral("Edited")},
        {"the second added again", QStringLiteral("INSERT INTO Item (ID, Name, Price) VALUES (:ID, 'Back', 1)"),
         padded, QString()},
        {"the first removed", QStringLiteral("DELETE FROM Item WHERE ID = :ID"), dup, QStringLiteral("Back")},
        {"the first added again", QStringLiteral("INSERT INTO Item (ID, Name, Price) VALUES (:ID, 'Again', 1)"), dup,
         QString()},
        {"the second removed once more", QStringLiteral("DELETE FROM Item WHERE ID = :ID"), padded,
         QStringLiteral("Again")},
        {"the first removed too", QStringLiteral("DELETE FROM Item WHERE ID = :ID"), dup, QString()},
    };
    for (const Step& step : steps) {
        execWithKey(step.sql, step.key);
        ASSERT_EQ(runOnce(), 0) << step.what << ": " << errors();
        EXPECT_TRUE(storeHoldsOneRecordOfEachKey()) << step.what;
        EXPECT_EQ(duplicateKeys(), 0) << step.what;
        if (!step.name.isEmpty()) {
            EXPECT_EQ(storedName(dup), step.name) << step.what;
        }
        (void)blocksSent();
        ASSERT_EQ(runOnce(), 0) << step.what << ": " << errors();
        EXPECT_TRUE(blocksSent().isEmpty()) << step.what << ": the next unchanged run sends nothing";
        EXPECT_TRUE(storeHoldsOneRecordOfEachKey()) << step.what;
    }
    EXPECT_EQ(storeRows(), QStringList{QStringLiteral("plain|Plain|1.00")});
    EXPECT_EQ(cachedKeys(), 1);
    EXPECT_EQ(loggedWith(QStringLiteral("are one key")), QStringList{told}) << "told once";
    EXPECT_EQ(raised, QStringList());
}

INSTANTIATE_TEST_SUITE_P(Stores, SharedStoreKeyRun, ::testing::ValuesIn(sharedKeyCases()),
                         [](const auto& info) { return info.param.name; });

// --- an upgrade on an account that may not change tables --------------------------------------------

// An account that may read and write the POS tables but not alter them, as older versions needed,
// on a cache table of an older version: without the resend-time column and, on MariaDB, with its
// key in the database's collation rather than the POS key column's. On SQLite the cache table is a
// view over the older rows, which refuses every change of its columns.
class LeastPrivilegeUpgradeTest : public TextKeyTest<KeyCase> {
protected:
    void makeOlderCacheRefusingChanges()
    {
        const QString cache = pos->world->cacheName(QStringLiteral("Item"));
        if (GetParam().backend == test::PosBackend::SQLite) {
            for (const QString& sql :
                 {QStringLiteral("CREATE TABLE OlderRows (CheckSumID varchar(250) NOT NULL PRIMARY KEY, Checksum "
                                 "varchar(240) NOT NULL)"),
                  QStringLiteral("INSERT INTO OlderRows SELECT CheckSumID, Checksum FROM {cache}"),
                  QStringLiteral("DROP TABLE {cache}"),
                  QStringLiteral("CREATE VIEW {cache} AS SELECT CheckSumID, Checksum FROM OlderRows"),
                  QStringLiteral("CREATE TRIGGER OlderInsert INSTEAD OF INSERT ON {cache} BEGIN INSERT INTO OlderRows "
                                 "VALUES (NEW.CheckSumID, NEW.Checksum); END"),
                  QStringLiteral("CREATE TRIGGER OlderUpdate INSTEAD OF UPDATE ON {cache} BEGIN UPDATE OlderRows SET "
                                 "CheckSumID = NEW.CheckSumID, Checksum = NEW.Checksum WHERE CheckSumID = "
                                 "OLD.CheckSumID; END"),
                  QStringLiteral("CREATE TRIGGER OlderDelete INSTEAD OF DELETE ON {cache} BEGIN DELETE FROM OlderRows "
                                 "WHERE CheckSumID = OLD.CheckSumID; END")})
                pos->exec(QString(sql).replace(QStringLiteral("{cache}"), cache));
            restartProgram();
            return;
        }
        pos->exec(QStringLiteral("ALTER TABLE %1 DROP COLUMN DoubtUntil").arg(cache));
        pos->exec(QStringLiteral("ALTER TABLE %1 MODIFY CheckSumID varchar(250) CHARACTER SET utf8mb4 COLLATE "
                                 "utf8mb4_general_ci NOT NULL")
                      .arg(cache));
        // The program starts again on an account of its own.
        const QString database =
            pos->session.open(QStringLiteral("SELECT DATABASE() AS db"), {}).field(0, QStringLiteral("db")).asString();
        const QString user = QStringLiteral("noalter%1").arg(QCoreApplication::applicationPid());
        pos->exec(QStringLiteral("CREATE USER IF NOT EXISTS '%1'@'localhost' IDENTIFIED BY 'Pw-1'").arg(user));
        pos->exec(QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON `%1`.* TO '%2'@'localhost'").arg(database, user));
        QString connection = pos->connection.connectionString();
        connection.replace(QStringLiteral("UID=root;PWD="), QStringLiteral("UID=%1;PWD=Pw-1").arg(user));
        pos = std::make_unique<test::PosWorld>(connection);
        pos->world->loadTables(kItemTable);
        pos->world->setting.BlockSizeASCII = 600;
    }

    QStringList told(const QString& text) const { return pos->world->lines(LogColor::Olive).filter(text); }
};

TEST_P(LeastPrivilegeUpgradeTest, EveryTableKeepsSynchronisingAndEachRunSaysWhatToGrant)
{
    insertKeys({QStringLiteral("k1"), QStringLiteral("k2"), QStringLiteral("k3"), QStringLiteral("k4")});
    ASSERT_EQ(runOnce(), 0) << errors();
    ASSERT_NO_FATAL_FAILURE(makeOlderCacheRefusingChanges());
    const bool mariaDb = GetParam().backend == test::PosBackend::MariaDB;
    raised.clear();

    pos->exec(QStringLiteral("UPDATE Item SET Name = 'Edited' WHERE ID IN ('k1', 'k2', 'k3')"));
    insertKeys({QStringLiteral("k5")});
    (void)blocksSent();
    ASSERT_EQ(runOnce(), 0) << errors();
    EXPECT_EQ(blocksSent(), QList<qsizetype>{4});
    EXPECT_TRUE(storeHoldsThePosRows());
    const QString noResendTimes = QStringLiteral("has no column DoubtUntil and the POS database refused to add it");
    const QString keptCollation = QStringLiteral("keeps its collation utf8mb4_general_ci");
    const QString grant = QStringLiteral("Grant the program's database account ALTER on ")
        + pos->world->cacheName(QStringLiteral("Item"));
    EXPECT_EQ(told(noResendTimes).size(), 1) << pos->world->lines(LogColor::Olive).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(told(noResendTimes).filter(grant).size(), 1);
    EXPECT_EQ(told(keptCollation).size(), mariaDb ? 1 : 0);
    EXPECT_EQ(told(keptCollation).filter(grant).size(), mariaDb ? 1 : 0);
    EXPECT_EQ(pos->world->lines(LogColor::Red), QStringList());
    EXPECT_EQ(raised, QStringList());

    // One line a run each.
    ASSERT_EQ(runOnce(), 0) << errors();
    EXPECT_TRUE(blocksSent().isEmpty()) << "an unchanged table sends nothing";
    EXPECT_EQ(told(noResendTimes).size(), 2);
    EXPECT_EQ(told(keptCollation).size(), mariaDb ? 2 : 0);

    // Without resend times a block whose answer is lost goes again on the next run.
    pos->exec(QStringLiteral("UPDATE Item SET Name = 'Lost' WHERE ID = 'k4'"));
    insertKeys({QStringLiteral("k6")});
    store.dropNext(test::CartwireOperation::QueryDatabase);
    EXPECT_GT(runOnce(), 0);
    raised.clear();
    ASSERT_EQ(runOnce(), 0) << errors();
    EXPECT_TRUE(storeHoldsThePosRows());
    EXPECT_EQ(duplicateKeys(), 0);
    EXPECT_EQ(pos->world->lines(LogColor::Red), QStringList());
    EXPECT_EQ(raised, QStringList());

    // The line names the POS keys that then share a cache row.
    if (mariaDb) {
        EXPECT_TRUE(told(keptCollation).last().contains(QStringLiteral("(none do now)")))
            << told(keptCollation).last().toStdString();
        insertKeys({QStringLiteral("ab"), QStringLiteral("AB")});
        runOnce();
        EXPECT_TRUE(told(keptCollation).last().contains(QStringLiteral("\"ab\"")))
            << told(keptCollation).last().toStdString();
        EXPECT_TRUE(told(keptCollation).last().contains(QStringLiteral("\"AB\"")));

        // The two records no longer take turns on the store's row: it keeps the one whose cache
        // row it is, sent once, and each run says which key shares it.
        const auto toldShared = [this] {
            return loggedWith(QStringLiteral("shares the row of")).filter(QStringLiteral("\"ab\"")).filter(
                QStringLiteral("\"AB\""));
        };
        const qsizetype toldBefore = toldShared().size();
        (void)blocksSent();
        ASSERT_EQ(runOnce(), 0) << errors();
        ASSERT_EQ(runOnce(), 0) << errors();
        EXPECT_LE(blocksSent().size(), 1) << "the store's row goes back to its record at most once";
        ASSERT_EQ(runOnce(), 0) << errors();
        EXPECT_TRUE(blocksSent().isEmpty());
        EXPECT_EQ(toldShared().size(), toldBefore + 3);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, LeastPrivilegeUpgradeTest, ::testing::ValuesIn([] {
                             std::vector<KeyCase> cases;
                             for (KeyCase c : keyCases()) {
                                 if (!c.storeKeyed)
                                     continue;
                                 if (c.backend == test::PosBackend::MariaDB)
                                     c.posKeyType = "varchar(30) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin";
                                 cases.push_back(c);
                             }
                             return cases;
                         }()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qmx

// bench_remove --rows N [--db sqlite|mariadb] [--out DIR]
//
// Times the remove statement of an Item-like table of N rows, whose cache holds 99% of its keys
// and N/100 keys gone from the POS, against the raw scans of the two key lists (the cache keys
// and the POS keys as the statement compares them), best of three each, and prints the ratio
// and the back end's plan of the statement. SQLite works in DIR/pos.db; MariaDB on the test
// harness's private server with its options.
#include "bench_pos.h"
#include "cache_world.h"

#include "dao/connection_session.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "support/mariadb_server.h"
#include "support/test_env.h"
#include "sync/sync_sql.h"
#include "sync/sync_sql_fragments.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace qmx::bench {
namespace {

const QString kPosTable = QStringLiteral(
    "CREATE TABLE Item (ID integer PRIMARY KEY, Name varchar(100), Description varchar(255), SKU varchar(30), "
    "Barcode varchar(30), Vendor varchar(60), DeptID integer, Quantity integer, Price decimal(10,2))");

const QString kDefinition = QStringLiteral(
    "<TABLE NAME=\"Item\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE><PRIMARYKEY>id</PRIMARYKEY></DEFINITION>"
    "<MAPPINGS><MAPPING TARGET=\"id\">Item.ID</MAPPING><MAPPING TARGET=\"name\">Item.Name</MAPPING></MAPPINGS>"
    "</TABLE>");

// Rows 1..n of the recursive count, on both back ends.
QString counted(qint64 first, qint64 last, const QString& select)
{
    // The seed row is made without a test, so at least one row comes out: 1 to 3 gives 1, 2, 3,
    // but 11 to 10 would still give 11. The select goes in last, so a percent sign in it is not
    // taken for a place marker.
    return QStringLiteral("WITH RECURSIVE s(n) AS (SELECT %1 UNION ALL SELECT n + 1 FROM s WHERE n < %2) %3")
        .arg(first)
        .arg(last)
        .arg(select);
}

// Holds one POS database with its Item table and cache, built up as connection, session, world and
// fragments. fill() must come first: it creates the tables that the scans, the plan and the remove
// statement read.
class RemoveBench {
public:
    RemoveBench(bool mariadb, const QDir& out) : m_mariadb(mariadb)
    {
        openPos(m_connection, mariadb, out);
        if (!m_connection.isOpen())
            throw std::runtime_error("the POS database did not open");
        m_world = std::make_unique<test::CacheWorld>(m_session);
        m_world->debugLog.debugger().setDebugLevel(0);
        m_fragments = std::make_unique<SyncSqlFragments>(m_world->dao);
    }

    ~RemoveBench()
    {
        // Taken down from the top: the fragments refer to the world's dao, the world to the
        // session, and the connection closes last.
        m_fragments.reset();
        m_world.reset();
        m_connection.close();
    }

    void fill(qint64 rows)
    {
        // MariaDB ends a recursive query after this many rounds, so the limit is set above the row
        // count; otherwise counted() could stop short of a large N.
        if (m_mariadb)
            m_session.execute(QStringLiteral("SET SESSION max_recursive_iterations = %1").arg(rows + 10), {});
        m_session.execute(kPosTable, {});
        m_world->loadTables(kDefinition);
        const QString cache = m_world->cacheName(QStringLiteral("Item"));
        // The builder creates the cache table as a sync would.
        statement(TsyncCallbackType::tableSyncRemove);
        // Cache keys are written as text while Item.ID is an integer. MariaDB's CAST knows CHAR
        // but not TEXT, hence the two spellings.
        const QString text = m_mariadb ? QStringLiteral("CAST(n AS CHAR)") : QStringLiteral("CAST(n AS TEXT)");
        m_session.beginTransaction();
        m_session.execute(QStringLiteral("INSERT INTO Item (ID, Name, Description, SKU, Barcode, Vendor, DeptID, "
                                         "Quantity, Price) ")
                              + counted(1, rows,
                                        QStringLiteral("SELECT n, 'Item name', 'Description of an item', 'SKU-0000', "
                                                       "'4000000000000', 'Vendor', n % 20, n % 1000, 9.99 FROM s")),
                          {});
        // Leaves out the keys 7, 107, 207 and so on: of 1000 rows 990 are in the cache, which
        // makes the 99%.
        m_session.execute(QStringLiteral("INSERT INTO %1 (CheckSumID, Checksum) ").arg(cache)
                              + counted(1, rows, QStringLiteral("SELECT %1, 'c' FROM s WHERE n % 100 <> 7").arg(text)),
                          {});
        // Keys past the end of Item: for 1000 rows these are 1001 to 1010, the ten that the remove
        // statement has to find.
        m_session.execute(QStringLiteral("INSERT INTO %1 (CheckSumID, Checksum) ").arg(cache)
                              + counted(rows + 1, rows + rows / 100, QStringLiteral("SELECT %1, 'c' FROM s").arg(text)),
                          {});
        m_session.commitTransaction();
        // Brings the planner's statistics up to date with the filled tables, on which the plan and
        // so the time depend. ANALYZE TABLE answers with a result set in MariaDB, so it is opened
        // and not executed.
        if (m_mariadb)
            m_session.open(QStringLiteral("ANALYZE TABLE Item, ") + cache, {});
        else
            m_session.execute(QStringLiteral("ANALYZE"), {});
    }

    // Builds the statement with the sync's own SyncSqlBuilder, so the bench times the SQL a sync
    // would get. The cache table is created on the way, which fill() relies on before its inserts.
    QString statement(TsyncCallbackType type)
    {
        SyncSqlBuilder builder(m_world->dao, *m_fragments, m_world->setting, m_world->cache, {},
                               m_world->userLog.sink(), m_world->debugLog.debugger());
        QString sql;
        if (!builder.getTableSyncSQL(m_world->table(QStringLiteral("Item")), type, sql, QString()))
            throw std::runtime_error("no sync statement");
        return sql;
    }

    static QString posKeyScan() { return QStringLiteral("SELECT Item.ID FROM Item"); }
    QString cacheKeyScan() const
    {
        return QStringLiteral("SELECT CheckSumID FROM ") + m_world->cacheName(QStringLiteral("Item"));
    }

    // Best of three reads of every row, in seconds, and the rows read.
    std::pair<double, qint64> time(const QString& sql)
    {
        double best = 1e300;
        qint64 rows = 0;
        for (int run = 0; run < 3; ++run) {
            // The timer covers opening and reading to the last row, as a query can give its first
            // rows long before it is finished. The best of the three is the one least disturbed by
            // cold caches and other programs.
            QElapsedTimer timer;
            timer.start();
            db::Dataset dataset(m_connection);
            dataset.setCursorLocation(db::CursorLocation::Server);
            dataset.setCommandText(sql);
            dataset.open();
            rows = 0;
            for (; !dataset.eof(); dataset.next())
                ++rows;
            best = std::min(best, timer.nsecsElapsed() / 1e9);
        }
        return {best, rows};
    }

    QStringList plan(const QString& sql)
    {
        // SQLite's plain EXPLAIN lists byte code, so QUERY PLAN is added for a readable plan.
        const SqlRows rows = m_session.open((m_mariadb ? QStringLiteral("EXPLAIN ") : QStringLiteral("EXPLAIN QUERY PLAN "))
                                                + sql,
                                            {});
        QStringList lines;
        for (qsizetype row = 0; row < rows.size(); ++row) {
            QStringList fields;
            for (const db::FieldInfo& column : rows.columns()) {
                const db::Field& field = rows.field(row, column.name);
                fields.append(column.name + QLatin1Char('=') + (field.isNull() ? QStringLiteral("NULL") : field.asString()));
            }
            lines.append(fields.join(QLatin1Char(' ')));
        }
        return lines;
    }

private:
    bool m_mariadb;
    db::Connection m_connection;
    ConnectionSession m_session{m_connection};
    std::unique_ptr<test::CacheWorld> m_world;
    std::unique_ptr<SyncSqlFragments> m_fragments;
};

int runBench(qint64 rows, bool mariadb, const QDir& out)
{
    RemoveBench bench(mariadb, out);
    bench.fill(rows);
    const QString remove = bench.statement(TsyncCallbackType::tableSyncRemove);
    std::printf("%s, %lld rows\nremove: %s\nplan:\n", mariadb ? "MariaDB" : "SQLite", static_cast<long long>(rows),
                qPrintable(remove));
    for (const QString& line : bench.plan(remove))
        std::printf("  %s\n", qPrintable(line));
    // The key scans set the yardstick: with 0.2 s and 0.3 s for them and 0.6 s for the remove, the
    // ratio is 1.20.
    const auto [cacheSeconds, cacheRows] = bench.time(bench.cacheKeyScan());
    const auto [posSeconds, posRows] = bench.time(bench.posKeyScan());
    const auto [removeSeconds, removed] = bench.time(remove);
    std::printf("cache keys %lld in %.3f s, POS keys %lld in %.3f s, remove %lld in %.3f s, ratio %.2f\n",
                static_cast<long long>(cacheRows), cacheSeconds, static_cast<long long>(posRows), posSeconds,
                static_cast<long long>(removed), removeSeconds, removeSeconds / (cacheSeconds + posSeconds));
    // fill() put in rows / 100 keys with the same integer division, so 1050 rows must yield 10.
    // Another count makes the exit code 1, whatever the times.
    return removed == rows / 100 ? 0 : 1;
}

}  // namespace
}  // namespace qmx::bench

int main(int argc, char** argv)
{
    using namespace qmx;
    const QCommandLineOption rowsOption(QStringLiteral("rows"), QStringLiteral("Rows of the POS table."), QStringLiteral("N"));
    const QCommandLineOption dbOption(QStringLiteral("db"), QStringLiteral("POS database: sqlite or mariadb."),
                                      QStringLiteral("kind"), QStringLiteral("sqlite"));
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("Folder for pos.db."), QStringLiteral("DIR"),
                                       QDir::tempPath());
    // The cache world keeps its debug log and settings below HOME.
    test::isolateEnvironment();
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({rowsOption, dbOption, outOption});
    parser.process(app);
    bool rowsOk = false;
    const qint64 rows = parser.value(rowsOption).toLongLong(&rowsOk);
    const QString kind = parser.value(dbOption);
    // Below 100 rows, rows / 100 is 0, yet counted() would still make one extra key and the check
    // in runBench() would fail.
    if (!rowsOk || rows < 100 || (kind != QLatin1String("sqlite") && kind != QLatin1String("mariadb"))) {
        std::fprintf(stderr, "usage: bench_remove --rows N (at least 100) [--db sqlite|mariadb] [--out DIR]\n");
        return 2;
    }
    const bool mariadb = kind == QLatin1String("mariadb");
    // Stays 1 when setting up or running throws; a wrong count of removed keys gives 1 as well,
    // and wrong arguments give 2.
    int result = 1;
    try {
        result = bench::runBench(rows, mariadb, QDir(parser.value(outOption)));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_remove: %s\n", e.what());
    }
    if (mariadb)
        test::MariaDbServer::shared().stop();
    return result;
}

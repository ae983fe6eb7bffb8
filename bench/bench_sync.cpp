// bench_sync --rows N --out DIR [--db sqlite|mariadb] [--runs R] [--callgrind full,unchanged,changed] [--text-key]
//            [--schema item|wide40|longtext]
//
// Times the table pass of a run on an Item-like POS table of N rows against the reference web
// store: a first (full) pass, an unchanged pass and a pass after 1% of the rows changed. Beside
// the unchanged pass it times the database's own shell (sqlite3, or the mariadb client on the
// same server) running the pass's two scans, DIR/sync.sql (its output through md5sum) and
// DIR/remove.sql: the limit of an unchanged pass. The unchanged pass and the shell run R times
// each (5 unless told), taking turns, and both show their best and median. Each line gives wall
// and CPU time, user-space instructions (which other work on the machine hardly changes; "-"
// where the machine has no counters), the CPUs the process may run on (the shell, the store and
// a private MariaDB server are its children and share them: pin it with taskset) and the load
// average when the line was measured. Under valgrind --tool=callgrind --instr-atstart=no only the
// passes are counted, each in a dump named after it (callgrind_annotate shows its instructions);
// --callgrind names the passes to count (all unless told), so that a large table's unchanged
// pass can be counted without the hours its full pass would take counted.
// Beside the first pass it times the count of its rows that the run window's block total reads,
// and the read of the cache table's keys that a table with a text key makes before each pass
// (each the best of three). With --text-key the table's key is a text column ("K00000001"), as
// in most shops' item tables, instead of an integer. --schema gives the table another shape: forty
// columns of mixed kinds (decimals, doubles, dates, integers, texts) or a 2 KB text a row.
#include "bench_pos.h"
#include "bench_schema.h"
#include "store_process.h"

#include "cache_world.h"
#include "sync_run_world.h"

#include "common/xml_helpers.h"
#include "config/table_document.h"
#include "dao/connection_session.h"
#include "platform/db/connection.h"
#include "platform/local_time_zone.h"
#include "platform/soap/soap_http_transport.h"
#include "support/mariadb_server.h"
#include "support/process_usage.h"
#include "support/test_env.h"
#include "sync/cartwire_service.h"
#include "sync/remote_statements.h"
#include "sync/shared_store_keys.h"
#include "sync/sync_run.h"
#include "sync/sync_sql.h"
#include "sync/sync_sql_fragments.h"
#include "sync/table_sync.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <sched.h>
#include <stdexcept>
#include <sys/resource.h>
#include <valgrind/callgrind.h>

namespace qmx::bench {
namespace {

const QString kUser = QStringLiteral("shop-owner");
const QString kPassword = QStringLiteral("s3cret");
const QString kTable = QStringLiteral("Item");

class SilentView : public SyncRunView {
public:
    void showStatus(TUpdateLabelType, const QString&, bool) override {}
    void showProgress(const RunProgressBar&, const RunProgressBar&) override {}
    void startCloseTimer() override {}
};

// The POS database, the cache world on it and the client side of the web store.
class SyncBench {
public:
    SyncBench(bool mariadb, const BenchSchema& schema, bool textKey, const QDir& out, const StoreProcess& store)
        : m_schema(schema), m_textKey(textKey)
    {
        openPos(m_connection, mariadb, out);
        if (!m_connection.isOpen())
            throw std::runtime_error("the POS database did not open");
        m_world = std::make_unique<test::CacheWorld>(m_session);
        // The test world traces every statement; a shop's run has debugging off.
        m_world->debugLog.debugger().setDebugLevel(0);
        m_world->setting.BlockSizeASCII = 600;
        m_fragments = std::make_unique<SyncSqlFragments>(m_world->dao);

        soap::SoapHttpSettings settings;
        settings.timeout = std::chrono::minutes(2);
        settings.caCertificates = {store.caCertificate()};
        m_transport = std::make_unique<soap::SoapHttpTransport>(settings, qmxUserAgent(QStringLiteral("2.5.0.7")));
        m_service = std::make_unique<CartwireService>(*m_transport);
        m_setting.Username = kUser;
        m_setting.Password = kPassword;
        // The address as a shop types it; the store answers behind its front host.
        m_setting.WebstoreURL = QStringLiteral("Shop.Example");
        m_urls.emplace(m_setting, WebstoreHosts{store.frontHost(), QString()}, CommandLine({}), [] { return 1; });
    }

    ~SyncBench()
    {
        m_fragments.reset();
        m_world.reset();
        m_connection.close();
    }

    void createTable(int rows)
    {
        m_session.execute(m_schema.posTable(), {});
        m_world->loadTables(m_schema.tableDefinition());
        m_session.beginTransaction();
        db::PreparedStatement insert(m_connection, m_schema.insertStatement());
        for (int id = 1; id <= rows; ++id) {
            QString error;
            if (!insert.tryExecute(m_schema.row(id), &error))
                throw std::runtime_error("the POS table could not be filled: " + error.toStdString());
        }
        m_session.commitTransaction();
    }

    // One in a hundred rows.
    void changeOnePercent()
    {
        m_session.execute(m_textKey ? QStringLiteral("UPDATE Item SET Quantity = Quantity + 1 WHERE Quantity % 100 = 0")
                                    : QStringLiteral("UPDATE Item SET Quantity = Quantity + 1 WHERE ID % 100 = 0"),
                          {});
    }

    // One run of the table; false, with the red lines on stderr, when it had errors.
    bool runOnce()
    {
        SyncRunEngine engine;
        engine.DoSyncroniseTable = [this](SyncRun& run, const QString& table) {
            test::CacheWorld& world = *m_world;
            SyncSqlBuilder sql = sqlBuilder();
            TableSync sync(run, run.remote(),
                           {world.dao, m_connection, m_session, world.cache, world.tables, sql, world.commands,
                            world.setting, [] { return false; },
                            [](const QString&, qint64 defaultValue) { return defaultValue; }, {}, {},
                            [&world] { return world.now; }});
            return sync.DoSyncroniseTable(table);
        };
        SyncRunConnection connection = m_runWorld.connection();
        // Only the errors are kept: a log of every row would grow with the table.
        const EngineLog log{[](const QString& message, quint32 color) {
                                if (color == LogColor::Red)
                                    std::fprintf(stderr, "sync error: %s\n", qPrintable(message));
                            },
                            {}, {}};
        SyncRun run(m_view, std::move(engine),
                    {m_setting, *m_service, *m_transport, *m_urls, m_runWorld.authorization, connection.followUps,
                     connection.RecordWebStoreAuthenticationResult},
                    log, [] {});
        run.BeginSync(TSyncCommands::syncTables, {kTable.toLower()}, 0);
        while (run.tick()) {
        }
        return run.intErrors() == 0;
    }

    // Rows added, updated and removed by the last run.
    qint64 changedRows() const
    {
        const QDomElement statistics = getTableStatistics(m_world->table(kTable));
        qint64 changed = 0;
        for (const char* counter : {"RECORDADDED", "RECORDUPDATED", "RECORDREMOVED"})
            changed += statistics.attribute(QLatin1String(counter)).toLongLong();
        return changed;
    }

    // The database's shell on the POS database, reading statements from its input.
    QStringList shellCommand(const QDir& out) const
    {
        if (m_connection.backend() != db::Backend::MySQL)
            return {QStringLiteral("sqlite3"), out.filePath(QStringLiteral("pos.db"))};
        return {QStringLiteral("mariadb"), QStringLiteral("--no-defaults"),
                QStringLiteral("--socket=") + test::MariaDbServer::shared().socketPath(), QStringLiteral("--user=root"),
                QStringLiteral("--batch"), m_connection.database().databaseName()};
    }

    // The scan of the pass of that kind, as the pass builds it.
    QString scanStatement(TsyncCallbackType type)
    {
        QString statement;
        if (!sqlBuilder().getTableSyncSQL(m_world->table(kTable), type, statement, QString()))
            return {};
        return statement;
    }

    // The seconds the count of the add/update pass's rows takes, read as the first block goes.
    double countSeconds()
    {
        QString count;
        if (!sqlBuilder().getTableCountSQL(m_world->table(kTable), TsyncCallbackType::tableSyncAddUpdate, count))
            return -1;
        QElapsedTimer timer;
        timer.start();
        m_session.open(count, {});
        return timer.nsecsElapsed() / 1e9;
    }

    // The seconds the read of the cache table's keys takes that a table with a text key makes
    // before its pass, to find the keys the store holds as one.
    double cachedKeysSeconds()
    {
        const QString cacheTable = m_world->cache.GetCacheTableName(kTable);
        QElapsedTimer timer;
        timer.start();
        SharedStoreKeys keys([](QStringView key) { return storeValueText(QStringLiteral("item"), QStringLiteral("id"), key); });
        keys.readCache(m_connection, m_session, m_world->dao, cacheTable, {}, QVariant(), true);
        return timer.nsecsElapsed() / 1e9;
    }

private:
    SyncSqlBuilder sqlBuilder()
    {
        test::CacheWorld& world = *m_world;
        return SyncSqlBuilder(world.dao, *m_fragments, world.setting, world.cache, {}, world.userLog.sink(),
                              world.debugLog.debugger());
    }

    BenchSchema m_schema;
    bool m_textKey;
    db::Connection m_connection;
    ConnectionSession m_session{m_connection};
    std::unique_ptr<test::CacheWorld> m_world;
    std::unique_ptr<SyncSqlFragments> m_fragments;
    std::unique_ptr<soap::SoapHttpTransport> m_transport;
    std::unique_ptr<CartwireService> m_service;
    TQmxWebstoreSetting m_setting;
    std::optional<RemoteURLQualifier> m_urls;  // once the store listens
    test::SyncRunWorld m_runWorld;
    SilentView m_view;
};

// What one measured run took.
struct Timing {
    double wallSeconds = 0;
    double cpuSeconds = 0;
    qint64 instructions = -1;
};

Timing timingOf(const test::UsageMeter::Usage& usage)
{
    return {usage.wallSeconds, usage.cpuSeconds, usage.instructions};
}

double childrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs the two scans in the database's shell; nothing when the shell failed. Its CPU time is
// that of the shell and md5sum; its instructions also count this process's few while it waits.
class ShellScan {
public:
    ShellScan(QStringList shell, const QDir& out) : m_shell(std::move(shell)), m_out(out) {}

    std::optional<Timing> run() const
    {
        test::UsageMeter meter;
        meter.start();
        const double cpu = childrenCpuSeconds();
        if (!run(QStringLiteral("sync.sql"), true) || !run(QStringLiteral("remove.sql"), false))
            return std::nullopt;
        const test::UsageMeter::Usage usage = meter.stop();
        return Timing{usage.wallSeconds, childrenCpuSeconds() - cpu, usage.instructions};
    }

private:
    bool run(const QString& file, bool digest) const
    {
        // The shell's command line goes to sh as its arguments, never through its parser.
        const QString script = QStringLiteral("\"$@\" < \"$QMX_SCAN\"") + (digest ? QStringLiteral(" | md5sum") : QString())
                               + QStringLiteral(" > /dev/null");
        QProcess shell;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QMX_SCAN"), m_out.filePath(file));
        shell.setProcessEnvironment(environment);
        shell.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        shell.start(QStringLiteral("sh"), QStringList{QStringLiteral("-ec"), script, QStringLiteral("sh")} + m_shell);
        if (!shell.waitForFinished(-1) || shell.exitStatus() != QProcess::NormalExit || shell.exitCode() != 0) {
            std::fprintf(stderr, "the shell scan of %s failed: %s\n", qPrintable(file), qPrintable(m_shell.join(' ')));
            return false;
        }
        return true;
    }

    QStringList m_shell;
    QDir m_out;
};

// The best and the median of several runs, each measure on its own.
struct Spread {
    Timing best;
    Timing median;
};

Spread spreadOf(const QList<Timing>& runs)
{
    const auto pick = [&runs](auto measure) {
        QList<decltype(measure(runs.first()))> values;
        for (const Timing& run : runs)
            values.append(measure(run));
        std::sort(values.begin(), values.end());
        return std::pair(values.first(), values.at(values.size() / 2));
    };
    const auto [bestWall, medianWall] = pick([](const Timing& t) { return t.wallSeconds; });
    const auto [bestCpu, medianCpu] = pick([](const Timing& t) { return t.cpuSeconds; });
    const auto [bestInstructions, medianInstructions] = pick([](const Timing& t) { return t.instructions; });
    return {{bestWall, bestCpu, bestInstructions}, {medianWall, medianCpu, medianInstructions}};
}

// The CPUs this process may run on, as taskset writes them ("6,7").
QString allowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return QStringLiteral("?");
    QStringList cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set))
            cpus.append(QString::number(cpu));
    }
    return cpus.join(QLatin1Char(','));
}

// The one-minute load average.
QString load()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 0);
}

bool saveStatement(const QString& path, const QString& statement)
{
    QSaveFile file(path);
    const QByteArray text = statement.trimmed().toUtf8() + ";\n";
    if (statement.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

int runBench(int rows, int runs, const QDir& out, bool mariadb, const QString& schemaName, bool textKey,
             const QStringList& counted)
{
    // The web store keeps its tables on MariaDB whatever the POS database is.
    QString error = test::MariaDbServer::missingProgramsReason();
    const std::optional<BenchSchema> schema = BenchSchema::named(schemaName, textKey);
    if (!schema) {
        std::fprintf(stderr, "no table shape %s\n", qPrintable(schemaName));
        return 2;
    }
    StoreProcess store;
    if (!error.isEmpty() || !store.start(schema->storeTable(), kUser, kPassword, &error)) {
        std::fprintf(stderr, "the web store did not start: %s\n", qPrintable(error));
        return 1;
    }

    SyncBench bench(mariadb, *schema, textKey, out, store);
    bench.createTable(rows);
    if (!saveStatement(out.filePath(QStringLiteral("sync.sql")), bench.scanStatement(TsyncCallbackType::tableSyncAddUpdate))
        || !saveStatement(out.filePath(QStringLiteral("remove.sql")),
                          bench.scanStatement(TsyncCallbackType::tableSyncRemove)))
        return 1;
    const ShellScan scan(bench.shellCommand(out), out);

    std::printf("%s, %d rows of %s, %s key, CPUs %s, %d runs of the unchanged pass and the shell; the store is a "
                "child process\n",
                mariadb ? "MariaDB" : "SQLite", rows, qPrintable(schemaName), textKey ? "text" : "integer",
                qPrintable(allowedCpus()), runs);
    std::printf("%-17s %8s %8s %8s %8s %9s %9s %8s %6s\n", "phase", "sent", "wall s", "cpu s", "cpu us/row",
                "Minstr", "instr/row", "peak MB", "load");
    const auto print = [rows](const char* name, const QString& sent, const Timing& timing, double peakMegabytes) {
        const QString peak = peakMegabytes < 0 ? QStringLiteral("-") : QString::number(peakMegabytes, 'f', 1);
        const auto perInstructions = [&](double divisor) {
            return timing.instructions < 0 ? QStringLiteral("-") : QString::number(timing.instructions / divisor, 'f', 0);
        };
        std::printf("%-17s %8s %8.2f %8.2f %8.1f %9s %9s %8s %6s\n", name, qPrintable(sent), timing.wallSeconds,
                    timing.cpuSeconds, timing.cpuSeconds * 1e6 / rows, qPrintable(perInstructions(1e6)),
                    qPrintable(perInstructions(rows)), qPrintable(peak), qPrintable(load()));
        std::fflush(stdout);
    };
    // One pass; nothing when it had errors.
    const auto pass = [&bench, &counted](const char* name,
                                         const QString& key) -> std::optional<test::UsageMeter::Usage> {
        const bool count = counted.contains(key);
        test::UsageMeter meter;
        meter.start();
        if (count)
            CALLGRIND_START_INSTRUMENTATION;
        const bool ok = bench.runOnce();
        if (count) {
            CALLGRIND_DUMP_STATS_AT(name);
            CALLGRIND_STOP_INSTRUMENTATION;
        }
        const test::UsageMeter::Usage usage = meter.stop();
        return ok ? std::optional(usage) : std::nullopt;
    };
    const auto passLine = [&](const char* name, const test::UsageMeter::Usage& usage) {
        print(name, QString::number(bench.changedRows()), timingOf(usage), usage.peakMegabytes);
    };

    const auto bestOfThree = [](const auto& timed) {
        double best = timed();
        for (int i = 1; i < 3; ++i)
            best = std::min(best, timed());
        return best;
    };
    // On a first load the count reads the table once more than the pass.
    const double count = bestOfThree([&bench] { return bench.countSeconds(); });
    const std::optional<test::UsageMeter::Usage> full = pass("full pass", QStringLiteral("full"));
    if (!full || count < 0)
        return 1;
    passLine("full", *full);
    std::printf("%-17s %8d %8s %8.2f   count / full pass = %.3f\n", "count", rows, "-", count,
                count / full->wallSeconds);
    const double cachedKeys = bestOfThree([&bench] { return bench.cachedKeysSeconds(); });
    std::printf("%-17s %8d %8s %8.2f   read of the cached keys before a text key's pass\n", "keys", rows, "-",
                cachedKeys);

    // Taking turns, so that a change of load on the machine falls on both.
    QList<Timing> unchanged;
    QList<Timing> shell;
    double peak = 0;
    for (int i = 0; i < runs; ++i) {
        const std::optional<test::UsageMeter::Usage> usage = pass("unchanged pass", QStringLiteral("unchanged"));
        const std::optional<Timing> shellRun = scan.run();
        if (!usage || !shellRun)
            return 1;
        unchanged.append(timingOf(*usage));
        shell.append(*shellRun);
        peak = std::max(peak, usage->peakMegabytes);
    }
    const Spread program = spreadOf(unchanged);
    const Spread scans = spreadOf(shell);
    print("unchanged best", QStringLiteral("0"), program.best, peak);
    print("unchanged median", QStringLiteral("0"), program.median, peak);
    print("shell best", QStringLiteral("-"), scans.best, -1);
    print("shell median", QStringLiteral("-"), scans.median, -1);
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("unchanged / shell: wall %.2f best, %.2f median; cpu %.2f best, %.2f median\n",
                ratio(program.best.wallSeconds, scans.best.wallSeconds),
                ratio(program.median.wallSeconds, scans.median.wallSeconds),
                ratio(program.best.cpuSeconds, scans.best.cpuSeconds),
                ratio(program.median.cpuSeconds, scans.median.cpuSeconds));

    bench.changeOnePercent();
    const std::optional<test::UsageMeter::Usage> changed = pass("1% changed pass", QStringLiteral("changed"));
    if (!changed)
        return 1;
    passLine("1% changed", *changed);
    return 0;
}

}  // namespace
}  // namespace qmx::bench

int main(int argc, char** argv)
{
    using namespace qmx;
    // As the program starts.
    readLocalTimeZoneOnce();
    // The cache world keeps its debug log and settings below HOME.
    test::isolateEnvironment();
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.value(1) == QLatin1String(bench::StoreProcess::kServeStoreOption))
        return bench::serveStore(arguments.mid(2));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Times the table pass of a sync run against the reference web store."));
    parser.addHelpOption();
    const QCommandLineOption rowsOption(QStringLiteral("rows"), QStringLiteral("Rows of the POS table."), QStringLiteral("N"));
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("Folder for pos.db, sync.sql and remove.sql."),
                                       QStringLiteral("DIR"));
    const QCommandLineOption dbOption(QStringLiteral("db"), QStringLiteral("POS database: sqlite or mariadb."),
                                      QStringLiteral("kind"), QStringLiteral("sqlite"));
    const QCommandLineOption runsOption(QStringLiteral("runs"),
                                        QStringLiteral("Runs of the unchanged pass and of the shell (5)."),
                                        QStringLiteral("R"), QStringLiteral("5"));
    const QCommandLineOption callgrindOption(
        QStringLiteral("callgrind"), QStringLiteral("Passes callgrind counts: full, unchanged, changed (all)."),
        QStringLiteral("passes"), QStringLiteral("full,unchanged,changed"));
    const QCommandLineOption textKeyOption(QStringLiteral("text-key"),
                                           QStringLiteral("The table's key is a text column, not an integer."));
    const QCommandLineOption schemaOption(
        QStringLiteral("schema"), QStringLiteral("The table's shape: item, wide40 (40 mixed columns) or longtext (a 2 KB "
                                                 "text a row)."),
        QStringLiteral("shape"), QStringLiteral("item"));
    parser.addOptions({rowsOption, outOption, dbOption, runsOption, callgrindOption, textKeyOption, schemaOption});
    parser.process(app);

    bool rowsOk = false;
    const int rows = parser.value(rowsOption).toInt(&rowsOk);
    bool runsOk = false;
    const int runs = parser.value(runsOption).toInt(&runsOk);
    const QString kind = parser.value(dbOption);
    if (!rowsOk || rows < 1 || !runsOk || runs < 1 || !parser.isSet(outOption)
        || (kind != QLatin1String("sqlite") && kind != QLatin1String("mariadb"))) {
        std::fprintf(stderr, "usage: bench_sync --rows N --out DIR [--db sqlite|mariadb] [--runs R] [--callgrind PASSES] "
                             "[--text-key] [--schema item|wide40|longtext]\n");
        return 2;
    }
    const QDir out(parser.value(outOption));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(out.path()));
        return 1;
    }
    const bool mariadb = kind == QLatin1String("mariadb");
    int result = 1;
    try {
        result = bench::runBench(rows, runs, out, mariadb, parser.value(schemaOption), parser.isSet(textKeyOption),
                                 parser.value(callgrindOption).split(u','));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_sync: %s\n", e.what());
    }
    // The private server is a child process; it must stop while the application exists.
    if (mariadb)
        test::MariaDbServer::shared().stop();
    return result;
}

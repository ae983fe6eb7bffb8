// The checksum-cache refresh on a real SQLite cache table, with the web store's pages scripted.
#include "cache_world.h"
#include "config/table_document.h"
#include "mock_cartwire_service.h"

#include "dao/connection_session.h"
#include "platform/db/connection.h"
#include "platform/db/database_error.h"
#include "platform/exception.h"
#include "platform/soap/soap_http_transport.h"
#include "support/mariadb_server.h"
#include "sync/cartwire_service.h"
#include "sync/checksum_cache_refresh.h"
#include "sync/webstore_url.h"
#include "webstore/reference_web_store.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <time.h>

namespace qmx {
namespace {

using ::testing::_;
using test::CacheWorld;
using test::PosBackend;

constexpr qint64 kDay = 86400;
// The world's clock, 2024-03-01 17:05:09 local time, in local Unix seconds.
constexpr qint64 kNow = 1709312709;

// Gives the text of a LASTCHECKSUM attribute relative to the test clock. Eight days ago is
// 1709312709 - 691200 = 1708621509; a negative argument gives a time in the future.
QString secondsAgo(qint64 seconds)
{
    return QString::number(kNow - seconds);
}

// Builds the table definition the refresh works from. The store is asked for the remote table and
// key, here product and product_id, while the local record is Item with its ID.
QString productTable(const QString& lastChecksum, bool checksumMapping, const QString& checksumField = {})
{
    QString table = QStringLiteral("<TABLE NAME=\"Product\"");
    // Tests for null, not for empty: a null text leaves the attribute out, which is how the case
    // of a missing time is made. An empty but non-null text would write an empty attribute.
    if (!lastChecksum.isNull())
        table += QStringLiteral(" LASTCHECKSUM=\"%1\"").arg(lastChecksum);
    if (!checksumField.isEmpty())
        table += QStringLiteral(" CHECKSUMFIELD=\"%1\"").arg(checksumField);
    table += QStringLiteral(
        "><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE><PRIMARYKEY>product_id</PRIMARYKEY>"
        "<REMOTETABLE>product</REMOTETABLE></DEFINITION><MAPPINGS>"
        "<MAPPING TARGET=\"product_id\">Item.ID</MAPPING><MAPPING TARGET=\"product_name\">Item.Name</MAPPING>");
    // Without this mapping the table is never due, however old its last refresh is.
    if (checksumMapping)
        table += QStringLiteral("<MAPPING TARGET=\"CheckSum\">Item.Version</MAPPING>");
    return table + QStringLiteral("</MAPPINGS></TABLE>");
}

// The refresh requires a progress receiver; these tests don't look at what it is told.
class SilentProgress : public ChecksumRefreshProgress {
public:
    void CurrentStatus(const QString&) override {}
    void ProgressSetCurrent(qint64) override {}
    void IncrementCurrent(qint64) override {}
};

// A POS database (SQLite unless a test asks for MariaDB) for the Product table's cache, a web
// store answering the scripted pages (an empty array after them) and Paris's time zone, in
// which local Unix seconds and UTC seconds differ.
class ChecksumRefreshTest : public ::testing::Test {
protected:
    // Asked from SetUp and not from a constructor, so an override in a derived fixture takes
    // effect.
    virtual PosBackend posBackend() const { return PosBackend::SQLite; }

    void SetUp() override
    {
        if (posBackend() == PosBackend::MariaDB)
            QMX_REQUIRE_MARIADB();
        // qgetenv returns an empty value both for an unset variable and for an empty one, so
        // whether TZ existed is remembered separately and TearDown can restore either state.
        m_hadTz = qEnvironmentVariableIsSet("TZ");
        m_savedTz = qgetenv("TZ");
        m_tzSet = true;
        // A POSIX rule text, which works without an installed time zone database. The sign is
        // reversed in this notation: CET-1 means one hour ahead of UTC. The C library takes up the
        // new value with the tzset call that follows.
        qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        tzset();
        ASSERT_NO_FATAL_FAILURE(test::openPosDatabase(connection, posBackend()));
        // Built only after the database is open, because it works through the session on that
        // connection.
        world = std::make_unique<CacheWorld>(session);
        // The request is recorded first, so its index is the size minus one: the first request
        // gets pages[0]. QList::value returns an empty list past the end, so running out of pages
        // reads as an empty reply instead of an invalid access.
        ON_CALL(remote, GetTableChecksums(_)).WillByDefault([this](const ItemAryElement& request) {
            requests.append(request.toStringList());
            return ItemAryElement(pages.value(requests.size() - 1));
        });
    }
    void TearDown() override
    {
        // The world uses the session, so it goes before the connection is closed.
        world.reset();
        connection.close();
        // TearDown also runs when SetUp stopped early. If TZ had not been saved by then, restoring
        // it would overwrite the real setting with an empty one.
        if (!m_tzSet)
            return;
        if (m_hadTz)
            qputenv("TZ", m_savedTz);
        else
            qunsetenv("TZ");
        tzset();
    }

    void loadProduct(const QString& tableElement)
    {
        world->loadTables(tableElement);
        // A failed assertion leaves only this helper, not the test, which is why the callers wrap
        // it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(world->cache.CreateCacheTable(product(), false, false));
    }
    // The definition in memory. Its LASTCHECKSUM can differ from the saved one: a refresh that
    // fails midway may have stamped this element without saving it.
    QDomElement product() const { return world->table(QStringLiteral("Product")); }
    QString cacheTable() const { return world->cacheName(QStringLiteral("Product")); }

    void exec(const QString& sql) { session.execute(sql, {}); }
    void seed(const QStringList& rows)
    {
        for (const QString& row : rows) {
            db::Parameters values;
            // The key is the text before the first equals sign and the checksum is all that
            // follows, so a checksum may itself contain one. The values are bound as parameters,
            // but the table name has to be put into the statement, since SQL can't bind
            // identifiers.
            values.set(QStringLiteral("id"), row.section(QLatin1Char('='), 0, 0));
            values.set(QStringLiteral("sum"), row.section(QLatin1Char('='), 1));
            session.execute(QStringLiteral("INSERT INTO %1 (CheckSumID,Checksum) VALUES (:id,:sum)").arg(cacheTable()),
                            values);
        }
    }
    // The cache rows as "key=checksum", in key order.
    QStringList cacheRows()
    {
        // Sorted by key so the result can be compared with a fixed list, whatever order the rows
        // were written in.
        const SqlRows rows = session.open(
            QStringLiteral("SELECT CheckSumID AS k, Checksum AS c FROM %1 ORDER BY CheckSumID").arg(cacheTable()), {});
        QStringList out;
        for (qsizetype i = 0; i < rows.size(); ++i)
            out.append(rows.field(i, QStringLiteral("k")).asString() + QLatin1Char('=')
                       + rows.field(i, QStringLiteral("c")).asString());
        return out;
    }
    // Rows written on the connection since it opened.
    qint64 rowsWritten()
    {
        // total_changes is an SQLite function, so this can't be used with the MariaDB backend. It
        // counts from the opening of the connection and includes changes that were later rolled
        // back, so tests take the difference between two readings.
        return session.open(QStringLiteral("SELECT total_changes() AS n"), {}).field(0, QStringLiteral("n")).asInt64();
    }
    QString savedLastChecksum() const
    {
        // The default text keeps a missing attribute apart from an empty one.
        return getTableDefinition(world->savedTables(), QStringLiteral("Product"))
            .attribute(QStringLiteral("LASTCHECKSUM"), QStringLiteral("(none)"));
    }
    int backups() const
    {
        return int(QDir(world->store.SettingsDir()).entryList({QStringLiteral("Tables.BAK-*")}, QDir::Files).size());
    }

    bool refresh() { return refresh(remote); }
    bool refresh(ICartwireService& service)
    {
        // A new object for each call, so a second refresh in the same test can rely only on what
        // the first left in the tables, the cache and the definitions.
        ChecksumCacheRefresh refresh(service, connection, world->dao, world->cache, world->tables, progress,
                                     [this](const QString& name, qint64 defaultValue) {
                                         // Only this option can be overridden. Other names, and
                                         // this one while timeout is unset, get the default passed
                                         // by the refresh.
                                         return name == QLatin1String("CHECKSUMTABLETIMEOUT") && timeout ? *timeout
                                                                                                         : defaultValue;
                                     },
                                     [this] { return world->now; });
        return refresh.refreshCacheTable(product());
    }

    // Connection, session and world are declared in the order they depend on each other, so they
    // are destroyed in reverse.
    db::Connection connection;
    ConnectionSession session{connection};
    std::unique_ptr<CacheWorld> world;
    ::testing::NiceMock<test::MockCartwireService> remote;
    SilentProgress progress;
    // Unset means the default of the refresh, which the cases below place at seven days: eight
    // days ago is due, exactly seven is not.
    std::optional<qint64> timeout;
    // One entry for each reply. The first text of a page is "code=message", and the others are
    // "key=checksum". Code 1 announces a further page and 2 marks the last; the cases with 0 and 3
    // expect a failure.
    QList<QStringList> pages;
    QList<QStringList> requests;

private:
    bool m_tzSet = false;
    bool m_hadTz = false;
    QByteArray m_savedTz;
};

struct RefreshCase {
    const char* name;
    QString lastChecksum;        // the attribute; a null text leaves it out
    QStringList cacheBefore;     // "key=checksum"
    QList<QStringList> pages;    // the web store's replies, in order
    QString error;               // what the refresh raises; empty when it completes
    QStringList cacheAfter;      // in key order
    // Zero means the table was not due and the store was not asked at all.
    int requests;
    // Counts the work attempted, not only what remains: in AFailedWriteWritesNothing the deletion
    // of C and the update of A count as 2, although the rollback leaves the cache as it was.
    qint64 rowsWritten;          // rows the refresh changed in the cache table
    // This is about the definition in memory. It is stamped once a reply with content has arrived,
    // so it is also true for cases that fail after that; only an empty first reply leaves the old
    // time.
    bool stamped;                // LASTCHECKSUM now holds the current time
    bool checksumMapping = true;
    QString setupSql = {};       // run before the refresh; %1 is the cache table
};

void PrintTo(const RefreshCase& c, std::ostream* os)
{
    *os << c.name;
}

const QString kEightDaysAgo = secondsAgo(8 * kDay);
const QStringList kCachedAC{QStringLiteral("A=x1"), QStringLiteral("C=x3")};
// Against a cache of A and C this removes C and adds B, while A has the same checksum and is not
// touched: two rows written.
const QStringList kReplyAB{QStringLiteral("2=Last page"), QStringLiteral("A=x1"), QStringLiteral("B=x2")};

// Each page announces another one, so only the limit on requests ends the loop. The refresh gives
// up after the eleventh page without asking for a twelfth.
QList<QStringList> elevenPagesWithMore()
{
    QList<QStringList> pages;
    for (int page = 1; page <= 11; ++page)
        pages.append({QStringLiteral("1=More follow"), QStringLiteral("K%1=s").arg(page)});
    return pages;
}

class RefreshCases : public ChecksumRefreshTest, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(RefreshCases, ReplacesTheCacheWithTheWebStoresListWhenDue)
{
    const RefreshCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(loadProduct(productTable(c.lastChecksum, c.checksumMapping)));
    seed(c.cacheBefore);
    // Runs after seeding because it may add a trigger that refuses inserts, and the table has to
    // exist for it.
    if (!c.setupSql.isEmpty())
        exec(c.setupSql.arg(cacheTable()));
    pages = c.pages;
    // Read after seeding, so the rows the test itself inserted are not counted.
    const qint64 writtenBefore = rowsWritten();
    const QString savedBefore = savedLastChecksum();

    if (c.error.isEmpty()) {
        EXPECT_TRUE(refresh());
    } else {
        try {
            refresh();
            ADD_FAILURE() << "the refresh did not fail";
        } catch (const QmxException& e) {
            // Looks for a part of the message, because a case may give only the piece that matters
            // to it.
            EXPECT_TRUE(e.message().contains(c.error)) << e.message().toStdString();
        }
    }

    // A failure on a later page must still show the earlier requests:
    // AFailedLaterPageAppliesNothing expects two.
    EXPECT_EQ(requests.size(), c.requests);
    // Nothing is written until all pages have been read, so a case that fails while paging has to
    // show the seeded rows unchanged.
    EXPECT_EQ(cacheRows(), c.cacheAfter);
    // In PagesAreMerged, A is unchanged, B is deleted, C is updated, and D and E are added, which
    // makes 4. E comes without an equals sign and is stored with an empty checksum.
    EXPECT_EQ(rowsWritten() - writtenBefore, c.rowsWritten);
    // When the attribute was left out, lastChecksum is a null text, which equals what QDomElement
    // returns for a missing attribute.
    const QString expectedStamp = c.stamped ? QString::number(kNow) : c.lastChecksum;
    EXPECT_EQ(product().attribute(QStringLiteral("LASTCHECKSUM")), expectedStamp);
    // Only a completed refresh saves the table definitions, with a backup and the old MTIME.
    const bool saved = c.error.isEmpty() && c.requests > 0;
    // After a failure the saved definitions keep the old time even where the one in memory is
    // already stamped.
    EXPECT_EQ(savedLastChecksum(), saved ? QString::number(kNow) : savedBefore);
    EXPECT_EQ(backups(), saved ? 1 : 0);
    EXPECT_EQ(world->savedTables().documentElement().attribute(QStringLiteral("MTIME")), QStringLiteral("1000"));
}

INSTANTIATE_TEST_SUITE_P(
    ChecksumCacheRefresh, RefreshCases,
    ::testing::Values(
        RefreshCase{"EightDaysAgoIsDue", kEightDaysAgo, kCachedAC, {kReplyAB}, {},
                    {QStringLiteral("A=x1"), QStringLiteral("B=x2")}, 1, 2, true},
        RefreshCase{"SixDaysAgoIsNotDue", secondsAgo(6 * kDay), kCachedAC, {kReplyAB}, {}, kCachedAC, 0, 0, false},
        RefreshCase{"ExactlyTheTimeoutAgoIsNotDue", secondsAgo(7 * kDay), kCachedAC, {kReplyAB}, {}, kCachedAC, 0, 0,
                    false},
        RefreshCase{"InTheFutureIsNotDue", secondsAgo(-30 * kDay), kCachedAC, {kReplyAB}, {}, kCachedAC, 0, 0, false},
        RefreshCase{"MissingCountsAsNow", QString(), kCachedAC, {kReplyAB}, {}, kCachedAC, 0, 0, false},
        RefreshCase{"UnreadableCountsAsNow", QStringLiteral("last week"), kCachedAC, {kReplyAB}, {}, kCachedAC, 0, 0,
                    false},
        RefreshCase{"WithoutChecksumMappingNeverDue", kEightDaysAgo, kCachedAC, {kReplyAB}, {}, kCachedAC, 0, 0,
                    false, false},
        RefreshCase{"ChangedChecksumIsUpdated",
                    kEightDaysAgo,
                    kCachedAC,
                    {{QStringLiteral("2="), QStringLiteral("A=x9"), QStringLiteral("C=x3")}},
                    {},
                    {QStringLiteral("A=x9"), QStringLiteral("C=x3")},
                    1,
                    1,
                    true},
        RefreshCase{"PagesAreMerged",
                    kEightDaysAgo,
                    {QStringLiteral("A=x1"), QStringLiteral("B=x2"), QStringLiteral("C=x3")},
                    {{QStringLiteral("1=Page one"), QStringLiteral("A=x1"), QStringLiteral("D=x4")},
                     {QStringLiteral("1=Page two"), QStringLiteral("C=x7")},
                     {QStringLiteral("2=Done"), QStringLiteral("E")}},
                    {},
                    {QStringLiteral("A=x1"), QStringLiteral("C=x7"), QStringLiteral("D=x4"), QStringLiteral("E=")},
                    3,
                    4,
                    true},
        RefreshCase{"KeysCompareWithCase", kEightDaysAgo, {QStringLiteral("a=x1")},
                    {{QStringLiteral("2="), QStringLiteral("A=x1")}}, {}, {QStringLiteral("A=x1")}, 1, 2, true},
        RefreshCase{"FirstPairOfAKeyOnAPageWins", kEightDaysAgo, {QStringLiteral("A=x1")},
                    {{QStringLiteral("2="), QStringLiteral("A=x2"), QStringLiteral("A=x3")}}, {},
                    {QStringLiteral("A=x2")}, 1, 1, true},
        RefreshCase{"AllUnchangedWritesNothingButSaves", kEightDaysAgo, kCachedAC,
                    {{QStringLiteral("2="), QStringLiteral("C=x3"), QStringLiteral("A=x1")}}, {}, kCachedAC, 1, 0,
                    true},
        RefreshCase{"EmptyListEmptiesTheCache", kEightDaysAgo, kCachedAC, {{QStringLiteral("2=Nothing here")}}, {},
                    {}, 1, 2, true},
        RefreshCase{"CodeThreeFails", kEightDaysAgo, kCachedAC, {{QStringLiteral("3=Bad"), QStringLiteral("A=x9")}},
                    QStringLiteral("SOAP:GetTableChecksums(Product): Unexpected element count in response!"),
                    kCachedAC, 1, 0, true},
        RefreshCase{"AFailedLaterPageAppliesNothing", kEightDaysAgo, kCachedAC,
                    {{QStringLiteral("1=More"), QStringLiteral("A=x9"), QStringLiteral("B=x2")},
                     {QStringLiteral("0=Table unknown")}},
                    QStringLiteral("Unexpected element count in response!"), kCachedAC, 2, 0, true},
        RefreshCase{"TwelfthPageIsNeverAsked", kEightDaysAgo, kCachedAC, elevenPagesWithMore(),
                    QStringLiteral("SOAP:GetTableChecksums(Product) : too many iterations!"), kCachedAC, 11, 0, true},
        RefreshCase{"EmptyFirstReplyFails", kEightDaysAgo, kCachedAC, {}, QStringLiteral("GetTableChecksums(Product): "),
                    kCachedAC, 1, 0, false},
        RefreshCase{"EmptyLaterReplyNamesThePreviousMessage", kEightDaysAgo, kCachedAC,
                    {{QStringLiteral("1=Page one of two"), QStringLiteral("A=x9")}},
                    QStringLiteral("GetTableChecksums(Product): Page one of two"), kCachedAC, 2, 0, true},
        RefreshCase{"AFailedWriteWritesNothing", kEightDaysAgo, kCachedAC,
                    {{QStringLiteral("2="), QStringLiteral("A=x9"), QStringLiteral("B=x2")}},
                    // The deletion of C and the update of A ran and were rolled back.
                    QStringLiteral("Cannot write the cached checksum of B"), kCachedAC, 1, 2, true, true,
                    QStringLiteral("CREATE TRIGGER refuse_b BEFORE INSERT ON %1 WHEN NEW.CheckSumID = 'B' "
                                   "BEGIN SELECT RAISE(ABORT, 'B refused'); END")}),
    [](const ::testing::TestParamInfo<RefreshCase>& info) { return std::string(info.param.name); });

TEST_F(ChecksumRefreshTest, AsksForTheRemoteTableAndKeyPageByPage)
{
    ASSERT_NO_FATAL_FAILURE(loadProduct(productTable(kEightDaysAgo, true)));
    // Both pages hold only their status text. The first asks for more and the second ends the
    // paging, which is enough to see two requests.
    pages = {{QStringLiteral("1=")}, {QStringLiteral("2=")}};

    EXPECT_TRUE(refresh());

    // Each request is the remote table, its key column and the page number as text, counted from
    // 1.
    EXPECT_EQ(requests, (QList<QStringList>{{QStringLiteral("product"), QStringLiteral("product_id"), QStringLiteral("1")},
                                            {QStringLiteral("product"), QStringLiteral("product_id"), QStringLiteral("2")}}));
}

TEST_F(ChecksumRefreshTest, TheAccountOptionSetsTheTimeout)
{
    // Two hours old: due under the one-hour timeout set below, but far from due under the default
    // of seven days.
    ASSERT_NO_FATAL_FAILURE(loadProduct(productTable(secondsAgo(7200), true)));
    pages = {kReplyAB};
    timeout = 3600;

    EXPECT_TRUE(refresh());

    EXPECT_EQ(requests.size(), 1);
}

class DateChecksumTest : public ChecksumRefreshTest, public ::testing::WithParamInterface<PosBackend> {
protected:
    // Runs the same test on both databases, as a date column is read and written differently in
    // each.
    PosBackend posBackend() const override { return GetParam(); }
};

// With a CHECKSUMFIELD the cache holds dates: the web store's texts are compared and stored as
// dates, and one that is no date leaves the record to be sent again.
TEST_P(DateChecksumTest, DateChecksumsAreComparedAndStoredAsDates)
{
    ASSERT_NO_FATAL_FAILURE(loadProduct(productTable(kEightDaysAgo, true, QStringLiteral("LastUpdated"))));
    seed({QStringLiteral("A=2024-02-01 10:00:00"), QStringLiteral("B=2024-02-01 10:00:00"),
          QStringLiteral("C=2024-02-01 10:00:00")});
    // Each entry is one situation: A is the same date, B a newer one in ISO form with a T, C no
    // date at all, D a new key, and E a new key with an empty text.
    pages = {{QStringLiteral("2="), QStringLiteral("A=2024-02-01 10:00:00"), QStringLiteral("B=2024-02-02T11:30:00"),
              QStringLiteral("C=-"), QStringLiteral("D=2024-02-03 08:00:00"), QStringLiteral("E=")}};
    const qint64 writtenBefore = posBackend() == PosBackend::SQLite ? rowsWritten() : 0;

    EXPECT_TRUE(refresh());

    // B is stored with a space in place of the T. C is dropped although the store listed its key,
    // and E is not added, because neither text is a date.
    EXPECT_EQ(cacheRows(), (QStringList{QStringLiteral("A=2024-02-01 10:00:00"), QStringLiteral("B=2024-02-02 11:30:00"),
                                        QStringLiteral("D=2024-02-03 08:00:00")}));
    if (posBackend() == PosBackend::SQLite) {
        EXPECT_EQ(rowsWritten() - writtenBefore, 3);  // B updated, C dropped, D added
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, DateChecksumTest, ::testing::Values(PosBackend::SQLite, PosBackend::MariaDB),
                         [](const ::testing::TestParamInfo<PosBackend>& info) {
                             return info.param == PosBackend::SQLite ? "SQLite" : "MariaDB";
                         });

// A cache whose key column became an integer matches keys by value and adds them as integers;
// a key it cannot hold names no local record.
TEST_F(ChecksumRefreshTest, IntegerKeysAreMatchedByValueAndStoredAsIntegers)
{
    // Loads the definition without loadProduct, which would create the cache table itself; here
    // the test makes one with an integer key.
    world->loadTables(productTable(kEightDaysAgo, true));
    exec(QStringLiteral("CREATE TABLE %1 (CheckSumID integer NOT NULL PRIMARY KEY, Checksum varchar(240) NOT NULL)")
             .arg(cacheTable()));
    exec(QStringLiteral("INSERT INTO %1 VALUES (7, 'x1'), (8, 'x2')").arg(cacheTable()));
    // 007 is the number 7 and its checksum matches, so that row stays as it is. 8 is missing from
    // the list and is deleted, 9 is added, and abc can't be an integer and is passed over. That
    // makes two rows written.
    pages = {{QStringLiteral("2="), QStringLiteral("007=x1"), QStringLiteral("9=x3"), QStringLiteral("abc=x4")}};
    const qint64 writtenBefore = rowsWritten();

    EXPECT_TRUE(refresh());

    EXPECT_EQ(cacheRows(), (QStringList{QStringLiteral("7=x1"), QStringLiteral("9=x3")}));
    EXPECT_EQ(rowsWritten() - writtenBefore, 2);
    const SqlRows types =
        session.open(QStringLiteral("SELECT typeof(CheckSumID) AS t FROM %1 WHERE CheckSumID = 9").arg(cacheTable()), {});
    // Stops here if the row is missing, since the next line reads row 0.
    ASSERT_EQ(types.size(), 1);
    EXPECT_EQ(types.field(0, QStringLiteral("t")).asString(), QStringLiteral("integer"));
}

// The reference web store pages through its MariaDB table; the checksums there have drifted
// from the cache (a row edited and one removed on the store, one restored that the cache lacks).
class ChecksumRefreshWebStoreTest : public ChecksumRefreshTest {
protected:
    void SetUp() override
    {
        ChecksumRefreshTest::SetUp();
        // Needed whatever the POS backend is: the reference store keeps its data in MariaDB, while
        // the cache in this fixture stays in SQLite.
        QMX_REQUIRE_MARIADB();
        QString error;
        ASSERT_TRUE(store.start(&error)) << error.toStdString();
        storeDb = test::MariaDbServer::shared().open(store.databaseName(), QStringLiteral("refresh_store"));
        ASSERT_TRUE(storeDb.isOpen()) << storeDb.lastError().text().toStdString();
        soap::SoapHttpSettings settings;
        settings.timeout = std::chrono::seconds(20);
        settings.caCertificates = {store.caCertificate()};
        transport = std::make_unique<soap::SoapHttpTransport>(settings, qmxUserAgent(QStringLiteral("2.5.0.7")));
        transport->setTargetURL(store.serviceUrl());
        // Holds on to the transport created above, so the transport is declared before the service
        // and is destroyed after it.
        service = std::make_unique<CartwireService>(*transport);
    }
    void TearDown() override
    {
        // The handle has to be dropped before the connection is removed by name; Qt warns about a
        // connection that is still in use and leaves its queries unusable.
        storeDb = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("refresh_store"));
        ChecksumRefreshTest::TearDown();
    }
    // As with loadProduct, a failed assertion ends only this helper, so callers check for it.
    void storeExec(const QString& sql)
    {
        QSqlQuery query(storeDb);
        ASSERT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
    }
    int checksumRequests() const
    {
        int count = 0;
        // The store records other operations as well, so only the checksum requests are counted.
        for (const test::RecordedRequest& request : store.requests())
            count += request.operation == QLatin1String("GetTableChecksums") ? 1 : 0;
        return count;
    }

    test::ReferenceWebStore store;
    QSqlDatabase storeDb;
    std::unique_ptr<soap::SoapHttpTransport> transport;
    std::unique_ptr<CartwireService> service;
};

TEST_F(ChecksumRefreshWebStoreTest, TheCacheBecomesTheStoresList)
{
    // Five product rows at two to a page make pages of 2, 2 and 1.
    store.setChecksumPageSize(2);
    ASSERT_NO_FATAL_FAILURE(storeExec(QStringLiteral(
        "CREATE TABLE product (product_id INT PRIMARY KEY, product_name VARCHAR(50), checksum VARCHAR(40))")));
    // Row 3 has no checksum. The cache is expected to hold it with an empty text and not to lose
    // the row.
    ASSERT_NO_FATAL_FAILURE(storeExec(QStringLiteral(
        "INSERT INTO product VALUES (1, 'one', 'C1'), (2, 'two', 'C2-edited'), (3, 'three', NULL), "
        "(5, 'five', 'C5'), (6, 'six', 'C6')")));
    ASSERT_NO_FATAL_FAILURE(loadProduct(productTable(kEightDaysAgo, true)));
    // Differs from the store in each direction: 2 has an older checksum, 4 no longer exists there,
    // and 6 is absent here.
    seed({QStringLiteral("1=C1"), QStringLiteral("2=C2"), QStringLiteral("3=C3"), QStringLiteral("4=C4"),
          QStringLiteral("5=C5")});

    EXPECT_TRUE(refresh(*service));

    // Three pages of two: the last one says so, and no fourth is asked for.
    EXPECT_EQ(checksumRequests(), 3);
    EXPECT_EQ(cacheRows(), (QStringList{QStringLiteral("1=C1"), QStringLiteral("2=C2-edited"), QStringLiteral("3="),
                                        QStringLiteral("5=C5"), QStringLiteral("6=C6")}));
    EXPECT_EQ(savedLastChecksum(), QString::number(kNow));

    // Not due again on the same day.
    EXPECT_TRUE(refresh(*service));
    // The test clock has not moved, so the time just stamped has an age of zero. The call still
    // returns true, as a table that is not due is no failure, and the count stays at three.
    EXPECT_EQ(checksumRequests(), 3);
}

}  // namespace
}  // namespace qmx

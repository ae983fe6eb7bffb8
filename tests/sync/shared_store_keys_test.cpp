#include "sync/shared_store_keys.h"

#include "cache_world.h"

#include "dao/connection_session.h"
#include "platform/db/connection.h"
#include "platform/db/statement.h"
#include "sync/remote_statements.h"

#include <gtest/gtest.h>
#include <malloc.h>

namespace qmx {
namespace {

// The cache table's keys, every one its own store form, as most shops' text keys are.
class SharedStoreKeysMemory : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(test::openPosDatabase(connection, test::PosBackend::SQLite)); }

    void fillCache(const QString& table, int keys)
    {
        session.execute(QStringLiteral("CREATE TABLE %1 (CheckSumID varchar(20) NOT NULL PRIMARY KEY, Checksum text)")
                            .arg(table),
                        {});
        session.beginTransaction();
        db::PreparedStatement insert(connection, QStringLiteral("INSERT INTO %1 (CheckSumID) VALUES (?)").arg(table));
        for (int key = 1; key <= keys; ++key)
            ASSERT_TRUE(insert.tryExecute({QStringLiteral("K%1").arg(key, 8, 10, QLatin1Char('0'))}, nullptr));
        session.commitTransaction();
        // The database's page cache is full before anything is measured.
        session.open(QStringLiteral("SELECT COUNT(Checksum) FROM ") + table, {});
    }

    // The bytes of the heap the keys hold once the cache table was read.
    size_t heldAfterReading(SharedStoreKeys& keys, const QString& table)
    {
        const size_t before = mallinfo2().uordblks;
        keys.readCache(connection, session, world.dao, table, {}, QVariant(), false);
        return mallinfo2().uordblks - before;
    }

    db::Connection connection;
    ConnectionSession session{connection};
    test::CacheWorld world{session};
};

TEST_F(SharedStoreKeysMemory, WhatTheCachedKeysHoldDoesNotGrowWithTheTable)
{
    const auto storeKey = [](QStringView key) { return storeValueText(QStringLiteral("item"), QStringLiteral("id"), key); };
    fillCache(QStringLiteral("small_cache"), 100'000);
    fillCache(QStringLiteral("large_cache"), 400'000);
    SharedStoreKeys small(storeKey);
    SharedStoreKeys large(storeKey);
    const size_t smallHeld = heldAfterReading(small, QStringLiteral("small_cache"));
    const size_t largeHeld = heldAfterReading(large, QStringLiteral("large_cache"));
    // Eight bytes a key would be 2.4 MB more.
    EXPECT_LT(largeHeld, smallHeld + 256 * 1024) << smallHeld << " bytes at 100,000 keys, " << largeHeld
                                                 << " at 400,000";
}

}  // namespace
}  // namespace qmx

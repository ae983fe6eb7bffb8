#pragma once

#include "cache_world.h"
#include "dao/connection_session.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "sync/table_sync.h"

#include <gtest/gtest.h>
#include <memory>

namespace qmx::test {

// A POS database of its own for the running test, with the cache world on it.
struct PosWorld {
    explicit PosWorld(PosBackend backend = PosBackend::SQLite)
    {
        openPosDatabase(connection, backend);
        world = std::make_unique<CacheWorld>(session);
    }
    // The POS database another process opened, by its connection string.
    explicit PosWorld(const QString& connectionString)
    {
        connection.setConnectionString(connectionString);
        connection.open();
        world = std::make_unique<CacheWorld>(session);
    }
    ~PosWorld()
    {
        world.reset();
        connection.close();
    }

    void exec(const QString& sql) { session.execute(sql, {}); }
    // Opens the query on a dataset of the POS connection.
    std::unique_ptr<db::Dataset> query(const QString& sql)
    {
        auto dataset = std::make_unique<db::Dataset>(connection);
        dataset->setCommandText(sql);
        dataset->open();
        return dataset;
    }

    // What a table pass works on: this database, the cache world and its clock, no item
    // lookups, no statement files, the account's integer options at their defaults.
    TableSyncContext tableSyncContext(SyncSqlBuilder& sql, RequiredHook<bool()> hashedPasswords,
                                      ImagePassServices* images = nullptr)
    {
        return {.dao = world->dao,
                .connection = connection,
                .session = session,
                .cacheTables = world->cache,
                .tables = world->tables,
                .sql = sql,
                .commands = world->commands,
                .setting = world->setting,
                .hashedPasswords = std::move(hashedPasswords),
                .accountOption = [](const QString&, qint64 defaultValue) { return defaultValue; },
                .now = [this] { return world->now; },
                .images = images};
    }

    db::Connection connection;
    ConnectionSession session{connection};
    std::unique_ptr<CacheWorld> world;
};

}  // namespace qmx::test

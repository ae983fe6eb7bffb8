#pragma once

#include "cache_world.h"
#include "dao/connection_session.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"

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

    db::Connection connection;
    ConnectionSession session{connection};
    std::unique_ptr<CacheWorld> world;
};

}  // namespace qmx::test

#include "platform/db/streaming_reader.h"

#include "platform/db/connection.h"
#include "platform/db/database_error.h"
#include "platform/db/statement.h"

#include <QSqlQuery>

namespace qmx::db {
namespace {

// MySQL's ceiling for net_write_timeout, for a connection that waits without end.
constexpr int kLongestWriteWait = 31536000;

bool everyTableIsInnoDb(const Connection& connection)
{
    QSqlQuery others = runStatement(connection,
                                    QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE "
                                                   "TABLE_SCHEMA = DATABASE() AND ENGINE IS NOT NULL AND "
                                                   "ENGINE <> 'InnoDB'"),
                                    {});
    return others.next() && others.value(0).toLongLong() == 0;
}

}  // namespace

std::unique_ptr<Connection> openStreamingReader(const Connection& connection)
{
    if (!connection.isOpen() || connection.backend() != Backend::MySQL)
        return nullptr;
    try {
        if (!everyTableIsInnoDb(connection))
            return nullptr;
        auto reader = std::make_unique<Connection>(connection.settings());
        reader->setConnectionString(connection.connectionString());
        reader->setCommandTimeout(connection.commandTimeout());
        reader->open();
        const int wait = connection.settings().readTimeoutSeconds;
        const int serverWait = wait > 0 && wait < kLongestWriteWait ? wait : kLongestWriteWait;
        runStatement(*reader, QStringLiteral("SET SESSION net_write_timeout = %1").arg(serverWait), {});
        return reader;
    } catch (const EDatabaseError&) {
        // The read goes through a cursor on the first connection, as it would elsewhere.
        return nullptr;
    }
}

}  // namespace qmx::db

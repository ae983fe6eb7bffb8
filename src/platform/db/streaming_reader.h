#pragma once

#include <memory>

namespace qmx::db {

class Connection;

// A second connection to the database of an open MySQL or MariaDB connection, for one long
// read with CursorLocation::Stream: the server sends the rows as it finds them, while the
// first connection stays free to write, even to the tables being read. The server waits for
// a slow reader as long as the connection waits for a statement's answer.
//
// Nothing (read through a server cursor instead) on other back ends, when the reader cannot
// connect, or when a table of the database is not InnoDB: a table-locking engine would keep
// its read lock while the reader pauses, holding up the shop's own writes, and a write to such
// a table from the first connection would wait for a read that waits for it.
std::unique_ptr<Connection> openStreamingReader(const Connection& connection);

}  // namespace qmx::db

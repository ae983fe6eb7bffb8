#pragma once

#include <QString>
#include <optional>

namespace qmx {

namespace db {
class Connection;
}

// Why a run must not work on the POS connection: its SQLite file was moved or deleted while the
// program had it open, so what the run writes would go to a file nobody reads again. One
// sentence naming the file and what to do; nullopt while the file is in place and on other back
// ends.
std::optional<QString> movedPosFile(const db::Connection& connection);

}  // namespace qmx

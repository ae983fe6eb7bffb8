#pragma once

#include <QString>
#include <optional>

namespace qmx::db {

// The Qt SQL drivers the program reaches its databases through.
enum class Backend { SQLite, MySQL, Odbc };

// "QSQLITE", "QMYSQL" (also "QMARIADB") and "QODBC"; nothing for any other driver.
std::optional<Backend> backendForDriver(const QString& driverName);

}  // namespace qmx::db

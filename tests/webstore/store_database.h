#pragma once

#include "webstore/web_store_types.h"

#include <QString>
#include <QStringList>

namespace qmx::test {

// The store's own MariaDB database, reached from the thread that made this object.
class StoreDatabase {
public:
    explicit StoreDatabase(const QString& databaseName);
    ~StoreDatabase();
    StoreDatabase(const StoreDatabase&) = delete;
    StoreDatabase& operator=(const StoreDatabase&) = delete;

    bool isOpen() const;
    QString error() const { return m_error; }

    // Runs one statement; code "1" when done, "2" when an INSERT met an existing key (the row is
    // left as it was), "0" when it failed.
    StatementResult run(const QString& statement) const;

    // One page (counted from 1) of the table's key/checksum pairs in key order: "1=..." when more
    // pages follow or "2=..." for the last, then "key=checksum" per row; "0=reason" on failure.
    QStringList checksumPage(const QString& table, const QString& key, int page, int pageSize) const;

private:
    QString m_connectionName;
    QString m_error;
};

}  // namespace qmx::test

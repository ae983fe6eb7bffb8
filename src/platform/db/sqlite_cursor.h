#pragma once

#include "platform/db/cursor.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

namespace qmx::db {

class Connection;

// The rows of a statement on an SQLite connection, read forward straight from SQLite. Values
// are typed as Qt's driver types them, but text is taken as SQLite keeps it (UTF-8) instead of
// having SQLite convert every value to UTF-16 for the driver, and no row is copied on the
// way: reading a whole table costs little more than SQLite's own work.
class SqliteCursor : public Cursor {
public:
    // Prepares the statement, binds the values to its '?' places in order (dates as the text
    // driverValue gives them) and steps to its first row; raises EDatabaseError with SQLite's
    // message (a locked, damaged or missing database says so there). Closing the connection
    // closes the statement; reading on then raises.
    SqliteCursor(Connection& connection, const QString& sql, const QVariantList& values = {});
    // Prepares the statement only, for run() to run it as many times as it is given values.
    static std::unique_ptr<SqliteCursor> prepare(Connection& connection, const QString& sql);
    ~SqliteCursor() override;
    SqliteCursor(const SqliteCursor&) = delete;
    SqliteCursor& operator=(const SqliteCursor&) = delete;

    // The result's column names, and the type each column's origin declares (empty for a
    // computed column).
    const QStringList& columnNames() const;
    const QStringList& declaredTypes() const;
    // Runs the statement again from its start with the values, as the constructor does.
    void run(const QVariantList& values);
    bool fetch() override;
    // qint64, double, QString or QByteArray, NULL as a null QString value.
    QVariant value(int column) const override;
    // Integer, Double, Utf8, Bytes or Null, as SQLite stores the value.
    Cell cell(int column) const override;

private:
    friend class Connection;
    struct Prepared {};  // a constructor that prepares the statement without running it
    SqliteCursor(Connection& connection, const QString& sql, Prepared);
    void release();

    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace qmx::db

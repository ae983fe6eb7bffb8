#pragma once

#include "platform/db/cursor.h"
#include "platform/db/field.h"
#include "platform/db/statement.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <memory>

namespace qmx::db {

class Connection;

// A statement on an ODBC connection, on a statement handle of its own on the connection's ODBC
// link: Qt's driver makes its handle only as it runs a statement, too late to give it the
// connection's command time-out (SQL_ATTR_QUERY_TIMEOUT). Prepared once, it may run again with
// other values; its rows are read forward.
class OdbcCursor : public Cursor {
public:
    // Prepares the statement with the connection's command time-out; ":Name" places take
    // their values from named parameters. Raises EDatabaseError with the driver's message.
    OdbcCursor(const Connection& connection, const QString& sql);
    // Prepares and runs it with the parameters.
    OdbcCursor(const Connection& connection, const QString& sql, const Parameters& parameters);
    ~OdbcCursor() override;
    OdbcCursor(const OdbcCursor&) = delete;
    OdbcCursor& operator=(const OdbcCursor&) = delete;

    // Runs the statement, its places taking the values (integers, floating-point numbers,
    // dates and times, bytes and NULL as themselves, anything else as text). A statement that
    // waits longer than the command time-out raises "… timed out after N seconds …".
    void execute(const Parameters& parameters);

    // The result's columns, kinds and sizes as Qt's driver describes them; empty when the
    // statement returned no rows.
    const QList<FieldInfo>& columns() const;
    // Reads every value of the record into buffers the cursor keeps: the driver hands each
    // value out once, in column order.
    bool fetch() override;
    // Typed as Qt's driver types it; NULL as a null value of the column's type.
    QVariant value(int column) const override;
    Cell cell(int column) const override;
    // The rows the statement changed, -1 when the driver cannot tell.
    int rowsAffected() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace qmx::db

#pragma once

#include "platform/db/cursor.h"
#include "platform/db/field.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <memory>

namespace qmx::db {

class Connection;

// How the rows of a MySQL or MariaDB statement come to the client.
enum class MySqlRead {
    // Through a cursor the server keeps: it copies the whole result before the first row,
    // and the connection runs other statements between pages.
    ServerCursor,
    // As the server finds them, with no copy kept: nothing else runs on the connection until
    // the last row has been read, and closing earlier reads the rest off the connection.
    Stream,
};

// The rows of a statement on a MySQL or MariaDB connection, read forward: the client holds
// one page of rows whatever the result's size (Qt's driver would read the whole result into
// the client first). Asked for a cursor, a statement the server opens none for (one that is
// no SELECT) is read whole.
class MySqlCursor : public Cursor {
public:
    // Prepares and runs the statement, its '?' places taking the values in order (integers,
    // floating-point numbers, bytes and NULL as themselves, anything else as text); raises
    // EDatabaseError with the server's message.
    MySqlCursor(const Connection& connection, const QString& sql, MySqlRead read, const QVariantList& values = {});
    ~MySqlCursor() override;
    MySqlCursor(const MySqlCursor&) = delete;
    MySqlCursor& operator=(const MySqlCursor&) = delete;

    // The result's columns, their kinds chosen as for Qt's driver.
    const QList<FieldInfo>& columns() const;
    bool fetch() override;
    // Typed as Qt's driver types them: integers, double, QDate, QTime, QDateTime, QString,
    // QByteArray; NULL as a null QVariant.
    QVariant value(int column) const override;
    Cell cell(int column) const override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace qmx::db

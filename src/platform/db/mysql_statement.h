#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <memory>

struct st_mysql;
struct st_mysql_stmt;

namespace qmx::db {

class Connection;

// The client library's connection under Qt's MySQL driver; raises EDatabaseError naming the
// statement when the connection is of another kind.
st_mysql* requireMySqlHandle(const Connection& connection, const QString& sql);
// Why the statement failed, in the server's words (the connection's when the server ended it).
QString mysqlFailure(st_mysql_stmt* statement, st_mysql* mysql);

// A statement that returns no rows, prepared once on a MySQL or MariaDB connection and run with
// new values straight on the client library: through Qt's driver each value costs a named place
// looked up in a hash, and each run a reset of the statement on the server. The values are
// bound as Qt's driver binds them (text as UTF-8, a null text or bytes as NULL).
class MySqlStatement {
public:
    // Raises EDatabaseError with the server's message.
    MySqlStatement(const Connection& connection, const QString& sql);
    ~MySqlStatement();
    MySqlStatement(const MySqlStatement&) = delete;
    MySqlStatement& operator=(const MySqlStatement&) = delete;

    // Whether every value is of a kind bound here: NULL, text, bytes, an integer, a bool or a
    // double (a date, say, is not).
    static bool binds(const QVariantList& values);
    // Runs it with the values, which binds() accepts; raises EDatabaseError with the server's
    // message (EStatementTimedOut when it gave up waiting for a lock), as Qt's driver words it.
    void execute(const QVariantList& values);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace qmx::db

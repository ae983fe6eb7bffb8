/*
 * Runs the store's SQL over one named MariaDB connection per object. The constructor opens the
 * connection under a name made unique by a counter, the other methods look it up by that name, and
 * the destructor closes and removes it. Qt ties a connection to the thread that opened it, so an
 * object must be used and destroyed where it was made. Failed queries come back as codes and
 * texts, not as exceptions.
 */
#include "webstore/store_database.h"

#include "support/mariadb_server.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>

namespace qmx::test {
namespace {

const QString kDuplicateKeyError = QStringLiteral("1062");

std::atomic<int> storeConnections{0};

// Table and column names cannot be bound as query values, so they are quoted; a backtick inside a
// name is doubled so that it does not end the quoting.
QString quoteIdentifier(QString name)
{
    return QLatin1Char('`') + name.replace(QLatin1Char('`'), QStringLiteral("``")) + QLatin1Char('`');
}

}  // namespace

StoreDatabase::StoreDatabase(const QString& databaseName)
    : m_connectionName(QStringLiteral("qmx_webstore_%1").arg(++storeConnections))
{
    const QSqlDatabase db = MariaDbServer::shared().open(databaseName, m_connectionName);
    if (!db.isOpen())
        m_error = QStringLiteral("cannot open the store database %1: %2").arg(databaseName, db.lastError().text());
}

StoreDatabase::~StoreDatabase()
{
    // The false keeps the lookup from reopening the connection. The temporary handle is gone by
    // the next line, as removeDatabase() requires.
    QSqlDatabase::database(m_connectionName, false).close();
    QSqlDatabase::removeDatabase(m_connectionName);
}

bool StoreDatabase::isOpen() const
{
    return QSqlDatabase::database(m_connectionName, false).isOpen();
}

StatementResult StoreDatabase::run(const QString& statement) const
{
    StatementResult result{statement, QStringLiteral("1"), {}};
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    if (query.exec(statement))
        return result;
    const QSqlError error = query.lastError();
    result.error = error.text();
    result.code = error.nativeErrorCode() == kDuplicateKeyError ? QStringLiteral("2") : QStringLiteral("0");
    return result;
}

QStringList StoreDatabase::checksumPage(const QString& table, const QString& key, int page, int pageSize) const
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.setForwardOnly(true);
    // One row more than the page shows whether another page follows.
    const QString sql = QStringLiteral("SELECT %1, checksum FROM %2 ORDER BY %1 LIMIT %3 OFFSET %4")
                            .arg(quoteIdentifier(key), quoteIdentifier(table))
                            .arg(pageSize + 1)
                            .arg(qint64(page - 1) * pageSize);
    if (!query.exec(sql))
        return {QStringLiteral("0=") + query.lastError().text()};
    QStringList pairs;
    bool more = false;
    while (query.next()) {
        // With pageSize 2 and 5 rows, page 2 uses LIMIT 3 OFFSET 2 and reads rows 3 to 5; row 5
        // just sets more and is left for page 3.
        if (pairs.size() == pageSize) {
            more = true;
            break;
        }
        pairs.append(query.value(0).toString() + QLatin1Char('=') + query.value(1).toString());
    }
    pairs.prepend(more ? QStringLiteral("1=More checksums follow") : QStringLiteral("2=Last page of checksums"));
    return pairs;
}

}  // namespace qmx::test

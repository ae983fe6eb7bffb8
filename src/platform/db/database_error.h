#pragma once

#include "platform/exception.h"

class QSqlError;

namespace qmx::db {

// A database operation failed: the connection, a statement, a conversion of a field value or
// a batch update. The message never holds a password.
class EDatabaseError : public QmxException {
public:
    explicit EDatabaseError(const QString& message,
                            std::source_location where = std::source_location::current());

protected:
    EDatabaseError(const QString& className, const QString& message, std::source_location where);
};

// A statement gave up waiting: for a lock another session holds, or for the command time-out.
// Whatever else the step meant to write would only wait as long again.
class EStatementTimedOut : public EDatabaseError {
public:
    explicit EStatementTimedOut(const QString& message,
                                std::source_location where = std::source_location::current());
};

// The driver's own words for an error: the database's text where it gave one, else the
// driver's (Qt's "Unable to fetch row" says less than "UNIQUE constraint failed: t.k").
QString driverMessage(const QSqlError& error);

// The first 160 characters of a statement for a message, any password in it masked.
QString statementExcerpt(const QString& statement);
// "<driver message> (statement: <statementExcerpt>)", every password value of the statement
// masked also where the driver message quotes it.
QString statementErrorText(const QSqlError& error, const QString& statement);
// The same for a message of the database's own client library.
QString statementErrorText(const QString& databaseMessage, const QString& statement);

}  // namespace qmx::db

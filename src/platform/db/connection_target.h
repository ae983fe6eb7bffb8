#pragma once

#include <QString>

namespace qmx::db {

// The ODBC driver that serves SQL Server connection strings unless a setting names another.
inline const QString kDefaultSqlServerOdbcDriver = QStringLiteral("FreeTDS");

// What a Qt SQL connection needs: the driver and the QSqlDatabase settings. For QODBC the
// database name is the whole ODBC connection string (user and password inside it, quoted as
// ODBC wants), and the user and password fields stay empty.
struct ConnectionTarget {
    QString driver;        // "QSQLITE", "QMYSQL" or "QODBC"
    QString databaseName;  // SQLite file, MySQL database or ODBC connection string
    QString hostName;
    int port = -1;
    QString userName;
    QString password;
    QString options;  // QSqlDatabase connect options, "KEY=value;..."

    bool operator==(const ConnectionTarget&) const = default;
};

// Maps a stored ADO connection string to the Qt driver that reaches the same database:
// - SQLOLEDB, SQLNCLI* and MSOLEDBSQL* providers: QODBC with the given SQL Server ODBC
//   driver; Data Source, Initial Catalog, User ID, Password and Integrated Security become
//   SERVER, DATABASE, UID, PWD and Trusted_Connection.
// - "Provider=SQLite;Data Source=<file>" and MSDASQL strings whose ODBC driver is a SQLite
//   driver: QSQLITE on the file; "Read Only=True" with the provider opens it read-only.
// - MSDASQL strings whose ODBC driver is a MySQL or MariaDB driver: QMYSQL with SERVER,
//   PORT, DATABASE, UID and PWD, and SOCKET as the UNIX_SOCKET option.
// - Any other MSDASQL string and a string of ODBC items without a provider (DSN=, DRIVER=,
//   FILEDSN=): QODBC with that ODBC string. A string that names UnifyPOS carries the
//   default schema "pub" unless it names one (defaultSchema=).
// Raises EDatabaseError when the string names no back end that can be reached this way or
// is damaged; the message shows the string with its passwords masked.
ConnectionTarget mapConnectionString(const QString& connectionString,
                                     const QString& sqlServerOdbcDriver = kDefaultSqlServerOdbcDriver);

// Whether the string reaches SQL Server: its provider begins with SQLOLEDB, SQLNCLI or
// MSOLEDBSQL (any case). The one test of every caller that treats SQL Server apart.
bool isSqlServerConnectionString(const QString& connectionString);

// Whether the string's ODBC driver (an MSDASQL string or one without a provider) is a MySQL
// or MariaDB driver: the strings mapped to QMYSQL.
bool isMySqlConnectionString(const QString& connectionString);

// The database name to give Qt's ODBC driver for an ODBC connection string. That driver puts
// "DSN=" (or "FILEDSN=" when the text holds ".dsn") in front of a name that contains neither
// "DRIVER=" nor "SERVER=", so a string that starts with its DSN item must lose that key.
// Raises EDatabaseError for a string that the driver would change.
QString qtOdbcDatabaseName(const QString& odbcConnectionString);

}  // namespace qmx::db

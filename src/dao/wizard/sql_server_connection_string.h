#pragma once

#include <QString>

namespace qmx {

// What the user chose in the connection wizard.
struct SqlServerLogin {
    QString host;
    bool windowsAuthentication = true;
    QString userName = QStringLiteral("sa");
    QString password;
    QString database;  // empty: none chosen yet
};

// The provider of a wizard-built string: the connection's own when it is a Native Client
// ("SQLNCLI"), else "SQLOLEDB.1".
QString wizardProvider(const QString& connectionProvider);

// The OLE DB connection string for the login (the catalog item only when a database is
// chosen). A value that would end its item early or lose blanks (';', a leading quote, blanks
// at either end) is written in double quotes, so a password cannot add items of its own.
QString GetDBConnectionString(const QString& provider, const SqlServerLogin& login);

}  // namespace qmx

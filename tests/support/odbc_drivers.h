#pragma once

#include <QString>

namespace qmx::test {

// Registers an installed ODBC driver library (a file name such as "libmaodbc.so", looked up in
// the system's ODBC driver folders) under the name in an odbcinst.ini of the test process's
// own, which unixODBC reads through ODBCSYSINI and ODBCINSTINI: the machine's is never touched.
// Call before the first ODBC connection of the process. Empty on success, else why not (the
// driver's package is missing).
QString registerOdbcDriver(const QString& name, const QString& libraryFile);

}  // namespace qmx::test

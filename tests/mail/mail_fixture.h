#pragma once

#include "dao/dao_base.h"
#include "dao_test_support.h"
#include "platform/db/connection.h"

#include <QDateTime>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace qmx::test {

// A POS database (a SQLite file, or a database of its own on the MariaDB test server) with the
// program's tables installed, reached through the
// facade as the program reaches it, and a template folder beside it.
class MailDatabaseFixture {
public:
    enum class Backend { SQLite, MariaDB };

    // A MariaDB database needs the test server: check with QMX_REQUIRE_MARIADB first.
    explicit MailDatabaseFixture(Backend backend = Backend::SQLite);

    // Inserts an inbox row and its queue row for the template; returns the queue row's id.
    int queueOrder(const QString& orderNumber, const QString& orderXml, const QString& templateFile,
                   const QString& variables = {});
    // Writes a template file into the template folder.
    void writeTemplate(const QString& fileName, const QString& text) const;
    void run(const QString& sql);
    QString value(const QString& sql);

    QTemporaryDir folder;
    QString templateDir;
    db::Connection connection;
    DebugLogCapture debugLog;
    UserLogRecorder userLog;
    std::unique_ptr<TQuillSyncDAOBase> dao;
};

}  // namespace qmx::test

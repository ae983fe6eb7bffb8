#include "mail_fixture.h"

#include "platform/db/command.h"
#include "platform/db/dataset.h"
#include "support/mariadb_server.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <stdexcept>

namespace qmx::test {

MailDatabaseFixture::MailDatabaseFixture(Backend backend)
{
    templateDir = QDir(folder.path()).filePath(QStringLiteral("templates"));
    QDir().mkpath(templateDir);
    if (backend == Backend::SQLite) {
        connection.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=%1")
                                           .arg(QDir(folder.path()).filePath(QStringLiteral("pos.db"))));
    } else {
        MariaDbServer& server = MariaDbServer::shared();
        QString error;
        const QString database = server.createDatabase(&error);
        if (database.isEmpty())
            throw std::runtime_error(error.toStdString());
        connection.setConnectionString(
            QStringLiteral("Provider=MSDASQL.1;Extended Properties=\"DRIVER={MySQL ODBC 8.0 Unicode Driver};"
                           "SERVER=localhost;SOCKET=%2;DATABASE=%1;UID=root;PWD=\"")
                .arg(database, server.socketPath()));
    }
    connection.open();
    dao = std::make_unique<TQuillSyncDAOBase>(userLog.sink(), debugLog.debugger());
    dao->reconfigure(connection);
    dao->CreateSyncDatabaseTables(dao->formatInternalTableName(QStringLiteral("picturedetails"), QString()),
                                  QString(), false, true);
    dao->reloadTables();
}

int MailDatabaseFixture::queueOrder(const QString& orderNumber, const QString& orderXml,
                                    const QString& templateFile, const QString& variables)
{
    db::Command insert(connection);
    insert.setText(QStringLiteral("INSERT INTO Exchange (Comment, Data, ProcessorCode, DateCreated, LastUpdated, "
                                  "Status) VALUES (:number, :data, 'Quillbay', :now, :now, 0)"));
    insert.setParameter(QStringLiteral("number"), orderNumber);
    insert.setParameter(QStringLiteral("data"), orderXml);
    insert.setParameter(QStringLiteral("now"), QDateTime::currentDateTime());
    insert.execute();
    const int exchangeId = value(QStringLiteral("SELECT MAX(ID) FROM Exchange")).toInt();

    insert.clearParameters();
    insert.setText(QStringLiteral("INSERT INTO quillbay_mailer (mailto, mailweborder, mailtemplate, mailcreated, "
                                  "maillastretry, mailvariables, maillasthandler, maillaststatus, mailretries) "
                                  "VALUES ('', :order, :template, :created, :retry, :variables, 0, 0, 0)"));
    insert.setParameter(QStringLiteral("order"), exchangeId);
    insert.setParameter(QStringLiteral("template"), templateFile);
    // Queued rows are ordered newest first; a second apart keeps the order certain.
    const int queued = value(QStringLiteral("SELECT COUNT(*) FROM quillbay_mailer")).toInt();
    insert.setParameter(QStringLiteral("created"), QDateTime::currentDateTime().addSecs(queued - 3600));
    insert.setParameter(QStringLiteral("retry"), QDateTime::currentDateTime().addDays(-1));
    insert.setParameter(QStringLiteral("variables"), variables);
    insert.execute();
    return value(QStringLiteral("SELECT MAX(mailid) FROM quillbay_mailer")).toInt();
}

void MailDatabaseFixture::writeTemplate(const QString& fileName, const QString& text) const
{
    QFile file(QDir(templateDir).filePath(fileName));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

void MailDatabaseFixture::run(const QString& sql)
{
    db::Command command(connection);
    command.setText(sql);
    command.execute();
}

QString MailDatabaseFixture::value(const QString& sql)
{
    db::Dataset rows(connection);
    rows.setCommandText(sql);
    rows.open();
    return rows.eof() ? QString() : rows.field(0).asString();
}

}  // namespace qmx::test

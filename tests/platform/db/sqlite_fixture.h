#pragma once

#include "platform/db/command.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace qmx::db::test {

// A fresh SQLite file in the test's private HOME for every test, opened through its stored
// ADO connection string.
class SqliteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path = QDir(qmx::test::testHome())
                   .filePath(QStringLiteral("%1_%2.db")
                                 .arg(QString::fromUtf8(info->test_suite_name()), QString::fromUtf8(info->name()))
                                 // A parameterised test's name holds slashes.
                                 .replace(QLatin1Char('/'), QLatin1Char('_')));
        QFile::remove(path);
        connection.setConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + path);
        connection.open();
    }

    int execute(const QString& sql)
    {
        Command command(connection);
        command.setText(sql);
        return command.execute();
    }

    qint64 count(const QString& sql)
    {
        Dataset dataset(connection);
        dataset.setCommandText(sql);
        dataset.open();
        return dataset.field(0).asInt64();
    }

    QString path;
    Connection connection;
};

}  // namespace qmx::db::test

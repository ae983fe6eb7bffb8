#pragma once

#include "dao/plugins/dao_plugin_mssql.h"
#include "dao_test_support.h"
#include "recording_session.h"

#include <gtest/gtest.h>

namespace qmx::test {

inline const QString kMssqlConnection =
    QStringLiteral("Provider=SQLOLEDB.1;Password=Hunter2;User ID=sa;Initial Catalog=Pos;Data Source=shop");

// Opens the branch's helpers that the mirror and POS plugins use.
class OpenMSSQLPlugin : public TQuillSyncDAOPluginMSSQL {
public:
    using TQuillSyncDAOPluginMSSQL::TQuillSyncDAOPluginMSSQL;
    using TQuillSyncDAOPluginBaseMSSQL::addKexAttributes;
    using TQuillSyncDAOPluginBaseMSSQL::CreateQuillmartIDsTable;
};

// The Retail Management System plugin on a recording session, its clock fixed at
// 2024-03-01 17:05:09.
class MSSQLPluginTest : public ::testing::Test {
protected:
    MSSQLPluginTest() : session(kMssqlConnection), plugin(session, log.debugger(), session.tableExistsTest())
    {
        plugin.SetLogger(userLog.sink());
        plugin.setClock([] { return QDateTime(QDate(2024, 3, 1), QTime(17, 5, 9)); });
    }

    // Debug lines that report a failed statement.
    QStringList failureLines() const
    {
        return log.messages().filter(QStringLiteral("FAILED"));
    }

    RecordingSession session;
    DebugLogCapture log;
    UserLogRecorder userLog;
    OpenMSSQLPlugin plugin;
};

}  // namespace qmx::test

/*
 * Checks that the DAO facade picks the expected plugin for a session and how that plugin stores a
 * debug log row. Both suites take the same path: a case gives a connection string, a
 * RecordingSession is built on it, and reconfigure(session) makes the choice that the assertions
 * read afterwards. Table names and prepared answers therefore have to be set before reconfigure.
 * The first suite compares kind, name and database type; the second inspects the parameters of the
 * recorded insert.
 */
#include "dao/dao_base.h"

#include "dao_test_support.h"
#include "recording_session.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace qmx {
namespace {

struct BuiltInCase {
    const char* name;
    const char* connectionString;
    DAOPluginKind kind;
    const char* pluginName;
    const char* databaseType;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the struct's namespace;
// without it a failure prints the raw bytes of the case.
void PrintTo(const BuiltInCase& c, std::ostream* os)
{
    *os << c.name;
}

class BuiltInPluginTest : public ::testing::TestWithParam<BuiltInCase> {};

TEST_P(BuiltInPluginTest, TheFacadeCreatesThePluginOfTheKind)
{
    const BuiltInCase& c = GetParam();
    test::RecordingSession session(QString::fromUtf8(c.connectionString));
    test::DebugLogCapture log;
    test::UserLogRecorder userLog;
    TQuillSyncDAOBase dao(userLog.sink(), log.debugger());
    dao.reconfigure(session);
    ASSERT_EQ(dao.pluginKind(), c.kind) << userLog.text().toStdString();
    EXPECT_EQ(dao.myName(), QString::fromLatin1(c.pluginName));
    EXPECT_EQ(dao.databaseType(), QString::fromLatin1(c.databaseType));
    // A correct choice that still writes a red line to the user log fails here.
    EXPECT_TRUE(userLog.messages(LogColor::Red).isEmpty()) << userLog.text().toStdString();
}

// Near misses sit side by side. The DSNs QuillmartREPROv9 and QuillmartREPRO differ by a suffix
// yet give V9 and V8, while the SQLite driver with QuillmartREPRO in its path gives V9. With one
// MySQL driver, "ordorite" and "Ordorite_Shop" both mean Ordorite, and "db" falls back to
// MYSQLBase.
const BuiltInCase kBuiltInCases[] = {
    BuiltInCase{"SqliteProvider", "Provider=SQLite;Data Source=/data/mirror.db", DAOPluginKind::SQLiteReproV9,
                "SQLiteREPROv9", "SQLITE"},
    BuiltInCase{"SqliteThroughOdbc",
                R"(Provider=MSDASQL.1;Persist Security Info=False;Extended Properties="DRIVER=SQLite3 ODBC Driver;Database=/data/QuillmartREPRO.db")",
                DAOPluginKind::SQLiteReproV9, "SQLiteREPROv9", "SQLITE"},
    BuiltInCase{"ReproV9Dsn", "DSN=QuillmartREPROv9", DAOPluginKind::SQLiteReproV9, "SQLiteREPROv9", "SQLITE"},
    BuiltInCase{"ReproV8Dsn", "DSN=QuillmartREPRO", DAOPluginKind::SQLiteReproV8, "SQLiteREPROv8", "SQLITE"},
    BuiltInCase{"OrdoriteOverTcp",
                R"(Provider=MSDASQL.1;Extended Properties="DRIVER={MySQL ODBC 8.0 Unicode Driver};SERVER=db.local;PORT=3306;DATABASE=ordorite;UID=shop;PWD=pw")",
                DAOPluginKind::Ordorite, "Ordorite", "MYSQL"},
    BuiltInCase{"OrdoriteOnASocket",
                R"(Provider=MSDASQL.1;Extended Properties="DRIVER={MySQL ODBC 8.0 Unicode Driver};SERVER=localhost;PORT=3306;DATABASE=Ordorite_Shop;UID=shop;PWD=pw;SOCKET=/run/mysqld/mysqld.sock")",
                DAOPluginKind::Ordorite, "Ordorite", "MYSQL"},
    BuiltInCase{"MySqlShop",
                R"(Provider=MSDASQL.1;Extended Properties="DRIVER={MySQL ODBC 8.0 Unicode Driver};SERVER=host;PORT=3306;DATABASE=db;UID=user;PWD=secret")",
                DAOPluginKind::MYSQL, "MYSQLBase", "MYSQL"},
    BuiltInCase{"MariaDbShop", R"(DRIVER={MariaDB ODBC 3.1 Driver};SERVER=host;DATABASE=shop;UID=user;PWD=secret)",
                DAOPluginKind::MYSQL, "MYSQLBase", "MYSQL"},
};

INSTANTIATE_TEST_SUITE_P(SQLiteAndMySQL, BuiltInPluginTest, ::testing::ValuesIn(kBuiltInCases),
                         [](const ::testing::TestParamInfo<BuiltInCase>& info) { return std::string(info.param.name); });

// The debug log's row on the back ends tested on their SQL: logdata is nvarchar(2000) on SQL
// Server and varchar(2000) on Pervasive, which refuse a longer text; OpenEdge's is a CLOB.
struct DebugLogWidthCase {
    const char* name;
    const char* connectionString;
    QStringList tables;
    const char* tableListFragment;  // where the plugin reads its table list itself
    bool cut;  // logdata has a width (2000 characters)
};

void PrintTo(const DebugLogWidthCase& c, std::ostream* os)
{
    *os << c.name;
}

class DebugLogWidthTest : public ::testing::TestWithParam<DebugLogWidthCase> {};

TEST_P(DebugLogWidthTest, TheLogRowIsCutToItsColumnsWidth)
{
    const DebugLogWidthCase& c = GetParam();
    test::RecordingSession session(QString::fromUtf8(c.connectionString));
    session.setTables(c.tables);
    if (c.tableListFragment)
        session.answer(QLatin1String(c.tableListFragment), test::makeRows({"TBL"}, {{"Item"}}));
    test::DebugLogCapture log;
    test::UserLogRecorder userLog;
    TQuillSyncDAOBase dao(userLog.sink(), log.debugger());
    dao.reconfigure(session);
    // Sits exactly on the limit, so a cut that began one character early would show.
    const QString whole = QString(2000, QLatin1Char('x'));
    for (const QString& text : {test::longDebugLogLine(), whole}) {
        // Drops what was recorded so far; otherwise the second pass would count the first insert
        // too and find two statements.
        session.clear();
        QString error;
        ASSERT_TRUE(dao.insertDebugLogRow(text, 2, &error)) << error.toStdString();
        ASSERT_EQ(session.statements().size(), 1);
        const auto& items = session.statements().first().parameters.items();
        const auto logdata = std::find_if(items.begin(), items.end(),
                                          [](const auto& item) { return item.first == QLatin1String(":logdata"); });
        // Has to be fatal, because the end iterator must not be dereferenced below.
        ASSERT_NE(logdata, items.end());
        // The condition groups as (!cut || text == whole). SqlServer with the long line makes both
        // parts false and expects the shortened text; OpenEdge expects the long line unchanged.
        const QString expected = !c.cut || text == whole ? text : test::storedLongDebugLogLine();
        EXPECT_EQ(logdata->second.toString(), expected) << c.name << " " << text.size();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Backends, DebugLogWidthTest,
    ::testing::Values(
        DebugLogWidthCase{"SqlServer", "Provider=SQLOLEDB.1;User ID=sa;Initial Catalog=Pos;Data Source=shop",
                          {"Item"}, nullptr, true},
        DebugLogWidthCase{"Pervasive", "Provider=MSDASQL.1;DSN=TGS;Initial Catalog=POSDATA;UID=u",
                          {"ItemDetail", "InvPrice"}, nullptr, true},
        DebugLogWidthCase{"OpenEdge", "Provider=MSDASQL.1;DSN=unifypos_live;UID=u", {}, "sysprogress.systables", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qmx

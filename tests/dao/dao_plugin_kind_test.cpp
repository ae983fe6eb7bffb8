/*
 * Checks how a DAO plugin is chosen from a connection string and a test for existing tables. The
 * parameterized test hands each row's string and table list to choosePluginKind and compares the
 * class name of the result with the expected one. Several rows match two rules at once and so pin
 * down the order of the rules. The last test records the lookups themselves, because a string
 * whose words already decide must cause none.
 */
#include "dao/dao_plugin_kind.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace qmx {
namespace {

// Names SQL Server but holds no mirror or QuickBooks word, so the rows that use it are decided by
// their tables alone.
const char* const kSqlServer = "Provider=SQLOLEDB.1;Data Source=shop;Initial Catalog=pos;User ID=sa;Password=x";

struct ChoiceCase {
    // Becomes the last part of the test's name, so googletest needs it unique within the suite and
    // made of letters, digits or underscores.
    const char* name;
    const char* connectionString;
    // The tables the lookup reports as present. With an empty list every lookup answers false.
    QStringList tables;
    DAOPluginKind expected;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ChoiceCase. Without it a failure would print the raw bytes of the row.
void PrintTo(const ChoiceCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChoosePluginKindTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChoosePluginKindTest, PicksThePluginOfTheFirstRuleThatHolds)
{
    const ChoiceCase& c = GetParam();
    // Case is ignored here, so the row listing "nav app tenant app" satisfies a rule that asks for
    // "NAV App Tenant App".
    const auto exists = [&c](const QString& table) { return c.tables.contains(table, Qt::CaseInsensitive); };
    // The class names are compared instead of the enum values, so two kinds that shared a class
    // name would count as equal.
    EXPECT_EQ(pluginClassName(choosePluginKind(QString::fromUtf8(c.connectionString), exists)),
              pluginClassName(c.expected));
}

// A row that satisfies two rules shows which one comes first: "quillmartrepro_quickbooks" holds a
// mirror word and a QuickBooks word and expects the mirror's plugin. The rows that leave out one
// required table expect the fallback of their provider, MSSQL or TGSPervasive.
INSTANTIATE_TEST_SUITE_P(
    EveryBackEnd, ChoosePluginKindTest,
    ::testing::Values(
        // SQL Server: words first, then the tables.
        ChoiceCase{"RetailManagementSystem", kSqlServer, {"Item", "Customer"}, DAOPluginKind::MSSQL},
        ChoiceCase{"NativeClient", "Provider=SQLNCLI11;Server=s;Database=pos", {}, DAOPluginKind::MSSQL},
        ChoiceCase{"MsOleDbSql", "Provider=MSOLEDBSQL;Server=s;Database=pos", {}, DAOPluginKind::MSSQL},
        ChoiceCase{"ReproV9Mirror", "Provider=SQLOLEDB;Initial Catalog=QuillmartREPRO", {}, DAOPluginKind::MSSQLReproV9},
        ChoiceCase{"ReproBeatsQuickBooks", "Provider=SQLOLEDB;Initial Catalog=quillmartrepro_quickbooks", {},
                   DAOPluginKind::MSSQLReproV9},
        ChoiceCase{"QuickBooks", "Provider=SQLOLEDB;Initial Catalog=QuickBooksMirror", {}, DAOPluginKind::MSSQLQBPOS},
        ChoiceCase{"QBPOS", "Provider=SQLOLEDB;Initial Catalog=shop_qbpos", {}, DAOPluginKind::MSSQLQBPOS},
        ChoiceCase{"QuickBooksBeatsTables", "Provider=SQLOLEDB;Initial Catalog=QBPOS", {"NAV App Tenant App"},
                   DAOPluginKind::MSSQLQBPOS},
        ChoiceCase{"Navision", kSqlServer, {"nav app tenant app"}, DAOPluginKind::NAVISION},
        ChoiceCase{"NavisionBeatsPacre", kSqlServer, {"NAV App Tenant App", "Inventory_Reference", "Inventory_Image"},
                   DAOPluginKind::NAVISION},
        ChoiceCase{"Pacre", kSqlServer, {"Inventory_Reference", "Inventory_Image"}, DAOPluginKind::PACRE},
        ChoiceCase{"PacreNeedsBothTables", kSqlServer, {"Inventory_Reference"}, DAOPluginKind::MSSQL},
        ChoiceCase{"LsOne", kSqlServer, {"LSHFLOORLAYOUT", "KITCHENDISPLAYLOG"}, DAOPluginKind::LSONE},
        ChoiceCase{"LsOneNeedsBothTables", kSqlServer, {"KITCHENDISPLAYLOG"}, DAOPluginKind::MSSQL},
        // Other providers: words only, then the WindWard tables.
        ChoiceCase{"UnifyPos", "Provider=MSDASQL;DSN=unifypos;UID=u;PWD=p", {}, DAOPluginKind::OpenProgress},
        ChoiceCase{"SQLite", "Provider=SQLite;Data Source=/data/mirror.db", {}, DAOPluginKind::SQLiteReproV9},
        ChoiceCase{"SQLiteNamingOldMirror", "Provider=SQLite;Data Source=/data/QuillmartREPRO.db", {},
                   DAOPluginKind::SQLiteReproV9},
        ChoiceCase{"ReproV9Word", "DSN=QuillmartREPROv9", {}, DAOPluginKind::SQLiteReproV9},
        ChoiceCase{"ReproV8", "DSN=QuillmartREPRO", {}, DAOPluginKind::SQLiteReproV8},
        ChoiceCase{"Ordorite", "Provider=MSDASQL;Driver={MySQL ODBC 8.0 Driver};Database=Ordorite", {},
                   DAOPluginKind::Ordorite},
        ChoiceCase{"OrdoriteDsn", "DSN=ordorite_shop", {}, DAOPluginKind::Ordorite},
        // A MySQL or MariaDB driver is served by a MySQL plugin, never a Pervasive one.
        ChoiceCase{"MySqlReadmeExample",
                   "Provider=MSDASQL.1;Extended Properties=\"DRIVER={MySQL ODBC 8.0 Unicode Driver};SERVER=host;"
                   "PORT=3306;DATABASE=db;UID=user;PWD=secret\"",
                   {"RemitPayDate", "InvPrice", "InventoryReplenish"}, DAOPluginKind::MYSQL},
        ChoiceCase{"MariaDbDriver", "Driver={MariaDB ODBC 3.1 Driver};Server=h;Database=shop", {},
                   DAOPluginKind::MYSQL},
        ChoiceCase{"MariaDbOrdorite", "Provider=MSDASQL;Extended Properties=\"Driver={MariaDB ODBC 3.1 Driver};"
                   "Database=OrdoriteLive\"", {}, DAOPluginKind::Ordorite},
        ChoiceCase{"MySqlDriverBeatsOtherWords", "Driver={MySQL ODBC 8.0 ANSI Driver};Database=sqlite_unifypos", {},
                   DAOPluginKind::MYSQL},
        ChoiceCase{"WindWardS5", "DSN=S5", {"RemitPayDate", "InvPrice", "InventoryReplenish"},
                   DAOPluginKind::WindWardS5Pervasive},
        ChoiceCase{"WindWardNeedsAllThree", "DSN=S5", {"RemitPayDate", "InvPrice"}, DAOPluginKind::TGSPervasive},
        ChoiceCase{"GeneralStore", "DSN=TGS", {"ItemDetail"}, DAOPluginKind::TGSPervasive},
        // A SQL Server word on another provider does not make it SQL Server.
        ChoiceCase{"ProviderDecidesNotWords", "DSN=SQLOLEDB_like;Database=LSHFLOORLAYOUT",
                   {"LSHFLOORLAYOUT", "KITCHENDISPLAYLOG"}, DAOPluginKind::TGSPervasive},
        ChoiceCase{"NoKnownBackEnd", "Foo=bar", {}, DAOPluginKind::TGSPervasive}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

TEST(ChoosePluginKind, AsksForTablesOnlyWhenTheWordsDoNotDecide)
{
    QStringList asked;
    // Answers no to every question, so each table rule fails and the next one gets its turn.
    const auto exists = [&asked](const QString& table) {
        asked.append(table);
        return false;
    };
    // The results are dropped, as only the recorded lookups matter. SQLite is settled by its
    // provider, and the second string by its QBPOS word.
    choosePluginKind(QStringLiteral("Provider=SQLite;Data Source=a.db"), exists);
    choosePluginKind(QStringLiteral("Provider=SQLOLEDB;Initial Catalog=QBPOS"), exists);
    EXPECT_TRUE(asked.isEmpty()) << asked.join(QLatin1Char(',')).toStdString();

    choosePluginKind(QString::fromLatin1(kSqlServer), exists);
    // Three names and not five: the Pacre and LsOne rules each need two tables, and once the first
    // is missing the second is not asked for. The order and spelling of the lookups count too.
    EXPECT_EQ(asked, (QStringList{"NAV App Tenant App", "Inventory_Reference", "LSHFLOORLAYOUT"}));
}

}  // namespace
}  // namespace qmx

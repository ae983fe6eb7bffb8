/*
 * Checks the table-configuration tests and the sample SQL builder on a SQLite database, and the
 * column type lookup on a recorded SQL Server session. The SQLite cases assemble a table
 * definition as XML, load it into a CacheWorld and compare a check's result, or the generated SQL,
 * with the expected one. The fixture opens the connection and creates the tables before it builds
 * the world over the session. No rows are inserted, so a check passes because its query runs, not
 * because it finds data.
 */
#include "cache_world.h"

#include "config/table_document.h"
#include "dao/connection_session.h"
#include "platform/db/connection.h"
#include "platform/exception.h"
#include "recording_session.h"

#include <gtest/gtest.h>

namespace qmx {
namespace {

using test::CacheWorld;

// One arg() call fills %1 and %2 in a single pass. Chained calls would search the inserted text
// again, and a mapping may hold percent signs of its own.
QString itemTable(const QString& definitionExtra, const QString& mappings)
{
    return QStringLiteral("<TABLE NAME=\"Item\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE>"
                          "<PRIMARYKEY>id</PRIMARYKEY>%1</DEFINITION><MAPPINGS>%2</MAPPINGS></TABLE>")
        .arg(definitionExtra, mappings);
}

const QString kDepartmentJoin = QStringLiteral(
    "<JOIN TYPE=\"1\" ALIAS=\"d\" LEFTFIELD=\"Item.DepartmentID\" RIGHTFIELD=\"d.ID\">Department</JOIN>");
// The third mapping reads alias d, so this set runs only together with kDepartmentJoin.
const QString kGoodMappings = QStringLiteral("<MAPPING TARGET=\"id\">Item.ID</MAPPING>"
                                             "<MAPPING TARGET=\"name\">Item.Description</MAPPING>"
                                             "<MAPPING TARGET=\"department_name\">d.Name</MAPPING>");
// Item has no Price column, so SQLite refuses a query that holds this mapping.
const QString kBrokenMapping = QStringLiteral("<MAPPING TARGET=\"price\">Item.Price</MAPPING>");

// A SQLite POS database with items and departments.
class SqliteConfigurationFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::openPosDatabase(connection, test::PosBackend::SQLite);
        session.execute(QStringLiteral("CREATE TABLE Department (ID integer PRIMARY KEY, Name varchar(50))"), {});
        session.execute(
            QStringLiteral("CREATE TABLE Item (ID integer PRIMARY KEY, Description varchar(50), DepartmentID integer)"),
            {});
        world = std::make_unique<CacheWorld>(session);
    }
    void TearDown() override
    {
        // The world works on the session and the session on the connection, so the world goes
        // before the connection is closed.
        world.reset();
        connection.close();
    }

    // Puts a label property in front of the table, which lets a mapping written as
    // %QMX:PROPERTY/label% turn into Item.Description.
    void load(const QString& table)
    {
        world->loadTables(QStringLiteral("<PROPERTIES><PROPERTY NAME=\"label\">Item.Description</PROPERTY>"
                                         "</PROPERTIES>")
                          + table);
    }
    QDomElement item() const { return world->table(QStringLiteral("Item")); }

    db::Connection connection;
    ConnectionSession session{connection};
    std::unique_ptr<CacheWorld> world;
};

struct TableTestCase {
    const char* name;
    QString table;
    QString mapping;  // the one mapping tested (TARGET); empty: the whole table
    bool passes;
};

void PrintTo(const TableTestCase& c, std::ostream* os)
{
    *os << c.name;
}

class TableConfigurationTest : public SqliteConfigurationFixture,
                               public ::testing::WithParamInterface<TableTestCase> {};

TEST_P(TableConfigurationTest, PassesExactlyWhenTheQueryRuns)
{
    const TableTestCase& c = GetParam();
    load(c.table);
    // The table check covers the visible mappings together, while TestFieldMapping judges one.
    // With Item.Price added, the table fails but department_name alone still passes.
    if (c.mapping.isEmpty())
        EXPECT_EQ(world->configurationTests.testTableConfiguration(item()), c.passes);
    else
        EXPECT_EQ(world->configurationTests.TestFieldMapping(getFieldMapping(item(), c.mapping)), c.passes);
    // A failed check shows in the return value; even the cases expected to fail must log no red
    // line.
    EXPECT_EQ(world->lines(LogColor::Red), QStringList());
}

// ATableWithoutDefinitionFails maps the constant 1, which needs no table, so it is the absent
// DEFINITION that makes it fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, TableConfigurationTest,
    ::testing::Values(
        TableTestCase{"AGoodDefinitionPasses", itemTable(kDepartmentJoin, kGoodMappings), {}, true},
        TableTestCase{"ABrokenMappingFails", itemTable(kDepartmentJoin, kGoodMappings + kBrokenMapping), {}, false},
        TableTestCase{"AHiddenBrokenMappingIsLeftOut",
                      itemTable(kDepartmentJoin,
                                kGoodMappings + "<MAPPING TARGET=\"price\" HIDDEN=\"TRUE\">Item.Price</MAPPING>"),
                      {}, true},
        TableTestCase{"AMappingOfTheJoinedTableNeedsTheJoin", itemTable({}, kGoodMappings), {}, false},
        TableTestCase{"AJoinOfAMissingTableFails",
                      itemTable("<JOIN TYPE=\"1\" ALIAS=\"d\" LEFTFIELD=\"Item.DepartmentID\" RIGHTFIELD=\"d.ID\">"
                                "Nowhere</JOIN>",
                                "<MAPPING TARGET=\"id\">Item.ID</MAPPING>"),
                      {}, false},
        TableTestCase{"AJoinTypeWithoutJoinTextFails",
                      itemTable("<JOIN TYPE=\"12\" ALIAS=\"d\" LEFTFIELD=\"Item.DepartmentID\" RIGHTFIELD=\"d.ID\">"
                                "Department</JOIN>",
                                "<MAPPING TARGET=\"id\">Item.ID</MAPPING>"),
                      {}, false},
        TableTestCase{"ATableWithoutDefinitionFails",
                      "<TABLE NAME=\"Item\"><MAPPINGS><MAPPING TARGET=\"id\">1</MAPPING></MAPPINGS></TABLE>", {},
                      false},
        TableTestCase{"TokensAreExpanded",
                      itemTable({}, "<MAPPING TARGET=\"name\">%QMX:PROPERTY/label%</MAPPING>"), {}, true},
        TableTestCase{"OneGoodMappingOfABrokenTablePasses",
                      itemTable(kDepartmentJoin, kGoodMappings + kBrokenMapping), "department_name", true},
        TableTestCase{"OneBrokenMappingFails", itemTable(kDepartmentJoin, kGoodMappings + kBrokenMapping), "price",
                      false}),
    [](const auto& info) { return std::string(info.param.name); });

// The mapping's parent is the document root and no TABLE surrounds it. The check must answer false
// here rather than throw, even though the constant 1 would be valid SQL.
TEST_F(SqliteConfigurationFixture, AMappingOutsideATableFails)
{
    QDomDocument document;
    document.setContent(QStringLiteral("<MAPPINGS><MAPPING TARGET=\"id\">1</MAPPING></MAPPINGS>"));
    EXPECT_FALSE(world->configurationTests.TestFieldMapping(document.documentElement().firstChildElement()));
}

TEST_F(SqliteConfigurationFixture, ValidationRunsTheExpressionAndRaisesTheDatabaseError)
{
    load(itemTable(kDepartmentJoin, kGoodMappings));

    // Lower-case item finds the table Item, so the name is matched without regard to case. Both
    // the expression and the WHERE clause use d, so the join must be part of the query.
    EXPECT_TRUE(world->configurationTests.ValidateTableConfiguration(
        QStringLiteral("item"), QStringLiteral("Item.Description || d.Name"), QStringLiteral("WHERE d.ID = 1")));
    EXPECT_THROW(world->configurationTests.ValidateTableConfiguration(QStringLiteral("Item"),
                                                                      QStringLiteral("Item.Price"), {}),
                 QmxException);
    // The try block is there to read the message, which has to name the table in quotes;
    // ADD_FAILURE covers the path where nothing is thrown.
    try {
        world->configurationTests.ValidateTableConfiguration(QStringLiteral("Stock"), QStringLiteral("*"), {});
        ADD_FAILURE() << "a table without definition validated";
    } catch (const QmxException& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("\"Stock\""))) << e.message().toStdString();
    }
    // Checking an expression leaves the database as it was.
    EXPECT_FALSE(world->dao.tableExists(world->cacheName(QStringLiteral("Item"))));
}

struct SampleCase {
    const char* name;
    bool includeCacheTable;
    int limit;
    QString where;
    QString sql;
};

void PrintTo(const SampleCase& c, std::ostream* os)
{
    *os << c.name;
}

class SampleSqlTest : public SqliteConfigurationFixture, public ::testing::WithParamInterface<SampleCase> {};

TEST_P(SampleSqlTest, BuildsARunnableSampleOverTheRelatedTables)
{
    const SampleCase& c = GetParam();
    load(itemTable(kDepartmentJoin, kGoodMappings));
    const TableSampleSql sample(world->dao, world->cache);

    // With includeCacheTable set, building the SQL also creates the missing cache table, without
    // which the statement could not run. Otherwise the table must not appear.
    const QString sql = sample.buildTableValidationSampleTestSQL(item(), QStringLiteral("Item.ID"),
                                                                 c.includeCacheTable, c.limit, c.where);

    EXPECT_EQ(sql, c.sql);
    EXPECT_EQ(world->dao.tableExists(QStringLiteral("qmx_shop_item")), c.includeCacheTable);
    EXPECT_NO_THROW(session.open(sql, {}));
}

// The limit acts as a switch: 25 gives LIMIT 1 just as 1 does, and 0 leaves the clause out. The
// tables are listed without the join condition, so related rows have to be picked by the WHERE
// text.
INSTANTIATE_TEST_SUITE_P(
    Cases, SampleSqlTest,
    ::testing::Values(
        SampleCase{"WithCacheTableOneRow", true, 1, " WHERE d.ID = 1",
                   "SELECT Item.ID FROM [qmx_shop_item] as [qmx_shop_item], [Item] as [Item], [Department] as [d]  "
                   "WHERE d.ID = 1 LIMIT 1"},
        SampleCase{"AnyLimitGivesOneRow", false, 25, {},
                   "SELECT Item.ID FROM [Item] as [Item], [Department] as [d]  LIMIT 1"},
        SampleCase{"WithoutLimit", false, 0, " WHERE Item.ID > 0",
                   "SELECT Item.ID FROM [Item] as [Item], [Department] as [d]  WHERE Item.ID > 0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KexFieldTypeTest, MapsTheCatalogueTypeOfTheAttributeColumn)
{
    test::RecordingSession session(QStringLiteral("Provider=SQLOLEDB.1;Initial Catalog=Pos;Data Source=shop"));
    CacheWorld world(session);
    // Asked before an answer is set up, so the lookup finds no column and must return 0.
    EXPECT_EQ(world.configurationTests.GetKexFieldType(QStringLiteral("Count")), 0);

    session.answer(QStringLiteral("syscolumns"),
                   test::makeRows({"name", "xtype"},
                                  {{"Count", 56}, {"Since", 61}, {"Flag", 104}, {"Label", 167}, {"Price", 60}}));
    // Types 60 and 167 both give 1, while 56, 61 and 104 have results of their own. A column that
    // is not in the answer gives 0, the same as no answer at all.
    const struct {
        const char* column;
        int type;
    } cases[] = {{"Count", 3}, {"Since", 9}, {"Flag", 5}, {"Label", 1}, {"Price", 1}, {"Missing", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(world.configurationTests.GetKexFieldType(QString::fromLatin1(c.column)), c.type) << c.column;
    EXPECT_TRUE(session.texts().last().contains(QStringLiteral("'quillbay_kextable'")))
        << session.texts().last().toStdString();
}

}  // namespace
}  // namespace qmx

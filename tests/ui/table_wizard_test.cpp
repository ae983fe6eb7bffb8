#include "ui/table_wizard.h"

#include "platform/qt_printers.h"

#include "cache_world.h"
#include "recording_session.h"
#include "platform/exception.h"
#include "support/mariadb_server.h"
#include "sync/sync_sql.h"
#include "sync_sql_test_support.h"
#include "table_wizard_world.h"
#include "ui/filter_properties.h"
#include "ui/join_properties.h"

#include <QRegularExpression>
#include <QTextStream>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace qmx {
namespace {

using Options = TqmValidationOptionSet;
constexpr TqmValidationOptions kJoins = TqmValidationOptions::qmValidateJoins;
constexpr TqmValidationOptions kFilters = TqmValidationOptions::qmValidateFilters;

// One TABLE "Item" whose DEFINITION holds %1, beside a property the tokens can name.
const QString kOneTable = QStringLiteral(
    "<TABLES><PROPERTIES><PROPERTY NAME=\"web\">1</PROPERTY></PROPERTIES>"
    "<TABLE NAME=\"Item\"><DEFINITION>%1</DEFINITION><MAPPINGS/></TABLE></TABLES>");

QDomElement tableOf(const QDomDocument& document)
{
    return document.documentElement().firstChildElement(QStringLiteral("TABLE"));
}

// ---- The test query's exact text, on a back end with TOP and one with LIMIT --------------

struct QueryCase {
    const char* name;
    const char* definition;
    Options options;
    ValidationCandidate candidate;
    const char* withTop;    // SQL Server
    const char* withLimit;  // MySQL
};

void PrintTo(const QueryCase& c, std::ostream* os)
{
    *os << c.name;
}

const char* const kJoinedItem =
    "<PRIMARYTABLE>Item</PRIMARYTABLE>"
    "<JOIN TYPE=\"1\" ALIAS=\"d\" LEFTFIELD=\"Item.DepartmentID\" RIGHTFIELD=\"d.ID\">Department</JOIN>"
    "<JOIN LEFTFIELD=\"Item.SupplierID\" RIGHTFIELD=\"Supplier.ID\">Supplier</JOIN>"
    "<FILTER>Item.WebItem = %QMX:PROPERTY/web%</FILTER><FILTER TYPE=\"or\">d.Active = 1</FILTER>";

class TestQueryText : public ::testing::TestWithParam<QueryCase> {
protected:
    // Builds the query on the back end and checks that ValidateFilter runs that very text.
    QString queryOn(const QString& connectionString)
    {
        test::RecordingSession session(connectionString);
        session.setTables({"Item", "Department", "Supplier"});
        test::WizardEnvironment world(session);
        const QDomDocument document = test::wizardDocument(kOneTable.arg(QLatin1String(GetParam().definition)));
        TableWizard wizard(tableOf(document), world.environment());
        const QString sql = wizard.testQuery(GetParam().options, GetParam().candidate).value_or("<none>");
        session.clear();
        EXPECT_FALSE(wizard.ValidateFilter(GetParam().options, GetParam().candidate)) << "no rows, and No answered";
        EXPECT_EQ(session.texts(), QStringList{sql});
        return sql;
    }
};

TEST_P(TestQueryText, IsBuiltAsTheDialectWants)
{
    EXPECT_EQ(queryOn(QStringLiteral("Provider=SQLOLEDB.1;Initial Catalog=Pos;Data Source=shop")).toStdString(),
              GetParam().withTop);
    EXPECT_EQ(queryOn(QStringLiteral("Provider=MSDASQL.1;Extended Properties=\"DRIVER={MySQL ODBC 8.0 Unicode "
                                     "Driver};DESCRIPTION=Ordorite;DATABASE=pos\"")).toStdString(),
              GetParam().withLimit);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TestQueryText,
    ::testing::ValuesIn(std::vector<QueryCase>{
        {"primary_table_alone", kJoinedItem, {}, {}, "SELECT  TOP 1 * FROM [Item]", "SELECT  * FROM `Item`  LIMIT 1"},
        {"joins_a_missing_type_is_right_outer", kJoinedItem, kJoins, {},
         "SELECT  TOP 1 * FROM [Item] LEFT OUTER JOIN [Department] as [d] ON Item.DepartmentID = d.ID "
         "RIGHT OUTER JOIN [Supplier] ON Item.SupplierID = Supplier.ID",
         "SELECT  * FROM `Item` LEFT OUTER JOIN `Department` as `d` ON Item.DepartmentID = d.ID "
         "RIGHT OUTER JOIN `Supplier` ON Item.SupplierID = Supplier.ID  LIMIT 1"},
        {"joins_and_filters_with_tokens", kJoinedItem, kJoins | kFilters, {},
         "SELECT  TOP 1 * FROM [Item] LEFT OUTER JOIN [Department] as [d] ON Item.DepartmentID = d.ID "
         "RIGHT OUTER JOIN [Supplier] ON Item.SupplierID = Supplier.ID WHERE (Item.WebItem = 1) OR (d.Active = 1)",
         "SELECT  * FROM `Item` LEFT OUTER JOIN `Department` as `d` ON Item.DepartmentID = d.ID "
         "RIGHT OUTER JOIN `Supplier` ON Item.SupplierID = Supplier.ID WHERE (Item.WebItem = 1) OR (d.Active = 1)  "
         "LIMIT 1"},
        {"filters_without_joins", kJoinedItem, kFilters, {},
         "SELECT  TOP 1 * FROM [Item] WHERE (Item.WebItem = 1) OR (d.Active = 1)",
         "SELECT  * FROM `Item` WHERE (Item.WebItem = 1) OR (d.Active = 1)  LIMIT 1"},
        {"blank_first_filter_leaves_the_next_without_its_type",
         "<PRIMARYTABLE>Item</PRIMARYTABLE><FILTER>  </FILTER><FILTER TYPE=\"OR\">Item.Price &gt; 2</FILTER>"
         "<FILTER TYPE=\"AND\">Item.Cost &lt; 9</FILTER>",
         kJoins | kFilters, {}, "SELECT  TOP 1 * FROM [Item]  WHERE (Item.Price > 2) AND (Item.Cost < 9)",
         "SELECT  * FROM `Item`  WHERE (Item.Price > 2) AND (Item.Cost < 9)  LIMIT 1"},
        {"edited_join_left_out_and_its_new_form_last", kJoinedItem, kJoins,
         {0, QStringLiteral("INNER JOIN [Dept] ON a = b "), {}},
         "SELECT  TOP 1 * FROM [Item] RIGHT OUTER JOIN [Supplier] ON Item.SupplierID = Supplier.ID "
         "INNER JOIN [Dept] ON a = b",
         "SELECT  * FROM `Item` RIGHT OUTER JOIN `Supplier` ON Item.SupplierID = Supplier.ID "
         "INNER JOIN [Dept] ON a = b  LIMIT 1"},
        {"filter_being_edited_replaces_the_list", kJoinedItem, kFilters,
         {-1, {}, QStringLiteral("Item.Price = %QMX:PROPERTY/web%")},
         "SELECT  TOP 1 * FROM [Item]  WHERE Item.Price = 1", "SELECT  * FROM `Item`  WHERE Item.Price = 1 LIMIT 1"},
        {"quotes_and_brackets_in_names",
         "<PRIMARYTABLE>O'Brien]`s</PRIMARYTABLE>"
         "<JOIN TYPE=\"9\" ALIAS=\"a]`b\" LEFTFIELD=\"x\" RIGHTFIELD=\"y\">Dep]t`s</JOIN>",
         kJoins, {}, "SELECT  TOP 1 * FROM [O'Brien]]`s] INNER JOIN [Dep]]t`s] as [a]]`b] ON x = y",
         "SELECT  * FROM `O'Brien]``s` INNER JOIN `Dep]t``s` as `a]``b` ON x = y  LIMIT 1"}}),
    [](const ::testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.name); });

TEST(TestQueryAnswer, RowsPassAndNoRowsAsksWhetherToGoOn)
{
    struct Case {
        const char* name;
        bool rows;
        QList<PromptAnswer> replies;
        bool passes;
        int questions;
    };
    for (const Case& c : {Case{"rows", true, {}, true, 0}, Case{"no rows, Yes", false, {PromptAnswer::Yes}, true, 1},
                          Case{"no rows, No", false, {PromptAnswer::No}, false, 1}}) {
        SCOPED_TRACE(c.name);
        test::RecordingSession session(QStringLiteral("Provider=SQLOLEDB.1;Data Source=shop"));
        session.setTables({"Item"});
        if (c.rows)
            session.answer(QStringLiteral("FROM [Item]"), test::makeRows({"ID"}, {{1}}));
        test::WizardEnvironment world(session);
        world.prompts.replies = c.replies;
        const QDomDocument document = test::wizardDocument(kOneTable.arg("<PRIMARYTABLE>Item</PRIMARYTABLE>"));
        TableWizard wizard(tableOf(document), world.environment());
        EXPECT_EQ(wizard.ValidateFilter({}), c.passes);
        ASSERT_EQ(world.prompts.questions.size(), c.questions);
        if (c.questions) {
            EXPECT_EQ(world.prompts.questions.first().caption, QStringLiteral("Validation Warning"));
            EXPECT_EQ(world.prompts.questions.first().text,
                      QStringLiteral("WARNING - Validation Returned: No Records Found!\n\nAre you sure you want to "
                                     "continue?"));
        }
    }
}

TEST(TestQueryAnswer, AJoinTypeThatIsNoJoinTypeIsNamedAndNothingRuns)
{
    test::RecordingSession session(QStringLiteral("Provider=SQLOLEDB.1;Data Source=shop"));
    test::WizardEnvironment world(session);
    const QDomDocument document = test::wizardDocument(kOneTable.arg(
        "<PRIMARYTABLE>Item</PRIMARYTABLE><JOIN TYPE=\"12\" LEFTFIELD=\"a\" RIGHTFIELD=\"b\">Dept</JOIN>"));
    TableWizard wizard(tableOf(document), world.environment());
    session.clear();
    EXPECT_FALSE(wizard.ValidateFilter(kJoins));
    EXPECT_EQ(session.texts(), QStringList());
    EXPECT_EQ(world.errors(),
              QStringList{"Validation Error: The join of Dept has the type 12, which is no join type (0 to 9)"});
}

// ---- On a real POS database ----------------------------------------------------------------

// Items in departments, as the sync SQL tests have them: 1 and 2 are web items of an active
// department; 3 is in an inactive one, 4 off the web, 5 without a department.
class WizardOnPos {
protected:
    void open(test::PosBackend backend)
    {
        test::openPosDatabase(connection, backend);
        run(QStringLiteral("CREATE TABLE Department (ID integer NOT NULL PRIMARY KEY, Name varchar(40), "
                           "Active integer)"));
        run(QStringLiteral("CREATE TABLE Item (ID integer NOT NULL PRIMARY KEY, Code varchar(20) NOT NULL, "
                           "Description varchar(40), DepartmentID integer, WebItem integer)"));
        run(QStringLiteral("INSERT INTO Department (ID, Name, Active) VALUES (1, 'Fruit', 1), (2, 'Tools', 0)"));
        run(QStringLiteral("INSERT INTO Item (ID, Code, Description, DepartmentID, WebItem) VALUES "
                           "(1, 'A-1', 'Apple', 1, 1), (2, 'A-2', 'Pear', 1, 1), (3, 'B-3', 'Bolt', 2, 1), "
                           "(4, 'A-4', 'Plum', 1, 0), (5, 'A-5', 'Fig', 9, 1)"));
        world = std::make_unique<test::WizardEnvironment>(session);
    }
    void run(const QString& sql) { session.execute(sql, {}); }
    QStringList rows(const QString& sql)
    {
        const SqlRows result = session.open(sql, {});
        QStringList lines;
        for (qsizetype row = 0; row < result.size(); ++row) {
            QStringList values;
            for (const db::FieldInfo& column : result.columns()) {
                const db::Field& field = result.field(row, column.name);
                values.append(field.isNull() ? QStringLiteral("NULL") : field.asString());
            }
            lines.append(values.join(QLatin1Char('|')));
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    void load(const QString& xml)
    {
        document = test::wizardDocument(xml);
        wizard = std::make_unique<TableWizard>(tableOf(document), world->environment());
    }
    // The list's item as the dialect quotes "table.column".
    QString quoted(const QString& table, const QString& column) const
    {
        return world->dao.escapeTableName(table) + QLatin1Char('.') + world->dao.escapeColumnName(column);
    }
    // Selects the item equal to the text without regard to case (MariaDB may list its tables
    // in lower case) and answers it.
    static QString pick(ChoiceList& box, const QString& item)
    {
        const int index = int(box.items().indexOf(QRegularExpression(
            QRegularExpression::anchoredPattern(QRegularExpression::escape(item)),
            QRegularExpression::CaseInsensitiveOption)));
        EXPECT_GE(index, 0) << item.toStdString() << " is not in " << box.items().join(", ").toStdString();
        box.select(index);
        return box.text();
    }

    db::Connection connection;
    ConnectionSession session{connection};
    std::unique_ptr<test::WizardEnvironment> world;
    QDomDocument document;
    std::unique_ptr<TableWizard> wizard;
};

class WizardOnBothBackends : public WizardOnPos, public ::testing::TestWithParam<test::PosBackend> {
protected:
    void SetUp() override
    {
        if (GetParam() == test::PosBackend::MariaDB)
            QMX_REQUIRE_MARIADB();
        ASSERT_NO_FATAL_FAILURE(open(GetParam()));
    }
};

class WizardOnSqlite : public WizardOnPos, public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(open(test::PosBackend::SQLite)); }
};

std::string backendName(const ::testing::TestParamInfo<test::PosBackend>& info)
{
    return info.param == test::PosBackend::SQLite ? "SQLite" : "MariaDB";
}

// The item table before it is designed: a key and mappings, but no primary table yet.
const QString kUndesignedItem = QStringLiteral(R"(<TABLES>
  <PROPERTIES><PROPERTY NAME="web">1</PROPERTY></PROPERTIES>
  <TABLE NAME="Item" TYPE="TABLE">
    <DEFINITION><PRIMARYKEY>id</PRIMARYKEY></DEFINITION>
    <MAPPINGS>
      <MAPPING TARGET="id">Item.ID</MAPPING>
      <MAPPING TARGET="name">Item.Description</MAPPING>
      <MAPPING TARGET="department_name">d.Name</MAPPING>
    </MAPPINGS>
  </TABLE>
</TABLES>)");

TEST_P(WizardOnBothBackends, ADesignedJoinAndTwoFiltersGiveSyncSqlThatReturnsTheWebItems)
{
    load(kUndesignedItem);
    ASSERT_TRUE(wizard->next());
    pick(wizard->primaryTables(), QStringLiteral("Item"));
    ASSERT_TRUE(wizard->next()) << world->errors().join("\n").toStdString();

    JoinProperties join(*wizard, -1);
    join.setJoinType(9);
    pick(join.tableName(), QStringLiteral("Department"));
    join.setUseAlias(true);
    join.setAliasText(QStringLiteral("d"));
    ASSERT_TRUE(join.cmbTableNameChange());
    const QString left = pick(join.leftField(), quoted(QStringLiteral("Item"), QStringLiteral("DepartmentID")));
    const QString right = pick(join.rightField(), quoted(QStringLiteral("d"), QStringLiteral("ID")));
    ASSERT_TRUE(join.btnValidateJoinClick()) << world->errors().join("\n").toStdString();
    join.apply();
    ASSERT_TRUE(wizard->next());

    for (const auto& [text, type] : {std::pair{"Item.WebItem = %QMX:PROPERTY/web%", "AND"}, {"d.Active = 1", "AND"}}) {
        FilterProperties filter(*wizard, -1);
        filter.setText(QString::fromUtf8(text));
        filter.setFilterType(QString::fromUtf8(type));
        ASSERT_TRUE(filter.btnValidateFilterClick()) << world->errors().join("\n").toStdString();
        filter.apply();
    }
    ASSERT_TRUE(wizard->next());
    ASSERT_EQ(wizard->page(), TableWizard::Complete);
    wizard->finish();
    EXPECT_EQ(world->errors(), QStringList());
    EXPECT_EQ(world->prompts.questions.size(), 0);

    const QDomElement item = tableOf(document);
    EXPECT_EQ(test::xmlText(item.firstChildElement(QStringLiteral("DEFINITION"))).toStdString(),
              QStringLiteral("<DEFINITION><PRIMARYTABLE>%1</PRIMARYTABLE><PRIMARYKEY>id</PRIMARYKEY>"
                             "<JOIN ALIAS=\"d\" LEFTFIELD=\"%2\" RIGHTFIELD=\"%3\" TYPE=\"9\">%4</JOIN>"
                             "<FILTER TYPE=\"AND\">Item.WebItem = %QMX:PROPERTY/web%</FILTER>"
                             "<FILTER TYPE=\"AND\">d.Active = 1</FILTER></DEFINITION>")
                  .arg(wizard->getPrimaryTableName(), left, right, wizard->joins().at(0).table)
                  .toStdString());

    // The real sync SQL builder on the written table.
    TQmxWebstoreSetting setting;
    setting.ProfileName = QStringLiteral("Default");
    test::FacadeCacheTables cacheTables(world->dao, setting);
    SyncSqlFragments fragments(world->dao);
    SyncSqlBuilder builder(world->dao, fragments, setting, cacheTables, {[](const QString&) {}, [](const QString&) {}},
                           world->userLog.sink(), world->log.debugger());
    const QString addUpdate = test::syncSql(builder, item, TsyncCallbackType::tableSyncAddUpdate);
    if (GetParam() == test::PosBackend::SQLite) {
        // As the sync SQL tests expect it for this definition, the join fields as picked.
        EXPECT_EQ(addUpdate,
                  QStringLiteral("SELECT Item.ID AS [id],Item.Description AS [name],d.Name AS [department_name],"
                                 "qmx_default_item.Checksum FROM [Item] LEFT OUTER JOIN qmx_default_item ON "
                                 "CAST(Item.ID AS TEXT)=qmx_default_item.CheckSumID  INNER JOIN [Department] [d] ON "
                                 "[Item].[DepartmentID] = [d].[ID]  WHERE  (Item.WebItem = 1) AND (d.Active = 1)"));
    }
    EXPECT_EQ(rows(addUpdate), (QStringList{"1|Apple|Fruit|NULL", "2|Pear|Fruit|NULL"})) << addUpdate.toStdString();
    EXPECT_EQ(world->userLog.messages(LogColor::Red), QStringList());
}

TEST_P(WizardOnBothBackends, ALostConnectionIsReportedAndNothingIsWritten)
{
    load(kOneTable.arg("<PRIMARYTABLE>Item</PRIMARYTABLE>"));
    const QString before = document.toString(-1);
    ASSERT_TRUE(wizard->next());
    ASSERT_TRUE(wizard->next());
    ASSERT_EQ(wizard->page(), TableWizard::Joins);
    if (GetParam() == test::PosBackend::MariaDB) {
        // The server drops the connection under the wizard.
        try {
            run(QStringLiteral("KILL CONNECTION_ID()"));
        } catch (const QmxException&) {
        }
    } else {
        connection.close();
    }

    EXPECT_FALSE(wizard->next());
    FilterProperties filter(*wizard, -1);
    filter.setText(QStringLiteral("Item.WebItem = 1"));
    EXPECT_FALSE(filter.btnValidateFilterClick());
    JoinProperties join(*wizard, -1);
    pick(join.tableName(), QStringLiteral("Department"));
    EXPECT_FALSE(join.cmbTableNameChange());

    EXPECT_EQ(wizard->page(), TableWizard::Joins);
    const QStringList errors = world->errors();
    ASSERT_EQ(errors.size(), 3);
    for (const QString& error : errors.mid(0, 2)) {
        EXPECT_TRUE(error.startsWith(QStringLiteral("Validation Error: "))) << error.toStdString();
        EXPECT_GT(error.size(), QStringLiteral("Validation Error: ").size() + 10) << "the database's words";
    }
    EXPECT_TRUE(errors.at(2).startsWith(QStringLiteral("Error in JOIN Statement: The following error occured:\n\n")))
        << errors.at(2).toStdString();
    EXPECT_EQ(wizard->filters().size(), 0);
    EXPECT_EQ(document.toString(-1), before);
}

INSTANTIATE_TEST_SUITE_P(Backends, WizardOnBothBackends,
                         ::testing::Values(test::PosBackend::SQLite, test::PosBackend::MariaDB), backendName);

}  // namespace
}  // namespace qmx

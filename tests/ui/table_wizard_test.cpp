/*
 * Checks how the table wizard turns the DEFINITION of a TABLE element into joins, filters and a
 * one-row test query, and how it writes the edited result back. The first tests use a recording
 * session and compare exact SQL; the later ones open a real database and walk the wizard's pages.
 * JoinProperties and FilterProperties each edit one entry, which takes two steps: a validation
 * click that runs the test query, then apply(). The XML document changes only in finish().
 * Questions are answered from scripted replies, so a test queues them before the action that asks
 * and then inspects what was shown.
 */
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
using test::tableOf;
// These choose which parts of the definition go into the test query. An empty option set leaves
// just the primary table, as the first query case below shows.
constexpr TqmValidationOptions kJoins = TqmValidationOptions::qmValidateJoins;
constexpr TqmValidationOptions kFilters = TqmValidationOptions::qmValidateFilters;

// One TABLE "Item" whose DEFINITION holds %1, beside a property the tokens can name.
const QString kOneTable = QStringLiteral(
    "<TABLES><PROPERTIES><PROPERTY NAME=\"web\">1</PROPERTY></PROPERTIES>"
    "<TABLE NAME=\"Item\"><DEFINITION>%1</DEFINITION><MAPPINGS/></TABLE></TABLES>");

// ---- Selecting in a list --------------------------------------------------------------------

TEST(CmbSetItemIndex, SelectsWithoutRegardToCaseAndAddsWhatIsNotListedOnlyWhenAllowed)
{
    struct Case {
        const char* name;
        const char* text;
        bool allow;
        const char* selected;  // the list's text afterwards
        QStringList items;     // afterwards
    };
    const QStringList listed{"Item", "Department"};
    // "DEPARTMENT" selects the entry in its listed spelling, "Department". "Gone" is appended only
    // when allowed, and a blank text is never appended: with allow set it just clears the
    // selection.
    const std::vector<Case> cases{
        {"listed, other case", "DEPARTMENT", false, "Department", listed},
        {"unlisted, not allowed", "Gone", false, "", listed},
        {"unlisted, allowed", "Gone", true, "Gone", listed + QStringList{"Gone"}},
        {"blank, allowed", "  ", true, "", listed},
        {"listed, allowed", "item", true, "Item", listed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChoiceList box;
        box.setItems(listed);
        // Starting on "Item" makes a cleared selection visible: if the function ignored an
        // unlisted text, the list would still read "Item" instead of the empty text expected.
        box.select(0);
        cmbSetItemIndex(box, QString::fromUtf8(c.text), c.allow);
        EXPECT_EQ(box.text().toStdString(), c.selected);
        EXPECT_EQ(box.items(), c.items);
        // The flag decides this even when nothing had to be added: "item" with allow set finds a
        // listed entry and still leaves the list editable.
        EXPECT_EQ(box.editable(), c.allow);
    }
}

// ---- The test query's exact text, on a back end with TOP and one with LIMIT --------------

struct QueryCase {
    // Also the suffix of the generated test name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    const char* definition;
    Options options;
    // The entry being edited, which the wizard does not hold yet: the index of the stored join to
    // leave out, the new JOIN text, and the new filter text. The filter case passes -1 as the
    // index because it replaces no join.
    ValidationCandidate candidate;
    // Both texts are compared to the last blank, so the uneven runs of spaces belong to the
    // expectation.
    const char* withTop;    // SQL Server
    const char* withLimit;  // MySQL
};

// GoogleTest finds this through the parameter's namespace, so it has to stay beside QueryCase.
// Without it a failing case would be reported as raw bytes instead of its name.
void PrintTo(const QueryCase& c, std::ostream* os)
{
    *os << c.name;
}

// The joins differ on purpose: one has a type and an alias, the other neither. The first filter
// has no type and holds a token, which becomes 1 from the "web" property in kOneTable; the second
// has a lower-case "or", which must come out as OR.
const char* const kJoinedItem =
    "<PRIMARYTABLE>Item</PRIMARYTABLE>"
    "<JOIN TYPE=\"1\" ALIAS=\"d\" LEFTFIELD=\"Item.DepartmentID\" RIGHTFIELD=\"d.ID\">Department</JOIN>"
    "<JOIN LEFTFIELD=\"Item.SupplierID\" RIGHTFIELD=\"Supplier.ID\">Supplier</JOIN>"
    "<FILTER>Item.WebItem = %QMX:PROPERTY/web%</FILTER><FILTER TYPE=\"or\">d.Active = 1</FILTER>";

// Each case goes through queryOn() twice, once for each dialect, with the connection string as the
// only difference.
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
        // Drops whatever was sent while the wizard was set up, so that the list compared below
        // holds only what ValidateFilter sends.
        session.clear();
        // The session has no rows prepared, so the query finds nothing and the wizard asks whether
        // to go on. No reply is queued either, which counts as No, and so false is the right
        // result for a query that is itself correct.
        EXPECT_FALSE(wizard.ValidateFilter(GetParam().options, GetParam().candidate)) << "no rows, and No answered";
        EXPECT_EQ(session.texts(), QStringList{sql});
        return sql;
    }
};

TEST_P(TestQueryText, IsBuiltAsTheDialectWants)
{
    // This connection expects names in square brackets and the row limit as TOP 1 at the front.
    EXPECT_EQ(queryOn(QStringLiteral("Provider=SQLOLEDB.1;Initial Catalog=Pos;Data Source=shop")).toStdString(),
              GetParam().withTop);
    // MSDASQL is the provider for ODBC sources in general, so the only mention of MySQL in this
    // string is the driver's name inside the extended properties. Names are expected in backquotes
    // and the limit at the end.
    EXPECT_EQ(queryOn(QStringLiteral("Provider=MSDASQL.1;Extended Properties=\"DRIVER={MySQL ODBC 8.0 Unicode "
                                     "Driver};DESCRIPTION=Ordorite;DATABASE=pos\"")).toStdString(),
              GetParam().withLimit);
}

// Only the first filter that is printed loses its type: with a blank filter, then OR Price > 2,
// then AND Cost < 9, the blank one is skipped and the result is WHERE (Price > 2) AND (Cost < 9).
// A candidate join goes last and keeps its own quoting, hence [Dept] in the MySQL text too. A
// candidate filter replaces all stored filters and gets no parentheses, but its tokens are still
// resolved. In names only the closing quote character is doubled: "]" for SQL Server, the
// backquote for MySQL.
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

// Finding no rows is not an error: the user decides, and the reply becomes the result. When a row
// is found, no question may appear at all.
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
        // The answer is tied to a fragment of the SQL, here the bracketed primary table. In the
        // other cases the same statement returns nothing.
        if (c.rows)
            session.answer(QStringLiteral("FROM [Item]"), test::makeRows({"ID"}, {{1}}));
        test::WizardEnvironment world(session);
        world.prompts.replies = c.replies;
        const QDomDocument document = test::wizardDocument(kOneTable.arg("<PRIMARYTABLE>Item</PRIMARYTABLE>"));
        TableWizard wizard(tableOf(document), world.environment());
        // Empty options test the primary table alone, which is enough because only the number of
        // rows matters here.
        EXPECT_EQ(wizard.ValidateFilter({}), c.passes);
        // Must be an ASSERT: the checks below call first(), which is not allowed on an empty list.
        ASSERT_EQ(world.prompts.questions.size(), c.questions);
        if (c.questions) {
            EXPECT_EQ(world.prompts.questions.first().caption, QStringLiteral("Validation Warning"));
            EXPECT_EQ(world.prompts.questions.first().text,
                      QStringLiteral("WARNING - Validation Returned: No Records Found!\n\nAre you sure you want to "
                                     "continue?"));
        }
    }
}

// Type 12 lies outside 0 to 9, so building the query fails before there is any SQL to send. The
// message names the joined table so that the user can tell which join is meant.
TEST(TestQueryAnswer, AJoinTypeThatIsNoJoinTypeIsNamedAndNothingRuns)
{
    test::RecordingSession session(QStringLiteral("Provider=SQLOLEDB.1;Data Source=shop"));
    test::WizardEnvironment world(session);
    const QDomDocument document = test::wizardDocument(kOneTable.arg(
        "<PRIMARYTABLE>Item</PRIMARYTABLE><JOIN TYPE=\"12\" LEFTFIELD=\"a\" RIGHTFIELD=\"b\">Dept</JOIN>"));
    TableWizard wizard(tableOf(document), world.environment());
    session.clear();
    EXPECT_FALSE(wizard.ValidateFilter(kJoins));
    // An empty list shows that the refusal came from the wizard itself and not from the database.
    EXPECT_EQ(session.texts(), QStringList());
    EXPECT_EQ(world.errors(),
              QStringList{"Validation Error: The join of Dept has the type 12, which is no join type (0 to 9)"});
}

// ---- On a real POS database ----------------------------------------------------------------

class WizardOnBothBackends : public test::WizardOnPos, public ::testing::TestWithParam<test::PosBackend> {
protected:
    // The server is required only for the MariaDB parameter, so the SQLite runs do without one. If
    // open() fails, GoogleTest does not run the test body, and no test goes on with a wizard that
    // has no database.
    void SetUp() override
    {
        if (GetParam() == test::PosBackend::MariaDB)
            QMX_REQUIRE_MARIADB();
        ASSERT_NO_FATAL_FAILURE(open(GetParam()));
    }
};

// For tests whose expectations depend on SQLite, such as its error words or its SQL form, which
// has names in brackets but the limit as LIMIT 1 at the end.
class WizardOnSqlite : public test::WizardOnPos, public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(open(test::PosBackend::SQLite)); }
};

// Yields the last part of the test name. Everything except SQLite is called MariaDB, so a third
// back end needs its own name here: GoogleTest rejects duplicate names within one suite.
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

// Follows one definition through all the pages, then gives the written XML to the real sync SQL
// builder and runs the result. This shows that what the wizard stores is also what the builder can
// read.
TEST_P(WizardOnBothBackends, ADesignedJoinAndTwoFiltersGiveSyncSqlThatReturnsTheWebItems)
{
    load(kUndesignedItem);
    ASSERT_TRUE(wizard->next());
    pick(wizard->primaryTables(), QStringLiteral("Item"));
    // Leaving this page runs the test query on the chosen table, so the database's message is
    // added to the output if it fails.
    ASSERT_TRUE(wizard->next()) << world->errors().join("\n").toStdString();

    // Index -1 opens the dialog for a new entry; 0 or more edits the stored entry at that place.
    JoinProperties join(*wizard, -1);
    // Type 9 is the inner join, as the builder's SQL further down confirms.
    join.setJoinType(9);
    pick(join.tableName(), QStringLiteral("Department"));
    join.setUseAlias(true);
    join.setAliasText(QStringLiteral("d"));
    // Refills both field lists from the table and the alias, so it has to come after these are set
    // and before fields are picked. Called earlier, the right list would not offer the ID field
    // under the alias d.
    ASSERT_TRUE(join.cmbTableNameChange());
    // The picked text is kept because the quoting differs between back ends; the expected XML
    // below is put together from it.
    const QString left = pick(join.leftField(), quoted(QStringLiteral("Item"), QStringLiteral("DepartmentID")));
    const QString right = pick(join.rightField(), quoted(QStringLiteral("d"), QStringLiteral("ID")));
    ASSERT_TRUE(join.btnValidateJoinClick()) << world->errors().join("\n").toStdString();
    // Validation alone stores nothing. Only this call puts the join into the wizard, where the
    // filters' test queries can use it.
    join.apply();
    ASSERT_TRUE(wizard->next());

    // The second filter names the alias d, so it can pass only if its test query includes the join
    // applied above. The first is tested with its token resolved to 1 but is stored with the
    // token, as the XML below shows.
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
    // No question means that each test query on the way found at least one row.
    EXPECT_EQ(world->prompts.questions.size(), 0);

    // A QDomElement refers to the document's own nodes and is not a copy, so it shows what
    // finish() has just written.
    const QDomElement item = tableOf(document);
    // The loaded definition had only a PRIMARYKEY. The new PRIMARYTABLE is put in front of it, and
    // the join and the filters go behind it. The marks %1 to %4 are filled in by arg(), which
    // leaves the %QMX token alone because no digit follows its percent sign.
    EXPECT_EQ(test::xmlText(item.firstChildElement(QStringLiteral("DEFINITION"))).toStdString(),
              QStringLiteral("<DEFINITION><PRIMARYTABLE>%1</PRIMARYTABLE><PRIMARYKEY>id</PRIMARYKEY>"
                             "<JOIN ALIAS=\"d\" LEFTFIELD=\"%2\" RIGHTFIELD=\"%3\" TYPE=\"9\">%4</JOIN>"
                             "<FILTER TYPE=\"AND\">Item.WebItem = %QMX:PROPERTY/web%</FILTER>"
                             "<FILTER TYPE=\"AND\">d.Active = 1</FILTER></DEFINITION>")
                  .arg(wizard->getPrimaryTableName(), left, right, wizard->joins().at(0).table)
                  .toStdString());

    // The real sync SQL builder on the written table.
    TQmxWebstoreSetting setting;
    // The profile name returns in lower case in the name of the cache table, qmx_default_item, in
    // the SQL below.
    setting.ProfileName = QStringLiteral("Default");
    test::FacadeCacheTables cacheTables(world->dao, setting);
    SyncSqlFragments fragments(world->dao);
    SyncSqlBuilder builder(world->dao, fragments, setting, cacheTables, {.OverallStatus = [](const QString&) {},
                                                                         .CurrentStatus = [](const QString&) {}},
                           world->userLog.sink(), world->log.debugger());
    const QString addUpdate = test::syncSql(builder, item, TsyncCallbackType::tableSyncAddUpdate);
    // The exact text is compared for SQLite only, since the brackets and CAST AS TEXT belong to
    // that dialect. On MariaDB the rows below are the check.
    if (GetParam() == test::PosBackend::SQLite) {
        // As the sync SQL tests expect it for this definition, the join fields as picked.
        EXPECT_EQ(addUpdate,
                  QStringLiteral("SELECT Item.ID AS [id],Item.Description AS [name],d.Name AS [department_name],"
                                 "qmx_default_item.Checksum FROM [Item] LEFT OUTER JOIN qmx_default_item ON "
                                 "CAST(Item.ID AS TEXT)=qmx_default_item.CheckSumID  INNER JOIN [Department] [d] ON "
                                 "[Item].[DepartmentID] = [d].[ID]  WHERE  (Item.WebItem = 1) AND (d.Active = 1)"));
    }
    // The columns are id, name, department name and checksum. The checksum is NULL because the
    // outer join to the cache table finds no stored row for these items; the inner join and the
    // two filters remove all the others.
    EXPECT_EQ(rows(addUpdate), (QStringList{"1|Apple|Fruit|NULL", "2|Pear|Fruit|NULL"})) << addUpdate.toStdString();
    EXPECT_EQ(world->userLog.messages(LogColor::Red), QStringList());
}

// Tries three actions that need the database: leaving the page, validating a filter and filling a
// join's field lists. Each must return false with one message, and neither the page nor the
// document may change.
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
            // The statement ends the connection it runs on, so it may itself come back as an
            // error. That exception is swallowed because only the dead connection matters for what
            // follows.
            run(QStringLiteral("KILL CONNECTION_ID()"));
        } catch (const QmxException&) {
        }
    } else {
        connection.close();
    }

    // Leaving the joins page runs the test query, which is the first thing to meet the lost
    // connection.
    EXPECT_FALSE(wizard->next());
    FilterProperties filter(*wizard, -1);
    filter.setText(QStringLiteral("Item.WebItem = 1"));
    EXPECT_FALSE(filter.btnValidateFilterClick());
    JoinProperties join(*wizard, -1);
    pick(join.tableName(), QStringLiteral("Department"));
    EXPECT_FALSE(join.cmbTableNameChange());

    EXPECT_EQ(wizard->page(), TableWizard::Joins);
    const QStringList errors = world->errors();
    // One message for each action, in the order they were tried. The ASSERT protects the access to
    // at(2) below.
    ASSERT_EQ(errors.size(), 3);
    // The first two come from running a test query. The third comes from filling the field lists
    // in the join dialog, which is why it has another heading.
    for (const QString& error : errors.mid(0, 2)) {
        EXPECT_TRUE(error.startsWith(QStringLiteral("Validation Error: "))) << error.toStdString();
        EXPECT_GT(error.size(), QStringLiteral("Validation Error: ").size() + 10) << "the database's words";
    }
    EXPECT_TRUE(errors.at(2).startsWith(QStringLiteral("Error in JOIN Statement: The following error occured:\n\n")))
        << errors.at(2).toStdString();
    EXPECT_EQ(wizard->filters().size(), 0);
    // The document was turned into text without indentation both times, so equal strings mean
    // equal content.
    EXPECT_EQ(document.toString(-1), before);
}


// ---- Pages --------------------------------------------------------------------------------

TEST_F(WizardOnSqlite, PageOneIsLeftOnlyWithAPrimaryTableThatRuns)
{
    // An empty DEFINITION, so no primary table is chosen yet.
    load(kOneTable.arg(QString()));
    EXPECT_EQ(wizard->page(), TableWizard::Welcome);
    EXPECT_EQ(wizard->caption(), QStringLiteral("Datasource Configuration - Remote Item Table"));
    EXPECT_EQ(wizard->subCaption(), QStringLiteral("Welcome to the Datasource Configuration Wizard"));
    ASSERT_TRUE(wizard->next());
    EXPECT_EQ(TableWizard::pageCaption(wizard->page()),
              QStringLiteral("Select the Primary Table from the Local Database"));
    EXPECT_EQ(wizard->subCaption(), QString());

    // "Next >" without a choice does nothing at all; going back is refused with a reason.
    EXPECT_FALSE(wizard->next());
    // Counts everything shown and not just errors, so a plain hint to the user would fail this
    // too.
    EXPECT_EQ(world->prompts.shown.size(), 0);
    EXPECT_FALSE(wizard->previous());
    EXPECT_EQ(world->errors(), QStringList{"Configuration Incomplete: You must select a primary table"});
    EXPECT_EQ(wizard->page(), TableWizard::PrimaryTable);

    // The list offers the database's tables but not the program's own.
    run(QStringLiteral("CREATE TABLE qmx_default_item (CheckSumID varchar(250))"));
    // The table was created by plain SQL, so the list of tables is read again before the wizard is
    // loaded. Otherwise the name could be absent simply because nobody had looked.
    world->dao.reloadTables();
    load(kOneTable.arg(QString()));
    EXPECT_FALSE(wizard->primaryTables().items().contains(QStringLiteral("qmx_default_item")));
    pick(wizard->primaryTables(), QStringLiteral("Item"));
    // Loading starts again at the welcome page, so the first next() only reaches the table page
    // and the second tests the picked table.
    ASSERT_TRUE(wizard->next());
    ASSERT_TRUE(wizard->next());
    EXPECT_EQ(wizard->page(), TableWizard::Joins);
    EXPECT_TRUE(wizard->previous());
    // The same step back was refused above; it works now because a primary table is chosen.
    EXPECT_TRUE(wizard->previous());
    EXPECT_EQ(wizard->page(), TableWizard::Welcome);
}

TEST_F(WizardOnSqlite, DontShowTheWelcomeAgainCountsOnceThePrimaryTablePageIsLeft)
{
    const QString item = kOneTable.arg("<PRIMARYTABLE>Item</PRIMARYTABLE>");
    load(item);
    wizard->setDontShowWelcome(true);
    // This leaves only the welcome page. The flag is not stored at that point, so the next load
    // starts with false and shows the welcome again.
    ASSERT_TRUE(wizard->next());
    load(item);
    EXPECT_EQ(wizard->page(), TableWizard::Welcome) << "page 1 was never left";
    EXPECT_FALSE(wizard->dontShowWelcome());

    wizard->setDontShowWelcome(true);
    ASSERT_TRUE(wizard->next());
    // Leaving the primary table page is the step that counts: after it the next load opens
    // directly on that page.
    ASSERT_TRUE(wizard->next());
    load(item);
    EXPECT_EQ(wizard->page(), TableWizard::PrimaryTable);
    EXPECT_TRUE(wizard->dontShowWelcome());
    // The default passed here is false, so true can come only from a stored value.
    EXPECT_TRUE(world->settings.ReadBool(QStringLiteral("Settings"), QStringLiteral("DontShowSDKWelcome"), false));
}

TEST_F(WizardOnSqlite, APrimaryTableTheDatabaseLacksIsListedAndItsTestShowsTheDatabasesWords)
{
    load(kOneTable.arg("<PRIMARYTABLE>Gone</PRIMARYTABLE>"));
    EXPECT_EQ(wizard->getPrimaryTableName(), QStringLiteral("Gone"));
    // The unknown name is added to the list, so the user sees what the definition holds instead of
    // an empty choice.
    EXPECT_TRUE(wizard->primaryTables().items().contains(QStringLiteral("Gone")));
    ASSERT_TRUE(wizard->next());
    // The first next() left the welcome page without testing anything; this one runs the query and
    // stays on the page when it fails.
    EXPECT_FALSE(wizard->next());
    EXPECT_EQ(wizard->page(), TableWizard::PrimaryTable);
    ASSERT_EQ(world->errors().size(), 1);
    EXPECT_TRUE(world->errors().first().startsWith("Validation Error: ")) << world->errors().first().toStdString();
    // These are SQLite's own words, so the message has to carry the database's text and not just a
    // general failure.
    EXPECT_TRUE(world->errors().first().contains("no such table")) << world->errors().first().toStdString();
}

// ---- Reading and writing the definition -----------------------------------------------------

struct FinishCase {
    const char* name;
    const char* table;  // the TABLE element as loaded
    // The text listed for the first join right after loading. Empty skips the check, for the cases
    // without joins.
    const char* firstJoinCaption;
    const char* written;  // the TABLE after Finish, attributes in name order
};

void PrintTo(const FinishCase& c, std::ostream* os)
{
    *os << c.name;
}

class WizardFinish : public test::WizardOnPos, public ::testing::TestWithParam<FinishCase> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(open(test::PosBackend::SQLite)); }
};

TEST_P(WizardFinish, RewritesJoinsAndFiltersAfterTheOtherChildren)
{
    load(QStringLiteral("<TABLES>%1</TABLES>").arg(QLatin1String(GetParam().table)));
    // Looks at the first character, so an empty string means there is nothing to compare. The
    // caption is checked before finish() because it still shows the stored spelling, such as the
    // alias with its quotes, which is cleaned only on writing.
    if (*GetParam().firstJoinCaption) {
        ASSERT_FALSE(wizard->joins().isEmpty());
        EXPECT_EQ(wizard->joins().first().caption.toStdString(), GetParam().firstJoinCaption);
    }
    // Two cases are loaded without a primary table; picking one here gives finish() the name it
    // has to create the element with.
    if (wizard->getPrimaryTableName().isEmpty())
        pick(wizard->primaryTables(), QStringLiteral("Item"));
    // Called without walking the pages, so these definitions are only read and written and need
    // not run on the database.
    wizard->finish();
    EXPECT_EQ(test::xmlText(tableOf(document)).toStdString(), GetParam().written);
}

// A join without TYPE is written as 2, the right outer join, and a filter without TYPE as AND.
// Double quotes are removed from alias and fields, so "Item".ID becomes Item.ID. A blank alias is
// dropped, and surrounding blanks go, so " Dept " becomes "Dept". The other children keep their
// order; the joins come after them and the filters last, even if a filter stood first in the
// loaded definition.
INSTANTIATE_TEST_SUITE_P(
    Cases, WizardFinish,
    ::testing::ValuesIn(std::vector<FinishCase>{
        {"join_without_type_is_right_outer_and_written_so",
         "<TABLE NAME=\"Item\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE>"
         "<JOIN LEFTFIELD=\"Item.DepartmentID\" RIGHTFIELD=\"Department.ID\">Department</JOIN></DEFINITION></TABLE>",
         " RIGHT OUTER JOIN [Department]  ON Item.DepartmentID = Department.ID",
         "<TABLE NAME=\"Item\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE>"
         "<JOIN LEFTFIELD=\"Item.DepartmentID\" RIGHTFIELD=\"Department.ID\" TYPE=\"2\">Department</JOIN>"
         "</DEFINITION></TABLE>"},
        {"expression_kept_and_quotes_removed",
         "<TABLE NAME=\"Item\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE>"
         "<JOIN TYPE=\"1\" ALIAS=\"&quot;d&quot;\" LEFTFIELD=\"&quot;Item&quot;.ID\" RIGHTFIELD=\"d.ID\" "
         "EXPRESSION=\"AND d.Active = 1\">Department</JOIN></DEFINITION></TABLE>",
         " LEFT OUTER JOIN [Department] [\"d\"] ON \"Item\".ID = d.ID AND d.Active = 1",
         "<TABLE NAME=\"Item\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE>"
         "<JOIN ALIAS=\"d\" EXPRESSION=\"AND d.Active = 1\" LEFTFIELD=\"Item.ID\" RIGHTFIELD=\"d.ID\" TYPE=\"1\">"
         "Department</JOIN></DEFINITION></TABLE>"},
        {"joins_and_filters_follow_the_rest_and_types_are_upper_case",
         "<TABLE NAME=\"Item\"><DEFINITION><FILTER TYPE=\"or\"> a = 1 </FILTER><PRIMARYTABLE>Item</PRIMARYTABLE>"
         "<JOIN TYPE=\"9\" ALIAS=\" \" LEFTFIELD=\"a\" RIGHTFIELD=\"b\"> Dept </JOIN><REMOTETABLE>items</REMOTETABLE>"
         "<FILTER>b = 2</FILTER><PRIMARYKEY>id</PRIMARYKEY></DEFINITION><MAPPINGS/></TABLE>",
         " INNER JOIN [Dept] [ ] ON a = b",
         "<TABLE NAME=\"Item\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE><REMOTETABLE>items</REMOTETABLE>"
         "<PRIMARYKEY>id</PRIMARYKEY><JOIN LEFTFIELD=\"a\" RIGHTFIELD=\"b\" TYPE=\"9\">Dept</JOIN>"
         "<FILTER TYPE=\"OR\">a = 1</FILTER><FILTER TYPE=\"AND\">b = 2</FILTER></DEFINITION><MAPPINGS></MAPPINGS>"
         "</TABLE>"},
        {"missing_definition_is_created",
         "<TABLE NAME=\"Item\"><MAPPINGS/></TABLE>", "",
         "<TABLE NAME=\"Item\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE></DEFINITION><MAPPINGS></MAPPINGS>"
         "</TABLE>"},
        {"missing_primary_table_is_created_first",
         "<TABLE NAME=\"Item\"><DEFINITION><PRIMARYKEY>id</PRIMARYKEY></DEFINITION></TABLE>", "",
         "<TABLE NAME=\"Item\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE><PRIMARYKEY>id</PRIMARYKEY>"
         "</DEFINITION></TABLE>"}}),
    [](const ::testing::TestParamInfo<FinishCase>& info) { return std::string(info.param.name); });

// Removes one filter and adds another, which changes the wizard's own lists, and then shows that
// the loaded document still has its old text.
TEST_F(WizardOnSqlite, NothingIsWrittenBeforeFinish)
{
    load(kOneTable.arg("<PRIMARYTABLE>Item</PRIMARYTABLE><FILTER>Item.ID = 1</FILTER>"));
    const QString before = document.toString(-1);
    world->prompts.replies = {PromptAnswer::Yes};
    ASSERT_TRUE(wizard->DeleteFilter(0));
    FilterProperties filter(*wizard, -1);
    filter.setText(QStringLiteral("Item.WebItem = 1"));
    ASSERT_TRUE(filter.btnValidateFilterClick());
    filter.apply();
    // One filter was deleted and one applied, so the count is back at 1; without apply() it would
    // be 0.
    EXPECT_EQ(wizard->filters().size(), 1);
    EXPECT_EQ(document.toString(-1), before);
}

// ---- Deleting -------------------------------------------------------------------------------

TEST_F(WizardOnSqlite, DeletingAsksFirstAndLaterCaptionsKeepTheirType)
{
    load(kOneTable.arg("<PRIMARYTABLE>Item</PRIMARYTABLE>"
                       "<JOIN TYPE=\"9\" LEFTFIELD=\"Item.DepartmentID\" RIGHTFIELD=\"Department.ID\">Department</JOIN>"
                       "<FILTER>Item.WebItem = 1</FILTER><FILTER TYPE=\"OR\">Item.ID = 2</FILTER>"));
    struct Case {
        const char* what;
        // A pointer to the delete method lets joins and filters go through the same steps.
        bool (TableWizard::*remove)(int);
        const char* question;
    };
    for (const Case& c : {Case{"join", &TableWizard::DeleteJoin,
                               "Delete Selected Join - this operation is irreversible - are you sure you want to do "
                               "this?"},
                          Case{"filter", &TableWizard::DeleteFilter,
                               "Delete Selected Filter - this operation is irreversible - are you sure you want to do "
                               "this?"}}) {
        SCOPED_TRACE(c.what);
        const qsizetype joins = wizard->joins().size();
        const qsizetype filters = wizard->filters().size();
        world->prompts.questions.clear();
        // One reply is used up by each question, so it is queued again before each delete that
        // asks.
        world->prompts.replies = {PromptAnswer::No};
        // A smart pointer has no ->* operator, so the call goes through the raw pointer.
        EXPECT_FALSE((wizard.get()->*c.remove)(0));
        // Adding the two counts lets one check serve both kinds of entry.
        EXPECT_EQ(wizard->joins().size() + wizard->filters().size(), joins + filters);
        world->prompts.replies = {PromptAnswer::Yes};
        EXPECT_TRUE((wizard.get()->*c.remove)(0));
        EXPECT_EQ(wizard->joins().size() + wizard->filters().size(), joins + filters - 1);
        EXPECT_FALSE((wizard.get()->*c.remove)(5)) << "no such entry";
        // One question for the No and one for the Yes. The index 5 must be refused before anything
        // is asked, or there would be three.
        ASSERT_EQ(world->prompts.questions.size(), 2);
        EXPECT_EQ(world->prompts.questions.at(1).caption, QStringLiteral("Confirm Delete"));
        EXPECT_EQ(world->prompts.questions.at(1).text, QString::fromUtf8(c.question));
    }
    ASSERT_EQ(wizard->filters().size(), 1);
    // The filter is now the first one, and its OR is still kept in the caption and in the XML.
    // Only the query leaves it out, since nothing stands before it to be combined with.
    EXPECT_EQ(wizard->filters().first().caption, QStringLiteral("OR Item.ID = 2"));
    EXPECT_EQ(wizard->testQuery(kJoins | kFilters).value_or("<none>").toStdString(),
              "SELECT  * FROM [Item] WHERE (Item.ID = 2)  LIMIT 1");
    wizard->finish();
    EXPECT_EQ(test::xmlText(tableOf(document).firstChildElement("DEFINITION")).toStdString(),
              "<DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE><FILTER TYPE=\"OR\">Item.ID = 2</FILTER></DEFINITION>");
}

// ---- Filters --------------------------------------------------------------------------------

TEST_F(WizardOnSqlite, AFilterIsKeptOnlyWhenItRuns)
{
    load(kOneTable.arg("<PRIMARYTABLE>Item</PRIMARYTABLE><FILTER>Item.ID = 1</FILTER>"));
    struct Case {
        const char* name;
        const char* text;
        QList<PromptAnswer> replies;
        bool kept;
        const char* error;  // the start of the message shown
    };
    // A filter that runs but finds nothing is a matter for the user, so "Item.ID = 99" is kept or
    // refused by the reply, with no error either way. SQL the database rejects and a blank text
    // are refused with an error and no question.
    const std::vector<Case> cases{
        {"rows", "Item.WebItem = 1", {}, true, ""},
        {"no rows, the user goes on", "Item.ID = 99", {PromptAnswer::Yes}, true, ""},
        {"no rows, the user stops", "Item.ID = 99", {PromptAnswer::No}, false, ""},
        {"not SQL", "this is not sql", {}, false, "Validation Error: "},
        {"unknown column", "Item.Nothing = 1", {}, false, "Validation Error: "},
        {"blank", "   ", {}, false, "Validation Error: The filter is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages from the case before would otherwise be counted in errors().
        world->prompts.shown.clear();
        world->prompts.replies = c.replies;
        // Each case opens a new dialog on the stored filter. Finding "Item.ID = 1" there again
        // shows that the case before changed nothing, even if it validated.
        FilterProperties filter(*wizard, 0);
        EXPECT_EQ(filter.text(), QStringLiteral("Item.ID = 1"));
        // The stored filter has no TYPE, and the dialog shows that as AND.
        EXPECT_EQ(filter.filterType(), QStringLiteral("AND"));
        filter.setText(QString::fromUtf8(c.text));
        filter.setFilterType(QStringLiteral("OR"));
        EXPECT_EQ(filter.btnValidateFilterClick(), c.kept);
        if (*c.error) {
            ASSERT_EQ(world->errors().size(), 1);
            EXPECT_TRUE(world->errors().first().startsWith(QString::fromUtf8(c.error)))
                << world->errors().first().toStdString();
            // The heading alone takes 18 characters, so something has to follow it.
            EXPECT_GT(world->errors().first().size(), 20) << "the database's words";
        } else {
            EXPECT_EQ(world->errors(), QStringList());
        }
    }
    EXPECT_EQ(wizard->filters().first().text, QStringLiteral("Item.ID = 1")) << "validation alone keeps nothing";
}

// ---- Joins ----------------------------------------------------------------------------------

// A department table whose name and column hold quotes (SQLite takes no doubled "]" inside
// brackets; the quoting of that is shown on the dialects that do).
const char* const kDepartmentName = "Dep'\"t";
// The field as the right list offers it when no alias is used: table and column each in brackets,
// the quotes in the name unchanged.
const char* const kDepartmentId = "[Dep'\"t].[ID]";
const QString kDepartment = QString::fromUtf8(kDepartmentName);

// Adds a table whose names hold quotes to the database, and loads a definition with a primary
// table and no joins, so every test starts with an empty join list.
class JoinOnSqlite : public WizardOnSqlite {
protected:
    void SetUp() override
    {
        WizardOnSqlite::SetUp();
        run(QStringLiteral("CREATE TABLE [Dep'\"t] (ID integer, [O'Name] varchar(20))"));
        run(QStringLiteral("INSERT INTO [Dep'\"t] (ID, [O'Name]) VALUES (1, 'Fruit')"));
        // The list of tables is read again after the CREATE and before load(), so that the join
        // dialogs can offer the new table.
        world->dao.reloadTables();
        load(kOneTable.arg("<PRIMARYTABLE>Item</PRIMARYTABLE>"));
    }
};

TEST_F(JoinOnSqlite, FieldListsQuoteEveryNameAndTheRightListUsesTheAlias)
{
    JoinProperties join(*wizard, -1);
    EXPECT_EQ(join.joinedTables(), QStringList{"Item"});
    pick(join.tableName(), kDepartment);
    join.setUseAlias(true);
    // The blanks around the alias are trimmed: the lists and the stored join below use d'x.
    join.setAliasText(QStringLiteral(" d'x "));
    ASSERT_TRUE(join.cmbTableNameChange());
    const QStringList items{"[Item].[Code]", "[Item].[DepartmentID]", "[Item].[Description]", "[Item].[ID]",
                            "[Item].[WebItem]"};
    EXPECT_EQ(join.leftField().items(), items);
    // The right list begins with the fields of the table being joined, under its alias, followed
    // by those of the tables already in the query. The left list has only the latter.
    EXPECT_EQ(join.rightField().items(), (QStringList{"[d'x].[ID]", "[d'x].[O'Name]"} + items));

    pick(join.leftField(), QStringLiteral("[Item].[DepartmentID]"));
    pick(join.rightField(), QStringLiteral("[d'x].[ID]"));
    ASSERT_TRUE(join.btnValidateJoinClick()) << world->errors().join("\n").toStdString();
    join.apply();
    ASSERT_EQ(wizard->joins().size(), 1);
    // No join type was set, and a new join then comes out as a full outer join. The caption of an
    // applied join has "as" before the alias, unlike the captions of loaded joins.
    EXPECT_EQ(wizard->joins().first().caption,
              QStringLiteral("FULL OUTER JOIN [Dep'\"t] as [d'x] ON [Item].[DepartmentID] = [d'x].[ID] "));
    EXPECT_EQ(wizard->joins().first().alias, QStringLiteral("d'x"));
}

// Changing the table refills the lists, and a field chosen earlier should survive that if it still
// exists. Case, surrounding blanks and missing brackets do not matter: " item.DepartmentID " finds
// [Item].[DepartmentID], and "description" is found by its column name alone.
TEST_F(JoinOnSqlite, ARefilledListSelectsTheFieldChosenBefore)
{
    struct Case {
        const char* remembered;
        const char* selected;  // empty for none
    };
    for (const Case& c : {Case{"[ITEM].[departmentid]", "[Item].[DepartmentID]"},
                          Case{" item.DepartmentID ", "[Item].[DepartmentID]"},
                          Case{"description", "[Item].[Description]"},
                          Case{"Item.Nothing", ""}}) {
        SCOPED_TRACE(c.remembered);
        JoinProperties join(*wizard, -1);
        pick(join.tableName(), kDepartment);
        // Stands for the earlier choice; it has to be set before the refill, which looks it up in
        // the new list.
        join.leftField().setText(QString::fromUtf8(c.remembered));
        ASSERT_TRUE(join.cmbTableNameChange());
        EXPECT_EQ(join.leftField().text().toStdString(), c.selected);
        // The text and the selection must agree: a field that is no longer there leaves no entry
        // selected as well as an empty text.
        EXPECT_EQ(join.leftField().selected() >= 0, *c.selected != 0);
    }
}

TEST_F(JoinOnSqlite, AnIncompleteJoinIsRefusedWithItsReason)
{
    struct Case {
        const char* name;
        const char* table;
        const char* left;  // picked; typed when it is not listed; nullptr for nothing
        const char* right;
        const char* message;
    };
    // Each case lacks just one thing, except the first, where the missing table is reported ahead
    // of the missing fields. A single typed character such as "x" counts as no field at all.
    const std::vector<Case> cases{
        {"no table", "", nullptr, nullptr, "You must specify a source table name"},
        {"no left field", kDepartmentName, nullptr, kDepartmentId, "The left field you have specified is invalid"},
        {"one typed character", kDepartmentName, "x", kDepartmentId, "The left field you have specified is invalid"},
        {"no right field", kDepartmentName, "[Item].[ID]", nullptr, "The right field you have specified is invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world->prompts.shown.clear();
        JoinProperties join(*wizard, -1);
        if (*c.table)
            pick(join.tableName(), QString::fromUtf8(c.table));
        // Succeeds even without a table, so the missing name is reported only by the validation
        // click.
        ASSERT_TRUE(join.cmbTableNameChange());
        // Allowing unlisted text imitates typing: "x" is added to the list, while a listed field
        // is simply selected.
        if (c.left)
            cmbSetItemIndex(join.leftField(), QString::fromUtf8(c.left), true);
        if (c.right)
            cmbSetItemIndex(join.rightField(), QString::fromUtf8(c.right), true);
        EXPECT_FALSE(join.btnValidateJoinClick());
        // Comparing the whole list makes sure that only the first problem found is shown.
        EXPECT_EQ(world->errors(), QStringList{QStringLiteral("Error in JOIN Statement: The following error "
                                                              "occured:\n\n")
                                               + QString::fromUtf8(c.message)});
    }
    EXPECT_TRUE(wizard->joins().isEmpty());
}

TEST_F(JoinOnSqlite, ATypedJoinFieldThatIsNotSqlShowsTheDatabasesWords)
{
    JoinProperties join(*wizard, -1);
    pick(join.tableName(), kDepartment);
    ASSERT_TRUE(join.cmbTableNameChange());
    // Long enough to pass as a field, so the text gets into the test query, where the closing
    // parenthesis without a partner makes it invalid SQL.
    cmbSetItemIndex(join.leftField(), QStringLiteral("Item.ID ) ; DROP TABLE Item; --"), true);
    pick(join.rightField(), QString::fromUtf8(kDepartmentId));
    EXPECT_FALSE(join.btnValidateJoinClick());
    ASSERT_EQ(world->errors().size(), 1);
    EXPECT_TRUE(world->errors().first().startsWith("Validation Error: ")) << world->errors().first().toStdString();
    EXPECT_TRUE(wizard->joins().isEmpty());
    EXPECT_TRUE(world->dao.tableExists(QStringLiteral("Item")));
    // All five rows are still there, so the part after the semicolon had no effect.
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM Item")), QStringList{"5"});
}

TEST_F(WizardOnSqlite, EditingAJoinKeepsItsFieldsAndUncheckingTheAliasDropsIt)
{
    // The stored alias makes the right field wrong; without it the join runs.
    load(kOneTable.arg("<PRIMARYTABLE>Item</PRIMARYTABLE>"
                       "<JOIN TYPE=\"9\" ALIAS=\"d\" LEFTFIELD=\"Item.DepartmentID\" RIGHTFIELD=\"Department.ID\" "
                       "EXPRESSION=\"AND 1 = 1\">Department</JOIN>"
                       "<JOIN TYPE=\"1\" LEFTFIELD=\"Item.ID\" RIGHTFIELD=\"Other.ID\">Department</JOIN>"));
    // Opens the first of the two stored joins; the fields below show what the dialog takes over
    // from the XML.
    JoinProperties join(*wizard, 0);
    EXPECT_EQ(join.joinType(), 9);
    EXPECT_EQ(join.tableName().text(), QStringLiteral("Department"));
    EXPECT_TRUE(join.useAlias());
    EXPECT_EQ(join.aliasText(), QStringLiteral("d"));
    // The join being edited and the one after it are not counted, which leaves the primary table.
    EXPECT_EQ(join.joinedTables(), QStringList{"Item"});
    EXPECT_EQ(join.leftField().text(), QStringLiteral("Item.DepartmentID")) << "kept as stored";
    // The stored field has no brackets and so is not among the listed entries; the list must be
    // editable to hold it. A refilled list for a new join would replace it with the bracketed
    // form.
    EXPECT_TRUE(join.leftField().editable());
    EXPECT_EQ(join.rightField().text(), QStringLiteral("Department.ID"));
    EXPECT_FALSE(join.btnValidateJoinClick()) << "the alias hides Department";

    world->prompts.shown.clear();
    join.setUseAlias(false);
    // Clearing the check box keeps the typed alias in the dialog, but it is left out of the join:
    // the XML at the end has no ALIAS.
    EXPECT_EQ(join.aliasText(), QStringLiteral("d"));
    // The second join is wrong, and the test of the first one still includes it.
    EXPECT_FALSE(join.btnValidateJoinClick());
    ASSERT_EQ(world->prompts.replies.size(), 0);
    world->prompts.replies = {PromptAnswer::Yes};
    // The deleted join stands after the one being edited, so the open dialog's index 0 still
    // points to the right entry.
    ASSERT_TRUE(wizard->DeleteJoin(1));
    world->prompts.shown.clear();
    // With the second join gone the test query holds only the edited one, and Department.ID is
    // valid again without the alias.
    ASSERT_TRUE(join.btnValidateJoinClick()) << world->errors().join("\n").toStdString();
    join.apply();
    wizard->finish();
    // EXPRESSION was never touched in the dialog and must still come through the edit unchanged.
    EXPECT_EQ(test::xmlText(tableOf(document).firstChildElement("DEFINITION")).toStdString(),
              "<DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE><JOIN EXPRESSION=\"AND 1 = 1\" "
              "LEFTFIELD=\"Item.DepartmentID\" RIGHTFIELD=\"Department.ID\" TYPE=\"9\">Department</JOIN></DEFINITION>");
}

// Runs each TEST_P of this fixture once for each back end, under names such as
// Backends/WizardOnBothBackends.ALostConnectionIsReportedAndNothingIsWritten/MariaDB.
INSTANTIATE_TEST_SUITE_P(Backends, WizardOnBothBackends,
                         ::testing::Values(test::PosBackend::SQLite, test::PosBackend::MariaDB), backendName);

}  // namespace
}  // namespace qmx

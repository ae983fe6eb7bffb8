/*
 * Checks how the commands in a table's definition are run against SQLite: which ones run, in what
 * order, what is logged and what is counted. Small helpers build COMMAND elements whose SQL
 * inserts a marker, the fixture places them in the Item definition, and the rows left in Ran show
 * what was executed. One parameterised test walks a table of cases, while two plain tests on the
 * same fixture call the command runner directly. SetUp creates both tables anew for each test, and
 * a test that asks the world for the Item table has to load its definition first.
 */
#include "cache_world.h"

#include "dao/connection_session.h"
#include "platform/db/connection.h"

#include <gtest/gtest.h>

namespace qmx {
namespace {

using test::CacheWorld;

// A command that records its value in the Ran table.
QString ran(const QString& value)
{
    // The value goes between single quotes as it is, so one that holds a quote would end the
    // literal early.
    return QStringLiteral("INSERT INTO Ran (v) VALUES ('%1')").arg(value);
}

QString command(const QString& attributes, const QString& text)
{
    // The SQL is escaped because it becomes XML text, where a bare < or & would break the parse;
    // the attributes go in raw and must already be well formed. Both are filled in one pass, so a
    // percent sign followed by a digit in either is not taken for a placeholder.
    return QStringLiteral("<COMMAND %1>%2</COMMAND>").arg(attributes, text.toHtmlEscaped());
}

struct CommandCase {
    const char* name;
    QString commands;     // COMMAND elements of the Item table
    QString type;         // the type asked for
    QStringList ran;      // values recorded, in order
    QStringList debug;    // each starts a debug line
    QStringList red;      // each starts one red line, and there are no others
    // Skipped and failed commands count too: IfExistsSkipsWhenTheTableIsMissing records no value
    // but expects 1.
    int count;            // commands of the type
};

// GoogleTest finds this by argument-dependent lookup and shows the case name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const CommandCase& c, std::ostream* os)
{
    *os << c.name;
}

// The Item table of a SQLite POS database, and the Ran table the commands write to.
class TableCommandsOnSqlite : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::openPosDatabase(connection, test::PosBackend::SQLite);
        // Item stays empty; it is there so that the IFEXISTS and IFNOTEXISTS conditions have a
        // table to find.
        session.execute(QStringLiteral("CREATE TABLE Item (ID integer)"), {});
        session.execute(QStringLiteral("CREATE TABLE Ran (v varchar(50))"), {});
        world = std::make_unique<CacheWorld>(session);
    }
    void TearDown() override
    {
        // The world was built on the session, so it goes before the connection under that session
        // is closed.
        world.reset();
        connection.close();
    }

    void loadItem(const QString& commands)
    {
        // The store property supplies the text for the token case, where %QMX:PROPERTY/store%
        // becomes Main Street.
        world->loadTables(QStringLiteral("<PROPERTIES><PROPERTY NAME=\"store\">Main Street</PROPERTY></PROPERTIES>"
                                         "<TABLE NAME=\"Item\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE>")
                          + commands + QStringLiteral("</DEFINITION></TABLE>"));
    }

    QStringList ranValues()
    {
        // SQLite numbers the rows as they are inserted, so ordering by rowid gives the order in
        // which the commands ran.
        const SqlRows rows = session.open(QStringLiteral("SELECT v FROM Ran ORDER BY rowid"), {});
        QStringList values;
        for (qsizetype i = 0; i < rows.size(); ++i)
            values.append(rows.field(i, QStringLiteral("v")).asString());
        return values;
    }

    static bool startsOne(const QStringList& lines, const QString& prefix)
    {
        for (const QString& line : lines) {
            if (line.startsWith(prefix))
                return true;
        }
        return false;
    }

    // The session is initialised from the connection, so the connection has to be declared first;
    // it is opened only later, in SetUp.
    db::Connection connection;
    ConnectionSession session{connection};
    std::unique_ptr<CacheWorld> world;
};

// The parameter is added here and not in the base fixture, so that the TEST_F tests below can
// share the same tables.
class TableCommandsTest : public TableCommandsOnSqlite, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(TableCommandsTest, RunsTheCommandsOfTheTypeAsTheirConditionsSay)
{
    const CommandCase& c = GetParam();
    loadItem(c.commands);
    // Every call is kept, not just the last amount, so the comparison with a one-element list also
    // proves that the total was set exactly once.
    QList<int> set;
    // Only the sum is checked: two steps of 1 and a single step of 2 both satisfy a count of 2.
    int increments = 0;

    world->commands.ExecuteTableCommands(
        world->table(QStringLiteral("Item")), c.type, [&set](int amount) { set.append(amount); },
        [&increments](int amount) { increments += amount; });

    EXPECT_EQ(ranValues(), c.ran);
    EXPECT_EQ(set, QList<int>{c.count});
    EXPECT_EQ(increments, c.count);
    // Further debug lines are allowed here, unlike the red ones, whose number must match as well.
    for (const QString& line : c.debug)
        EXPECT_TRUE(startsOne(world->debugLines, line))
            << line.toStdString() << "\nin:\n" << world->debugLines.join('\n').toStdString();
    const QStringList red = world->lines(LogColor::Red);
    EXPECT_EQ(red.size(), c.red.size()) << red.join('\n').toStdString();
    for (const QString& line : c.red)
        EXPECT_TRUE(startsOne(red, line)) << line.toStdString();
}

// Both are only the start of a line, as the text after them varies. The double space after
// Executed is part of the match.
const QString kFailure = QStringLiteral("Error executing PRE command! -> ");
const QString kSuppressed = QStringLiteral("Executed  PRE-command OK (had errors but that's OK): ");

// With both conditions given, one that holds is enough: Nope with Item fails both and is skipped,
// naming the EXISTS clause. Table names and types match in any case, so asking for "pre" runs a
// and d and counts 2. In the SQL, %s stands for the table name and %% for one percent sign: "%s at
// 100%%" records "Item at 100%", "%%s" records "%s", and the stray percent in "50% off" fails the
// command. Tokens come first, so "%QMX:PROPERTY/store% %s" ends as "Main Street Item". Case names
// become test names and must stay unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, TableCommandsTest,
    ::testing::Values(
        CommandCase{"PlainCommandsRunInOrder",
                    command("TYPE=\"PRE\"", ran("a")) + command("TYPE=\"PRE\"", ran("b")), "PRE", {"a", "b"},
                    {"Executing PRE-command " + ran("a"), "Executed  PRE-command OK "}, {}, 2},
        CommandCase{"IfExistsRunsWhenTheTableExists", command("TYPE=\"PRE\" IFEXISTS=\"item\"", ran("a")), "PRE",
                    {"a"}, {}, {}, 1},
        CommandCase{"IfExistsSkipsWhenTheTableIsMissing", command("TYPE=\"PRE\" IFEXISTS=\"Nope\"", ran("a")), "PRE",
                    {}, {"Skipping Execution of PRE-command " + ran("a") + " due to EXISTS clause"}, {}, 1},
        CommandCase{"IfNotExistsRunsWhenTheTableIsMissing", command("TYPE=\"PRE\" IFNOTEXISTS=\"Nope\"", ran("a")),
                    "PRE", {"a"}, {}, {}, 1},
        CommandCase{"IfNotExistsSkipsWhenTheTableExists", command("TYPE=\"PRE\" IFNOTEXISTS=\"Item\"", ran("a")),
                    "PRE", {}, {"Skipping Execution of PRE-command " + ran("a") + " due to NOT EXISTS clause"}, {}, 1},
        CommandCase{"BothRunWhenTheFirstExists",
                    command("TYPE=\"PRE\" IFEXISTS=\"Item\" IFNOTEXISTS=\"Item\"", ran("a")), "PRE", {"a"}, {}, {}, 1},
        CommandCase{"BothRunWhenTheSecondIsMissing",
                    command("TYPE=\"PRE\" IFEXISTS=\"Nope\" IFNOTEXISTS=\"Nope\"", ran("a")), "PRE", {"a"}, {}, {}, 1},
        CommandCase{"BothSkippedNameTheExistsClause",
                    command("TYPE=\"PRE\" IFEXISTS=\"Nope\" IFNOTEXISTS=\"Item\"", ran("a")), "PRE", {},
                    {"Skipping Execution of PRE-command " + ran("a") + " due to EXISTS clause"}, {}, 1},
        CommandCase{"ATableCreatedByACommandIsSeenByTheNext",
                    command("TYPE=\"PRE\" IFNOTEXISTS=\"Extra\"", "CREATE TABLE Extra (x integer)")
                        + command("TYPE=\"PRE\" IFEXISTS=\"Extra\"", ran("a")),
                    "PRE", {"a"}, {}, {}, 2},
        CommandCase{"AFailingCommandIsLoggedAndTheNextRuns",
                    command("TYPE=\"PRE\"", "INSERT INTO Missing VALUES (1)") + command("TYPE=\"PRE\"", ran("b")),
                    "PRE", {"b"}, {}, {kFailure}, 2},
        CommandCase{"SuppressedErrorsGoToTheDebugLog",
                    command("TYPE=\"PRE\" SUPPRESSERRORS=\"true\"", "INSERT INTO Missing VALUES (1)")
                        + command("TYPE=\"PRE\"", ran("b")),
                    "PRE", {"b"}, {kSuppressed}, {}, 2},
        CommandCase{"TheMisspelledAttributeSuppressesErrorsToo",
                    command("TYPE=\"PRE\" SUPRESSERRORS=\"TRUE\"", "INSERT INTO Missing VALUES (1)"), "PRE", {},
                    {kSuppressed}, {}, 1},
        CommandCase{"TheMisspelledAttributeDecidesOverTheOther",
                    command("TYPE=\"PRE\" SUPRESSERRORS=\"FALSE\" SUPPRESSERRORS=\"TRUE\"",
                            "INSERT INTO Missing VALUES (1)"),
                    "PRE", {}, {}, {kFailure}, 1},
        CommandCase{"TheTableNameAndAPercentSign", command("TYPE=\"PRE\"", ran("%s at 100%%")), "PRE",
                    {"Item at 100%"}, {}, {}, 1},
        CommandCase{"AnEscapedPercentIsNoPlaceholder", command("TYPE=\"PRE\"", ran("%%s")), "PRE", {"%s"}, {}, {},
                    1},
        CommandCase{"ALonePercentFailsTheCommand",
                    command("TYPE=\"PRE\"", ran("50% off")) + command("TYPE=\"PRE\"", ran("b")), "PRE", {"b"}, {},
                    {kFailure}, 2},
        CommandCase{"ATrailingPercentFailsTheCommand", command("TYPE=\"PRE\"", "DELETE FROM Ran %"), "PRE", {}, {},
                    {kFailure}, 1},
        CommandCase{"ALonePercentWithSuppressedErrors",
                    command("TYPE=\"PRE\" SUPPRESSERRORS=\"TRUE\"", ran("50% off")), "PRE", {}, {kSuppressed}, {}, 1},
        CommandCase{"OtherTypesNeitherRunNorCount",
                    command("TYPE=\"PRE\"", ran("a")) + command("TYPE=\"POST\"", ran("b")) + command("", ran("c"))
                        + command("TYPE=\"pre\"", ran("d")),
                    "pre", {"a", "d"}, {}, {}, 2},
        CommandCase{"TokensAreExpandedBeforeTheTableName",
                    command("TYPE=\"POST\"", ran("%QMX:PROPERTY/store% %s")), "POST", {"Main Street Item"},
                    {"Executing POST-command " + ran("Main Street Item")}, {}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TableCommandsOnSqlite, WithoutCallbacksTheCommandsStillRun)
{
    loadItem(command("TYPE=\"POST\"", ran("a")));
    // Both callbacks are left out, so the recorded row is the only sign that the command ran.
    world->commands.ExecuteTableCommands(world->table(QStringLiteral("Item")), QStringLiteral("POST"));
    EXPECT_EQ(ranValues(), QStringList{"a"});
}

TEST_F(TableCommandsOnSqlite, DoCommandReportsWhetherTheStatementRan)
{
    EXPECT_TRUE(world->commands.DoCommand(ran("a"), true));
    // The table Missing does not exist, so the statement fails; the failure has to come back as
    // false and not as an exception, which would end the test here.
    EXPECT_FALSE(world->commands.DoCommand(QStringLiteral("INSERT INTO Missing VALUES (1)"), true));
    EXPECT_EQ(ranValues(), QStringList{"a"});
    // The log is searched for the table's name only, so the wording of the database's message does
    // not matter.
    EXPECT_FALSE(world->debugLog.messages().filter(QStringLiteral("Missing")).isEmpty());
}

}  // namespace
}  // namespace qmx

// The table command builder on a real SQLite POS database: reading and writing the COMMAND
// elements, editing the list, the test runs with their result lines, and the commands it saves
// run by the synchronisation's table commands.
#include "ui/command_builder.h"

#include "ui/frm_cmd_builder.h"

#include "cache_world.h"
#include "common/xml_helpers.h"
#include "config/table_document.h"
#include "dao/connection_session.h"
#include "foundation/log_types.h"
#include "platform/db/connection.h"
#include "support/recording_prompts.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace qmx {
namespace {

// The value that %QMX:PROPERTY/store% expands to in the test runs.
const QString kProperties = QStringLiteral("<PROPERTIES><PROPERTY NAME=\"store\">Main Street</PROPERTY></PROPERTIES>");

// The commands go between two other elements, so a save that disturbs a neighbour on either side
// can be noticed.
QString itemTable(const QString& commands)
{
    return QStringLiteral("<TABLE NAME=\"Item\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE>") + commands
           + QStringLiteral("<PRIMARYKEY>id</PRIMARYKEY></DEFINITION></TABLE>");
}

// The attributes of an element as "NAME=value" in name order, and its text.
QString describe(const QDomElement& element)
{
    QStringList parts;
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.count(); ++i)
        parts.append(attributes.item(i).nodeName() + u'=' + attributes.item(i).nodeValue());
    // QDomNamedNodeMap promises no order, so the parts are sorted to make the text comparable. An
    // element with both conditions' neighbours thus reads, for example, "IFEXISTS=Here TYPE=PRE :
    // x".
    parts.sort();
    return parts.join(u' ') + QStringLiteral(" : ") + element.text();
}

class CommandBuilderTest : public ::testing::Test {
protected:
    // Item and Ran are the tables present at the start. Names such as Missing, Nope and Extra
    // count on being absent.
    void SetUp() override
    {
        test::openPosDatabase(connection, test::PosBackend::SQLite);
        session.execute(QStringLiteral("CREATE TABLE Item (ID integer)"), {});
        session.execute(QStringLiteral("CREATE TABLE Ran (v varchar(50))"), {});
        world = std::make_unique<test::CacheWorld>(session);
    }
    // Torn down against the order of use: the builder works on the world's document and data
    // access, and the world works through the session on the connection.
    void TearDown() override
    {
        builder.reset();
        world.reset();
        connection.close();
    }

    // Loads the table and shows the builder on it. The returned reference is to the fixture's
    // builder, so a second call would leave an earlier reference dangling.
    CommandBuilder& open(const QString& commands, const QString& tables = {})
    {
        world->loadTables(kProperties + itemTable(commands) + tables);
        builder = std::make_unique<CommandBuilder>(item(), environment());
        // EXPECT and not ASSERT, because googletest's fatal assertions can only be used in
        // functions that return void.
        EXPECT_TRUE(builder->FormShow());
        return *builder;
    }
    CommandBuilderEnvironment environment()
    {
        // Each look at the clock takes the next entry of times. Once the list is empty it reads 0,
        // so a test that sets no times sees a duration of 0.00 seconds.
        return {world->dao, session, prompts, [this] { return times.isEmpty() ? 0 : times.takeFirst(); }};
    }
    QDomElement item() const { return world->table(QStringLiteral("Item")); }
    // Reads the commands from the document, so edits still held by the builder do not show until
    // they are saved.
    QStringList savedCommands() const
    {
        QStringList commands;
        for (QDomElement c = item().firstChildElement(QStringLiteral("DEFINITION")).firstChildElement(QStringLiteral("COMMAND"));
             !c.isNull(); c = c.nextSiblingElement(QStringLiteral("COMMAND")))
            commands.append(describe(c));
        return commands;
    }
    // The counterpart of savedCommands(): the builder's own list, including unsaved edits.
    QStringList texts() const
    {
        QStringList list;
        for (const BuilderCommand& command : builder->commands())
            list.append(command.text);
        return list;
    }
    QStringList ranValues()
    {
        // In SQLite, rowid follows the order of insertion here, so the list shows the order in
        // which the commands ran.
        const SqlRows rows = session.open(QStringLiteral("SELECT v FROM Ran ORDER BY rowid"), {});
        QStringList values;
        for (qsizetype i = 0; i < rows.size(); ++i)
            values.append(rows.field(i, QStringLiteral("v")).asString());
        return values;
    }

    // Members are built in this order and destroyed in reverse; the session is constructed on the
    // connection and so has to follow it.
    db::Connection connection;
    ConnectionSession session{connection};
    std::unique_ptr<test::CacheWorld> world;
    test::RecordingPrompts prompts;
    // What the clock reads at each look, in order.
    QList<qint64> times;
    std::unique_ptr<CommandBuilder> builder;
};

// How a stored COMMAND is shown, and what Update writes for it (after the edit, when there is one).
struct ReadWriteCase {
    const char* name;
    QString command;
    // Position in the list of types: 0 is PRE, 1 is POST, 2 is DISABLED, and -1 marks a stored
    // type that is none of these.
    int type;
    CommandExistence existence;
    QString tableName;
    bool ignoreErrors;
    // May be empty, in which case the command is saved back without an edit.
    std::function<void(CommandBuilder&)> edit;
    // In the form describe() gives: sorted attributes, " : ", then the text.
    QString written;
};

void PrintTo(const ReadWriteCase& c, std::ostream* os)
{
    *os << c.name;
}

class CommandReadWriteTest : public CommandBuilderTest, public ::testing::WithParamInterface<ReadWriteCase> {};

// Saving is expected to normalise a command even when nothing was edited, so the written form can
// differ from the stored one while commandsChanged() stays false.
TEST_P(CommandReadWriteTest, ShowsTheStoredCommandAndWritesItBack)
{
    const ReadWriteCase& c = GetParam();
    CommandBuilder& b = open(c.command);
    ASSERT_EQ(b.commands().size(), 1);
    // A reference into the builder's list, so all checks on it come before the edit below.
    const BuilderCommand& shown = b.commands().first();
    EXPECT_EQ(shown.type, c.type);
    EXPECT_EQ(shown.existence, c.existence);
    EXPECT_EQ(shown.tableName, c.tableName);
    EXPECT_EQ(shown.ignoreErrors, c.ignoreErrors);
    EXPECT_FALSE(b.commandsChanged());
    // Calling an empty std::function would throw, hence the test first.
    if (c.edit) {
        c.edit(b);
        EXPECT_TRUE(b.commandsChanged());
    }

    b.btnSaveClick();
    EXPECT_EQ(savedCommands(), QStringList{c.written});
    EXPECT_FALSE(b.commandsChanged());
}

// A missing type reads as PRE and is then written out, and outer blanks of the text are dropped.
// Of two conditions, IFEXISTS wins. The misspelled SUPRESSERRORS outranks the other spelling in
// both directions, and "do not ignore" is written by leaving the attribute out.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandReadWriteTest,
    ::testing::Values(
        ReadWriteCase{"NoTypeIsPre", "<COMMAND>  DELETE FROM Ran  </COMMAND>", 0, CommandExistence::Always, "",
                      false, {}, "TYPE=PRE : DELETE FROM Ran"},
        ReadWriteCase{"TypeInAnyCase", "<COMMAND TYPE=\"post\">x</COMMAND>", 1, CommandExistence::Always, "", false,
                      {}, "TYPE=POST : x"},
        ReadWriteCase{"AnUnknownTypeIsKeptAsStored", "<COMMAND TYPE=\"Later\">x</COMMAND>", -1,
                      CommandExistence::Always, "", false, {}, "TYPE=Later : x"},
        ReadWriteCase{"BothExistenceAttributesKeepOnlyIfExists",
                      "<COMMAND TYPE=\"PRE\" IFNOTEXISTS=\"Gone\" IFEXISTS=\"Here\">x</COMMAND>", 0,
                      CommandExistence::IfTableExists, "Here", false, {}, "IFEXISTS=Here TYPE=PRE : x"},
        ReadWriteCase{"IfNotExists", "<COMMAND TYPE=\"PRE\" IFNOTEXISTS=\"Gone\">x</COMMAND>", 0,
                      CommandExistence::IfTableMissing, "Gone", false, {}, "IFNOTEXISTS=Gone TYPE=PRE : x"},
        ReadWriteCase{"TheMisspelledAttributeDecidesAndOnlyTheOtherIsWritten",
                      "<COMMAND TYPE=\"PRE\" SUPRESSERRORS=\"TRUE\" SUPPRESSERRORS=\"FALSE\">x</COMMAND>", 0,
                      CommandExistence::Always, "", true, {}, "SUPPRESSERRORS=TRUE TYPE=PRE : x"},
        ReadWriteCase{"AFalseMisspelledAttributeDecidesToo",
                      "<COMMAND TYPE=\"PRE\" SUPRESSERRORS=\"FALSE\" SUPPRESSERRORS=\"TRUE\">x</COMMAND>", 0,
                      CommandExistence::Always, "", false, {}, "TYPE=PRE : x"},
        ReadWriteCase{"AHiddenTableNameIsNotSavedWithAlways", "<COMMAND TYPE=\"PRE\" IFEXISTS=\"Here\">x</COMMAND>", 0,
                      CommandExistence::IfTableExists, "Here",
                      false, [](CommandBuilder& b) { b.setExistence(0, CommandExistence::Always); }, "TYPE=PRE : x"},
        ReadWriteCase{"ABlankTableNameIsNotSaved", "<COMMAND TYPE=\"PRE\">x</COMMAND>", 0, CommandExistence::Always,
                      "", false,
                      [](CommandBuilder& b) {
                          b.setExistence(0, CommandExistence::IfTableMissing);
                          // Blanks alone count as no name, so the chosen condition is dropped on
                          // saving and the command is written as unconditional.
                          b.setTableName(0, QStringLiteral("   "));
                      },
                      "TYPE=PRE : x"},
        ReadWriteCase{"EveryChoiceEdited", "<COMMAND>x</COMMAND>", 0, CommandExistence::Always, "", false,
                      [](CommandBuilder& b) {
                          b.setText(0, QStringLiteral("UPDATE \"Odd \"\"Name\"\" [x]\" SET v = 'it''s'"));
                          // Index 2 is written as DISABLED.
                          b.setType(0, 2);
                          b.setExistence(0, CommandExistence::IfTableMissing);
                          // The outer blanks are trimmed on saving, while the quotes and brackets
                          // are stored as typed. Quoting the name for SQL is not the job of the
                          // stored attribute.
                          b.setTableName(0, QStringLiteral(" Odd \"Name\" [x] "));
                          b.setIgnoreErrors(0, true);
                      },
                      "IFNOTEXISTS=Odd \"Name\" [x] SUPPRESSERRORS=TRUE TYPE=DISABLED : "
                      "UPDATE \"Odd \"\"Name\"\" [x]\" SET v = 'it''s'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandBuilderTest, UpdateReplacesEveryCommandAndKeepsTheRestOfTheDefinition)
{
    CommandBuilder& b = open(QStringLiteral("<COMMAND>a</COMMAND><COMMAND>b</COMMAND>"));
    b.Del1Click(0);  // the question is answered No
    // Set after the first click, which found no scripted reply. The two entries serve the next two
    // questions.
    prompts.replies = {PromptAnswer::Yes, PromptAnswer::Yes};
    b.Del1Click(0);
    // Index 0 again: with the first command gone, the second has moved up into its place.
    b.Del1Click(0);
    EXPECT_TRUE(b.commands().isEmpty());
    // One refused and two confirmed deletions make three questions; fatal because the entries are
    // indexed next.
    ASSERT_EQ(prompts.questions.size(), 3);
    EXPECT_EQ(prompts.questions[0].caption, QStringLiteral("Confirm Delete"));
    EXPECT_EQ(prompts.questions[0].text, QStringLiteral("Are you sure you wish to delete this command?"));

    b.btnSaveClick();
    EXPECT_TRUE(savedCommands().isEmpty());
    const QDomElement definition = item().firstChildElement(QStringLiteral("DEFINITION"));
    EXPECT_EQ(definition.firstChildElement(QStringLiteral("PRIMARYTABLE")).text(), QStringLiteral("Item"));
    EXPECT_EQ(definition.firstChildElement(QStringLiteral("PRIMARYKEY")).text(), QStringLiteral("id"));
}

// An EDITION element has no DEFINITION, so its commands are read from and written to the element
// itself.
TEST_F(CommandBuilderTest, AnEditionsCommandsAreItsOwnChildren)
{
    world->loadTables(itemTable({}));
    // QDomDocument copies share one tree, so the element appended through this copy is part of the
    // world's document.
    QDomDocument document = world->tables.TableXML();
    QDomElement edition = document.createElement(QStringLiteral("EDITION"));
    SetXMLAttribAsString(edition, QStringLiteral("NAME"), QStringLiteral("Lite"));
    document.documentElement().appendChild(edition);
    // Built by hand because open() works on the Item table.
    builder = std::make_unique<CommandBuilder>(edition, environment());
    ASSERT_TRUE(builder->FormShow());
    EXPECT_EQ(builder->caption(), QStringLiteral("Lite Table Command Builder"));
    // The click returns the new command's index, which is passed straight on. No type is chosen,
    // so the saved command shows the default, PRE.
    builder->setText(builder->btnAddCommandClick(), QStringLiteral("a"));
    builder->btnSaveClick();
    EXPECT_EQ(describe(edition.firstChildElement(QStringLiteral("COMMAND"))), QStringLiteral("TYPE=PRE : a"));
}

// Unlike an EDITION, a TABLE has to have a DEFINITION. FormShow returns false after one message,
// and that message is a statement, not a question.
TEST_F(CommandBuilderTest, ATableWithoutDefinitionIsRefused)
{
    world->loadTables(QStringLiteral("<TABLE NAME=\"Bare\"/>"));
    CommandBuilder bare(world->table(QStringLiteral("Bare")), environment());
    EXPECT_FALSE(bare.FormShow());
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("Table definition is missing! Aborting.."));
}

// A sequence of list edits on the commands a, b, c, d and the order they leave.
struct OrderCase {
    const char* name;
    // Also checks the index each edit returns, which is where the command ends up.
    std::function<void(CommandBuilder&)> edits;
    QStringList order;
};

void PrintTo(const OrderCase& c, std::ostream* os)
{
    *os << c.name;
}

class CommandOrderTest : public CommandBuilderTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(CommandOrderTest, EditsTheListInPlace)
{
    CommandBuilder& b = open(QStringLiteral("<COMMAND>a</COMMAND><COMMAND>b</COMMAND><COMMAND>c</COMMAND><COMMAND>d</COMMAND>"));
    GetParam().edits(b);
    EXPECT_EQ(texts(), GetParam().order);
    // Expected for every case, including moves at the ends that leave the order as it was.
    EXPECT_TRUE(b.commandsChanged());
    b.btnSaveClick();
    QStringList saved;
    for (const QString& command : savedCommands())
        saved.append(command.section(QStringLiteral(" : "), 1));
    EXPECT_EQ(saved, GetParam().order) << "Update writes the list's order";
}

// Adding leaves a command with empty text, and that one is saved as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandOrderTest,
    ::testing::Values(
        OrderCase{"AddAtTheBottom", [](CommandBuilder& b) { EXPECT_EQ(b.btnAddCommandClick(), 4); },
                  {"a", "b", "c", "d", ""}},
        OrderCase{"AddBeforeAndAfter",
                  [](CommandBuilder& b) {
                      // x goes in at index 1 and pushes d from 3 to 4, so "after 4" in the next
                      // line puts y behind d.
                      b.setText(b.AddCommandbeforehere1Click(1), QStringLiteral("x"));
                      b.setText(b.AddCommandafterhere1Click(4), QStringLiteral("y"));
                  },
                  {"a", "x", "b", "c", "d", "y"}},
        OrderCase{"MoveUpAndDown",
                  [](CommandBuilder& b) {
                      // Moving index 2 up gives a, c, b, d; moving index 0 down then swaps a with
                      // c and gives c, a, b, d.
                      EXPECT_EQ(b.MoveUp1Click(2), 1);
                      EXPECT_EQ(b.MoveDown1Click(0), 1);
                  },
                  {"c", "a", "b", "d"}},
        OrderCase{"MovesAtTheEndsStay",
                  [](CommandBuilder& b) {
                      EXPECT_EQ(b.MoveUp1Click(0), 0);
                      EXPECT_EQ(b.MoveDown1Click(3), 3);
                  },
                  {"a", "b", "c", "d"}},
        OrderCase{"MoveToTopAndBottom",
                  [](CommandBuilder& b) {
                      // c goes to the top, giving c, a, b, d. Index 1 is then a, which goes to the
                      // bottom and leaves c, b, d, a.
                      EXPECT_EQ(b.MoveToTop1Click(2), 0);
                      EXPECT_EQ(b.MoveToBottom1Click(1), 3);
                  },
                  {"c", "b", "d", "a"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The answer to the close question and what it leaves.
struct CloseCase {
    const char* name;
    PromptAnswer reply;
    CommandBuilder::CloseAnswer answer;
    QStringList saved;
};

void PrintTo(const CloseCase& c, std::ostream* os)
{
    *os << c.name;
}

class CommandCloseTest : public CommandBuilderTest, public ::testing::WithParamInterface<CloseCase> {};

// The edit to "b" is what makes the builder ask. The document is read afterwards, since Yes has to
// save within the close query while No and Cancel must leave "a" stored.
TEST_P(CommandCloseTest, UnsavedEditsAreAskedAbout)
{
    CommandBuilder& b = open(QStringLiteral("<COMMAND TYPE=\"PRE\">a</COMMAND>"));
    b.setText(0, QStringLiteral("b"));
    prompts.replies = {GetParam().reply};
    EXPECT_EQ(b.FormCloseQuery(), GetParam().answer);
    ASSERT_EQ(prompts.questions.size(), 1);
    EXPECT_EQ(prompts.questions[0].caption, QStringLiteral("Save Changes?"));
    EXPECT_EQ(prompts.questions[0].text, QStringLiteral("There are unsaved changes - save them now?"));
    EXPECT_TRUE(prompts.questions[0].withCancel);
    EXPECT_EQ(savedCommands(), GetParam().saved);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandCloseTest,
    ::testing::Values(CloseCase{"Yes", PromptAnswer::Yes, CommandBuilder::CloseAnswer::Saved, {"TYPE=PRE : b"}},
                      CloseCase{"No", PromptAnswer::No, CommandBuilder::CloseAnswer::Close, {"TYPE=PRE : a"}},
                      CloseCase{"Cancel", PromptAnswer::Cancel, CommandBuilder::CloseAnswer::Stay, {"TYPE=PRE : a"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Showing the commands must not count as a change, even though this one lacks the TYPE that a save
// would add.
TEST_F(CommandBuilderTest, WithoutEditsTheBuilderClosesWithoutAsking)
{
    CommandBuilder& b = open(QStringLiteral("<COMMAND>a</COMMAND>"));
    EXPECT_EQ(b.FormCloseQuery(), CommandBuilder::CloseAnswer::Close);
    EXPECT_TRUE(prompts.questions.isEmpty());
}

// One test run: the command, how long the database takes (ms), and what the result line and
// the Ran table show afterwards.
struct RunCase {
    const char* name;
    QString command;
    // The difference between the clock readings before and after the command.
    qint64 tookMs;
    QString result;  // the whole line, or its start when it ends in "..."
    quint32 color;
    // Stays empty both when the command was skipped and when it wrote to another table.
    QStringList ran;
};

void PrintTo(const RunCase& c, std::ostream* os)
{
    *os << c.name;
}

class CommandRunTest : public CommandBuilderTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(CommandRunTest, ShowsTheOutcomeOnTheResultLine)
{
    const RunCase& c = GetParam();
    // Inside a quoted SQL name a doubled quote stands for one, so the table is called Odd "Name"
    // [x], the same name the condition gives after XML unescaping.
    session.execute(QStringLiteral("CREATE TABLE \"Odd \"\"Name\"\" [x]\" (v varchar(50))"), {});
    CommandBuilder& b = open(c.command);
    // Starting at 10,000 and not at 0 shows that the difference is reported and not the second
    // reading: with 700 the line must say 0.70.
    times = {10'000, 10'000 + c.tookMs};
    QList<std::pair<int, bool>> running;
    QObject::connect(&b, &CommandBuilder::running, [&running](int index, bool active) { running.append({index, active}); });

    b.ExecuteCommand(0);

    const CommandResult& result = b.result(0);
    // A result of just "..." leaves an empty start that fits any text, so such a case checks the
    // colour and the Ran table but not the words.
    if (c.result.endsWith(QStringLiteral("...")))
        EXPECT_TRUE(result.text.startsWith(c.result.chopped(3))) << result.text.toStdString();
    else
        EXPECT_EQ(result.text, c.result);
    EXPECT_EQ(result.color, c.color);
    EXPECT_EQ(ranValues(), c.ran);
    // The signal comes as a pair, on and then off, for disabled, skipped and failing commands too,
    // so that whoever shows the activity is not left waiting.
    EXPECT_EQ(running, (QList<std::pair<int, bool>>{{0, true}, {0, false}}));
    EXPECT_FALSE(b.commandsChanged()) << "a test run changes nothing";
}

const QString kInsertA = QStringLiteral("INSERT INTO Ran (v) VALUES ('a')");
// %1 stays open and is filled in per case with the seconds, given to two decimals.
const QString kOneRow = QStringLiteral("All good! Query took %1 seconds with 1 rows affected");

QString command(const QString& attributes, const QString& text)
{
    // The text is escaped here because SQL may contain quotes and angle brackets; attributes must
    // arrive already escaped. Giving both to one arg() call keeps a %2 inside the attributes from
    // being taken for a placeholder.
    return QStringLiteral("<COMMAND %1>%2</COMMAND>").arg(attributes, text.toHtmlEscaped());
}

// 500 ms is still green, 700 ms is purple and 1200 ms is blue. Skipped and disabled commands are
// green, as are ignored errors. A test run leaves %s as written, whereas the table commands of a
// synchronisation put the table's name there; %QMX tokens are expanded in a test run.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandRunTest,
    ::testing::Values(
        RunCase{"Quick", command("TYPE=\"PRE\"", kInsertA), 200, kOneRow.arg("0.20"), LogColor::Green, {"a"}},
        RunCase{"HalfASecondIsStillGreen", command("TYPE=\"PRE\"", kInsertA), 500, kOneRow.arg("0.50"),
                LogColor::Green, {"a"}},
        RunCase{"OverHalfASecondIsPurple", command("TYPE=\"PRE\"", kInsertA), 700, kOneRow.arg("0.70"),
                LogColor::Purple, {"a"}},
        RunCase{"OverASecondIsBlue", command("TYPE=\"PRE\"", kInsertA), 1200, kOneRow.arg("1.20"), LogColor::Blue,
                {"a"}},
        RunCase{"RowsAffected", command("TYPE=\"POST\"", "INSERT INTO Ran (v) SELECT 'x' UNION ALL SELECT 'y'"), 0,
                "All good! Query took 0.00 seconds with 2 rows affected", LogColor::Green, {"x", "y"}},
        RunCase{"Disabled", command("TYPE=\"DISABLED\"", kInsertA), 0, "Command is disabled!", LogColor::Green, {}},
        RunCase{"IfExistsOfAMissingTable", command("IFEXISTS=\"Nope\"", kInsertA), 0,
                "Nope does NOT exist so command skipped", LogColor::Green, {}},
        RunCase{"IfExistsOfAPresentTable", command("IFEXISTS=\"item\"", kInsertA), 0, kOneRow.arg("0.00"),
                LogColor::Green, {"a"}},
        RunCase{"IfNotExistsOfAPresentTable", command("IFNOTEXISTS=\"Item\"", kInsertA), 0,
                "Item does EXIST so command skipped", LogColor::Green, {}},
        RunCase{"IfNotExistsOfAMissingTable", command("IFNOTEXISTS=\"Nope\"", kInsertA), 0, kOneRow.arg("0.00"),
                LogColor::Green, {"a"}},
        RunCase{"ANameWithQuotesAndBrackets", command("IFEXISTS=\"Odd &quot;Name&quot; [x]\"",
                                                        "INSERT INTO \"Odd \"\"Name\"\" [x]\" (v) VALUES ('q')"),
                0, kOneRow.arg("0.00"), LogColor::Green, {}},
        RunCase{"APercentSStaysAsWritten", command("", "INSERT INTO Ran (v) VALUES ('%s at 100%')"), 0,
                kOneRow.arg("0.00"), LogColor::Green, {"%s at 100%"}},
        RunCase{"TokensAreExpanded", command("", "INSERT INTO Ran (v) VALUES ('%QMX:PROPERTY/store%')"), 0,
                kOneRow.arg("0.00"), LogColor::Green, {"Main Street"}},
        RunCase{"AnErrorIsRed", command("", "INSERT INTO Missing VALUES (1)"), 0, "...", LogColor::Red, {}},
        RunCase{"AnIgnoredErrorIsGreen", command("SUPRESSERRORS=\"TRUE\"", "INSERT INTO Missing VALUES (1)"), 0,
                "Executed with error (but that's OK!?): ...", LogColor::Green, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandBuilderTest, AnErrorShowsTheDatabasesWords)
{
    CommandBuilder& b = open(command("", "INSERT INTO Missing VALUES (1)"));
    b.ExecuteCommand(0);
    EXPECT_TRUE(b.result(0).text.contains(QStringLiteral("no such table"))) << b.result(0).text.toStdString();
}

TEST_F(CommandBuilderTest, ALostConnectionShowsTheErrorOnTheResultLine)
{
    CommandBuilder& b = open(command("", kInsertA));
    // Closed after the builder has read its commands, so the loss is met by the run itself and has
    // to be caught there.
    connection.close();
    b.ExecuteCommand(0);
    EXPECT_EQ(b.result(0).color, LogColor::Red);
    EXPECT_FALSE(b.result(0).text.isEmpty());
    // "Executing.." is the line shown while a command runs, and it must not be left standing when
    // the run fails.
    EXPECT_NE(b.result(0).text, QStringLiteral("Executing.."));
}

TEST_F(CommandBuilderTest, ExecuteAllRunsInOrderAndSeesTablesMadeOnTheWay)
{
    // The second command depends on the table the first one creates, so its condition has to be
    // checked when its turn comes and not for all commands in advance.
    CommandBuilder& b = open(command("IFNOTEXISTS=\"Extra\"", "CREATE TABLE Extra (x integer)")
                             + command("IFEXISTS=\"Extra\"", kInsertA) + command("TYPE=\"DISABLED\"", kInsertA));
    // The outer pair times the whole: 3,500 - 1,000 = 2.50 seconds. Inside it, 1,100 to 1,400
    // gives 0.30 and 1,500 to 2,250 gives 0.75. The disabled command takes no reading; if it did,
    // the total would come out differently.
    times = {1'000, 1'100, 1'400, 1'500, 2'250, 3'500};
    b.btnExecuteAllClick();
    // Compared up to the row count, which is left open for a CREATE TABLE.
    EXPECT_TRUE(b.result(0).text.startsWith(QStringLiteral("All good! Query took 0.30 seconds with ")))
        << b.result(0).text.toStdString();
    EXPECT_EQ(b.result(1).text, kOneRow.arg("0.75"));
    EXPECT_EQ(b.result(1).color, LogColor::Purple);
    EXPECT_EQ(b.result(2).text, QStringLiteral("Command is disabled!"));
    EXPECT_EQ(ranValues(), QStringList{"a"});
    EXPECT_EQ(b.totalTime(), QStringLiteral("Execution Time: 2.50 seconds"));

    b.setIgnoreErrors(0, true);
    EXPECT_TRUE(b.totalTime().isEmpty()) << "an edit clears the total";
}

// A command saved by the builder into the mapping editor's working copy, then run by the
// synchronisation's table commands as the table pass runs them.
struct SavedRunCase {
    const char* name;
    CommandExistence existence;
    // Set in every case, even with Always, where it must have no effect.
    QString tableName;
    QStringList ran;
};

void PrintTo(const SavedRunCase& c, std::ostream* os)
{
    *os << c.name;
}

class SavedCommandRunTest : public CommandBuilderTest, public ::testing::WithParamInterface<SavedRunCase> {};

// Follows a command from the builder through both saves to the code that executes it, in contrast
// to the builder's own test runs above.
TEST_P(SavedCommandRunTest, TheSavedConditionDecidesTheRun)
{
    const SavedRunCase& c = GetParam();
    CommandBuilder& b = open({});
    const int index = b.btnAddCommandClick();
    // %s becomes the table's name when the saved command is executed, so each run that is not
    // skipped records "Item", whatever the condition names.
    b.setText(index, QStringLiteral("INSERT INTO Ran (v) VALUES ('%s')"));
    b.setExistence(index, c.existence);
    b.setTableName(index, c.tableName);
    // A failing command before it, saved with errors ignored, does not stop it or log red.
    b.setText(b.AddCommandbeforehere1Click(index), QStringLiteral("INSERT INTO Missing VALUES (1)"));
    // The failing command was inserted at the old index 0 and pushed the conditional one to 1, so
    // 0 now means the failing one.
    b.setIgnoreErrors(0, true);
    b.btnSaveClick();
    // Needed after the builder's save, because the commands below are taken from the saved tables
    // and not from the working document.
    world->tables.SaveTableFile(false, false);

    // "PRE" picks the commands by type; both were added without choosing one and so were saved as
    // PRE.
    world->commands.ExecuteTableCommands(getTableDefinition(world->savedTables(), QStringLiteral("Item")),
                                         QStringLiteral("PRE"));
    EXPECT_EQ(ranValues(), c.ran);
    // The ignored failure has to stay out of the red lines, not merely let the next command run.
    EXPECT_TRUE(world->lines(LogColor::Red).isEmpty()) << world->lines(LogColor::Red).join('\n').toStdString();
}

// In the last case the name "Item" is set but the condition is Always, so the name is not saved
// and the command runs unconditionally.
INSTANTIATE_TEST_SUITE_P(
    Cases, SavedCommandRunTest,
    ::testing::Values(SavedRunCase{"IfExistsSkippedWhenTheTableIsMissing", CommandExistence::IfTableExists, "Nope", {}},
                      SavedRunCase{"IfExistsRunWhenTheTableIsPresent", CommandExistence::IfTableExists, "Item", {"Item"}},
                      SavedRunCase{"IfNotExistsRunWhenTheTableIsMissing", CommandExistence::IfTableMissing, "Nope",
                                   {"Item"}},
                      SavedRunCase{"AlwaysWithAHiddenName", CommandExistence::Always, "Item", {"Item"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qmx

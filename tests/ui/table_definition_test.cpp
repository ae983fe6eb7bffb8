// The table-definition dialog and its element edits on a real SQLite POS database, and the
// mapping tree's "Properties..." and "Commands..." items working on the editor's copy.
#include "ui/frm_table_definition.h"

#include "ui/frm_cmd_builder.h"
#include "ui/frm_field_mappings.h"
#include "ui/mapping_editor.h"
#include "ui/table_document_save.h"
#include "ui/mapping_editor_columns.h"
#include "ui/quill_dom_element_edit.h"

#include "cache_world.h"
#include "common/xml_helpers.h"
#include "dao/connection_session.h"
#include "platform/db/connection.h"
#include "support/modal_dialogs.h"
#include "support/recording_prompts.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>
#include <optional>

namespace qmx {
namespace {

// An indent of -1 adds no line breaks or blanks, so the result can be compared character by
// character.
QString serialized(const QDomElement& element)
{
    QString text;
    QTextStream stream(&text);
    element.save(stream, -1);
    return text;
}

// The markup before the edit and the markup expected after it; the text written is the same in
// every case.
struct ElementEditCase {
    const char* name;
    QString element;
    QString written;
};

// Without this, a failing case would be printed as the raw bytes of the struct.
void PrintTo(const ElementEditCase& c, std::ostream* os)
{
    *os << c.name;
}

class ElementEditTest : public ::testing::TestWithParam<ElementEditCase> {};

TEST_P(ElementEditTest, WritesTheTextInPlaceOfTheFirstChild)
{
    QDomDocument document = parseWideStringXML(GetParam().element, QStringLiteral("test"));
    TQuillDomElementEdit edit;
    // DOM nodes can be created only through a document, and an element such as <FILTER/> has no
    // child that could take the text.
    edit.SetDomDocument(document);
    edit.SetDomElement(document.documentElement());
    EXPECT_TRUE(edit.isEnabled());
    // The quotes and the > come out unescaped in element text, so the expected markup holds this
    // string as it is.
    edit.setText(QStringLiteral("Item.ID > 'it''s'"));
    EXPECT_TRUE(edit.UpdateElement());
    EXPECT_EQ(serialized(document.documentElement()), GetParam().written);
}

// In the last case the comment is the first child: it gives way to the text, and "tail" stays
// right behind it, giving 'it''s'tail.
INSTANTIATE_TEST_SUITE_P(
    Cases, ElementEditTest,
    ::testing::Values(ElementEditCase{"Text", "<FILTER>old</FILTER>", "<FILTER>Item.ID > 'it''s'</FILTER>"},
                      ElementEditCase{"Empty", "<FILTER/>", "<FILTER>Item.ID > 'it''s'</FILTER>"},
                      ElementEditCase{"OnlyTheFirstChild", "<FILTER><!--note-->tail</FILTER>",
                                      "<FILTER>Item.ID > 'it''s'tail</FILTER>"}),
    [](const auto& info) { return std::string(info.param.name); });

// A null element leaves the edit disabled with a placeholder, and UpdateElement returns false, so
// the placeholder cannot end up in a document.
TEST(ElementEditWithoutElementTest, ShowsNotAvailableAndWritesNothing)
{
    TQuillDomElementEdit edit;
    edit.SetDomElement(QDomElement());
    EXPECT_EQ(edit.text(), QStringLiteral("Not Available"));
    EXPECT_FALSE(edit.isEnabled());
    EXPECT_FALSE(edit.UpdateElement());
}

// Item has two filters so that the tests can tell the edited first one from the second, which must
// stay. Bare has no DEFINITION at all. The text is a fragment without a root and is joined behind
// the properties in SetUp.
const QString kItemTable = QStringLiteral(
    "<TABLE NAME=\"Item\" ENABLED=\"TRUE\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE><PRIMARYKEY>id</PRIMARYKEY>"
    "<FILTER>Item.ID > 0</FILTER><FILTER>Item.ID &lt; 9</FILTER><GROUP>Item.Name</GROUP></DEFINITION>"
    "<MAPPINGS><MAPPING TARGET=\"id\">Item.ID</MAPPING></MAPPINGS></TABLE>"
    "<TABLE NAME=\"Bare\" ENABLED=\"FALSE\"><MAPPINGS/></TABLE>");

// A file that cannot be opened reads as empty.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Item on a SQLite POS database, its definition, and the filter test the options dialog runs.
class TableDefinitionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::openPosDatabase(connection, test::PosBackend::SQLite);
        // The table stays without rows: a filter test needs the query to run, not to find
        // anything.
        session.execute(QStringLiteral("CREATE TABLE Item (ID integer, Name varchar(20))"), {});
        world = std::make_unique<test::CacheWorld>(session);
        // The property low is what the token case of the filter tests expands to 1.
        world->loadTables(QStringLiteral("<PROPERTIES><PROPERTY NAME=\"low\">1</PROPERTY></PROPERTIES>") + kItemTable);
    }
    void TearDown() override
    {
        // The world was built on a session of this connection, so it goes before the connection is
        // closed.
        world.reset();
        connection.close();
    }

    // Wraps the real configuration test and first notes the table name and WHERE clause, as in
    // "Item | WHERE Item.ID > 1". Tests can so check both that a query was tried and what it held.
    // The callback captures the fixture.
    TfrmTableDefinition::ValidateFilter validate()
    {
        return [this](const QDomElement& table, const QString& where) {
            tested.append(table.attribute(QStringLiteral("NAME")) + QStringLiteral(" | ") + where);
            return world->configurationTests.ValidateTableConfiguration(table, QStringLiteral("*"), where);
        };
    }
    // Gives null for an unknown object name, and the callers use the result unchecked.
    static TQuillDomElementEdit* edit(QWidget& dialog, const char* name)
    {
        return dialog.findChild<TQuillDomElementEdit*>(QLatin1String(name));
    }
    // A missing DEFINITION or FILTER yields a null element, whose text is empty, so no check is
    // needed on the way. With several filters this is the first.
    static QString filterOf(const QDomElement& table)
    {
        return table.firstChildElement(QStringLiteral("DEFINITION")).firstChildElement(QStringLiteral("FILTER")).text();
    }
    static QString groupOf(const QDomElement& table)
    {
        return table.firstChildElement(QStringLiteral("DEFINITION")).firstChildElement(QStringLiteral("GROUP")).text();
    }

    // The session is built from the connection, so the connection has to be declared before it.
    db::Connection connection;
    ConnectionSession session{connection};
    std::unique_ptr<test::CacheWorld> world;
    test::RecordingPrompts prompts;
    QStringList tested;
};

// What the user leaves in the dialog before OK, and what OK does with it.
struct DefinitionCase {
    const char* name;
    QString filter;
    // The state of the check box that takes the table into the sync or leaves it out.
    bool include;
    bool accepted;
    QStringList tested;  // the table and WHERE clause of each test query
    // The text of the first FILTER once OK was pressed, whether or not it was accepted.
    QString filterAfter;
};

void PrintTo(const DefinitionCase& c, std::ostream* os)
{
    *os << c.name;
}

// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class TableDefinitionOkTest : public TableDefinitionTest, public ::testing::WithParamInterface<DefinitionCase> {};

TEST_P(TableDefinitionOkTest, TheFilterIsTestedBeforeItIsKept)
{
    const DefinitionCase& c = GetParam();
    // A QDomElement is a handle to a shared node, so what the dialog writes can be read through
    // item afterwards.
    const QDomElement item = world->table(QStringLiteral("Item"));
    TfrmTableDefinition dialog(item, validate(), prompts);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Configure Table Definition"));
    EXPECT_EQ(edit(dialog, "txtWhere")->text(), QStringLiteral("Item.ID > 0")) << "the first filter";
    EXPECT_EQ(edit(dialog, "ElementGroup")->text(), QStringLiteral("Item.Name"));
    EXPECT_TRUE(dialog.tableEnabled());
    edit(dialog, "txtWhere")->setText(c.filter);
    // Changed in every case, so that a refused filter can be shown to hold back the group too.
    edit(dialog, "ElementGroup")->setText(QStringLiteral("Item.ID"));
    dialog.findChild<QCheckBox*>(QStringLiteral("chkTableEnabled"))->setChecked(c.include);

    dialog.findChild<QPushButton*>(QStringLiteral("Button1"))->click();

    // The dialog is not run with exec(). Its result starts out as Rejected and stays so when OK
    // refuses the filter.
    EXPECT_EQ(dialog.result(), c.accepted ? QDialog::Accepted : QDialog::Rejected);
    EXPECT_EQ(tested, c.tested);
    EXPECT_EQ(filterOf(item), c.filterAfter);
    EXPECT_EQ(groupOf(item), c.accepted ? QStringLiteral("Item.ID") : QStringLiteral("Item.Name"))
        << "the group is written with the filter, untested";
    // The second filter must keep its text whatever happens to the first.
    EXPECT_EQ(item.firstChildElement(QStringLiteral("DEFINITION")).lastChildElement(QStringLiteral("FILTER")).text(),
              QStringLiteral("Item.ID < 9"));
    EXPECT_EQ(prompts.shown.size(), c.accepted ? 0 : 1);
}

// The tested clause and the stored text differ on purpose. Outer blanks are trimmed for the test
// but kept in the document, and %QMX:PROPERTY/low% is tested as 1 but stored as the token. " 1 "
// trims to one character, so the query runs with an empty clause. The broken "Item.ID >> (" is
// refused for an included table, but accepted without a query when the table is left out.
INSTANTIATE_TEST_SUITE_P(
    Cases, TableDefinitionOkTest,
    ::testing::Values(
        DefinitionCase{"AFilterThatRuns", " Item.Name <> 'it''s' ", true, true,
                       {"Item | WHERE Item.Name <> 'it''s'"}, " Item.Name <> 'it''s' "},
        DefinitionCase{"TokensAreExpandedForTheTest", "Item.ID > %QMX:PROPERTY/low%", true, true,
                       {"Item | WHERE Item.ID > 1"}, "Item.ID > %QMX:PROPERTY/low%"},
        DefinitionCase{"ASingleCharacterIsLeftOutOfTheTest", " 1 ", true, true, {"Item | "}, " 1 "},
        DefinitionCase{"AFilterThatIsNotSql", "Item.ID >> (", true, false, {"Item | WHERE Item.ID >> ("},
                       "Item.ID > 0"},
        DefinitionCase{"ATableLeftOutIsNotTested", "Item.ID >> (", false, true, {}, "Item.ID >> ("}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TableDefinitionTest, AFilterThatDoesNotRunShowsTheDatabasesWords)
{
    TfrmTableDefinition dialog(world->table(QStringLiteral("Item")), validate(), prompts);
    edit(dialog, "txtWhere")->setText(QStringLiteral("Item.Nowhere = 1"));
    // Called directly, without OK, to look at the message alone.
    EXPECT_FALSE(dialog.ValidateFieldSource());
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Invalid Expression"));
    EXPECT_EQ(prompts.shown[0].kind, PromptKind::Warning);
    EXPECT_TRUE(prompts.shown[0].topMost);
    EXPECT_TRUE(prompts.shown[0].text.startsWith(QStringLiteral("An error occoured during validation:\n\n")));
    // SQLite's own wording has to appear between the fixed opening and closing sentences.
    EXPECT_TRUE(prompts.shown[0].text.contains(QStringLiteral("no such column")))
        << prompts.shown[0].text.toStdString();
    EXPECT_TRUE(prompts.shown[0].text.endsWith(QStringLiteral("\n\nPlease fix the error and try again")));
}

TEST_F(TableDefinitionTest, ATableWithoutDefinitionStillEditsItsInclusion)
{
    const QDomElement bare = world->table(QStringLiteral("Bare"));
    // Kept to show that OK adds no DEFINITION to a table that has none.
    const QString before = serialized(bare);
    TfrmTableDefinition dialog(bare, validate(), prompts);
    for (const char* name : {"txtWhere", "ElementGroup"}) {
        EXPECT_EQ(edit(dialog, name)->text(), QStringLiteral("Not Available"));
        EXPECT_FALSE(edit(dialog, name)->isEnabled());
    }
    EXPECT_FALSE(dialog.tableEnabled());
    // With Bare left out there is no filter to hold OK back, and the dialog closes as accepted.
    dialog.Button1Click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(serialized(bare), before);
}

// The mapping tree's page over a mapping editor on the same database.
class TableDialogsPageTest : public TableDefinitionTest {
protected:
    void SetUp() override
    {
        // The base comes first, because everything below is built on its world and session.
        TableDefinitionTest::SetUp();
        columns = std::make_unique<MappingColumnCatalogue>(world->dao, session);
        // Saving works through two callbacks, one reading the stored bytes and one writing the
        // table file, so the tests go through a real file on disk.
        saving = std::make_unique<TableDocumentSave>(
            TableDocumentStorage{.storedDocument = [this] { return readAll(world->tablesPath()); },
                                 .save = [this](bool stampMTime) { world->tables.SaveTableFile(stampMTime, true); }});
        // The editor gets the real store and configuration tests, but the date is fixed and
        // confirmations are answered with yes, so no test waits for a user. Its save callback goes
        // through saving, which is why saving is created before it.
        editor = std::make_unique<MappingEditor>(
            world->tables.TableXML(),
            MappingEditorEnvironment{
                .store = world->store,
                .prompts = prompts,
                .confirm = [](const QString&, const QString&) { return true; },
                .testSource =
                    [this](const QDomElement& table, const QString& selectList) {
                        return world->configurationTests.ValidateTableConfiguration(table, selectList, {});
                    },
                .save = [this] { return saving->save(true, prompts, QStringLiteral("Field Mappings")); },
                .today = [] { return QDate(2024, 3, 1); },
                .tests = {.table = [this](const QDomElement& t) { return world->configurationTests.testTableConfiguration(t); },
                          .mapping = [this](const QDomElement& m) { return world->configurationTests.TestFieldMapping(m); }},
                .columns = *columns,
                .dropCacheTable = [](const QString&) { return true; },
                .databaseType = TQuillDBType::dbUnknown});
        // The two callbacks that would open further windows just note an event. The table revert
        // also returns an empty optional, meaning no replacement, and the field dialog is recorded
        // by its title without being run. The elapsed time is fixed at 0.
        page = std::make_unique<FieldMappingsPage>(
            *editor,
            [this] {
                events.append(QStringLiteral("factory defaults"));
                return std::optional<QString>();
            },
            [] { return QString(); }, nullptr,
            [this](TfrmWebField& dialog) { events.append(dialog.windowTitle()); }, FieldMappingsPage::RunRevertDialog{},
            TableDialogsEnvironment{.commands = {.dao = world->dao,
                                                 .session = session,
                                                 .prompts = prompts,
                                                 .elapsedMs = [] { return qint64(0); }},
                                    .validateFilter = validate()});
        // Taken after everything is built, as the baseline for tests that expect no write.
        storedAtStart = readAll(world->tablesPath());
    }
    void TearDown() override
    {
        // The page refers to the editor and the editor was given the columns, so they go in that
        // order, before the base drops the world and closes the connection.
        page.reset();
        editor.reset();
        columns.reset();
        TableDefinitionTest::TearDown();
    }

    // The page's actions work on the tree's current row, so a test selects before it triggers.
    void select(const QModelIndex& index) { page->tree()->setCurrentIndex(index); }
    QModelIndex table(const char* name) const { return editor->model().findTable(QLatin1String(name)); }
    // Does not return while a modal dialog is open, so answerNextDialog has to be called first
    // where one is expected.
    void trigger(const char* action) { page->findChild<QAction*>(QLatin1String(action))->trigger(); }
    // Looks the element up in the editor's model on each call, so it shows the working copy as it
    // is now and not the file.
    QDomElement workingItem() const { return editor->model().element(table("Item")); }

    std::unique_ptr<MappingColumnCatalogue> columns;
    std::unique_ptr<TableDocumentSave> saving;
    std::unique_ptr<MappingEditor> editor;
    std::unique_ptr<FieldMappingsPage> page;
    QStringList events;
    QByteArray storedAtStart;
};

TEST_F(TableDialogsPageTest, PropertiesSetsInclusionAndIconAndSavesAtOnce)
{
    struct Case {
        bool include;
        QString enabled;
        int icon;
    };
    // Leaving the table out comes first and including it second, so each round really changes the
    // attribute. The expected icon is 3 for a table left out and 2 for an included one.
    for (const Case& c : {Case{false, QStringLiteral("FALSE"), 3}, Case{true, QStringLiteral("TRUE"), 2}}) {
        select(table("Item"));
        test::answerNextDialog<TfrmTableDefinition>([&c](TfrmTableDefinition& dialog) {
            dialog.findChild<QCheckBox*>(QStringLiteral("chkTableEnabled"))->setChecked(c.include);
            dialog.findChild<TQuillDomElementEdit*>(QStringLiteral("txtWhere"))->setText(QStringLiteral("Item.ID > 5"));
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
        });
        trigger("Info1");
        EXPECT_EQ(workingItem().attribute(QStringLiteral("ENABLED")), c.enabled);
        EXPECT_EQ(filterOf(workingItem()), QStringLiteral("Item.ID > 5"));
        EXPECT_EQ(table("Item").data(TableMappingModel::ImageIndexRole).toInt(), c.icon);
        // The file is read right after the dialog closes, with no separate save step in between.
        const QByteArray stored = readAll(world->tablesPath());
        EXPECT_TRUE(stored.contains("Item.ID > 5")) << stored.constData();
        EXPECT_TRUE(stored.contains("ENABLED=\"" + c.enabled.toLatin1() + "\"")) << stored.constData();
    }
}

TEST_F(TableDialogsPageTest, CancelAndRevertLeaveTheCopyAsItWas)
{
    select(table("Item"));
    // The box is changed before the dialog is rejected, so there is an edit that must be dropped.
    test::answerNextDialog<TfrmTableDefinition>([](TfrmTableDefinition& dialog) {
        dialog.findChild<QCheckBox*>(QStringLiteral("chkTableEnabled"))->setChecked(false);
        dialog.reject();
    });
    trigger("Info1");
    // Button3 is the revert. Its callback returns no replacement, so the working copy must stay as
    // it is here as well.
    test::answerNextDialog<TfrmTableDefinition>([](TfrmTableDefinition& dialog) {
        dialog.findChild<QCheckBox*>(QStringLiteral("chkTableEnabled"))->setChecked(false);
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("Button3")), Qt::LeftButton);
    });
    trigger("Info1");
    EXPECT_EQ(events, QStringList{QStringLiteral("factory defaults")}) << "Revert runs the table revert";
    EXPECT_EQ(workingItem().attribute(QStringLiteral("ENABLED")), QStringLiteral("TRUE"));
    EXPECT_EQ(readAll(world->tablesPath()), storedAtStart);
}

TEST_F(TableDialogsPageTest, PropertiesOfAMappingEditsTheMapping)
{
    // The same action depends on the row: on a mapping it leads to the field dialog, whose
    // callback only records the title, so no answer has to be prepared.
    select(editor->model().findMapping(table("Item"), QStringLiteral("id")));
    trigger("Info1");
    EXPECT_EQ(events, QStringList{QStringLiteral("Edit Field Mapping")});
}

TEST_F(TableDialogsPageTest, CommandsAreSavedOnUpdate)
{
    // A mapping row is selected, yet the builder opens for the table that holds it, as its title
    // shows.
    select(editor->model().findMapping(table("Item"), QStringLiteral("id")));
    test::answerNextDialog<TfrmCmdBuilder>([](TfrmCmdBuilder& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Item Table Command Builder"));
        auto* save = dialog.findChild<QPushButton*>(QStringLiteral("btnSave"));
        // Update stays disabled until there is something to save.
        EXPECT_FALSE(save->isEnabled());
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnAddCommand")), Qt::LeftButton);
        ASSERT_EQ(dialog.panelCount(), 1);
        dialog.sqlMemo(0)->setPlainText(QStringLiteral("DELETE FROM Item"));
        EXPECT_TRUE(save->isEnabled());
        QTest::mouseClick(save, Qt::LeftButton);
    });
    trigger("Commands1");
    const QDomElement command =
        workingItem().firstChildElement(QStringLiteral("DEFINITION")).firstChildElement(QStringLiteral("COMMAND"));
    EXPECT_EQ(command.text(), QStringLiteral("DELETE FROM Item"));
    // A command added without choosing a type is stored as PRE.
    EXPECT_EQ(command.attribute(QStringLiteral("TYPE")), QStringLiteral("PRE"));
    EXPECT_TRUE(readAll(world->tablesPath()).contains(">DELETE FROM Item</COMMAND>"));
}

TEST_F(TableDialogsPageTest, ClosingTheBuilderWithUnsavedEditsAsks)
{
    struct Case {
        PromptAnswer reply;
        bool stillOpen;
        bool written;
    };
    // The order counts: Yes writes a command into the working copy, so it comes last, after the
    // rounds that expect none. This also lets every round begin without panels, so the new command
    // is at index 0.
    for (const Case& c : {Case{PromptAnswer::Cancel, true, false}, Case{PromptAnswer::No, false, false},
                          Case{PromptAnswer::Yes, false, true}}) {
        select(table("Item"));
        // Cancel keeps the builder open, and the second reply, No, then lets reject() close it
        // without saving. In the other two rounds the first reply already closes it. Setting the
        // list anew drops an unused reply.
        prompts.replies = {c.reply, PromptAnswer::No};
        test::answerNextDialog<TfrmCmdBuilder>([&c](TfrmCmdBuilder& dialog) {
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnAddCommand")), Qt::LeftButton);
            dialog.sqlMemo(0)->setPlainText(QStringLiteral("DELETE FROM Item"));
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnCancel")), Qt::LeftButton);
            EXPECT_EQ(dialog.isVisible(), c.stillOpen);
            // Without this the Cancel round would leave the dialog open and trigger() would not
            // return.
            if (dialog.isVisible())
                dialog.reject();  // answered No
        });
        trigger("Commands1");
        EXPECT_EQ(workingItem().firstChildElement(QStringLiteral("DEFINITION")).elementsByTagName(QStringLiteral("COMMAND")).size(),
                  c.written ? 1 : 0);
        EXPECT_EQ(readAll(world->tablesPath()).contains(">DELETE FROM Item</COMMAND>"), c.written);
    }
}

TEST_F(TableDialogsPageTest, TheBuilderWindowFollowsTheChoices)
{
    // One disabled command with an IFEXISTS table, and one enabled command without it that names a
    // table the database lacks.
    world->loadTables(QStringLiteral("<TABLE NAME=\"Item\"><DEFINITION><COMMAND TYPE=\"DISABLED\" IFEXISTS=\"Item\">a</COMMAND>"
                                     "<COMMAND>INSERT INTO Missing VALUES (1)</COMMAND></DEFINITION></TABLE>"));
    CommandBuilder builder(world->table(QStringLiteral("Item")),
                           CommandBuilderEnvironment{.dao = world->dao,
                                                     .session = session,
                                                     .prompts = prompts,
                                                     .elapsedMs = [] { return qint64(0); }});
    // FormShow comes before the window is made, which then shows a panel for each of the two
    // commands.
    ASSERT_TRUE(builder.FormShow());
    TfrmCmdBuilder dialog(builder);
    ASSERT_EQ(dialog.panelCount(), 2);
    EXPECT_FALSE(dialog.sqlMemo(0)->isEnabled()) << "a disabled command's text cannot be edited";
    EXPECT_TRUE(dialog.sqlMemo(1)->isEnabled());
    // The table name field shows just for the command with IFEXISTS. isHidden() is asked because
    // the dialog is not shown, and isVisible() would be false for both.
    auto* tableName = dialog.sqlMemo(0)->parentWidget()->findChild<QLineEdit*>();
    EXPECT_FALSE(tableName->isHidden());
    EXPECT_TRUE(dialog.sqlMemo(1)->parentWidget()->findChild<QLineEdit*>()->isHidden());
    EXPECT_EQ(dialog.resultLine(1)->text(), QStringLiteral("Ready"));

    // A text edit takes mouse events on its viewport, so the double click goes there. It runs the
    // command, and the database's error replaces "Ready" in red.
    QTest::mouseDClick(dialog.sqlMemo(1)->viewport(), Qt::LeftButton);
    EXPECT_TRUE(dialog.resultLine(1)->text().contains(QStringLiteral("no such table"))) << dialog.resultLine(1)->text().toStdString();
    EXPECT_TRUE(dialog.resultLine(1)->styleSheet().contains(QStringLiteral("#ff0000")));
}

}  // namespace
}  // namespace qmx

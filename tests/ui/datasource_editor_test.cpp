// The data-source window and its logic on a real SQLite POS database, the table tests of the
// synchronisation and a remote field catalogue in a temporary folder.
#include "ui/datasource_editor.h"

#include "ui/frm_datasources.h"
#include "ui/frm_field_mappings.h"
#include "ui/mapping_editor_columns.h"

#include "cache_world.h"
#include "common/xml_helpers.h"
#include "dao/connection_session.h"
#include "platform/db/connection.h"
#include "platform/exception.h"
#include "support/recording_prompts.h"
#include "support/test_env.h"

#include <QAction>
#include <QBrush>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeView>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace qmx {
namespace {

// Staff comes first and is hidden: its mappings are shown at first all the same.
const QString kTables = QStringLiteral(
    "<TABLE NAME=\"Staff\" HIDDEN=\"TRUE\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE></DEFINITION>"
    "<MAPPINGS><MAPPING TARGET=\"who\">Item.Description</MAPPING></MAPPINGS></TABLE>"
    "<TABLE NAME=\"Item\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE><PRIMARYKEY>id</PRIMARYKEY></DEFINITION>"
    "<MAPPINGS><MAPPING TARGET=\"id\">Item.ID</MAPPING><MAPPING TARGET=\"Price\" STATE=\"NEW\"> Item.Price </MAPPING>"
    "<MAPPING TARGET=\"extra\">Item.Nowhere</MAPPING><MAPPING TARGET=\"secret\" HIDDEN=\"TRUE\">Item.Cost</MAPPING>"
    "</MAPPINGS></TABLE>"
    "<TABLE NAME=\"Pictures\" TYPE=\"staticimage\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE></DEFINITION></TABLE>"
    "<TABLE NAME=\"Broken\"><DEFINITION><PRIMARYTABLE>NoSuchTable</PRIMARYTABLE></DEFINITION>"
    "<MAPPINGS><MAPPING TARGET=\"id\">ID</MAPPING></MAPPINGS></TABLE>"
    "<TABLE NAME=\"Photos\" TYPE=\"IMAGE\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE></DEFINITION></TABLE>"
    "<TABLE NAME=\"Loose\"/>");

// Table and field names differ in case from the definitions on purpose.
const QByteArray kFieldDefinitions =
    "<TABLES><TABLE NAME=\"ITEM\"><FIELD TARGET=\"ID\" TYPE=\"integer\" DESCRIPTION=\"Item number\"/>"
    "<FIELD TARGET=\"price\" TYPE=\"money\"/></TABLE>"
    "<TABLE NAME=\"Broken\"><FIELD TARGET=\"extra\" TYPE=\"text\" DESCRIPTION=\"elsewhere\"/></TABLE></TABLES>";

// What a finished wizard might do: the table reads from Item.
void pointAtItem(QDomElement table)
{
    // A QDomElement is a handle onto shared nodes, so writing through the by-value parameter
    // changes the caller's document. The table must already hold DEFINITION with PRIMARYTABLE
    // inside it, as Broken does; neither is created here.
    SetElementContent(table.firstChildElement(QStringLiteral("DEFINITION")).firstChildElement(QStringLiteral("PRIMARYTABLE")),
                      QStringLiteral("Item"));
}

// SetUp prepares the database, the definitions and the catalogue file but no editor. Each test
// calls open() itself, so it can first add tables to the database or hand over a wizard.
class DatasourceEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::openPosDatabase(connection, test::PosBackend::SQLite);
        // These four columns decide which mappings run: Item.ID, Item.Price and Item.Cost exist,
        // while Item.Nowhere does not and so fails its test.
        session.execute(QStringLiteral("CREATE TABLE Item (ID integer PRIMARY KEY, Description varchar(50), "
                                       "Price decimal(10,2), Cost decimal(10,2))"),
                        {});
        world = std::make_unique<test::CacheWorld>(session);
        world->loadTables(kTables);
        columns = std::make_unique<MappingColumnCatalogue>(world->dao, session);
        // The file lives in the world's folder, so the path is of use only while world exists.
        definitionsPath = test::writeFile(world->dir.path(), QStringLiteral("fielddefs.xml"), kFieldDefinitions);
    }
    void TearDown() override
    {
        // Users go before what they use: the editor was given the world's dao and tests and the
        // column catalogue, the catalogue was built on the dao and the session, and all of them
        // work over the connection, which is closed last.
        editor.reset();
        columns.reset();
        world.reset();
        connection.close();
    }

    // Without an argument the wizard is an empty std::function, which the editor takes as "tables
    // cannot be configured". A second call replaces the editor with a fresh one built from the
    // program's document, so indexes, elements and windows taken from the earlier editor must not
    // be used afterwards.
    void open(std::function<bool(QDomElement)> wizard = {})
    {
        editor = std::make_unique<DatasourceEditor>(
            world->tables.TableXML(), FieldDefinitions::fromFile(definitionsPath),
            DatasourceEnvironment{.dao = world->dao,
                                  .tests = world->configurationTests,
                                  .columns = *columns,
                                  .prompts = prompts,
                                  .editTableProperties = std::move(wizard)});
    }

    // Finds a row by its exact displayed name, case included. Only listed tables can be found:
    // Staff and Pictures are in the document but give an invalid index.
    QModelIndex table(const QString& name) const
    {
        DatasourceTableModel& tables = editor->tables();
        for (int row = 0; row < tables.rowCount(); ++row) {
            if (tables.index(row).data().toString() == name)
                return tables.index(row);
        }
        return {};
    }
    // Searches the mappings of the table shown at the moment, so the right table has to be loaded
    // first. The tests look a mapping up again after an edit instead of keeping the old index.
    QModelIndex mapping(const QString& target) const
    {
        DatasourceMappingModel& mappings = editor->mappings();
        for (int row = 0; row < mappings.rowCount(); ++row) {
            if (mappings.index(row, 0).data().toString() == target)
                return mappings.index(row, 0);
        }
        return {};
    }
    // Loads the table straight through the editor, with no tree view involved; selectTable() in
    // the window tests goes through the view instead.
    void show(const QString& name) { editor->loadTableDetails(editor->tables().element(table(name))); }

    db::Connection connection;
    // Initialised from connection, which therefore has to be declared above it. The connection is
    // not open yet at this point; SetUp opens it before the session's first statement.
    ConnectionSession session{connection};
    std::unique_ptr<test::CacheWorld> world;
    std::unique_ptr<MappingColumnCatalogue> columns;
    QString definitionsPath;
    // Collects the messages the editor would show, so that a test can check both their number and
    // their text.
    test::RecordingPrompts prompts;
    std::unique_ptr<DatasourceEditor> editor;
};

// Of the six tables in kTables four are listed, in document order: Staff is left out as hidden and
// Pictures for its type staticimage, whereas Photos with type IMAGE stays.
TEST_F(DatasourceEditorTest, TheTreeListsTheTablesWithTheirTestIcons)
{
    open();
    struct Row {
        QString name;
        // 0 for a table that passes its test, 5 for one that fails. Photos passes with no mappings
        // at all because its primary table exists; Broken names a table that does not, and Loose
        // has no definition.
        int icon;
    };
    // Item fails as a whole for its one broken mapping.
    const QList<Row> expected{{QStringLiteral("Item"), 5}, {QStringLiteral("Broken"), 5},
                              {QStringLiteral("Photos"), 0}, {QStringLiteral("Loose"), 5}};
    DatasourceTableModel& tables = editor->tables();
    // This has to stop the test on a mismatch, because the loop uses the model's row number as an
    // index into expected.
    ASSERT_EQ(tables.rowCount(), expected.size());
    for (int row = 0; row < tables.rowCount(); ++row) {
        const QModelIndex index = tables.index(row);
        SCOPED_TRACE(expected[row].name.toStdString());
        EXPECT_EQ(index.data().toString(), expected[row].name);
        EXPECT_EQ(index.data(kIconIndexRole).toInt(), expected[row].icon);
        EXPECT_FALSE(index.data(Qt::DecorationRole).isNull());
        const QVariant colour = index.data(Qt::ForegroundRole);
        // Red starts above 4: icon 5 gives a red foreground, while icon 0 must give no foreground
        // value at all, which leaves the colour to the view.
        if (expected[row].icon > 4)
            EXPECT_EQ(colour.value<QBrush>().color(), QColor(Qt::red));
        else
            EXPECT_FALSE(colour.isValid());
    }
}

TEST_F(DatasourceEditorTest, TheDocumentsFirstTableIsShownFirstEvenWhenItIsNotListed)
{
    open();
    // Nothing has been selected here; the editor loads the document's first table when it is
    // constructed. Staff has no row in the tree, so table() could not have found it.
    EXPECT_EQ(editor->shownTableName(), QStringLiteral("Staff"));
    ASSERT_EQ(editor->mappings().rowCount(), 1);
    EXPECT_EQ(mapping(QStringLiteral("who")).siblingAtColumn(DatasourceMappingModel::LocalField).data().toString(),
              QStringLiteral("Item.Description"));
}

TEST_F(DatasourceEditorTest, TheMappingListShowsTheCatalogueAndEachMappingsTest)
{
    open();
    show(QStringLiteral("Item"));
    struct Row {
        QString remote, local, type, description;
        int icon;
    };
    // Item has four mappings but three rows, since the hidden "secret" is left out. Sources are
    // shown trimmed, as " Item.Price " becomes "Item.Price". The catalogue is matched without
    // regard to case: Item and Price find ITEM and price there, yet the row keeps the mapping's
    // own spelling. A field without a description shows an empty text.
    const QList<Row> expected{
        {QStringLiteral("id"), QStringLiteral("Item.ID"), QStringLiteral("integer"), QStringLiteral("Item number"), 0},
        {QStringLiteral("Price"), QStringLiteral("Item.Price"), QStringLiteral("money"), QString(), 0},
        // Listed in the catalogue under another table only.
        {QStringLiteral("extra"), QStringLiteral("Item.Nowhere"), QStringLiteral("Unknown"), QString(), 1},
    };
    DatasourceMappingModel& mappings = editor->mappings();
    ASSERT_EQ(mappings.rowCount(), expected.size());
    EXPECT_EQ(mappings.headerData(DatasourceMappingModel::FieldType, Qt::Horizontal).toString(),
              QStringLiteral("Field Type"));
    for (int row = 0; row < mappings.rowCount(); ++row) {
        SCOPED_TRACE(expected[row].remote.toStdString());
        const auto text = [&](int column) { return mappings.index(row, column).data().toString(); };
        EXPECT_EQ(text(DatasourceMappingModel::RemoteField), expected[row].remote);
        EXPECT_EQ(text(DatasourceMappingModel::LocalField), expected[row].local);
        EXPECT_EQ(text(DatasourceMappingModel::FieldType), expected[row].type);
        EXPECT_EQ(text(DatasourceMappingModel::Description), expected[row].description);
        EXPECT_EQ(mappings.index(row, 0).data(kIconIndexRole).toInt(), expected[row].icon);
    }
}

TEST_F(DatasourceEditorTest, AnEditedSourceThatRunsIsKeptOnTheCopyAndRetestsItsTable)
{
    open();
    show(QStringLiteral("Item"));
    // Kept as text because copies of a QDomDocument share their nodes: a copied document would
    // change along with the original and the comparison at the end would prove nothing.
    const QString before = world->tables.TableXML().toString();
    // The blanks around the source are there to be trimmed; the stored text is compared without
    // them below.
    ASSERT_TRUE(editor->EditFieldMapping(mapping(QStringLiteral("extra")), QStringLiteral(" Item.Description ")));
    EXPECT_TRUE(prompts.shown.isEmpty());
    EXPECT_TRUE(editor->bUnsavedChanges());
    const QModelIndex extra = mapping(QStringLiteral("extra"));
    EXPECT_EQ(editor->mappings().element(extra).text(), QStringLiteral("Item.Description"));
    EXPECT_EQ(extra.data(kIconIndexRole).toInt(), 0);
    // The table's one broken mapping is mended.
    EXPECT_EQ(table(QStringLiteral("Item")).data(kIconIndexRole).toInt(), 0);

    // Price starts with STATE="NEW". A successful edit must remove that attribute and must not put
    // a MODIFIED one in its place.
    ASSERT_TRUE(editor->EditFieldMapping(mapping(QStringLiteral("Price")), QStringLiteral("Item.Price * 2")));
    const QDomElement price = editor->mappings().element(mapping(QStringLiteral("Price")));
    EXPECT_FALSE(price.hasAttribute(QStringLiteral("STATE")));
    EXPECT_FALSE(price.hasAttribute(QStringLiteral("MODIFIED")));
    EXPECT_EQ(world->tables.TableXML().toString(), before);
}

TEST_F(DatasourceEditorTest, ASourceThatDoesNotRunIsRefusedWithTheDatabasesWords)
{
    open();
    show(QStringLiteral("Item"));
    const QString before = editor->document().toString();
    // The first two texts come from SQLite, for an unknown column and for an expression that
    // breaks off. The third is the editor's own, for a source with nothing left after trimming.
    const QList<std::pair<QString, QString>> cases{
        {QStringLiteral("Item.Nowhere"), QStringLiteral("no such column")},
        {QStringLiteral("Item.Price +"), QStringLiteral("syntax error")},
        {QStringLiteral("   "), QStringLiteral("You must enter a field source")},
    };
    for (const auto& [source, words] : cases) {
        SCOPED_TRACE(source.toStdString());
        // The recorder keeps adding to its list, so it is emptied for each case; otherwise the
        // count of exactly one message would hold for the first case only.
        prompts.shown.clear();
        EXPECT_FALSE(editor->EditFieldMapping(mapping(QStringLiteral("Price")), source));
        ASSERT_EQ(prompts.shown.size(), 1);
        EXPECT_TRUE(prompts.shown[0].text.contains(words, Qt::CaseInsensitive)) << prompts.shown[0].text.toStdString();
    }
    // A refused source must leave neither a changed mapping nor a changed attribute behind, hence
    // the comparison of the whole document.
    EXPECT_EQ(editor->document().toString(), before);
    EXPECT_FALSE(editor->bUnsavedChanges());
}

TEST_F(DatasourceEditorTest, ASourceIsTestedOnTheCopysDefinitionNotTheProgramsDocument)
{
    // What the wizard finished on the copy is what a mapping edit is tested against.
    open([](QDomElement table) {
        // Changes the primary table from NoSuchTable to Item on the editor's copy alone. The
        // program's document still names NoSuchTable, against which Item.Cost could not run.
        pointAtItem(table);
        return true;
    });
    // Has to come first for two reasons: it makes Broken readable, and it leaves Broken shown,
    // which is what lets mapping() find its "id" on the next line.
    ASSERT_TRUE(editor->EditTableProperties(table(QStringLiteral("Broken"))));
    EXPECT_TRUE(editor->EditFieldMapping(mapping(QStringLiteral("id")), QStringLiteral("Item.Cost")))
        << (prompts.shown.isEmpty() ? std::string() : prompts.shown[0].text.toStdString());
}

TEST_F(DatasourceEditorTest, TheWizardsAnswerDecidesTheChangeAndTheTableIsShownAfterwards)
{
    struct Case {
        const char* label;
        bool finished;
        bool unsaved;
        int icon;
    };
    for (const Case& c : {Case{"finished", true, true, 0}, Case{"cancelled", false, false, 5}}) {
        SCOPED_TRACE(c.label);
        QStringList asked;
        // The wizard refers to this pass's asked and c, so it may be called only within the pass.
        // The next open() or TearDown discards the editor that holds it.
        open([&](QDomElement table) {
            asked.append(table.attribute(QStringLiteral("NAME")));
            // The table is altered in both cases. What separates them is the return value alone:
            // after "cancelled" the icon is still 5 and nothing counts as unsaved.
            pointAtItem(table);
            return c.finished;
        });
        EXPECT_EQ(editor->EditTableProperties(table(QStringLiteral("Broken"))), c.finished);
        EXPECT_EQ(asked, QStringList{QStringLiteral("Broken")});
        EXPECT_EQ(editor->bUnsavedChanges(), c.unsaved);
        EXPECT_EQ(table(QStringLiteral("Broken")).data(kIconIndexRole).toInt(), c.icon);
        // Holds for the cancelled case too: the table is loaded whatever the wizard answers.
        EXPECT_EQ(editor->shownTableName(), QStringLiteral("Broken"));
    }
}

TEST_F(DatasourceEditorTest, WithoutAWizardTablesCannotBeConfigured)
{
    open();
    EXPECT_FALSE(editor->canEditTableProperties());
    // Calling an empty std::function would throw, so the plain false also shows that the editor
    // checks for a wizard before using it.
    EXPECT_FALSE(editor->EditTableProperties(table(QStringLiteral("Broken"))));
    EXPECT_FALSE(editor->bUnsavedChanges());
}

TEST_F(DatasourceEditorTest, TheLocalTablesAreReadAgainWithoutTheProgramsOwn)
{
    // The reload comes before the new tables are created and is not repeated here after them, so
    // picking them up is left to the calls that follow.
    world->dao.reloadTables();
    // Three of the five carry prefixes of the program's own tables, in differing case; Department
    // and Supplier are ordinary tables and have to stay in the list.
    for (const char* name : {"Department", "qmx_notes", "QmxSync_Cache", "Cartlane_Items", "Supplier"})
        session.execute(QStringLiteral("CREATE TABLE %1 (ID integer)").arg(QLatin1String(name)), {});
    open();
    QStringList expected = world->dao.TableList();
    for (const char* name : {"qmx_notes", "QmxSync_Cache", "Cartlane_Items"})
        EXPECT_EQ(expected.removeAll(QLatin1String(name)), 1) << name;
    EXPECT_TRUE(expected.contains(QStringLiteral("Supplier")));
    EXPECT_EQ(GetTables(world->dao), expected);
}

TEST_F(DatasourceEditorTest, ACatalogueThatIsMissingOrDoesNotParseSaysSo)
{
    // Two elements are opened and never closed, so the file can be read but is not well-formed
    // XML. The other path is never written to, which gives the unreadable case.
    const QString broken = test::writeFile(world->dir.path(), QStringLiteral("broken.xml"), "<TABLES><TABLE>");
    const QString missing = world->dir.filePath(QStringLiteral("nowhere.xml"));
    const QList<std::pair<QString, QString>> cases{
        {missing, QStringLiteral("cannot be read")},
        {broken, QStringLiteral("do not parse")},
    };
    for (const auto& [path, words] : cases) {
        SCOPED_TRACE(path.toStdString());
        try {
            FieldDefinitions::fromFile(path);
            // Reached only if no exception was thrown. It records the failure without leaving the
            // test, so the remaining case still runs.
            ADD_FAILURE() << "no error";
        } catch (const EInOutError& e) {
            EXPECT_TRUE(e.message().contains(words)) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QFileInfo(path).fileName())) << e.message().toStdString();
        }
    }
}

TEST_F(DatasourceEditorTest, ConfigureOpensTheWizardOnTheChosenTable)
{
    QStringList asked;
    // Answering false is enough here, as only the name of the table passed to the wizard matters.
    open([&](QDomElement table) {
        asked.append(table.attribute(QStringLiteral("NAME")));
        return false;
    });
    // A local window is destroyed at the end of the test body, before TearDown destroys the editor
    // it works on.
    TfrmDatasources window(*editor);
    auto* configure = window.tableTree()->findChild<QAction*>(QStringLiteral("ConfigureTable"));
    ASSERT_TRUE(configure->isEnabled());
    // The action takes its table from the tree's current row, so the row is chosen before the
    // trigger. Being enabled matters as well, because triggering a disabled QAction does nothing.
    window.tableTree()->setCurrentIndex(table(QStringLiteral("Photos")));
    configure->trigger();
    EXPECT_EQ(asked, QStringList{QStringLiteral("Photos")});
}

// The window over the editor, with the field dialog answered at once.
class DatasourceWindowTest : public DatasourceEditorTest {
protected:
    void SetUp() override
    {
        // The base class makes the database and the definitions that open() needs, and the window
        // needs the editor. No wizard is given, so Configure is disabled in these tests. They must
        // not call open() again, since the window would still refer to the editor it replaced.
        DatasourceEditorTest::SetUp();
        open();
        // Stands in for the user at the field dialog: it first records what the dialog shows on
        // opening, then types newSource and accepts. Recording must come first, because switching
        // mode and typing change those same widgets.
        window = std::make_unique<TfrmDatasources>(*editor, nullptr, [this](TfrmWebField& dialog) {
            dialogTitle = dialog.windowTitle();
            auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("txtFieldName"));
            dialogTarget = name->text();
            dialogNameReadOnly = name->isReadOnly();
            dialogDescription = dialog.findChild<QLineEdit*>(QStringLiteral("txtDescription"))->text();
            auto* column = dialog.findChild<QComboBox*>(QStringLiteral("cmbFieldSelect"));
            // isHidden() reports only whether the widget itself was hidden. isVisible() would also
            // be false whenever the dialog around it is not on the screen.
            dialogColumnShown = !column->isHidden();
            dialogColumn = column->currentText();
            auto* advanced = dialog.findChild<QPushButton*>(QStringLiteral("btnAdvancedMode"));
            dialogAdvancedShown = !advanced->isHidden();
            auto* source = dialog.findChild<QPlainTextEdit*>(QStringLiteral("txtFieldSource"));
            dialogSource = source->toPlainText();
            // Typed as an expression, whichever mode the dialog opened in.
            if (dialogColumnShown)
                advanced->click();
            // Every opening of the dialog is answered with this text, so a test that needs another
            // answer sets newSource beforehand.
            source->setPlainText(newSource);
            dialog.accept();
        });
        // The window must really be visible, or the later check that Exit closes it would pass
        // without anything having happened.
        window->show();
    }
    void TearDown() override
    {
        // The window refers to the editor, which the base class destroys, so it goes first.
        window.reset();
        DatasourceEditorTest::TearDown();
    }
    void selectTable(const QString& name) { window->tableTree()->setCurrentIndex(table(name)); }

    std::unique_ptr<TfrmDatasources> window;
    // Item.Cost is a real column, so the editor accepts this answer for any mapping of Item.
    QString newSource = QStringLiteral("Item.Cost");
    QString dialogTitle, dialogTarget, dialogSource, dialogDescription, dialogColumn;
    bool dialogNameReadOnly = false;
    bool dialogColumnShown = false;
    bool dialogAdvancedShown = false;
};

TEST_F(DatasourceWindowTest, ChoosingATableShowsItsNameAndMappings)
{
    auto* label = window->findChild<QLabel*>(QStringLiteral("lblTableName"));
    EXPECT_EQ(label->text(), QStringLiteral("Staff"));
    selectTable(QStringLiteral("Item"));
    EXPECT_EQ(label->text(), QStringLiteral("Item"));
    EXPECT_EQ(window->mappingList()->model()->rowCount(), 3);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quillmart Commerce - Data source Configuration"));
}

TEST_F(DatasourceWindowTest, EnterEditsTheChosenMappingInTheFieldDialog)
{
    selectTable(QStringLiteral("Item"));
    window->mappingList()->setCurrentIndex(mapping(QStringLiteral("Price")));
    // The key is sent to the list itself. The dialog callback runs before this call returns, so
    // the recorded values can be checked straight away.
    QTest::keyClick(window->mappingList(), Qt::Key_Return);
    EXPECT_EQ(dialogTitle, QStringLiteral("Edit Field Mapping"));
    // The name box shows names in lower case; the mapping keeps its TARGET as stored.
    EXPECT_EQ(dialogTarget, QStringLiteral("price"));
    EXPECT_TRUE(dialogNameReadOnly);
    EXPECT_EQ(mapping(QStringLiteral("Price")).siblingAtColumn(1).data().toString(), QStringLiteral("Item.Cost"));
    EXPECT_TRUE(editor->bUnsavedChanges());
}

// A plain column opens on the column list with that column chosen, anything else as an
// expression; the description comes from the remote field's catalogue entry.
TEST_F(DatasourceWindowTest, TheFieldDialogOpensInTheModeOfTheStoredSource)
{
    // Builds a column's name the way the dialog is expected to show it, with table and column
    // escaped by the DAO, so the expected text does not fix one quoting style.
    const auto reference = [this](const char* column) {
        return world->dao.escapeTableName(QStringLiteral("Item")) + QLatin1Char('.')
            + world->dao.escapeColumnName(QLatin1String(column));
    };
    struct Case {
        const char* target;
        QString stored;  // empty: the fixture's source
        bool columnMode;
        QString shownSource;
        QString description;
    };
    // A bare "ID" and a qualified Item.Price both count as plain columns and appear in their
    // escaped, qualified form. The cases share one editor and each leaves newSource in its
    // mapping, so the second use of "id" must bring its own source. "extra" is in the catalogue
    // only under Broken, so it has no description here.
    const QList<Case> cases{
        {"Price", {}, true, reference("Price"), QStringLiteral("No description")},
        {"id", QStringLiteral("ID"), true, reference("ID"), QStringLiteral("Item number")},
        {"id", QStringLiteral("Item.Price * 2"), false, QStringLiteral("Item.Price * 2"),
         QStringLiteral("Item number")},
        // Looks like a column but names none of the table's.
        {"extra", {}, false, QStringLiteral("Item.Nowhere"), QStringLiteral("No description")},
    };
    selectTable(QStringLiteral("Item"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + c.stored.toStdString());
        const QModelIndex row = mapping(QLatin1String(c.target));
        // Writes into the editor's copy directly, without the test run that EditFieldMapping
        // makes, so only the stored text is prepared for the dialog.
        if (!c.stored.isEmpty())
            SetElementContent(editor->mappings().element(row), c.stored);
        window->mappingList()->setCurrentIndex(row);
        window->EditFieldmapping1Click();
        EXPECT_EQ(dialogColumnShown, c.columnMode);
        EXPECT_EQ(dialogAdvancedShown, c.columnMode);
        // The column list is hidden in expression mode, so its current text is compared only when
        // it is in use; the source box is checked in both modes.
        if (c.columnMode) {
            EXPECT_EQ(dialogColumn, c.shownSource);
        }
        EXPECT_EQ(dialogSource, c.shownSource);
        EXPECT_EQ(dialogDescription, c.description);
        // What was typed instead is kept.
        EXPECT_EQ(editor->mappings().element(mapping(QLatin1String(c.target))).text(), newSource);
    }
}

TEST_F(DatasourceWindowTest, ConfigureIsUnavailableWithoutAWizardAndExitCloses)
{
    auto* configure = window->tableTree()->findChild<QAction*>(QStringLiteral("ConfigureTable"));
    ASSERT_NE(configure, nullptr);
    EXPECT_EQ(configure->text(), QStringLiteral("Configure ..."));
    EXPECT_FALSE(configure->isEnabled());
    auto* exit = window->findChild<QAction*>(QStringLiteral("Exit1"));
    ASSERT_NE(exit, nullptr);
    exit->trigger();
    // Exit closes the window but does not delete it: the fixture still owns it, so it can be asked
    // about its visibility here.
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(editor->bUnsavedChanges());
}

}  // namespace
}  // namespace qmx

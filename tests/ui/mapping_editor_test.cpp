#include "ui/mapping_editor.h"

#include "ui/frm_field_mappings.h"
#include "mapping_editor_world.h"

#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTreeView>
#include <gtest/gtest.h>

namespace qmx {
namespace {

using test::MappingEditorTest;
using test::readAll;
using test::kItemTable;

TEST_F(MappingEditorTest, ShowsTheVisibleTablesAndMappings)
{
    const TableMappingModel& model = editor->model();
    QStringList tables;
    for (int row = 0; row < model.rowCount(); ++row)
        tables.append(model.index(row, 0).data().toString());
    EXPECT_EQ(tables, (QStringList{QStringLiteral("Photos"), QStringLiteral("Notes"), QStringLiteral("Item")}));
    QStringList targets;
    for (int row = 0; row < model.rowCount(item()); ++row)
        targets.append(model.index(row, 0, item()).data().toString());
    EXPECT_EQ(targets, (QStringList{QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("Price")}));
    EXPECT_EQ(model.data(mapping("price"), Qt::ToolTipRole).toString(), QStringLiteral("Item.Price"));
}

TEST_F(MappingEditorTest, AnAddedMappingRunsFirstAndIsSavedAtOnce)
{
    const QModelIndex added =
        editor->addMapping(mapping("id"), QStringLiteral("  Sale [Price]'s \"x\" "), QStringLiteral(" Item.Price * 2 "));
    ASSERT_TRUE(added.isValid()) << (prompts.shown.isEmpty() ? QString() : prompts.shown[0].text).toStdString();
    EXPECT_EQ(added.data().toString(), QStringLiteral("salepricesx"));
    const QDomElement element = editor->model().element(added);
    EXPECT_EQ(element.text(), QStringLiteral("Item.Price * 2"));
    EXPECT_EQ(element.attribute(QStringLiteral("CREATED")), QStringLiteral("20240301"));
    EXPECT_EQ(element.attribute(QStringLiteral("MODIFIED")), QStringLiteral("20240301"));
    EXPECT_TRUE(readAll(world->tablesPath()).contains("TARGET=\"salepricesx\""));
    EXPECT_TRUE(world->tables.TableXML().toString().contains(QStringLiteral("salepricesx")));
}

TEST_F(MappingEditorTest, NamesAndSourcesThatCannotBeStoredAreRefused)
{
    struct Case {
        QString name;
        QString source;
        QString message;
    };
    const QByteArray before = readAll(world->tablesPath());
    const QList<Case> cases{
        {QStringLiteral("  "), QStringLiteral("Item.ID"), QStringLiteral("You must enter a field name")},
        {QStringLiteral("[]'\" "), QStringLiteral("Item.ID"), QStringLiteral("You must enter a field name")},
        {QStringLiteral("total"), QStringLiteral("   "), QStringLiteral("You must enter a field source")},
    };
    for (const Case& c : cases) {
        prompts.shown.clear();
        EXPECT_FALSE(editor->addMapping(item(), c.name, c.source).isValid());
        ASSERT_EQ(prompts.shown.size(), 1);
        EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Error"));
        EXPECT_EQ(prompts.shown[0].text, c.message);
    }
    EXPECT_EQ(readAll(world->tablesPath()), before);
}

TEST_F(MappingEditorTest, ASourceThatDoesNotRunIsShownWithTheDatabasesWordsAndNotKept)
{
    const QString before = editor->document().toString();
    const QByteArray stored = readAll(world->tablesPath());
    const QList<std::pair<QString, QString>> cases{
        {QStringLiteral("Item.Price +"), QStringLiteral("syntax error")},
        {QStringLiteral("Item.Nowhere"), QStringLiteral("no such column")},
        {QStringLiteral("'unclosed"), QStringLiteral("unrecognized token")},
        {QStringLiteral("[Item].[ID"), QStringLiteral("no such column")},
        {QStringLiteral("Item.ID; DROP TABLE Item"), QStringLiteral("DROP")},
        {QStringLiteral("not sql at all"), QStringLiteral("syntax error")},
    };
    for (const auto& [expression, words] : cases) {
        prompts.shown.clear();
        EXPECT_FALSE(editor->addMapping(item(), QStringLiteral("total"), expression).isValid()) << expression.toStdString();
        EXPECT_FALSE(editor->editMapping(mapping("price"), expression)) << expression.toStdString();
        ASSERT_EQ(prompts.shown.size(), 2) << expression.toStdString();
        EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Invalid Expression"));
        EXPECT_TRUE(prompts.shown[0].text.startsWith(
            QStringLiteral("An error occoured while validating the source expression:\n\n")));
        EXPECT_TRUE(prompts.shown[0].text.contains(words, Qt::CaseInsensitive))
            << expression.toStdString() << ": " << prompts.shown[0].text.toStdString();
        EXPECT_TRUE(prompts.shown[0].text.endsWith(QStringLiteral("\n\nPlease fix the error and try again")));
    }
    EXPECT_EQ(editor->document().toString(), before);
    EXPECT_EQ(readAll(world->tablesPath()), stored);
    EXPECT_TRUE(session.tableNames().contains(QStringLiteral("Item")));
}

TEST_F(MappingEditorTest, AnEditedSourceIsStampedAndSaved)
{
    ASSERT_TRUE(editor->editMapping(mapping("price"), QStringLiteral("ROUND(Item.Price * 1.2, 2)")));
    EXPECT_EQ(source("price"), QStringLiteral("ROUND(Item.Price * 1.2, 2)"));
    EXPECT_EQ(editor->model().element(mapping("price")).attribute(QStringLiteral("MODIFIED")), QStringLiteral("20240301"));
    EXPECT_FALSE(editor->model().element(mapping("price")).hasAttribute(QStringLiteral("CREATED")));
    EXPECT_TRUE(readAll(world->tablesPath()).contains("ROUND(Item.Price * 1.2, 2)"));
}

TEST_F(MappingEditorTest, ALostConnectionDuringTheTestKeepsTheMapping)
{
    const QByteArray stored = readAll(world->tablesPath());
    connection.close();
    EXPECT_FALSE(editor->editMapping(mapping("price"), QStringLiteral("Item.Cost")));
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Invalid Expression"));
    EXPECT_EQ(source("price"), QStringLiteral("Item.Price"));
    EXPECT_EQ(readAll(world->tablesPath()), stored);
}

TEST_F(MappingEditorTest, ProtectedMappingsAreNotDeleted)
{
    struct Case {
        const char* target;
        bool answer;
        bool deleted;
        QString refusal;
    };
    const QList<Case> cases{
        {"id", true, false, QStringLiteral("This is the primary key for the table. Primary fields cannot be deleted!")},
        {"name", true, false, QStringLiteral("This is a required field and cannot be deleted!")},
        {"price", false, false, {}},
        {"price", true, true, {}},
    };
    for (const Case& c : cases) {
        prompts.shown.clear();
        answerYes = c.answer;
        EXPECT_EQ(editor->deleteMapping(mapping(c.target)), c.deleted) << c.target;
        EXPECT_EQ(mapping(c.target).isValid(), !c.deleted) << c.target;
        EXPECT_EQ(prompts.shown.isEmpty(), c.refusal.isEmpty()) << c.target;
        if (!c.refusal.isEmpty()) {
            EXPECT_EQ(prompts.shown[0].text, c.refusal);
        }
    }
    EXPECT_FALSE(editor->document().toString().contains(QStringLiteral("Item.Price")));
    EXPECT_FALSE(readAll(world->tablesPath()).contains(">Item.Price<"));
}

TEST_F(MappingEditorTest, APrimaryKeyDifferingInCaseDoesNotProtect)
{
    reopen(QStringLiteral("<TABLE NAME=\"Item\"><DEFINITION><PRIMARYKEY>ID</PRIMARYKEY></DEFINITION>"
                          "<MAPPINGS><MAPPING TARGET=\"id\">Item.ID</MAPPING></MAPPINGS></TABLE>"));
    EXPECT_TRUE(editor->deleteMapping(mapping("id")));
}

TEST_F(MappingEditorTest, RevertsAMappingAndATableFromTheFactoryDefaults)
{
    const QString defaults = writeDefinitions(
        QStringLiteral("RMSSO_Tables.xml"),
        QStringLiteral("<TABLES><TABLE NAME=\"ITEM\" ENABLED=\"1\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE>"
                       "<PRIMARYKEY>id</PRIMARYKEY><FILTER>Item.Price &gt; 0</FILTER></DEFINITION><MAPPINGS>"
                       "<MAPPING TARGET=\"PRICE\">Item.Price * 1</MAPPING><MAPPING TARGET=\"id\">Item.ID</MAPPING>"
                       "</MAPPINGS></TABLE></TABLES>"));
    ASSERT_TRUE(editor->editMapping(mapping("price"), QStringLiteral("Item.Cost")));
    ASSERT_TRUE(editor->revertMapping(mapping("price"), defaults));
    EXPECT_EQ(source("price"), QStringLiteral("Item.Price * 1"));
    EXPECT_EQ(questions.last(), QStringLiteral("Revert Field"));
    // A mapping the defaults do not have stays as it is.
    EXPECT_FALSE(editor->revertMapping(mapping("name"), defaults));
    EXPECT_EQ(source("name"), QStringLiteral("Item.Description"));

    // Only the definition: the mappings stay.
    ASSERT_TRUE(editor->revertTable(item(), defaults, qmRevertTableDefinition));
    EXPECT_EQ(editor->model().element(item()).firstChildElement(QStringLiteral("DEFINITION")).firstChildElement(
                  QStringLiteral("FILTER")).text(),
              QStringLiteral("Item.Price > 0"));
    EXPECT_TRUE(mapping("name").isValid());
    // The whole table: the mappings come from the defaults.
    ASSERT_TRUE(editor->revertTable(item(), defaults, qmRevertAll));
    EXPECT_FALSE(mapping("name").isValid());
    EXPECT_EQ(editor->model().rowCount(item()), 2);
    EXPECT_FALSE(readAll(world->tablesPath()).contains("Item.Description"));
}

TEST_F(MappingEditorTest, AMappingAndATableRevertFromADefinitionsFileOfEitherRoot)
{
    const QString table = QStringLiteral(
        "<TABLE NAME=\"item\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE><PRIMARYKEY>id</PRIMARYKEY></DEFINITION>"
        "<MAPPINGS><MAPPING TARGET=\"price\">Item.Price * 3</MAPPING><MAPPING TARGET=\"id\">Item.ID</MAPPING>"
        "</MAPPINGS></TABLE>");
    for (const QString& text : {QStringLiteral("<TABLES>") + table + QStringLiteral("</TABLES>"), table}) {
        SCOPED_TRACE(text.left(8).toStdString());
        reopen(kItemTable);
        const QString defaults = writeDefinitions(QStringLiteral("defaults.xml"), text);
        ASSERT_TRUE(editor->revertMapping(mapping("price"), defaults));
        EXPECT_EQ(source("price"), QStringLiteral("Item.Price * 3"));
        EXPECT_TRUE(readAll(world->tablesPath()).contains(">Item.Price * 3</MAPPING>"));
        ASSERT_TRUE(editor->revertTable(item(), defaults, qmRevertFieldMappings));
        EXPECT_FALSE(mapping("name").isValid());
    }
}

TEST_F(MappingEditorTest, ASourceRunsOverTheTableAsEditedNotAsSaved)
{
    const QString defaults = writeDefinitions(
        QStringLiteral("joined.xml"),
        QStringLiteral("<TABLES><TABLE NAME=\"Item\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE><PRIMARYKEY>id"
                       "</PRIMARYKEY><JOIN TYPE=\"2\" ALIAS=\"d\" LEFTFIELD=\"Item.DepartmentID\" RIGHTFIELD=\"d.ID\">"
                       "Department</JOIN></DEFINITION><MAPPINGS/></TABLE></TABLES>"));
    ASSERT_TRUE(editor->revertTable(item(), defaults, qmRevertTableDefinition));
    // The join exists only in the edited copy until it is saved.
    EXPECT_TRUE(editor->addMapping(item(), QStringLiteral("department"), QStringLiteral("d.Name")).isValid())
        << (prompts.shown.isEmpty() ? QString() : prompts.shown[0].text).toStdString();
}

TEST(MappingEditorRevert, TheQuestionNamesThePartsChosen)
{
    using O = TqmRevertOptions;
    const QString tail = QStringLiteral("\n\nAre you sure you want to do this?");
    const QString whole = QStringLiteral("This will revert the table and all its field mappings to their default state. ");
    const QList<std::pair<TqmRevertOptionSet, QString>> cases{
        {O::qmRevertAll, whole + tail},
        {O::qmRevertTableDefinition | O::qmRevertFieldMappings, whole + tail},
        {O::qmRevertTableDefinition,
         QStringLiteral("This will revert the Table Definition to their default state. ") + tail},
        {O::qmRevertFieldMappings, QStringLiteral("This will revert the Field Mappings to their default state. ") + tail},
    };
    for (const auto& [options, question] : cases)
        EXPECT_EQ(MappingEditor::revertQuestion(options), question);
}

TEST_F(MappingEditorTest, ATableRevertTheUserDeclinesChangesNothing)
{
    const QString defaults = writeDefinitions(QStringLiteral("defaults.xml"),
                                              QStringLiteral("<TABLES><TABLE NAME=\"Item\"><MAPPINGS/></TABLE></TABLES>"));
    const QByteArray stored = readAll(world->tablesPath());
    answerYes = false;
    EXPECT_FALSE(editor->revertTable(item(), defaults, qmRevertAll));
    EXPECT_EQ(questions, QStringList{QStringLiteral("Confirm Revert Table")});
    EXPECT_EQ(editor->model().rowCount(item()), 3);
    EXPECT_EQ(readAll(world->tablesPath()), stored);
}

TEST_F(MappingEditorTest, ImportsATableMappingFileAndRefusesOneThatIsCorrupt)
{
    const QString good = writeDefinitions(
        QStringLiteral("item.xml"),
        QStringLiteral("<TABLE NAME=\"Item\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE><PRIMARYKEY>id</PRIMARYKEY>"
                       "</DEFINITION><MAPPINGS><MAPPING TARGET=\"id\">Item.ID</MAPPING><MAPPING TARGET=\"cost\">"
                       "Item.Cost</MAPPING></MAPPINGS></TABLE>"));
    const QString corrupt = writeDefinitions(QStringLiteral("broken.xml"), QStringLiteral("<TABLE NAME=\"Item\"><MAPP"));
    const QByteArray before = readAll(world->tablesPath());

    EXPECT_FALSE(editor->importTable(item(), corrupt));
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Data Error"));

    answerYes = false;
    EXPECT_FALSE(editor->importTable(item(), good));
    EXPECT_TRUE(mapping("name").isValid());
    EXPECT_EQ(readAll(world->tablesPath()), before);
    answerYes = true;
    ASSERT_TRUE(editor->importTable(item(), good));
    EXPECT_EQ(prompts.shown.last().text, QStringLiteral("Import of configuration data was successful!"));
    EXPECT_TRUE(mapping("cost").isValid());
    EXPECT_FALSE(mapping("name").isValid());
    EXPECT_TRUE(readAll(world->tablesPath()).contains("TARGET=\"cost\""));
}

TEST_F(MappingEditorTest, ATableDocumentChangedOnDiskByAnotherProgramIsNotOverwritten)
{
    ASSERT_TRUE(editor->editMapping(mapping("price"), QStringLiteral("Item.Cost * 2")));
    EXPECT_TRUE(prompts.shown.isEmpty());
    const QByteArray elsewhere = "<TABLES VERSION=\"11\" MTIME=\"1\"><TABLE NAME=\"Other\"/></TABLES>";
    test::writeFile(QFileInfo(world->tablesPath()).path(), QFileInfo(world->tablesPath()).fileName(), elsewhere);

    ASSERT_TRUE(editor->editMapping(mapping("price"), QStringLiteral("Item.Cost * 3")));
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_TRUE(prompts.shown[0].text.contains(QStringLiteral("changed on disk")));
    EXPECT_EQ(readAll(world->tablesPath()), elsewhere);
    EXPECT_TRUE(saving->changedElsewhere());
}

TEST_F(MappingEditorTest, TheFieldDialogStaysOpenUntilItsSourceRuns)
{
    QList<int> results;
    FieldMappingsPage page(
        *editor, [] { return std::nullopt; }, [] { return QString(); }, nullptr, [&](TfrmWebField& dialog) {
            dialog.findChild<QLineEdit*>(QStringLiteral("txtFieldName"))->setText(QStringLiteral("margin"));
            auto* source = dialog.findChild<QPlainTextEdit*>(QStringLiteral("txtFieldSource"));
            for (const QString& text : {QStringLiteral("Item.Price - Item.Nowhere"), QStringLiteral("Item.Price - Item.Cost")}) {
                source->setPlainText(text);
                dialog.accept();
                results.append(dialog.result());
            }
        });
    page.tree()->setCurrentIndex(mapping("price"));
    // Only a mapping can be edited or deleted; a table imported.
    EXPECT_TRUE(page.findChild<QAction*>(QStringLiteral("EditField"))->isEnabled());
    EXPECT_FALSE(page.findChild<QAction*>(QStringLiteral("mnuImportMapping"))->isEnabled());
    EXPECT_EQ(page.findChild<QAction*>(QStringLiteral("mnuRevertTable"))->text(), QStringLiteral("Revert Field..."));

    page.findChild<QAction*>(QStringLiteral("AddField2"))->trigger();
    EXPECT_EQ(results, (QList<int>{QDialog::Rejected, QDialog::Accepted}));
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_TRUE(prompts.shown[0].text.contains(QStringLiteral("no such column"))) << prompts.shown[0].text.toStdString();
    EXPECT_EQ(source("margin"), QStringLiteral("Item.Price - Item.Cost"));
    EXPECT_EQ(page.tree()->currentIndex(), mapping("margin"));
}

}  // namespace
}  // namespace qmx

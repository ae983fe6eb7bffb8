/*
 * Drives the field mappings page and its two dialogs over a real mapping editor, a definitions
 * file and a database session. A typical test reopens the editor on a piece of XML, builds a page,
 * selects a tree row and triggers an action; the page then hands its dialog to a handler that
 * fills it in and accepts or rejects it. Results are read back from the model, the stored file or
 * the recorded prompts and questions. Handlers, counters and recorded prompts belong to the
 * fixture and survive from one case of a loop to the next, so loops reset what they compare. The
 * name box and the revert options are also tested on dialogs built without a page.
 */
#include "ui/frm_field_mappings.h"

#include "ui/frm_revert_table.h"
#include "ui/mapping_editor.h"
#include "mapping_editor_world.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>

namespace qmx {
namespace {

using test::kItemTable;
using test::MappingEditorTest;
using test::readAll;

// Item joined to its department under an alias, with mappings of every kind of source.
const QString kJoinedItem = QStringLiteral(
    "<TABLE NAME=\"Item\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE><PRIMARYKEY>id</PRIMARYKEY>"
    "<JOIN TYPE=\"2\" ALIAS=\"d\" LEFTFIELD=\"Item.DepartmentID\" RIGHTFIELD=\"d.ID\">Department</JOIN></DEFINITION>"
    "<MAPPINGS><MAPPING TARGET=\"id\">Item.ID</MAPPING><MAPPING TARGET=\"price\" DESCRIPTION=\"Shelf price\">"
    "Item.Price</MAPPING><MAPPING TARGET=\"total\">Item.Price * 2</MAPPING><MAPPING TARGET=\"dept\">d.Name</MAPPING>"
    "<MAPPING TARGET=\"bracketed\">[Item].[Cost]</MAPPING><MAPPING TARGET=\"bare\">Description</MAPPING>"
    "<MAPPING TARGET=\"wrongtable\">d.Price</MAPPING></MAPPINGS></TABLE>");

// A missing child is reported by name and returned as null, because ASSERT macros cannot be used
// in a function that returns a value. Callers use the pointer at once, so the name must match an
// object of type T.
template <typename T>
T* child(QObject& parent, const char* name)
{
    T* found = parent.findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QStringList entries(const QComboBox* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts.append(list->itemText(i));
    return texts;
}

// The dialog handlers are looked up when a dialog opens, not when the page is built, so a test may
// replace onDialog between two edits on the same page. An empty handler is skipped. `dialogs`
// counts field dialogs and leaves revert dialogs out.
class FieldMappingsPageTest : public MappingEditorTest {
protected:
    // The page over the editor; its field dialog is handed to `onDialog`, its revert dialog to `onRevert`.
    std::unique_ptr<FieldMappingsPage> page(std::function<std::optional<QString>()> defaults = [] { return std::nullopt; })
    {
        return std::make_unique<FieldMappingsPage>(
            *editor, std::move(defaults), [this] { return importFile; }, nullptr,
            [this](TfrmWebField& dialog) {
                ++dialogs;
                if (onDialog)
                    onDialog(dialog);
            },
            [this](TfrmRevertTable& dialog) {
                if (onRevert)
                    onRevert(dialog);
            });
    }
    QModelIndex table(const QString& name) const { return editor->model().findTable(name); }
    QModelIndex mappingOf(const QString& tableName, const QString& target) const
    {
        return editor->model().findMapping(table(tableName), target);
    }
    int image(const QModelIndex& index) const { return index.data(TableMappingModel::ImageIndexRole).toInt(); }
    // A row without a foreground colour yields a default brush, which is black, so it counts as
    // not red.
    bool red(const QModelIndex& index) const { return index.data(Qt::ForegroundRole).value<QBrush>().color() == Qt::red; }

    std::function<void(TfrmWebField&)> onDialog;
    std::function<void(TfrmRevertTable&)> onRevert;
    int dialogs = 0;
    QString importFile;
};

TEST_F(FieldMappingsPageTest, TheTreeImagesTellWhatRunsOnThePosDatabase)
{
    // Broken has one source that exists and one that does not, Off has the same bad source but is
    // disabled, and Bare has no definition at all.
    reopen(kItemTable
           + QStringLiteral("<TABLE NAME=\"Broken\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE></DEFINITION><MAPPINGS>"
                            "<MAPPING TARGET=\"good\">Item.ID</MAPPING><MAPPING TARGET=\"bad\">Item.Nowhere</MAPPING>"
                            "</MAPPINGS></TABLE>"
                            "<TABLE NAME=\"Off\" ENABLED=\"FALSE\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE>"
                            "</DEFINITION><MAPPINGS><MAPPING TARGET=\"bad\">Item.Nowhere</MAPPING></MAPPINGS></TABLE>"
                            "<TABLE NAME=\"Bare\"><MAPPINGS/></TABLE>"));
    struct Case {
        const char* table;
        const char* target;  // nullptr for the table's own row
        int image;
    };
    // One bad mapping marks both itself (8) and its table (7), while its good neighbour keeps 4.
    // The disabled table shows 3 and its bad mapping 4, so a source that would fail is not flagged
    // there. Bare gets 7 although it has no mapping that could fail.
    const Case cases[] = {
        {"Item", nullptr, 2}, {"Item", "price", 4},  {"Broken", nullptr, 7}, {"Broken", "good", 4},
        {"Broken", "bad", 8}, {"Off", nullptr, 3},   {"Off", "bad", 4},      {"Bare", nullptr, 7},
    };
    for (const Case& c : cases) {
        const QModelIndex row = c.target ? mappingOf(QLatin1String(c.table), QLatin1String(c.target))
                                         : table(QLatin1String(c.table));
        ASSERT_TRUE(row.isValid()) << c.table;
        EXPECT_EQ(image(row), c.image) << c.table << " " << (c.target ? c.target : "");
        // Red text goes together with images 7 and 8 and with no other image in the cases.
        EXPECT_EQ(red(row), c.image == 7 || c.image == 8) << c.table << " " << (c.target ? c.target : "");
        EXPECT_FALSE(row.data(Qt::DecorationRole).value<QIcon>().isNull());
    }
}

TEST_F(FieldMappingsPageTest, AMendedTableIsTestedAgain)
{
    const QString broken = QStringLiteral(
        "<TABLE NAME=\"Broken\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE></DEFINITION><MAPPINGS>"
        "<MAPPING TARGET=\"good\">Item.ID</MAPPING><MAPPING TARGET=\"bad\">Item.Nowhere</MAPPING></MAPPINGS></TABLE>");
    // Three ways to make the table valid again: point the bad mapping at an existing column,
    // remove it, or add the column it names to the database.
    enum class Mend { Edit, Delete, Refresh };
    const std::pair<const char*, Mend> mends[] = {{"edit", Mend::Edit}, {"delete", Mend::Delete}, {"refresh", Mend::Refresh}};
    for (const auto& [name, mend] : mends) {
        // Each round starts from the broken definition, and the check for 7 proves that the fault
        // was seen before it is mended.
        reopen(broken);
        ASSERT_EQ(image(table(QStringLiteral("Broken"))), 7) << name;
        const QModelIndex bad = mappingOf(QStringLiteral("Broken"), QStringLiteral("bad"));
        switch (mend) {
        case Mend::Edit:
            ASSERT_TRUE(editor->editMapping(bad, QStringLiteral("Item.Cost")));
            break;
        case Mend::Delete:
            ASSERT_TRUE(editor->deleteMapping(bad));
            break;
        case Mend::Refresh:
            // The mapping text does not change here, only the database does, so it takes the
            // refresh action to have the table tested again.
            session.execute(QStringLiteral("ALTER TABLE Item ADD COLUMN Nowhere integer"), {});
            // The temporary page lives until the end of this statement, long enough for the
            // triggered action to finish.
            child<QAction>(*page(), "mnuRefresh")->trigger();
            break;
        }
        // The rows are looked up anew because the index taken before the change may no longer be
        // valid, certainly not after the deletion.
        EXPECT_EQ(image(table(QStringLiteral("Broken"))), 2) << name;
        EXPECT_EQ(image(mappingOf(QStringLiteral("Broken"), QStringLiteral("good"))), 4) << name;
        EXPECT_FALSE(red(table(QStringLiteral("Broken")))) << name;
    }
}

TEST_F(FieldMappingsPageTest, TheMenuFollowsTheNodeAndTheDatabase)
{
    for (const auto& [type, standardItem] : {std::pair{TQuillDBType::dbUnknown, true},
                                             std::pair{TQuillDBType::dbRMS, false},
                                             std::pair{TQuillDBType::dbPOS2009, false}}) {
        // The type is set before the editor is reopened and the page built, so that both start out
        // with it. Of the three types, dbUnknown alone shows AddField2, while AddField1 is visible
        // for all of them.
        databaseType = type;
        reopen(kItemTable);
        const auto shown = page();
        EXPECT_EQ(child<QAction>(*shown, "AddField2")->isVisible(), standardItem) << int(type);
        EXPECT_TRUE(child<QAction>(*shown, "AddField1")->isVisible());
    }
    struct Case {
        QModelIndex node;
        bool mappingItems;
        bool import;
        bool revert;
        QString revertCaption;
    };
    const auto shown = page();
    // The empty index stands for no selection: everything is disabled and the caption stays that
    // of a table. A table row allows import and revert, a mapping row allows edit, delete and
    // revert of the field.
    const Case cases[] = {
        {{}, false, false, false, QStringLiteral("Revert Table...")},
        {item(), false, true, true, QStringLiteral("Revert Table...")},
        {mapping("price"), true, false, true, QStringLiteral("Revert Field...")},
    };
    for (const Case& c : cases) {
        shown->tree()->setCurrentIndex(c.node);
        // Opening the menu is simulated by its signal, so whatever is updated just before display
        // is up to date without a popup on screen.
        Q_EMIT shown->menu()->aboutToShow();
        EXPECT_EQ(child<QAction>(*shown, "EditField")->isEnabled(), c.mappingItems);
        EXPECT_EQ(child<QAction>(*shown, "mnuDeleteField")->isEnabled(), c.mappingItems);
        EXPECT_EQ(child<QAction>(*shown, "mnuImportMapping")->isEnabled(), c.import);
        EXPECT_EQ(child<QAction>(*shown, "mnuRevertTable")->isEnabled(), c.revert);
        EXPECT_EQ(child<QAction>(*shown, "mnuRevertTable")->text(), c.revertCaption);
    }
}

TEST_F(FieldMappingsPageTest, KexFieldsAreOfferedOnlyToTablesJoinedToTheAttributeTable)
{
    // The joined name goes into both places of %1, the right-hand field and the join itself, so
    // the two agree in every case.
    const auto tableJoining = [](const QString& joined) {
        return QStringLiteral("<TABLE NAME=\"Item\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE><PRIMARYKEY>id</PRIMARYKEY>"
                              "<JOIN TYPE=\"2\" LEFTFIELD=\"Item.ID\" RIGHTFIELD=\"%1.ItemID\">%1</JOIN></DEFINITION>"
                              "<MAPPINGS><MAPPING TARGET=\"id\">Item.ID</MAPPING></MAPPINGS></TABLE>")
            .arg(joined);
    };
    struct Case {
        QString table;
        bool offered;
    };
    // The upper and lower case spellings are both accepted, so the table name is matched without
    // regard to case. A join to another table is not enough.
    const Case cases[] = {
        {tableJoining(QStringLiteral("QUILLBAY_KEXTABLE")), true},
        {tableJoining(QStringLiteral("quillbay_kextable")), true},
        {tableJoining(QStringLiteral("Department")), false},
        {kItemTable, false},
    };
    for (const Case& c : cases) {
        reopen(c.table);
        // The fixture is shared by all cases, so the prompts and the dialog count of the previous
        // one are cleared first.
        prompts.shown.clear();
        dialogs = 0;
        QStringList offered;
        onDialog = [&](TfrmWebField& dialog) {
            auto* kex = child<QComboBox>(dialog, "cmbKexFields");
            offered = entries(kex);
            // The attribute columns are offered as a fixed list: the free text box and the switch
            // to it are hidden.
            EXPECT_FALSE(kex->isHidden());
            EXPECT_TRUE(child<QPlainTextEdit>(dialog, "txtFieldSource")->isHidden());
            EXPECT_TRUE(child<QPushButton>(dialog, "btnAdvancedMode")->isHidden());
            child<QLineEdit>(dialog, "txtFieldName")->setText(QStringLiteral("web_item"));
            // Index 1 is the second entry offered, quillbay_kextable.WebItem, which is the source
            // expected for web_item further down.
            kex->setCurrentIndex(1);
            dialog.accept();
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
        };
        const auto shown = page();
        // A mapping row is selected rather than the table itself, so the action has to find the
        // table that the row belongs to.
        shown->tree()->setCurrentIndex(editor->model().findMapping(item(), QStringLiteral("id")));
        child<QAction>(*shown, "KexField1")->trigger();
        EXPECT_EQ(dialogs, c.offered ? 1 : 0);
        if (c.offered) {
            EXPECT_EQ(offered, (QStringList{QStringLiteral("quillbay_kextable.ItemID"),
                                            QStringLiteral("quillbay_kextable.WebItem"),
                                            QStringLiteral("quillbay_kextable.Kex_Brand")}));
            EXPECT_EQ(source("web_item"), QStringLiteral("quillbay_kextable.WebItem"));
        } else {
            // Without this assertion a missing prompt would make the index access below run past
            // the end of the list.
            ASSERT_EQ(prompts.shown.size(), 1);
            EXPECT_EQ(prompts.shown[0].caption, QStringLiteral("Error"));
            EXPECT_EQ(prompts.shown[0].text, QStringLiteral("You cannot add any Kex Fields to this table."));
        }
    }
}

TEST_F(FieldMappingsPageTest, AnEditedSourceOpensInTheModeItsTextCallsFor)
{
    reopen(kJoinedItem);
    // The handler below neither accepts nor rejects, so opening the dialogs must leave the file
    // byte for byte the same.
    const QByteArray stored = readAll(world->tablesPath());
    // The list is limited to columns of the same type as the mapped one: price is offered Price
    // and Cost, but not Description or ID. It does reach across joined tables, as the text columns
    // show.
    const QStringList decimals{QStringLiteral("[Item].[Price]"), QStringLiteral("[Item].[Cost]")};
    // In the catalogue's order: by table name.
    const QStringList texts{QStringLiteral("[d].[Name]"), QStringLiteral("[Item].[Description]")};
    struct Case {
        const char* target;
        QStringList columns;  // empty: expression mode
        QString chosen;
        QString expression;
    };
    // A source that names one known column opens in column mode and is rewritten in bracketed
    // form: the bare Description becomes [Item].[Description], and d.Name becomes [d].[Name].
    // Anything else, such as Item.Price * 2, opens as an expression with its text unchanged.
    const Case cases[] = {
        {"price", decimals, QStringLiteral("[Item].[Price]"), QStringLiteral("[Item].[Price]")},
        {"bracketed", decimals, QStringLiteral("[Item].[Cost]"), QStringLiteral("[Item].[Cost]")},
        {"dept", texts, QStringLiteral("[d].[Name]"), QStringLiteral("[d].[Name]")},
        {"bare", texts, QStringLiteral("[Item].[Description]"), QStringLiteral("[Item].[Description]")},
        {"total", {}, {}, QStringLiteral("Item.Price * 2")},
        // The department has no price: the item's is another field, so the text stays as written.
        {"wrongtable", {}, {}, QStringLiteral("d.Price")},
    };
    const auto shown = page();
    for (const Case& c : cases) {
        onDialog = [&c](TfrmWebField& dialog) {
            const bool columnMode = !c.columns.isEmpty();
            auto* list = child<QComboBox>(dialog, "cmbFieldSelect");
            // isHidden() is used because the dialog is not on screen here; isVisible() would be
            // false for every child, whichever mode is active.
            EXPECT_EQ(!list->isHidden(), columnMode) << c.target;
            EXPECT_EQ(child<QPlainTextEdit>(dialog, "txtFieldSource")->isHidden(), columnMode) << c.target;
            EXPECT_EQ(child<QPlainTextEdit>(dialog, "txtFieldSource")->toPlainText(), c.expression) << c.target;
            EXPECT_EQ(child<QPushButton>(dialog, "btnAdvancedMode")->isHidden(), !columnMode) << c.target;
            EXPECT_EQ(child<QPushButton>(dialog, "btnOk")->text(), columnMode ? "Ok" : "Validate") << c.target;
            EXPECT_EQ(child<QToolButton>(dialog, "btnBuild")->isHidden(), columnMode) << c.target;
            // The name of an existing mapping cannot be edited, in either mode.
            EXPECT_EQ(child<QLineEdit>(dialog, "txtFieldName")->isReadOnly(), true);
            if (columnMode) {
                EXPECT_EQ(entries(list), c.columns) << c.target;
                EXPECT_EQ(list->currentText(), c.chosen) << c.target;
            }
        };
        shown->tree()->setCurrentIndex(mapping(c.target));
        shown->EditFieldMapping();
    }
    // Without this count, a dialog that never opened would skip all the expectations in the
    // handler and the test would still pass.
    EXPECT_EQ(dialogs, int(std::size(cases)));
    EXPECT_EQ(readAll(world->tablesPath()), stored);
}

TEST_F(FieldMappingsPageTest, TheModeSwitchCarriesTheChosenColumnAndTheOkButtonFollows)
{
    reopen(kJoinedItem);
    onDialog = [](TfrmWebField& dialog) {
        EXPECT_EQ(child<QLineEdit>(dialog, "txtDescription")->text(), QStringLiteral("Shelf price"));
        auto* list = child<QComboBox>(dialog, "cmbFieldSelect");
        auto* expression = child<QPlainTextEdit>(dialog, "txtFieldSource");
        auto* advanced = child<QPushButton>(dialog, "btnAdvancedMode");
        // The list holds Price and Cost in that order, so index 1 moves from the stored column to
        // [Item].[Cost].
        list->setCurrentIndex(1);
        // The first click goes to expression mode and takes the chosen column along as text. The
        // second click, further down, returns to the list.
        advanced->click();
        EXPECT_TRUE(dialog.isExpressionMode());
        EXPECT_TRUE(list->isHidden());
        EXPECT_EQ(expression->toPlainText(), QStringLiteral("[Item].[Cost]"));
        EXPECT_EQ(child<QPushButton>(dialog, "btnOk")->text(), QStringLiteral("Validate"));
        EXPECT_FALSE(child<QToolButton>(dialog, "btnBuild")->isHidden());
        // The dialog may grow up to this size in expression mode. In column mode its minimum and
        // maximum are equal, which fixes its size.
        EXPECT_EQ(dialog.maximumSize(), QSize(650, 450));
        advanced->click();
        EXPECT_FALSE(list->isHidden());
        EXPECT_TRUE(expression->isHidden());
        EXPECT_EQ(child<QPushButton>(dialog, "btnOk")->text(), QStringLiteral("Ok"));
        EXPECT_EQ(dialog.maximumSize(), dialog.minimumSize());
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    };
    const auto shown = page();
    shown->tree()->setCurrentIndex(mapping("price"));
    shown->EditFieldMapping();
    // The stored source is the column chosen before the two switches, so going there and back
    // loses nothing.
    EXPECT_EQ(source("price"), QStringLiteral("[Item].[Cost]"));
}

TEST_F(FieldMappingsPageTest, TheFunctionsMenuInsertsAtTheCursor)
{
    reopen(kJoinedItem);
    struct Case {
        QStringList path;  // menu captions from "Functions"; a column's entry last
        // The reply to the text prompt, where nullopt means that it was cancelled. Entries that
        // ask nothing leave it unused.
        std::optional<QString> answer;
        QString text;
        // Cursor positions in the text; when the two differ, the characters between them are
        // selected and get replaced.
        int selectionStart;
        int selectionEnd;
        QString expected;
    };
    // In "Item.Price  2" position 11 lies between the two spaces, so "+" lands there with a space
    // on each side. In "Item.Price * 2" the range 11 to 12 is the asterisk and 13 to 14 the digit,
    // so they become "%" and "42". A string is quoted and its inner quote doubled, giving
    // 'O''Brien'. A cancelled prompt leaves the text alone, and a column is inserted with no space
    // added before it.
    const Case cases[] = {
        {{"Operators", "Add (+)"}, {}, "Item.Price  2", 11, 11, "Item.Price + 2"},
        {{"Operators", "Mod (%)"}, {}, "Item.Price * 2", 11, 12, "Item.Price % 2"},
        {{"Operators", "Divide (/)"}, {}, "Item.Price  2", 11, 11, "Item.Price / 2"},
        {{"Insert String"}, QStringLiteral("O'Brien"), "Item.Description || ", 20, 20, "Item.Description || 'O''Brien'"},
        {{"Insert String"}, std::nullopt, "Item.Description", 16, 16, "Item.Description"},
        {{"Insert Number"}, QStringLiteral("42"), "Item.Price * 2", 13, 14, "Item.Price * 42"},
        {{"Insert Field", "[Item].[Cost]"}, {}, "Item.Price * 2", 0, 10, "[Item].[Cost] * 2"},
        {{"Insert Field", "[d].[Name]"}, {}, "Item.Description", 16, 16, "Item.Description[d].[Name]"},
    };
    for (const Case& c : cases) {
        prompts.answers = {c.answer};
        onDialog = [&c](TfrmWebField& dialog) {
            dialog.show();
            auto* expression = child<QPlainTextEdit>(dialog, "txtFieldSource");
            expression->setPlainText(c.text);
            // textCursor() returns a copy, so the selection takes effect only once the cursor is
            // set back on the editor.
            QTextCursor cursor = expression->textCursor();
            cursor.setPosition(c.selectionStart);
            cursor.setPosition(c.selectionEnd, QTextCursor::KeepAnchor);
            expression->setTextCursor(cursor);
            QMenu* menu = child<QToolButton>(dialog, "btnBuild")->menu();
            QAction* chosen = nullptr;
            for (const QString& step : c.path) {
                // Clearing the previous match makes a missing step fail the assertion below
                // instead of passing with the menu entry of the step before.
                chosen = nullptr;
                // A column's entry sits in the submenu of its type.
                QList<QAction*> candidates = menu->actions();
                // The path does not name the type, so the entries of all type submenus are
                // gathered and the column is searched for among them.
                if (step.startsWith(u'[')) {
                    candidates.clear();
                    for (QAction* type : menu->actions())
                        candidates += type->menu() ? type->menu()->actions() : QList<QAction*>{};
                }
                for (QAction* action : candidates) {
                    // Columns are recognised by the data of their action, which holds the
                    // bracketed name, and the other entries by their caption.
                    if (action->text() == step || action->data().toString() == step)
                        chosen = action;
                }
                ASSERT_NE(chosen, nullptr) << step.toStdString();
                if (chosen->menu())
                    menu = chosen->menu();
            }
            chosen->trigger();
            EXPECT_EQ(expression->toPlainText(), c.expected) << c.path.join(u'/').toStdString();
            // Rejecting keeps the changed text out of the "total" mapping.
            dialog.reject();
        };
        const auto shown = page();
        shown->tree()->setCurrentIndex(mapping("total"));
        shown->EditFieldMapping();
    }
    // Three of the cases prompt: the answered string, the cancelled string and the number. The
    // number is therefore at index 2, and the cancelled prompt at index 1 still counts as asked.
    EXPECT_EQ(prompts.asked.size(), 3);
    EXPECT_EQ(prompts.asked[0].caption, QStringLiteral("Insert String"));
    EXPECT_EQ(prompts.asked[0].label, QStringLiteral("String to Insert:"));
    EXPECT_EQ(prompts.asked[2].caption, QStringLiteral("Insert Number"));
    EXPECT_EQ(prompts.asked[2].label, QStringLiteral("Number to Insert:"));
}

TEST_F(FieldMappingsPageTest, InsertFieldListsEachColumnOnceUnderItsType)
{
    reopen(kJoinedItem);
    onDialog = [](TfrmWebField& dialog) {
        dialog.show();
        QMenu* insertField = child<QMenu>(dialog, "mnuInsertField");
        QStringList listed;
        for (QAction* type : insertField->actions()) {
            // Every entry directly under Insert Field has to be a type with its own submenu, as
            // the loop below reads that submenu.
            ASSERT_NE(type->menu(), nullptr);
            for (QAction* entry : type->menu()->actions())
                listed.append(entry->data().toString());
        }
        // Sorting makes the comparison independent of the order of the types, and a column listed
        // twice would still show up as an extra entry. Capitals sort before small letters, which
        // puts [Item] ahead of [d].
        listed.sort();
        EXPECT_EQ(listed, (QStringList{"[Item].[Cost]", "[Item].[DepartmentID]", "[Item].[Description]", "[Item].[ID]",
                                       "[Item].[Price]", "[d].[ID]", "[d].[Name]"}));
        dialog.reject();
    };
    const auto shown = page();
    shown->tree()->setCurrentIndex(mapping("total"));
    shown->EditFieldMapping();
}

TEST_F(FieldMappingsPageTest, TheNameBoxTakesOnlyTheCharactersOfANameInLowerCase)
{
    struct Case {
        QString typed;
        QString pasted;
        QString shown;
        QString target;
    };
    // Typed capitals are dropped, as are "!" and "-", so "Sale Price[1]_x!-" shows "ale
    // rice[1]_x". Inserted text is lowered instead: " Gross AMOUNT's" becomes " gross amount's".
    // Spaces, brackets and apostrophes may stand in the box but are left out of the target, which
    // gives "alerice1_x" and "netgrossamounts".
    const Case cases[] = {
        {"Sale Price[1]_x!-", {}, "ale rice[1]_x", "alerice1_x"},
        {"net", " Gross AMOUNT's", "net gross amount's", "netgrossamounts"},
    };
    for (const Case& c : cases) {
        TfrmWebField dialog(QStringLiteral("Add Item field"), {}, {}, true, [](const QString&, const QString&) { return false; });
        auto* name = child<QLineEdit>(dialog, "txtFieldName");
        // Key events pass through the box's handling of typing, while insert() puts the whole text
        // in at the cursor, as a paste would. An empty second text changes nothing.
        QTest::keyClicks(name, c.typed);
        name->insert(c.pasted);
        EXPECT_EQ(name->text(), c.shown) << c.typed.toStdString();
        EXPECT_EQ(dialog.GetTargetField(), c.target) << c.typed.toStdString();
    }
}

TEST(RevertTableDialog, TheChoiceMapsToTheRevertOptions)
{
    struct Case {
        const char* name;
        bool all;
        bool definition;
        bool mappings;
        TqmRevertOptionSet options;
        bool revertEnabled;
    };
    // The entire table has its own option value rather than being the sum of its parts: with all
    // three boxes ticked the result is qmRevertAll, with just the two parts it is their union.
    // With nothing ticked there is nothing to revert and the button is disabled.
    const Case cases[] = {
        {"all", true, true, true, qmRevertAll, true},
        {"definition", false, true, false, qmRevertTableDefinition, true},
        {"mappings", false, false, true, qmRevertFieldMappings, true},
        {"both", false, true, true, qmRevertTableDefinition | qmRevertFieldMappings, true},
        {"none", false, false, false, {}, false},
    };
    for (const Case& c : cases) {
        TqmRevertOptionSet passed;
        TfrmRevertTable dialog(QStringLiteral("Item"), [&passed](TqmRevertOptionSet options) {
            passed = options;
            return true;
        });
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Revert Item Table"));
        child<QCheckBox>(dialog, "chkRevertAll")->setChecked(c.all);
        child<QCheckBox>(dialog, "chkTableDefinition")->setChecked(c.definition);
        child<QCheckBox>(dialog, "chkFieldMappings")->setChecked(c.mappings);
        // The parts are fixed while the entire table is chosen.
        EXPECT_EQ(child<QCheckBox>(dialog, "chkTableDefinition")->isEnabled(), !c.all) << c.name;
        EXPECT_EQ(dialog.options(), c.options) << c.name;
        auto* revert = child<QPushButton>(dialog, "btnRevert");
        EXPECT_EQ(revert->isEnabled(), c.revertEnabled) << c.name;
        // A click on a disabled button does nothing, so in the last case the callback is not run.
        // `passed` then stays empty and the result keeps its initial value, Rejected.
        revert->click();
        EXPECT_EQ(dialog.result(), c.revertEnabled ? QDialog::Accepted : QDialog::Rejected) << c.name;
        EXPECT_EQ(passed, c.revertEnabled ? c.options : TqmRevertOptionSet()) << c.name;
    }
}

TEST_F(FieldMappingsPageTest, TheRevertDialogStaysOpenUntilTheRevertIsConfirmed)
{
    // The defaults differ from the stored table in two ways that tell the parts apart: they have a
    // filter, and their only mapping is "id". Reverting the mappings too would lose "name".
    const QString defaults = writeDefinitions(
        QStringLiteral("defaults.xml"),
        QStringLiteral("<TABLES><TABLE NAME=\"Item\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE><PRIMARYKEY>id"
                       "</PRIMARYKEY><FILTER>Item.Price &gt; 0</FILTER></DEFINITION><MAPPINGS>"
                       "<MAPPING TARGET=\"id\">Item.ID</MAPPING></MAPPINGS></TABLE></TABLES>"));
    QList<int> results;
    onRevert = [&](TfrmRevertTable& dialog) {
        // The entire-table box is cleared first, since it locks the parts while ticked. Clearing
        // the mappings then leaves the definition as the one part to revert.
        child<QCheckBox>(dialog, "chkRevertAll")->setChecked(false);
        child<QCheckBox>(dialog, "chkFieldMappings")->setChecked(false);
        // The first click is answered with no, so the result stays Rejected and the same dialog
        // can be used for the second click, which is answered with yes. Each click asks its own
        // question.
        for (bool yes : {false, true}) {
            answerYes = yes;
            child<QPushButton>(dialog, "btnRevert")->click();
            results.append(dialog.result());
        }
    };
    const auto shown = page([&defaults] { return defaults; });
    shown->tree()->setCurrentIndex(item());
    shown->mnuRevertTableClick();
    EXPECT_EQ(results, (QList<int>{QDialog::Rejected, QDialog::Accepted}));
    EXPECT_EQ(questions, (QStringList{QStringLiteral("Confirm Revert Table"), QStringLiteral("Confirm Revert Table")}));
    // Only the definition came back: the filter is the default's, the mappings stay.
    EXPECT_EQ(editor->model().element(item()).firstChildElement("DEFINITION").firstChildElement("FILTER").text(),
              QStringLiteral("Item.Price > 0"));
    EXPECT_TRUE(mapping("name").isValid());

    // Cancelling the dialog reverts nothing and asks nothing.
    reopen(kItemTable);
    questions.clear();
    onRevert = [](TfrmRevertTable& dialog) { dialog.reject(); };
    const auto again = page([&defaults] { return defaults; });
    again->tree()->setCurrentIndex(item());
    // The file is read after the reopen, so the comparison covers just the cancelled dialog and
    // not the revert done before.
    const QByteArray stored = readAll(world->tablesPath());
    again->mnuRevertTableClick();
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(readAll(world->tablesPath()), stored);
}

TEST_F(FieldMappingsPageTest, ImportingTheProductImagesDropsTheirCacheOnlyWhenSaved)
{
    const QString imageTable = QStringLiteral(
        "<TABLE NAME=\"ProductImages\" TYPE=\"IMAGE\"><DEFINITION><PRIMARYTABLE>Item</PRIMARYTABLE>"
        "<PRIMARYKEY>id</PRIMARYKEY></DEFINITION><MAPPINGS><MAPPING TARGET=\"id\">Item.ID</MAPPING></MAPPINGS></TABLE>");
    struct Case {
        const char* table;
        bool saved;
        bool dropped;
    };
    // The image table loses its cache when the import is saved and keeps it when the save does not
    // go through. Item is saved as well but keeps its cache, since it is not the product images
    // table.
    const Case cases[] = {
        {"ProductImages", true, true},
        {"ProductImages", false, false},
        {"Item", true, false},
    };
    for (const Case& c : cases) {
        reopen(kItemTable + imageTable);
        const QString name = QLatin1String(c.table);
        const QString cache = world->cacheName(name);
        // The cache has to exist before the import, otherwise its absence afterwards would prove
        // nothing. The session is shared by the cases, so the table may or may not be left over
        // from an earlier one.
        session.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS [%1] (SyncID integer)").arg(cache), {});
        // The file to import is the document the table already belongs to, so the import brings in
        // no new mappings and the fate of the cache is the one thing that varies.
        const QString file = writeDefinitions(name + QStringLiteral(".xml"),
                                              world->table(name).ownerDocument().toString());
        // Overwriting the definitions file behind the editor's back makes the save find it changed
        // elsewhere. This has to happen after the reopen, which would otherwise take the new
        // content as its starting point, and before the import.
        if (!c.saved)
            test::writeFile(QFileInfo(world->tablesPath()).path(), QFileInfo(world->tablesPath()).fileName(),
                            "<TABLES VERSION=\"11\" MTIME=\"1\"/>");
        // The import reports success even when the file was changed elsewhere, so the return value
        // does not tell whether the result was saved; changedElsewhere() does.
        ASSERT_TRUE(editor->importTable(table(name), file)) << c.table;
        EXPECT_EQ(saving->changedElsewhere(), !c.saved) << c.table;
        EXPECT_EQ(!session.tableNames().contains(cache), c.dropped) << c.table;
    }
}

}  // namespace
}  // namespace qmx

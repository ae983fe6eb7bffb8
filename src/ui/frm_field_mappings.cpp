/*
 * Edits field mappings with two classes: a dialog for one mapping and a page with the tree of
 * tables and their mappings. The dialog has three controls for the source in one place, and the
 * one not hidden supplies the answer; its accept function decides whether it may close. A caller
 * constructs the dialog, gives it the source tools, then opens an existing source or sets Kex
 * fields, and runs it last. The page works on the tree's current node, and its dialogs write
 * through the MappingEditor, which returns whether the change was taken.
 */
#include "ui/frm_field_mappings.h"

#include "common/qmx_consts.h"
#include "common/xml_helpers.h"
#include "foundation/controls/quill_tree_view.h"
#include "foundation/string_helpers.h"
#include "platform/prompts.h"
#include "sync/sync_sql_fragments.h"
#include "ui/frm_cmd_builder.h"
#include "ui/frm_revert_table.h"
#include "ui/mapping_editor.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace qmx {
namespace {

// The keys the name box takes besides control keys: what a remote field name is made of.
bool nameKey(QChar key)
{
    // Capital letters are not in the set, so typing one has no effect, while a pasted one is
    // lowered by the textChanged handler.
    return key == u' ' || key == u'[' || key == u']' || key == u'_' || (key >= u'0' && key <= u'9')
        || (key >= u'a' && key <= u'z');
}

// A name part of a plain column reference without the dialect's brackets or quotes.
QString unquoted(QString name)
{
    // Turns "[Price]" into "Price", so a quoted name can be compared with a catalogue name.
    name.remove(QRegularExpression(QStringLiteral("[\\[\\]\"`]")));
    return name;
}

}  // namespace

// Builds the dialog in its simple mode. The accept function receives the target and the source and
// returns whether the dialog may close; it is called on each attempt, so it can run more than
// once.
TfrmWebField::TfrmWebField(const QString& caption, const QString& target, const QString& source, bool nameEditable,
                           AcceptFunction acceptValues, QWidget* parent)
    : QDialog(parent),
      txtFieldName(new QLineEdit),
      txtFieldSource(new QPlainTextEdit(source)),
      cmbFieldSelect(new QComboBox),
      cmbKexFields(new QComboBox),
      txtDescription(new QLineEdit(QStringLiteral("No Description"))),
      btnAdvancedMode(new QPushButton(QStringLiteral("Advanced"))),
      btnBuild(new QToolButton),
      btnOk(new QPushButton),
      mnuFields(new QMenu(this)),
      m_insertField(nullptr),
      m_accept(std::move(acceptValues))
{
    setObjectName(QStringLiteral("frmWebField"));
    setWindowTitle(caption);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setMinimumSize(400, 260);
    txtFieldName->setObjectName(QStringLiteral("txtFieldName"));
    txtFieldName->setReadOnly(!nameEditable);
    // A name that cannot be changed does not look like an input.
    if (!nameEditable) {
        QPalette palette = txtFieldName->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::Window));
        txtFieldName->setPalette(palette);
    }
    txtFieldName->installEventFilter(this);
    // Text pasted into the box is shown as the name it stands for: in lower case.
    connect(txtFieldName, &QLineEdit::textChanged, this, [this](const QString& text) {
        // setText raises textChanged again, and this test ends the recursion because the text is
        // then lower case. The cursor is saved because setText moves it to the end.
        if (text != text.toLower()) {
            const int cursor = txtFieldName->cursorPosition();
            txtFieldName->setText(text.toLower());
            txtFieldName->setCursorPosition(cursor);
        }
    });
    // Set after the connection so that an initial name with capitals is lowered as well.
    txtFieldName->setText(target);
    txtFieldSource->setObjectName(QStringLiteral("txtFieldSource"));
    cmbFieldSelect->setObjectName(QStringLiteral("cmbFieldSelect"));
    // An explicit hide() is what isHidden() reports even before the dialog is on screen. The mode
    // and source methods depend on that.
    cmbFieldSelect->hide();
    cmbKexFields->setObjectName(QStringLiteral("cmbKexFields"));
    cmbKexFields->hide();
    txtDescription->setObjectName(QStringLiteral("txtDescription"));
    txtDescription->setReadOnly(true);
    btnAdvancedMode->setObjectName(QStringLiteral("btnAdvancedMode"));
    btnAdvancedMode->setCheckable(true);
    connect(btnAdvancedMode, &QPushButton::clicked, this, &TfrmWebField::btnAdvancedModeClick);
    btnBuild->setObjectName(QStringLiteral("btnBuild"));
    btnBuild->setText(QStringLiteral("Functions"));
    btnBuild->setPopupMode(QToolButton::InstantPopup);
    btnBuild->setMenu(mnuFields);
    buildFunctionsMenu();
    btnOk->setObjectName(QStringLiteral("btnOk"));

    auto* sources = new QVBoxLayout;
    sources->setContentsMargins(0, 0, 0, 0);
    // The three controls share one form row; hidden ones take no space in it.
    for (QWidget* control : std::initializer_list<QWidget*>{txtFieldSource, cmbFieldSelect, cmbKexFields})
        sources->addWidget(control);
    auto* buttons = new QDialogButtonBox;
    buttons->addButton(btnOk, QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    // accept is virtual, so this connection reaches the override below and with it the accept
    // function.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(btnAdvancedMode);
    buttonRow->addWidget(btnBuild);
    buttonRow->addStretch();
    buttonRow->addWidget(buttons);
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("Remote Field Name:"), txtFieldName);
    form->addRow(QStringLiteral("Source:"), sources);
    form->addRow(QStringLiteral("Field Description:"), txtDescription);
    form->addRow(buttonRow);
    // Applies the simple mode once: the button is unchecked and the column list empty, so the
    // one-line text box shows with "Ok", and the functions button is hidden.
    btnAdvancedModeClick();
}

void TfrmWebField::buildFunctionsMenu()
{
    mnuFields->setObjectName(QStringLiteral("mnuFields"));
    // Stays empty until BuildFieldList fills it when the dialog is first shown.
    m_insertField = mnuFields->addMenu(QStringLiteral("Insert Field"));
    m_insertField->setObjectName(QStringLiteral("mnuInsertField"));
    QAction* insertString = mnuFields->addAction(QStringLiteral("Insert String"), this, [this] {
        insertAnswer(QStringLiteral("Insert String"), QStringLiteral("String to Insert:"), true);
    });
    insertString->setObjectName(QStringLiteral("mnuInsertString"));
    QAction* insertNumber = mnuFields->addAction(QStringLiteral("Insert Number"), this, [this] {
        insertAnswer(QStringLiteral("Insert Number"), QStringLiteral("Number to Insert:"), false);
    });
    insertNumber->setObjectName(QStringLiteral("mnuInsertNumber"));
    // They ask through the prompts the caller gives.
    insertString->setEnabled(false);
    insertNumber->setEnabled(false);
    mnuFields->addSeparator();
    QMenu* operators = mnuFields->addMenu(QStringLiteral("Operators"));
    operators->setObjectName(QStringLiteral("mnuOperators"));
    const std::pair<const char*, const char*> entries[] = {
        {"Add (+)", "+"}, {"Minus (-)", "-"}, {"Divide (/)", "/"}, {"Multiply (*)", "*"}, {"Mod (%)", "%"}};
    for (const auto& [caption, text] : entries) {
        const QString inserted = QLatin1String(text);
        operators->addAction(QLatin1String(caption), this, [this, inserted] { DoSQLPaste(inserted); });
    }
}

// Gives the dialog its column source and its prompts. Both are kept as pointers and must outlive
// the dialog. Resetting m_columns makes the next columns() call read the list for the new table.
void TfrmWebField::setSourceTools(const MappingColumnCatalogue& catalogue, const QDomElement& table, Prompts& prompts)
{
    m_catalogue = &catalogue;
    m_table = table;
    m_prompts = &prompts;
    m_columns.reset();
    // insertAnswer dereferences m_prompts, so these actions are enabled only now that it is set.
    // They are found by object name, which must match the names given in buildFunctionsMenu.
    for (const char* name : {"mnuInsertString", "mnuInsertNumber"})
        mnuFields->findChild<QAction*>(QLatin1String(name))->setEnabled(true);
}

// Loads the columns on first use and keeps them until setSourceTools resets them.
const QList<SourceColumn>& TfrmWebField::columns()
{
    if (!m_columns) {
        // The empty list is stored before the catalogue is asked, so a failed read leaves an empty
        // list and is not repeated on each call.
        m_columns.emplace();
        if (m_catalogue) {
            try {
                *m_columns = m_catalogue->relatedColumns(m_table);
            } catch (const std::exception&) {
                // Without the catalogue the source is typed: the one-row test still checks it.
            }
        }
    }
    return *m_columns;
}

// Switches the dialog to choosing from a fixed list. The Advanced button goes too, since using it
// would bring the text box back. An empty list leaves the visible controls as they are.
void TfrmWebField::setKexFields(const QStringList& fields)
{
    cmbKexFields->clear();
    cmbKexFields->addItems(fields);
    if (fields.isEmpty())
        return;
    cmbKexFields->setCurrentIndex(0);
    cmbKexFields->show();
    txtFieldSource->hide();
    btnAdvancedMode->hide();
}

void TfrmWebField::setDescription(const QString& description)
{
    txtDescription->setText(description);
}

QString TfrmWebField::GetTargetField() const
{
    return SanitizeRemoteFieldName(trimBlanks(txtFieldName->text()));
}

// The order of the tests decides the source: the column list first, then the text box, then the
// Kex list. isHidden() is used because isVisible() would be false for all three while the dialog
// is not on screen.
QString TfrmWebField::GetSourceField() const
{
    if (!cmbFieldSelect->isHidden())
        return trimBlanks(cmbFieldSelect->currentText());
    if (!txtFieldSource->isHidden())
        return trimBlanks(txtFieldSource->toPlainText());
    return trimBlanks(cmbKexFields->currentText());
}

bool TfrmWebField::isExpressionMode() const
{
    return btnAdvancedMode->isChecked();
}

// Tries to replace the typed source with a list of columns in which the matching one is chosen.
// For "[Orders].[Price]" the last dot gives the qualifier "Orders" and the name "Price". For
// "Price" alone dot is -1, the qualifier stays empty and the first column of that name matches.
// Case does not matter.
void TfrmWebField::normalizeSourceData()
{
    const QString source = trimBlanks(txtFieldSource->toPlainText());
    const qsizetype dot = source.lastIndexOf(QLatin1Char('.'));
    // The qualifier picks the table: the first column of that name elsewhere is another field.
    const QString qualifier = dot < 0 ? QString() : unquoted(source.left(dot));
    const QString name = unquoted(source.mid(dot + 1));
    const QList<SourceColumn>& all = columns();
    const auto named = std::find_if(all.cbegin(), all.cend(), [&](const SourceColumn& column) {
        return column.name.compare(name, Qt::CaseInsensitive) == 0
            && (qualifier.isEmpty() || column.qualifier.compare(qualifier, Qt::CaseInsensitive) == 0);
    });
    // Without a match the text box stays in place, and openExistingSource then treats the source
    // as an expression.
    if (named == all.cend())
        return;
    cmbFieldSelect->clear();
    for (const SourceColumn& column : all) {
        // Only columns of the matched column's xtype are offered; the match itself is among them.
        if (column.xtype == named->xtype)
            cmbFieldSelect->addItem(column.reference);
    }
    cmbFieldSelect->setCurrentIndex(cmbFieldSelect->findText(named->reference));
    if (cmbFieldSelect->count() > 0) {
        cmbFieldSelect->show();
        txtFieldSource->hide();
    }
}

// Chooses how an existing source is shown: a plain column reference found in the catalogue as a
// list, anything else as an expression. Call it after setSourceTools, because without columns no
// reference can be matched.
void TfrmWebField::openExistingSource()
{
    if (IsNormalField(trimBlanks(txtFieldSource->toPlainText())))
        normalizeSourceData();
    if (cmbFieldSelect->isHidden()) {
        // setChecked does not raise clicked, so the handler is called directly. The button is then
        // hidden because there is no column list to go back to.
        btnAdvancedMode->setChecked(true);
        btnAdvancedModeClick();
        btnAdvancedMode->hide();
    } else {
        // The hidden text box takes the catalogue's spelling of the reference.
        txtFieldSource->setPlainText(cmbFieldSelect->currentText());
    }
}

// Brings the controls in line with the Advanced button, whose checked state has already changed
// when clicked arrives. It is also called directly, after construction and by openExistingSource.
void TfrmWebField::btnAdvancedModeClick()
{
    const bool expression = isExpressionMode();
    // Read before the hidden flags change below. Going from the list to an expression copies the
    // chosen column over the text; going back leaves the typed text alone, but the list then
    // supplies the answer.
    const bool listWasShown = !cmbFieldSelect->isHidden();
    const bool listShown = cmbFieldSelect->count() > 0 && !expression;
    // The column chosen last is where an expression starts from.
    if (listWasShown || trimBlanks(txtFieldSource->toPlainText()).isEmpty())
        txtFieldSource->setPlainText(cmbFieldSelect->currentText());
    cmbFieldSelect->setHidden(!listShown);
    txtFieldSource->setHidden(listShown);
    if (expression) {
        // Both limits are lifted because setFixedHeight in the simple mode sets the minimum and
        // the maximum.
        txtFieldSource->setMinimumHeight(0);
        txtFieldSource->setMaximumHeight(QWIDGETSIZE_MAX);
        // The larger maximum has to come before resize, which would otherwise be held at the
        // simple mode's size. From 400 by 260 the dialog grows to 483 by 333.
        setMaximumSize(650, 450);
        resize(width() + 83, height() + 73);
    } else {
        txtFieldSource->setFixedHeight(21);
        // With the maximum equal to the minimum, the dialog shrinks back to 400 by 260 and cannot
        // be resized.
        setMaximumSize(minimumSize());
    }
    // Only the caption differs; in both modes the button ends in accept().
    btnOk->setText(expression ? QStringLiteral("Validate") : QStringLiteral("Ok"));
    btnBuild->setVisible(expression);
}

void TfrmWebField::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The field menu needs the source tools, which come after construction, so it is built at the
    // first show and not again at later ones.
    if (!m_fieldListBuilt) {
        m_fieldListBuilt = true;
        BuildFieldList();
    }
    // Focus goes to the first control the user has to fill in: the column list, an editable name,
    // the Kex list, or else the text box. When a Kex field is added, the name therefore comes
    // before the list.
    if (!cmbFieldSelect->isHidden())
        cmbFieldSelect->setFocus();
    else if (!txtFieldName->isReadOnly() && !txtFieldName->isHidden())
        txtFieldName->setFocus();
    else if (!cmbKexFields->isHidden())
        cmbKexFields->setFocus();
    else
        txtFieldSource->setFocus();
}

bool TfrmWebField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == txtFieldName && event->type() == QEvent::KeyPress) {
        // Arrow keys and the like carry no text, so the size test lets them through. Returning
        // true drops the key before the box sees it.
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // Control keys (backspace, shortcuts) pass; of the printable ones only a name's characters.
        if (text.size() == 1 && text[0].isPrint() && !nameKey(text[0]))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Finds the submenu with this title or appends a new one, so columns of the same type end up
// together.
QMenu* TfrmWebField::GetChildMenuItem(QMenu* menu, const QString& caption)
{
    for (QAction* action : menu->actions()) {
        if (action->menu() && action->menu()->title() == caption)
            return action->menu();
    }
    return menu->addMenu(caption);
}

// Fills "Insert Field" with one submenu per column type. A reference that is already in its
// submenu is skipped, and the comparison uses the action's data because the caption may be written
// differently.
void TfrmWebField::BuildFieldList()
{
    for (const SourceColumn& column : columns()) {
        QMenu* type = GetChildMenuItem(m_insertField, column.type);
        const QList<QAction*> entries = type->actions();
        if (std::any_of(entries.cbegin(), entries.cend(),
                        [&column](const QAction* entry) { return entry->data().toString() == column.reference; }))
            continue;
        // The reference travels as data: a "&" in a name is no shortcut marker.
        QAction* entry = type->addAction(menuCaption(column.reference));
        entry->setData(column.reference);
        connect(entry, &QAction::triggered, this, [this, entry] { DoSQLPaste(entry->data().toString()); });
    }
}

// Inserts at the cursor and replaces a selection, if there is one.
void TfrmWebField::DoSQLPaste(const QString& text)
{
    txtFieldSource->insertPlainText(text);
}

// Asks for a value and pastes it into the expression. No answer leaves the text unchanged.
void TfrmWebField::insertAnswer(const QString& caption, const QString& label, bool quoted)
{
    const std::optional<QString> answer = m_prompts->enterText(caption, label);
    if (!answer)
        return;
    // A string becomes an SQL literal with its single quotes doubled: O'Brien is pasted as
    // 'O''Brien'. A number goes in as typed.
    DoSQLPaste(quoted ? QLatin1Char('\'') + QString(*answer).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'')
                      : *answer);
}

// A refusal from the accept function leaves the dialog open with its values, so the user can
// correct them and try again.
void TfrmWebField::accept()
{
    if (m_accept(GetTargetField(), GetSourceField()))
        QDialog::accept();
}

// The editor is held by reference and must outlive the page. Empty run functions fall back to
// exec(). Without table dialogs the page has no "Properties..." and "Commands..." entries.
FieldMappingsPage::FieldMappingsPage(MappingEditor& editor, FactoryDefaultsFile factoryDefaults, ChooseFile chooseFile,
                                     QWidget* parent, RunDialog runDialog, RunRevertDialog runRevertDialog,
                                     std::optional<TableDialogsEnvironment> tableDialogs)
    : QWidget(parent),
      m_editor(editor),
      m_factoryDefaults(std::move(factoryDefaults)),
      m_chooseFile(std::move(chooseFile)),
      m_runDialog(runDialog ? std::move(runDialog) : RunDialog([](TfrmWebField& dialog) { dialog.exec(); })),
      m_runRevertDialog(runRevertDialog ? std::move(runRevertDialog)
                                        : RunRevertDialog([](TfrmRevertTable& dialog) { dialog.exec(); })),
      m_tableDialogs(std::move(tableDialogs)),
      clbFields(new QTreeView(this)),
      mnuFieldMappings(new QMenu(this))
{
    clbFields->setObjectName(QStringLiteral("clbFields"));
    clbFields->setModel(&m_editor.model());
    clbFields->setHeaderHidden(true);
    clbFields->setEditTriggers(QAbstractItemView::NoEditTriggers);
    clbFields->setContextMenuPolicy(Qt::CustomContextMenu);
    // Has to run before updateMenu, which uses the actions created here.
    buildMenu();
    // A right-click selects the node the menu is for.
    connect(clbFields, &QTreeView::customContextMenuRequested, this, [this](const QPoint& position) {
        selectNodeAt(*clbFields, position);
        mnuFieldMappings->popup(clbFields->viewport()->mapToGlobal(position));
    });
    connect(mnuFieldMappings, &QMenu::aboutToShow, this, &FieldMappingsPage::updateMenu);
    // The selection model comes from setModel above, so this connection must follow it.
    connect(clbFields->selectionModel(), &QItemSelectionModel::currentChanged, this, &FieldMappingsPage::updateMenu);
    connect(clbFields, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (m_editor.model().isMapping(index))
            EditFieldMapping();
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(clbFields);
    clbFields->expandAll();
    // No selection change has been signalled yet, so the first state of the menu is set directly.
    updateMenu();
}

void FieldMappingsPage::buildMenu()
{
    mnuFieldMappings->setObjectName(QStringLiteral("mnuFieldMappings"));
    // Gives each action an object name besides its caption, so it can be found without depending
    // on the wording.
    auto addAction = [this](QMenu* menu, const QString& caption, const char* name, auto handler) {
        QAction* action = menu->addAction(caption, this, handler);
        action->setObjectName(QLatin1String(name));
        return action;
    };
    // Back ends without product attributes add standard fields only.
    addAction(mnuFieldMappings, QStringLiteral("Add Field..."), "AddField2", [this] { AddFieldMapping(false); })
        ->setVisible(m_editor.environment().databaseType == TQuillDBType::dbUnknown);
    QMenu* add = mnuFieldMappings->addMenu(QStringLiteral("&Add Field"));
    add->menuAction()->setObjectName(QStringLiteral("AddField1"));
    addAction(add, QStringLiteral("&Kex Field..."), "KexField1", [this] { AddFieldMapping(true); });
    addAction(add, QStringLiteral("&Standard Field..."), "StandardRMSField1", [this] { AddFieldMapping(false); });
    m_edit = addAction(mnuFieldMappings, QStringLiteral("Edit Field..."), "EditField", [this] { EditFieldMapping(); });
    m_delete = addAction(mnuFieldMappings, QStringLiteral("&Delete Field..."), "mnuDeleteField",
                         [this] { mnuDeleteFieldClick(); });
    mnuFieldMappings->addSeparator();
    addAction(mnuFieldMappings, QStringLiteral("Refresh"), "mnuRefresh", [this] { RefreshFieldMappings(); });
    m_import = addAction(mnuFieldMappings, QStringLiteral("Import..."), "mnuImportMapping",
                         [this] { mnuImportMappingClick(); });
    m_revert = addAction(mnuFieldMappings, QStringLiteral("Revert..."), "mnuRevertTable", [this] { mnuRevertTableClick(); });
    // The handlers of these two entries dereference m_tableDialogs, so the entries exist only when
    // it is set.
    if (m_tableDialogs) {
        mnuFieldMappings->addSeparator();
        addAction(mnuFieldMappings, QStringLiteral("Properties..."), "Info1", [this] { Info1Click(); });
        addAction(mnuFieldMappings, QStringLiteral("Commands..."), "Commands1", [this] { Commands1Click(); });
    }
}

QModelIndex FieldMappingsPage::selected() const
{
    return clbFields->currentIndex();
}

// Sets the actions for the current node: edit and delete need a mapping, import needs a table, and
// revert takes either and changes its caption to match.
void FieldMappingsPage::updateMenu()
{
    const bool mapping = m_editor.model().isMapping(selected());
    const bool table = m_editor.model().isTable(selected());
    m_edit->setEnabled(mapping);
    m_delete->setEnabled(mapping);
    m_import->setEnabled(table);
    m_revert->setEnabled(mapping || table);
    m_revert->setText(mapping ? QStringLiteral("Revert Field...") : QStringLiteral("Revert Table..."));
}

// The table node given here decides which columns the dialog offers. Call it before
// openExistingSource.
void FieldMappingsPage::prepareDialog(TfrmWebField& dialog, const QModelIndex& table)
{
    const MappingEditorEnvironment& environment = m_editor.environment();
    dialog.setSourceTools(environment.columns, m_editor.model().element(table), environment.prompts);
}

void FieldMappingsPage::AddFieldMapping(bool bKexField)
{
    // From a mapping this finds its table, so a field can be added from either kind of node.
    const QModelIndex table = m_editor.model().tableOf(selected());
    if (!table.isValid())
        return;
    // Stays empty for a standard field, which keeps the dialog's text box. For a Kex field, an
    // empty answer from the editor ends the command before a dialog opens.
    std::optional<QStringList> kexFields;
    if (bKexField && !(kexFields = m_editor.kexFields(table)))
        return;
    TfrmWebField dialog(QStringLiteral("Add %1 field").arg(table.data().toString()), {}, {}, true,
                        [this, table](const QString& target, const QString& source) {
                            // An invalid index means the mapping was not added; returning false
                            // then keeps the dialog open. On success the new mapping becomes the
                            // current node.
                            const QModelIndex added = m_editor.addMapping(table, target, source);
                            if (added.isValid())
                                clbFields->setCurrentIndex(added);
                            return added.isValid();
                        },
                        this);
    prepareDialog(dialog, table);
    if (kexFields)
        dialog.setKexFields(*kexFields);
    m_runDialog(dialog);
}

// Edits the current mapping's source; its name is shown but cannot be changed. Does nothing when
// the current node is not a mapping.
void FieldMappingsPage::EditFieldMapping()
{
    const QModelIndex mapping = selected();
    if (!m_editor.model().isMapping(mapping))
        return;
    const QDomElement element = m_editor.model().element(mapping);
    const QString target = SanitizeRemoteFieldName(mapping.data().toString());
    TfrmWebField dialog(QStringLiteral("Edit Field Mapping"), target, element.text(), false,
                        [this, mapping, target](const QString&, const QString& source) {
                            // mappingEdited follows only a change the editor has taken. A refused
                            // one returns false, and the dialog stays open.
                            if (!m_editor.editMapping(mapping, source))
                                return false;
                            Q_EMIT mappingEdited(target);
                            return true;
                        },
                        this);
    // A mapping's parent node is its table, which sets the scope of the offered columns.
    prepareDialog(dialog, mapping.parent());
    const QString description = element.attribute(QStringLiteral("DESCRIPTION"));
    if (!target.isEmpty() && !description.isEmpty())
        dialog.setDescription(description);
    dialog.openExistingSource();
    m_runDialog(dialog);
}

void FieldMappingsPage::mnuDeleteFieldClick()
{
    m_editor.deleteMapping(selected());
}

void FieldMappingsPage::RefreshFieldMappings()
{
    // The refresh comes first, so that expanding and the menu update work on the nodes as they are
    // afterwards.
    m_editor.model().refresh();
    clbFields->expandAll();
    updateMenu();
}

void FieldMappingsPage::mnuRevertTableClick()
{
    const QModelIndex node = selected();
    if (!node.isValid())
        return;
    // Asked for only once a node is known. No answer ends the command with nothing changed.
    const std::optional<QString> defaults = m_factoryDefaults();
    if (!defaults)
        return;
    // A single mapping is reverted at once; a table first goes through a dialog that asks for the
    // options.
    if (m_editor.model().isMapping(node)) {
        m_editor.revertMapping(node, *defaults);
        return;
    }
    // The defaults are captured by reference, so the dialog must be finished before this method
    // returns. A run function passed to the page has to block or answer at once.
    TfrmRevertTable dialog(node.data().toString(),
                           [this, node, &defaults](TqmRevertOptionSet options) {
                               return m_editor.revertTable(node, *defaults, options);
                           },
                           this);
    m_runRevertDialog(dialog);
    clbFields->expandAll();
    updateMenu();
}

void FieldMappingsPage::mnuImportMappingClick()
{
    const QModelIndex table = selected();
    if (!m_editor.model().isTable(table))
        return;
    const QString file = m_chooseFile();
    // An empty file name means none was chosen, and nothing is imported.
    if (!file.isEmpty())
        m_editor.importTable(table, file);
    clbFields->expandAll();
    updateMenu();
}

void FieldMappingsPage::Info1Click()
{
    const QModelIndex node = selected();
    if (m_editor.model().isMapping(node))
        EditFieldMapping();
    else if (m_editor.model().isTable(node))
        EditTableDefinition(m_editor.model().element(node));
}

// Runs the table's definition dialog and stores whether the table is enabled. The element is
// passed by value, but copies of a QDomElement share one node, so the attribute set here lands in
// the document.
void FieldMappingsPage::EditTableDefinition(QDomElement table)
{
    TfrmTableDefinition dialog(table, m_tableDialogs->validateFilter, m_tableDialogs->commands.prompts, this);
    const int result = dialog.exec();
    // Reverting takes the same path as the menu entry and works on the current node. Returning
    // afterwards keeps the dialog's enabled state from being written over the reverted table.
    if (result == TfrmTableDefinition::kRevertResult) {
        mnuRevertTableClick();
        return;
    }
    if (result != QDialog::Accepted)
        return;
    SetXMLAttribAsBool(table, QStringLiteral("ENABLED"), dialog.tableEnabled());
    const QModelIndex node = selected();
    // The icon is set by hand to match the new ENABLED value.
    if (m_editor.model().isTable(node))
        m_editor.model().setImageIndex(node, dialog.tableEnabled() ? TableMappingModel::TableRuns : TableMappingModel::TableDisabled);
    // Comes last, after the attribute has been written, so the saved change includes it.
    m_editor.saveChange();
}

// Opens the command window for the table of the current node, which may be the table or one of its
// mappings.
void FieldMappingsPage::Commands1Click()
{
    const QModelIndex table = m_editor.model().tableOf(selected());
    if (!table.isValid())
        return;
    CommandBuilder builder(m_editor.model().element(table), m_tableDialogs->commands);
    // FormShow reads the commands, which TfrmCmdBuilder needs in its constructor. If it returns
    // false, no window opens.
    if (!builder.FormShow())
        return;
    // The dialog keeps a reference to the builder; declared after it, the dialog is destroyed
    // first.
    TfrmCmdBuilder dialog(builder, this);
    // Accepted covers both the Update button and saving when asked on closing, so either way the
    // change is saved here.
    if (dialog.exec() == QDialog::Accepted)
        m_editor.saveChange();
}

}  // namespace qmx

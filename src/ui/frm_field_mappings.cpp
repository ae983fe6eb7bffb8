#include "ui/frm_field_mappings.h"

#include "common/xml_helpers.h"
#include "platform/prompts.h"
#include "ui/frm_cmd_builder.h"
#include "ui/mapping_editor.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace qmx {

TfrmWebField::TfrmWebField(const QString& caption, const QString& target, const QString& source, bool nameEditable,
                           AcceptFunction acceptValues, QWidget* parent)
    : QDialog(parent),
      txtFieldName(new QLineEdit(target)),
      txtFieldSource(new QPlainTextEdit(source)),
      m_accept(std::move(acceptValues))
{
    setObjectName(QStringLiteral("frmWebField"));
    setWindowTitle(caption);
    setMinimumSize(400, 260);
    txtFieldName->setObjectName(QStringLiteral("txtFieldName"));
    txtFieldName->setReadOnly(!nameEditable);
    txtFieldSource->setObjectName(QStringLiteral("txtFieldSource"));
    auto* buttons = new QDialogButtonBox;
    buttons->addButton(QStringLiteral("Validate"), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("btnOk"));
    buttons->addButton(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("Remote Field Name:"), txtFieldName);
    form->addRow(QStringLiteral("Source:"), txtFieldSource);
    form->addRow(buttons);
}

void TfrmWebField::accept()
{
    if (m_accept(txtFieldName->text(), txtFieldSource->toPlainText()))
        QDialog::accept();
}

FieldMappingsPage::FieldMappingsPage(MappingEditor& editor, FactoryDefaultsFile factoryDefaults, ChooseFile chooseFile,
                                     QWidget* parent, RunDialog runDialog,
                                     std::optional<TableDialogsEnvironment> tableDialogs)
    : QWidget(parent),
      m_editor(editor),
      m_factoryDefaults(std::move(factoryDefaults)),
      m_chooseFile(std::move(chooseFile)),
      m_runDialog(runDialog ? std::move(runDialog) : RunDialog([](TfrmWebField& dialog) { dialog.exec(); })),
      m_tableDialogs(std::move(tableDialogs)),
      clbFields(new QTreeView(this))
{
    clbFields->setObjectName(QStringLiteral("clbFields"));
    clbFields->setModel(&m_editor.model());
    clbFields->setHeaderHidden(true);
    clbFields->setEditTriggers(QAbstractItemView::NoEditTriggers);
    clbFields->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto addAction = [this](const QString& caption, const char* name, void (FieldMappingsPage::*handler)()) {
        auto* action = new QAction(caption, clbFields);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, handler);
        clbFields->addAction(action);
        return action;
    };
    addAction(QStringLiteral("Add Field..."), "AddField2", &FieldMappingsPage::AddFieldMapping);
    m_edit = addAction(QStringLiteral("Edit Field..."), "EditField", &FieldMappingsPage::EditFieldMapping);
    m_delete = addAction(QStringLiteral("&Delete Field..."), "mnuDeleteField", &FieldMappingsPage::mnuDeleteFieldClick);
    m_import = addAction(QStringLiteral("Import..."), "mnuImportMapping", &FieldMappingsPage::mnuImportMappingClick);
    m_revert = addAction(QStringLiteral("Revert..."), "mnuRevertTable", &FieldMappingsPage::mnuRevertTableClick);
    if (m_tableDialogs) {
        addAction(QStringLiteral("Properties..."), "Info1", &FieldMappingsPage::Info1Click);
        addAction(QStringLiteral("Commands..."), "Commands1", &FieldMappingsPage::Commands1Click);
    }
    connect(clbFields->selectionModel(), &QItemSelectionModel::currentChanged, this, &FieldMappingsPage::updateMenu);
    connect(clbFields, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (m_editor.model().isMapping(index))
            EditFieldMapping();
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(clbFields);
    clbFields->expandAll();
    updateMenu();
}

QModelIndex FieldMappingsPage::selected() const
{
    return clbFields->currentIndex();
}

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

void FieldMappingsPage::AddFieldMapping()
{
    const QModelIndex table = m_editor.model().tableOf(selected());
    if (!table.isValid())
        return;
    const QString name = table.data().toString();
    TfrmWebField dialog(QStringLiteral("Add %1 field").arg(name), {}, {}, true,
                        [this, table](const QString& target, const QString& source) {
                            const QModelIndex added = m_editor.addMapping(table, target, source);
                            if (added.isValid())
                                clbFields->setCurrentIndex(added);
                            return added.isValid();
                        },
                        this);
    m_runDialog(dialog);
}

void FieldMappingsPage::EditFieldMapping()
{
    const QModelIndex mapping = selected();
    if (!m_editor.model().isMapping(mapping))
        return;
    TfrmWebField dialog(QStringLiteral("Edit Field Mapping"), mapping.data().toString(),
                        m_editor.model().element(mapping).text(), false,
                        [this, mapping](const QString&, const QString& source) {
                            return m_editor.editMapping(mapping, source);
                        },
                        this);
    m_runDialog(dialog);
}

void FieldMappingsPage::mnuDeleteFieldClick()
{
    m_editor.deleteMapping(selected());
}

void FieldMappingsPage::mnuRevertTableClick()
{
    const QModelIndex node = selected();
    if (!node.isValid())
        return;
    const std::optional<QString> defaults = m_factoryDefaults();
    if (!defaults)
        return;
    if (m_editor.model().isMapping(node))
        m_editor.revertMapping(node, *defaults);
    else
        m_editor.revertTable(node, *defaults, qmRevertAll);
    clbFields->expandAll();
}

void FieldMappingsPage::mnuImportMappingClick()
{
    const QModelIndex table = selected();
    if (!m_editor.model().isTable(table))
        return;
    const QString file = m_chooseFile();
    if (!file.isEmpty())
        m_editor.importTable(table, file);
    clbFields->expandAll();
}

void FieldMappingsPage::Info1Click()
{
    const QModelIndex node = selected();
    if (m_editor.model().isMapping(node))
        EditFieldMapping();
    else if (m_editor.model().isTable(node))
        EditTableDefinition(m_editor.model().element(node));
}

void FieldMappingsPage::EditTableDefinition(QDomElement table)
{
    TfrmTableDefinition dialog(table, m_tableDialogs->validateFilter, m_tableDialogs->commands.prompts, this);
    const int result = dialog.exec();
    if (result == TfrmTableDefinition::kRevertResult) {
        mnuRevertTableClick();
        return;
    }
    if (result != QDialog::Accepted)
        return;
    SetXMLAttribAsBool(table, QStringLiteral("ENABLED"), dialog.tableEnabled());
    m_editor.markModified();
    const QModelIndex node = selected();
    if (m_editor.model().isTable(node))
        m_editor.model().setImageIndex(node, dialog.tableEnabled() ? 2 : 3);
}

void FieldMappingsPage::Commands1Click()
{
    const QModelIndex table = m_editor.model().tableOf(selected());
    if (!table.isValid())
        return;
    CommandBuilder builder(m_editor.model().element(table), m_tableDialogs->commands);
    if (!builder.FormShow())
        return;
    TfrmCmdBuilder dialog(builder, this);
    if (dialog.exec() == QDialog::Accepted)
        m_editor.markModified();
}

}  // namespace qmx

#pragma once

#include "ui/command_builder.h"
#include "ui/frm_table_definition.h"

#include <QDialog>
#include <QWidget>
#include <functional>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QTreeView;

namespace qmx {

class MappingEditor;

// The "Field Mapping" dialog: a remote field name (editable only when adding) and its source
// expression. OK hands both to the accept function and closes only when it takes them, so a
// source that does not run keeps the dialog open.
class TfrmWebField : public QDialog {
    Q_OBJECT
public:
    using AcceptFunction = std::function<bool(const QString& target, const QString& source)>;
    TfrmWebField(const QString& caption, const QString& target, const QString& source, bool nameEditable,
                 AcceptFunction acceptValues, QWidget* parent = nullptr);

    void accept() override;

private:
    QLineEdit* txtFieldName;
    QPlainTextEdit* txtFieldSource;
    AcceptFunction m_accept;
};

// What a table's "Commands..." and "Properties..." dialogs work with.
struct TableDialogsEnvironment {
    CommandBuilderEnvironment commands;
    TfrmTableDefinition::ValidateFilter validateFilter;
};

// The "Field Mappings" page: the editor's tree of tables and mappings with its popup menu.
class FieldMappingsPage : public QWidget {
    Q_OBJECT
public:
    // The factory-default tables file of the profile's edition, refreshed first; nullopt when
    // it cannot be refreshed.
    using FactoryDefaultsFile = std::function<std::optional<QString>()>;
    // An open-file dialog for a table-mapping file; empty when cancelled.
    using ChooseFile = std::function<QString()>;
    // Runs the field dialog modally; tests replace it with one that answers at once.
    using RunDialog = std::function<void(TfrmWebField& dialog)>;

    FieldMappingsPage(MappingEditor& editor, FactoryDefaultsFile factoryDefaults, ChooseFile chooseFile,
                      QWidget* parent = nullptr, RunDialog runDialog = {},
                      std::optional<TableDialogsEnvironment> tableDialogs = std::nullopt);

    QTreeView* tree() const { return clbFields; }

    void AddFieldMapping();
    void EditFieldMapping();
    void mnuDeleteFieldClick();
    void mnuRevertTableClick();
    void mnuImportMappingClick();
    // "Properties...": the table's definition, or on a mapping the mapping.
    void Info1Click();
    void EditTableDefinition(QDomElement table);
    void Commands1Click();

private:
    QModelIndex selected() const;
    void updateMenu();

    MappingEditor& m_editor;
    FactoryDefaultsFile m_factoryDefaults;
    ChooseFile m_chooseFile;
    RunDialog m_runDialog;
    std::optional<TableDialogsEnvironment> m_tableDialogs;
    QTreeView* clbFields;
    QAction* m_edit;
    QAction* m_delete;
    QAction* m_import;
    QAction* m_revert;
};

}  // namespace qmx

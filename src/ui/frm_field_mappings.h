#pragma once

#include "ui/mapping_editor_columns.h"
#include "ui/command_builder.h"
#include "ui/frm_table_definition.h"

#include <QDialog>
#include <QDomElement>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QTreeView;

namespace qmx {

class MappingEditor;
class Prompts;
class TfrmRevertTable;

// The "Field Mapping" dialog: a remote field name (editable only when adding) and its source.
// The source is an expression, or, in column mode, one of the table's columns of the same
// type as the one it names, or one of the product-attribute fields. OK hands the name and the
// source to the accept function and closes only when it takes them, so a source that does not
// run keeps the dialog open.
//
// Callers give the name and source in the constructor; setSourceTools() adds the column list
// and the "Functions" menu, openExistingSource() chooses the mode for a stored source, and
// setKexFields() offers product-attribute fields only.
class TfrmWebField : public QDialog {
    Q_OBJECT
public:
    using AcceptFunction = std::function<bool(const QString& target, const QString& source)>;
    TfrmWebField(const QString& caption, const QString& target, const QString& source, bool nameEditable,
                 AcceptFunction acceptValues, QWidget* parent = nullptr);

    // The columns of the table definition's related tables (read from the catalogue once, when
    // first needed), and the prompts that "Insert String" and "Insert Number" ask through.
    void setSourceTools(const MappingColumnCatalogue& catalogue, const QDomElement& table, Prompts& prompts);
    // Column mode on the columns of the source's type when the source names a listed column;
    // otherwise expression mode with "Advanced" hidden.
    void openExistingSource();
    // Offers only these fields, the first chosen, instead of an expression.
    void setKexFields(const QStringList& fields);
    void setDescription(const QString& description);

    // The name box trimmed and reduced to letters, digits and "_".
    QString GetTargetField() const;
    // The trimmed text of the shown source: the column list, else the expression, else the
    // product-attribute list.
    QString GetSourceField() const;
    bool isExpressionMode() const;
    // Fills the column list with the columns of the type of the column the expression names,
    // and shows it when it has any. A column is found by its name and, when the expression
    // qualifies it, by the table or alias it is read by.
    void normalizeSourceData();
    // Replaces the expression's selection by the text.
    void DoSQLPaste(const QString& text);
    void btnAdvancedModeClick();

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildFunctionsMenu();
    void BuildFieldList();
    static QMenu* GetChildMenuItem(QMenu* menu, const QString& caption);
    // The catalogue's columns; empty when there is no catalogue or it cannot be read.
    const QList<SourceColumn>& columns();
    void insertAnswer(const QString& caption, const QString& label, bool quoted);

    QLineEdit* txtFieldName;
    QPlainTextEdit* txtFieldSource;
    QComboBox* cmbFieldSelect;
    QComboBox* cmbKexFields;
    QLineEdit* txtDescription;
    QPushButton* btnAdvancedMode;
    QToolButton* btnBuild;
    QPushButton* btnOk;
    QMenu* mnuFields;
    QMenu* m_insertField;
    AcceptFunction m_accept;
    const MappingColumnCatalogue* m_catalogue = nullptr;
    QDomElement m_table;
    Prompts* m_prompts = nullptr;
    std::optional<QList<SourceColumn>> m_columns;
    bool m_fieldListBuilt = false;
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
    // Run the field and revert dialogs modally; tests replace them with ones that answer at once.
    using RunDialog = std::function<void(TfrmWebField& dialog)>;
    using RunRevertDialog = std::function<void(TfrmRevertTable& dialog)>;

    FieldMappingsPage(MappingEditor& editor, FactoryDefaultsFile factoryDefaults, ChooseFile chooseFile,
                      QWidget* parent = nullptr, RunDialog runDialog = {}, RunRevertDialog runRevertDialog = {},
                      std::optional<TableDialogsEnvironment> tableDialogs = std::nullopt);

    QTreeView* tree() const { return clbFields; }
    QMenu* menu() const { return mnuFieldMappings; }

    // A standard field, or a product-attribute field, of the selected table.
    void AddFieldMapping(bool bKexField = false);
    void EditFieldMapping();
    void mnuDeleteFieldClick();
    void RefreshFieldMappings();
    void mnuRevertTableClick();
    void mnuImportMappingClick();
    // "Properties...": the table's definition, or on a mapping the mapping.
    void Info1Click();
    void EditTableDefinition(QDomElement table);
    void Commands1Click();

Q_SIGNALS:
    // The mapping of that remote field took a new source in the working copy.
    void mappingEdited(const QString& target);

private:
    QModelIndex selected() const;
    void buildMenu();
    void updateMenu();
    // A field dialog with the column tools of the table.
    void prepareDialog(TfrmWebField& dialog, const QModelIndex& table);

    MappingEditor& m_editor;
    FactoryDefaultsFile m_factoryDefaults;
    ChooseFile m_chooseFile;
    RunDialog m_runDialog;
    RunRevertDialog m_runRevertDialog;
    std::optional<TableDialogsEnvironment> m_tableDialogs;
    QTreeView* clbFields;
    QMenu* mnuFieldMappings;
    QAction* m_edit;
    QAction* m_delete;
    QAction* m_import;
    QAction* m_revert;
};

}  // namespace qmx

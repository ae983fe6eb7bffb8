#pragma once

#include <QDialog>
#include <functional>

class QAction;
class QLabel;
class QTreeView;

namespace qmx {

class DatasourceEditor;
class TfrmWebField;

// The data-source window: the tables of the profile's table definitions, each with its test
// icon, and the field mappings of the chosen one. A double-click or Enter on a mapping edits its
// source in the field dialog; a double-click on a table or "Configure ..." opens the table
// wizard, when there is one.
class TfrmDatasources : public QDialog {
    Q_OBJECT
public:
    // Runs the field dialog modally; tests replace it with one that answers at once.
    using RunDialog = std::function<void(TfrmWebField& dialog)>;

    explicit TfrmDatasources(DatasourceEditor& editor, QWidget* parent = nullptr, RunDialog runDialog = {});

    QTreeView* tableTree() const { return trvTables; }
    QTreeView* mappingList() const { return lstMappings; }

    void EditFieldmapping1Click();
    void ConfigureTableClick();
    void Exit1Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void trvTablesClick();
    void showTableName();

    DatasourceEditor& m_editor;
    RunDialog m_runDialog;
    QTreeView* trvTables;
    QTreeView* lstMappings;
    QLabel* lblTableName;
    QAction* m_configure;
};

}  // namespace qmx

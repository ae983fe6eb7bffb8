#pragma once

#include <QDialog>
#include <QList>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace qmx {

class CommandBuilder;
struct CommandResult;

// The table command builder's window: one panel per command of the builder, stacked in the
// order they are saved and run, each with its SQL, type, existence choice, table name,
// "Ignore Errors" and result line. The builder must have read its commands (FormShow).
class TfrmCmdBuilder : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCmdBuilder(CommandBuilder& builder, QWidget* parent = nullptr);

    // The panels in order.
    int panelCount() const { return int(m_panels.size()); }
    QPlainTextEdit* sqlMemo(int index) const { return m_panels.at(index).sql; }
    QLabel* resultLine(int index) const { return m_panels.at(index).result; }

    // Closing asks about unsaved edits.
    void reject() override;

private:
    struct Panel {
        QFrame* frame;
        QPlainTextEdit* sql;
        QLabel* result;
        QComboBox* type;
        QComboBox* existence;
        QLineEdit* tableName;
        QCheckBox* ignoreErrors;
    };

    void rebuildPanels();
    Panel CreateSQLPanel(int index);
    static void showResult(QLabel* label, const CommandResult& result);
    static void pnlCommandTypeChanged(const Panel& panel);
    // The text box grows with its text.
    static void autoSizeMemoOnChange(QPlainTextEdit* sql);
    static void toggleTableName(const Panel& panel);
    void btnSaveClick();
    // The popup menu of the text box of the panel at the index.
    void addMenu(QPlainTextEdit* sql, int index);
    void focusPanel(int index);

    CommandBuilder& m_builder;
    QScrollArea* commandList;
    QVBoxLayout* m_panelLayout;
    QList<Panel> m_panels;
    QPushButton* btnSave;
    QLabel* lblTotalTime;
};

}  // namespace qmx

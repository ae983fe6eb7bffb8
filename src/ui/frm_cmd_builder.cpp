/*
 * Shows a builder's commands as a scrolling stack of editable panels and passes each edit back
 * under the panel's index. The builder holds the commands, while the window holds widgets and the
 * panel list. Traffic the other way comes as builder signals: a reorder discards the whole stack
 * and builds a new one, whereas a result or running signal updates a single panel. This works as
 * long as the panel list and the builder's command list have the same order, so anything that
 * changes the order must lead to a rebuild before a panel is looked up again. Update saves and
 * accepts; the other ways of closing go through reject(), which asks the builder first.
 */
#include "ui/frm_cmd_builder.h"

#include "ui/command_builder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

namespace qmx {
namespace {

const QColor kMoneyGreen(0xC0, 0xDC, 0xC0);

// A log colour value (0x00BBGGRR) as a colour.
QColor fromColorValue(quint32 value)
{
    // Red is in the lowest byte: 0x000000FF gives red 255, green 0, blue 0. The top byte is
    // dropped.
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

// Calls the function on a double click of the watched widget.
class DoubleClickFilter : public QObject {
public:
    // The parent owns the filter, so whatever the function captures must live at least as long as
    // that parent.
    DoubleClickFilter(QObject* parent, std::function<void()> onDoubleClick)
        : QObject(parent), m_onDoubleClick(std::move(onDoubleClick))
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Returning true consumes the event, so the text box does not also select the word under
        // the mouse.
        if (event->type() == QEvent::MouseButtonDblClick) {
            m_onDoubleClick();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onDoubleClick;
};

}  // namespace

// The builder is kept by reference and must outlive the window. The widgets made here have no
// parent at first; the layout installed on the dialog takes them over.
TfrmCmdBuilder::TfrmCmdBuilder(CommandBuilder& builder, QWidget* parent)
    : QDialog(parent),
      m_builder(builder),
      commandList(new QScrollArea),
      m_panelLayout(nullptr),
      btnSave(new QPushButton(QStringLiteral("Update"))),
      lblTotalTime(new QLabel)
{
    setObjectName(QStringLiteral("frmCmdBuilder"));
    setWindowTitle(m_builder.caption());
    resize(760, 560);
    commandList->setObjectName(QStringLiteral("commandList"));
    commandList->setWidgetResizable(true);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    lblTotalTime->setObjectName(QStringLiteral("lblTotalTime"));

    auto* btnExecuteAll = new QPushButton(QStringLiteral("Execute All"));
    btnExecuteAll->setObjectName(QStringLiteral("btnExecuteAll"));
    auto* btnAddCommand = new QPushButton(QStringLiteral("Add Command"));
    btnAddCommand->setObjectName(QStringLiteral("btnAddCommand"));
    auto* btnCancel = new QPushButton(QStringLiteral("Cancel"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // The total is read after the run call has returned. Set earlier, it could be wiped by
    // changesFlagged, which clears the same label.
    connect(btnExecuteAll, &QPushButton::clicked, this, [this] {
        m_builder.btnExecuteAllClick();
        lblTotalTime->setText(m_builder.totalTime());
    });
    connect(btnAddCommand, &QPushButton::clicked, this, [this] {
        // The lookup relies on commandsReordered having rebuilt the panels before this call
        // returns, because at() needs the new index to be in range.
        const int index = m_builder.btnAddCommandClick();
        commandList->ensureWidgetVisible(m_panels.at(index).frame);
    });
    connect(btnSave, &QPushButton::clicked, this, &TfrmCmdBuilder::btnSaveClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmCmdBuilder::reject);

    connect(&m_builder, &CommandBuilder::commandsReordered, this, &TfrmCmdBuilder::rebuildPanels);
    connect(&m_builder, &CommandBuilder::resultChanged, this,
            [this](int index) { showResult(m_panels.at(index).result, m_builder.result(index)); });
    // A total from an earlier run does not describe edited commands, so the first edit removes it
    // and turns Update on.
    connect(&m_builder, &CommandBuilder::changesFlagged, this, [this] {
        btnSave->setEnabled(true);
        lblTotalTime->clear();
    });
    connect(&m_builder, &CommandBuilder::running, this, [this](int index, bool active) {
        QFrame* frame = m_panels.at(index).frame;
        // Without the auto fill the frame would not paint its own window colour, and the green
        // would not show.
        frame->setAutoFillBackground(active);
        QPalette palette = frame->palette();
        // When the command ends, the frame gets the application's window colour back rather than a
        // remembered one.
        palette.setColor(QPalette::Window, active ? kMoneyGreen : QApplication::palette().color(QPalette::Window));
        frame->setPalette(palette);
        if (active)
            commandList->ensureWidgetVisible(frame);
        // The run blocks the window; show where it is before it does.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnExecuteAll);
    buttons->addWidget(lblTotalTime, 1);
    buttons->addWidget(btnAddCommand);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(commandList, 1);
    layout->addLayout(buttons);

    // The builder has read its commands before the window exists, so no signal will announce them
    // and the first stack is built by hand.
    rebuildPanels();
    // Edits the builder already holds count as unsaved here; later ones arrive through
    // changesFlagged.
    btnSave->setEnabled(m_builder.commandsChanged());
}

// Builds the new stack completely before it replaces the old one. Clearing m_panels drops only
// pointers; the old widgets live until setWidget deletes their container.
void TfrmCmdBuilder::rebuildPanels()
{
    auto* content = new QWidget;
    m_panelLayout = new QVBoxLayout(content);
    m_panels.clear();
    // Panels are appended in command order, which is what lets every handler use one index for
    // both m_panels and the builder.
    for (int index = 0; index < m_builder.commands().size(); ++index) {
        m_panels.append(CreateSQLPanel(index));
        m_panelLayout->addWidget(m_panels.last().frame);
    }
    // The stretch takes the spare height, so a few panels stay together at the top.
    m_panelLayout->addStretch();
    // Deletes the previous panels.
    commandList->setWidget(content);
}

// Makes the widgets for one command, fills them and connects them. The frame has no owner until
// rebuildPanels adds it to the layout; the other widgets become its children through the layout
// below. The index must be in range.
TfrmCmdBuilder::Panel TfrmCmdBuilder::CreateSQLPanel(int index)
{
    const BuilderCommand& command = m_builder.commands().at(index);
    Panel panel{new QFrame,
                new QPlainTextEdit(command.text),
                new QLabel,
                new QComboBox,
                new QComboBox,
                new QLineEdit(command.tableName),
                new QCheckBox(QStringLiteral("Ignore Errors"))};
    panel.frame->setFrameShape(QFrame::StyledPanel);
    panel.frame->setMinimumHeight(150);
    panel.sql->setObjectName(QStringLiteral("sqlMemo"));
    panel.result->setObjectName(QStringLiteral("lblResult"));
    QFont bold = panel.result->font();
    bold.setBold(true);
    panel.result->setFont(bold);
    panel.result->setWordWrap(true);
    // The entry's position is the command's type number, both when set here and when setType
    // receives it, so the order of aryCmdType matters.
    panel.type->addItems(aryCmdType);
    panel.type->setFixedWidth(100);
    panel.type->setToolTip(QStringLiteral("Command Type"));
    panel.type->setCurrentIndex(command.type);
    // These captions must follow the order of the CommandExistence values, because the index is
    // cast to and from that type.
    panel.existence->addItems({QStringLiteral("Always Execute Command"), QStringLiteral("Only if the following table exists:"),
                               QStringLiteral("Only if the following table does NOT exist:")});
    panel.existence->setFixedWidth(230);
    panel.existence->setCurrentIndex(int(command.existence));
    panel.ignoreErrors->setChecked(command.ignoreErrors);
    panel.ignoreErrors->setToolTip(
        QStringLiteral("Useful if you wish to always execute the command and disregard any errors it may produce"));

    auto* options = new QHBoxLayout;
    options->addWidget(panel.type);
    options->addWidget(panel.existence);
    options->addWidget(panel.tableName, 1);
    options->addWidget(panel.ignoreErrors);
    auto* layout = new QVBoxLayout(panel.frame);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addLayout(options);
    layout->addWidget(panel.sql, 1);
    layout->addWidget(panel.result);
    // Nothing is connected yet, so the looks that depend on the values are applied directly.
    showResult(panel.result, m_builder.result(index));
    pnlCommandTypeChanged(panel);
    toggleTableName(panel);
    autoSizeMemoOnChange(panel.sql);

    // Connecting after the values are set keeps the filling of a panel from reaching the builder
    // as an edit. The handlers also look the panel up in m_panels, where it is not found until
    // rebuildPanels has appended it.
    connect(panel.sql, &QPlainTextEdit::textChanged, this, [this, index] {
        const Panel& changed = m_panels.at(index);
        m_builder.setText(index, changed.sql->toPlainText());
        autoSizeMemoOnChange(changed.sql);
    });
    connect(panel.type, &QComboBox::currentIndexChanged, this, [this, index](int type) {
        m_builder.setType(index, type);
        pnlCommandTypeChanged(m_panels.at(index));
    });
    connect(panel.existence, &QComboBox::currentIndexChanged, this, [this, index](int choice) {
        m_builder.setExistence(index, CommandExistence(choice));
        toggleTableName(m_panels.at(index));
    });
    connect(panel.tableName, &QLineEdit::textChanged, this,
            [this, index](const QString& text) { m_builder.setTableName(index, text); });
    connect(panel.ignoreErrors, &QCheckBox::toggled, this,
            [this, index](bool checked) { m_builder.setIgnoreErrors(index, checked); });
    // Mouse events of a text edit arrive at its viewport, not at the edit itself. With the text
    // box as parent, the filter goes away with its panel.
    panel.sql->viewport()->installEventFilter(
        new DoubleClickFilter(panel.sql, [this, index] { m_builder.ExecuteCommand(index); }));
    addMenu(panel.sql, index);
    return panel;
}

void TfrmCmdBuilder::addMenu(QPlainTextEdit* sql, int index)
{
    sql->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(sql, &QWidget::customContextMenuRequested, this, [this, sql, index](const QPoint& position) {
        QMenu menu;
        // Each item acts on the list after the menu has closed, when the panels may be rebuilt.
        auto item = [this, &menu](const QString& caption, std::function<int()> action) {
            // The queued call belongs to the window and carries its own copy of the action, so it
            // still runs after the local menu is gone.
            connect(menu.addAction(caption), &QAction::triggered, this,
                    [this, action = std::move(action)] { focusPanel(action()); }, Qt::QueuedConnection);
        };
        item(QStringLiteral("Add Command before here"), [this, index] { return m_builder.AddCommandbeforehere1Click(index); });
        item(QStringLiteral("Add Command after here"), [this, index] { return m_builder.AddCommandafterhere1Click(index); });
        menu.addSeparator();
        // No panel should take the focus after a deletion, and focusPanel ignores -1.
        item(QStringLiteral("Delete Command"), [this, index] { m_builder.Del1Click(index); return -1; });
        menu.addSeparator();
        item(QStringLiteral("Move Up"), [this, index] { return m_builder.MoveUp1Click(index); });
        item(QStringLiteral("Move Down"), [this, index] { return m_builder.MoveDown1Click(index); });
        menu.addSeparator();
        item(QStringLiteral("Move To Top"), [this, index] { return m_builder.MoveToTop1Click(index); });
        item(QStringLiteral("Move To Bottom"), [this, index] { return m_builder.MoveToBottom1Click(index); });
        menu.exec(sql->mapToGlobal(position));
    });
}

// Expects the rebuilt panels, since the index is a position in the new order. An index outside the
// list does nothing.
void TfrmCmdBuilder::focusPanel(int index)
{
    if (index < 0 || index >= m_panels.size())
        return;
    commandList->ensureWidgetVisible(m_panels.at(index).frame);
    m_panels.at(index).sql->setFocus();
}

void TfrmCmdBuilder::showResult(QLabel* label, const CommandResult& result)
{
    label->setText(result.text);
    // Zero means no colour of its own and clears the style, so the label returns to its normal
    // look. A value of 0x000000FF becomes "color: #ff0000".
    label->setStyleSheet(result.color ? QStringLiteral("color: %1").arg(fromColorValue(result.color).name()) : QString());
}

// The type is recognised by its caption, so the entry in aryCmdType must keep this exact spelling.
// The type box itself stays enabled, which lets the user switch the command on again.
void TfrmCmdBuilder::pnlCommandTypeChanged(const Panel& panel)
{
    const bool disabled = panel.type->currentText() == QStringLiteral("DISABLED");
    panel.sql->setEnabled(!disabled);
    QPalette palette = panel.sql->palette();
    palette.setColor(QPalette::Base, disabled ? QColor(Qt::lightGray) : QApplication::palette().color(QPalette::Base));
    panel.sql->setPalette(palette);
}

void TfrmCmdBuilder::toggleTableName(const Panel& panel)
{
    // Hiding leaves the name in the box, so it is there again when the choice is changed back.
    panel.tableName->setVisible(panel.existence->currentIndex() != int(CommandExistence::Always));
}

void TfrmCmdBuilder::autoSizeMemoOnChange(QPlainTextEdit* sql)
{
    // Blocks are paragraphs, so a long wrapped line counts once. With a line spacing of 15 and
    // four blocks the height is 15 * 4 + 32 = 92.
    sql->setFixedHeight(sql->fontMetrics().lineSpacing() * std::max(1, sql->document()->blockCount()) + 32);
}

// accept() does not pass through reject(), so saving first is what closes the window without a
// question.
void TfrmCmdBuilder::btnSaveClick()
{
    m_builder.btnSaveClick();
    accept();
}

// Cancel, Escape and the window's close button all end here. Stay does nothing, which leaves the
// window open; Saved accepts, so the caller sees the same result as after Update.
void TfrmCmdBuilder::reject()
{
    switch (m_builder.FormCloseQuery()) {
    case CommandBuilder::CloseAnswer::Close:
        QDialog::reject();
        break;
    case CommandBuilder::CloseAnswer::Saved:
        accept();
        break;
    case CommandBuilder::CloseAnswer::Stay:
        break;
    }
}

}  // namespace qmx

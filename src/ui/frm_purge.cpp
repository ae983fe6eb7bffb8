/*
 * Builds a check list of table names, lets the user tick entries, and returns the ticked names.
 * The caller adds the names first, then calls choose(), and reads checkedTables() once that has
 * returned true. The ticks are held in the list items alone, so they can still be read after the
 * dialog has closed, even when it was cancelled.
 */
#include "ui/frm_purge.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace qmx {

TfrmPurge::TfrmPurge(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint), m_chkTables(new QListWidget(this))
{
    setWindowTitle(QStringLiteral("Purge Cache"));
    m_chkTables->setObjectName(QStringLiteral("chkTables"));
    // Entries flow into further columns as the list fills.
    m_chkTables->setFlow(QListView::TopToBottom);
    m_chkTables->setWrapping(true);
    // Columns are laid out again when the window is resized; the default mode would keep the
    // breaks of the first layout.
    m_chkTables->setResizeMode(QListView::Adjust);
    // With this policy the list shows its own actions as the popup menu, so adding an action to
    // the list is enough.
    m_chkTables->setContextMenuPolicy(Qt::ActionsContextMenu);

    const auto addMenuCommand = [this](const QString& objectName, const QString& text, void (TfrmPurge::*handler)()) {
        auto* action = new QAction(text, m_chkTables);
        action->setObjectName(objectName);
        connect(action, &QAction::triggered, this, handler);
        m_chkTables->addAction(action);
    };
    addMenuCommand(QStringLiteral("SelectAll1"), QStringLiteral("&Select All"), &TfrmPurge::SelectAll1Click);
    addMenuCommand(QStringLiteral("UnSelectAll1"), QStringLiteral("Select None"), &TfrmPurge::UnSelectAll1Click);
    addMenuCommand(QStringLiteral("InvertSelection1"), QStringLiteral("&Invert Selection"),
                   &TfrmPurge::InvertSelection1Click);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOK"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Select what cache tables you wish to purge:"), this));
    layout->addWidget(m_chkTables);
    layout->addWidget(buttons);
}

void TfrmPurge::addTable(const QString& tableName)
{
    // Giving the list as parent appends the item and hands over its ownership.
    auto* item = new QListWidgetItem(tableName, m_chkTables);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    // The item shows a check box only once it has a check state, so the flag above is not enough.
    item->setCheckState(Qt::Unchecked);
}

void TfrmPurge::DoMassCheck(bool bEnabled)
{
    for (int i = 0; i < m_chkTables->count(); ++i)
        m_chkTables->item(i)->setCheckState(bEnabled ? Qt::Checked : Qt::Unchecked);
}

bool TfrmPurge::choose()
{
    // exec() blocks until the dialog closes; Escape or the close button gives Rejected and so
    // false.
    return exec() == QDialog::Accepted;
}

QStringList TfrmPurge::checkedTables() const
{
    // Names come back in list order; with nothing ticked the list is empty.
    QStringList names;
    for (int i = 0; i < m_chkTables->count(); ++i) {
        if (m_chkTables->item(i)->checkState() == Qt::Checked)
            names.append(m_chkTables->item(i)->text());
    }
    return names;
}

void TfrmPurge::SelectAll1Click()
{
    DoMassCheck(true);
}

void TfrmPurge::UnSelectAll1Click()
{
    DoMassCheck(false);
}

void TfrmPurge::InvertSelection1Click()
{
    for (int i = 0; i < m_chkTables->count(); ++i) {
        QListWidgetItem* item = m_chkTables->item(i);
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
}

}  // namespace qmx

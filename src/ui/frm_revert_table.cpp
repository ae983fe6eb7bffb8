/*
 * Offers a choice between reverting a whole table and reverting selected parts of it, then passes
 * that choice to a callback. The "entire table" box governs the two part boxes: ticking it ticks
 * and locks them, unticking it unlocks them. Every change of a box ends in a refresh of the Revert
 * button, which stays disabled while nothing is chosen.
 */
#include "ui/frm_revert_table.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace qmx {

TfrmRevertTable::TfrmRevertTable(const QString& tableName, RevertFunction revert, QWidget* parent)
    : QDialog(parent),
      chkRevertAll(new QCheckBox(QStringLiteral("Revert Entire Table"))),
      chkTableDefinition(new QCheckBox(QStringLiteral("Table Definition/Config"))),
      chkFieldMappings(new QCheckBox(QStringLiteral("Field Mappings"))),
      btnRevert(new QPushButton(QStringLiteral("Revert"))),
      m_revert(std::move(revert))
{
    setObjectName(QStringLiteral("frmRevertTable"));
    setWindowTitle(QStringLiteral("Revert %1 Table").arg(tableName));
    chkRevertAll->setObjectName(QStringLiteral("chkRevertAll"));
    chkTableDefinition->setObjectName(QStringLiteral("chkTableDefinition"));
    chkFieldMappings->setObjectName(QStringLiteral("chkFieldMappings"));
    btnRevert->setObjectName(QStringLiteral("btnRevert"));
    auto* parts = new QGroupBox(QStringLiteral("Only Revert the following components"));
    auto* partsLayout = new QVBoxLayout(parts);
    partsLayout->addWidget(chkTableDefinition);
    partsLayout->addWidget(chkFieldMappings);
    auto* buttons = new QDialogButtonBox;
    buttons->addButton(btnRevert, QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    // The button has the accept role, but the box's accepted signal is left unconnected: closing
    // is decided in btnRevertClick.
    connect(btnRevert, &QPushButton::clicked, this, &TfrmRevertTable::btnRevertClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(chkRevertAll, &QCheckBox::toggled, this, &TfrmRevertTable::chkRevertAllClick);
    for (QCheckBox* part : {chkTableDefinition, chkFieldMappings})
        connect(part, &QCheckBox::toggled, this, &TfrmRevertTable::configureRevertButton);
    // The check boxes were created without a parent; the layouts give them one, and with it an
    // owner.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(chkRevertAll);
    layout->addWidget(parts);
    layout->addWidget(buttons);
    // This must follow the connections: the box starts unticked, so the change emits toggled and
    // chkRevertAllClick ticks and locks the parts.
    chkRevertAll->setChecked(true);
}

TqmRevertOptionSet TfrmRevertTable::options() const
{
    // The entire-table choice wins over the part boxes, which are ticked as well at that point but
    // add no flags.
    if (chkRevertAll->isChecked())
        return qmRevertAll;
    TqmRevertOptionSet options;
    options.setFlag(qmRevertTableDefinition, chkTableDefinition->isChecked());
    options.setFlag(qmRevertFieldMappings, chkFieldMappings->isChecked());
    return options;
}

void TfrmRevertTable::chkRevertAllClick()
{
    const bool all = chkRevertAll->isChecked();
    for (QCheckBox* part : {chkTableDefinition, chkFieldMappings}) {
        // Unticking "entire table" leaves the part ticks as they are, so the user starts with both
        // parts chosen and removes one.
        if (all)
            part->setChecked(true);
        part->setEnabled(!all);
    }
    configureRevertButton();
}

void TfrmRevertTable::configureRevertButton()
{
    btnRevert->setEnabled(chkRevertAll->isChecked() || chkTableDefinition->isChecked() || chkFieldMappings->isChecked());
}

void TfrmRevertTable::btnRevertClick()
{
    // The callback runs while the dialog is still open and must be set, as calling an empty
    // std::function throws.
    if (m_revert(options()))
        accept();
}

}  // namespace qmx

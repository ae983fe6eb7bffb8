/*
 * Lets the user edit a JoinProperties object through combo boxes, a check box and an alias field.
 * The dialog shows the object's current state first and connects its signals afterwards, so later
 * changes go straight into the object and not into a copy. A change of table or alias goes to the
 * object first, and then both field lists are shown again from it. Closing with OK depends on the
 * object's own check.
 */
#include "ui/frm_join.h"

#include "common/qmx_consts.h"
#include "ui/choice_combo.h"
#include "ui/join_properties.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qmx {

TfrmJoin::TfrmJoin(JoinProperties& join, QWidget* parent)
    : QDialog(parent),
      m_join(join),
      m_cmbJoinType(new QComboBox(this)),
      m_cmbTableName(new QComboBox(this)),
      m_chkUseAlias(new QCheckBox(QStringLiteral("alias table"), this)),
      m_txtAliasName(new QLineEdit(this)),
      m_cmbLeftField(new QComboBox(this)),
      m_cmbRightField(new QComboBox(this))
{
    setWindowTitle(QStringLiteral("Join Properties"));
    m_cmbJoinType->setObjectName(QStringLiteral("cmbJoinType"));
    m_cmbTableName->setObjectName(QStringLiteral("cmbTableName"));
    m_chkUseAlias->setObjectName(QStringLiteral("chkUseAlias"));
    m_txtAliasName->setObjectName(QStringLiteral("txtAliasName"));
    m_cmbLeftField->setObjectName(QStringLiteral("cmbLeftField"));
    m_cmbRightField->setObjectName(QStringLiteral("cmbRightField"));

    // The position in the list is the join type itself: entries are added in the order of
    // aryJoinTypes, and the same index is read from and written to the object.
    for (const QLatin1StringView type : aryJoinTypes)
        m_cmbJoinType->addItem(QString(type));
    m_cmbJoinType->setCurrentIndex(join.joinType());
    showChoices(*m_cmbTableName, join.tableName());
    m_chkUseAlias->setChecked(join.useAlias());
    m_txtAliasName->setText(join.aliasText());
    // Set by hand because the toggled signal is connected further down and so does not report the
    // state loaded here.
    m_txtAliasName->setVisible(join.useAlias());
    showFields();

    connect(m_cmbJoinType, &QComboBox::currentIndexChanged, this, [this](int index) { m_join.setJoinType(index); });
    // Qt calls the slots of a signal in the order they were connected, so this binding has to stay
    // ahead of the connections to cmbTableNameChange.
    bindChoices(*m_cmbTableName, join.tableName());
    // After the list took the pick; a typed name counts once the typing is done.
    connect(m_cmbTableName, &QComboBox::activated, this, &TfrmJoin::cmbTableNameChange);
    // A combo box that is not editable has no line edit, and there is then no typing to wait for.
    if (m_cmbTableName->lineEdit())
        connect(m_cmbTableName->lineEdit(), &QLineEdit::editingFinished, this, &TfrmJoin::cmbTableNameChange);
    connect(m_chkUseAlias, &QCheckBox::toggled, this, &TfrmJoin::chkUseAliasClick);
    connect(m_txtAliasName, &QLineEdit::editingFinished, this, &TfrmJoin::txtAliasNameExit);
    bindChoices(*m_cmbLeftField, join.leftField());
    bindChoices(*m_cmbRightField, join.rightField());

    auto* buttons = new QDialogButtonBox(this);
    // ActionRole keeps the button box from sending accepted on this click, so the dialog closes
    // with OK through btnValidateJoinClick and not before the check.
    QPushButton* validate = buttons->addButton(QStringLiteral("Validate"), QDialogButtonBox::ActionRole);
    validate->setObjectName(QStringLiteral("btnValidateJoin"));
    validate->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(validate, &QPushButton::clicked, this, &TfrmJoin::btnValidateJoinClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* alias = new QHBoxLayout;
    alias->addWidget(m_chkUseAlias);
    alias->addWidget(m_txtAliasName);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Join Type:"), m_cmbJoinType);
    form->addRow(QStringLiteral("Table Name:"), m_cmbTableName);
    form->addRow(QString(), alias);
    form->addRow(QStringLiteral("Left Field:"), m_cmbLeftField);
    form->addRow(QStringLiteral("Right Field:"), m_cmbRightField);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void TfrmJoin::showFields()
{
    showChoices(*m_cmbLeftField, m_join.leftField());
    showChoices(*m_cmbRightField, m_join.rightField());
}

void TfrmJoin::cmbTableNameChange()
{
    // The object deals with the new table before the field lists are read from it again.
    m_join.cmbTableNameChange();
    showFields();
}

void TfrmJoin::txtAliasNameExit()
{
    // The alias is stored before the table change is handled, so the field lists are rebuilt with
    // the new alias in place.
    m_join.setAliasText(m_txtAliasName->text());
    cmbTableNameChange();
}

void TfrmJoin::chkUseAliasClick()
{
    m_join.setUseAlias(m_chkUseAlias->isChecked());
    // Hiding the box does not clear it, so the typed alias is there again when the tick comes
    // back.
    m_txtAliasName->setVisible(m_chkUseAlias->isChecked());
}

void TfrmJoin::btnValidateJoinClick()
{
    // Taken again at the click, so the check does not depend on editingFinished having come first.
    m_join.setAliasText(m_txtAliasName->text());
    if (m_join.btnValidateJoinClick()) {
        accept();
        return;
    }
    // The check failed, so the dialog stays open with its entries and is brought back to the
    // front.
    raise();
    activateWindow();
}

}  // namespace qmx

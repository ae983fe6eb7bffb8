/*
 * Edits the filter and group clauses of one table element and offers a tick for including the
 * table in a synchronization. The clause texts are loaded from the table's definition, and OK
 * writes them back only after the validation has passed. The tick is not written here; it is
 * available through tableEnabled().
 */
#include "ui/frm_table_definition.h"

#include "common/sync_funcs.h"
#include "common/xml_helpers.h"
#include "platform/prompts.h"
#include "ui/quill_dom_element_edit.h"
#include "ui/table_document_save.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>

namespace qmx {

// A QDomElement is a handle to a shared node, so the clauses are written into the caller's
// document, not into a copy.
TfrmTableDefinition::TfrmTableDefinition(QDomElement table, ValidateFilter validate, Prompts& prompts, QWidget* parent)
    : QDialog(parent),
      eleTable(std::move(table)),
      m_validate(std::move(validate)),
      m_prompts(prompts),
      txtWhere(new TQuillDomElementEdit),
      ElementGroup(new TQuillDomElementEdit),
      chkTableEnabled(new QCheckBox(QStringLiteral("Include this table when performing a synchronization")))
{
    setObjectName(QStringLiteral("frmTableDefinition"));
    setWindowTitle(QStringLiteral("Configure Table Definition"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    txtWhere->setObjectName(QStringLiteral("txtWhere"));
    ElementGroup->setObjectName(QStringLiteral("ElementGroup"));
    chkTableEnabled->setObjectName(QStringLiteral("chkTableEnabled"));

    const QDomElement definition = definitionOf(eleTable);
    for (TQuillDomElementEdit* edit : {txtWhere, ElementGroup})
        edit->SetDomDocument(eleTable.ownerDocument());
    // firstChildElement() gives a null element when the definition has no such clause, so the edit
    // may be handed a null element here.
    txtWhere->SetDomElement(definition.firstChildElement(QStringLiteral("FILTER")));
    ElementGroup->SetDomElement(definition.firstChildElement(QStringLiteral("GROUP")));
    chkTableEnabled->setChecked(XMLAttribAsBool(eleTable, QStringLiteral("ENABLED"), true));

    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("Button1"));
    ok->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("Button2"));
    // A button with the reset role triggers neither accepted nor rejected, so it needs its own
    // clicked connection.
    QPushButton* revert = buttons->addButton(QStringLiteral("Revert"), QDialogButtonBox::ResetRole);
    revert->setObjectName(QStringLiteral("Button3"));
    // OK goes to Button1Click rather than accept(), so a failed validation keeps the dialog open.
    connect(ok, &QPushButton::clicked, this, &TfrmTableDefinition::Button1Click);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(revert, &QPushButton::clicked, this, &TfrmTableDefinition::Button3Click);

    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("Filter Clause:"), txtWhere);
    form->addRow(QStringLiteral("Group Clause:"), ElementGroup);
    form->addRow(chkTableEnabled);
    form->addRow(buttons);
}

bool TfrmTableDefinition::tableEnabled() const
{
    return chkTableEnabled->isChecked();
}

// A table that is not included passes untested, so it can be saved with a filter that does not run
// yet.
bool TfrmTableDefinition::ValidateFieldSource()
{
    if (!chkTableEnabled->isChecked())
        return true;
    // A filter of a single character cannot be a condition; the table is tested without it.
    const QString filter = trimBlanks(txtWhere->text());
    // The condition comes from the typed text, since the FILTER element is updated only after
    // validation. A filter "A=1" without tokens gives "WHERE A=1"; "x", an empty text or a
    // disabled edit gives no condition at all.
    const QString where = txtWhere->isEnabled() && filter.size() > 1
                              ? QStringLiteral("WHERE ") + expandFilterTokens(filter, eleTable.ownerDocument().documentElement())
                              : QString();
    // The lambda refers to the local where, so it may only be called before this method returns.
    return validationRuns(m_prompts, QStringLiteral("An error occoured during validation"),
                          [&] { return m_validate(eleTable, where); });
}

void TfrmTableDefinition::Button1Click()
{
    // Returning before the updates leaves both clauses unwritten, so the user can correct the text
    // or cancel.
    if (!ValidateFieldSource())
        return;
    txtWhere->UpdateElement();
    ElementGroup->UpdateElement();
    accept();
}

}  // namespace qmx

/*
 * Lets the user edit a filter's condition and type, and closes with Accepted only when the
 * filter's own check passes. The constructor copies both values from the filter into the boxes;
 * Validate copies them back and runs the check on the filter. The dialog keeps only a reference to
 * the filter, so the filter must outlive it.
 */
#include "ui/frm_filter_properties.h"

#include "ui/filter_properties.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qmx {

TfrmFilterProperties::TfrmFilterProperties(FilterProperties& filter, QWidget* parent)
    : QDialog(parent), m_filter(filter), m_txtFilter(new QPlainTextEdit(this)), m_cmbFilterType(new QComboBox(this))
{
    setWindowTitle(QStringLiteral("Filter Properties"));
    m_txtFilter->setObjectName(QStringLiteral("txtFilter"));
    m_txtFilter->setPlainText(filter.text());
    m_cmbFilterType->setObjectName(QStringLiteral("cmbFilterType"));
    m_cmbFilterType->addItems(FilterProperties::FilterTypes);
    // indexOf gives -1 for a type that is not in the list; max turns that into 0, so the first
    // type is shown and Validate then writes it to the filter.
    m_cmbFilterType->setCurrentIndex(std::max<int>(0, int(FilterProperties::FilterTypes.indexOf(filter.filterType()))));

    auto* buttons = new QDialogButtonBox(this);
    // A click on an ActionRole button does not make the box emit accepted or rejected, so closing
    // is left to the result of the check.
    QPushButton* validate = buttons->addButton(QStringLiteral("Validate"), QDialogButtonBox::ActionRole);
    validate->setObjectName(QStringLiteral("btnValidateFilter"));
    validate->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(validate, &QPushButton::clicked, this, &TfrmFilterProperties::btnValidateFilterClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Filter Type:"), m_cmbFilterType);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_txtFilter);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void TfrmFilterProperties::btnValidateFilterClick()
{
    m_filter.setText(m_txtFilter->toPlainText());
    m_filter.setFilterType(m_cmbFilterType->currentText());
    if (m_filter.btnValidateFilterClick()) {
        accept();
        return;
    }
    // After a failed check the dialog stays open with the user's text and comes back to the front.
    raise();
    activateWindow();
}

}  // namespace qmx

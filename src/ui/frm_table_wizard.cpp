#include "ui/frm_table_wizard.h"

#include "ui/choice_combo.h"
#include "ui/filter_properties.h"
#include "ui/frm_filter_properties.h"
#include "ui/frm_join.h"
#include "ui/join_properties.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qmx {

namespace {

QLabel* wrappedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

QPushButton* button(const QString& objectName, const QString& text, QWidget* parent)
{
    auto* created = new QPushButton(text, parent);
    created->setObjectName(objectName);
    return created;
}

// A list with one column and the buttons that work on it.
QWidget* listPage(const QString& intro, QTreeWidget* list, const QList<QPushButton*>& buttons, QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(wrappedLabel(intro, page));
    layout->addWidget(list);
    auto* row = new QHBoxLayout;
    for (QPushButton* b : buttons)
        row->addWidget(b);
    row->addStretch();
    layout->addLayout(row);
    return page;
}

}  // namespace

bool editTableDefinition(QWidget* parent, QDomElement table, const TableWizardEnvironment& environment)
{
    TfrmTableWizard wizard(std::move(table), environment, parent);
    return wizard.exec() == QDialog::Accepted;
}

TfrmTableWizard::TfrmTableWizard(QDomElement table, const TableWizardEnvironment& environment, QWidget* parent)
    : QDialog(parent),
      m_wizard(std::move(table), environment),
      m_heading(new QLabel(this)),
      m_subHeading(new QLabel(this)),
      m_pages(new QStackedWidget(this)),
      m_chkDontShow(new QCheckBox(QStringLiteral("Don't show this step again"), this)),
      m_cmbPrimarySourceTable(new QComboBox(this)),
      m_lstJoins(new QTreeWidget(this)),
      m_lstFilters(new QTreeWidget(this)),
      m_btnPrevious(button(QStringLiteral("btnPrevious"), QStringLiteral("< Previous"), this)),
      m_btnNext(button(QStringLiteral("btnNext"), QStringLiteral("Next >"), this)),
      m_btnFinish(button(QStringLiteral("btnFinish"), QStringLiteral("Finish"), this))
{
    setWindowTitle(m_wizard.caption());
    QFont bold = m_heading->font();
    bold.setBold(true);
    m_heading->setFont(bold);
    m_heading->setObjectName(QStringLiteral("lblHeading"));
    m_subHeading->setObjectName(QStringLiteral("lblSubHeading"));
    m_pages->setObjectName(QStringLiteral("pages"));
    m_chkDontShow->setObjectName(QStringLiteral("chkDontShow"));
    m_cmbPrimarySourceTable->setObjectName(QStringLiteral("cmbPrimarySourceTable"));
    m_lstJoins->setObjectName(QStringLiteral("lstJoins"));
    m_lstJoins->setHeaderLabels({QStringLiteral("Join Details")});
    m_lstJoins->setRootIsDecorated(false);
    m_lstFilters->setObjectName(QStringLiteral("lstFilters"));
    m_lstFilters->setHeaderLabels({QStringLiteral("Filter")});
    m_lstFilters->setRootIsDecorated(false);

    auto* welcome = new QWidget(m_pages);
    auto* welcomeLayout = new QVBoxLayout(welcome);
    welcomeLayout->addWidget(wrappedLabel(
        QStringLiteral("This wizard will guide you through the process of configuring your table datasources. "),
        welcome));
    welcomeLayout->addStretch();
    welcomeLayout->addWidget(m_chkDontShow);
    m_pages->addWidget(welcome);

    auto* primary = new QWidget(m_pages);
    auto* primaryLayout = new QVBoxLayout(primary);
    primaryLayout->addWidget(new QLabel(QStringLiteral("Local Primary Table:"), primary));
    primaryLayout->addWidget(m_cmbPrimarySourceTable);
    primaryLayout->addStretch();
    m_pages->addWidget(primary);

    m_pages->addWidget(listPage(
        QStringLiteral("You can create joins from the local primary table to additional local tables here. "),
        m_lstJoins,
        {button(QStringLiteral("addJoin1"), QStringLiteral("&Add New Join..."), this),
         button(QStringLiteral("EditJoin1"), QStringLiteral("Edit Join..."), this),
         button(QStringLiteral("DeleteJoin1"), QStringLiteral("&Delete Join"), this)},
        m_pages));
    m_pages->addWidget(listPage(
        QStringLiteral("Filters limit the rows of the primary table that are sent to the web store. Each filter "
                       "is an SQL condition; later filters are joined to the earlier ones with AND or OR."),
        m_lstFilters,
        {button(QStringLiteral("AddFilter1"), QStringLiteral("&Add New Filter..."), this),
         button(QStringLiteral("EditFilter1"), QStringLiteral("&Edit Filter..."), this),
         button(QStringLiteral("DeleteFilter1"), QStringLiteral("Delete Filter"), this)},
        m_pages));
    auto* complete = new QWidget(m_pages);
    auto* completeLayout = new QVBoxLayout(complete);
    completeLayout->addWidget(wrappedLabel(m_wizard.completionText(), complete));
    completeLayout->addStretch();
    m_pages->addWidget(complete);

    const auto onClick = [this](const QString& name, void (TfrmTableWizard::*handler)()) {
        connect(findChild<QPushButton*>(name), &QPushButton::clicked, this, handler);
    };
    onClick(QStringLiteral("addJoin1"), &TfrmTableWizard::addJoin1Click);
    onClick(QStringLiteral("EditJoin1"), &TfrmTableWizard::EditJoin1Click);
    onClick(QStringLiteral("DeleteJoin1"), &TfrmTableWizard::DeleteJoin1Click);
    onClick(QStringLiteral("AddFilter1"), &TfrmTableWizard::AddFilter1Click);
    onClick(QStringLiteral("EditFilter1"), &TfrmTableWizard::EditFilter1Click);
    onClick(QStringLiteral("DeleteFilter1"), &TfrmTableWizard::DeleteFilter1Click);
    connect(m_lstJoins, &QTreeWidget::itemDoubleClicked, this, &TfrmTableWizard::EditJoin1Click);
    connect(m_lstFilters, &QTreeWidget::itemDoubleClicked, this, &TfrmTableWizard::EditFilter1Click);
    connect(m_btnPrevious, &QPushButton::clicked, this, &TfrmTableWizard::btnPreviousClick);
    connect(m_btnNext, &QPushButton::clicked, this, &TfrmTableWizard::btnNextClick);
    connect(m_btnFinish, &QPushButton::clicked, this, &TfrmTableWizard::Button11Click);
    QPushButton* cancel = button(QStringLiteral("btnCancel"), QStringLiteral("Cancel"), this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_chkDontShow, &QCheckBox::toggled, this, [this](bool checked) { m_wizard.setDontShowWelcome(checked); });

    showChoices(*m_cmbPrimarySourceTable, m_wizard.primaryTables());
    bindChoices(*m_cmbPrimarySourceTable, m_wizard.primaryTables());
    m_chkDontShow->setChecked(m_wizard.dontShowWelcome());
    showJoins();
    showFilters();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnPrevious);
    buttons->addWidget(m_btnNext);
    buttons->addWidget(m_btnFinish);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_heading);
    layout->addWidget(m_subHeading);
    layout->addWidget(m_pages);
    layout->addLayout(buttons);
    configureTabDisplay();
}

void TfrmTableWizard::configureTabDisplay()
{
    const int page = m_wizard.page();
    m_pages->setCurrentIndex(page);
    m_heading->setText(TableWizard::pageCaption(page));
    m_subHeading->setText(m_wizard.subCaption());
    m_btnPrevious->setVisible(page > TableWizard::Welcome);
    m_btnNext->setVisible(page < TableWizard::Complete);
    m_btnFinish->setVisible(page == TableWizard::Complete);
}

void TfrmTableWizard::btnNextClick()
{
    if (m_wizard.next())
        configureTabDisplay();
}

void TfrmTableWizard::btnPreviousClick()
{
    if (m_wizard.previous())
        configureTabDisplay();
}

void TfrmTableWizard::Button11Click()
{
    m_wizard.finish();
    accept();
}

void TfrmTableWizard::addJoin1Click()
{
    editJoin(-1);
}

void TfrmTableWizard::EditJoin1Click()
{
    const int row = selectedRow(*m_lstJoins);
    if (row >= 0)
        editJoin(row);
}

void TfrmTableWizard::editJoin(int index)
{
    JoinProperties join(m_wizard, index);
    TfrmJoin dialog(join, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    join.apply();
    showJoins();
}

void TfrmTableWizard::DeleteJoin1Click()
{
    if (m_wizard.DeleteJoin(selectedRow(*m_lstJoins)))
        showJoins();
}

void TfrmTableWizard::AddFilter1Click()
{
    AddEditFilter(-1);
}

void TfrmTableWizard::EditFilter1Click()
{
    const int row = selectedRow(*m_lstFilters);
    if (row >= 0)
        AddEditFilter(row);
}

void TfrmTableWizard::AddEditFilter(int index)
{
    FilterProperties filter(m_wizard, index);
    TfrmFilterProperties dialog(filter, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    filter.apply();
    showFilters();
}

void TfrmTableWizard::DeleteFilter1Click()
{
    if (m_wizard.DeleteFilter(selectedRow(*m_lstFilters)))
        showFilters();
}

void TfrmTableWizard::showJoins()
{
    m_lstJoins->clear();
    for (const WizardJoin& join : m_wizard.joins())
        new QTreeWidgetItem(m_lstJoins, {join.caption});
}

void TfrmTableWizard::showFilters()
{
    m_lstFilters->clear();
    for (const WizardFilter& filter : m_wizard.filters())
        new QTreeWidgetItem(m_lstFilters, {filter.caption});
}

int TfrmTableWizard::selectedRow(const QTreeWidget& list)
{
    const QList<QTreeWidgetItem*> selected = list.selectedItems();
    return selected.isEmpty() ? -1 : list.indexOfTopLevelItem(selected.first());
}

}  // namespace qmx

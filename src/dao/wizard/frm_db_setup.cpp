#include "dao/wizard/frm_db_setup.h"

#include "dao/wizard/quill_db_wizard.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qmx {

TfrmDBSetup::TfrmDBSetup(TQuillDBWizard& wizard, DatabaseConfigurationUi& ui, QWidget* parent)
    : QDialog(parent), m_wizard(wizard), m_ui(ui)
{
    setWindowTitle(QStringLiteral("Database Setup"));
    m_server = new QLineEdit;
    m_server->setObjectName(QStringLiteral("txtServer"));
    m_server->setReadOnly(true);
    m_databaseName = new QLineEdit;
    m_databaseName->setObjectName(QStringLiteral("txtDatabaseName"));
    m_databaseName->setReadOnly(true);

    auto* group = new QGroupBox(QStringLiteral("RMS Database Details"));
    auto* details = new QFormLayout(group);
    details->addRow(QStringLiteral("Server:"), m_server);
    details->addRow(QStringLiteral("Database Name:"), m_databaseName);

    auto* configure = new QPushButton(QStringLiteral("Configure Database"));
    configure->setObjectName(QStringLiteral("btnConfigure"));
    auto* close = new QPushButton(QStringLiteral("Close Window"));
    close->setObjectName(QStringLiteral("btnClose"));
    connect(configure, &QPushButton::clicked, this, &TfrmDBSetup::configureDatabase);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(configure);
    buttons->addStretch();
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
    showValues();
}

void TfrmDBSetup::showValues()
{
    m_server->setText(m_wizard.GetConnectionStringValue(QStringLiteral("Data Source")));
    m_databaseName->setText(m_wizard.GetConnectionStringValue(QStringLiteral("Initial Catalog")));
}

void TfrmDBSetup::configureDatabase()
{
    if (m_wizard.DBConnection().isOpen()
        && !m_ui.confirm(PromptKind::Warning, QStringLiteral("Configure Database Connection"),
                         QStringLiteral("The database connection already seems to be configured.\n\nConfigure "
                                        "anyway?"),
                         this))
        return;
    if (m_wizard.ConfigureDatabase(this))
        showValues();
}

}  // namespace qmx

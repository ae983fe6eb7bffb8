#include "dao/wizard/frm_db_setup.h"

#include "dao/wizard/quill_db_wizard.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace qmx {
namespace {

// Shows the value whole: the field widens to it, up to three quarters of the screen. A value
// longer than that shows its start, and the field's tip holds all of it.
void showValue(QLineEdit* field, const QString& value)
{
    field->setText(value);
    field->setCursorPosition(0);
    field->setToolTip(value);
    const QFontMetrics metrics = field->fontMetrics();
    // The field's size hint is its frame and margins around the width of 17 "x".
    const int frame = field->sizeHint().width() - 17 * metrics.horizontalAdvance(QLatin1Char('x'));
    const int cursor = metrics.averageCharWidth();
    const int most = field->screen()->availableGeometry().width() * 3 / 4;
    field->setMinimumWidth(std::min(most, frame + metrics.horizontalAdvance(value) + cursor));
}

}  // namespace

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
    showValue(m_server, m_wizard.GetConnectionStringValue(QStringLiteral("Data Source")));
    showValue(m_databaseName, m_wizard.GetConnectionStringValue(QStringLiteral("Initial Catalog")));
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

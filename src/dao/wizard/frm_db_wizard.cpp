#include "dao/wizard/frm_db_wizard.h"

#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace qmx {
namespace {

// The modal result of a wizard closed by a successful advanced configuration.
constexpr int kAdvancedConnectedResult = 5;

struct PageHeading {
    const char* caption;
    const char* subCaption;
};

constexpr PageHeading kHeadings[] = {
    {"Database server selection", "Select the SQL Database Server you wish to use"},
    {"Select authentication method", "Select how you wish to authenticate to the database server"},
    {"Select database", "Select which database you wish to use"},
    {"Database Setup Completed", "Database setup was completed successfully"},
};

class WaitCursor {
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

template <typename T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QWidget* page(QLayout* layout)
{
    auto* widget = new QWidget;
    widget->setLayout(layout);
    return widget;
}

}  // namespace

TfrmDBWizard::TfrmDBWizard(WizardRequest request, SqlServerBrowser& browser, Prompts& prompts, QWidget* parent)
    : QDialog(parent), m_request(std::move(request)), m_browser(browser), m_prompts(prompts)
{
    setWindowTitle(QStringLiteral("Database Configuration Wizard"));

    m_caption = named(new QLabel, "lblCaption");
    QFont bold = m_caption->font();
    bold.setBold(true);
    m_caption->setFont(bold);
    m_subCaption = named(new QLabel, "lblSubCaption");

    // Server page.
    m_servers = named(new QListWidget, "lstServers");
    m_hostname = named(new QLineEdit(m_request.hostName), "txtHostname");
    m_advanced = named(new QPushButton(QStringLiteral("...")), "btnAdvanced");
    auto* serverLayout = new QVBoxLayout;
    serverLayout->addWidget(new QLabel(QStringLiteral("Available servers:")));
    serverLayout->addWidget(m_servers);
    serverLayout->addWidget(new QLabel(QStringLiteral("Hostname or IP Address:")));
    auto* hostRow = new QHBoxLayout;
    hostRow->addWidget(m_hostname);
    hostRow->addWidget(m_advanced);
    serverLayout->addLayout(hostRow);

    // Authentication page.
    m_windowsAuth = named(new QRadioButton(QStringLiteral("I will authenticate using Windows Authentication")),
                          "rbWindowsAuth");
    m_sqlAuth = named(new QRadioButton(QStringLiteral("I will authenticate using SQL Server authentication with the "
                                                      "following credentials:")),
                      "rbSqlAuth");
    m_username = named(new QLineEdit(QStringLiteral("sa")), "txtUsername");
    m_password = named(new QLineEdit, "txtPassword");
    m_password->setEchoMode(QLineEdit::Password);
    auto* credentials = new QFormLayout;
    credentials->addRow(QStringLiteral("Username:"), m_username);
    credentials->addRow(QStringLiteral("Password:"), m_password);
    auto* authLayout = new QVBoxLayout;
    authLayout->addWidget(m_windowsAuth);
    authLayout->addWidget(m_sqlAuth);
    authLayout->addLayout(credentials);
    authLayout->addStretch();

    // Database page.
    m_databases = named(new QListWidget, "lstDatabases");
    m_databaseName = named(new QLineEdit(m_request.databaseName), "txtDatabaseName");
    m_databaseName->setReadOnly(true);
    auto* databaseLayout = new QVBoxLayout;
    databaseLayout->addWidget(new QLabel(QStringLiteral("Available databases:")));
    databaseLayout->addWidget(m_databases);
    databaseLayout->addWidget(new QLabel(QStringLiteral("Database Name:")));
    databaseLayout->addWidget(m_databaseName);

    // Completion page.
    auto* doneLayout = new QVBoxLayout;
    doneLayout->addStretch();

    m_pages = named(new QStackedWidget, "pages");
    m_pages->addWidget(page(serverLayout));
    m_pages->addWidget(page(authLayout));
    m_pages->addWidget(page(databaseLayout));
    m_pages->addWidget(page(doneLayout));

    m_back = named(new QPushButton(QStringLiteral("Back")), "btnBack");
    m_next = named(new QPushButton, "btnNext");
    m_cancel = named(new QPushButton(QStringLiteral("Cancel")), "btnCancel");
    m_next->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_back);
    buttons->addWidget(m_next);
    buttons->addWidget(m_cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_caption);
    layout->addWidget(m_subCaption);
    layout->addWidget(m_pages);
    layout->addLayout(buttons);

    m_windowsAuth->setChecked(true);
    m_windowsAuth->setEnabled(!m_request.forceSqlAuthOnly);
    m_username->setEnabled(false);
    m_password->setEnabled(false);

    connect(m_servers, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { m_hostname->setText(item->text()); });
    connect(m_hostname, &QLineEdit::textChanged, this, &TfrmDBWizard::updateNextButton);
    connect(m_sqlAuth, &QRadioButton::toggled, this, [this](bool sql) {
        m_username->setEnabled(sql);
        m_password->setEnabled(sql);
    });
    connect(m_databases, &QListWidget::currentTextChanged, this, [this](const QString& name) {
        if (!name.isEmpty())
            m_databaseName->setText(name);
    });
    connect(m_advanced, &QPushButton::clicked, this, &TfrmDBWizard::advancedClicked);
    connect(m_back, &QPushButton::clicked, this, &TfrmDBWizard::backClicked);
    connect(m_next, &QPushButton::clicked, this, &TfrmDBWizard::nextClicked);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    {
        const WaitCursor wait;
        for (const QString& server : m_browser.ListAvailableSQLServers()) {
            if (!server.isEmpty())
                m_servers->addItem(server);
        }
    }
    setPage(ServerPage);
}

WizardResult TfrmDBWizard::wizardResult() const
{
    return {m_outcome, login()};
}

int TfrmDBWizard::currentPage() const
{
    return m_pages->currentIndex();
}

void TfrmDBWizard::setPage(int page)
{
    m_pages->setCurrentIndex(page);
    m_caption->setText(QLatin1String(kHeadings[page].caption));
    m_subCaption->setText(QLatin1String(kHeadings[page].subCaption));
    m_back->setVisible(page != ServerPage);
    m_advanced->setVisible(page == ServerPage);
    m_next->setText(page == CompletionPage ? QStringLiteral("Finish") : QStringLiteral("Next"));
    updateNextButton();
    if (page == AuthenticationPage && m_request.forceSqlAuthOnly) {
        m_sqlAuth->setChecked(true);
        m_password->setFocus();
    }
}

void TfrmDBWizard::updateNextButton()
{
    m_next->setEnabled(currentPage() != ServerPage || !m_hostname->text().isEmpty());
}

void TfrmDBWizard::nextClicked()
{
    switch (currentPage()) {
    case ServerPage:
        if (leaveServerPage())
            setPage(AuthenticationPage);
        break;
    case AuthenticationPage:
        if (leaveAuthenticationPage())
            setPage(DatabasePage);
        break;
    case DatabasePage:
        if (leaveDatabasePage())
            setPage(CompletionPage);
        break;
    case CompletionPage:
        m_outcome = WizardOutcome::Finished;
        accept();
        break;
    }
}

void TfrmDBWizard::backClicked()
{
    if (currentPage() > ServerPage)
        setPage(currentPage() - 1);
}

void TfrmDBWizard::advancedClicked()
{
    if (m_request.showAdvancedConfiguration && m_request.showAdvancedConfiguration(this)) {
        m_outcome = WizardOutcome::AdvancedConnected;
        done(kAdvancedConnectedResult);
    }
}

bool TfrmDBWizard::leaveServerPage()
{
    if (!m_hostname->text().trimmed().isEmpty())
        return true;
    m_prompts.message(PromptKind::Error, QStringLiteral("Database Error"),
                      QStringLiteral("You must specify a database server!"));
    return false;
}

bool TfrmDBWizard::leaveAuthenticationPage()
{
    SqlServerLogin server = login();
    server.database.clear();
    DatabaseListing listing;
    {
        const WaitCursor wait;
        listing = m_browser.ListDatabases(GetDBConnectionString(m_request.provider, server));
    }
    if (!listing.connectError.isEmpty()) {
        m_prompts.message(PromptKind::Error, QStringLiteral("Database Error"),
                          QStringLiteral("The connection to the database has failed.  Please verify your settings "
                                         "are correct.\n\n%1").arg(listing.connectError));
        return false;
    }
    m_databases->clear();
    // A server that will not list its databases leaves the name to be typed.
    m_databaseName->setReadOnly(listing.databases.has_value());
    if (listing.databases)
        fillDatabases(*listing.databases);
    return true;
}

void TfrmDBWizard::fillDatabases(const QStringList& names)
{
    const QString previous = m_databaseName->text().trimmed();
    m_databases->addItems(names);
    if (!previous.isEmpty() && !names.contains(previous))
        m_databases->addItem(previous);
    if (m_databases->count() == 0)
        return;
    const QList<QListWidgetItem*> found =
        previous.isEmpty() ? QList<QListWidgetItem*>() : m_databases->findItems(previous, Qt::MatchExactly);
    m_databases->setCurrentItem(found.isEmpty() ? m_databases->item(0) : found.front());
}

bool TfrmDBWizard::leaveDatabasePage()
{
    if (!m_databaseName->text().trimmed().isEmpty())
        return true;
    m_prompts.message(PromptKind::Warning, QStringLiteral("No Database Selected"),
                      QStringLiteral("Invalid database selected - please select a database"));
    if (m_databaseName->isReadOnly())
        m_databases->setFocus();
    else
        m_databaseName->setFocus();
    return false;
}

SqlServerLogin TfrmDBWizard::login() const
{
    SqlServerLogin result;
    result.host = m_hostname->text().trimmed();
    result.windowsAuthentication = m_windowsAuth->isChecked();
    result.userName = m_username->text();
    result.password = m_password->text();
    result.database = m_databaseName->text().trimmed();
    return result;
}

}  // namespace qmx

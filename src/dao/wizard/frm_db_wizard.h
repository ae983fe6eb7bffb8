#pragma once

#include "dao/wizard/database_configuration_ui.h"
#include "dao/wizard/sql_server_browser.h"
#include "platform/prompts.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace qmx {

// "Database Configuration Wizard": server, authentication, database and completion pages,
// one at a time. It lists the server's databases through the browser and shows its messages
// through the prompts.
class TfrmDBWizard : public QDialog {
    Q_OBJECT
public:
    enum Page { ServerPage, AuthenticationPage, DatabasePage, CompletionPage };

    TfrmDBWizard(WizardRequest request, SqlServerBrowser& browser, Prompts& prompts, QWidget* parent = nullptr);

    // How the wizard closed, with the user's choices after Finish.
    WizardResult wizardResult() const;
    int currentPage() const;

private:
    void setPage(int page);
    void updateNextButton();
    void nextClicked();
    void backClicked();
    void advancedClicked();
    bool leaveServerPage();
    bool leaveAuthenticationPage();
    bool leaveDatabasePage();
    void fillDatabases(const QStringList& names);
    SqlServerLogin login() const;

    WizardRequest m_request;
    SqlServerBrowser& m_browser;
    Prompts& m_prompts;
    WizardOutcome m_outcome = WizardOutcome::Cancelled;

    QLabel* m_caption;
    QLabel* m_subCaption;
    QStackedWidget* m_pages;
    QListWidget* m_servers;
    QLineEdit* m_hostname;
    QRadioButton* m_windowsAuth;
    QRadioButton* m_sqlAuth;
    QLineEdit* m_username;
    QLineEdit* m_password;
    QListWidget* m_databases;
    QLineEdit* m_databaseName;
    QPushButton* m_advanced;
    QPushButton* m_back;
    QPushButton* m_next;
    QPushButton* m_cancel;
};

}  // namespace qmx

#pragma once

#include <QDialog>

class QLineEdit;

namespace qmx {

class DatabaseConfigurationUi;
class TQuillDBWizard;

// "Database Setup": shows the server and database of the wizard's connection and runs its
// configuration on request.
class TfrmDBSetup : public QDialog {
    Q_OBJECT
public:
    TfrmDBSetup(TQuillDBWizard& wizard, DatabaseConfigurationUi& ui, QWidget* parent = nullptr);

private:
    void showValues();
    void configureDatabase();

    TQuillDBWizard& m_wizard;
    DatabaseConfigurationUi& m_ui;
    QLineEdit* m_server;
    QLineEdit* m_databaseName;
};

}  // namespace qmx

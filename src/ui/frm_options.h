#pragma once

#include "ui/options_controller.h"

#include <QDialog>
#include <QDomDocument>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QStandardItemModel;
class QTreeView;
class QTreeWidget;

namespace qmx {

// What the opener tells the options dialog besides the settings.
struct OptionsDialogSetup {
    QString appTitle;
    QString editionName;
    QString profileName;
    // The account document; its PANELS hide pages.
    QDomDocument accountDocument;
    // The edition's sync helper exists.
    bool integrationAvailable = false;
    // The POS database is RMS or POS 2009: only those have follow-up mails.
    bool followUpEmails = false;
    // The table definitions have a customer table: web orders can be delivered.
    bool customerTable = false;
    // Debugging at level 30 is on: the block sizes may be changed.
    bool blockSizesEditable = false;
    // Verbose debugging at level 30 is on: the caption shows each page's help context and
    // tree address.
    bool showHelpContexts = false;
    // The support portal's address, without a trailing slash.
    QString portalAddress;
    std::function<void(const QString& address)> openAddress;
    // An open-file dialog: caption, filter; the chosen file or empty.
    std::function<QString(const QString& caption, const QString& filter)> chooseFile;
    // The mapping editor shown on the Field Mappings page; null shows no editor.
    std::function<QWidget*(QWidget* parent)> createFieldMappingsPage;
    // The image-profile page; null shows no editor. It saves its changes at once.
    std::function<QWidget*(QWidget* parent)> createImageProfilesPage;
};

// The "Configuration" dialog: a page tree on the left, the chosen page on the right. It only
// shows the controller's values; OK hands the controls' values back to it, Cancel writes
// nothing.
class TfrmOptions : public QDialog {
    Q_OBJECT
public:
    TfrmOptions(OptionsController& controller, OptionsDialogSetup setup, QWidget* parent = nullptr);
    ~TfrmOptions() override;

    // The values the controls hold now.
    OptionsValues values() const;
    OptionsPage currentPage() const { return m_currentPage; }
    void showPage(OptionsPage page);
    const QStandardItemModel& pageTree() const { return *m_tree; }

    void accept() override;

private:
    QWidget* createSetupPage();
    QWidget* createPreferencesPage();
    QWidget* createFollowUpEmailsPage();
    QWidget* createSyncSettingsPage();
    QWidget* createAdvancedPage();
    QWidget* createCustomersPage();
    QWidget* createWebOrdersPage();
    QWidget* createNotificationPage();
    // A page whose editor the setup does not give (no table definitions are loaded) keeps its
    // place in the tree, empty.
    QWidget* createEmptyPage();
    void fillControls(const OptionsValues& values);
    // Lists the cashiers anew and offers the notification only when there are any.
    void fillCashiers(const QList<OptionsCashier>& cashiers);
    void applyDependencies();
    void trvMenuChange();
    // Prepares the page just shown.
    void tabsChange();
    // A box follows its customer mapping when the mapping is edited.
    void customerMappingEdited(const QString& target);
    void readDBConfiguration();
    // Lists the cashiers of the database as it is now, keeping the ticks already given.
    void ReadDatabaseDependantSettings();
    void btnTestDbClick();
    void chkIncludeWeborderCommittedClick(bool checked);
    void Button11Click();
    void btnAddMailCCClick();
    void btnEditMailCCClick();
    void btnDeleteMailCCClick();
    void chooseFileInto(QLineEdit* target, const QString& caption, const QString& filter);

    OptionsController& m_controller;
    OptionsDialogSetup m_setup;
    std::unique_ptr<QStandardItemModel> m_tree;
    OptionsPage m_currentPage = OptionsPage::Setup;
    // Which Customers page boxes the user picked from since their mapping was last edited.
    bool m_customerUserPicked = false;
    bool m_customerPassPicked = false;
    // A customer mapping was edited on the Field Mappings page: OK writes the row to match.
    bool m_customerMappingEdited = false;

    QTreeView* trvMenu = nullptr;
    QLabel* lblName = nullptr;
    QStackedWidget* tabs = nullptr;
    QLineEdit* txtURL = nullptr;
    QLineEdit* txtUsername = nullptr;
    QLineEdit* txtPassword = nullptr;
    QGroupBox* grpDatabase = nullptr;
    QLineEdit* txtDbServer = nullptr;
    QLineEdit* txtDbName = nullptr;
    QCheckBox* chkAutoStart = nullptr;
    QCheckBox* chkAutoUpdate = nullptr;
    QListWidget* lstEmails = nullptr;
    QSpinBox* intRetryDelay = nullptr;
    QCheckBox* chkTimedSync = nullptr;
    QComboBox* cmbSyncInterval = nullptr;
    QCheckBox* chkWebOrderVisualNotification = nullptr;
    QCheckBox* chkOrderPlaysSound = nullptr;
    QLineEdit* txtWavDir = nullptr;
    QCheckBox* chkIncludeWeborderCommitted = nullptr;
    QCheckBox* chkPurgeCache = nullptr;
    QSlider* trkBlockASCII = nullptr;
    QSlider* trkBlockBinary = nullptr;
    QComboBox* cmbCustUser = nullptr;
    QComboBox* cmbCustPass = nullptr;
    QCheckBox* chkDownloadOrders = nullptr;
    QCheckBox* chkMailengineIntegration = nullptr;
    QCheckBox* chkDeleteOldWebOrders = nullptr;
    QSpinBox* iDeleteAmount = nullptr;
    QComboBox* cmbDeleteInterval = nullptr;
    QCheckBox* chkNotifyOnOrder = nullptr;
    QGroupBox* grpNotify = nullptr;
    QTreeWidget* chkWhoToNotify = nullptr;
    QCheckBox* chkRunProgram = nullptr;
    QLineEdit* txtRunProgram = nullptr;
    QLineEdit* txtRunProgramParams = nullptr;
};

}  // namespace qmx

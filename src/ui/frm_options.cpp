/*
 * Builds the configuration dialog, with a tree of pages on the left and a stack of page widgets on
 * the right, and carries settings between the controls and an OptionsController. The constructor
 * creates the pages, fills them from the controller's initial values and shows Setup; on OK,
 * values reads the controls back and accept hands the result to the controller. Page changes go
 * through showPage, which relies on the stack being in the order of OptionsPage. Setting up the
 * database or the integration, and the committed quantity tick, reach the controller at once and
 * do not wait for OK.
 */
#include "ui/frm_options.h"

#include "config/program_settings.h"
#include "foundation/string_helpers.h"
#include "platform/prompts.h"
#include "ui/frm_field_mappings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qmx {
namespace {

// Returns the widget with its own type, so that a control can be created, named and stored in its
// member in one expression.
template <typename T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QCheckBox* checkBox(const char* name, const QString& caption)
{
    return named(new QCheckBox(caption), name);
}

QSpinBox* spinBox(const char* name, const OptionsRange& range)
{
    auto* box = named(new QSpinBox, name);
    // QSpinBox pulls a value set later into this range, so a stored setting outside it is shown as
    // the nearest limit, and that limit is what values reads back.
    box->setRange(range.minimum, range.maximum);
    return box;
}

QSlider* blockSlider(const char* name, const OptionsRange& range)
{
    auto* slider = named(new QSlider(Qt::Horizontal), name);
    // The range is set before the tool tip is connected, because a new range may itself move the
    // slider. With a maximum of 100, position 40 then reads "Current Setting: 40/100".
    slider->setRange(range.minimum, range.maximum);
    slider->setTickInterval(20);
    slider->setTickPosition(QSlider::TicksBelow);
    auto showPosition = [slider](int position) {
        slider->setToolTip(QStringLiteral("Current Setting: %1/%2").arg(position).arg(slider->maximum()));
    };
    QObject::connect(slider, &QSlider::valueChanged, slider, showPosition);
    return slider;
}

QWidget* column(std::initializer_list<QWidget*> widgets)
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    for (QWidget* widget : widgets)
        layout->addWidget(widget);
    // The stretch takes the spare height, so the widgets stay together at the top. With an empty
    // list the page is simply blank, which createEmptyPage uses.
    layout->addStretch();
    return page;
}

QString headingOf(OptionsPage page)
{
    // Only the Setup caption has a place for the name.
    return QString(optionsPageInfo(page).pageCaption).replace(QStringLiteral("%s"), QStringLiteral("Qmx Sync (DEBUG BUILD)"));
}

}  // namespace

// The tree is built from the m_setup member, which must therefore be declared ahead of m_tree. The
// setup parameter has been moved from by then, so the body reads m_setup.
TfrmOptions::TfrmOptions(OptionsController& controller, OptionsDialogSetup setup, QWidget* parent)
    : QDialog(parent),
      m_controller(controller),
      m_setup(std::move(setup)),
      m_tree(buildOptionsPageTree(m_setup.accountDocument))
{
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("%1 Configuration").arg(m_setup.appTitle));
    // This takes the page out of the tree alone. Its widget is still created below, because
    // fillControls and values use its controls in either case.
    if (!m_setup.followUpEmails)
        removeOptionsPage(*m_tree, OptionsPage::FollowUpEmails);

    trvMenu = named(new QTreeView, "trvMenu");
    trvMenu->setModel(m_tree.get());
    trvMenu->setHeaderHidden(true);
    trvMenu->setEditTriggers(QAbstractItemView::NoEditTriggers);
    trvMenu->expandAll();
    // The tree stays fully expanded.
    trvMenu->setItemsExpandable(false);
    trvMenu->setRootIsDecorated(false);
    auto* leftPane = named(new QWidget, "pnlLeftPane");
    auto* leftLayout = new QVBoxLayout(leftPane);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(trvMenu);
    leftPane->setFixedWidth(170);
    // Without table definitions only the Setup page is reachable.
    leftPane->setVisible(m_controller.hasTableDocument());

    lblName = named(new QLabel, "lblName");
    QFont heading = lblName->font();
    heading.setBold(true);
    lblName->setFont(heading);
    tabs = named(new QStackedWidget, "tabs");
    // Pages are added in the order of their numbers, so that a page's stack index equals its
    // OptionsPage value, as showPage expects. Leaving one out would shift those after it, so a
    // page without a factory gets an empty widget.
    for (int index = 0; index < kOptionsPageCount; ++index) {
        switch (static_cast<OptionsPage>(index)) {
        case OptionsPage::Setup: tabs->addWidget(createSetupPage()); break;
        case OptionsPage::Preferences: tabs->addWidget(createPreferencesPage()); break;
        case OptionsPage::Images:
            tabs->addWidget(m_setup.createImageProfilesPage ? m_setup.createImageProfilesPage(tabs) : createEmptyPage());
            break;
        case OptionsPage::FollowUpEmails: tabs->addWidget(createFollowUpEmailsPage()); break;
        case OptionsPage::SyncSettings: tabs->addWidget(createSyncSettingsPage()); break;
        case OptionsPage::Advanced: tabs->addWidget(createAdvancedPage()); break;
        case OptionsPage::Customers: tabs->addWidget(createCustomersPage()); break;
        case OptionsPage::FieldMappings: {
            QWidget* mappings = m_setup.createFieldMappingsPage ? m_setup.createFieldMappingsPage(tabs) : createEmptyPage();
            // The cast gives null for an empty page or another kind of widget, and then there is
            // no mapping signal to connect.
            if (auto* page = qobject_cast<FieldMappingsPage*>(mappings))
                connect(page, &FieldMappingsPage::mappingEdited, this, &TfrmOptions::customerMappingEdited);
            tabs->addWidget(mappings);
            break;
        }
        case OptionsPage::WebOrders: tabs->addWidget(createWebOrdersPage()); break;
        case OptionsPage::Notification: tabs->addWidget(createNotificationPage()); break;
        }
    }

    auto* buttons = new QDialogButtonBox;
    named(buttons->addButton(QDialogButtonBox::Ok), "OKBtn");
    named(buttons->addButton(QDialogButtonBox::Cancel), "CancelBtn");
    QPushButton* help = named(buttons->addButton(QStringLiteral("Help"), QDialogButtonBox::HelpRole), "Button11");
    // QDialog::accept is virtual, so this connection ends in TfrmOptions::accept, which hands over
    // the values before the dialog closes.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, &TfrmOptions::Button11Click);

    auto* right = new QVBoxLayout;
    right->addWidget(lblName);
    right->addWidget(tabs, 1);
    auto* body = new QHBoxLayout;
    body->addWidget(leftPane);
    body->addLayout(right, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addWidget(buttons);

    // Setting a model gives the view a new selection model, so this connection has to come after
    // setModel.
    connect(trvMenu->selectionModel(), &QItemSelectionModel::currentChanged, this, &TfrmOptions::trvMenuChange);
    // All pages must exist by now, since this writes to controls on nearly all of them.
    fillControls(m_controller.initialValues());
    // A check box sends toggled when its state changes, so one that stays unticked during filling
    // would leave its dependent controls enabled without this call.
    applyDependencies();
    showPage(OptionsPage::Setup);
}

TfrmOptions::~TfrmOptions() = default;

QWidget* TfrmOptions::createSetupPage()
{
    auto* account = named(new QGroupBox(QStringLiteral("%1 Qmx Sync Account Information").arg(menuCaption(m_setup.profileName))),
                          "grpAccount");
    auto* form = new QFormLayout(account);
    txtURL = named(new QLineEdit, "txtURL");
    // Store addresses are typed in lower case, without blanks or a scheme's colon.
    txtURL->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[-./0-9a-z]*")), txtURL));
    txtUsername = named(new QLineEdit, "txtUsername");
    txtPassword = named(new QLineEdit, "txtPassword");
    txtPassword->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Webstore URL:"), txtURL);
    form->addRow(QStringLiteral("Username:"), txtUsername);
    form->addRow(QStringLiteral("Password:"), txtPassword);

    auto* integration = named(new QGroupBox(QStringLiteral("Integration Configuration")), "grpIntegration");
    auto* link = named(new QLabel(QStringLiteral("POS integration configuration options <a href=\"#\">can be "
                                                 "configured here</a>")),
                       "Label18");
    connect(link, &QLabel::linkActivated, this, [this] {
        // The options dialog takes no input while the integration is being configured, and is
        // enabled again when the call returns.
        setEnabled(false);
        m_controller.configureIntegration();
        setEnabled(true);
    });
    (new QVBoxLayout(integration))->addWidget(link);
    integration->setVisible(m_setup.integrationAvailable);

    // The group gets its title from readDBConfiguration, because the title names the current
    // provider. Its two fields are for display: they are read-only, and values does not read them.
    grpDatabase = named(new QGroupBox, "grpDatabase");
    txtDbServer = named(new QLineEdit, "txtDbServer");
    txtDbServer->setReadOnly(true);
    txtDbName = named(new QLineEdit, "txtDbName");
    txtDbName->setReadOnly(true);
    auto* configure = named(new QPushButton(QStringLiteral("Configure Database")), "btnTestDb");
    connect(configure, &QPushButton::clicked, this, &TfrmOptions::btnTestDbClick);
    auto* databaseForm = new QFormLayout(grpDatabase);
    databaseForm->addRow(QStringLiteral("Server:"), txtDbServer);
    databaseForm->addRow(QStringLiteral("Database:"), txtDbName);
    databaseForm->addRow(configure);
    return column({account, grpDatabase, integration});
}

QWidget* TfrmOptions::createPreferencesPage()
{
    chkAutoStart = checkBox("chkAutoStart", QStringLiteral("Start Qmx Sync with windows"));
    chkAutoUpdate = checkBox("chkAutoUpdate", QStringLiteral("Enable automatic software updates"));
    // The user cannot change this tick here, but values still returns the state that fillControls
    // gave it.
    chkAutoUpdate->setEnabled(false);
    return column({chkAutoStart, chkAutoUpdate});
}

QWidget* TfrmOptions::createFollowUpEmailsPage()
{
    // The list widget is itself the working copy of the addresses. The three buttons change its
    // entries, and values collects them on OK.
    lstEmails = named(new QListWidget, "lstEmails");
    auto* add = named(new QPushButton(QStringLiteral("Add Email")), "btnAddMailCC");
    auto* edit = named(new QPushButton(QStringLiteral("Edit Email")), "btnEditMailCC");
    auto* remove = named(new QPushButton(QStringLiteral("Delete Email")), "btnDeleteMailCC");
    connect(add, &QPushButton::clicked, this, &TfrmOptions::btnAddMailCCClick);
    connect(edit, &QPushButton::clicked, this, &TfrmOptions::btnEditMailCCClick);
    connect(remove, &QPushButton::clicked, this, &TfrmOptions::btnDeleteMailCCClick);
    intRetryDelay = spinBox("intRetryDelay", OptionsRanges::QmxMailRetryDelay);
    auto* retry = new QWidget;
    auto* form = new QFormLayout(retry);
    form->addRow(QStringLiteral("Mail Retry Delay (minutes):"), intRetryDelay);
    return column({new QLabel(QStringLiteral("Carbon copy every outgoing mail to the following:")), lstEmails, add,
                   edit, remove, retry});
}

QWidget* TfrmOptions::createSyncSettingsPage()
{
    chkTimedSync = checkBox("chkTimedSync", QStringLiteral("Synchronize and download WebOrders every:"));
    cmbSyncInterval = named(new QComboBox, "cmbSyncInterval");
    // The position in the list is the number of hours less the minimum. If the minimum is 1, then
    // 3 hours sits at index 2, and values adds the 1 back. Both directions must change together if
    // the entries do.
    for (int hours = OptionsRanges::TimedHours.minimum; hours <= OptionsRanges::TimedHours.maximum; ++hours)
        cmbSyncInterval->addItem(hours == 1 ? QStringLiteral("1 hour") : QStringLiteral("%1 hours").arg(hours));
    connect(chkTimedSync, &QCheckBox::toggled, this, &TfrmOptions::applyDependencies);
    chkWebOrderVisualNotification = checkBox("chkWebOrderVisualNotification",
                                             QStringLiteral("Display visual alert when a new WebOrder arrives"));
    chkOrderPlaysSound = checkBox("chkOrderPlaysSound",
                                  QStringLiteral("Play the following sound when a web order is received:"));
    txtWavDir = named(new QLineEdit, "txtWavDir");
    // The path comes from the file choice alone, as the field takes no typing.
    txtWavDir->setReadOnly(true);
    auto* browse = named(new QPushButton(QStringLiteral("...")), "Button1");
    connect(browse, &QPushButton::clicked, this, [this] {
        chooseFileInto(txtWavDir, QStringLiteral("Select New Order Sound"), QStringLiteral("WAV Files (*.wav)"));
    });
    auto* sound = new QWidget;
    auto* soundRow = new QHBoxLayout(sound);
    soundRow->setContentsMargins(0, 0, 0, 0);
    soundRow->addWidget(txtWavDir, 1);
    soundRow->addWidget(browse);
    chkIncludeWeborderCommitted = checkBox("chkIncludeWeborderCommitted",
                                           QStringLiteral("Include unprocessed WebOrder items in Quantity Committed"));
    // Offered once the page shows, on a connected RMS database.
    chkIncludeWeborderCommitted->setEnabled(false);
    // Only the user's clicks change the trigger; showing its state changes nothing.
    connect(chkIncludeWeborderCommitted, &QCheckBox::clicked, this, &TfrmOptions::chkIncludeWeborderCommittedClick);
    auto* inventory = named(new QGroupBox(QStringLiteral("Inventory Control")), "grpInventoryControl");
    (new QVBoxLayout(inventory))->addWidget(chkIncludeWeborderCommitted);
    return column({chkTimedSync, cmbSyncInterval, chkWebOrderVisualNotification, chkOrderPlaysSound, sound, inventory});
}

QWidget* TfrmOptions::createAdvancedPage()
{
    // fillControls does not touch this box, so it starts unticked in each new dialog; a purge has
    // to be asked for again every time.
    chkPurgeCache = checkBox("chkPurgeCache", QStringLiteral("Purge cache tables once I click OK"));
    trkBlockASCII = blockSlider("trkBlockASCII", OptionsRanges::BlockSizeASCII);
    trkBlockBinary = blockSlider("trkBlockBinary", OptionsRanges::BlockSizeBinary);
    // A disabled slider keeps its value, so the stored sizes are still shown and are returned
    // unchanged on OK.
    trkBlockASCII->setEnabled(m_setup.blockSizesEditable);
    trkBlockBinary->setEnabled(m_setup.blockSizesEditable);
    return column({chkPurgeCache, new QLabel(QStringLiteral("ASCII Block Size:")), trkBlockASCII,
                   new QLabel(QStringLiteral("Binary Block Size:")), trkBlockBinary});
}

QWidget* TfrmOptions::createCustomersPage()
{
    // The entries keep the order of the column functions, and the customer login choice refers to
    // them by position in that order.
    cmbCustUser = named(new QComboBox, "cmbCustUser");
    cmbCustUser->addItems(customerUsernameColumns());
    cmbCustPass = named(new QComboBox, "cmbCustPass");
    cmbCustPass->addItems(customerPasswordColumns());
    // The activated signal comes from the user's choice and not from setCurrentIndex. Filling the
    // boxes therefore does not count as a pick, and values can tell the two apart.
    connect(cmbCustUser, &QComboBox::activated, this, [this] { m_customerUserPicked = true; });
    connect(cmbCustPass, &QComboBox::activated, this, [this] { m_customerPassPicked = true; });
    auto* columns = new QWidget;
    auto* form = new QFormLayout(columns);
    form->addRow(QStringLiteral("Customer Username Field:"), cmbCustUser);
    form->addRow(QStringLiteral("Customer Password Field:"), cmbCustPass);
    return column({columns});
}

QWidget* TfrmOptions::createWebOrdersPage()
{
    chkDownloadOrders = checkBox("chkDownloadOrders", QStringLiteral("Automatically download WebOrders into the POS"));
    chkMailengineIntegration = checkBox("chkMailengineIntegration", QStringLiteral("Enable Qmx Mail integration"));
    chkDeleteOldWebOrders = checkBox("chkDeleteOldWebOrders",
                                     QStringLiteral("Delete WebOrders which have been processed and are older than:"));
    iDeleteAmount = spinBox("iDeleteAmount", OptionsRanges::WebOrderTrimmingAmount);
    cmbDeleteInterval = named(new QComboBox, "cmbDeleteInterval");
    // The position is the stored interval: Days is 0, Weeks 1, Months 2 and Years 3. Reordering
    // the entries would change what a saved setting means.
    cmbDeleteInterval->addItems(
        {QStringLiteral("Days"), QStringLiteral("Weeks"), QStringLiteral("Months"), QStringLiteral("Years")});
    connect(chkDeleteOldWebOrders, &QCheckBox::toggled, this, &TfrmOptions::applyDependencies);
    auto* delivery = named(new QGroupBox(QStringLiteral("Order Delivery")), "grpWebOrderDelivery");
    auto* deliveryLayout = new QVBoxLayout(delivery);
    deliveryLayout->addWidget(chkDownloadOrders);
    deliveryLayout->addWidget(chkMailengineIntegration);
    auto* trimming = named(new QGroupBox(QStringLiteral("Order Trimming")), "grpOrderTrimming");
    auto* trimmingLayout = new QHBoxLayout(trimming);
    trimmingLayout->addWidget(chkDeleteOldWebOrders, 1);
    trimmingLayout->addWidget(iDeleteAmount);
    trimmingLayout->addWidget(cmbDeleteInterval);
    // Web orders have nowhere to go without a customer table.
    delivery->setEnabled(m_setup.customerTable);
    // Widgets inside a disabled group stay disabled, so applyDependencies cannot open the amount
    // and interval here even when the trimming box is ticked.
    trimming->setEnabled(m_setup.customerTable);
    if (!m_setup.customerTable)
        chkDownloadOrders->setToolTip(noCustomerTableNote());
    return column({delivery, trimming});
}

QWidget* TfrmOptions::createNotificationPage()
{
    chkNotifyOnOrder = checkBox(
        "chkNotifyOnOrder",
        QStringLiteral("Notify the following of a new order using %1 messaging:").arg(m_setup.editionName));
    chkWhoToNotify = named(new QTreeWidget, "chkWhoToNotify");
    chkWhoToNotify->setHeaderLabels({QStringLiteral("Cashier Name"), QStringLiteral("Cashier ID")});
    // The hidden column holds the cashier's ID. values returns it, and
    // ReadDatabaseDependantSettings uses it to recognise a cashier when the list is read again.
    chkWhoToNotify->setColumnHidden(1, true);
    chkWhoToNotify->setRootIsDecorated(false);
    connect(chkNotifyOnOrder, &QCheckBox::toggled, this, &TfrmOptions::applyDependencies);
    grpNotify = named(new QGroupBox(QStringLiteral("POS User Notification")), "grpNotify");
    auto* notifyLayout = new QVBoxLayout(grpNotify);
    notifyLayout->addWidget(chkNotifyOnOrder);
    notifyLayout->addWidget(chkWhoToNotify);

    chkRunProgram = checkBox("chkRunProgram", QStringLiteral("Run the following program when an order is received:"));
    // The path can be typed as well as chosen, since this field is not read-only.
    txtRunProgram = named(new QLineEdit, "txtRunProgram");
    auto* browse = named(new QPushButton(QStringLiteral("Browse")), "Button10");
    connect(browse, &QPushButton::clicked, this, [this] {
        chooseFileInto(txtRunProgram, QStringLiteral("Open Executable"), QStringLiteral("Executables (*.exe)"));
    });
    txtRunProgramParams = named(new QLineEdit, "txtRunProgramParams");
    auto* program = new QWidget;
    auto* form = new QFormLayout(program);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(txtRunProgram, 1);
    pathRow->addWidget(browse);
    form->addRow(pathRow);
    form->addRow(QStringLiteral("Parameters:"), txtRunProgramParams);
    return column({grpNotify, chkRunProgram, program});
}

QWidget* TfrmOptions::createEmptyPage()
{
    return column({});
}

// Meant to run once, from the constructor: the addresses are appended to the list without clearing
// it, so a second call would show them twice. Ticks set here may send toggled and so run
// applyDependencies while filling is still under way, which is harmless because that method just
// derives enabled states from the boxes.
void TfrmOptions::fillControls(const OptionsValues& values)
{
    txtURL->setText(values.webstoreURL);
    txtUsername->setText(values.username);
    txtPassword->setText(values.password);
    chkAutoStart->setChecked(values.startWithWindows);
    chkAutoUpdate->setChecked(values.autoUpdate);
    lstEmails->addItems(values.mailCCRecipients);
    intRetryDelay->setValue(values.mailRetryDelay);
    chkTimedSync->setChecked(values.timedSync);
    // Turns hours into a list position, the reverse of the sum in values.
    cmbSyncInterval->setCurrentIndex(values.timedHours - OptionsRanges::TimedHours.minimum);
    chkWebOrderVisualNotification->setChecked(values.webOrderVisualNotification);
    chkOrderPlaysSound->setChecked(values.newWebOrderSoundEnabled);
    txtWavDir->setText(values.newWebOrderSoundFile);
    trkBlockASCII->setValue(values.blockSizeASCII);
    trkBlockBinary->setValue(values.blockSizeBinary);
    chkDownloadOrders->setChecked(values.downloadWebOrders);
    chkMailengineIntegration->setChecked(values.qmxMailIntegration);
    chkDeleteOldWebOrders->setChecked(values.webOrderTrimming);
    iDeleteAmount->setValue(values.webOrderTrimmingAmount);
    cmbDeleteInterval->setCurrentIndex(values.webOrderTrimmingInterval);
    // Set before the cashiers are filled in, because fillCashiers clears this tick when there are
    // none.
    chkNotifyOnOrder->setChecked(values.notifyOnOrder);
    fillCashiers(values.cashiers);
    chkRunProgram->setChecked(values.runProgram);
    txtRunProgram->setText(values.runProgramPath);
    txtRunProgramParams->setText(values.runProgramParams);

    // The login columns come from a separate call and not from the option values. A box that may
    // not be edited still shows its column, but values reports it as -1.
    const CustomerLoginState customers = m_controller.customerLogin();
    cmbCustUser->setEnabled(customers.usernameEditable);
    cmbCustUser->setCurrentIndex(customers.choice.username);
    cmbCustPass->setEnabled(customers.passwordEditable);
    cmbCustPass->setCurrentIndex(customers.choice.password);
    readDBConfiguration();
}

// Brings the two customer login boxes into line after an edit on the field mappings page. For the
// username or password mapping it shows the column the controller now reports and drops the user's
// earlier pick in that box, since the mapping edit is the later decision. Other targets leave the
// boxes and flags alone.
void TfrmOptions::customerMappingEdited(const QString& target)
{
    const CustomerLoginChoice mapped = m_controller.customerLogin().choice;
    if (target == kCustomerUsernameMapping) {
        cmbCustUser->setCurrentIndex(mapped.username);
        m_customerUserPicked = false;
    } else if (target == kCustomerPasswordMapping) {
        cmbCustPass->setCurrentIndex(mapped.password);
        m_customerPassPicked = false;
    } else {
        return;
    }
    // With this flag set, values sends the shown login columns even though neither box was picked
    // from.
    m_customerMappingEdited = true;
}

void TfrmOptions::fillCashiers(const QList<OptionsCashier>& cashiers)
{
    chkWhoToNotify->clear();
    for (const OptionsCashier& cashier : cashiers) {
        // The name goes in column 0 and the ID in column 1, and the tick sits on the name; values
        // reads them back from the same places.
        auto* entry = new QTreeWidgetItem(chkWhoToNotify, {cashier.name, cashier.id});
        entry->setCheckState(0, cashier.notify ? Qt::Checked : Qt::Unchecked);
    }
    // The group is offered only when there is someone to notify.
    const bool anyCashier = !cashiers.isEmpty();
    grpNotify->setVisible(anyCashier);
    grpNotify->setEnabled(anyCashier);
    // The whole group is hidden now, so the tick goes too; otherwise values would report a
    // notification with nobody to receive it.
    if (!anyCashier)
        chkNotifyOnOrder->setChecked(false);
}

// Derives enabled states from the current ticks alone, so it can be called at any time and as
// often as needed. The three check boxes call it when toggled, and it is called directly after
// filling.
void TfrmOptions::applyDependencies()
{
    cmbSyncInterval->setEnabled(chkTimedSync->isChecked());
    iDeleteAmount->setEnabled(chkDeleteOldWebOrders->isChecked());
    cmbDeleteInterval->setEnabled(chkDeleteOldWebOrders->isChecked());
    chkWhoToNotify->setEnabled(chkNotifyOnOrder->isChecked());
}

// Builds a fresh set of options from the controls without changing them. Hidden and disabled
// controls are read too, so settings the user could not reach go back as they were shown.
OptionsValues TfrmOptions::values() const
{
    OptionsValues values;
    values.webstoreURL = txtURL->text();
    values.username = txtUsername->text();
    values.password = txtPassword->text();
    values.startWithWindows = chkAutoStart->isChecked();
    values.autoUpdate = chkAutoUpdate->isChecked();
    for (int row = 0; row < lstEmails->count(); ++row)
        values.mailCCRecipients.append(lstEmails->item(row)->text());
    values.mailRetryDelay = intRetryDelay->value();
    values.timedSync = chkTimedSync->isChecked();
    // Turns the list position back into hours by adding the minimum that fillControls took off.
    values.timedHours = cmbSyncInterval->currentIndex() + OptionsRanges::TimedHours.minimum;
    values.webOrderVisualNotification = chkWebOrderVisualNotification->isChecked();
    values.newWebOrderSoundEnabled = chkOrderPlaysSound->isChecked();
    values.newWebOrderSoundFile = txtWavDir->text();
    values.blockSizeASCII = trkBlockASCII->value();
    values.blockSizeBinary = trkBlockBinary->value();
    values.downloadWebOrders = chkDownloadOrders->isChecked();
    values.qmxMailIntegration = chkMailengineIntegration->isChecked();
    values.webOrderTrimming = chkDeleteOldWebOrders->isChecked();
    values.webOrderTrimmingAmount = iDeleteAmount->value();
    values.webOrderTrimmingInterval = cmbDeleteInterval->currentIndex();
    values.notifyOnOrder = chkNotifyOnOrder->isChecked();
    for (int row = 0; row < chkWhoToNotify->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* entry = chkWhoToNotify->topLevelItem(row);
        // The members are filled by position: ID, name, then the tick. The columns are read in the
        // opposite order to the one shown.
        values.cashiers.append({entry->text(1), entry->text(0), entry->checkState(0) == Qt::Checked});
    }
    values.runProgram = chkRunProgram->isChecked();
    values.runProgramPath = txtRunProgram->text();
    values.runProgramParams = txtRunProgramParams->text();
    values.purgeCache = chkPurgeCache->isChecked();
    // A box that may not be edited gives -1 in place of its position, so its column is not passed
    // on as a choice.
    const CustomerLoginChoice shown{cmbCustUser->isEnabled() ? cmbCustUser->currentIndex() : -1,
                                    cmbCustPass->isEnabled() ? cmbCustPass->currentIndex() : -1};
    // Without a pick or a mapping edit customerLogin is left as it was created, so the controller
    // can tell an untouched login from one that was set.
    if (m_customerUserPicked || m_customerPassPicked || m_customerMappingEdited)
        values.customerLogin = shown;
    // Holds the user's own picks alone. If the user picks username entry 2 and leaves an editable
    // password box at 1, customerLogin is 2 and 1 while this is 2 and -1. After a mapping edit
    // with no later pick, both numbers here are -1.
    values.pickedCustomerLogin = CustomerLoginChoice{m_customerUserPicked ? shown.username : -1,
                                                     m_customerPassPicked ? shown.password : -1};
    return values;
}

// The one place that changes the page: it keeps the stack, the heading, the tree selection and
// m_currentPage in step. It is used at the start and for each change in the tree.
void TfrmOptions::showPage(OptionsPage page)
{
    const QModelIndex node = findOptionsPage(*m_tree, page);
    // A page the tree does not offer is not shown.
    m_currentPage = node.isValid() ? page : OptionsPage::Setup;
    tabs->setCurrentIndex(static_cast<int>(m_currentPage));
    lblName->setText(headingOf(m_currentPage));
    // Without the blocker, setting the current row would send currentChanged and lead through
    // trvMenuChange back into this method.
    const QSignalBlocker quiet(trvMenu->selectionModel());
    // Looked up again because the page may have fallen back to Setup, in which case the first
    // result is not valid.
    trvMenu->setCurrentIndex(findOptionsPage(*m_tree, m_currentPage));
    tabsChange();
}

void TfrmOptions::trvMenuChange()
{
    const QModelIndex node = trvMenu->currentIndex();
    // The tree row is matched to its page by caption, so the captions in the tree and in the page
    // table have to agree.
    showPage(optionsPageForCaption(node.data().toString()));
    // Runs after showPage, which settles m_currentPage. The path is the parent's row and the
    // node's own row, both from 0: the third child of the second top node reads "1,2", while a top
    // node at row 1 reads "0,1".
    if (m_setup.showHelpContexts) {
        setWindowTitle(QStringLiteral("Debug Help Context: %1 Path is: %2,%3")
                           .arg(optionsPageInfo(m_currentPage).helpContext)
                           .arg(node.parent().isValid() ? node.parent().row() : 0)
                           .arg(node.row()));
    }
}

void TfrmOptions::tabsChange()
{
    // The trigger's state is read from the database each time its page shows.
    if (m_currentPage == OptionsPage::SyncSettings) {
        // The state is asked for when the box is offered; otherwise the box is disabled and its
        // tick stays as it was. setChecked sends no clicked signal, so showing the state does not
        // write the trigger.
        chkIncludeWeborderCommitted->setEnabled(m_controller.committedTriggerOffered());
        if (chkIncludeWeborderCommitted->isEnabled())
            chkIncludeWeborderCommitted->setChecked(m_controller.committedTriggerPresent());
    }
}

// Shows the provider, server and database that the controller reports at this moment. The title
// uses the form of arg that fills both places in one pass, so a percent sign in the edition name
// is not taken for a place.
void TfrmOptions::readDBConfiguration()
{
    const DatabaseDetails details = m_controller.databaseDetails();
    // Filled anew each time, so a changed back end shows at once.
    grpDatabase->setTitle(QStringLiteral("%1 Database Details (%2)").arg(m_setup.editionName, details.provider));
    txtDbServer->setText(details.server);
    txtDbName->setText(details.database);
}

void TfrmOptions::ReadDatabaseDependantSettings()
{
    // Cashiers come from the database as it is now. One that is new keeps the tick read with it,
    // and one that is gone drops out of the list.
    QList<OptionsCashier> cashiers = m_controller.readCashiers();
    // A cashier already listed keeps the tick given in this dialog.
    for (int row = 0; row < chkWhoToNotify->topLevelItemCount(); ++row) {
        // Matching goes by ID and not by name, so a renamed cashier keeps the tick. If cashier 7
        // was ticked here but not yet saved, the new entry for 7 is ticked as well.
        const QTreeWidgetItem* entry = chkWhoToNotify->topLevelItem(row);
        for (OptionsCashier& cashier : cashiers) {
            if (cashier.id == entry->text(1))
                cashier.notify = entry->checkState(0) == Qt::Checked;
        }
    }
    // Comes after the loop because it clears the list that the loop reads the ticks from.
    fillCashiers(cashiers);
    applyDependencies();
}

// Configures first and then reads again what depends on the database: the details, the cashiers
// and, if its page is showing, the trigger box. The controller's call gives no result here, so all
// of it is read again even when nothing was changed.
void TfrmOptions::btnTestDbClick()
{
    m_controller.configureDatabase();
    readDBConfiguration();
    ReadDatabaseDependantSettings();
    tabsChange();
}

// Passes the tick to the controller at the click. values does not include it, so neither OK nor
// Cancel has a part in it.
void TfrmOptions::chkIncludeWeborderCommittedClick(bool checked)
{
    m_controller.setCommittedTrigger(checked);
}

void TfrmOptions::accept()
{
    // The controller gets the values and the page being shown while the dialog is still open; the
    // base class then closes it with the accepted result.
    m_controller.accept(values(), m_currentPage);
    QDialog::accept();
}

void TfrmOptions::Button11Click()
{
    // The help address follows the page being shown. Without a callback to open it, the button
    // does nothing.
    if (m_setup.openAddress)
        m_setup.openAddress(optionsHelpAddress(m_currentPage, m_setup.portalAddress));
}

void TfrmOptions::btnAddMailCCClick()
{
    // No value means that the entry was called off, and the list stays as it is.
    if (const std::optional<QString> address =
            m_controller.prompts().enterText(QStringLiteral("Email to add: "), QStringLiteral("Add Email")))
        lstEmails->addItem(*address);
}

void TfrmOptions::btnEditMailCCClick()
{
    // With no current entry there is nothing to edit and no question is asked. Otherwise the old
    // address is offered as the starting text, and it stays if no value comes back.
    QListWidgetItem* entry = lstEmails->currentItem();
    if (!entry)
        return;
    if (const std::optional<QString> address = m_controller.prompts().enterText(
            QStringLiteral("New Email Address: "), QStringLiteral("Edit Email Address"), entry->text()))
        entry->setText(*address);
}

void TfrmOptions::btnDeleteMailCCClick()
{
    // Deleting a QListWidgetItem also takes it out of its list. With no current entry the pointer
    // is null, and delete then does nothing.
    delete lstEmails->currentItem();
}

// Shared by the sound and program buttons. The target keeps its old path when no file chooser was
// supplied or when the choice comes back empty.
void TfrmOptions::chooseFileInto(QLineEdit* target, const QString& caption, const QString& filter)
{
    if (!m_setup.chooseFile)
        return;
    const QString chosen = m_setup.chooseFile(caption, filter);
    if (!chosen.isEmpty())
        target->setText(chosen);
}

}  // namespace qmx

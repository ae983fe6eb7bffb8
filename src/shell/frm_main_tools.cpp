// The main window's repair tools and about box: Fix Orders, the customer-password hashing and
// the Help menu.
#include "shell/frm_main.h"

#include "common/keys.h"
#include "common/xml_ini_file.h"
#include "config/account_data.h"
#include "config/table_definitions.h"
#include "dao/connection_session.h"
#include "dao/dao_base.h"
#include "dao/wizard/widget_database_configuration_ui.h"
#include "platform/known_folders.h"
#include "platform/shell.h"
#include "shell/pos_database.h"
#include "sync/cache_tables.h"
#include "sync/customer_password_hashing.h"
#include "sync/table_sample_sql.h"
#include "ui/frm_about.h"
#include "ui/frm_fix_orders_main.h"

#include <QMenu>
#include <QMenuBar>
#include <QProgressDialog>

namespace qmx {

void TfrmMain::addRepairCommands()
{
    m_encryptPasswordsItem = m_toolsMenu->addAction(QStringLiteral("Encrypt Passwords.."), this,
                                                    &TfrmMain::mnuEncryptPasswordsClick);
    // Shown by the account data when the program runs in debug mode.
    m_encryptPasswordsItem->setVisible(false);
    QAction* fixOrders = m_toolsMenu->addAction(QStringLiteral("Fix Orders..."), this, &TfrmMain::FixOrders1Click);
    fixOrders->setVisible(InDebugMode());
}

void TfrmMain::createHelpMenu()
{
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(QStringLiteral("Help Topics..."), this, [this] { DisplayKBArticle(15); });
    help->addAction(QStringLiteral("&About..."), this, &TfrmMain::About1Click);
}

void TfrmMain::showPasswordEncryptionCommand(bool visible)
{
    m_encryptPasswordsItem->setVisible(visible);
    if (visible)
        m_toolsMenu->menuAction()->setVisible(true);
}

void TfrmMain::FixOrders1Click()
{
    TfrmFixOrdersMain dialog(m_prompts, *m_databaseConfigurationUi, Keys::fromRegistry(),
                             GetSpecialDir(KnownFolder::Desktop), [this] { endProgramSoon(); }, this);
    dialog.DBWizard().SetAppName(m_posDatabase->QuillDBWizard().Appname());
    dialog.DBWizard().setOnLogMessage([this](const QString& line) { DebugLog(line); });
    dialog.exec();
}

void TfrmMain::mnuEncryptPasswordsClick()
{
    QProgressDialog progress(this);
    progress.setWindowTitle(QStringLiteral("Encrypting ..."));
    progress.setCancelButton(nullptr);
    progress.setMinimumDuration(0);
    TableSampleSql sampleSql(*m_dao, *m_cacheTables);
    CustomerPasswordHashing hashing(
        {.dao = *m_dao,
         .session = *m_posSession,
         .tables = *m_tables,
         .sampleSql = sampleSql,
         .account = [this]() -> const TQuillWebStoreConfig& { return m_accountData->StoreConfig(); },
         .prompts = m_prompts,
         .debugLog = [this](const QString& line) { DebugLog(line); },
         .progress =
             [&progress](int position, int count, const QString& status) {
                 progress.setMaximum(count);
                 progress.setValue(position);
                 progress.setLabelText(status);
             },
         .syncOneTable = [this](const QString& table) { SyncOneTable(table, false); }});
    hashing.mnuEncryptPasswordsClick();
}

void TfrmMain::About1Click()
{
    TQuillbayAboutBox about([](const QString& target) { shellOpen(target); });
    about.ApplicationName = GetAppName();
    about.ApplicationNameWithVersion = GetAppName();
    about.setApplicationVersion(m_version.Version);
    const QString strings = QStringLiteral("STRINGS");
    about.SetSupportURL(m_iniFile->ReadString(strings, QStringLiteral("SupportURL"), QString()));
    about.SetWebSiteURL(m_iniFile->ReadString(strings, QStringLiteral("WebSiteURL"), QString()));
    about.SetDealerAddressLine1(m_iniFile->ReadString(strings, QStringLiteral("Dealer"), QString()));
    about.SetDealerAddressLine2(m_iniFile->ReadString(strings, QStringLiteral("Address1"), QString()));
    about.SetDealerAddressLine3(m_iniFile->ReadString(strings, QStringLiteral("Address2"), QString()));
    about.SetDealerAddressLine4(m_iniFile->ReadString(strings, QStringLiteral("Address3"), QString()));
    about.Show(this);
}

}  // namespace qmx

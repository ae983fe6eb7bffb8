// The main window's repair tools: Fix Orders.
#include "shell/frm_main.h"

#include "common/keys.h"
#include "dao/wizard/widget_database_configuration_ui.h"
#include "platform/known_folders.h"
#include "shell/pos_database.h"
#include "ui/frm_fix_orders_main.h"

#include <QMenu>

namespace qmx {

void TfrmMain::addRepairCommands()
{
    QAction* fixOrders = m_toolsMenu->addAction(QStringLiteral("Fix Orders..."), this, &TfrmMain::FixOrders1Click);
    fixOrders->setVisible(InDebugMode());
}

void TfrmMain::FixOrders1Click()
{
    TfrmFixOrdersMain dialog(m_prompts, *m_databaseConfigurationUi, Keys::fromRegistry(),
                             GetSpecialDir(KnownFolder::Desktop), [this] { endProgramSoon(); }, this);
    dialog.DBWizard().SetAppName(m_posDatabase->QuillDBWizard().Appname());
    dialog.DBWizard().setOnLogMessage([this](const QString& line) { DebugLog(line); });
    dialog.exec();
}

}  // namespace qmx

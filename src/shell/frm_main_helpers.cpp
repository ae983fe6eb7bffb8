// The main window's side of the helper programs: the object that starts them and the Tools
// menu of registered tools.
#include "shell/frm_main.h"

#include "config/profile_document_store.h"
#include "config/table_definitions.h"
#include "foundation/string_helpers.h"
#include "platform/exception.h"
#include "shell/helper_programs.h"
#include "shell/pos_database.h"

#include <QMenu>
#include <QMenuBar>
#include <algorithm>

namespace qmx {

void TfrmMain::createHelperPrograms()
{
    // Read when a helper runs, by which time the profile's objects exist.
    HelperProgramsContext context{
        .installDir = m_folders.InstallDir,
        .editionCode = [this] { return getProfileEditionCode(); },
        .settingsDir = [this] { return m_store->SettingsDir(); },
        .posConnectionString = [this] { return m_posDatabase->DBConnection().connectionString(); }};
    m_helpers = std::make_unique<HelperPrograms>(
        std::move(context), m_commandLine, m_prompts,
        [this](const QString& message, quint32 color) { LogNew(message, color); },
        [this](const QString& line) { DebugLog(line); });
    // Shown only while a run window is open.
    m_helpers->setRunActionDisplay([this](const QString& text) { SetUpdateAction(text); });
}

void TfrmMain::createToolsMenu()
{
    m_toolsMenu = menuBar()->addMenu(QStringLiteral("&Tools"));
    m_toolsMenu->setObjectName(QStringLiteral("mnuTools"));
    m_toolsMenu->menuAction()->setVisible(false);
    addRepairCommands();
}

void TfrmMain::DoAdditionalHelperAppCheck()
{
    for (const QString& name : m_helpers->HelperAppNames()) {
        QAction* tool = m_toolsMenu->addAction(menuCaption(name));
        connect(tool, &QAction::triggered, this, [this, name] { m_helpers->LaunchHelperApp(name); });
    }
    if (InDebugMode())
        m_toolsMenu->addAction(QStringLiteral("Image Archiver"), this, &TfrmMain::LaunchImageArchiver);
    const QList<QAction*> items = m_toolsMenu->actions();
    m_toolsMenu->menuAction()->setVisible(
        std::any_of(items.begin(), items.end(), [](const QAction* item) { return item->isVisible(); }));
}

void TfrmMain::checkHelperConfig()
{
    helperConfigIsValid();
}

bool TfrmMain::helperConfigIsValid()
{
    try {
        return m_helpers->HelperConfigIsValid();
    } catch (const QmxException& e) {
        LogNew(QStringLiteral("The helper configuration could not be checked : ") + e.message(), LogColor::Red);
        return false;
    }
}

}  // namespace qmx

// The main window's views: the table summary and the log tabs, the View menu that follows
// them, and the settings that show or hide parts of the window.
#include "shell/frm_main.h"

#include "config/program_settings.h"
#include "config/table_definitions.h"
#include "images/image_path_cache.h"
#include "shell/list_view_clipboard.h"
#include "shell/summary_view.h"
#include "shell/user_log.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>

namespace qmx {

void TfrmMain::createSummaryView()
{
    m_summary = new SummaryView(m_pages);
    m_summary->setImageList(m_logImages);
    m_summary->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copy = new QAction(QStringLiteral("Copy"), m_summary);
    connect(copy, &QAction::triggered, this, [this] { listViewToClipboard(*m_summary); });
    m_summary->addAction(copy);
    auto* synchronize = new QAction(QStringLiteral("Synchronize"), m_summary);
    connect(synchronize, &QAction::triggered, this, [this] {
        const QString table = m_summary->selectedTableName();
        if (!table.isEmpty())
            SyncOneTable(table, false);
    });
    m_summary->addAction(synchronize);
    m_pages->addTab(m_summary, QStringLiteral("Summary"));
}

void TfrmMain::createViewMenu()
{
    QMenu* view = menuBar()->addMenu(QStringLiteral("View"));
    view->setObjectName(QStringLiteral("mnuView"));
    auto* pages = new QActionGroup(view);
    m_viewSummaryItem = view->addAction(QStringLiteral("Summary"));
    m_viewLogItem = view->addAction(QStringLiteral("Log"));
    for (QAction* item : {m_viewSummaryItem, m_viewLogItem}) {
        item->setCheckable(true);
        pages->addAction(item);
    }
    m_viewSummaryItem->setChecked(true);
    connect(m_viewSummaryItem, &QAction::triggered, this, [this] { m_pages->setCurrentWidget(m_summary); });
    connect(m_viewLogItem, &QAction::triggered, this, [this] { m_pages->setCurrentWidget(m_sysLog); });
    connect(m_pages, &QTabWidget::currentChanged, this, [this] {
        (m_pages->currentWidget() == m_sysLog ? m_viewLogItem : m_viewSummaryItem)->setChecked(true);
    });
}

void TfrmMain::loadSynchronizationReport(const QDomElement& tables)
{
    m_summary->loadSynchronizationReport(tables);
    SetStatusText(SynchronizationReport::statusText(tables));
}

void TfrmMain::fillEmptySummary()
{
    if (m_summary->rowCount() == 0)
        loadSynchronizationReport(m_tables->TableXML().documentElement());
}

void TfrmMain::listViewToClipboard(TSmartListView& view)
{
    qmx::listViewToClipboard(view);
}

SettingsEffects TfrmMain::settingsEffects()
{
    SettingsEffects effects;
    effects.clearImageFolderChecksums = [this] { m_imagePathCache->PurgeImageCachePath(); };
    effects.showPurgeCacheCommand = [this] { m_purgeCacheItem->setVisible(true); };
    effects.showGetWebOrders = [this](bool visible) {
        m_getWebOrdersButton->setVisible(visible);
        m_getWebOrdersSeparator->setVisible(visible);
    };
    effects.showLogView = [this](bool visible) { m_pages->setTabVisible(m_pages->indexOf(m_sysLog), visible); };
    effects.enableDebugLogging = [this](bool on) { m_userLog->setDebugLoggingSetting(on); };
    return effects;
}

}  // namespace qmx

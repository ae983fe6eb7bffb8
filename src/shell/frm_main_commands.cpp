// The main window's toolbar and its web-page commands: the store, its administration pages and
// the support portal's knowledge base, each opened in the browser.
#include "shell/frm_main.h"

#include "config/program_settings.h"
#include "dao/dao_base.h"
#include "foundation/log_types.h"
#include "platform/shell.h"
#include "sync/support_upload.h"
#include "sync/sync_control.h"
#include "sync/webstore_client.h"

#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

namespace qmx {
namespace {

QToolButton* toolButton(QToolBar* toolbar, const QString& objectName, const QString& caption, const QString& hint)
{
    auto* button = new QToolButton(toolbar);
    button->setObjectName(objectName);
    button->setText(caption);
    button->setToolTip(hint);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setFixedSize(110, 30);
    return button;
}

}  // namespace

void TfrmMain::createToolbar()
{
    QToolBar* toolbar = addToolBar(QStringLiteral("tlbMain"));
    toolbar->setObjectName(QStringLiteral("tlbMain"));
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    QToolButton* synchronize = toolButton(toolbar, QStringLiteral("btnSynchronize"), QStringLiteral("&Synchronize"),
                                          QStringLiteral("Synchronize your webstore"));
    synchronize->setMenu(m_syncMenu);
    synchronize->setPopupMode(QToolButton::MenuButtonPopup);
    connect(synchronize, &QToolButton::clicked, this, [this] { m_syncControl->Synchronize(); });
    toolbar->addWidget(synchronize);

    QToolButton* configuration = toolButton(toolbar, QStringLiteral("btnConfiguration"),
                                            QStringLiteral("&Configuration"), QStringLiteral("Configuration options"));
    connect(configuration, &QToolButton::clicked, this, &TfrmMain::mnuOptionsClick);
    toolbar->addWidget(configuration);

    // Shown by the settings while web orders are downloaded.
    m_getWebOrdersSeparator = toolbar->addSeparator();
    QToolButton* getOrders = toolButton(toolbar, QStringLiteral("btnGetOrders"), QStringLiteral("Get Web Orders"),
                                        QStringLiteral("Download WebOrders from your Webstore"));
    connect(getOrders, &QToolButton::clicked, this,
            [this] { PerformSyncronization(TSyncCommands::syncOrders, true, 2, std::nullopt, true); });
    m_getWebOrdersButton = toolbar->addWidget(getOrders);
    m_getWebOrdersSeparator->setVisible(false);
    m_getWebOrdersButton->setVisible(false);

    auto* storePages = new QMenu(this);
    storePages->setObjectName(QStringLiteral("mnuStoreButtonMenu"));
    storePages->addAction(QStringLiteral("Visit My WebStore"), this, [this] { visitWebStore(QString()); });
    storePages->addAction(QStringLiteral("Visit Wharfdesk"), this,
                          [this] { visitWebStore(QStringLiteral("administration/")); });
    QToolButton* store = toolButton(toolbar, QStringLiteral("btnMyWebStore"), QStringLiteral("My WebStore"),
                                    QStringLiteral("Opens your Webstore in your default browser"));
    store->setMenu(storePages);
    store->setPopupMode(QToolButton::MenuButtonPopup);
    connect(store, &QToolButton::clicked, this, [this] { visitWebStore(QString()); });
    toolbar->addWidget(store);

    QToolButton* fixOrders = toolButton(toolbar, QStringLiteral("btnFixOrders"), QStringLiteral("Fix &Orders"), {});
    connect(fixOrders, &QToolButton::clicked, this, &TfrmMain::FixOrders1Click);
    toolbar->addWidget(fixOrders)->setVisible(InDebugMode());

    // Development mode: recounts the quantities of the web orders not yet processed.
    QToolButton* debug = toolButton(toolbar, QStringLiteral("btnDebug"), QStringLiteral("LAUNCH NUKE"), {});
    connect(debug, &QToolButton::clicked, this, [this] {
        try {
            m_dao->UpdateUnprocessedQuantityCount();
        } catch (const std::exception& e) {
            LogNew(QStringLiteral("The quantities on web orders not yet processed could not be counted: ")
                       + QString::fromUtf8(e.what()),
                   LogColor::Red);
        }
    });
    toolbar->addWidget(debug)->setVisible(InDevelMode());
}

void TfrmMain::visitWebStore(const QString& page)
{
    openWebPage(QStringLiteral("http://") + m_settings->Setting().WebstoreURL + page);
}

void TfrmMain::DisplayKBArticle(int article)
{
    const TQuillLogFunction log = [this](const QString& message, quint32 color) { LogNew(message, color); };
    const QString host = SupportPortalSettings::fromRegistry(WebstoreClientSettings::fromRegistry(log)).portalHost;
    openWebPage(QStringLiteral("https://%1/support/kb/view/?kbarticle_id=%2").arg(host, QString::number(article)));
}

void TfrmMain::openWebPage(const QString& address)
{
    // Parts of the address come from the profile and the settings. Opened only as the web
    // address it starts as, no text in them can make the desktop open a file or start a
    // program instead.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        LogNew(QStringLiteral("\"%1\" is not a web address and was not opened").arg(address), LogColor::Red);
        return;
    }
    shellOpen(url.toString(QUrl::FullyEncoded));
}

}  // namespace qmx

/*
 * Builds a small stay-on-top about window and fills it from values that its owner has collected.
 * TQuillbayAboutBox keeps those values, build copies them into the public fields of a new
 * TfrmAbout, and Show runs that window modally. The window reads its fields late: the version and
 * address lines when it is shown, the web addresses when a link is clicked. The fields must
 * therefore be set after construction and before showing. Links and the system information button
 * both go out through the ShellOpen function given to the constructor.
 */
#include "ui/frm_about.h"

#include "platform/registry.h"

#include <QApplication>
#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace qmx {

namespace {

// Wording of the build.
const QString kCopyright = QStringLiteral("Copyright \u00a9 %1 Quillmart Limited. All rights reserved.");
const QString kLegalNotice = QStringLiteral(
    "This program is protected by copyright law and international treaties. Unauthorised copying or "
    "distribution of this program, or any part of it, is prohibited.");

// The "#" target is a placeholder that makes the label emit linkActivated on a click or key press.
// The real destination is chosen by the lambda connected to that signal.
QLabel* link(const QString& text, const QString& name, QWidget* parent)
{
    auto* label = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(text), parent);
    label->setObjectName(name);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    return label;
}

}  // namespace

// The title and address labels start out empty, because their texts arrive only after
// construction, through setTitle and showEvent.
TfrmAbout::TfrmAbout(ShellOpen open, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint),
      m_open(std::move(open)),
      m_title(new QLabel(this)),
      m_address(new QLabel(this))
{
    setObjectName(QStringLiteral("frmAbout"));
    auto* icon = new QLabel(this);
    icon->setPixmap(qApp->windowIcon().pixmap(32, 32));
    m_title->setObjectName(QStringLiteral("lblTitle"));
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    auto* copyright = new QLabel(kCopyright.arg(QDate::currentDate().toString(QStringLiteral("yyyy"))), this);
    copyright->setObjectName(QStringLiteral("lblCopyright"));
    m_address->setObjectName(QStringLiteral("lblAddress"));
    QLabel* support = link(QStringLiteral("Contact Support"), QStringLiteral("lnkSupport"), this);
    QLabel* webSite = link(QStringLiteral("Visit Website"), QStringLiteral("lnkWebSite"), this);
    // The lambdas read the URL fields at the click, since these are still empty while the
    // constructor runs. The scheme is put in front here, so the fields hold the address without
    // one.
    connect(support, &QLabel::linkActivated, this, [this] { m_open(QStringLiteral("http://") + fsSupportURL); });
    connect(webSite, &QLabel::linkActivated, this, [this] { m_open(QStringLiteral("http://") + fsWebSiteURL); });
    auto* legal = new QLabel(kLegalNotice, this);
    legal->setObjectName(QStringLiteral("lblLegalNotice"));
    legal->setWordWrap(true);
    // Kept hidden: there is no bug report or update check behind them.
    QLabel* bug = link(QStringLiteral("Report a Bug"), QStringLiteral("lnkBug"), this);
    QLabel* update = link(QStringLiteral("Check for updates"), QStringLiteral("lnkUpdate"), this);
    // An explicit hide outlasts the showing of the parent window, and hidden widgets take no room
    // in the layout they are added to below.
    bug->hide();
    update->hide();

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* systemInfo = new QPushButton(QStringLiteral("&System Info..."), this);
    systemInfo->setObjectName(QStringLiteral("btnSystemInfo"));
    // The path is looked up at the click. As this window stays on top, closing it afterwards
    // leaves the started program uncovered.
    connect(systemInfo, &QPushButton::clicked, this, [this] {
        m_open(Get_MSInfo());
        accept();
    });

    auto* layout = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    head->addWidget(icon);
    head->addWidget(m_title, 1);
    layout->addLayout(head);
    layout->addWidget(copyright);
    layout->addWidget(new QLabel(QStringLiteral("For technical support, contact:"), this));
    layout->addWidget(m_address);
    auto* links = new QHBoxLayout;
    links->addWidget(support);
    links->addWidget(webSite);
    links->addWidget(bug);
    links->addWidget(update);
    layout->addLayout(links);
    layout->addWidget(legal);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(systemInfo);
    buttons->addStretch();
    buttons->addWidget(ok);
    layout->addLayout(buttons);
}

void TfrmAbout::setTitle(const QString& title)
{
    m_title->setText(title);
}

QString TfrmAbout::Get_MSInfo()
{
    return RegistryKey(RegistryRoot::LocalMachine, QStringLiteral("Software\\Microsoft\\Shared Tools\\MSInfo"))
        .readString(QStringLiteral("Path"));
}

void TfrmAbout::showEvent(QShowEvent* event)
{
    // The version is added to the title already in the label, so setTitle has to come first:
    // "Sync" with "v1.2.3 Build 4" becomes "Sync v1.2.3 Build 4". Show gets a new window from
    // build for each showing, so it starts from a plain title.
    if (bAppendVersion)
        m_title->setText(QStringLiteral("%1 %2").arg(m_title->text(), versionString));
    m_address->setText(QStringList{fsAddrLine1, fsAddrLine2, fsAddrLine3, fsAddrLine4}.join(QStringLiteral("\n\r")));
    // Must follow both setText calls, because the size is worked out from the texts.
    fitToTexts();
    QDialog::showEvent(event);
}

void TfrmAbout::fitToTexts()
{
    // A window's own sizing leaves a wrapped text (the legal notice) fewer lines than it wraps
    // to, so the height is taken from the layout at the chosen width.
    // The texts were set just now: the layout takes in their sizes first.
    layout()->activate();
    // A layout that asks for 300 pixels gets 380, one that asks for 450 gets 450. The height is
    // then computed for exactly that width, and the fixed size keeps the user from changing
    // either.
    const int width = std::max(kMinimumWidth, layout()->totalSizeHint().width());
    setFixedSize(width, layout()->totalHeightForWidth(width));
}

std::unique_ptr<TfrmAbout> TQuillbayAboutBox::build(QWidget* owner) const
{
    // The window gets owner as its Qt parent although the caller holds it in a unique_ptr. The
    // pointer must let go of it before the owner is destroyed, or both would delete it.
    auto window = std::make_unique<TfrmAbout>(m_open, owner);
    window->setTitle(ApplicationNameWithVersion);
    window->setWindowTitle(ApplicationName);
    window->bAppendVersion = AutoVersionMode;
    window->sShortName = ShortApplicationName;
    window->bAllowUpdate = AllowUpdateVersionCheck;
    window->versionString = QStringLiteral("v%1").arg(GetApplicationVersion());
    window->fsAddrLine1 = m_addressLines[0];
    window->fsAddrLine2 = m_addressLines[1];
    window->fsAddrLine3 = m_addressLines[2];
    window->fsAddrLine4 = m_addressLines[3];
    window->fsSupportURL = m_supportURL;
    window->fsWebSiteURL = m_webSiteURL;
    return window;
}

void TQuillbayAboutBox::Show(QWidget* owner)
{
    // The temporary pointer lives to the end of the statement, so the window exists for the whole
    // modal loop and is freed once exec returns.
    build(owner)->exec();
}

}  // namespace qmx

#include "ui/frm_updating.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

namespace qmx {

namespace {

int barValue(qint64 value)
{
    return int(std::clamp<qint64>(value, 0, std::numeric_limits<int>::max()));
}

QLabel* namedLabel(const QString& text, const char* name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

// A status line that wraps, inside a word too (a web address has no blank to break at), and
// whose text can be selected and copied.
QLabel* statusLine(const QString& text, const char* name, QWidget* parent)
{
    QLabel* label = namedLabel(text, name, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QProgressBar* namedBar(const char* name, QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QLatin1String(name));
    bar->setTextVisible(false);
    return bar;
}

} // namespace

TfrmUpdating::TfrmUpdating(SyncRunEngine engine, SyncRunConnection connection, EngineLog log, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint |
                         Qt::MSWindowsFixedSizeDialogHint),
      m_lblAction(statusLine(QStringLiteral("Connecting to webstore server"), "lblAction", this)),
      m_lblSubaction(statusLine(QStringLiteral("Locating remote server..."), "lblSubaction", this)),
      m_lblCurrentProgress(namedLabel(QStringLiteral("Current progress:"), "lblCurrentProgress", this)),
      m_progCurrent(namedBar("progCurrent", this)),
      m_progOverall(namedBar("progOverall", this)),
      m_btnOk(new QPushButton(QStringLiteral("Cancel"), this)),
      m_run(*this, std::move(engine), std::move(connection), std::move(log), [this] { Q_EMIT syncFinished(); })
{
    setObjectName(QStringLiteral("frmUpdating"));
    setWindowTitle(QStringLiteral("WebStore Synchronization in progress"));
    m_btnOk->setObjectName(QStringLiteral("btnOk"));
    m_progOverall->setMaximum(barValue(m_run.overallProgress().maximum * kOverallStepParts));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_lblAction);
    layout->addWidget(m_lblSubaction);
    layout->addWidget(m_lblCurrentProgress);
    layout->addWidget(m_progCurrent);
    layout->addWidget(namedLabel(QStringLiteral("Overall progress:"), "lblOverallProgress", this));
    layout->addWidget(m_progOverall);
    layout->addWidget(m_btnOk, 0, Qt::AlignHCenter);
    setFixedSize(kClientWidth, kClientHeight);

    m_tmrSyncInitialization.setInterval(kCommandIntervalMs);
    m_tmrCloser.setInterval(kCloseDelayMs);
    m_tmrCloser.setSingleShot(true);
    connect(&m_tmrSyncInitialization, &QTimer::timeout, this, &TfrmUpdating::tmrSyncInitializationTimer);
    connect(&m_tmrCloser, &QTimer::timeout, this, &TfrmUpdating::tmrCloserTimer);
    connect(m_btnOk, &QPushButton::clicked, this, [this] { m_run.cancel(); });
}

void TfrmUpdating::BeginSync(TSyncCommandList commands, const QStringList& tables, int syncPurpose)
{
    m_lblCurrentProgress->clear();
    m_run.BeginSync(commands, tables, syncPurpose);
    if (!m_run.closing())
        m_tmrSyncInitialization.start();
}

void TfrmUpdating::tmrSyncInitializationTimer()
{
    // The event loop runs between ticks, so Cancel and stop requests land between commands.
    if (!m_run.tick())
        m_tmrSyncInitialization.stop();
}

void TfrmUpdating::tmrCloserTimer()
{
    m_tmrSyncInitialization.stop();
    hide();
    m_run.close();
}

void TfrmUpdating::showStatus(TUpdateLabelType target, const QString& text, bool error)
{
    QLabel* label = target == TUpdateLabelType::usMainLabel ? m_lblAction : m_lblSubaction;
    label->setText(text);
    QFont font = label->font();
    font.setBold(error);
    label->setFont(font);
    fitHeightToTexts();
}

void TfrmUpdating::fitHeightToTexts()
{
    // The width stays; the window grows downwards as far as the screen allows.
    int height = std::max(kClientHeight, layout()->totalHeightForWidth(kClientWidth));
    if (const QScreen* shown = screen())
        height = std::min(height, std::max(kClientHeight, shown->availableGeometry().height() - 80));
    if (height != this->height())
        setFixedHeight(height);
}

void TfrmUpdating::showProgress(const RunProgressBar& overall, const RunProgressBar& current)
{
    m_progOverall->setRange(0, barValue(overall.maximum * kOverallStepParts));
    m_progOverall->setValue(barValue(overall.positionInParts(kOverallStepParts)));
    m_progCurrent->setRange(0, barValue(current.maximum));
    m_progCurrent->setValue(barValue(current.position));
}

void TfrmUpdating::startCloseTimer()
{
    m_tmrCloser.start();
}

void TfrmUpdating::reject()
{
    m_run.cancel();
}

RunWindowStarter::RunWindowStarter(WindowFactory createWindow, std::function<bool()> minimisedToTray,
                                   std::function<void()> runFinished)
    : m_createWindow(std::move(createWindow)),
      m_minimisedToTray(std::move(minimisedToTray)),
      m_runFinished(std::move(runFinished))
{
}

RunWindowStarter::~RunWindowStarter() = default;

void RunWindowStarter::BeginSync(TSyncCommandList commands, const QStringList& tables, int syncPurpose)
{
    if (!m_window) {
        m_window = m_createWindow();
        QObject::connect(m_window.get(), &TfrmUpdating::syncFinished, m_window.get(), [this] { windowFinished(); });
    }
    if (!m_minimisedToTray())
        m_window->show();
    m_window->BeginSync(commands, tables, syncPurpose);
}

void RunWindowStarter::windowFinished()
{
    // The notice comes from inside the window, so it goes away once control is back in the loop.
    m_window.release()->deleteLater();
    m_runFinished();
}

} // namespace qmx

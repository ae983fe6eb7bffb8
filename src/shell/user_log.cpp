#include "shell/user_log.h"

#include "common/xml_helpers.h"
#include "foundation/app_debugger.h"
#include "foundation/controls/smart_list_view.h"
#include "platform/db/secret_masking.h"

#include <QDateTime>
#include <QScopedValueRollback>
#include <QTextDocument>
#include <QTreeWidgetItem>

namespace qmx {
namespace {
// Tag of a line kept for the files (keepForFiles).
constexpr int kKeptTagRole = TSmartListView::ImageIndexRole + 1;
}  // namespace

UserLog::UserLog(TSmartListView& view, const CommandLine& commandLine, QObject* parent)
    : QObject(parent), m_view(view), m_commandLine(commandLine)
{
    m_logTimer.setInterval(kTickMs);
    connect(&m_logTimer, &QTimer::timeout, this, &UserLog::LogTimerTimer);
}

TQuillLogFunction UserLog::logFunction()
{
    return [this](const QString& msg, quint32 color) { LogNew(msg, color); };
}

void UserLog::LogNew(const QString& line, quint32 color)
{
    // The view is also saved as exception.log and the per-profile log.
    const QString msg = db::maskSecrets(line);
    if (DebugEnabled(false, 30))
        DebugLog(msg, false);
    if (msg == m_lastLogMessage)
        return;
    m_lastLogMessage = msg;
    if (color == LogColor::Purple && !DebugEnabled(false, 30))
        return;

    const int icon = logIconForColor(color);
    addRow(icon, msg);
    if (m_debugLoggingSetting && m_databaseCopy && !m_copying && !m_databaseCopyStopped) {
        const QScopedValueRollback<bool> copying(m_copying, true);
        QString error;
        if (!m_databaseCopy(msg, icon, &error)) {
            // One line, not one per line the database refuses (a lock, a trigger, a lost table).
            m_databaseCopyStopped = true;
            LogNew(QStringLiteral("The log is not copied into the database table Quillbay_DebugLog until a "
                                  "synchronisation ends: ")
                       + error,
                   LogColor::Red);
        }
    }

    if (++m_linesSinceTick == kBatchThreshold && !m_batching) {
        m_batching = true;
        m_view.setUpdatesEnabled(false);
    }
    if (!m_logTimer.isActive())
        m_logTimer.start();
}

QTreeWidgetItem* UserLog::addRow(int icon, const QString& msg)
{
    QTreeWidgetItem* row = m_view.addRow(icon, QString(),
                                         {QStringLiteral("Local"), regionalDateTimeText(QDateTime::currentDateTime()), msg});
    // A line longer than its column is read whole in the tip, which wraps as rich text does.
    row->setToolTip(kEventColumn, Qt::convertFromPlainText(msg, Qt::WhiteSpaceNormal));
    return row;
}

void UserLog::keepForFiles(const QString& line, quint32 color, quint64 tag)
{
    const QString msg = db::maskSecrets(line);
    if (DebugEnabled(false, 30))
        DebugLog(msg, false);
    QTreeWidgetItem* row = addRow(logIconForColor(color), msg);
    row->setData(0, kKeptTagRole, tag);
    row->setHidden(true);
}

bool UserLog::showKept(quint64 tag)
{
    bool shown = false;
    for (int i = 0; i < m_view.topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_view.topLevelItem(i);
        if (row->isHidden() && row->data(0, kKeptTagRole).toULongLong() == tag) {
            row->setHidden(false);
            shown = true;
        }
    }
    return shown;
}

bool UserLog::DebugEnabled(bool verbose, int verboseLevel) const
{
    const bool debugSwitch = m_commandLine.findSwitch(QStringLiteral("debug"));
    const bool enabled = verbose ? debugSwitch && m_commandLine.findSwitch(QStringLiteral("verbose"))
                                 : debugSwitch || m_debugLoggingSetting;
    return enabled && verboseLevel <= 30;
}

void UserLog::DebugLog(const QString& entry, bool logToMainLogWindow)
{
    if (DebugEnabled(true, 30) && logToMainLogWindow)
        LogNew(entry, LogColor::Purple);
    else if (DebugEnabled(false, 30) && m_debugger)
        m_debugger->debug(entry, 1);
}

void UserLog::LogTimerTimer()
{
    if (m_linesSinceTick > kBatchThreshold)
        m_view.scrollToBottom();
    const int excess = m_view.topLevelItemCount() - kMaxLines;
    for (int i = 0; i < excess; ++i)
        delete m_view.takeTopLevelItem(0);
    if (m_batching) {
        m_batching = false;
        m_view.setUpdatesEnabled(true);
    }
    m_linesSinceTick = 0;
}

void UserLog::stopTimer()
{
    m_logTimer.stop();
    m_logTimer.disconnect(this);
}

void UserLog::ClearLog()
{
    m_view.clear();
}

void UserLog::SaveActiveLogFile(const QString& path) const
{
    m_view.SaveToFile(path);
}

}  // namespace qmx

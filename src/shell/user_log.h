#pragma once

#include "foundation/command_line.h"
#include "foundation/log_types.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class QTreeWidgetItem;

namespace qmx {

class TSmartListView;
class TqmAppDebugger;

// The user log behind the main window's "Log" tab: coloured lines, repeats shown once,
// repaints batched to one per tick, the view capped, debug lines routed to the view or to
// the debug log file.
class UserLog : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 2000;
    static constexpr int kBatchThreshold = 5;
    static constexpr int kTickMs = 500;
    // Column of the message text in the log view.
    static constexpr int kEventColumn = 3;

    UserLog(TSmartListView& view, const CommandLine& commandLine, QObject* parent = nullptr);

    // The debug log file, which needs the data folders: lines logged before it is handed over
    // go to the view only.
    void setDebugger(TqmAppDebugger* debugger) { m_debugger = debugger; }
    // The "EnableDebugLogging" setting, handed over by every reading of the settings.
    void setDebugLoggingSetting(bool on) { m_debugLoggingSetting = on; }
    // Copies a shown line (its text and class icon) into the POS database while the setting
    // is on; unset, nothing is copied. It must not wait for the database: false with the reason
    // when the row could not be written.
    using DatabaseCopy = std::function<bool(const QString& message, int logType, QString* error)>;
    void setDatabaseCopy(DatabaseCopy copy) { m_databaseCopy = std::move(copy); }
    // The first row that cannot be written stops the copies, with one line that says why,
    // until this is called (at the end of a synchronisation).
    void resumeDatabaseCopy() { m_databaseCopyStopped = false; }

    // Adds the line, its secrets masked (db::maskSecrets).
    void LogNew(const QString& line, quint32 color);
    // Adds the line, masked, to the files only: the debug log file while debugging is enabled,
    // and the view as it is saved, where it stays hidden from the Log tab until showKept is
    // called with its tag. It is never copied into the database.
    void keepForFiles(const QString& line, quint32 color, quint64 tag);
    // Shows the kept lines of the tag where they were added; false when none is left.
    bool showKept(quint64 tag);
    bool DebugEnabled(bool verbose, int verboseLevel) const;
    void DebugLog(const QString& entry, bool logToMainLogWindow = true);
    // The refresh tick: ends a batch, scrolls to the newest line and trims the view.
    void LogTimerTimer();
    // Stops and detaches the refresh tick (shut-down).
    void stopTimer();
    void ClearLog();
    // Saves the whole view; raises EInOutError when the file cannot be written.
    void SaveActiveLogFile(const QString& path) const;

    const QString& lastLogMessage() const { return m_lastLogMessage; }
    TQuillLogFunction logFunction();

private:
    QTreeWidgetItem* addRow(int icon, const QString& msg);

    TSmartListView& m_view;
    CommandLine m_commandLine;
    TqmAppDebugger* m_debugger = nullptr;
    bool m_debugLoggingSetting = false;
    DatabaseCopy m_databaseCopy;
    bool m_databaseCopyStopped = false;
    // Set while a line is copied: what the copy itself logs (its failure) is shown, not copied.
    bool m_copying = false;
    QString m_lastLogMessage;
    int m_linesSinceTick = 0;
    bool m_batching = false;
    QTimer m_logTimer;
};

}  // namespace qmx

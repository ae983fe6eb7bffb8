#pragma once

#include "platform/exception.h"

#include <QFlags>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace qmx {

// The kinds of change a folder monitor reports. The values are the change-notification filter
// bits, so a set of them is the filter.
enum class TChangeType {
    ctFileName = 0x1,
    ctDirName = 0x2,
    ctAttr = 0x4,
    ctSize = 0x8,
    ctLastWriteTime = 0x10,
    ctLastAccessTime = 0x20,
    ctCreationTime = 0x40,
    ctSecurityAttr = 0x100,
};
Q_DECLARE_FLAGS(TChangeTypes, TChangeType)
Q_DECLARE_OPERATORS_FOR_FLAGS(TChangeTypes)

enum class TFolderAction { faNew, faRemoved, faModified, faRenamedOld, faRenamedNew };

struct TFolderItemInfo {
    QString Name;  // relative to the monitored folder
    TFolderAction Action;
};

// A folder monitor refused its configuration.
class EFolderMonError : public QmxException {
public:
    explicit EFolderMonError(const QString& message, std::source_location where = std::source_location::current());
};

// Stand-ins for the system's change-notification calls, so that tests can provoke what the
// system does rarely: a refused watch, a queue that overflowed. Unset members are the real
// calls; both answer -1 with errno set on failure.
struct FolderNotificationCalls {
    // Adds a watch of the folder to the notification handle: the watch's number.
    std::function<int(int handle, const char* folder, quint32 mask)> addWatch;
    // Reads notification records into the buffer: the bytes read.
    std::function<qint64(int handle, char* buffer, qint64 size)> read;
};

class TFolderMonWorker;

// Watches one folder, optionally with its subfolders, on a worker thread and reports every
// change on the thread that owns the monitor, in the order the system gave them. A change
// notified after Deactivate is never reported. When the folder itself goes away the monitor
// stops and says so.
class TFolderMon : public QObject {
    Q_OBJECT
public:
    using FolderChange = std::function<void(TFolderMon& monitor, const TFolderItemInfo& item)>;
    // The system lost changes it cannot name (its queue of them overflowed): anything below the
    // folder may have changed.
    using ChangesLost = std::function<void(TFolderMon& monitor)>;
    // The folder itself went away: removed, renamed or moved, or its file system unmounted.
    // The monitor has stopped when this is called; it may be activated again.
    using FolderGone = std::function<void(TFolderMon& monitor)>;

    explicit TFolderMon(QObject* parent = nullptr);
    ~TFolderMon() override;

    const QString& Folder() const { return m_folder; }
    // Raises while active, unless the folder is the same but for case.
    void setFolder(const QString& folder);
    TChangeTypes MonitoredChanges() const { return m_changes; }
    // Raises while active.
    void setMonitoredChanges(TChangeTypes changes);
    bool MonitorSubFolders() const { return m_subFolders; }
    // Raises while active.
    void setMonitorSubFolders(bool subFolders);
    void setOnFolderChange(FolderChange handler) { m_onFolderChange = std::move(handler); }
    void setOnChangesLost(ChangesLost handler) { m_onChangesLost = std::move(handler); }
    void setOnFolderGone(FolderGone handler) { m_onFolderGone = std::move(handler); }
    // Takes effect at the next Activate.
    void setNotificationCalls(FolderNotificationCalls calls) { m_calls = std::move(calls); }

    bool IsActive() const { return m_worker != nullptr; }
    // Whether the folder's path still names the folder being watched. A folder above it
    // renamed (and one made again under its name), or a link on the way pointed elsewhere,
    // leaves the watch on the folder the path named at Activate, and the system says nothing
    // of it. False while not active.
    bool WatchesFolderNamed() const;
    // Starts watching; raises when no change kind is set or the folder does not exist, or when
    // the system refuses the watch (the message gives the system's reason). Nothing happens
    // while active.
    void Activate();
    // Stops the worker; pending changes are dropped.
    void Deactivate();

private:
    void deliver(quint64 generation, const TFolderItemInfo& item);
    void deliverChangesLost(quint64 generation);
    void deliverFolderGone(quint64 generation);

    QString m_folder;
    TChangeTypes m_changes;
    bool m_subFolders = false;
    FolderChange m_onFolderChange;
    ChangesLost m_onChangesLost;
    FolderGone m_onFolderGone;
    FolderNotificationCalls m_calls;
    std::unique_ptr<TFolderMonWorker> m_worker;
    // Tells the changes of the current activation from those still queued from an earlier one.
    quint64 m_generation = 0;

    friend class TFolderMonWorker;
};

}  // namespace qmx

#pragma once

#include "foundation/log_types.h"
#include "images/picture_stamps.h"
#include "platform/folder_watch.h"

#include <QDateTime>
#include <QDomElement>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace qmx {

class ImageDirectoryResolver;

enum class TQuillWatcherState { qdwRequiresIndexing = 0, qdwIndexing = 1, qdwActive = 2 };

// The index of one picture folder: upper-cased file name to date stamp. A folder monitor drops
// the entry of every file that changes; a full index runs an hour after the last index or
// change, and the index is kept in a cache file across restarts. The index answers only while
// the folder is monitored: a folder that is not (its monitor could not start, or the folder
// was removed or renamed) has its stamps read from the files, and is watched, and indexed
// anew, once it can be. A path that names another folder than the one watched (a folder above
// it renamed, a link pointed elsewhere) is seen at the next look-up or round of the list. The index and the dates are safe to use from the indexing thread and
// the main thread at once; the monitor belongs to the main thread.
class TQuillDirWatcher {
public:
    using Clock = std::function<QDateTime()>;

    // The folder ends with a separator, or is empty for pictures named by full paths (no
    // index, no monitor, no cache file). Log lines go to the log function on the main thread;
    // the folder monitor uses the notification calls.
    TQuillDirWatcher(QString folder, QString cachePath, Clock clock, TQuillLogFunction log,
                     const FolderNotificationCalls& notificationCalls);
    ~TQuillDirWatcher();
    TQuillDirWatcher(const TQuillDirWatcher&) = delete;
    TQuillDirWatcher& operator=(const TQuillDirWatcher&) = delete;

    // The folder upper-cased, as the watch list knows it.
    const QString& Path() const { return m_path; }
    const QString& CachePath() const { return m_cachePath; }
    TQuillWatcherState State() const { return m_state; }
    int NumFiles() const { return m_numFiles; }
    QDateTime NextScanDate() const;
    void setNextScanDate(const QDateTime& date);
    // Not waiting for a full index, and the next one not due yet.
    bool isFresh() const;
    // The next full index may run now. A folder that changed before its first index is not
    // fresh, but waits like any other until an hour after the change.
    bool isDue() const;

    // The stamp of the file: the indexed one, else read now and indexed; read from the file
    // while the folder is not monitored. Main thread.
    QString getChecksum(const QString& fileName);
    void removeChecksum(const QString& fileName);
    void updateChecksum(const QString& fileName, const QString& stamp);
    // Reads the file's stamp now and indexes it.
    QString refreshChecksum(const QString& fileName);

    // Reads the cache file; a missing or unreadable one leaves the index as it is.
    void LoadCache();
    // Writes the cache file atomically; false when it cannot be written.
    bool WriteCache() const;
    // Starts watching the folder, with its cache file read, when it exists; a monitor that
    // does not start is logged in red. Main thread.
    void startWatching();
    // Starts the monitor of a folder that is not monitored, when the folder exists; tried at
    // most once a second, and logged only the first time it fails. Once it runs, the index
    // starts again: the folder changed unseen before. A monitor whose path names another
    // folder now is moved to it. Main thread.
    void keepMonitored();
    bool isMonitored() const;

    // The full index, on the indexing thread; does nothing before NextScanDate. The log
    // function is called on that thread; terminated is polled between entries.
    void refresh(const std::function<void(const QString&)>& log, const std::function<bool()>& terminated);

private:
    void HandleFolderChange(const QString& name);
    void HandleFolderGone();
    // The folder's path names another folder than the one watched: watched and indexed anew.
    void HandleFolderReplaced();
    // Any entry may be stale: the index starts again, and until it is done stamps are read
    // from the files.
    void dropIndex();
    // Stores an entry of the full index begun with that index generation, unless the index
    // was dropped since.
    void storeIndexed(const QString& fileName, const QString& stamp, quint64 generation);

    const QString m_folder;
    const QString m_path;
    const QString m_cachePath;
    const Clock m_clock;
    const TQuillLogFunction m_log;
    std::atomic<TQuillWatcherState> m_state{TQuillWatcherState::qdwRequiresIndexing};
    std::atomic<int> m_numFiles{0};
    mutable QMutex m_lock;
    QHash<QString, QString> m_entries;
    QDateTime m_nextScanDate;
    // Counts the drops of the index, so that a full index under way when the index is dropped
    // stores nothing more.
    quint64 m_indexGeneration = 0;
    // Main thread only from here on.
    std::unique_ptr<TFolderMon> m_monitor;
    QDateTime m_nextMonitorAttempt;
    // The folder went unwatched (or was never watched yet); its index may be older than it.
    bool m_unwatched = true;
    bool m_failureLogged = false;
};

class TQuillDirWatchList;

// Indexes the watch list's current watcher when it is due, one folder at a time, then lets the
// main thread choose the next watcher.
class TQuillDirIndexingThread : public QThread {
    Q_OBJECT
public:
    TQuillDirIndexingThread(TQuillDirWatchList& list, std::chrono::milliseconds round);

protected:
    void run() override;

private:
    TQuillDirWatchList& m_list;
    const std::chrono::milliseconds m_round;
};

// The watchers of the picture folders by folder (upper-case, trailing separator), with the
// indexing thread. The list itself is changed on its own (the main) thread only. As picture
// stamps it answers from the folder's index.
class TQuillDirWatchList : public QObject, public PictureStamps {
    Q_OBJECT
public:
    // Cache files go into the global settings folder. Log lines reach the log function on the
    // list's thread. The folder monitors use the notification calls.
    TQuillDirWatchList(QString globalSettingsDir, TQuillLogFunction log, TQuillDirWatcher::Clock clock = {},
                       std::chrono::milliseconds round = std::chrono::seconds(1),
                       FolderNotificationCalls notificationCalls = {});
    ~TQuillDirWatchList() override;

    // The watcher of the folder, created (with its cache file read and its monitor started) on
    // first use. A monitor that does not start is logged in red and tried again; the hourly
    // index still runs.
    TQuillDirWatcher& LoadWatcher(const QString& folder);
    TQuillDirWatcher* CurrentWatcher() const { return m_current; }
    int count() const { return static_cast<int>(m_watchers.size()); }
    // Chooses the watcher the indexing thread works on next: the first one in list order
    // that is due, else the current one. Watchers whose folder is not monitored try again.
    void ProcessQueue();

    // A watcher for the folder of every image profile of the table.
    void updateFileWatchers(const QDomElement& imageTable, const ImageDirectoryResolver& directories);

    // PictureStamps, through the folder's watcher.
    QString getChecksum(const QString& folder, const QString& fileName) override;
    void removeChecksum(const QString& folder, const QString& fileName) override;

private:
    friend class TQuillDirIndexingThread;
    void logFromIndexer(const QString& line);

    const QString m_globalSettingsDir;
    const TQuillLogFunction m_log;
    const TQuillDirWatcher::Clock m_clock;
    const FolderNotificationCalls m_notificationCalls;
    std::vector<std::unique_ptr<TQuillDirWatcher>> m_watchers;
    QHash<QString, TQuillDirWatcher*> m_byFolder;
    std::atomic<TQuillDirWatcher*> m_current{nullptr};
    std::unique_ptr<TQuillDirIndexingThread> m_indexer;
};

}  // namespace qmx

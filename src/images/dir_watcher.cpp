/*
 * Keeps date stamps of picture files in memory, one watcher per folder, so that a look-up seldom
 * has to touch the disk. On the main thread the list creates watchers, answers look-ups and picks
 * the current watcher; the indexing thread reads that choice, runs its full index when due, then
 * posts ProcessQueue back to have the next one picked. Monitor events remove single entries or
 * drop a whole index. Entries, scan date and index generation are shared by both threads under
 * m_lock, which is not recursive: code holding it must not call a method that takes it.
 */
#include "images/dir_watcher.h"

#include "common/xml_helpers.h"
#include "images/image_directory.h"
#include "images/image_profile.h"
#include "platform/ansi_codec.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QSaveFile>


namespace qmx {
namespace {

// A full index begun at 10:00 is due again at 11:00; a file change at 10:30 moves that to 11:30.
constexpr int kRescanSeconds = 3600;
// How often a folder that is not monitored is tried again.
constexpr int kMonitorRetrySeconds = 1;

}  // namespace

// --- TQuillDirWatcher ---

TQuillDirWatcher::TQuillDirWatcher(QString folder, QString cachePath, Clock clock, TQuillLogFunction log,
                                   const FolderNotificationCalls& notificationCalls)
    : m_folder(std::move(folder)),
      m_path(m_folder.toUpper()),
      m_cachePath(std::move(cachePath)),
      m_clock(std::move(clock)),
      m_log(std::move(log)),
      m_nextScanDate(m_clock())
{
    // Without a folder m_monitor stays null, which isMonitored and keepMonitored both test for.
    if (m_path.isEmpty())
        return;
    m_monitor = std::make_unique<TFolderMon>();
    m_monitor->setNotificationCalls(notificationCalls);
    m_monitor->setFolder(m_folder);
    m_monitor->setMonitorSubFolders(false);
    m_monitor->setMonitoredChanges(TChangeType::ctFileName | TChangeType::ctAttr | TChangeType::ctSize |
                                   TChangeType::ctLastWriteTime | TChangeType::ctCreationTime);
    m_monitor->setOnFolderChange([this](TFolderMon&, const TFolderItemInfo& item) { HandleFolderChange(item.Name); });
    // Lost changes name no file, so no single entry can be picked out and the whole index has to
    // go.
    m_monitor->setOnChangesLost([this](TFolderMon&) { dropIndex(); });
    m_monitor->setOnFolderGone([this](TFolderMon&) { HandleFolderGone(); });
}

TQuillDirWatcher::~TQuillDirWatcher() = default;

QDateTime TQuillDirWatcher::NextScanDate() const
{
    QMutexLocker locker(&m_lock);
    return m_nextScanDate;
}

void TQuillDirWatcher::setNextScanDate(const QDateTime& date)
{
    QMutexLocker locker(&m_lock);
    m_nextScanDate = date;
}

bool TQuillDirWatcher::isFresh() const
{
    return m_state != TQuillWatcherState::qdwRequiresIndexing && m_clock() < NextScanDate();
}

bool TQuillDirWatcher::isDue() const
{
    return m_clock() >= NextScanDate();
}

QString TQuillDirWatcher::getChecksum(const QString& fileName)
{
    // Full paths are not indexed: they may lie in any folder, unwatched.
    if (m_path.isEmpty())
        return fileDateStamp(fileName);
    // Comes before the look-up because it may drop the index, when the folder was replaced or is
    // watched again after a gap.
    keepMonitored();
    // Changes to a folder that is not monitored go unseen: only the file itself can say.
    if (!isMonitored())
        return fileDateStamp(m_folder + fileName);
    {
        // The lock must end with this block: refreshChecksum takes it again.
        QMutexLocker locker(&m_lock);
        const auto entry = m_entries.constFind(fileName.toUpper());
        if (entry != m_entries.constEnd())
            return *entry;
    }
    return refreshChecksum(fileName);
}

void TQuillDirWatcher::removeChecksum(const QString& fileName)
{
    QMutexLocker locker(&m_lock);
    m_entries.remove(fileName.toUpper());
}

void TQuillDirWatcher::updateChecksum(const QString& fileName, const QString& stamp)
{
    QMutexLocker locker(&m_lock);
    // Upper-casing here, in the look-up and in the removal makes Cat.png and CAT.PNG one entry.
    m_entries.insert(fileName.toUpper(), stamp);
}

QString TQuillDirWatcher::refreshChecksum(const QString& fileName)
{
    // The file is read before the lock is taken, so a slow disk does not hold up the other thread.
    const QString stamp = fileDateStamp(m_folder + fileName);
    updateChecksum(fileName, stamp);
    return stamp;
}

void TQuillDirWatcher::LoadCache()
{
    QFile file(m_cachePath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QStringList lines = fromAnsi(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QMutexLocker locker(&m_lock);
    for (const QString& line : lines) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // A line without a name is no entry; a cut-off last line is still one.
        if (equals > 0)
            m_entries.insert(line.left(equals), line.mid(equals + 1));
    }
}

bool TQuillDirWatcher::WriteCache() const
{
    if (m_path.isEmpty())
        return false;
    QByteArray content;
    {
        // Only the text is built under the lock; the disk is written after it is released. Sorting
        // gives the same index the same file content, whatever the hash order.
        QMutexLocker locker(&m_lock);
        QStringList names = m_entries.keys();
        names.sort();
        for (const QString& name : names)
            content += toAnsi(name + QLatin1Char('=') + m_entries.value(name)) + "\r\n";
    }
    QSaveFile file(m_cachePath);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
}

void TQuillDirWatcher::startWatching()
{
    // A folder that does not exist yet leaves m_unwatched set and its cache unread; keepMonitored
    // starts it with a fresh index once it appears.
    if (m_path.isEmpty() || !QFileInfo(m_folder).isDir())
        return;
    LoadCache();
    // What the cache holds stands until the first index, as after any restart.
    m_unwatched = false;
    // Has to follow the clearing of m_unwatched: with the flag still set, a successful start would
    // drop the entries just loaded.
    keepMonitored();
}

bool TQuillDirWatcher::isMonitored() const
{
    return m_monitor && m_monitor->IsActive();
}

void TQuillDirWatcher::keepMonitored()
{
    if (!m_monitor)
        return;
    // HandleFolderReplaced stops the monitor and clears the retry time, so the code below goes on
    // to start it on the folder the path names now.
    if (m_monitor->IsActive() && !m_monitor->WatchesFolderNamed())
        HandleFolderReplaced();
    if (m_monitor->IsActive())
        return;
    const QDateTime now = m_clock();
    if (m_nextMonitorAttempt.isValid() && now < m_nextMonitorAttempt)
        return;
    // Set before the folder is looked for, so a missing folder also costs one check a second,
    // however many look-ups arrive.
    m_nextMonitorAttempt = now.addSecs(kMonitorRetrySeconds);
    if (!QFileInfo(m_folder).isDir())
        return;
    try {
        m_monitor->Activate();
    } catch (const EFolderMonError& e) {
        // Remembered so that the next successful start drops the index: changes made until then go
        // unseen.
        m_unwatched = true;
        if (!m_failureLogged)
            m_log(QStringLiteral("ERROR: Changes to the pictures in %1 are not monitored : %2").arg(m_folder, e.message()),
                  LogColor::Red);
        m_failureLogged = true;
        return;
    }
    // Skipped on a first start and after a replaced folder, where the flag was cleared beforehand.
    if (m_unwatched) {
        dropIndex();
        m_log(QStringLiteral("Changes to the pictures in %1 are monitored from now on, and the folder is indexed anew")
                  .arg(m_folder),
              LogColor::Blue);
    }
    m_unwatched = false;
    m_failureLogged = false;
}

void TQuillDirWatcher::HandleFolderChange(const QString& name)
{
    // Removing the entry is enough to keep look-ups right, since the next one reads the file
    // again; the full index can therefore wait another hour.
    removeChecksum(name);
    setNextScanDate(m_clock().addSecs(kRescanSeconds));
}

void TQuillDirWatcher::HandleFolderGone()
{
    // Set before keepMonitored below, so that a folder found again at once is taken as new and
    // indexed from the start.
    m_unwatched = true;
    dropIndex();
    m_log(QStringLiteral("The picture folder %1 was removed or renamed: its index is dropped, and its pictures are read "
                         "from the files until the folder is there again")
              .arg(m_folder),
          LogColor::Blue);
    // A folder made again at once is watched at once.
    m_nextMonitorAttempt = QDateTime();
    keepMonitored();
}

void TQuillDirWatcher::HandleFolderReplaced()
{
    m_monitor->Deactivate();
    // The path may name nothing at all by now; that case is handled and logged as a removed
    // folder.
    if (!QFileInfo(m_folder).isDir()) {
        HandleFolderGone();
        return;
    }
    dropIndex();
    m_log(QStringLiteral("The picture folder %1 is another folder now (a folder above it was renamed, or a link to it "
                         "points elsewhere): it is watched and indexed anew")
              .arg(m_folder),
          LogColor::Blue);
    // This line says it all; the monitor starts on the new folder at once.
    m_unwatched = false;
    m_nextMonitorAttempt = QDateTime();
}

void TQuillDirWatcher::dropIndex()
{
    QMutexLocker locker(&m_lock);
    m_entries.clear();
    // A full index begun under generation 4 finds 5 here afterwards, and storeIndexed discards its
    // remaining entries.
    ++m_indexGeneration;
    m_state = TQuillWatcherState::qdwRequiresIndexing;
    // Due at once, unlike after a single file change. Assigned directly because setNextScanDate
    // would wait for the lock already held.
    m_nextScanDate = m_clock();
}

void TQuillDirWatcher::storeIndexed(const QString& fileName, const QString& stamp, quint64 generation)
{
    // Comparing and inserting under one lock leaves no gap in which a drop could let an old stamp
    // in.
    QMutexLocker locker(&m_lock);
    if (generation == m_indexGeneration)
        m_entries.insert(fileName.toUpper(), stamp);
}

void TQuillDirWatcher::refresh(const std::function<void(const QString&)>& log, const std::function<bool()>& terminated)
{
    if (m_clock() < NextScanDate())
        return;
    log(QStringLiteral("Indexing ") + m_path);
    m_numFiles = 0;
    quint64 generation = 0;
    {
        QMutexLocker locker(&m_lock);
        // Set at the start, not the end, so that a date changed during the run survives: an index
        // dropped at 10:05 stays due at 10:05. The generation is read under the same lock to
        // match.
        m_nextScanDate = m_clock().addSecs(kRescanSeconds);
        generation = m_indexGeneration;
    }
    if (m_path.isEmpty()) {
        m_state = TQuillWatcherState::qdwActive;
        QMutexLocker locker(&m_lock);
        m_entries.clear();
        return;
    }
    m_state = TQuillWatcherState::qdwIndexing;
    int count = 0;
    // Lists the folder's own level only; subfolders are counted and stored by name but not
    // entered.
    QDirIterator entries(m_folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (entries.hasNext() && !terminated()) {
        entries.next();
        ++count;
        // With 120 entries NumFiles shows 50, then 100, and the exact 120 after the loop.
        if (count % 50 == 0)
            m_numFiles = count;
        if (count % 10000 == 0)
            log(QStringLiteral("%1 files cached").arg(count));
        // The lock is taken anew for each entry, so look-ups on the main thread get through during
        // a long index.
        storeIndexed(entries.fileName(), dosDateTimeStamp(entries.fileInfo().lastModified()), generation);
    }
    {
        // An index dropped meanwhile is due again; this one does not stand for it.
        QMutexLocker locker(&m_lock);
        if (generation == m_indexGeneration)
            m_state = TQuillWatcherState::qdwActive;
    }
    m_numFiles = count;
    WriteCache();
    const QString next = regionalDateTimeText(NextScanDate().toLocalTime());
    log(QStringLiteral("Directory Index of %1 completed with %2 files. State is %3 timestamp is %4")
            .arg(m_path)
            .arg(count)
            .arg(static_cast<int>(m_state.load()))
            .arg(next));
    log(QStringLiteral("Cache Refresh scheduled for ") + next);
}

// --- TQuillDirIndexingThread ---

TQuillDirIndexingThread::TQuillDirIndexingThread(TQuillDirWatchList& list, std::chrono::milliseconds round)
    : m_list(list), m_round(round)
{
}

void TQuillDirIndexingThread::run()
{
    const auto log = [this](const QString& line) { m_list.logFromIndexer(line); };
    const auto terminated = [this] { return isInterruptionRequested(); };
    while (!isInterruptionRequested()) {
        // In slices, so the program's end does not wait for a whole round.
        for (auto slept = std::chrono::milliseconds(0); slept < m_round && !isInterruptionRequested();
             slept += std::chrono::milliseconds(20))
            QThread::msleep(20);
        // Read once into a local, so the check and the index below work on the same watcher even
        // if the main thread picks another meanwhile.
        TQuillDirWatcher* watcher = m_list.m_current;
        if (!watcher || isInterruptionRequested())
            continue;
        try {
            // A folder that changed before its first index is not fresh either, but refresh
            // returns at once until its date comes.
            if (!watcher->isFresh())
                watcher->refresh(log, terminated);
        } catch (const std::exception&) {
            // Ends this round without a ProcessQueue call; the next round starts from m_current
            // again.
            continue;
        }
        // Queued with the list as context, so it runs on the list's thread and is discarded if the
        // list is destroyed first.
        if (!isInterruptionRequested())
            QMetaObject::invokeMethod(&m_list, [list = &m_list] { list->ProcessQueue(); }, Qt::QueuedConnection);
    }
}

// --- TQuillDirWatchList ---

TQuillDirWatchList::TQuillDirWatchList(QString globalSettingsDir, TQuillLogFunction log, TQuillDirWatcher::Clock clock,
                                       std::chrono::milliseconds round, FolderNotificationCalls notificationCalls)
    : m_globalSettingsDir(std::move(globalSettingsDir)),
      m_log(std::move(log)),
      m_clock(clock ? std::move(clock) : TQuillDirWatcher::Clock([] { return QDateTime::currentDateTimeUtc(); })),
      m_notificationCalls(std::move(notificationCalls)),
      m_indexer(std::make_unique<TQuillDirIndexingThread>(*this, round))
{
    // Started once all members exist. Until a first watcher is chosen, the thread finds m_current
    // null and only sleeps.
    m_indexer->start(QThread::LowPriority);
}

TQuillDirWatchList::~TQuillDirWatchList()
{
    m_current = nullptr;
    m_indexer->requestInterruption();
    // The thread uses the list and its watchers, so it has to end before any member is destroyed.
    // A running index stops at its next entry.
    m_indexer->wait();
}

TQuillDirWatcher& TQuillDirWatchList::LoadWatcher(const QString& folder)
{
    // Spellings of a folder that give the same key share one watcher and one cache file, whose
    // name is derived from the key.
    const QString key = pictureFolderKey(folder);
    if (TQuillDirWatcher* existing = m_byFolder.value(key))
        return *existing;
    const QString real = key.isEmpty() ? QString() : withTrailingSeparator(trimBlanks(folder));
    auto watcher = std::make_unique<TQuillDirWatcher>(
        real, m_globalSettingsDir + QStringLiteral("images_") + MD5Checksum(key) + QStringLiteral(".cache"), m_clock,
        m_log, m_notificationCalls);
    // Done before the watcher enters the list, while the indexing thread cannot reach it yet.
    watcher->startWatching();
    TQuillDirWatcher& added = *watcher;
    m_byFolder.insert(key, watcher.get());
    // The vector owns the watchers, and the hash holds plain pointers. Growth moves only the
    // unique_ptrs, so returned references and m_current stay valid.
    m_watchers.push_back(std::move(watcher));
    // The thread posts ProcessQueue only after a round with a current watcher, so the first one
    // must be chosen here or indexing would never begin.
    if (m_watchers.size() == 1)
        ProcessQueue();
    return added;
}

void TQuillDirWatchList::ProcessQueue()
{
    try {
        if (m_watchers.empty())
            return;
        for (const auto& watcher : m_watchers)
            watcher->keepMonitored();
        if (!m_current) {
            m_current = m_watchers.front().get();
            return;
        }
        // A folder whose index waits (it changed before its first one) holds back no other.
        for (auto it = m_watchers.rbegin(); it != m_watchers.rend(); ++it) {
            // Going backwards, the last assignment wins: with the second and third watcher due,
            // the second one stays. With none due, m_current is unchanged.
            if ((*it)->isDue())
                m_current = it->get();
        }
    } catch (const std::exception& e) {
        m_log(QStringLiteral("ERROR: ProcessQueue hit exception: ") + QString::fromUtf8(e.what()), LogColor::Red);
    }
}

void TQuillDirWatchList::updateFileWatchers(const QDomElement& imageTable, const ImageDirectoryResolver& directories)
{
    // Profiles with the same folder share its watcher; folders no longer in the table keep theirs.
    for (const QDomElement& profile : imageProfileElements(imageTable))
        LoadWatcher(directories.GetImageDirByProfileElement(profile));
}

QString TQuillDirWatchList::getChecksum(const QString& folder, const QString& fileName)
{
    // A look-up in a new folder creates its watcher, so this too belongs on the list's thread.
    return LoadWatcher(folder).getChecksum(fileName);
}

void TQuillDirWatchList::removeChecksum(const QString& folder, const QString& fileName)
{
    LoadWatcher(folder).removeChecksum(fileName);
}

void TQuillDirWatchList::logFromIndexer(const QString& line)
{
    // The line is captured by value because the indexer's string may be gone when the call runs.
    QMetaObject::invokeMethod(this, [this, line] { m_log(line, LogColor::Green); }, Qt::QueuedConnection);
}

}  // namespace qmx

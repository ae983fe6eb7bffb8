#include "platform/folder_watch.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QMetaObject>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace qmx {

EFolderMonError::EFolderMonError(const QString& message, std::source_location where)
    : QmxException(QStringLiteral("EFolderMonError"), message, where)
{
}

namespace {

constexpr uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr size_t kBufferSize = 32768;
// What ends the watch of the monitored folder itself. A renamed folder keeps its watch, but
// the path the monitor was asked for names another folder, or none, from then on.
constexpr uint32_t kFolderGoneEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

uint32_t inotifyMask(TChangeTypes changes, bool subFolders)
{
    uint32_t mask = 0;
    if (changes & (TChangeType::ctFileName | TChangeType::ctDirName))
        mask |= kNameEvents;
    if (changes & (TChangeType::ctAttr | TChangeType::ctSecurityAttr))
        mask |= IN_ATTRIB;
    if (changes & TChangeType::ctSize)
        mask |= IN_MODIFY;
    if (changes & TChangeType::ctLastWriteTime)
        mask |= IN_MODIFY | IN_CLOSE_WRITE;
    if (changes & TChangeType::ctLastAccessTime)
        mask |= IN_ACCESS;
    if (changes & TChangeType::ctCreationTime)
        mask |= IN_CREATE;
    // New subfolders must be seen to be watched in turn.
    if (subFolders)
        mask |= IN_CREATE | IN_MOVED_TO;
    return mask | IN_ONLYDIR;
}

// Whether the changes asked for include this event; a subfolder's own name change counts only
// with ctDirName, a file's with ctFileName (or, for its creation, ctCreationTime).
bool wanted(const inotify_event& event, TChangeTypes changes)
{
    if (!(event.mask & kNameEvents))
        return true;
    if (event.mask & IN_ISDIR)
        return changes.testFlag(TChangeType::ctDirName);
    return changes.testFlag(TChangeType::ctFileName) ||
           ((event.mask & IN_CREATE) && changes.testFlag(TChangeType::ctCreationTime));
}

TFolderAction actionOf(uint32_t mask)
{
    if (mask & IN_CREATE)
        return TFolderAction::faNew;
    if (mask & IN_DELETE)
        return TFolderAction::faRemoved;
    if (mask & IN_MOVED_FROM)
        return TFolderAction::faRenamedOld;
    if (mask & IN_MOVED_TO)
        return TFolderAction::faRenamedNew;
    return TFolderAction::faModified;
}

// The folder a path names, as the file system knows it; nothing when it names none.
struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FolderIdentity&) const = default;
};

std::optional<FolderIdentity> identityOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return FolderIdentity{info.st_dev, info.st_ino};
}

// The reason the system gave for the failed call; its text for a full watch table says
// nothing of watches.
EFolderMonError refusal(const char* call)
{
    const QString reason =
        errno == ENOSPC ? QStringLiteral("the system's limit of watched folders is reached (fs.inotify.max_user_watches)")
                        : QString::fromLocal8Bit(std::strerror(errno));
    return EFolderMonError(QStringLiteral("%1 : %2").arg(QLatin1String(call), reason));
}

}  // namespace

// Reads the folder's change notifications on a thread of its own until it is stopped or the
// folder goes away, and posts each change to the monitor's thread.
class TFolderMonWorker {
public:
    TFolderMonWorker(TFolderMon& monitor, quint64 generation)
        : m_monitor(monitor),
          m_generation(generation),
          m_changes(monitor.MonitoredChanges()),
          m_subFolders(monitor.MonitorSubFolders()),
          m_mask(inotifyMask(m_changes, m_subFolders)),
          m_calls(monitor.m_calls)
    {
        m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_inotify < 0)
            throw refusal("inotify_init1");
        m_stop = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (m_stop < 0) {
            const EFolderMonError error = refusal("eventfd");
            closeHandles();
            throw error;
        }
        const QString root = QDir::cleanPath(monitor.Folder());
        // Before the watch: a folder put in its place meanwhile then shows as another one.
        m_identity = identityOf(root);
        if (!addWatch(root, QString(), IN_DELETE_SELF | IN_MOVE_SELF)) {
            const EFolderMonError error = refusal("inotify_add_watch");
            closeHandles();
            throw error;
        }
        m_rootWatch = m_prefixes.begin().key();
        if (m_subFolders)
            watchSubFolders(root, QString());
        m_thread = std::thread([this] { run(); });
    }

    // Whether the path names the folder the watch was added for.
    bool watchesFolderAt(const QString& path) const
    {
        return m_identity && identityOf(path) == m_identity;
    }

    ~TFolderMonWorker()
    {
        const uint64_t one = 1;
        if (::write(m_stop, &one, sizeof one) < 0) {
            // The eventfd cannot be full; the thread ends at the latest with the folder.
        }
        m_thread.join();
        closeHandles();
    }

private:
    bool addWatch(const QString& path, const QString& prefix, uint32_t extraEvents = 0)
    {
        const QByteArray name = QFile::encodeName(path);
        const uint32_t mask = m_mask | extraEvents;
        const int wd = m_calls.addWatch ? m_calls.addWatch(m_inotify, name.constData(), mask)
                                        : inotify_add_watch(m_inotify, name.constData(), mask);
        if (wd < 0)
            return false;
        m_prefixes.insert(wd, prefix);
        return true;
    }

    void watchSubFolders(const QString& path, const QString& prefix)
    {
        QDirIterator it(path, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        const QDir base(path);
        while (it.hasNext()) {
            const QString folder = it.next();
            if (!QFileInfo(folder).isSymLink())
                addWatch(folder, prefix + base.relativeFilePath(folder) + QLatin1Char('/'));
        }
    }

    void run()
    {
        alignas(inotify_event) char buffer[kBufferSize];
        pollfd fds[2] = {{m_inotify, POLLIN, 0}, {m_stop, POLLIN, 0}};
        while (true) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents)
                return;
            const ssize_t length = m_calls.read ? static_cast<ssize_t>(m_calls.read(m_inotify, buffer, sizeof buffer))
                                                : ::read(m_inotify, buffer, sizeof buffer);
            if (length < 0) {
                if (errno == EAGAIN || errno == EINTR)
                    continue;
                return;
            }
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (!handle(*event))
                    return;
            }
        }
    }

    // False when the folder itself is gone.
    bool handle(const inotify_event& event)
    {
        TFolderMon* monitor = &m_monitor;
        const quint64 generation = m_generation;
        if (event.wd == m_rootWatch && (event.mask & kFolderGoneEvents)) {
            QMetaObject::invokeMethod(
                monitor, [monitor, generation] { monitor->deliverFolderGone(generation); }, Qt::QueuedConnection);
            return false;
        }
        if (event.mask & IN_IGNORED) {
            m_prefixes.remove(event.wd);
            return true;
        }
        // The system dropped changes it can no longer name; the reading goes on.
        if (event.mask & IN_Q_OVERFLOW) {
            QMetaObject::invokeMethod(
                monitor, [monitor, generation] { monitor->deliverChangesLost(generation); }, Qt::QueuedConnection);
            return true;
        }
        if (event.len == 0)
            return true;
        const QString prefix = m_prefixes.value(event.wd);
        const QString name = prefix + QFile::decodeName(event.name);
        if (m_subFolders && (event.mask & IN_ISDIR) && (event.mask & (IN_CREATE | IN_MOVED_TO))) {
            const QString path = QDir(m_monitor.Folder()).filePath(name);
            if (addWatch(path, name + QLatin1Char('/')))
                watchSubFolders(path, name + QLatin1Char('/'));
        }
        if (!wanted(event, m_changes))
            return true;
        const TFolderItemInfo item{name, actionOf(event.mask)};
        QMetaObject::invokeMethod(
            monitor, [monitor, generation, item] { monitor->deliver(generation, item); }, Qt::QueuedConnection);
        return true;
    }

    void closeHandles()
    {
        if (m_inotify >= 0)
            ::close(m_inotify);
        if (m_stop >= 0)
            ::close(m_stop);
        m_inotify = m_stop = -1;
    }

    TFolderMon& m_monitor;
    const quint64 m_generation;
    const TChangeTypes m_changes;
    const bool m_subFolders;
    const uint32_t m_mask;
    const FolderNotificationCalls m_calls;
    int m_inotify = -1;
    int m_stop = -1;
    int m_rootWatch = -1;
    std::optional<FolderIdentity> m_identity;
    // Watch descriptor to the watched folder's path relative to the monitored one, with a
    // trailing separator ("" for the monitored folder). Used by the worker thread only, once
    // it runs.
    QHash<int, QString> m_prefixes;
    std::thread m_thread;
};

TFolderMon::TFolderMon(QObject* parent) : QObject(parent) {}

TFolderMon::~TFolderMon()
{
    Deactivate();
}

void TFolderMon::setFolder(const QString& folder)
{
    if (IsActive() && folder.compare(m_folder, Qt::CaseInsensitive) != 0)
        throw EFolderMonError(
            QStringLiteral("Currently still actively monitoring a folder. Please deactivate before changing monitored folder."));
    m_folder = folder;
}

void TFolderMon::setMonitoredChanges(TChangeTypes changes)
{
    if (IsActive())
        throw EFolderMonError(QStringLiteral("The monitor must be deactivated before changing the monitored event(s)"));
    m_changes = changes;
}

void TFolderMon::setMonitorSubFolders(bool subFolders)
{
    if (IsActive())
        throw EFolderMonError(QStringLiteral("Please deactivate the monitor first"));
    m_subFolders = subFolders;
}

void TFolderMon::Activate()
{
    if (IsActive())
        return;
    if (!m_changes)
        throw EFolderMonError(QStringLiteral("Please specify event(s) to be monitored"));
    if (m_folder.isEmpty() || !QFileInfo(m_folder).isDir())
        throw EFolderMonError(QStringLiteral("Please supply valid/existing folder"));
    m_worker = std::make_unique<TFolderMonWorker>(*this, ++m_generation);
}

bool TFolderMon::WatchesFolderNamed() const
{
    return m_worker && m_worker->watchesFolderAt(QDir::cleanPath(m_folder));
}

void TFolderMon::Deactivate()
{
    m_worker.reset();
}

void TFolderMon::deliver(quint64 generation, const TFolderItemInfo& item)
{
    if (IsActive() && generation == m_generation && m_onFolderChange)
        m_onFolderChange(*this, item);
}

void TFolderMon::deliverChangesLost(quint64 generation)
{
    if (IsActive() && generation == m_generation && m_onChangesLost)
        m_onChangesLost(*this);
}

void TFolderMon::deliverFolderGone(quint64 generation)
{
    if (!IsActive() || generation != m_generation)
        return;
    // The worker has ended its reading; the handler may start a new one.
    Deactivate();
    if (m_onFolderGone)
        m_onFolderGone(*this);
}

}  // namespace qmx

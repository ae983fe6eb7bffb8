#include "platform/folder_watch.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace qmx {
namespace {

struct Seen {
    QString name;
    TFolderAction action;
    bool operator==(const Seen&) const = default;
};

class FolderMonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        monitor.setFolder(dir.path());
        monitor.setOnFolderChange([this](TFolderMon& from, const TFolderItemInfo& item) {
            EXPECT_EQ(&from, &monitor);
            seen.push_back({item.Name, item.Action});
        });
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    void write(const QString& name, const QByteArray& content)
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        file.write(content);
    }
    // Handles events until the change arrives or five seconds have passed.
    bool waitFor(const Seen& wanted)
    {
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (std::find(seen.begin(), seen.end(), wanted) != seen.end())
                return true;
        }
        return false;
    }
    void settle()
    {
        QDeadlineTimer deadline(300);
        while (!deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    QTemporaryDir dir;
    TFolderMon monitor;
    std::vector<Seen> seen;
};

TEST_F(FolderMonTest, ReportsNewChangedRenamedAndRemovedFilesOnItsOwnThread)
{
    monitor.setMonitoredChanges(TChangeType::ctFileName | TChangeType::ctSize | TChangeType::ctLastWriteTime);
    monitor.Activate();
    ASSERT_TRUE(monitor.IsActive());

    write(QStringLiteral("a.jpg"), "1");
    EXPECT_TRUE(waitFor({QStringLiteral("a.jpg"), TFolderAction::faNew}));
    write(QStringLiteral("a.jpg"), "2");
    EXPECT_TRUE(waitFor({QStringLiteral("a.jpg"), TFolderAction::faModified}));
    ASSERT_TRUE(QFile::rename(path(QStringLiteral("a.jpg")), path(QStringLiteral("b.jpg"))));
    EXPECT_TRUE(waitFor({QStringLiteral("a.jpg"), TFolderAction::faRenamedOld}));
    EXPECT_TRUE(waitFor({QStringLiteral("b.jpg"), TFolderAction::faRenamedNew}));
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("b.jpg"))));
    EXPECT_TRUE(waitFor({QStringLiteral("b.jpg"), TFolderAction::faRemoved}));
}

TEST_F(FolderMonTest, WatchesSubfoldersOnlyWhenAskedIncludingNewOnes)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("old")));
    monitor.setMonitoredChanges(TChangeType::ctFileName);
    monitor.Activate();
    write(QStringLiteral("old/x.jpg"), "1");
    write(QStringLiteral("top.jpg"), "1");
    EXPECT_TRUE(waitFor({QStringLiteral("top.jpg"), TFolderAction::faNew}));
    settle();
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const Seen& s) { return s.name.contains('x'); }), 0);
    monitor.Deactivate();

    monitor.setMonitorSubFolders(true);
    monitor.Activate();
    write(QStringLiteral("old/y.jpg"), "1");
    EXPECT_TRUE(waitFor({QStringLiteral("old/y.jpg"), TFolderAction::faNew}));
    // A folder made afterwards is watched once its creation has been read: files written
    // before that cannot be seen, so one is written every 100 ms until one is.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("new")));
    const auto seenInNew = [this] {
        return std::any_of(seen.begin(), seen.end(), [](const Seen& s) { return s.name.startsWith("new/z"); });
    };
    QDeadlineTimer deadline(5000);
    for (int i = 0; !seenInNew() && !deadline.hasExpired(); ++i) {
        write(QStringLiteral("new/z%1.jpg").arg(i), "1");
        QDeadlineTimer step(100);
        while (!step.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_TRUE(seenInNew());
}

TEST_F(FolderMonTest, DeliversNothingAfterDeactivateAndCanBeActivatedAgain)
{
    monitor.setMonitoredChanges(TChangeType::ctFileName);
    monitor.Activate();
    write(QStringLiteral("queued.jpg"), "1");
    QThread::msleep(200);  // the change is read and queued, not yet handled
    monitor.Deactivate();
    EXPECT_FALSE(monitor.IsActive());
    settle();
    EXPECT_TRUE(seen.empty());

    monitor.Activate();
    write(QStringLiteral("later.jpg"), "1");
    EXPECT_TRUE(waitFor({QStringLiteral("later.jpg"), TFolderAction::faNew}));
}

TEST_F(FolderMonTest, RefusesABadConfigurationWithItsMessage)
{
    const auto message = [](const std::function<void()>& action) {
        try {
            action();
        } catch (const EFolderMonError& e) {
            return e.message();
        }
        return QString();
    };
    EXPECT_EQ(message([&] { monitor.Activate(); }), QStringLiteral("Please specify event(s) to be monitored"));
    monitor.setMonitoredChanges(TChangeType::ctFileName);
    monitor.setFolder(dir.filePath(QStringLiteral("missing")));
    EXPECT_EQ(message([&] { monitor.Activate(); }), QStringLiteral("Please supply valid/existing folder"));
    EXPECT_FALSE(monitor.IsActive());

    monitor.setFolder(dir.path());
    monitor.Activate();
    monitor.Activate();  // nothing while active
    EXPECT_EQ(message([&] { monitor.setFolder(QDir::tempPath()); }),
              QStringLiteral("Currently still actively monitoring a folder. Please deactivate before changing monitored folder."));
    EXPECT_EQ(message([&] { monitor.setFolder(dir.path().toUpper()); }), QString());
    EXPECT_EQ(message([&] { monitor.setMonitoredChanges(TChangeType::ctSize); }),
              QStringLiteral("The monitor must be deactivated before changing the monitored event(s)"));
    EXPECT_EQ(message([&] { monitor.setMonitorSubFolders(true); }), QStringLiteral("Please deactivate the monitor first"));
    EXPECT_TRUE(monitor.IsActive());
}

TEST_F(FolderMonTest, ReportsChangesTheSystemLostAndReadsOn)
{
    int lost = 0;
    monitor.setOnChangesLost([&](TFolderMon& from) {
        EXPECT_EQ(&from, &monitor);
        ++lost;
    });
    // The first read hands over the system's overflow record in place of what it read.
    FolderNotificationCalls calls;
    bool overflowed = false;
    calls.read = [&overflowed](int handle, char* buffer, qint64 size) -> qint64 {
        const ssize_t length = ::read(handle, buffer, static_cast<size_t>(size));
        if (overflowed || length <= 0)
            return length;
        overflowed = true;
        const inotify_event overflow{-1, IN_Q_OVERFLOW, 0, 0};
        std::memcpy(buffer, &overflow, sizeof overflow);
        return sizeof overflow;
    };
    monitor.setNotificationCalls(calls);
    monitor.setMonitoredChanges(TChangeType::ctFileName);
    monitor.Activate();
    write(QStringLiteral("first.jpg"), "1");
    QDeadlineTimer deadline(5000);
    while (lost == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(lost, 1);
    write(QStringLiteral("second.jpg"), "2");
    EXPECT_TRUE(waitFor({QStringLiteral("second.jpg"), TFolderAction::faNew}));
    EXPECT_EQ(lost, 1);
    // The stand-in's state ends with the test.
    monitor.Deactivate();
}

TEST_F(FolderMonTest, AWatchTheSystemRefusesGivesItsReason)
{
    FolderNotificationCalls calls;
    calls.addWatch = [](int, const char*, quint32) {
        errno = EACCES;
        return -1;
    };
    monitor.setNotificationCalls(calls);
    monitor.setMonitoredChanges(TChangeType::ctFileName);
    try {
        monitor.Activate();
        ADD_FAILURE() << "the refused watch started";
    } catch (const EFolderMonError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("inotify_add_watch : ") + QString::fromLocal8Bit(std::strerror(EACCES)));
    }
    EXPECT_FALSE(monitor.IsActive());
}

TEST(FolderMonFilter, TheChangeKindsAreTheNotificationFilterBits)
{
    const TChangeTypes watcherChanges = TChangeType::ctFileName | TChangeType::ctAttr | TChangeType::ctSize |
                                        TChangeType::ctLastWriteTime | TChangeType::ctCreationTime;
    EXPECT_EQ(watcherChanges.toInt(), 0x5D);
    EXPECT_EQ(TChangeTypes(TChangeType::ctSecurityAttr).toInt(), 0x100);
}

// The folder itself goes away: removed, or renamed (the watch would follow it to its new name).
struct FolderGoneCase {
    const char* name;
    std::function<bool(const QString& folder)> makeGone;
};

void PrintTo(const FolderGoneCase& c, std::ostream* os)
{
    *os << c.name;
}

class FolderMonGone : public ::testing::TestWithParam<FolderGoneCase> {};

TEST_P(FolderMonGone, StopsAndSaysSoAndWatchesTheFolderMadeAgain)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("pictures"));
    ASSERT_TRUE(QDir().mkpath(folder));
    TFolderMon monitor;
    monitor.setFolder(folder);
    monitor.setMonitoredChanges(TChangeType::ctFileName);
    int gone = 0;
    bool activeWhenTold = true;
    monitor.setOnFolderGone([&](TFolderMon& from) {
        EXPECT_EQ(&from, &monitor);
        ++gone;
        activeWhenTold = from.IsActive();
    });
    QStringList seen;
    monitor.setOnFolderChange([&](TFolderMon&, const TFolderItemInfo& item) { seen.append(item.Name); });
    monitor.Activate();

    ASSERT_TRUE(GetParam().makeGone(folder));
    QDeadlineTimer deadline(5000);
    while (gone == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(gone, 1);
    EXPECT_FALSE(activeWhenTold);
    EXPECT_FALSE(monitor.IsActive());

    ASSERT_TRUE(QDir().mkpath(folder));
    monitor.Activate();
    QFile file(QDir(folder).filePath(QStringLiteral("new.jpg")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QDeadlineTimer again(5000);
    while (!seen.contains(QStringLiteral("new.jpg")) && !again.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(seen.contains(QStringLiteral("new.jpg")));
    EXPECT_EQ(gone, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolderMonGone,
    ::testing::Values(FolderGoneCase{"Removed", [](const QString& folder) { return QDir(folder).removeRecursively(); }},
                      FolderGoneCase{"Renamed",
                                     [](const QString& folder) {
                                         return QDir().rename(folder, folder + QStringLiteral(".old"));
                                     }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qmx

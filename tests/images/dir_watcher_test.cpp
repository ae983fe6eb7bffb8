/*
 * Runs picture-folder watchers against real temporary folders, the system's change notices and a
 * live event queue. A watch list hands out the watcher of a folder, which answers a file name with
 * a date stamp, from its index or from the file itself. Timed rounds index a folder that is due
 * and store the result in a cache file, while a monitor drops entries whose files changed. Log
 * lines and changes come in through the event queue, so the tests wait by handling events until a
 * condition holds. A short round lets indexing happen; a round of one hour keeps it out of the
 * way.
 */
#include "images/dir_watcher.h"

#include "images/image_directory.h"
#include "picture_folder_fixture.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <sys/inotify.h>
#include <unistd.h>

namespace qmx {
namespace {

using namespace std::chrono_literals;

// Sets the file's last-write time, local time of the test's zone.
void setLastWrite(const QString& path, const QDateTime& local)
{
    // Opened for reading and writing because setFileTime needs an open file and write-only mode
    // would empty it.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(local, QFileDevice::FileModificationTime));
}

void touch(const QString& path, const QByteArray& content = "x")
{
    // Write-only mode empties an existing file, so this either creates the file or replaces its
    // content.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Handles events until the condition holds or the time (five seconds unless told) has passed.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds wait = 5s)
{
    // Each pass handles events for at most 20 ms, so the condition and the deadline are looked at
    // again even while events keep coming. The condition is evaluated once more at the end and may
    // thus run several times; one caller makes use of that to repeat a look-up.
    QDeadlineTimer deadline(wait);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

TEST(MD5Checksum, IsTheDigestOfTheAsciiText)
{
    EXPECT_EQ(MD5Checksum(QString()), QStringLiteral("D41D8CD98F00B204E9800998ECF8427E"));
    EXPECT_EQ(MD5Checksum(QStringLiteral("abc")), QStringLiteral("900150983CD24FB0D6963F7D28E17F72"));
    EXPECT_EQ(MD5Checksum(QStringLiteral("caf\u00E9\u20AC")), MD5Checksum(QStringLiteral("caf??")));
}

class FileDateStampTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_oldTz = qgetenv("TZ");
        // The stamps are built from local time, so the expected numbers hold for one zone only.
        // The C library takes over a changed TZ when tzset is called.
        qputenv("TZ", "Europe/London");
        tzset();
    }
    void TearDown() override
    {
        qputenv("TZ", m_oldTz);
        tzset();
    }
    QTemporaryDir dir;
    QByteArray m_oldTz;
};

TEST_F(FileDateStampTest, IsTheLocalDosDateTimeOrSaysWhyNot)
{
    const QString file = dir.filePath(QStringLiteral("a.jpg"));
    touch(file);
    // 2024-05-06 07:08:10 local (summer time), and a date whose stamp is negative.
    setLastWrite(file, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 10)));
    // The upper 16 bits hold the years since 1980, the month and the day, the lower 16 the hour,
    // minute and half the seconds: 44*512 + 5*32 + 6 = 22694 and 7*2048 + 8*32 + 5 = 14597, and
    // 22694*65536 + 14597 = 1487288581.
    EXPECT_EQ(fileDateStamp(file), QStringLiteral("1487288581"));
    // From 2044 on the year reaches the top bit, and the signed 32-bit number turns negative. The
    // odd second is lost: 59 is stored as 29, so times within the same two seconds share a stamp.
    setLastWrite(file, QDateTime(QDate(2050, 1, 1), QTime(13, 30, 59)));
    EXPECT_EQ(fileDateStamp(file), QStringLiteral("-1943966755"));

    // A missing file and a path that leads through a regular file both count as no file and give
    // -1. A name too long for the system is a different failure and gives N/A.
    EXPECT_EQ(fileDateStamp(dir.filePath(QStringLiteral("missing.jpg"))), QStringLiteral("-1"));
    EXPECT_EQ(fileDateStamp(file + QStringLiteral("/below-a-file.jpg")), QStringLiteral("-1"));
    EXPECT_EQ(fileDateStamp(dir.filePath(QString(5000, QLatin1Char('n')))), QStringLiteral("N/A"));
}

// Supplies two folders, one for the cache files and one with three pictures, plus what a list
// needs to resolve and report. Both paths end in a slash, which the expected log texts and cache
// names rely on. File names of mixed case make the upper-casing in the index visible.
class DirWatchListTest : public test::PictureFolderTest {
protected:
    void SetUp() override
    {
        test::PictureFolderTest::SetUp();
        global = path(QStringLiteral("Qmx Sync")) + QLatin1Char('/');
        pictures = path(QStringLiteral("Pictures")) + QLatin1Char('/');
        QDir().mkpath(global);
        QDir().mkpath(pictures);
        for (const char* name : {"a.jpg", "B.jpg", "c.png"})
            touch(pictures + QString::fromLatin1(name));
    }
    // The round is the time between two looks for a folder to index. The calls let a test put its
    // own functions in place of the monitor's system calls. The list writes into this fixture's
    // log, so it must not outlive the fixture; the tests hold it in a local variable.
    std::unique_ptr<TQuillDirWatchList> makeList(std::chrono::milliseconds round = 20ms,
                                                 FolderNotificationCalls calls = {})
    {
        return std::make_unique<TQuillDirWatchList>(
            global, [this](const QString& line, quint32 color) { log.append({line, color}); }, TQuillDirWatcher::Clock{},
            round, std::move(calls));
    }
    // The name comes from the digest of the folder in upper case, so spellings that differ in case
    // share one cache file. The folder must be passed with its closing slash, or the digest is a
    // different one.
    QString cacheFile(const QString& folder) const
    {
        return global + QStringLiteral("images_") + MD5Checksum(folder.toUpper()) + QStringLiteral(".cache");
    }
    // Builds the part of an image table that names folders: one PROFILE for each entry under a
    // single DEFINITION. An empty entry stands for pictures named by their full paths and gets the
    // source FILESYSTEM, the others CUSTOM.
    QDomElement imageTable(const QStringList& directories)
    {
        QDomElement table = document.createElement(QStringLiteral("TABLE"));
        QDomElement definition = document.createElement(QStringLiteral("DEFINITION"));
        table.appendChild(definition);
        for (const QString& directory : directories) {
            QDomElement profile = document.createElement(QStringLiteral("PROFILE"));
            QDomElement element = document.createElement(QStringLiteral("DIRECTORY"));
            element.setAttribute(QStringLiteral("SOURCE"),
                                 directory.isEmpty() ? QStringLiteral("FILESYSTEM") : QStringLiteral("CUSTOM"));
            element.appendChild(document.createTextNode(directory));
            profile.appendChild(element);
            definition.appendChild(profile);
        }
        return table;
    }
    bool logged(const QString& start) const { return loggedCount(start) > 0; }
    // Compares the beginning of the line, since many lines end in details a test does not fix, and
    // the colour, since that tells progress from errors. The default is green, so red and blue
    // lines must be asked for.
    qsizetype loggedCount(const QString& start, quint32 colour = LogColor::Green) const
    {
        return std::count_if(log.begin(), log.end(),
                             [&](const auto& line) { return line.first.startsWith(start) && line.second == colour; });
    }

    QString global;
    QString pictures;
    QDomDocument document;
    QList<QPair<QString, quint32>> log;
    PosPictureDirLookup posLookup = lookup();
    ImagePathCache pathCache{[](const QString&) {}};
    // Declared after the look-up and the path cache it is built from, because members are
    // initialised in the order of their declaration.
    ImageDirectoryResolver resolver{posLookup, pathCache};
};

TEST_F(DirWatchListTest, IndexesANewFolderIntoItsCacheFileAndAnswersFromItAfterARestart)
{
    auto list = makeList();
    // The folder is given with leading spaces, then without its closing slash and then in upper
    // case. All three must lead to the same watcher object, or one folder would be monitored and
    // indexed more than once.
    TQuillDirWatcher& watcher = list->LoadWatcher(QStringLiteral("  ") + pictures);
    EXPECT_EQ(watcher.Path(), pictures.toUpper());
    EXPECT_EQ(&list->LoadWatcher(pictures.chopped(1)), &watcher);
    EXPECT_EQ(&list->LoadWatcher(pictures.toUpper()), &watcher);
    ASSERT_TRUE(eventually([&] { return watcher.State() == TQuillWatcherState::qdwActive; }));
    // Waits for the line and not just for the state: the lines of an index come through the event
    // queue after its state has changed.
    ASSERT_TRUE(eventually([&] { return logged(QStringLiteral("Cache Refresh scheduled for ")); }));
    EXPECT_TRUE(logged(QStringLiteral("Indexing ") + pictures.toUpper()));
    EXPECT_TRUE(logged(QStringLiteral("Directory Index of %1 completed with 3 files. State is 2").arg(pictures.toUpper())));
    EXPECT_TRUE(watcher.isFresh());

    QFile cacheContent(cacheFile(pictures));
    ASSERT_TRUE(cacheContent.open(QIODevice::ReadOnly));
    const QByteArray cache = cacheContent.readAll();
    const QString aStamp = fileDateStamp(pictures + QStringLiteral("a.jpg"));
    // The file holds one NAME=stamp line for each picture, names in upper case, each line closed
    // by CR and LF. The closing mark matters, as it lets a reader tell a whole line from one cut
    // short.
    EXPECT_EQ(cache, QStringLiteral("A.JPG=%1\r\nB.JPG=%2\r\nC.PNG=%3\r\n")
                         .arg(aStamp, fileDateStamp(pictures + QStringLiteral("B.jpg")),
                              fileDateStamp(pictures + QStringLiteral("c.png")))
                         .toLatin1());
    // The first list must be gone before the file changes, or its monitor would notice.
    list.reset();

    // Changed while the program was not running: the cache answers until the next index.
    setLastWrite(pictures + QStringLiteral("a.jpg"), QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)));
    auto restarted = makeList(1h);
    TQuillDirWatcher& again = restarted->LoadWatcher(pictures);
    // The folder still awaits its index, yet the stamp from before the change is given, which
    // shows that the answer came from the cache file and not from the picture.
    EXPECT_EQ(again.State(), TQuillWatcherState::qdwRequiresIndexing);
    EXPECT_EQ(again.getChecksum(QStringLiteral("A.jpg")), aStamp);
}

// No round comes up within the hour, so what changes here is due to the monitor and the look-ups
// alone. Each step alters a file and waits until the answer follows: a new time, a new file, a
// rename, which ends the old name and starts the new one, and a removal.
TEST_F(DirWatchListTest, TheMonitorDropsChangedRenamedAndRemovedFilesFromTheIndex)
{
    auto list = makeList(1h);
    TQuillDirWatcher& watcher = list->LoadWatcher(pictures);
    const QString before = watcher.getChecksum(QStringLiteral("a.jpg"));
    ASSERT_NE(before, QStringLiteral("-1"));
    EXPECT_EQ(watcher.getChecksum(QStringLiteral("new.jpg")), QStringLiteral("-1"));

    const QDateTime changed(QDate(2001, 2, 3), QTime(4, 5, 6));
    setLastWrite(pictures + QStringLiteral("a.jpg"), changed);
    const QString changedStamp = fileDateStamp(pictures + QStringLiteral("a.jpg"));
    EXPECT_TRUE(eventually([&] { return watcher.getChecksum(QStringLiteral("a.jpg")) == changedStamp; }));
    // A change moves the next full index to an hour after it.
    EXPECT_GT(watcher.NextScanDate(), QDateTime::currentDateTimeUtc().addSecs(3500));

    touch(pictures + QStringLiteral("new.jpg"));
    EXPECT_TRUE(eventually([&] { return watcher.getChecksum(QStringLiteral("new.jpg")) != QStringLiteral("-1"); }));

    ASSERT_TRUE(QFile::rename(pictures + QStringLiteral("B.jpg"), pictures + QStringLiteral("renamed.jpg")));
    EXPECT_TRUE(eventually([&] { return watcher.getChecksum(QStringLiteral("b.jpg")) == QStringLiteral("-1"); }));
    EXPECT_EQ(watcher.getChecksum(QStringLiteral("renamed.jpg")), fileDateStamp(pictures + QStringLiteral("renamed.jpg")));

    ASSERT_TRUE(QFile::remove(pictures + QStringLiteral("c.png")));
    EXPECT_TRUE(eventually([&] { return watcher.getChecksum(QStringLiteral("c.png")) == QStringLiteral("-1"); }));
}

TEST_F(DirWatchListTest, ProfilesSharingAFolderShareItsWatcherAndCountItOnce)
{
    const QString other = path(QStringLiteral("Other")) + QLatin1Char('/');
    QDir().mkpath(other);
    touch(other + QStringLiteral("a.jpg"));
    auto list = makeList(1h);
    // Three profiles but two folders, as the second entry is the first in upper case. The expected
    // text therefore holds the name and two stamps, not three, each followed by a comma.
    const QDomElement table = imageTable({pictures, pictures.toUpper(), other});
    list->updateFileWatchers(table, resolver);
    EXPECT_EQ(list->count(), 2);

    const QString expected = MD5Checksum(QStringLiteral("A.JPG,%1,%2,").arg(
        fileDateStamp(pictures + QStringLiteral("a.jpg")), fileDateStamp(other + QStringLiteral("a.jpg"))));
    EXPECT_EQ(getImageChecksum(*list, resolver, table, QStringLiteral("a.jpg")), expected);
}

TEST_F(DirWatchListTest, PicturesNamedByFullPathsAreReadPerFileWithoutIndexOrCache)
{
    auto list = makeList();
    // An empty folder makes the picture's name a full path. The text behind the digest is that
    // path in upper case and the file's stamp.
    const QDomElement table = imageTable({QString()});
    const QString file = pictures + QStringLiteral("a.jpg");
    const QString first = getImageChecksum(*list, resolver, table, file);
    EXPECT_EQ(first, MD5Checksum(file.toUpper() + QLatin1Char(',') + fileDateStamp(file) + QLatin1Char(',')));

    // The watcher for the empty path turns active like the others, but it has no folder to list. A
    // changed file must therefore show in the very next answer, and no cache file may appear.
    TQuillDirWatcher& watcher = list->LoadWatcher(QString());
    ASSERT_TRUE(eventually([&] { return watcher.State() == TQuillWatcherState::qdwActive; }));
    setLastWrite(file, QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)));
    EXPECT_NE(getImageChecksum(*list, resolver, table, file), first);
    EXPECT_EQ(QDir(global).entryList({QStringLiteral("images_*")}, QDir::Files), QStringList());
}

TEST_F(DirWatchListTest, AMissingFolderOrABrokenCacheFileStillGivesStamps)
{
    // A cache file with garbage lines and one cut-off line.
    QFile broken(cacheFile(pictures));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The first line has no equals sign, the second no name, and the last lacks its line end. The
    // whole line between them must still be used: 123 is not the picture's real stamp, so getting
    // it proves that it was read from here.
    broken.write("garbage\r\n=nothing\r\nA.JPG=123\r\nB.JPG=4");
    broken.close();
    auto list = makeList(1h);
    TQuillDirWatcher& watcher = list->LoadWatcher(pictures);
    EXPECT_EQ(watcher.getChecksum(QStringLiteral("a.jpg")), QStringLiteral("123"));
    // This picture is not in the cache file, so its stamp has to come from the picture itself.
    EXPECT_EQ(watcher.getChecksum(QStringLiteral("c.png")), fileDateStamp(pictures + QStringLiteral("c.png")));

    // A folder that does not exist gives -1 for its files, and no cache file is left behind for
    // it.
    TQuillDirWatcher& missing = list->LoadWatcher(path(QStringLiteral("Gone")));
    EXPECT_EQ(missing.getChecksum(QStringLiteral("a.jpg")), QStringLiteral("-1"));
    EXPECT_FALSE(QFile::exists(cacheFile(path(QStringLiteral("Gone")) + QLatin1Char('/'))));
}

TEST_F(DirWatchListTest, TheFirstFolderThatIsDueIsIndexedNext)
{
    const QString second = path(QStringLiteral("Second")) + QLatin1Char('/');
    QDir().mkpath(second);
    touch(second + QStringLiteral("s.jpg"));
    auto list = makeList();
    TQuillDirWatcher& first = list->LoadWatcher(pictures);
    // Once indexed, the first folder is not due again for some time, so the next round has to pick
    // the one added afterwards.
    ASSERT_TRUE(eventually([&] { return first.State() == TQuillWatcherState::qdwActive; }));
    TQuillDirWatcher& added = list->LoadWatcher(second);
    EXPECT_TRUE(eventually([&] { return added.State() == TQuillWatcherState::qdwActive; }));
    EXPECT_TRUE(eventually([&] { return QFile::exists(cacheFile(second)); }));
    EXPECT_EQ(list->CurrentWatcher(), &added);
}

TEST_F(DirWatchListTest, AChangeBeforeItsFirstIndexHoldsBackOnlyThatFolder)
{
    const QString second = path(QStringLiteral("Second")) + QLatin1Char('/');
    QDir().mkpath(second);
    touch(second + QStringLiteral("s.jpg"));
    // Rounds long enough for the change to arrive before the first one.
    auto list = makeList(300ms);
    // The change is handled before the first round at 300 ms and moves this folder's index an hour
    // ahead, though it never had one. A folder added later must not wait for it: the rounds go by
    // which folder is due, not by which came first.
    TQuillDirWatcher& changed = list->LoadWatcher(pictures);
    touch(pictures + QStringLiteral("a.jpg"), "changed");
    ASSERT_TRUE(eventually([&] { return changed.NextScanDate() > QDateTime::currentDateTimeUtc().addSecs(3500); }));
    ASSERT_EQ(changed.State(), TQuillWatcherState::qdwRequiresIndexing);

    TQuillDirWatcher& other = list->LoadWatcher(second);
    EXPECT_TRUE(eventually([&] { return other.State() == TQuillWatcherState::qdwActive; }));
    EXPECT_EQ(changed.State(), TQuillWatcherState::qdwRequiresIndexing);
    EXPECT_FALSE(changed.isDue());
}

TEST_F(DirWatchListTest, AMonitorThatDoesNotStartIsLoggedInRedAndTheFolderStillIndexed)
{
    FolderNotificationCalls calls;
    // Fails in the way inotify_add_watch does when the user's limit of watches is used up, so that
    // the log has to explain that limit.
    calls.addWatch = [](int, const char*, quint32) {
        errno = ENOSPC;
        return -1;
    };
    auto list = makeList(20ms, calls);
    TQuillDirWatcher& watcher = list->LoadWatcher(pictures);
    // Searched for without handling events first, so the error must have been logged by the time
    // LoadWatcher returns. The colour is 0x0000FF, with red in the lowest byte.
    const auto red = std::find_if(log.begin(), log.end(), [](const auto& line) { return line.second == 0x0000FF; });
    ASSERT_NE(red, log.end());
    EXPECT_EQ(red->first, QStringLiteral("ERROR: Changes to the pictures in %1 are not monitored : inotify_add_watch : "
                                         "the system's limit of watched folders is reached "
                                         "(fs.inotify.max_user_watches)")
                              .arg(pictures));
    EXPECT_TRUE(eventually([&] { return watcher.State() == TQuillWatcherState::qdwActive; }));
}

// Changes the system could not queue any more: the folder is indexed again at once, and no
// stamp it had before is answered meanwhile.
TEST_F(DirWatchListTest, ChangesTheSystemLostIndexTheFolderAgainAtOnce)
{
    QFile limitFile(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
    ASSERT_TRUE(limitFile.open(QIODevice::ReadOnly));
    // The burst below needs as many files as the queue has places, so the limit is read from the
    // running system and a very large one skips the test.
    const int limit = limitFile.readAll().trimmed().toInt();
    if (limit <= 0 || limit > 200000)
        GTEST_SKIP() << "the system queues " << limit << " changes; too many to overflow here";

    // The monitor's reader is held back, as by a busy machine, while the system's queue fills.
    std::atomic<bool> released{false};
    FolderNotificationCalls calls;
    // Runs on the monitor's side while the test fills the folder, hence the atomic flag. As long
    // as it is not set, nothing is taken out of the system's queue.
    calls.read = [&released](int handle, char* buffer, qint64 size) -> qint64 {
        while (!released)
            QThread::msleep(5);
        return ::read(handle, buffer, static_cast<size_t>(size));
    };
    auto list = makeList(20ms, calls);
    // Before the list goes, or its monitor would wait for the reader for ever.
    struct Release {
        // Locals are destroyed in reverse order, so this sets the flag before the list goes, also
        // when an ASSERT leaves the test early.
        std::atomic<bool>& flag;
        ~Release() { flag = true; }
    } releaseAtEnd{released};
    TQuillDirWatcher& watcher = list->LoadWatcher(pictures);
    ASSERT_TRUE(eventually([&] { return loggedCount(QStringLiteral("Directory Index of ")) == 1; }));
    const QString before = watcher.getChecksum(QStringLiteral("a.jpg"));

    // Each new file is two changes (created, closed after writing).
    const QString burst = pictures + QStringLiteral("burst");
    // With a limit of 16384, say, this many files cause 32768 changes, twice what the queue holds.
    // The file object ends with each pass, which closes the file and causes the second change.
    for (int i = 0; i < limit; ++i) {
        QFile file(burst + QString::number(i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Done after the queue is full, so the notice of this change is among those lost. Only a new
    // index or a fresh look at the file can bring the new stamp to light.
    setLastWrite(pictures + QStringLiteral("a.jpg"), QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)));
    const QString after = fileDateStamp(pictures + QStringLiteral("a.jpg"));
    ASSERT_NE(after, before);
    released = true;

    // The first index is already counted, so a second line means that the loss itself set off
    // another one.
    EXPECT_TRUE(eventually([&] { return loggedCount(QStringLiteral("Directory Index of ")) == 2; }));
    EXPECT_EQ(watcher.getChecksum(QStringLiteral("a.jpg")), after);
    // The three pictures from the set-up come on top of the burst.
    EXPECT_TRUE(logged(QStringLiteral("Directory Index of %1 completed with %2 files.").arg(pictures.toUpper()).arg(limit + 3)));
}

// A picture folder removed, or renamed, and a folder made again under its name with other
// pictures (a restore from a backup, a sync tool): no answer is older than the folder there.
struct FolderGoneCase {
    const char* name;
    // Takes the folder without its closing slash and returns whether the step worked, so that a
    // failed removal or rename ends the test at once.
    std::function<bool(const QString& folder)> makeGone;
};

void PrintTo(const FolderGoneCase& c, std::ostream* os)
{
    *os << c.name;
}

class DirWatchListFolderGone : public DirWatchListTest, public ::testing::WithParamInterface<FolderGoneCase> {};

TEST_P(DirWatchListFolderGone, AnswersFollowTheFolderThatIsThere)
{
    auto list = makeList();
    TQuillDirWatcher& watcher = list->LoadWatcher(pictures);
    ASSERT_TRUE(eventually([&] { return loggedCount(QStringLiteral("Directory Index of ")) == 1; }));
    ASSERT_NE(watcher.getChecksum(QStringLiteral("B.jpg")), QStringLiteral("-1"));

    // The list keeps running while the folder vanishes. The blue line shows that the watcher
    // noticed, and from then on a picture known before must give -1.
    ASSERT_TRUE(GetParam().makeGone(pictures.chopped(1)));
    EXPECT_TRUE(eventually([&] {
        return loggedCount(QStringLiteral("The picture folder %1 was removed or renamed: its index is dropped").arg(pictures),
                           LogColor::Blue)
               == 1;
    }));
    EXPECT_EQ(watcher.getChecksum(QStringLiteral("B.jpg")), QStringLiteral("-1"));

    // Made again: one picture of the same name from another day, one new, two no more.
    ASSERT_TRUE(QDir().mkpath(pictures));
    touch(pictures + QStringLiteral("a.jpg"));
    setLastWrite(pictures + QStringLiteral("a.jpg"), QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)));
    touch(pictures + QStringLiteral("d.jpg"));
    // Compares with the files as they are at the moment of the call. The two names that no longer
    // exist are included, as an index kept from the former folder would still answer for them.
    const auto current = [&] {
        return watcher.getChecksum(QStringLiteral("a.jpg")) == fileDateStamp(pictures + QStringLiteral("a.jpg"))
               && watcher.getChecksum(QStringLiteral("d.jpg")) == fileDateStamp(pictures + QStringLiteral("d.jpg"))
               && watcher.getChecksum(QStringLiteral("B.jpg")) == QStringLiteral("-1")
               && watcher.getChecksum(QStringLiteral("c.png")) == QStringLiteral("-1");
    };
    EXPECT_TRUE(eventually(current));
    // Watched, and then indexed anew: the two pictures.
    EXPECT_TRUE(eventually([&] {
        return loggedCount(QStringLiteral("Changes to the pictures in %1 are monitored from now on").arg(pictures),
                           LogColor::Blue)
               == 1;
    }));
    // The index's lines come through the event queue after its state.
    EXPECT_TRUE(eventually([&] {
        return watcher.isMonitored() && watcher.State() == TQuillWatcherState::qdwActive
               && logged(QStringLiteral("Directory Index of %1 completed with 2 files.").arg(pictures.toUpper()));
    }));
    EXPECT_TRUE(current());
    // A change made after the new index shows that the new folder is monitored, and not merely
    // indexed once.
    setLastWrite(pictures + QStringLiteral("d.jpg"), QDateTime(QDate(2002, 3, 4), QTime(5, 6, 8)));
    EXPECT_TRUE(eventually([&] {
        return watcher.getChecksum(QStringLiteral("d.jpg")) == fileDateStamp(pictures + QStringLiteral("d.jpg"));
    }));
}

// The two cases differ for the system: inotify watches the folder itself and not its path. A
// removed folder ends its watch, while a renamed one lives on under the new name with its
// pictures, so the watcher must not go on answering from it.
INSTANTIATE_TEST_SUITE_P(
    Cases, DirWatchListFolderGone,
    ::testing::Values(FolderGoneCase{"Removed", [](const QString& folder) { return QDir(folder).removeRecursively(); }},
                      FolderGoneCase{"Renamed",
                                     [](const QString& folder) {
                                         return QDir().rename(folder, folder + QStringLiteral(".old"));
                                     }}),
    [](const auto& info) { return std::string(info.param.name); });

// The path of a picture folder that names another folder from one moment to the next, with no
// change to the folder watched: a folder above it renamed and made again, a link to it pointed
// elsewhere. The watch moves to the folder there now, with one line, and no answer is older.
struct FolderReplacedCase {
    const char* name;
    // The path is a link pointed at another folder; else the folder above it is renamed and
    // made again.
    bool link;
};

void PrintTo(const FolderReplacedCase& c, std::ostream* os)
{
    *os << c.name;
}

class DirWatchListFolderReplaced : public DirWatchListTest, public ::testing::WithParamInterface<FolderReplacedCase> {
protected:
    // Makes the path name another folder, with pictures of its own.
    void replace(const QString& watched)
    {
        // The watched folder is "pics" inside this one, so the rename below happens one level
        // above the watch.
        const QString shop = path(QStringLiteral("shop"));
        if (GetParam().link) {
            // The new folder is filled before the link moves, so the path goes from one complete
            // folder to the other in a single step.
            const QString second = path(QStringLiteral("second")) + QLatin1Char('/');
            EXPECT_TRUE(QDir().mkpath(second));
            fillReplacement(second);
            // As ln -sfn: a new link put in the old one's place by a rename.
            EXPECT_TRUE(QFile::link(second, shop + QStringLiteral("/pics.new")));
            // The system's rename replaces an existing link, which Qt's own rename refuses to do.
            // The closing slash is taken off because with it the path would mean the folder behind
            // the link.
            EXPECT_EQ(::rename(QFile::encodeName(shop + QStringLiteral("/pics.new")).constData(),
                               QFile::encodeName(watched.chopped(1)).constData()),
                      0);
        } else {
            // Renaming the parent gives the watched folder no notice of its own, as nothing in it
            // or about it has changed. The path then names a new folder that no watch covers yet.
            EXPECT_TRUE(QDir().rename(shop, shop + QStringLiteral("_old")));
            EXPECT_TRUE(QDir().mkpath(watched));
            fillReplacement(watched);
        }
    }
    void fillReplacement(const QString& folder)
    {
        // One picture of the same name from another day, one new, two no more.
        touch(folder + QStringLiteral("a.jpg"));
        setLastWrite(folder + QStringLiteral("a.jpg"), QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)));
        touch(folder + QStringLiteral("d.jpg"));
    }
    // The folder the path names at first, with the three pictures.
    QString watchedFolder()
    {
        // Returns the path to be watched, closing slash included. In the link case the pictures
        // lie in a folder called "first" and the path reaches them through the link; otherwise the
        // path is the folder itself.
        const QString shop = path(QStringLiteral("shop"));
        const QString watched = shop + QStringLiteral("/pics/");
        QString first = watched;
        if (GetParam().link) {
            first = path(QStringLiteral("first")) + QLatin1Char('/');
            EXPECT_TRUE(QDir().mkpath(shop));
            // The link is made before its target, which is allowed, as a symbolic link just stores
            // a path.
            EXPECT_TRUE(QFile::link(first.chopped(1), watched.chopped(1)));
        }
        EXPECT_TRUE(QDir().mkpath(first));
        for (const char* name : {"a.jpg", "B.jpg", "c.png"})
            touch(first + QString::fromLatin1(name));
        return watched;
    }
};

TEST_P(DirWatchListFolderReplaced, TheWatchMovesToTheFolderThePathNamesWithOneLine)
{
    const QString watched = watchedFolder();
    auto list = makeList();
    TQuillDirWatcher& watcher = list->LoadWatcher(watched);
    ASSERT_TRUE(eventually([&] { return loggedCount(QStringLiteral("Directory Index of ")) == 1; }));
    ASSERT_TRUE(watcher.isMonitored());
    // All three stamps are asked for before the swap, so the watcher has known answers that would
    // be wrong afterwards.
    for (const char* name : {"a.jpg", "B.jpg", "c.png"})
        ASSERT_NE(watcher.getChecksum(QLatin1String(name)), QStringLiteral("-1"));

    replace(watched);
    // The next look-up already answers from the folder there.
    const auto current = [&] {
        return watcher.getChecksum(QStringLiteral("a.jpg")) == fileDateStamp(watched + QStringLiteral("a.jpg"))
               && watcher.getChecksum(QStringLiteral("d.jpg")) == fileDateStamp(watched + QStringLiteral("d.jpg"))
               && watcher.getChecksum(QStringLiteral("B.jpg")) == QStringLiteral("-1")
               && watcher.getChecksum(QStringLiteral("c.png")) == QStringLiteral("-1");
    };
    // Called without handling events first: the look-up itself has to notice that the path names
    // another folder, and may not rely on a notice from the system.
    EXPECT_TRUE(current());
    EXPECT_TRUE(eventually([&] {
        return watcher.State() == TQuillWatcherState::qdwActive
               && logged(QStringLiteral("Directory Index of %1 completed with 2 files.").arg(watched.toUpper()));
    }));
    EXPECT_TRUE(current());
    // Collects the blue lines in order, to compare the whole list. This rules out a second report
    // of the same move as well as the lines used for a removed folder or a monitor that starts
    // late.
    const QStringList blue = [&] {
        QStringList lines;
        for (const auto& [line, colour] : log)
            if (colour == LogColor::Blue)
                lines << line;
        return lines;
    }();
    EXPECT_EQ(blue, QStringList{QStringLiteral("The picture folder %1 is another folder now (a folder above it was "
                                               "renamed, or a link to it points elsewhere): it is watched and indexed "
                                               "anew")
                                    .arg(watched)});

    // Changes in the folder there are seen from now on.
    ASSERT_TRUE(watcher.isMonitored());
    setLastWrite(watched + QStringLiteral("d.jpg"), QDateTime(QDate(2002, 3, 4), QTime(5, 6, 8)));
    EXPECT_TRUE(eventually([&] {
        return watcher.getChecksum(QStringLiteral("d.jpg")) == fileDateStamp(watched + QStringLiteral("d.jpg"));
    }));
}

// In the first case the path itself stays a plain folder and its parent is exchanged; in the
// second the parent stays and the link changes.
INSTANTIATE_TEST_SUITE_P(Cases, DirWatchListFolderReplaced,
                         ::testing::Values(FolderReplacedCase{"ParentRenamedAndMadeAgain", false},
                                           FolderReplacedCase{"LinkPointedElsewhere", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Until its monitor runs, a folder's changes go unseen: its files answer, and the monitor is
// tried again, each look-up at most once a second, without the hourly index.
TEST_F(DirWatchListTest, AMonitorThatCouldNotStartIsTriedAgainAndTheFilesAnswerMeanwhile)
{
    std::atomic<int> refusals{2};
    FolderNotificationCalls calls;
    // Refuses twice as if the limit of watches were reached, then passes on to the real call. The
    // first refusal falls into LoadWatcher, the second into a later attempt.
    calls.addWatch = [&refusals](int handle, const char* folder, quint32 mask) {
        if (refusals > 0) {
            --refusals;
            errno = ENOSPC;
            return -1;
        }
        return inotify_add_watch(handle, folder, mask);
    };
    auto list = makeList(1h, calls);
    TQuillDirWatcher& watcher = list->LoadWatcher(pictures);
    ASSERT_FALSE(watcher.isMonitored());
    const QString a = pictures + QStringLiteral("a.jpg");
    ASSERT_EQ(watcher.getChecksum(QStringLiteral("a.jpg")), fileDateStamp(a));
    // No monitor can report this change, so an answer kept from the look-up before it would be out
    // of date; the file must be read again.
    setLastWrite(a, QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)));
    EXPECT_EQ(watcher.getChecksum(QStringLiteral("a.jpg")), fileDateStamp(a));

    // The look-up inside the condition is what sets off a new attempt, so merely waiting for
    // isMonitored would not do. Attempts are at least a second apart, hence the longer limit of 15
    // seconds.
    EXPECT_TRUE(eventually(
        [&] {
            watcher.getChecksum(QStringLiteral("a.jpg"));
            return watcher.isMonitored();
        },
        15s));
    // Both refusals were used up, yet the error below is logged once: a repeated failure adds no
    // further line, and success adds a single blue one.
    EXPECT_EQ(refusals, 0);
    EXPECT_EQ(loggedCount(QStringLiteral("ERROR: Changes to the pictures in %1 are not monitored").arg(pictures),
                          LogColor::Red),
              1);
    EXPECT_EQ(loggedCount(QStringLiteral("Changes to the pictures in %1 are monitored from now on").arg(pictures),
                          LogColor::Blue),
              1);
    // From here on the monitor has to report the change, as the watcher may now keep its stamps.
    setLastWrite(a, QDateTime(QDate(2002, 3, 4), QTime(5, 6, 8)));
    EXPECT_TRUE(eventually([&] { return watcher.getChecksum(QStringLiteral("a.jpg")) == fileDateStamp(a); }));
}

}  // namespace
}  // namespace qmx

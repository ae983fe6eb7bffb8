// Indexes a folder of N picture files in the background and reports how long the index took
// and how long the main thread's event loop went without turning meanwhile.
//   bench_folder_index --files N --dir DIR
#include "images/dir_watcher.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <cstdio>

using namespace qmx;

// The measurement ends itself through the poll timer, which quits the event loop when the index is
// complete.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("files"), QStringLiteral("Number of files."), QStringLiteral("N"),
                      QStringLiteral("20000")});
    parser.addOption({QStringLiteral("dir"), QStringLiteral("Work folder."), QStringLiteral("DIR")});
    parser.process(app);
    const int files = parser.value(QStringLiteral("files")).toInt();
    const QString work = parser.value(QStringLiteral("dir"));
    // Text that is not a number parses as 0, so this test turns it away along with zero and
    // negative counts.
    if (files <= 0 || work.isEmpty()) {
        std::fprintf(stderr, "usage: bench_folder_index --files N --dir DIR\n");
        return 2;
    }
    const QString pictures = QDir(work).filePath(QStringLiteral("Pictures")) + QLatin1Char('/');
    const QString global = QDir(work).filePath(QStringLiteral("Settings")) + QLatin1Char('/');
    QDir().mkpath(pictures);
    QDir().mkpath(global);
    for (int i = 0; i < files; ++i) {
        QFile file(pictures + QStringLiteral("item%1.jpg").arg(i));
        if (!file.exists() && file.open(QIODevice::WriteOnly))
            file.write("x");
    }

    QElapsedTimer clock;
    qint64 longestGapMs = 0;
    qint64 lastTick = 0;
    QTimer ticker;
    ticker.setInterval(5);
    // A tick comes due each 5 ms, so a blocked loop shows as a late one: ticks at 10 ms and 52 ms
    // make a gap of 42, while an idle loop stays near 5.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGapMs = std::max(longestGapMs, now - lastTick);
        lastTick = now;
    });
    TQuillDirWatchList list(global, [](const QString&, quint32) {}, {}, std::chrono::milliseconds(10));
    // The clock starts before LoadWatcher, so work that call does on this thread counts in the
    // index time and, as lastTick is still 0, in the first gap as well.
    clock.start();
    ticker.start();
    TQuillDirWatcher& watcher = list.LoadWatcher(pictures);
    QTimer poll;
    // The index counts as done once the watcher is active and its cache file exists. The check
    // runs on the same event loop, so a blocked loop also delays the end.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (watcher.State() == TQuillWatcherState::qdwActive && QFile::exists(watcher.CachePath()))
            app.quit();
    });
    poll.start(1);
    app.exec();
    std::printf("files %d  index %.3f s  longest event-loop gap %lld ms\n", files, clock.elapsed() / 1000.0,
                static_cast<long long>(longestGapMs));
    return 0;
}

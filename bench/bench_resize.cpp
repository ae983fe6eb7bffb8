// Times the resize of camera pictures into an image profile's box against vipsthumbnail on the
// same files, whole process against whole process: each run starts a process that reads the
// picture, makes the profile's copy and writes it, ours (this program with --one) or
// vipsthumbnail's, both pinned to the same cores with taskset and taken in turns. It prints the
// median wall and CPU (user + system) time of each and their ratios (ours / vipsthumbnail's),
// with the machine's load before and after.
//   bench_resize --dir DIR [--runs N] [--cpus LIST]
//   bench_resize --one PICTURE --out COPY     (one copy, as the image pass makes it)
#include "images/image_resizer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

using namespace qmx;

namespace {

ImageCopySettings profileBox()
{
    ImageCopySettings settings;
    settings.MaxWidth = 450;
    settings.MaxHeight = 370;
    settings.Compression = 88;
    return settings;
}

// The child: one picture to its copy.
int resizeOne(const QString& input, const QString& output)
{
    QFile in(input);
    if (!in.open(QIODevice::ReadOnly))
        return 1;
    QByteArray data = in.readAll();
    const ImageResizer resizer([](const QString& line, quint32) { std::fprintf(stderr, "%s\n", qPrintable(line)); },
                               {});
    if (!resizer.ResizeImage(data, input, profileBox()))
        return 1;
    QFile out(output);
    return out.open(QIODevice::WriteOnly) && out.write(data) == data.size() ? 0 : 1;
}

// A photo-like picture: smooth gradients with fine noise, so that the JPEG has detail to decode.
QImage photo(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator noise(7);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int n = int(noise.bounded(24));
            line[x] = qRgb((x * 200 / width + n) % 256, (y * 200 / height + n) % 256, ((x + y) / 37 % 2) * 120 + n);
        }
    }
    return image;
}

struct Times {
    double wallMs = 0;
    double cpuMs = 0;
};

// Runs the command to its end; the times of its process, or nothing when it failed.
bool run(const QStringList& command, Times* times)
{
    std::vector<QByteArray> args;
    for (const QString& arg : command)
        args.push_back(QFile::encodeName(arg));
    std::vector<char*> argv;
    for (QByteArray& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return false;
    times->wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    times->cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QString load()
{
    double averages[3] = {0, 0, 0};
    if (getloadavg(averages, 3) != 3)
        return QStringLiteral("?");
    return QStringLiteral("%1 %2 %3").arg(averages[0], 0, 'f', 2).arg(averages[1], 0, 'f', 2).arg(averages[2], 0, 'f', 2);
}

QSize jpegSize(const QString& file)
{
    return QImageReader(file, "jpeg").size();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("dir"), QStringLiteral("Work folder."), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Runs of each."), QStringLiteral("N"), QStringLiteral("9")});
    parser.addOption({QStringLiteral("cpus"), QStringLiteral("Cores both run on (taskset -c)."), QStringLiteral("LIST"),
                      QStringLiteral("0,1")});
    parser.addOption({QStringLiteral("one"), QStringLiteral("Make one copy of the picture."), QStringLiteral("PICTURE")});
    parser.addOption({QStringLiteral("out"), QStringLiteral("The copy's file."), QStringLiteral("COPY")});
    parser.process(app);
    if (parser.isSet(QStringLiteral("one")))
        return resizeOne(parser.value(QStringLiteral("one")), parser.value(QStringLiteral("out")));

    const QString work = parser.value(QStringLiteral("dir"));
    const int runs = parser.value(QStringLiteral("runs")).toInt();
    const QString cpus = parser.value(QStringLiteral("cpus"));
    if (work.isEmpty() || runs <= 0) {
        std::fprintf(stderr, "usage: bench_resize --dir DIR [--runs N] [--cpus LIST]\n");
        return 2;
    }
    const QString vips = QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail"));
    const QString taskset = QStandardPaths::findExecutable(QStringLiteral("taskset"));
    if (vips.isEmpty() || taskset.isEmpty()) {
        std::fprintf(stderr, "vipsthumbnail (libvips-tools) and taskset (util-linux) are needed\n");
        return 2;
    }
    QDir().mkpath(work);
    const QString self = QCoreApplication::applicationFilePath();
    const QString ourCopy = QDir(work).filePath(QStringLiteral("ours.jpg"));
    const QString vipsCopy = QDir(work).filePath(QStringLiteral("vips.jpg"));
    std::printf("pinned to cores %s, %d runs of each, taken in turns; load before %s\n", qPrintable(cpus), runs,
                qPrintable(load()));
    std::printf("%-22s %-22s %-22s %-16s\n", "picture", "ours wall / CPU ms", "vips wall / CPU ms", "ratio wall CPU");

    for (const QSize size : {QSize(4000, 3000), QSize(6000, 4000), QSize(8192, 5464)}) {
        const QString file = QDir(work).filePath(QStringLiteral("photo_%1x%2.jpg").arg(size.width()).arg(size.height()));
        if (!QFile::exists(file)) {
            QImageWriter writer(file, "jpeg");
            writer.setQuality(90);
            if (!writer.write(photo(size.width(), size.height()))) {
                std::fprintf(stderr, "%s cannot be written\n", qPrintable(file));
                return 1;
            }
        }
        const QStringList ours{taskset, QStringLiteral("-c"), cpus, self, QStringLiteral("--one"), file,
                               QStringLiteral("--out"), ourCopy};
        const QStringList theirs{taskset, QStringLiteral("-c"), cpus, vips, file, QStringLiteral("--size"),
                                 QStringLiteral("450x370"), QStringLiteral("-o"), vipsCopy + QStringLiteral("[Q=88]")};
        std::vector<double> ourWall, ourCpu, vipsWall, vipsCpu;
        for (int i = 0; i < runs; ++i) {
            // In turns, each first every other run, so that a change of the machine's load
            // falls on both alike.
            for (const bool oursNow : {i % 2 == 0, i % 2 != 0}) {
                Times times;
                if (!run(oursNow ? ours : theirs, &times)) {
                    std::fprintf(stderr, "%s failed on %s\n", oursNow ? "bench_resize --one" : "vipsthumbnail",
                                 qPrintable(file));
                    return 1;
                }
                (oursNow ? ourWall : vipsWall).push_back(times.wallMs);
                (oursNow ? ourCpu : vipsCpu).push_back(times.cpuMs);
            }
        }
        const QString picture = QStringLiteral("%1 MP %2x%3").arg(size.width() * double(size.height()) / 1e6, 0, 'f', 1)
                                    .arg(size.width()).arg(size.height());
        const QString ourTimes = QStringLiteral("%1 / %2").arg(median(ourWall), 0, 'f', 1).arg(median(ourCpu), 0, 'f', 1);
        const QString vipsTimes = QStringLiteral("%1 / %2").arg(median(vipsWall), 0, 'f', 1).arg(median(vipsCpu), 0, 'f', 1);
        std::printf("%-22s %-22s %-22s %.2f %.2f\n", qPrintable(picture), qPrintable(ourTimes), qPrintable(vipsTimes),
                    median(ourWall) / median(vipsWall), median(ourCpu) / median(vipsCpu));
        const QSize ourSize = jpegSize(ourCopy);
        const QSize vipsSize = jpegSize(vipsCopy);
        if (ourSize != vipsSize)
            std::printf("  copies differ in size: ours %dx%d, vipsthumbnail's %dx%d\n", ourSize.width(),
                        ourSize.height(), vipsSize.width(), vipsSize.height());
    }
    std::printf("load after %s\n", qPrintable(load()));
    return 0;
}

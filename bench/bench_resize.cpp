// Times the resize of camera pictures into an image profile's box against vipsthumbnail on the
// same files, and prints each time and their ratio (ours / vipsthumbnail's).
//   bench_resize --dir DIR [--runs N]
#include "images/image_resizer.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace qmx;

namespace {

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

double medianMs(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("dir"), QStringLiteral("Work folder."), QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Runs of each."), QStringLiteral("N"), QStringLiteral("5")});
    parser.process(app);
    const QString work = parser.value(QStringLiteral("dir"));
    const int runs = parser.value(QStringLiteral("runs")).toInt();
    if (work.isEmpty() || runs <= 0) {
        std::fprintf(stderr, "usage: bench_resize --dir DIR [--runs N]\n");
        return 2;
    }
    QDir().mkpath(work);
    const QString vips = QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail"));
    const ImageResizer resizer([](const QString& line, quint32) { std::fprintf(stderr, "%s\n", qPrintable(line)); },
                               {});
    ImageCopySettings settings;
    settings.MaxWidth = 450;
    settings.MaxHeight = 370;
    settings.Compression = 88;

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
        QFile input(file);
        input.open(QIODevice::ReadOnly);
        const QByteArray original = input.readAll();

        std::vector<double> ours;
        bool refused = false;
        for (int run = 0; run < runs && !refused; ++run) {
            QByteArray data = original;
            QElapsedTimer clock;
            clock.start();
            refused = !resizer.ResizeImage(data, file, settings);
            ours.push_back(clock.nsecsElapsed() / 1e6);
        }
        std::vector<double> theirs;
        for (int run = 0; run < runs && !vips.isEmpty(); ++run) {
            QElapsedTimer clock;
            clock.start();
            QProcess::execute(vips, {file, QStringLiteral("--size"), QStringLiteral("450x370"), QStringLiteral("-o"),
                                     QDir(work).filePath(QStringLiteral("vips_out.jpg[Q=88]"))});
            theirs.push_back(clock.nsecsElapsed() / 1e6);
        }
        std::printf("%5.1f MP %5dx%-5d  ours ", size.width() * double(size.height()) / 1e6, size.width(), size.height());
        if (refused)
            std::printf("   refused");
        else
            std::printf("%7.1f ms", medianMs(ours));
        if (theirs.empty()) {
            std::printf("  vipsthumbnail not installed\n");
            continue;
        }
        std::printf("  vipsthumbnail %7.1f ms", medianMs(theirs));
        if (!refused)
            std::printf("  ratio %.2f", medianMs(ours) / medianMs(theirs));
        std::printf("\n");
    }
    return 0;
}

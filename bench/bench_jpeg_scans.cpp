// bench_jpeg_scans [width height]: time, CPU time and peak memory of decoding a grey progressive
// JPEG (12 megapixels unless given) stored in more and more scans, each coefficient in scans of
// its own in 1 to 11 steps of successive approximation (64 to 694 scans), as the image pass
// decodes it. Each scan costs libjpeg a pass over the picture's blocks, so the time grows with
// the scans until the decoder's bound on them refuses the picture before any block is decoded.
#include "images/picture_decoder.h"
#include "jpeg_fixtures.h"
#include "support/process_usage.h"

#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>

using namespace qmx;

namespace {

// Smooth like a photo, so the file stays as small as the scans let it.
QImage gradient(int width, int height)
{
    QImage picture(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y) {
        uchar* line = picture.scanLine(y);
        for (int x = 0; x < width; ++x)
            line[x] = uchar((x * 255 / width + y * 127 / height) & 0xFF);
    }
    return picture;
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const int width = argc > 2 ? std::atoi(argv[1]) : 4000;
    const int height = argc > 2 ? std::atoi(argv[2]) : 3000;
    const QImage picture = gradient(width, height);
    const qint64 blocks = qint64((width + 7) / 8) * ((height + 7) / 8);
    // The first refusal of a process records where it was thrown, which takes a while once.
    try {
        decodePicture(QByteArray("not a picture"));
    } catch (const QmxException&) {
    }
    std::printf("%d x %d grey, %lld blocks; at most %d scans and %.1f million block visits\n", width, height,
                static_cast<long long>(blocks), kMaxJpegScans, double(kMaxJpegBlockVisits) / 1e6);
    std::printf("%6s %9s %14s %9s %9s %12s %9s  %s\n", "scans", "file KB", "visits (M)", "wall s", "cpu s",
                "ns a visit", "peak MB", "outcome");
    for (const int steps : {1, 2, 3, 4, 6, 8, 11}) {
        const QByteArray jpeg = test::libjpegEncoded(
            picture, {.colours = test::JpegLayout::Colours::Grey, .coefficientSteps = steps});
        const int scans = 1 + 63 * steps;
        const qint64 visits = blocks * scans;
        test::UsageMeter meter;
        meter.start();
        QString outcome;
        try {
            decodePicture(jpeg);
        } catch (const QmxException& e) {
            outcome = e.message();
        }
        const test::UsageMeter::Usage usage = meter.stop();
        // The time a block visit costs, for a picture decoded.
        const QString perVisit = outcome.isEmpty() ? QString::number(usage.cpuSeconds * 1e9 / double(visits), 'f', 2)
                                                   : QStringLiteral("-");
        std::printf("%6d %9.1f %14.1f %9.3f %9.3f %12s %9.1f  %s\n", scans, jpeg.size() / 1024.0, double(visits) / 1e6,
                    usage.wallSeconds, usage.cpuSeconds, qPrintable(perVisit), usage.peakMegabytes,
                    outcome.isEmpty() ? "decoded" : qPrintable(outcome.left(90)));
    }
    return 0;
}

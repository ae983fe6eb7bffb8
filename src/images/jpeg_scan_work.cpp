#include "images/jpeg_scan_work.h"

namespace qmx {
namespace {

constexpr int kStartOfScan = 0xDA;
constexpr int kEndOfImage = 0xD9;

// The markers that stand alone, without a length: start of image, the restart markers, TEM.
bool standsAlone(int marker)
{
    return marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

}  // namespace

JpegScanWork jpegScanWork(const QByteArray& data, const std::function<qint64(int componentId)>& componentBlocks)
{
    JpegScanWork work;
    const qsizetype size = data.size();
    const auto byte = [&data](qsizetype at) { return int(uchar(data[at])); };
    qsizetype at = 0;
    for (;;) {
        // The next marker as libjpeg finds it: what is not 0xFF is passed over, so are fill
        // bytes (0xFF repeated), and 0xFF 0x00 is a byte of a scan's data.
        while (at < size && byte(at) != 0xFF)
            ++at;
        while (at < size && byte(at) == 0xFF)
            ++at;
        if (at >= size)
            return work;
        const int marker = byte(at++);
        if (marker == 0x00 || standsAlone(marker))
            continue;
        if (marker == kEndOfImage || at + 2 > size)
            return work;
        const qsizetype length = (qsizetype(byte(at)) << 8) | byte(at + 1);
        if (marker == kStartOfScan && at + 2 < size) {
            ++work.scans;
            const int components = byte(at + 2);
            for (qsizetype selector = at + 3; selector < qMin(size, at + 3 + 2 * qsizetype(components)); selector += 2)
                work.blockVisits += componentBlocks(byte(selector));
        }
        // A length below its own two bytes is libjpeg's refusal; the walk still moves on.
        at += qMax<qsizetype>(length, 2);
    }
}

}  // namespace qmx

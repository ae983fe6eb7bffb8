#pragma once

#include <QByteArray>
#include <functional>

namespace qmx {

// What decoding a JPEG's scans costs. libjpeg goes over every block of a scan's components
// once a scan, whatever the scale it decodes at, so a progressive JPEG that repeats its scans
// (one coefficient each, in successive approximation) costs that many passes over its blocks
// while its file stays small.
struct JpegScanWork {
    int scans = 0;
    // The blocks of each scan's components, summed over the scans.
    qint64 blockVisits = 0;
};

// Walks the JPEG's segments as libjpeg reads them, from its start to its end of image: bytes
// outside a segment (a scan's data among them) are passed over up to the next marker, and
// every other segment is skipped by its length. componentBlocks gives the blocks of the frame's
// component with that identifier (0 for one the frame does not have). Each byte is looked at
// once at most; nothing is decoded.
JpegScanWork jpegScanWork(const QByteArray& data, const std::function<qint64(int componentId)>& componentBlocks);

}  // namespace qmx

#include "images/jpeg_decoder.h"

#include "images/jpeg_scan_work.h"
#include "images/picture_decoder.h"

#include <QtGlobal>
#include <csetjmp>
#include <cstdio>
#include <vector>
// In this order: jerror.h lists the codes of what jpeglib.h's configuration builds in.
#include <jpeglib.h>
#include <jerror.h>

namespace qmx {
namespace {

// libjpeg reports faults by calling back, and a callback that must not return leaves by
// longjmp to the setjmp of the call under way. Between that setjmp and the jump no object with
// a destructor may be made, so the calls into libjpeg sit in the small functions below, which
// hold plain values only.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void leave(j_common_ptr info)
{
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// The warnings after which libjpeg goes on with pixels it made up: data that ended or broke
// off, codes that mean nothing, scans out of order. The others (bytes between segments, data
// after the last scan, an unknown Adobe or JFIF version, a bad colour profile) leave the
// picture whole.
bool makesPixelsUp(int code)
{
    switch (code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
        return true;
    default:
        return false;
    }
}

void emitMessage(j_common_ptr info, int level)
{
    // Level -1 is a warning; higher levels are traces.
    if (level < 0 && makesPixelsUp(info->err->msg_code))
        leave(info);
}

// Nothing reaches stderr: every fault that counts leaves through the jump.
void outputMessage(j_common_ptr) {}

// Reads the header of the bytes, which libjpeg refuses to read when there are none.
bool readHeader(jpeg_decompress_struct* info, ErrorManager* errors, const unsigned char* data, unsigned long size)
{
    if (setjmp(errors->jump))
        return false;
    jpeg_create_decompress(info);
    if (size == 0)
        return false;
    jpeg_mem_src(info, data, size);
    jpeg_read_header(info, TRUE);
    return true;
}

bool prepareOutput(jpeg_decompress_struct* info, ErrorManager* errors, int denominator, J_COLOR_SPACE space)
{
    if (setjmp(errors->jump))
        return false;
    info->scale_num = 1;
    info->scale_denom = unsigned(denominator);
    info->out_color_space = space;
    jpeg_calc_output_dimensions(info);
    return true;
}

// Adobe's programs store CMYK inverted: 255 is no ink.
void invertedCmykToRgb(const JSAMPLE* cmyk, QRgb* out, JDIMENSION width)
{
    for (JDIMENSION x = 0; x < width; ++x, cmyk += 4) {
        const int k = cmyk[3];
        out[x] = qRgb(k * cmyk[0] / 255, k * cmyk[1] / 255, k * cmyk[2] / 255);
    }
}

// Decodes every row into the bitmap; a CMYK picture goes through the row buffer.
bool readRows(jpeg_decompress_struct* info, ErrorManager* errors, uchar* bits, qsizetype bytesPerLine,
              JSAMPLE* cmykRow)
{
    if (setjmp(errors->jump))
        return false;
    jpeg_start_decompress(info);
    while (info->output_scanline < info->output_height) {
        uchar* line = bits + qsizetype(info->output_scanline) * bytesPerLine;
        JSAMPROW row = cmykRow ? cmykRow : line;
        jpeg_read_scanlines(info, &row, 1);
        if (cmykRow)
            invertedCmykToRgb(cmykRow, reinterpret_cast<QRgb*>(line), info->output_width);
    }
    jpeg_finish_decompress(info);
    return true;
}

// The component's blocks as libjpeg's coefficient controller counts them: rounded up to its
// sampling factors, as a scan of several components goes over them.
qint64 blocksOf(const jpeg_component_info& component)
{
    const auto roundUp = [](qint64 value, qint64 factor) { return (value + factor - 1) / factor * factor; };
    return roundUp(component.width_in_blocks, component.h_samp_factor)
           * roundUp(component.height_in_blocks, component.v_samp_factor);
}

// 32-bit RGB in the byte order of QImage::Format_RGB32, the padding byte 0xFF.
constexpr J_COLOR_SPACE kRgb32Space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;

}  // namespace

struct JpegDecoder::State {
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    bool headerRead = false;
    qint64 wholePictureBytes = 0;
    JpegScanWork scanWork;
};

JpegDecoder::JpegDecoder(const QByteArray& data) : m(std::make_unique<State>())
{
    m->info.err = jpeg_std_error(&m->errors.pub);
    m->errors.pub.error_exit = leave;
    m->errors.pub.emit_message = emitMessage;
    m->errors.pub.output_message = outputMessage;
    m->headerRead = readHeader(&m->info, &m->errors, reinterpret_cast<const unsigned char*>(data.constData()),
                               static_cast<unsigned long>(data.size()));
    if (!m->headerRead)
        return;
    // Asked now: libjpeg answers only between the header and the decode.
    if (jpeg_has_multiple_scans(&m->info)) {
        // libjpeg's coefficient controller holds every component's blocks of the whole picture.
        for (int i = 0; i < m->info.num_components; ++i)
            m->wholePictureBytes += blocksOf(m->info.comp_info[i]) * qint64(sizeof(JBLOCK));
    }
    m->scanWork = jpegScanWork(data, [this](int componentId) {
        for (int i = 0; i < m->info.num_components; ++i) {
            if (m->info.comp_info[i].component_id == componentId)
                return blocksOf(m->info.comp_info[i]);
        }
        return qint64(0);
    });
}

JpegDecoder::~JpegDecoder()
{
    jpeg_destroy_decompress(&m->info);
}

bool JpegDecoder::isJpeg() const
{
    // libjpeg fills in the size from the frame header, which a JPEG has before its first scan.
    return m->info.image_width > 0 && m->info.image_height > 0;
}

QString JpegDecoder::headerFault() const
{
    return m->headerRead ? QString() : QString::fromLocal8Bit(m->errors.message);
}

QSize JpegDecoder::size() const
{
    return isJpeg() ? QSize(int(m->info.image_width), int(m->info.image_height)) : QSize();
}

qint64 JpegDecoder::wholePictureBytes() const
{
    return m->wholePictureBytes;
}

QImage::Format JpegDecoder::format() const
{
    return m->info.jpeg_color_space == JCS_GRAYSCALE ? QImage::Format_Grayscale8 : QImage::Format_RGB32;
}

JpegScanWork JpegDecoder::scanWork() const
{
    return m->scanWork;
}

QImage JpegDecoder::read(int denominator)
{
    // A header cut short or damaged after its frame header.
    if (!m->headerRead)
        throw PictureRefused(damagedPictureMessage(headerFault()));
    const bool grey = format() == QImage::Format_Grayscale8;
    const bool cmyk = m->info.num_components == 4;
    const J_COLOR_SPACE space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : kRgb32Space;
    if (!prepareOutput(&m->info, &m->errors, denominator, space))
        throw PictureRefused(damagedPictureMessage(QString::fromLocal8Bit(m->errors.message)));
    const QSize size(int(m->info.output_width), int(m->info.output_height));
    QImage image(size, format());
    if (image.isNull())
        throw QmxException(
            QStringLiteral("Not enough memory for a %1 x %2 bitmap").arg(size.width()).arg(size.height()));
    std::vector<JSAMPLE> cmykRow(cmyk ? size_t(size.width()) * 4 : 0);
    if (!readRows(&m->info, &m->errors, image.bits(), image.bytesPerLine(), cmyk ? cmykRow.data() : nullptr))
        throw PictureRefused(damagedPictureMessage(QString::fromLocal8Bit(m->errors.message)));
    return image;
}

}  // namespace qmx

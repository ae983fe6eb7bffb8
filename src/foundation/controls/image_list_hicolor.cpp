/*
 * Brings images of any format to one size and one pixel format and keeps each beside an icon made
 * from it. Both ways of adding end in append, which grows the two lists in step, so one index
 * serves both. Indexes are plain positions and hold until clear empties the lists.
 */
#include "foundation/controls/image_list_hicolor.h"

#include <QBitmap>
#include <QPainter>
#include <QPixmap>

namespace qmx {

TQuillImageListHiColor::TQuillImageListHiColor(QSize imageSize, QObject* parent)
    : QObject(parent), m_imageSize(imageSize)
{
}

int TQuillImageListHiColor::add(const QImage& image)
{
    return append(fitted(image.convertToFormat(QImage::Format_ARGB32)));
}

int TQuillImageListHiColor::addMasked(const QImage& image, const QColor& maskColor)
{
    if (image.isNull())
        return add(image);
    // The pixmap carries the mask, and toImage turns the masked pixels transparent, so fitted
    // already scales real alpha.
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setMask(pixmap.createMaskFromColor(maskColor, Qt::MaskInColor));
    return add(pixmap.toImage());
}

void TQuillImageListHiColor::clear()
{
    m_images.clear();
    m_icons.clear();
    Q_EMIT changed();
}

QImage TQuillImageListHiColor::image(int index) const
{
    return index >= 0 && index < m_images.size() ? m_images.at(index) : QImage();
}

QIcon TQuillImageListHiColor::icon(int index) const
{
    return index >= 0 && index < m_icons.size() ? m_icons.at(index) : QIcon();
}

QImage TQuillImageListHiColor::fitted(const QImage& argb) const
{
    if (argb.size() == m_imageSize)
        return argb;
    QImage canvas(m_imageSize, QImage::Format_ARGB32);
    canvas.fill(Qt::transparent);
    if (argb.isNull())
        return canvas;
    const QImage scaled = argb.scaled(m_imageSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&canvas);
    // A 32x16 image in a 16x16 list is scaled to 16x8 and drawn at y = (16 - 8) / 2 = 4.
    painter.drawImage((m_imageSize.width() - scaled.width()) / 2,
                      (m_imageSize.height() - scaled.height()) / 2, scaled);
    painter.end();
    return canvas;
}

int TQuillImageListHiColor::append(const QImage& image)
{
    m_images.append(image);
    m_icons.append(QIcon(QPixmap::fromImage(image)));
    // Signalled only after both lists have grown, so a slot can fetch the new icon at once.
    Q_EMIT changed();
    return int(m_images.size() - 1);
}

}  // namespace qmx

#include "shell/app_icons.h"

#include "foundation/controls/image_list_hicolor.h"

#include <QPainter>
#include <QPainterPath>

namespace qmx {
namespace {
// A round badge in the class colour, drawn so the program ships no image files.
QImage badge(const QColor& color, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color.darker(140), 1));
    p.setBrush(color);
    p.drawEllipse(QRectF(1.5, 1.5, size - 3, size - 3));
    return image;
}
}  // namespace

QIcon applicationIcon()
{
    QIcon icon;
    for (int size : {16, 32, 64}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath frame;
        frame.addRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 5.0, size / 5.0);
        p.fillPath(frame, QColor(0x1f, 0x5f, 0xa8));
        p.setPen(Qt::white);
        QFont font = p.font();
        font.setBold(true);
        font.setPixelSize(size * 2 / 3);
        p.setFont(font);
        p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Q"));
        p.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

TQuillImageListHiColor* createLogImages(QObject* parent)
{
    auto* images = new TQuillImageListHiColor(QSize(16, 16), parent);
    const QColor colors[] = {Qt::blue, Qt::black, Qt::red, QColor(0, 128, 0), QColor(128, 0, 128),
                             QColor(128, 0, 0), Qt::magenta, Qt::gray, QColor(0, 128, 128)};
    for (const QColor& color : colors)
        images->add(badge(color, 16));
    return images;
}

}  // namespace qmx

#include "images/watermark.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

namespace qmx {
namespace {
// The screen density the watermark's point sizes are meant for.
constexpr double kScreenDpi = 96.0;

QFont atScreenSize(QFont font)
{
    if (font.pointSizeF() > 0)
        font.setPixelSize(qRound(font.pointSizeF() * kScreenDpi / 72.0));
    return font;
}

QFont tallPictureFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(8);
    return atScreenSize(font);
}

// Draws the text with its cell's upper-left corner at the point.
void drawCell(QPainter& painter, const QPoint& corner, const QString& text, bool blockMode)
{
    const QFontMetrics metrics = painter.fontMetrics();
    const auto drawAt = [&](int x, int y) { painter.drawText(QPoint(x, y + metrics.ascent()), text); };
    const int x = corner.x();
    const int y = corner.y();
    if (blockMode) {
        painter.fillRect(QRect(corner, QSize(metrics.horizontalAdvance(text), metrics.height())), Qt::white);
        painter.setPen(Qt::black);
        drawAt(x, y);
        return;
    }
    painter.setPen(Qt::white);
    // The two remaining diagonal neighbours get no white copy.
    const QPoint halo[] = {{x - 1, y - 1}, {x + 1, y + 1}, {x, y - 1}, {x, y + 1}, {x - 1, y}, {x + 1, y}};
    for (const QPoint& p : halo)
        drawAt(p.x(), p.y());
    painter.setPen(Qt::black);
    drawAt(x, y);
}
}  // namespace

void drawWatermark(QImage& image, const QString& text, bool blockMode)
{
    if (text.isEmpty())
        return;
    const int width = image.width();
    const int height = image.height();
    QPainter painter(&image);
    if (height / 1.3 >= width) {
        painter.setFont(tallPictureFont());
        // Turned a quarter anticlockwise about the corner, so the text runs upwards.
        painter.translate(width - 15, height);
        painter.rotate(-90);
        drawCell(painter, QPoint(0, 0), text, blockMode);
    } else {
        painter.setFont(atScreenSize(QGuiApplication::font()));
        drawCell(painter, QPoint(0, height - 15), text, blockMode);
    }
}

}  // namespace qmx

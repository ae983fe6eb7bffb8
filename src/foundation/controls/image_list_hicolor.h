#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>

namespace qmx {

// An image list whose images are always 32-bit ARGB with an alpha mask, whatever form they
// were added in, so icons with soft edges draw the same everywhere.
class TQuillImageListHiColor : public QObject {
    Q_OBJECT
public:
    explicit TQuillImageListHiColor(QSize imageSize = QSize(16, 16), QObject* parent = nullptr);

    QSize imageSize() const { return m_imageSize; }
    int count() const { return int(m_images.size()); }

    // Adds the image converted to ARGB32 and fitted to the list's size (aspect kept, centred
    // on transparent); returns its index. Images without alpha become opaque, a
    // null image a transparent one.
    int add(const QImage& image);
    // As add, with every pixel of maskColor made transparent (bitmaps with a key colour).
    int addMasked(const QImage& image, const QColor& maskColor);
    void clear();

    // A null image or icon for an index out of range (as -1, "no image").
    QImage image(int index) const;
    QIcon icon(int index) const;

Q_SIGNALS:
    void changed();

private:
    QImage fitted(const QImage& image) const;
    int append(const QImage& image);

    QSize m_imageSize;
    QList<QImage> m_images;
    // Made once per image: every row of a long log shares its class icon.
    QList<QIcon> m_icons;
};

}  // namespace qmx

#pragma once

#include <QColor>
#include <QFont>
#include <QTableView>
#include <functional>

class QStyleOptionViewItem;

namespace qmx {

// A data grid that paints every other row in its own colours.
class TQuillZebraGRID : public QTableView {
    Q_OBJECT
    Q_PROPERTY(bool Zebra READ Zebra WRITE setZebra)
    Q_PROPERTY(QColor ZebraColor READ ZebraColor WRITE setZebraColor)
    Q_PROPERTY(QColor ZebraFontColor READ ZebraFontColor WRITE setZebraFontColor)
    Q_PROPERTY(bool ZebraColorStatics READ ZebraColorStatics WRITE setZebraColorStatics)
    Q_PROPERTY(int ZebraStaticCOunt READ ZebraStaticCOunt WRITE setZebraStaticCOunt)
public:
    // The colours a data cell is drawn in.
    struct CellStyle {
        QColor background;
        QColor text;
        QFont font;
    };
    // May change the colours and font of one cell (its model index gives field and row).
    using CellColorHook = std::function<void(const QModelIndex& cell, CellStyle& style)>;
    // Called after a title cell is drawn; column counts the data columns from 1.
    using DrawTitleHook = std::function<void(QPainter& painter, int column, const QRect& rect)>;

    static constexpr QRgb SkyBlue = 0xFFA6CAF0;

    explicit TQuillZebraGRID(QWidget* parent = nullptr);

    bool Zebra() const { return m_zebra; }
    void setZebra(bool on);
    QColor ZebraColor() const { return m_zebraColor; }
    void setZebraColor(const QColor& color);
    QColor ZebraFontColor() const { return m_zebraFontColor; }
    void setZebraFontColor(const QColor& color);
    // Highlights the first ZebraStaticCOunt columns of the current row.
    bool ZebraColorStatics() const { return m_zebraColorStatics; }
    void setZebraColorStatics(bool on);
    int ZebraStaticCOunt() const { return m_zebraStaticCount; }
    void setZebraStaticCOunt(int count);

    void setOnCellColors(CellColorHook hook) { m_onCellColors = std::move(hook); }
    void setOnDrawTitle(DrawTitleHook hook);

    // The colours of a data cell under the grid's rules, from the option the view prepared
    // for it (model colours and font, selection state).
    CellStyle cellStyle(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    // Small sort arrows at the right edge of a title cell; the painter's pen is kept.
    static void PaintArrowUp(QPainter& painter, const QRect& cell);
    static void PaintArrowDown(QPainter& painter, const QRect& cell);

private:
    bool m_zebra = true;
    QColor m_zebraColor = QColor::fromRgb(SkyBlue);
    QColor m_zebraFontColor;
    bool m_zebraColorStatics = false;
    int m_zebraStaticCount = 1;
    CellColorHook m_onCellColors;
};

}  // namespace qmx

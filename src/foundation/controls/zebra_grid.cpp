#include "foundation/controls/zebra_grid.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <initializer_list>

namespace qmx {
namespace {
const QColor kArrowShadow(0x80, 0x80, 0x80);
const QColor kArrowLight(0xFF, 0xFF, 0xFF);

// The grid's rules decide the colours; the style draws the cell, its text and focus frame.
class ZebraDelegate : public QStyledItemDelegate {
public:
    explicit ZebraDelegate(TQuillZebraGRID* grid) : QStyledItemDelegate(grid), m_grid(*grid) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const TQuillZebraGRID::CellStyle style = m_grid.cellStyle(*option, index);
        option->backgroundBrush = style.background;
        option->palette.setColor(QPalette::Text, style.text);
        option->palette.setColor(QPalette::HighlightedText, style.text);
        option->font = style.font;
        // The selection colours are already in the style; the style must not paint over them.
        option->state &= ~QStyle::State_Selected;
    }

private:
    const TQuillZebraGRID& m_grid;
};

class TitleHeader : public QHeaderView {
public:
    explicit TitleHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

    TQuillZebraGRID::DrawTitleHook onDrawTitle;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        // The style leaves the painter clipped to nothing after a title, so the hook gets the
        // painter as it was before.
        painter->save();
        QHeaderView::paintSection(painter, rect, logicalIndex);
        painter->restore();
        if (!onDrawTitle)
            return;
        painter->save();
        onDrawTitle(*painter, logicalIndex + 1, rect);
        painter->restore();
    }
};

QPalette::ColorGroup colorGroup(QStyle::State state)
{
    if (!(state & QStyle::State_Enabled))
        return QPalette::Disabled;
    return (state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
}

// The right edge as the arrows' coordinates count it: one past the cell's last pixel.
int rightEdge(const QRect& cell)
{
    return cell.x() + cell.width();
}

// One line per segment: an aliased polyline leaves out some of its corner pixels, which on
// an arrow this small shows.
void drawPath(QPainter& painter, const QColor& colour, std::initializer_list<QPoint> points)
{
    painter.setPen(colour);
    for (auto from = points.begin(), to = from + 1; to != points.end(); ++from, ++to)
        painter.drawLine(*from, *to);
}
}  // namespace

TQuillZebraGRID::TQuillZebraGRID(QWidget* parent)
    : QTableView(parent), m_zebraFontColor(palette().color(QPalette::Text))
{
    setHorizontalHeader(new TitleHeader(this));
    setItemDelegate(new ZebraDelegate(this));
}

void TQuillZebraGRID::setZebra(bool on)
{
    m_zebra = on;
    viewport()->update();
}

void TQuillZebraGRID::setZebraColor(const QColor& color)
{
    m_zebraColor = color;
    viewport()->update();
}

void TQuillZebraGRID::setZebraFontColor(const QColor& color)
{
    m_zebraFontColor = color;
    viewport()->update();
}

void TQuillZebraGRID::setZebraColorStatics(bool on)
{
    m_zebraColorStatics = on;
    viewport()->update();
}

void TQuillZebraGRID::setZebraStaticCOunt(int count)
{
    m_zebraStaticCount = count;
    viewport()->update();
}

void TQuillZebraGRID::setOnDrawTitle(DrawTitleHook hook)
{
    static_cast<TitleHeader*>(horizontalHeader())->onDrawTitle = std::move(hook);
    horizontalHeader()->viewport()->update();
}

TQuillZebraGRID::CellStyle TQuillZebraGRID::cellStyle(const QStyleOptionViewItem& option,
                                                      const QModelIndex& index) const
{
    const QPalette::ColorGroup group = colorGroup(option.state);
    CellStyle style{option.backgroundBrush.style() != Qt::NoBrush
                        ? option.backgroundBrush.color()
                        : option.palette.color(group, QPalette::Base),
                    option.palette.color(group, QPalette::Text), option.font};
    const auto highlight = [&] {
        style.background = option.palette.color(group, QPalette::Highlight);
        style.text = option.palette.color(group, QPalette::HighlightedText);
    };
    const bool selected = option.state & QStyle::State_Selected;

    if (m_zebra && index.row() % 2 == 1) {
        style.background = m_zebraColor;
        style.text = m_zebraFontColor;
    }
    const bool staticCell = m_zebraColorStatics && index.row() == currentIndex().row()
                            && index.column() < m_zebraStaticCount;
    if (staticCell || selected)
        highlight();
    if (m_onCellColors)
        m_onCellColors(index, style);
    // Without zebra colouring the selection wins over the per-cell colours.
    if (!m_zebra && selected)
        highlight();
    return style;
}

void TQuillZebraGRID::PaintArrowUp(QPainter& painter, const QRect& cell)
{
    const int r = rightEdge(cell);
    const int t = cell.top();
    const QPen kept = painter.pen();
    drawPath(painter, kArrowShadow, {{r - 10, t + 11}, {r - 7, t + 5}});
    drawPath(painter, kArrowLight, {{r - 6, t + 5}, {r - 3, t + 11}, {r - 10, t + 11}});
    painter.setPen(kept);
}

void TQuillZebraGRID::PaintArrowDown(QPainter& painter, const QRect& cell)
{
    const int r = rightEdge(cell);
    const int t = cell.top();
    const QPen kept = painter.pen();
    drawPath(painter, kArrowShadow, {{r - 3, t + 5}, {r - 10, t + 5}, {r - 7, t + 11}});
    drawPath(painter, kArrowLight, {{r - 6, t + 11}, {r - 3, t + 5}});
    painter.setPen(kept);
}

}  // namespace qmx

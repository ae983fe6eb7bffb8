#include "shell/summary_view.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <algorithm>

namespace qmx {
namespace {

constexpr int kStatisticsRole = Qt::UserRole + 1;

constexpr int kFailedRole = Qt::UserRole + 2;

QDomElement statisticsOf(const QTreeWidgetItem* item)
{
    return item ? item->data(0, kStatisticsRole).value<QDomElement>() : QDomElement();
}

bool isFailed(const QModelIndex& index)
{
    return index.siblingAtColumn(0).data(kFailedRole).toBool();
}

// A text too long for its column loses its end, where a green row says least; a failed table's
// row wraps instead, so that the cause its error ends with stays readable at any width (the
// tip holds the whole text as well).
class SummaryDelegate : public QStyledItemDelegate {
public:
    explicit SummaryDelegate(QTreeView* view) : QStyledItemDelegate(view), m_view(view) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!isFailed(index))
            return QStyledItemDelegate::sizeHint(option, index);
        // Wrapped to the column it is shown in.
        QStyleOptionViewItem column = option;
        column.rect = QRect(0, 0, m_view->header()->sectionSize(index.column()), std::max(1, option.rect.height()));
        return QStyledItemDelegate::sizeHint(column, index);
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (isFailed(index))
            option->features |= QStyleOptionViewItem::WrapText;
    }

private:
    QTreeView* m_view;
};

}  // namespace

SummaryView::SummaryView(QWidget* parent) : TSmartListView(parent)
{
    setObjectName(QStringLiteral("lstSummary"));
    setHeaderLabels({QStringLiteral("Table Name"), QStringLiteral("Details")});
    setColumnWidth(0, 150);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSortingEnabled(true);
    sortByColumn(0, Qt::AscendingOrder);
    setItemDelegate(new SummaryDelegate(this));
    // A wrapped row's height follows its column's width.
    connect(header(), &QHeaderView::sectionResized, this, [this] { scheduleDelayedItemsLayout(); });
}

void SummaryView::loadSynchronizationReport(const QDomElement& tables)
{
    clear();
    for (const SummaryRow& row : SynchronizationReport::rows(tables)) {
        QTreeWidgetItem* item = addRow(row.imageIndex, row.caption, row.details);
        item->setData(0, kStatisticsRole, QVariant::fromValue(row.statistics));
        item->setData(0, kFailedRole, row.isError());
        lstSummaryCustomDrawItem(item, row);
    }
}

void SummaryView::lstSummaryCustomDrawItem(QTreeWidgetItem* item, const SummaryRow& row) const
{
    if (!row.isError())
        return;
    QFont bold = font();
    bold.setBold(true);
    for (int column = 0; column < item->columnCount(); ++column) {
        item->setFont(column, bold);
        item->setForeground(column, QColor(Qt::red));
    }
}

QString SummaryView::lstSummaryInfoTip(const QTreeWidgetItem* item) const
{
    const QDomElement statistics = statisticsOf(item);
    return statistics.isNull() ? QString() : SynchronizationReport::infoTip(item->text(0), statistics);
}

QString SummaryView::selectedTableName() const
{
    for (int index = 0; index < topLevelItemCount(); ++index) {
        const QTreeWidgetItem* item = topLevelItem(index);
        if (item->isSelected() && !statisticsOf(item).isNull())
            return item->text(0);
    }
    return {};
}

bool SummaryView::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return TSmartListView::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QString tip = lstSummaryInfoTip(itemAt(help->pos()));
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), tip, viewport());
    return true;
}

}  // namespace qmx

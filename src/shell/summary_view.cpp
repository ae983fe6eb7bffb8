#include "shell/summary_view.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace qmx {
namespace {

constexpr int kStatisticsRole = Qt::UserRole + 1;

constexpr int kFailedRole = Qt::UserRole + 2;

QDomElement statisticsOf(const QTreeWidgetItem* item)
{
    return item ? item->data(0, kStatisticsRole).value<QDomElement>() : QDomElement();
}

// A text too long for its column loses its end, where a green row says least; a failed table's
// row loses its middle instead, keeping the counts it starts with and the cause its error ends
// with (the tip holds the whole text).
class SummaryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.siblingAtColumn(0).data(kFailedRole).toBool())
            option->textElideMode = Qt::ElideMiddle;
    }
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

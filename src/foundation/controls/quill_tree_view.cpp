#include "foundation/controls/quill_tree_view.h"

#include <QMouseEvent>

namespace qmx {

void selectNodeAt(QAbstractItemView& view, const QPoint& position)
{
    const QModelIndex node = view.indexAt(position);
    if (node.isValid())
        view.setCurrentIndex(node);
}

TQuillTreeView::TQuillTreeView(QWidget* parent) : QTreeWidget(parent) {}

void TQuillTreeView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::RightButton) {
        QTreeWidget::mousePressEvent(event);
        return;
    }
    if (m_rightClickSelect)
        selectNodeAt(*this, event->position().toPoint());
    Q_EMIT OnRightClick();
    // Qt's own press handling selects on any button; a right click selects only when asked.
    event->accept();
}

void TQuillTreeView::mouseReleaseEvent(QMouseEvent* event)
{
    // The press never reached the base class, so neither may its release (it would act on the
    // item of an earlier left press).
    if (event->button() == Qt::RightButton)
        event->accept();
    else
        QTreeWidget::mouseReleaseEvent(event);
}

}  // namespace qmx

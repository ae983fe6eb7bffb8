#pragma once

#include <QTreeWidget>

namespace qmx {

// Makes the node under the point (in viewport coordinates) the view's current node, selected
// as a click selects it, so that a context menu acts on the node the user pointed at; a point
// on no node changes nothing. The one rule of the program's trees for a right click.
void selectNodeAt(QAbstractItemView& view, const QPoint& position);

// A tree view that can select the node under a right click, so a context menu acts on the
// node the user pointed at.
class TQuillTreeView : public QTreeWidget {
    Q_OBJECT
    Q_PROPERTY(bool RightClickSelect READ RightClickSelect WRITE setRightClickSelect)
public:
    explicit TQuillTreeView(QWidget* parent = nullptr);

    bool RightClickSelect() const { return m_rightClickSelect; }
    void setRightClickSelect(bool on) { m_rightClickSelect = on; }

Q_SIGNALS:
    // Every right button press, after the node under the pointer was selected.
    void OnRightClick();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_rightClickSelect = false;
};

}  // namespace qmx

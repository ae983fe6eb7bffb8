/*
 * Walks the view's rows by index and gathers the selected, visible ones into a single
 * tab-separated text for the clipboard.
 */
#include "shell/list_view_clipboard.h"

#include "foundation/controls/smart_list_view.h"

#include <QClipboard>
#include <QGuiApplication>

namespace qmx {

void listViewToClipboard(TSmartListView& view)
{
    QString text;
    for (int index = 0; index < view.rowCount(); ++index) {
        QTreeWidgetItem* item = view.topLevelItem(index);
        // A row that is selected but hidden is left out and stays selected.
        if (!item->isSelected() || item->isHidden())
            continue;
        const ListViewRow row = view.row(index);
        text += row.caption;
        for (const QString& subItem : row.subItems)
            text += QLatin1Char('\t') + subItem;
        text += QLatin1Char('\n');
        item->setSelected(false);
    }
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

}  // namespace qmx

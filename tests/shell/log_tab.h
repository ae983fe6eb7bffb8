#pragma once

#include "foundation/controls/smart_list_view.h"

#include <QStringList>

namespace qmx::test {

// The lines the Log tab shows: the rows of its view less those kept there for the files only.
inline QList<ListViewRow> logTabRows(const TSmartListView& view)
{
    QList<ListViewRow> shown;
    for (int i = 0; i < view.rowCount(); ++i) {
        if (!view.topLevelItem(i)->isHidden())
            shown.append(view.row(i));
    }
    return shown;
}

inline QStringList messagesOf(const QList<ListViewRow>& rows)
{
    QStringList messages;
    for (const ListViewRow& row : rows)
        messages.append(row.subItems.value(2));
    return messages;
}

}  // namespace qmx::test

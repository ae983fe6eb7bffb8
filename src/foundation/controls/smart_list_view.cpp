/*
 * Shows rows as top-level tree items and moves them to and from files through ListViewFile. Each
 * item keeps its image index under ImageIndexRole, so icons can be set again whenever the image
 * list changes, and row can rebuild the ListViewRow that a file needs. Saving reports a failure by
 * an exception, loading by a message through the prompts and a false result.
 */
#include "foundation/controls/smart_list_view.h"

#include "foundation/controls/image_list_hicolor.h"
#include "platform/exception.h"

#include <QFileInfo>

namespace qmx {
namespace {
// The owner may set the formats to any text, so the name is put in literally, never through a
// printf-style formatter.
QString withFileName(QString format, const QString& path)
{
    // The format is passed by value, so replacing in place leaves the owner's text as it was for
    // the next message.
    return format.replace(QStringLiteral("%s"), QFileInfo(path).fileName());
}
}  // namespace

TSmartListView::TSmartListView(QWidget* parent)
    : QTreeWidget(parent),
      m_msg1(QStringLiteral("File \"%s\" does not exist!")),
      m_msg2(QStringLiteral("\"%s\" is not a ListView file!")),
      m_boxes(this),
      m_prompts(&m_boxes)
{
    // Report style: a flat list of rows selected as a whole.
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
}

void TSmartListView::setImageList(TQuillImageListHiColor* images)
{
    // Must come before the pointer is overwritten, or the previous list's changes would go on
    // refreshing this view.
    if (m_images)
        disconnect(m_images, nullptr, this, nullptr);
    m_images = images;
    if (m_images)
        connect(m_images, &TQuillImageListHiColor::changed, this, &TSmartListView::refreshIcons);
    refreshIcons();
}

QTreeWidgetItem* TSmartListView::addRow(int imageIndex, const QString& caption,
                                        const QStringList& subItems)
{
    QTreeWidgetItem* item = makeItem({imageIndex, caption, subItems});
    addTopLevelItem(item);
    return item;
}

ListViewRow TSmartListView::row(int index) const
{
    const QTreeWidgetItem* item = topLevelItem(index);
    if (!item)
        return {};
    ListViewRow row{item->data(0, ImageIndexRole).toInt(), item->text(0), {}};
    // Column 0 is the caption, so an item with 3 columns gives 2 sub-items.
    for (int column = 1; column < item->columnCount(); ++column)
        row.subItems.append(item->text(column));
    return row;
}

QList<ListViewRow> TSmartListView::rows() const
{
    QList<ListViewRow> all;
    all.reserve(rowCount());
    for (int i = 0; i < rowCount(); ++i)
        all.append(row(i));
    return all;
}

void TSmartListView::setRows(const QList<ListViewRow>& rows)
{
    // Removes the rows but leaves the header with the owner's columns.
    clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(rows.size());
    for (const ListViewRow& row : rows)
        items.append(makeItem(row));
    addTopLevelItems(items);
}

void TSmartListView::deleteRow(int index)
{
    // An index out of range yields null here, and deleting null does nothing.
    delete takeTopLevelItem(index);
}

void TSmartListView::SaveToFile(const QString& path)
{
    QString error;
    if (!ListViewFile::save(path, rows(), &error))
        throw EInOutError(error);
}

bool TSmartListView::LoadFromFile(const QString& path)
{
    using Status = ListViewReadResult::Status;
    const ListViewReadResult result = ListViewFile::load(path);
    switch (result.status) {
    case Status::Ok:
        setRows(result.rows);
        return true;
    case Status::Missing:
        showError(withFileName(m_msg1, path));
        return false;
    case Status::NotListViewFile:
        showError(withFileName(m_msg2, path));
        return false;
    case Status::Unreadable:
        showError(result.error);
        return false;
    case Status::Damaged:
        // Unlike the other failures this one replaces the rows, with none at all when the row
        // count itself could not be read.
        setRows(result.rows);
        showError(result.error);
        return false;
    }
    return false;
}

QTreeWidgetItem* TSmartListView::makeItem(const ListViewRow& row) const
{
    // Column 0 always exists, so the item's column count is one more than its sub-items.
    auto* item = new QTreeWidgetItem(QStringList{row.caption} + row.subItems);
    // Stored even while no image list is set, so that a later setImageList can find the icon.
    item->setData(0, ImageIndexRole, row.imageIndex);
    applyIcon(item);
    return item;
}

void TSmartListView::applyIcon(QTreeWidgetItem* item) const
{
    // The QPointer turns null when the image list is destroyed, so an item made or refreshed after
    // that gets an empty icon instead of reaching through a dead pointer.
    item->setIcon(0, m_images ? m_images->icon(item->data(0, ImageIndexRole).toInt()) : QIcon());
}

void TSmartListView::refreshIcons()
{
    for (int i = 0; i < rowCount(); ++i)
        applyIcon(topLevelItem(i));
}

void TSmartListView::showError(const QString& text) const
{
    m_prompts->message(PromptKind::Error, QStringLiteral("I/O Error"), text);
}

}  // namespace qmx

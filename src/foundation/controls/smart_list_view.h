#pragma once

#include "foundation/controls/widget_prompts.h"
#include "foundation/list_view_file.h"

#include <QPointer>
#include <QTreeWidget>

namespace qmx {

class TQuillImageListHiColor;

// A report-style list view whose rows can be saved to and loaded from a list-view file.
// The owner sets the columns; column 0 shows a row's icon and caption, the following columns
// its sub-items.
class TSmartListView : public QTreeWidget {
    Q_OBJECT
    Q_PROPERTY(QString Msg1 READ Msg1 WRITE setMsg1)
    Q_PROPERTY(QString Msg2 READ Msg2 WRITE setMsg2)
public:
    explicit TSmartListView(QWidget* parent = nullptr);

    // Formats shown when a file to load is missing or is not a list-view file; "%s" stands
    // for the file name without its folder.
    QString Msg1() const { return m_msg1; }
    void setMsg1(const QString& format) { m_msg1 = format; }
    QString Msg2() const { return m_msg2; }
    void setMsg2(const QString& format) { m_msg2 = format; }

    // Where the load errors are shown; null (the default) shows message boxes over the view.
    void setPrompts(Prompts* prompts) { m_prompts = prompts ? prompts : &m_boxes; }

    // Row icons come from this list by image index; the view follows its changes. -1 or an
    // index the list lacks shows no icon.
    void setImageList(TQuillImageListHiColor* images);

    QTreeWidgetItem* addRow(int imageIndex, const QString& caption, const QStringList& subItems);
    int rowCount() const { return topLevelItemCount(); }
    ListViewRow row(int index) const;
    QList<ListViewRow> rows() const;
    // Replaces all rows.
    void setRows(const QList<ListViewRow>& rows);
    void deleteRow(int index);

    // Creates or replaces the file with every row (the newest 65535 when there are more).
    // Raises EInOutError when the file cannot be written; the old file is then unchanged.
    void SaveToFile(const QString& path);
    // Replaces all rows with the file's. A missing file or one that is not a list-view file
    // shows Msg1 or Msg2 and changes nothing; a damaged file loads the rows before the fault
    // and reports the fault. True only when the whole file was loaded.
    bool LoadFromFile(const QString& path);

    static constexpr int ImageIndexRole = Qt::UserRole;

private:
    QTreeWidgetItem* makeItem(const ListViewRow& row) const;
    void applyIcon(QTreeWidgetItem* item) const;
    void refreshIcons();
    void showError(const QString& text) const;

    QString m_msg1;
    QString m_msg2;
    WidgetPrompts m_boxes;
    Prompts* m_prompts;
    QPointer<TQuillImageListHiColor> m_images;
};

}  // namespace qmx

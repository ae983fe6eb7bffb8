/*
 * Connects two tree views to the table and mapping models of a DatasourceEditor. Making a table
 * current loads its mappings into the second view, and opening a mapping runs the field dialog,
 * whose answer goes back through the editor. The window keeps no copy of the data: after loading
 * or configuring a table it reads the shown name from the editor again. The editor is held by
 * reference and must outlive the window.
 */
#include "ui/frm_datasources.h"

#include "common/xml_helpers.h"
#include "ui/datasource_editor.h"
#include "ui/frm_field_mappings.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPersistentModelIndex>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

namespace qmx {
namespace {

// Limits in pixels for one column, found by the column's number. Columns past the end of the array
// have no limits.
struct ColumnWidth {
    int minimum;
    int maximum;
};
// Remote Field, Local Field and Field Type; Description takes the rest.
constexpr ColumnWidth kColumnWidths[] = {{145, 250}, {145, 350}, {100, 200}};

// Stacks the optional heading, the title and the content. The layout makes them children of the
// returned panel, which itself has no owner until the splitter takes it.
QWidget* titled(const QString& title, QWidget* content, QLabel* heading = nullptr)
{
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    if (heading)
        layout->addWidget(heading);
    layout->addWidget(new QLabel(title));
    layout->addWidget(content);
    return panel;
}

}  // namespace

// Without a run function the dialog runs through exec(), which blocks until it is closed.
TfrmDatasources::TfrmDatasources(DatasourceEditor& editor, QWidget* parent, RunDialog runDialog)
    : QDialog(parent),
      m_editor(editor),
      m_runDialog(runDialog ? std::move(runDialog) : RunDialog([](TfrmWebField& dialog) { dialog.exec(); })),
      trvTables(new QTreeView),
      lstMappings(new QTreeView),
      lblTableName(new QLabel)
{
    setObjectName(QStringLiteral("frmDatasources"));
    setWindowTitle(QStringLiteral("Quillmart Commerce - Data source Configuration"));
    resize(860, 520);

    auto* menus = new QMenuBar(this);
    QMenu* file = menus->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("E&xit"), this, &TfrmDatasources::Exit1Click)->setObjectName(QStringLiteral("Exit1"));

    trvTables->setObjectName(QStringLiteral("trvTables"));
    trvTables->setModel(&m_editor.tables());
    trvTables->setHeaderHidden(true);
    trvTables->setRootIsDecorated(false);
    trvTables->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With this policy the view's own actions form its context menu, so adding m_configure below
    // is all the menu needs.
    trvTables->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_configure = new QAction(QStringLiteral("Configure ..."), trvTables);
    m_configure->setObjectName(QStringLiteral("ConfigureTable"));
    m_configure->setEnabled(m_editor.canEditTableProperties());
    connect(m_configure, &QAction::triggered, this, &TfrmDatasources::ConfigureTableClick);
    trvTables->addAction(m_configure);
    // setModel gives the view a new selection model, so this connection has to come after it. The
    // signal follows keyboard moves as well as clicks.
    connect(trvTables->selectionModel(), &QItemSelectionModel::currentChanged, this, &TfrmDatasources::trvTablesClick);
    connect(trvTables, &QTreeView::doubleClicked, this, &TfrmDatasources::ConfigureTableClick);

    lstMappings->setObjectName(QStringLiteral("lstMappings"));
    lstMappings->setModel(&m_editor.mappings());
    lstMappings->setRootIsDecorated(false);
    lstMappings->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstMappings->setAllColumnsShowFocus(true);
    lstMappings->installEventFilter(this);
    QHeaderView* header = lstMappings->header();
    header->setStretchLastSection(true);
    for (int column = 0; column < int(std::size(kColumnWidths)); ++column)
        header->resizeSection(column, kColumnWidths[column].minimum);
    // Resizing from inside the handler raises the signal again, and the second call ends because
    // the size is then within bounds. Dragging the first column to 300 sets it to 250, and the
    // call for 250 changes nothing.
    connect(header, &QHeaderView::sectionResized, this, [header](int column, int, int size) {
        if (column >= int(std::size(kColumnWidths)))
            return;
        const int bounded = std::clamp(size, kColumnWidths[column].minimum, kColumnWidths[column].maximum);
        if (bounded != size)
            header->resizeSection(column, bounded);
    });
    connect(lstMappings, &QTreeView::doubleClicked, this, &TfrmDatasources::EditFieldmapping1Click);

    lblTableName->setObjectName(QStringLiteral("lblTableName"));
    QFont bold = lblTableName->font();
    bold.setBold(true);
    lblTableName->setFont(bold);

    auto* splitter = new QSplitter;
    splitter->addWidget(titled(QStringLiteral("Remote Table List:"), trvTables));
    splitter->addWidget(titled(QStringLiteral("Field Mapping Configuration:"), lstMappings, lblTableName));
    splitter->setStretchFactor(1, 3);
    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(menus);
    layout->addWidget(splitter);
    // Fills the label once at the start, since no table change has been signalled yet.
    showTableName();
}

void TfrmDatasources::showTableName()
{
    lblTableName->setText(m_editor.shownTableName());
}

void TfrmDatasources::trvTablesClick()
{
    // When the current row gives no element, the mappings already shown stay.
    const QDomElement table = m_editor.tables().element(trvTables->currentIndex());
    if (table.isNull())
        return;
    m_editor.loadTableDetails(table);
    showTableName();
}

void TfrmDatasources::EditFieldmapping1Click()
{
    // A persistent index follows its row if rows are added or removed while the dialog is open.
    // The accept function keeps a copy of it.
    const QPersistentModelIndex row = lstMappings->currentIndex();
    const QDomElement mapping = m_editor.mappings().element(row);
    if (mapping.isNull())
        return;
    const QString target = XMLAttribAsStringLiteral(mapping, QStringLiteral("TARGET"), {});
    // The name is read-only here, so the accept function ignores the target it is given and passes
    // on just the source.
    TfrmWebField dialog(QStringLiteral("Edit Field Mapping"), target, mapping.text(), false,
                        [this, row](const QString&, const QString& source) { return m_editor.EditFieldMapping(row, source); },
                        this);
    const DatasourceEnvironment& environment = m_editor.environment();
    // Must come before openExistingSource, which looks the source up among the columns supplied
    // here.
    dialog.setSourceTools(environment.columns, m_editor.mappings().table(), environment.prompts);
    // A mapping without a target keeps the dialog's "No Description".
    if (!target.isEmpty())
        dialog.setDescription(m_editor.fieldDescription(row));
    dialog.openExistingSource();
    m_runDialog(dialog);
}

void TfrmDatasources::ConfigureTableClick()
{
    // The wizard may have changed the table, so the label is read again afterwards.
    m_editor.EditTableProperties(trvTables->currentIndex());
    showTableName();
}

void TfrmDatasources::Exit1Click()
{
    close();
}

bool TfrmDatasources::eventFilter(QObject* watched, QEvent* event)
{
    // Both Return and the keypad's Enter open the current mapping. Returning true keeps the view
    // from handling the key too; with an empty list the key goes on as usual.
    if (watched == lstMappings && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_editor.mappings().rowCount() > 0) {
            EditFieldmapping1Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace qmx

/*
 * Lists the waiting orders in a grid and lets the user edit or export the stored XML of one.
 * Showing the dialog connects if needed, and the connection's callback then reads the list. Grid
 * row n stands for entry n of m_orders, which editing and exporting rely on to find the order's
 * id. Saving an edit writes the XML and reads the list again.
 */
#include "ui/frm_fix_orders_main.h"

#include "foundation/controls/zebra_grid.h"
#include "platform/exception.h"
#include "platform/prompts.h"
#include "sync/fixorders/order_xml_file.h"
#include "ui/frm_fix_order_edit_order_xml.h"

#include <QAction>
#include <QDir>
#include <QHeaderView>
#include <QLocale>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <cmath>

namespace qmx {

namespace {

const QString kCaption = QStringLiteral("Quillmart Fix Orders");

}  // namespace

TfrmFixOrdersMain::TfrmFixOrdersMain(Prompts& prompts, DatabaseConfigurationUi& configurationUi, const Keys& keys,
                                     QString exportFolder, std::function<void()> endProgram, QWidget* parent)
    : QDialog(parent),
      m_prompts(prompts),
      m_exportFolder(std::move(exportFolder)),
      m_endProgram(std::move(endProgram)),
      m_wizard(m_connection, configurationUi, keys),
      m_grid(new TQuillZebraGRID(this)),
      m_model(new QStandardItemModel(0, 3, this))
{
    setObjectName(QStringLiteral("frmFixOrdersMain"));
    setWindowTitle(kCaption);
    resize(520, 360);
    m_wizard.SetAppName(QStringLiteral("FixOrders"));
    m_connection.setAfterConnect([this] { refreshAfterConnect(); });

    m_model->setHorizontalHeaderLabels({QStringLiteral("ID"), QStringLiteral("Comment"), QStringLiteral("DateCreated")});
    m_grid->setObjectName(QStringLiteral("grdOrders"));
    m_grid->setModel(m_model);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setZebra(true);
    m_grid->setZebraColor(QColor::fromRgb(TQuillZebraGRID::SkyBlue));
    m_grid->setZebraColorStatics(false);
    m_grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* exportXml = new QAction(QStringLiteral("Export XML..."), m_grid);
    exportXml->setObjectName(QStringLiteral("ExportXML1"));
    connect(exportXml, &QAction::triggered, this, &TfrmFixOrdersMain::exportCurrentOrder);
    m_grid->addAction(exportXml);
    connect(m_grid, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) { editOrder(index.row()); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_grid);
}

void TfrmFixOrdersMain::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // With the connection already open the wizard is not run, and the list is not read again here.
    if (m_connection.isOpen() || m_wizard.AttemptConnection(true))
        return;
    // Without the POS database there is nothing to repair, and the program cannot work either.
    m_endProgram();
    // Queued so that it runs once the show event is over: under exec() a direct call would come
    // before the event loop it has to end has started.
    QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
}

void TfrmFixOrdersMain::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    sizeGrid();
}

void TfrmFixOrdersMain::Refresh()
{
    // The read comes first: if it throws, the old list and the old rows both stay and still match
    // each other.
    m_orders = m_inbox.waitingOrders();
    m_model->removeRows(0, m_model->rowCount());
    const QLocale locale;
    for (const WaitingOrder& order : m_orders) {
        // appendRow() hands the new items to the model, which deletes them when the rows are
        // removed.
        QList<QStandardItem*> row{new QStandardItem(QString::number(order.id)), new QStandardItem(order.comment),
                                  new QStandardItem(locale.toString(order.dateCreated, QLocale::ShortFormat))};
        m_model->appendRow(row);
    }
    // selectRow() also makes the row current, so "Export XML..." has an order to work on straight
    // after a refresh.
    if (!m_orders.isEmpty())
        m_grid->selectRow(0);
    sizeGrid();
}

void TfrmFixOrdersMain::refreshAfterConnect()
{
    // The connection itself was made: an order list that cannot be read must not pass for a
    // failed connect, which would send the user to the configuration and end the program.
    try {
        Refresh();
    } catch (const QmxException& e) {
        m_prompts.message(PromptKind::Error, kCaption, QStringLiteral("The waiting orders cannot be read: ") + e.message());
    }
}

void TfrmFixOrdersMain::sizeGrid()
{
    // Resizing the window below comes back here once.
    if (m_sizing)
        return;
    m_sizing = true;
    // A viewport 503 wide leaves 500 to share out: columns of 50, 250 and 200.
    const int width = m_grid->viewport()->width() - 3;
    const double shares[] = {0.10, 0.50, 0.40};
    for (int column = 0; column < 3; ++column)
        m_grid->setColumnWidth(column, int(std::lround(width * shares[column])));
    // The grid ends on a whole row.
    const int rowHeight = m_grid->verticalHeader()->defaultSectionSize() + 1;
    // The window is resized until the remainder is 4. With rows of 31 and a grid 360 high the
    // remainder is 19, so the height changes by -19 + 4 to 345, and 345 % 31 is 4; a remainder of
    // 2 makes the window grow by 2 instead.
    const int remainder = m_grid->height() % rowHeight;
    if (remainder != 4)
        resize(this->width(), height() - remainder + 4);
    m_sizing = false;
}

bool TfrmFixOrdersMain::hasCurrentOrder() const
{
    // Without a current cell the index is invalid and its row is -1, which gives false.
    const int row = m_grid->currentIndex().row();
    return row >= 0 && row < m_orders.size();
}

void TfrmFixOrdersMain::editOrder(int row)
{
    if (row < 0 || row >= m_orders.size())
        return;
    // A copy, because the editor runs its own event loop and a refresh meanwhile would replace
    // m_orders under a reference.
    const WaitingOrder order = m_orders.at(row);
    const QString stored = m_inbox.orderXml(order.id);
    TfrmFixOrderEditOrderXML editor(m_prompts, this);
    editor.SetOrderNumber(order.comment);
    QString problem;
    // The editor gets indented text when the XML parses. Loading it does not count as a change, so
    // the new layout alone never leads to a save.
    if (const std::optional<QString> indented = indentedOrderXml(stored, &problem)) {
        editor.setOrderXml(*indented);
    } else {
        // One arg() call fills both places at once, so a "%2" inside the order's comment is not
        // taken for the second placeholder.
        m_prompts.message(PromptKind::Warning, editor.windowTitle(),
                          QStringLiteral("The XML of order %1 does not parse: %2\n\nIt is shown as stored.")
                              .arg(order.comment, problem));
        editor.setOrderXml(stored);
    }
    // Closing without a change, or answering No, leaves the stored text as it was, layout included.
    if (editor.exec() == QDialog::Accepted) {
        // The whole editor text is stored, so after a real change the indented layout replaces the
        // stored one.
        m_inbox.saveOrderXml(order.id, editor.orderXml());
        Refresh();
    }
}

void TfrmFixOrdersMain::exportCurrentOrder()
{
    if (!hasCurrentOrder())
        return;
    const WaitingOrder& order = m_orders.at(m_grid->currentIndex().row());
    // A failed export throws here, before the message, so success is reported only for a written
    // file.
    const QString file = exportOrderXml(m_exportFolder, order.comment, m_inbox.orderXml(order.id));
    m_prompts.message(PromptKind::Information, kCaption, QStringLiteral("Exported to: ") + QDir::toNativeSeparators(file));
}

}  // namespace qmx

#pragma once

#include "dao/connection_session.h"
#include "dao/wizard/quill_db_connection.h"
#include "dao/wizard/quill_db_wizard.h"
#include "sync/fixorders/fix_orders_inbox.h"

#include <QDialog>
#include <QList>
#include <functional>

class QStandardItemModel;

namespace qmx {

class DatabaseConfigurationUi;
class Keys;
class Prompts;
class TQuillZebraGRID;

// "Quillmart Fix Orders": the orders waiting in the POS order inbox, newest first, on a
// connection of the dialog's own. A double click edits an order's stored XML; "Export XML..."
// writes it to a file in the export folder. The owner sets the wizard's application name
// before showing it, so that it reads the owner's stored connection string.
class TfrmFixOrdersMain : public QDialog {
    Q_OBJECT
public:
    // endProgram is called when no connection can be made and the user gives up.
    TfrmFixOrdersMain(Prompts& prompts, DatabaseConfigurationUi& configurationUi, const Keys& keys,
                      QString exportFolder, std::function<void()> endProgram, QWidget* parent = nullptr);

    TQuillDBWizard& DBWizard() { return m_wizard; }
    TQuillDBConnection& DBConnection() { return m_connection; }

    // Rereads the waiting orders into the grid and sizes it.
    void Refresh();
    // The order of the grid's current row; false when there is none.
    bool hasCurrentOrder() const;
    // Edits the order of the grid's row.
    void editOrder(int row);
    // Exports the order of the current row; nothing without one. Raises QmxException when the
    // file cannot be written.
    void exportCurrentOrder();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The refresh after every connect; a failure is told to the user and leaves the grid empty.
    void refreshAfterConnect();
    void sizeGrid();

    Prompts& m_prompts;
    QString m_exportFolder;
    std::function<void()> m_endProgram;
    TQuillDBConnection m_connection;
    ConnectionSession m_session{m_connection};
    TQuillDBWizard m_wizard;
    FixOrdersInbox m_inbox{m_session};
    QList<WaitingOrder> m_orders;
    TQuillZebraGRID* m_grid;
    QStandardItemModel* m_model;
    bool m_sizing = false;
};

}  // namespace qmx

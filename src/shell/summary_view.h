#pragma once

#include "foundation/controls/smart_list_view.h"
#include "shell/synchronization_report.h"

namespace qmx {

// The "Summary" tab: one row per table with the outcome of its last synchronisation. A failed
// table's row is bold red; hovering a row shows its totals or its error.
class SummaryView : public TSmartListView {
    Q_OBJECT
public:
    explicit SummaryView(QWidget* parent = nullptr);

    // Replaces the rows with the report's rows of the TABLES element.
    void loadSynchronizationReport(const QDomElement& tables);
    // The tooltip of a row; empty for the row that stands for no table.
    QString lstSummaryInfoTip(const QTreeWidgetItem* item) const;
    // The first selected row's table in view order; empty when no table row is selected.
    QString selectedTableName() const;

protected:
    bool viewportEvent(QEvent* event) override;

private:
    // A failed table's row stands out; every other row keeps the window's own look.
    void lstSummaryCustomDrawItem(QTreeWidgetItem* item, const SummaryRow& row) const;
};

}  // namespace qmx

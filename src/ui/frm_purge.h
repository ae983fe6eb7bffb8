#pragma once

#include "sync/cache_purge_chooser.h"

#include <QDialog>

class QListWidget;

namespace qmx {

// "Purge Cache": a check list of table names whose cache tables the purge drops. OK confirms
// the ticks; closing the window any other way is Cancel. The list's popup menu ticks all,
// none, or inverts the ticks.
class TfrmPurge : public QDialog, public CachePurgeChooser {
    Q_OBJECT
public:
    explicit TfrmPurge(QWidget* parent = nullptr);

    void addTable(const QString& tableName) override;
    void DoMassCheck(bool bEnabled) override;
    // Shows the dialog modally.
    bool choose() override;
    QStringList checkedTables() const override;

    void SelectAll1Click();
    void UnSelectAll1Click();
    void InvertSelection1Click();

private:
    QListWidget* m_chkTables;
};

}  // namespace qmx

#pragma once

#include "common/qmx_consts.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QPushButton;

namespace qmx {

// The "Revert Table" dialog: the entire table, or only its definition and/or its field
// mappings. "Revert" hands the chosen options to the revert function and closes only when it
// reverted, so a declined confirmation leaves the choice open.
class TfrmRevertTable : public QDialog {
    Q_OBJECT
public:
    using RevertFunction = std::function<bool(TqmRevertOptionSet options)>;
    TfrmRevertTable(const QString& tableName, RevertFunction revert, QWidget* parent = nullptr);

    // {qmRevertAll} for the entire table, otherwise the parts checked.
    TqmRevertOptionSet options() const;

private:
    void chkRevertAllClick();
    void configureRevertButton();
    void btnRevertClick();

    QCheckBox* chkRevertAll;
    QCheckBox* chkTableDefinition;
    QCheckBox* chkFieldMappings;
    QPushButton* btnRevert;
    RevertFunction m_revert;
};

}  // namespace qmx

#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace qmx {

class JoinProperties;

// "Join Properties": the join type, the table (with an alias) and the two join fields;
// "Validate" closes with OK only once the wizard's test query runs with the join.
class TfrmJoin : public QDialog {
    Q_OBJECT
public:
    TfrmJoin(JoinProperties& join, QWidget* parent = nullptr);

    void cmbTableNameChange();
    void txtAliasNameExit();
    void chkUseAliasClick();
    void btnValidateJoinClick();

private:
    void showFields();

    JoinProperties& m_join;
    QComboBox* m_cmbJoinType;
    QComboBox* m_cmbTableName;
    QCheckBox* m_chkUseAlias;
    QLineEdit* m_txtAliasName;
    QComboBox* m_cmbLeftField;
    QComboBox* m_cmbRightField;
};

}  // namespace qmx

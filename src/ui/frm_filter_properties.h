#pragma once

#include <QDialog>

class QComboBox;
class QPlainTextEdit;

namespace qmx {

class FilterProperties;

// "Filter Properties": the condition and its type; "Validate" closes with OK only once the
// wizard's test query runs with it.
class TfrmFilterProperties : public QDialog {
    Q_OBJECT
public:
    TfrmFilterProperties(FilterProperties& filter, QWidget* parent = nullptr);

    void btnValidateFilterClick();

private:
    FilterProperties& m_filter;
    QPlainTextEdit* m_txtFilter;
    QComboBox* m_cmbFilterType;
};

}  // namespace qmx

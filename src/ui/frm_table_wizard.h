#pragma once

#include "ui/table_wizard.h"

#include <QDialog>
#include <QDomElement>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTreeWidget;

namespace qmx {

// Shows the table wizard for the TABLE modally; true when Finish wrote the table's
// DEFINITION. Nothing in the document changes otherwise.
bool editTableDefinition(QWidget* parent, QDomElement table, const TableWizardEnvironment& environment);

// The five wizard pages over a TableWizard: welcome, primary table, joins, filters, done.
class TfrmTableWizard : public QDialog {
    Q_OBJECT
public:
    TfrmTableWizard(QDomElement table, const TableWizardEnvironment& environment, QWidget* parent = nullptr);

    TableWizard& wizard() { return m_wizard; }

    void configureTabDisplay();
    void btnNextClick();
    void btnPreviousClick();
    // "Finish".
    void Button11Click();

    void addJoin1Click();
    void EditJoin1Click();
    void DeleteJoin1Click();
    void AddFilter1Click();
    void EditFilter1Click();
    void DeleteFilter1Click();

private:
    void editJoin(int index);
    void AddEditFilter(int index);
    void showJoins();
    void showFilters();
    static int selectedRow(const QTreeWidget& list);

    TableWizard m_wizard;
    QLabel* m_heading;
    QLabel* m_subHeading;
    QStackedWidget* m_pages;
    QCheckBox* m_chkDontShow;
    QComboBox* m_cmbPrimarySourceTable;
    QTreeWidget* m_lstJoins;
    QTreeWidget* m_lstFilters;
    QPushButton* m_btnPrevious;
    QPushButton* m_btnNext;
    QPushButton* m_btnFinish;
};

}  // namespace qmx

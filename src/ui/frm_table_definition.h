#pragma once

#include <QDialog>
#include <QDomElement>
#include <functional>

class QCheckBox;

namespace qmx {

class Prompts;
class TQuillDomElementEdit;

// "Configure Table Definition": the table's first filter clause, its group clause and whether
// it takes part in synchronisations. OK tests the filter on the POS database first and writes
// both clauses only when it runs; the caller writes ENABLED from tableEnabled() after OK.
// "Revert" closes with kRevertResult, for the caller to revert the table.
class TfrmTableDefinition : public QDialog {
    Q_OBJECT
public:
    // Runs a one-row sample of the named table with the WHERE clause (empty for none); true
    // when it ran. Raises with the database's words when it does not.
    using ValidateFilter = std::function<bool(const QDomElement& table, const QString& whereClause)>;
    static constexpr int kRevertResult = 2;

    TfrmTableDefinition(QDomElement eleTable, ValidateFilter validate, Prompts& prompts, QWidget* parent = nullptr);

    bool tableEnabled() const;

    // True when the filter runs, or without a test when the table is left out of synchronisations.
    bool ValidateFieldSource();
    void Button1Click();
    void Button3Click() { done(kRevertResult); }

private:
    QDomElement eleTable;
    ValidateFilter m_validate;
    Prompts& m_prompts;
    TQuillDomElementEdit* txtWhere;
    TQuillDomElementEdit* ElementGroup;
    QCheckBox* chkTableEnabled;
};

}  // namespace qmx

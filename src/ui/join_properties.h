#pragma once

#include "ui/table_wizard.h"

#include <QString>
#include <QStringList>

namespace qmx {

// The join dialog without its window: the join type, the joined table with its alias and the
// two join fields, picked from the columns of the tables involved or typed. A join is kept
// only once the wizard's test query runs with it.
class JoinProperties {
public:
    // Edits the wizard's join at the index, or makes a new one for -1.
    JoinProperties(TableWizard& wizard, int editedIndex);

    // The item index into aryJoinTypes.
    int joinType() const { return m_joinType; }
    void setJoinType(int type) { m_joinType = type; }
    ChoiceList& tableName() { return m_tableName; }
    ChoiceList& leftField() { return m_leftField; }
    ChoiceList& rightField() { return m_rightField; }
    bool useAlias() const { return m_useAlias; }
    void setUseAlias(bool checked) { m_useAlias = checked; }
    const QString& aliasText() const { return m_aliasText; }
    void setAliasText(const QString& text) { m_aliasText = text; }
    // The trimmed alias while "alias table" is checked, else nothing.
    QString AliasName() const;
    // The tables the left field may come from.
    const QStringList& joinedTables() const { return m_joinedTables; }

    // Refills both field lists from the columns of the joined tables and the chosen table,
    // keeping the fields chosen so far where the lists still hold them. False, after telling
    // the user, when the columns cannot be read.
    bool cmbTableNameChange();
    // Checks the choices and tests the wizard's query with this join; true when the dialog
    // may close with OK. The user is told what is wrong otherwise.
    bool btnValidateJoinClick();
    // Puts the join into the wizard's list.
    void apply();

private:
    WizardJoin join() const;
    void ErrorMessage(const QString& text);
    // Selects the first item that the remembered text names, whole, unquoted or by column.
    static void selectRemembered(ChoiceList& box, const QString& remembered, const QStringList& unquoted);

    TableWizard& m_wizard;
    int m_editedIndex;
    QStringList m_joinedTables;
    int m_joinType = 0;
    ChoiceList m_tableName;
    ChoiceList m_leftField{true};
    ChoiceList m_rightField{true};
    bool m_useAlias = false;
    QString m_aliasText;
    std::optional<QString> m_expression;
};

}  // namespace qmx

/*
 * Holds the state of one wizard join while it is edited. The constructor copies a stored join into
 * the choice lists, cmbTableNameChange rebuilds the two field lists from the columns of the tables
 * involved, and btnValidateJoinClick tests the result before apply hands it to the wizard. Both of
 * these last steps build the join through join(), so the tested join is the stored one as long as
 * no choice changes in between. apply runs no test itself, so btnValidateJoinClick has to succeed
 * first.
 */
#include "ui/join_properties.h"

#include "common/sync_funcs.h"
#include "common/xml_helpers.h"
#include "dao/dao_base.h"
#include "dao/sql_session.h"
#include "platform/exception.h"
#include "platform/prompts.h"

#include <QList>
#include <algorithm>

namespace qmx {

namespace {

// One entry of a field list with the forms a remembered field may name it by.
struct FieldEntry {
    QString text;      // escaped table, full stop, escaped column
    QString unquoted;  // table, full stop, column
    QString column;
};

// Expects remembered in lower case, because only the entry's side is lowered here. The first entry
// that fits in any of its three forms wins, so a bare "id" picks the id column of whichever table
// comes first in the list.
void fill(ChoiceList& box, const QList<FieldEntry>& entries, const QString& remembered)
{
    for (const FieldEntry& entry : entries)
        box.add(entry.text);
    const auto named = std::find_if(entries.cbegin(), entries.cend(), [&remembered](const FieldEntry& entry) {
        return entry.text.toLower() == remembered || entry.unquoted.toLower() == remembered
            || entry.column.toLower() == remembered;
    });
    // Without a match nothing is selected, which is why the constructor sets the stored fields
    // once more after the refill.
    if (named != entries.cend())
        box.select(int(box.items().indexOf(named->text)));
}

}  // namespace

// An index outside the wizard's list counts as a new join: with three joins, 3 becomes -1.
// joinedTablesBefore receives the corrected index, which relies on m_editedIndex being declared
// before m_joinedTables in the class.
JoinProperties::JoinProperties(TableWizard& wizard, int editedIndex)
    : m_wizard(wizard),
      m_editedIndex(editedIndex >= 0 && editedIndex < wizard.joins().size() ? editedIndex : -1),
      m_joinedTables(wizard.joinedTablesBefore(m_editedIndex))
{
    m_tableName.setItems(wizard.primaryTables().items());
    if (m_editedIndex < 0)
        return;
    const WizardJoin& join = wizard.joins().at(m_editedIndex);
    // A stored type that has no text falls back to the first join type.
    m_joinType = joinTypeText(join.type) ? join.type : 0;
    cmbSetItemIndex(m_tableName, join.table, true);
    const QString left = sanitizeJoinField(join.leftField);
    const QString right = sanitizeJoinField(join.rightField);
    // Both fields, and the alias below, must be in place before cmbTableNameChange runs: it reads
    // the boxes as the remembered choices and uses the alias to name the right-hand columns.
    m_leftField.setText(left);
    m_rightField.setText(right);
    m_aliasText = trimBlanks(join.alias);
    m_useAlias = !m_aliasText.isEmpty();
    m_expression = join.expression;
    cmbTableNameChange();
    // The refill cleared both boxes and selected only the fields it found among the columns, so
    // the stored names are applied again to keep one that the lists lack.
    cmbSetItemIndex(m_leftField, left, true);
    cmbSetItemIndex(m_rightField, right, true);
}

QString JoinProperties::AliasName() const
{
    return m_useAlias ? trimBlanks(m_aliasText) : QString();
}

// One catalogue query covers the earlier tables and the chosen one, and its rows are then divided.
// With Item already joined and Supplier chosen under the alias s, Item.ID goes into both lists,
// while Supplier.ID appears only on the right, as s.ID.
bool JoinProperties::cmbTableNameChange()
{
    TableWizardEnvironment& env = m_wizard.environment();
    const QDomElement root = m_wizard.documentRoot();
    const QString chosen = expandFilterTokens(trimBlanks(m_tableName.text()), root);
    QStringList tables;
    for (const QString& table : m_joinedTables)
        tables.append(expandFilterTokens(table, root));
    tables.append(chosen);

    // Taken before the boxes are cleared, and lowered because fill compares against lower-case
    // text.
    const QString rememberedLeft = trimBlanks(m_leftField.text()).toLower();
    const QString rememberedRight = trimBlanks(m_rightField.text()).toLower();
    m_leftField.clear();
    m_rightField.clear();

    SqlRows columns;
    try {
        columns = env.session.open(env.dao.getTablesColumnsSQL(tables), {});
    } catch (const QmxException& e) {
        // Both boxes are already cleared at this point, so a failed read does not bring the
        // earlier choices back.
        ErrorMessage(e.message());
        return false;
    }
    const QString alias = AliasName();
    QList<FieldEntry> left;
    QList<FieldEntry> right;
    for (qsizetype row = 0; row < columns.size(); ++row) {
        const QString table = columns.field(row, QStringLiteral("table_name")).asString();
        const QString column = columns.field(row, QStringLiteral("name")).asString();
        // The user may have typed the table name in another case than the catalogue returns it.
        const bool ofChosen = table.compare(chosen, Qt::CaseInsensitive) == 0;
        const QString escapedColumn = QLatin1Char('.') + env.dao.escapeColumnName(column);
        if (!ofChosen)
            left.append({env.dao.escapeTableName(table) + escapedColumn, table + QLatin1Char('.') + column, column});
        // Once a table has an alias in a query, SQL reads its columns through the alias only, so
        // the alias replaces the table name in the right-hand entries.
        const QString rightTable = ofChosen && !alias.isEmpty() ? alias : table;
        right.append(
            {env.dao.escapeTableName(rightTable) + escapedColumn, rightTable + QLatin1Char('.') + column, column});
    }
    fill(m_leftField, left, rememberedLeft);
    fill(m_rightField, right, rememberedRight);
    return true;
}

// The plain checks come first, so the database is queried only when a table and both fields are
// given.
bool JoinProperties::btnValidateJoinClick()
{
    if (trimBlanks(m_tableName.text()).isEmpty()) {
        ErrorMessage(QStringLiteral("You must specify a source table name"));
        return false;
    }
    if (!m_leftField.isFilled()) {
        ErrorMessage(QStringLiteral("The left field you have specified is invalid"));
        return false;
    }
    if (!m_rightField.isFilled()) {
        ErrorMessage(QStringLiteral("The right field you have specified is invalid"));
        return false;
    }
    // The join is tested as it will be kept, double quotes removed.
    const WizardJoin candidate = join();
    ValidationCandidate test;
    // Tells the test which stored join this candidate stands in for; it is -1 for a new join.
    test.validationIgnoreJoinIndex = m_editedIndex;
    test.validationJoinQuery = m_wizard.BuildJoinStatement(candidate.type, candidate.table, candidate.leftField,
                                                           candidate.rightField, candidate.alias);
    return m_wizard.ValidateFilter(TqmValidationOptions::qmValidateJoins, test);
}

void JoinProperties::apply()
{
    m_wizard.storeJoin(m_editedIndex, join());
}

// The alias is empty while its box is unchecked, even if text is still held in m_aliasText.
WizardJoin JoinProperties::join() const
{
    WizardJoin join;
    join.table = trimBlanks(m_tableName.text());
    join.type = m_joinType;
    join.leftField = sanitizeJoinField(m_leftField.text());
    join.rightField = sanitizeJoinField(m_rightField.text());
    join.alias = sanitizeJoinField(AliasName());
    // Nothing in this class edits the expression; it is carried over so that saving an edited join
    // does not lose it.
    join.expression = m_expression;
    return join;
}

void JoinProperties::ErrorMessage(const QString& text)
{
    m_wizard.environment().prompts.message(PromptKind::Error, QStringLiteral("Error in JOIN Statement"),
                                           QStringLiteral("The following error occured:\n\n") + text);
}

}  // namespace qmx

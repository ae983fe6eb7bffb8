/*
 * Edits the primary table, joins and filters of one TABLE element. The constructor reads them from
 * the element's definition into a ChoiceList and two lists; storeJoin, storeFilter and the delete
 * methods then change those lists in memory only. Going forward, next() has ValidateFilter run the
 * statement that testQuery builds from the lists, and each later page puts more of them into it.
 * The document stays as it was until finish() writes the lists back.
 */
#include "ui/table_wizard.h"

#include "common/qmx_consts.h"
#include "common/sync_funcs.h"
#include "common/xml_helpers.h"
#include "common/xml_ini_file.h"
#include "config/settings_keys.h"
#include "dao/dao_base.h"
#include "dao/sql_session.h"
#include "platform/exception.h"
#include "platform/prompts.h"

#include <algorithm>

namespace qmx {

namespace {

constexpr SettingsKeys::Key<bool> kDontShowWelcome{"DontShowSDKWelcome", false};

const QString kPrimaryTable = QStringLiteral("PRIMARYTABLE");
const QString kJoin = QStringLiteral("JOIN");
const QString kFilter = QStringLiteral("FILTER");

// QDomElement is a handle to a shared node, so the document changes although the parent is passed
// by value.
void removeChildren(QDomElement parent, const QString& tag)
{
    for (QDomElement child = parent.firstChildElement(tag); !child.isNull();) {
        // Fetched before the removal, because a removed node no longer has siblings to continue
        // from.
        const QDomElement next = child.nextSiblingElement(tag);
        parent.removeChild(child);
        child = next;
    }
}

QDomElement childOrNew(QDomElement parent, const QString& tag, bool first)
{
    QDomElement child = parent.firstChildElement(tag);
    if (child.isNull()) {
        child = parent.ownerDocument().createElement(tag);
        // insertBefore with a null reference node puts the child in front of all others;
        // appendChild puts it last.
        if (first)
            parent.insertBefore(child, QDomNode());
        else
            parent.appendChild(child);
    }
    return child;
}

}  // namespace

void ChoiceList::setItems(const QStringList& items)
{
    // The refill selects nothing. Text kept by an editable list is not matched against the new
    // items until setText or cmbSetItemIndex is called.
    clear();
    for (const QString& item : items)
        add(item);
}

int ChoiceList::add(const QString& item)
{
    qsizetype at = m_items.size();
    if (m_sorted) {
        // The binary search needs the items to be in this same caseless order, which holds because
        // they enter the list only here. An item equal to existing ones goes after them.
        at = std::upper_bound(m_items.cbegin(), m_items.cend(), item,
                              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; })
            - m_items.cbegin();
    }
    m_items.insert(at, item);
    // Keeps the selection on the same item when one is inserted at or before it: with item 1 of
    // "Item, Tax" selected, adding "Supplier" to a sorted list lands at 1 and moves the selection
    // to 2. Without a selection, -1 is below every position and stays.
    if (m_selected >= at)
        ++m_selected;
    return int(at);
}

void ChoiceList::clear()
{
    m_items.clear();
    m_selected = -1;
    // A value typed into an editable list stays; a selection goes with its item.
    if (!m_editable)
        m_text.clear();
}

void ChoiceList::select(int index)
{
    // An index outside the list counts as -1. An editable list then keeps its text, while a fixed
    // one loses it, so that its text does not outlive the selection.
    m_selected = index >= 0 && index < m_items.size() ? index : -1;
    if (m_selected >= 0)
        m_text = m_items.at(m_selected);
    else if (!m_editable)
        m_text.clear();
}

void ChoiceList::setText(const QString& text)
{
    m_text = text;
    // The match is exact, case included, unlike cmbSetItemIndex; without one, indexOf gives -1,
    // which means no selection.
    m_selected = int(m_items.indexOf(text));
}

bool ChoiceList::isFilled() const
{
    // In an editable list the text alone counts, even when an item is selected: "A" is not filled,
    // "AB" is.
    return m_editable ? trimBlanks(m_text).size() > 1 : m_selected >= 0;
}

void cmbSetItemIndex(ChoiceList& box, const QString& text, bool bAllowItemsNotInList)
{
    const auto found = std::find_if(box.items().cbegin(), box.items().cend(), [&text](const QString& item) {
        return item.compare(text, Qt::CaseInsensitive) == 0;
    });
    box.select(found == box.items().cend() ? -1 : int(found - box.items().cbegin()));
    if (!bAllowItemsNotInList)
        return;
    // Set after the selection above, so a list that was fixed until now has already dropped its
    // old text when nothing matched, and a blank text leaves it empty.
    box.setEditable(true);
    if (box.selected() < 0 && !trimBlanks(text).isEmpty())
        box.select(box.add(text));
}

QString sanitizeJoinField(const QString& text)
{
    return QString(text).remove(QLatin1Char('"'));
}

std::optional<QString> joinTypeText(int type)
{
    // Checked before the cast, as a negative type would turn into a huge index. Types come from
    // the document and can be any number.
    if (type < 0 || type >= int(aryJoinTypes.size()))
        return std::nullopt;
    return QString(aryJoinTypes.at(std::size_t(type)));
}

TableWizard::TableWizard(QDomElement table, TableWizardEnvironment environment)
    : m_table(std::move(table)), m_env(environment), m_fragments(environment.dao)
{
    QStringList tables;
    for (const QString& name : m_env.dao.TableList()) {
        if (!TQuillSyncDAOBase::isInternalTableName(name))
            tables.append(name);
    }
    m_primaryTables.setItems(tables);
    // Without a definition the list stays fixed and unselected, so the primary table's name is
    // empty until one is chosen. With one, the list becomes editable, and a table the database
    // does not list is added at the end and selected.
    const QDomElement definition = definitionOf(m_table);
    if (!definition.isNull())
        cmbSetItemIndex(m_primaryTables, GetElementContent(definition.firstChildElement(kPrimaryTable), QString()),
                        true);
    loadTableData();

    m_dontShowWelcome = SettingsKeys::read(m_env.settings, kDontShowWelcome);
    // Set directly, not through setTabPage, so opening the wizard neither checks the primary table
    // nor writes a setting.
    m_page = m_dontShowWelcome ? PrimaryTable : Welcome;
}

void TableWizard::loadTableData()
{
    // A null definition has only null children, so both loops are skipped and the lists stay
    // empty. Entries are appended without clearing the lists first, so this must run just once per
    // wizard.
    const QDomElement definition = definitionOf(m_table);
    for (QDomElement join = definition.firstChildElement(kJoin); !join.isNull();
         join = join.nextSiblingElement(kJoin)) {
        WizardJoin entry;
        entry.table = trimBlanks(join.text());
        // A missing TYPE means RIGHT OUTER to the synchronisation, so it means that here too.
        entry.type = int(XMLAttribAsInteger(join, QStringLiteral("TYPE"), 2, -1, -1));
        entry.leftField = XMLAttribAsStringLiteral(join, QStringLiteral("LEFTFIELD"), QString());
        entry.rightField = XMLAttribAsStringLiteral(join, QStringLiteral("RIGHTFIELD"), QString());
        entry.alias = XMLAttribAsStringLiteral(join, QStringLiteral("ALIAS"), QString());
        // Keeps a missing attribute apart from an empty one, so finish() writes EXPRESSION only
        // where the JOIN had it.
        if (join.hasAttribute(QStringLiteral("EXPRESSION")))
            entry.expression = join.attribute(QStringLiteral("EXPRESSION"));
        entry.caption = m_fragments.buildJoinStatement(join).value_or(entry.table);
        m_joins.append(entry);
    }
    for (QDomElement filter = definition.firstChildElement(kFilter); !filter.isNull();
         filter = filter.nextSiblingElement(kFilter)) {
        WizardFilter entry;
        entry.text = trimBlanks(filter.text());
        entry.type = XMLAttribAsString(filter, QStringLiteral("TYPE"), QStringLiteral("AND"));
        // The size before the append is the new entry's index, so the first filter gets a caption
        // without its AND or OR.
        entry.caption = filterCaption(int(m_filters.size()), entry);
        m_filters.append(entry);
    }
}

QString TableWizard::RemoteTableName() const
{
    return XMLAttribAsStringLiteral(m_table, QStringLiteral("NAME"), QString());
}

QString TableWizard::caption() const
{
    return QStringLiteral("Datasource Configuration - Remote %1 Table").arg(RemoteTableName());
}

QString TableWizard::completionText() const
{
    return QStringLiteral("Configuration of the %1 table is now complete. To save these changes, click Finish.")
        .arg(RemoteTableName());
}

QString TableWizard::pageCaption(int page)
{
    switch (page) {
    case Welcome:
        return QStringLiteral("Welcome");
    case PrimaryTable:
        return QStringLiteral("Select the Primary Table from the Local Database");
    case Joins:
        return QStringLiteral("Join Configuration");
    case Filters:
        return QStringLiteral("Data Filters");
    case Complete:
        return QStringLiteral("Configuration Complete!");
    default:
        return QString();
    }
}

QString TableWizard::subCaption() const
{
    return m_page == Welcome ? QStringLiteral("Welcome to the Datasource Configuration Wizard") : QString();
}

bool TableWizard::setTabPage(int index)
{
    if (index < 0 || index >= PageCount)
        return false;
    // Applies in both directions: going back to the welcome page needs a primary table too. No
    // query is run here; only next() tests the lists before it moves.
    if (m_page == PrimaryTable && index != PrimaryTable) {
        m_env.settings.WriteBool(QString::fromLatin1(SettingsKeys::Section), QString::fromLatin1(kDontShowWelcome.name),
                                 m_dontShowWelcome);
        if (getPrimaryTableName().isEmpty()) {
            m_env.prompts.message(PromptKind::Error, QStringLiteral("Configuration Incomplete"),
                                  QStringLiteral("You must select a primary table"));
            return false;
        }
    }
    m_page = index;
    return true;
}

bool TableWizard::next()
{
    switch (m_page) {
    case Welcome:
        return setTabPage(PrimaryTable);
    case PrimaryTable:
        // The name is checked first because the test query selects from it. With no options set,
        // the query covers the primary table alone.
        return !getPrimaryTableName().isEmpty() && ValidateFilter({}) && setTabPage(Joins);
    case Joins:
        return ValidateFilter(TqmValidationOptions::qmValidateJoins) && setTabPage(Filters);
    case Filters:
        return ValidateFilter(TqmValidationOptions::qmValidateJoins | TqmValidationOptions::qmValidateFilters)
            && setTabPage(Complete);
    default:
        return false;
    }
}

bool TableWizard::previous()
{
    return m_page > Welcome && setTabPage(m_page - 1);
}

QString TableWizard::getPrimaryTableName() const
{
    return trimBlanks(m_primaryTables.text());
}

QStringList TableWizard::joinedTablesBefore(int index) const
{
    QStringList tables{getPrimaryTableName()};
    // A negative index means a new join, which may use every listed table. With three joins, index
    // 1 gives the primary table and the first join's table, and -1 gives the primary table and all
    // three.
    const qsizetype end = index < 0 ? m_joins.size() : std::min<qsizetype>(index, m_joins.size());
    for (qsizetype i = 0; i < end; ++i)
        tables.append(m_joins.at(i).table);
    return tables;
}

void TableWizard::storeJoin(int index, WizardJoin join)
{
    // Replaces any caption the caller set, and has to come before the join is moved into the list.
    join.caption = BuildJoinStatement(join.type, join.table, join.leftField, join.rightField, join.alias);
    if (index >= 0 && index < m_joins.size())
        m_joins[index] = std::move(join);
    else
        m_joins.append(std::move(join));
}

void TableWizard::storeFilter(int index, WizardFilter filter)
{
    const bool replace = index >= 0 && index < m_filters.size();
    // A new filter is captioned for the place it will take: "Qty > 0" as the first shows as it is,
    // "Price > 5" with OR as the second shows as "OR Price > 5".
    filter.caption = filterCaption(replace ? index : int(m_filters.size()), filter);
    if (replace)
        m_filters[index] = std::move(filter);
    else
        m_filters.append(std::move(filter));
}

bool TableWizard::confirmDelete(int index, qsizetype count, const QString& kind) const
{
    // The range is tested first, so the user is not asked about an entry that does not exist.
    return index >= 0 && index < count
        && m_env.prompts.askYesNo(
               QStringLiteral("Confirm Delete"),
               QStringLiteral("Delete Selected %1 - this operation is irreversible - are you sure you want to do this?")
                   .arg(kind));
}

bool TableWizard::DeleteJoin(int index)
{
    if (!confirmDelete(index, m_joins.size(), QStringLiteral("Join")))
        return false;
    m_joins.removeAt(index);
    return true;
}

bool TableWizard::DeleteFilter(int index)
{
    if (!confirmDelete(index, m_filters.size(), QStringLiteral("Filter")))
        return false;
    // The captions of the others stay as they were made.
    m_filters.removeAt(index);
    return true;
}

QString TableWizard::filterCaption(int index, const WizardFilter& filter) const
{
    return index == 0 ? filter.text : QStringLiteral("%1 %2").arg(filter.type, filter.text);
}

QString TableWizard::BuildJoinStatement(int type, const QString& table, const QString& leftField,
                                        const QString& rightField, const QString& alias) const
{
    // A type outside the list yields an empty type text here, so a caption can still be made;
    // testQuery checks the type itself before it calls this.
    return m_fragments.BuildJoinStatement(joinTypeText(type).value_or(QString()), table, leftField, rightField, alias);
}

std::optional<QString> TableWizard::testQuery(TqmValidationOptionSet options,
                                              const ValidationCandidate& candidate) const
{
    const QDomElement root = documentRoot();
    QString sql = QStringLiteral("SELECT ");
    // The row limit goes in one of two places: TOP 1 here, or LIMIT 1 at the very end for dialects
    // that support it.
    if (!m_env.dao.supportsLimit())
        sql += QStringLiteral(" TOP 1");
    sql += QStringLiteral(" * FROM ") + m_env.dao.escapeTableName(getPrimaryTableName()) + QLatin1Char(' ');

    if (options.testFlag(TqmValidationOptions::qmValidateJoins)) {
        for (qsizetype i = 0; i < m_joins.size(); ++i) {
            // Skipped before its type is checked, so a bad type in the join being edited does not
            // stop the test of its replacement.
            if (i == candidate.validationIgnoreJoinIndex)
                continue;
            const WizardJoin& join = m_joins.at(i);
            if (!joinTypeText(join.type))
                return std::nullopt;
            // Nothing is put between two clauses, nor before the WHERE of the first filter, so the
            // clause texts must bring their own spacing.
            sql += BuildJoinStatement(join.type, join.table, join.leftField, join.rightField, join.alias);
        }
        if (!candidate.validationJoinQuery.isEmpty())
            sql += candidate.validationJoinQuery;
    }

    if (options.testFlag(TqmValidationOptions::qmValidateFilters)) {
        if (!candidate.validationWhereClause.isEmpty()) {
            const QString where = expandFilterTokens(candidate.validationWhereClause, root);
            if (!where.isEmpty())
                sql += QStringLiteral(" WHERE ") + where;
        } else {
            bool written = false;
            for (qsizetype i = 0; i < m_filters.size(); ++i) {
                // Expanded here to find out whether anything is left; a filter that comes out
                // empty is dropped together with its AND or OR.
                const QString condition = expandFilterTokens(m_filters.at(i).text, root);
                if (condition.isEmpty())
                    continue;
                // Goes by what has been written, not by the index. If three filters expand to
                // nothing, "a=1" and "b=2", the last with OR, the result is " WHERE (a=1) OR (b=2)
                // ": the first one written loses its own type.
                if (written)
                    sql += m_filters.at(i).type + QStringLiteral(" (") + condition + QStringLiteral(") ");
                else
                    sql += (i == 0 ? QStringLiteral("WHERE (") : QStringLiteral(" WHERE (")) + condition
                        + QStringLiteral(") ");
                written = true;
            }
        }
    }

    if (m_env.dao.supportsLimit())
        sql += QStringLiteral(" LIMIT 1");
    // The filter conditions are expanded already; this pass reaches tokens in the rest of the
    // statement, such as the joins.
    return expandFilterTokens(sql, root);
}

bool TableWizard::ValidateFilter(TqmValidationOptionSet options, const ValidationCandidate& candidate)
{
    const std::optional<QString> sql = testQuery(options, candidate);
    if (!sql) {
        // testQuery gives nothing only when a listed join has a bad type, so the search finds one
        // and the result can be dereferenced. Another reason for an empty result there would need
        // its own handling here.
        const auto bad = std::find_if(m_joins.cbegin(), m_joins.cend(),
                                      [](const WizardJoin& join) { return !joinTypeText(join.type); });
        m_env.prompts.message(PromptKind::Error, QStringLiteral("Validation Error"),
                              QStringLiteral("The join of %1 has the type %2, which is no join type (0 to 9)")
                                  .arg(bad->table)
                                  .arg(bad->type));
        return false;
    }
    try {
        if (!m_env.session.open(*sql, {}).isEmpty())
            return true;
    } catch (const QmxException& e) {
        m_env.prompts.message(PromptKind::Error, QStringLiteral("Validation Error"), e.message());
        return false;
    }
    // Reached when the query ran but returned no row: the statement is valid, so the user decides.
    return m_env.prompts.askYesNo(
        QStringLiteral("Validation Warning"),
        QStringLiteral("WARNING - Validation Returned: No Records Found!\n\nAre you sure you want to continue?"));
}

void TableWizard::finish()
{
    QDomElement definition = childOrNew(m_table, kDefinitionTag, true);
    SetElementContent(childOrNew(definition, kPrimaryTable, true), m_primaryTables.text());

    QDomDocument document = m_table.ownerDocument();
    // The old elements go first and the list is then appended in its order, so the document
    // follows the wizard's lists and repeating finish() does not double them. An attribute that
    // WizardJoin does not hold is lost with the old JOIN.
    removeChildren(definition, kJoin);
    for (const WizardJoin& join : m_joins) {
        QDomElement element = document.createElement(kJoin);
        element.appendChild(document.createTextNode(join.table));
        element.setAttribute(QStringLiteral("TYPE"), QString::number(join.type));
        element.setAttribute(QStringLiteral("LEFTFIELD"), sanitizeJoinField(join.leftField));
        element.setAttribute(QStringLiteral("RIGHTFIELD"), sanitizeJoinField(join.rightField));
        // A blank alias leaves the attribute out altogether, and loadTableData reads that back as
        // an empty one.
        if (!trimBlanks(join.alias).isEmpty())
            element.setAttribute(QStringLiteral("ALIAS"), sanitizeJoinField(join.alias));
        if (join.expression)
            element.setAttribute(QStringLiteral("EXPRESSION"), *join.expression);
        definition.appendChild(element);
    }
    removeChildren(definition, kFilter);
    for (const WizardFilter& filter : m_filters) {
        QDomElement element = document.createElement(kFilter);
        // The text is written with its tokens unexpanded; only the test query expands them.
        element.appendChild(document.createTextNode(filter.text));
        element.setAttribute(QStringLiteral("TYPE"), filter.type);
        definition.appendChild(element);
    }
}

}  // namespace qmx

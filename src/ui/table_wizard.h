#pragma once

#include "sync/sync_sql_fragments.h"

#include <QDomElement>
#include <QFlags>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace qmx {

class Prompts;
class SqlSession;
class TQuillSyncDAOBase;
class TXMLIniFile;

// What the table wizard and its dialogs work with.
struct TableWizardEnvironment {
    // Quotes names and knows the dialect; its table list must be loaded.
    TQuillSyncDAOBase& dao;
    // The POS connection the test queries and the column lists run on.
    SqlSession& session;
    // config.xml, for the welcome page's "don't show again".
    TXMLIniFile& settings;
    Prompts& prompts;
};

enum class TqmValidationOptions { qmValidateJoins = 0x1, qmValidateFilters = 0x2 };
Q_DECLARE_FLAGS(TqmValidationOptionSet, TqmValidationOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(TqmValidationOptionSet)

// A drop-down list as the dialogs hold it: sorted or in insertion order, an item selected or
// none, and, once it may hold values that are not listed, the text typed into it.
class ChoiceList {
public:
    explicit ChoiceList(bool sorted = false) : m_sorted(sorted) {}

    const QStringList& items() const { return m_items; }
    int selected() const { return m_selected; }
    bool editable() const { return m_editable; }
    // The selected item, or what was typed into an editable list.
    const QString& text() const { return m_text; }

    void setItems(const QStringList& items);
    // Adds the item in its place and answers its index.
    int add(const QString& item);
    void clear();
    // -1 selects nothing.
    void select(int index);
    // What the user typed, or the field a refill of the list is to find again; the item equal
    // to it is selected.
    void setText(const QString& text);
    void setEditable(bool editable) { m_editable = editable; }
    // An item is selected or, in an editable list, more than one character is typed.
    bool isFilled() const;

private:
    bool m_sorted;
    QStringList m_items;
    int m_selected = -1;
    bool m_editable = false;
    QString m_text;
};

// Selects the first item equal to the text without regard to case. With unlisted items
// allowed the list becomes editable and, when no item matched, the text as given becomes a
// new, selected item (unless it is blank).
void cmbSetItemIndex(ChoiceList& box, const QString& text, bool bAllowItemsNotInList);
// The text with every double quote removed.
QString sanitizeJoinField(const QString& text);
// The join type text of an item index of aryJoinTypes; nothing outside it.
std::optional<QString> joinTypeText(int type);

// One join of the wizard's join list.
struct WizardJoin {
    QString caption;
    QString table;
    int type = 0;  // index into aryJoinTypes
    QString leftField;
    QString rightField;
    QString alias;
    // As the JOIN had it when it was read from the document; written back unchanged.
    std::optional<QString> expression;
};

// One filter of the wizard's filter list.
struct WizardFilter {
    QString caption;
    QString text;
    QString type;  // "AND" or "OR"
};

// What a dialog asks the test query to try in place of, or beside, the wizard's lists.
struct ValidationCandidate {
    // The join being edited, left out of the test; -1 for none.
    int validationIgnoreJoinIndex = -1;
    // A JOIN clause being tried, appended after the listed joins.
    QString validationJoinQuery;
    // A filter being tried: with filters asked for, the test uses it instead of the list's.
    QString validationWhereClause;
};

// The five-page table wizard without its window: the primary table, the joins and the filters
// of one TABLE element, each step tested with a one-row query on the POS database. The
// document is written only by finish().
class TableWizard {
public:
    enum Page { Welcome = 0, PrimaryTable = 1, Joins = 2, Filters = 3, Complete = 4 };
    static constexpr int PageCount = 5;

    // Reads the table's DEFINITION; the primary-table list holds the database's tables that
    // are not the program's own, and the definition's primary table, listed or not.
    TableWizard(QDomElement table, TableWizardEnvironment environment);

    TableWizardEnvironment& environment() { return m_env; }
    // The root the "%QMX:" tokens of the table's texts are expanded against.
    QDomElement documentRoot() const { return m_table.ownerDocument().documentElement(); }

    QString RemoteTableName() const;
    QString caption() const;
    QString completionText() const;

    int page() const { return m_page; }
    static QString pageCaption(int page);
    QString subCaption() const;
    // "Don't show this step again".
    bool dontShowWelcome() const { return m_dontShowWelcome; }
    void setDontShowWelcome(bool checked) { m_dontShowWelcome = checked; }
    // Moves to the page unless page 1 is left without a primary table (the user is told);
    // leaving page 1 stores "don't show again" either way. False when it stayed.
    bool setTabPage(int index);
    // "Next >": to the next page once this page's test query passes.
    bool next();
    // "< Previous".
    bool previous();

    ChoiceList& primaryTables() { return m_primaryTables; }
    // The primary-table list's text, trimmed.
    QString getPrimaryTableName() const;

    const QList<WizardJoin>& joins() const { return m_joins; }
    const QList<WizardFilter>& filters() const { return m_filters; }
    // The tables a join at the index (the list's end for a new one) may join to: the primary
    // table and the tables joined before it.
    QStringList joinedTablesBefore(int index) const;
    // Adds (index -1) or replaces the entry; its caption is made from it.
    void storeJoin(int index, WizardJoin join);
    void storeFilter(int index, WizardFilter filter);
    // After the user confirms; false when they do not or there is no such entry.
    bool DeleteJoin(int index);
    bool DeleteFilter(int index);

    // The JOIN clause of the dialogs, through the dialect's quoting.
    QString BuildJoinStatement(int type, const QString& table, const QString& leftField, const QString& rightField,
                               const QString& alias) const;
    // The one-row test query of the primary table with the joins and filters asked for.
    // Nothing when a listed join has a type that is no join type.
    std::optional<QString> testQuery(TqmValidationOptionSet options, const ValidationCandidate& candidate = {}) const;
    // Runs the test query: true when it returns a row, or returns none and the user goes on
    // anyway; false, after showing the database's words, when it fails.
    bool ValidateFilter(TqmValidationOptionSet options, const ValidationCandidate& candidate = {});

    // Writes PRIMARYTABLE and replaces the JOIN and FILTER elements of the DEFINITION
    // (creating the DEFINITION and its PRIMARYTABLE when the table lacks them).
    void finish();

private:
    void loadTableData();
    QString filterCaption(int index, const WizardFilter& filter) const;
    // Whether entry index of a list of count entries exists and the user confirms deleting
    // the selected one of its kind ("Join", "Filter").
    bool confirmDelete(int index, qsizetype count, const QString& kind) const;

    QDomElement m_table;
    TableWizardEnvironment m_env;
    SyncSqlFragments m_fragments;
    int m_page = Welcome;
    bool m_dontShowWelcome = false;
    ChoiceList m_primaryTables;
    QList<WizardJoin> m_joins;
    QList<WizardFilter> m_filters;
};

}  // namespace qmx

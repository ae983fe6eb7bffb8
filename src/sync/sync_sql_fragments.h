#pragma once

#include "dao/dao_types.h"
#include "sync/field_type_ordinal.h"

#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace qmx {

class TQuillSyncDAOBase;

// The pieces of SQL built from one TABLE (or UNION) element of the table-definition document:
// select list, WHERE and JOIN clauses, related tables and internal table names. Every
// back-end dependent piece comes from the facade. Mapping, filter and join-field texts are
// SQL expressions written by the configuration's author and are used as written; names
// (tables, aliases, targets) go through the dialect's quoting.
class SyncSqlFragments {
public:
    explicit SyncSqlFragments(const TQuillSyncDAOBase& dao);

    // "<expression> AS <target>," for every mapping in document order ("1 AS <target>," for
    // the excluded target), then the element's CHECKSUMFIELD as a date column and ", ".
    // fetchRemoteFields has no effect.
    QString GetTableFieldsXML(const QDomElement& tableElement, bool fetchRemoteFields,
                              const QString& excludeFieldName) const;
    // " WHERE  (a) AND (b) " from the FILTER elements; empty when there is no first filter or
    // its text is blank.
    QString getTableWhereClause(const QDomElement& tableElement) const;
    // What follows " WHERE " in getTableWhereClause: " (a) AND (b) ", or empty.
    QString getTableFilterConditions(const QDomElement& tableElement) const;
    // The JOIN clauses of all JOIN elements, concatenated in document order, or the first
    // reason (joinError) one of them cannot be built; the clauses are empty then.
    struct JoinedTables {
        QString clauses;
        QString error;
    };
    JoinedTables joinedTables(const QDomElement& tableElement) const;
    // The clauses of joinedTables; nothing when a join cannot be built, since leaving it out
    // would change which rows the statement returns.
    std::optional<QString> GetJoinedTables(const QDomElement& tableElement) const;
    // The JOIN clause of one JOIN element; nothing when joinError names a fault.
    std::optional<QString> buildJoinStatement(const QDomElement& eleJoin) const;
    // The JOIN clause as the join dialogs preview it (no lock hint, no expression).
    QString BuildJoinStatement(const QString& joinType, const QString& joinTableName, const QString& leftClause,
                               const QString& rightClause, const QString& tableAlias) const;
    // Appends the primary table and every joined table, each with its alias (the primary
    // table's and an alias-less join's alias is its table name). A null element adds nothing.
    void GetRelatedTables(QStringList& relatedTables, QStringList& tableAliases,
                          const QDomElement& tableElement) const;
    // The program's internal name of a table without a profile part.
    QString prefixTableName(const QString& tableName) const;
    // The cache-table name of a table for the profile.
    QString GetCacheTableName(const QString& tableName, const QString& profileName) const;

    // Position of "table.field" in the list (ignoring case), trying table.field, escaped
    // table.escaped field, table.escaped field and escaped table.field in this order; -1 when
    // none is present.
    int FieldIndex(const QStringList& fieldIndex, const QString& table, const QString& field) const;

    // Why a JOIN element cannot be built (a TYPE outside 0..9, no table, no join field), or
    // the empty text.
    static QString joinError(const QDomElement& eleJoin);

private:
    // The JOIN clause of an element joinError has passed.
    QString joinClause(const QDomElement& eleJoin) const;

    const TQuillSyncDAOBase& m_dao;
};

// The value as a quoted SQL literal: control characters other than TAB, LF and CR removed,
// backslashes doubled, single quotes doubled, the whole in single quotes. For statements sent
// to the web store; local statements quote through the facade's escapeString.
QString DBEscape(const QString& value);
// The same literal appended to out.
void appendDBEscaped(QString& out, QStringView value);
// The literal of a Latin-1 text written at `to`, which has room for twice its characters and the
// two quotes; where it ends.
QChar* writeDBEscaped(QChar* to, QLatin1StringView value);
// True when every character is an ASCII letter or digit, "_", "-", ".", "[" or "]" (also for
// the empty text): a plain column reference.
bool IsNormalField(const QString& text);
// The part after the last ".", or the text when it has none.
QString ExtractFieldName(const QString& text);
// Appends the NAME of every TABLE whose TYPE (upper-cased, "TABLE" when absent) equals the
// type exactly; false when the document has no TABLES root.
bool GetTableNamesByType(const QDomDocument& document, QStringList& names, const QString& tableType);
// The table's CACHETYPE as a field-type ordinal; 1 (string) when absent or not a number.
int GetTableChecksumDataType(const QDomElement& eleTable);
// The first DEFINITION/PROFILE of the "ProductImages" table whose attribute tag equals the
// value ignoring case; null when none.
QDomElement GetImageProfileByDetail(const QDomDocument& document, const QString& tag, const QString& value);
// The first child element of an image profile with the tag, or null.
QDomElement GetProfileElement(const QDomElement& imageProfile, const QString& tag);

}  // namespace qmx

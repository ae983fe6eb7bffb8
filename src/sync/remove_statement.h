#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <variant>

namespace qmx {

// The anti-joins that find the cached keys whose POS rows are gone, one shape each; never
// NOT IN, which finds no key at all once one POS key is NULL.

// NOT EXISTS: the server probes the POS rows for each cached key, with the POS key cast into the
// cache key's type (SQL Server hashes or merges them), or with a plain POS key column that the
// cache key meets on the column's own index (SQLite).
struct NotExistsAntiJoin {
    QString posKey;
    QString cacheKey;  // as posKey meets it
};

// A left join with the values of a plain POS key column, which the server reads through the
// column's own index (MariaDB).
struct IndexedKeysJoin {
    QString posKey;
    QString cacheKey;  // as posKey meets it
};

// A left join with the POS keys read once into a list, where there is no index to probe:
// DISTINCT keeps the servers from merging the list into the outer query, which would read the
// POS tables again for every cached key.
struct KeyListJoin {
    QString posKey;        // cast into the cache key's type
    QString cacheKeyText;  // the cache key as text
};

using RemovedKeysAntiJoin = std::variant<NotExistsAntiJoin, IndexedKeysJoin, KeyListJoin>;

// One source of POS keys: the table or one of its unions.
struct PosKeySource {
    // "SELECT <selected> FROM" the source's rows joined with the cache table as the sync
    // statements join them, then the WHERE and GROUP BY clauses given.
    std::function<QString(const QString& selected, const QString& where, const QString& groupBy)> select;
    QString filterConditions;  // the source's where clause without " WHERE "
    QString groupList;         // the GROUP list the keys keep; empty for none
    RemovedKeysAntiJoin antiJoin;
};

// The remove statement of a table: the cached keys, named as the store's key column, that no
// source of POS keys holds.
//
//   SELECT CheckSumID as <key> FROM <cache table> QmxCache
//     LEFT OUTER JOIN (<keys>) QmxPosKeys<n> ON <match>           for each source joined
//   WHERE NOT EXISTS (<keys>) | QmxPosKeys<n>.PosKey IS NULL      for each source, with AND
//
// A key list is numbered by its source's place: QmxPosKeys, QmxPosKeys2, ...
class RemoveStatement {
public:
    // The cache table as the statement reads it, named QmxCache so that a NOT EXISTS reaches it
    // past the cache table of its own key list.
    RemoveStatement(const QString& remoteKey, const QString& cacheTable);

    void add(const PosKeySource& source);
    QString text() const;

    // The removed keys of a text() among a list of the cache table's keys, the places :Key0,
    // :Key1 and so on: the text ends with its conditions, so the list is one more.
    static QString amongKeys(const QString& text, qsizetype keys);

    // What a UNION asked for on its own gives: its NOT EXISTS condition, or its key-list join.
    static QString sourceClause(const PosKeySource& source);

private:
    QString m_select;
    QString m_joins;
    QStringList m_conditions;
    int m_sources = 0;
};

}  // namespace qmx

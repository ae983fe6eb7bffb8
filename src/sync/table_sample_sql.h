#pragma once

#include <QDomElement>
#include <QString>

namespace qmx {

class CacheTables;
class TQuillSyncDAOBase;

// The sample SELECT over a table's cache table and related tables, with which the key check
// reads a typical key and the configuration dialogs check an expression.
class TableSampleSql {
public:
    TableSampleSql(TQuillSyncDAOBase& dao, CacheTables& cacheTables);

    // "SELECT <list> FROM <tables> <where>", the tables being the cache table (when asked for;
    // it is created first, without the key check) and the related tables, each "x as alias",
    // comma-separated without join conditions. A limit of 1 or more gives one row.
    QString buildTableValidationSampleTestSQL(const QDomElement& eleTable, const QString& sSelectList,
                                              bool bIncludeCacheTable, int nLimit,
                                              const QString& sWhereClause) const;

private:
    TQuillSyncDAOBase& m_dao;
    CacheTables& m_cacheTables;
};

}  // namespace qmx

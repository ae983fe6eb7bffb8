#include "sync/table_sample_sql.h"

#include "common/sync_funcs.h"
#include "dao/dao_base.h"
#include "sync/cache_tables.h"
#include "sync/sync_sql_fragments.h"

#include <QStringList>

namespace qmx {

TableSampleSql::TableSampleSql(TQuillSyncDAOBase& dao, CacheTables& cacheTables)
    : m_dao(dao), m_cacheTables(cacheTables)
{
}

QString TableSampleSql::buildTableValidationSampleTestSQL(const QDomElement& eleTable, const QString& sSelectList,
                                                          bool bIncludeCacheTable, int nLimit,
                                                          const QString& sWhereClause) const
{
    QStringList from;
    const auto entry = [this](const QString& table, const QString& alias) {
        return m_dao.escapeTableName(table) + QStringLiteral(" as ") + m_dao.escapeTableName(alias);
    };
    if (bIncludeCacheTable) {
        m_cacheTables.CreateCacheTable(eleTable, false, false);
        const QString cacheTable = m_cacheTables.GetCacheTableName(
            eleTable.attribute(QStringLiteral("NAME")));
        from.append(entry(cacheTable, cacheTable));
    }
    QStringList tables;
    QStringList aliases;
    SyncSqlFragments(m_dao).GetRelatedTables(tables, aliases, eleTable);
    for (qsizetype i = 0; i < tables.size(); ++i)
        from.append(entry(tables.at(i), aliases.value(i, tables.at(i))));

    const QString list = from.join(QStringLiteral(", "));
    QString sql;
    if (nLimit < 1)
        sql = QStringLiteral("SELECT %1 FROM %2 %3").arg(sSelectList, list, sWhereClause);
    else if (m_dao.supportsLimit())
        sql = QStringLiteral("SELECT %1 FROM %2 %3 LIMIT 1").arg(sSelectList, list, sWhereClause);
    else
        sql = QStringLiteral("SELECT TOP 1 %1 FROM %2 %3").arg(sSelectList, list, sWhereClause);
    return expandFilterTokens(sql, eleTable.ownerDocument().documentElement());
}

}  // namespace qmx

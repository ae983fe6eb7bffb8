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
    // Any limit gives one row, in the dialect's form.
    const bool limited = nLimit >= 1;
    const QString sql = QStringLiteral("SELECT %1%2 FROM %3 %4%5")
                            .arg(limited ? m_dao.topSQL(1) : QString(), sSelectList, list, sWhereClause,
                                 limited ? m_dao.limitSQL(1) : QString());
    return expandFilterTokens(sql, eleTable.ownerDocument().documentElement());
}

}  // namespace qmx

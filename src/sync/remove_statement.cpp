#include "sync/remove_statement.h"

namespace qmx {
namespace {

// What one source adds: a join after the cache table (none for NOT EXISTS) and a condition.
struct Clause {
    QString join;
    QString condition;
};

QString listName(int source)
{
    return QStringLiteral("QmxPosKeys") + (source > 0 ? QString::number(source + 1) : QString());
}

QString whereClause(const PosKeySource& source)
{
    return source.filterConditions.isEmpty() ? QString() : QStringLiteral(" WHERE ") + source.filterConditions;
}

// The keys of a list keep the source's GROUP after the key itself.
QString keysGroupedBy(const QString& key, const PosKeySource& source)
{
    return source.groupList.isEmpty() ? QString()
                                      : QStringLiteral(" GROUP BY ") + key + QStringLiteral(", ") + source.groupList;
}

Clause leftJoin(const QString& keys, const QString& list, const QString& match)
{
    return {QStringLiteral(" LEFT OUTER JOIN (") + keys + QStringLiteral(") ") + list + QStringLiteral(" ON ") + match,
            list + QStringLiteral(".PosKey IS NULL")};
}

Clause clauseOf(const NotExistsAntiJoin& form, const PosKeySource& source, int)
{
    const QString where = QStringLiteral(" WHERE ") + form.posKey + QLatin1Char('=') + form.cacheKey
        + (source.filterConditions.isEmpty() ? QString()
                                             : QStringLiteral(" AND (") + source.filterConditions + QLatin1Char(')'));
    const QString groupBy = source.groupList.isEmpty() ? QString() : QStringLiteral(" GROUP BY ") + source.groupList;
    return {QString(), QStringLiteral("NOT EXISTS (") + source.select(QStringLiteral("1"), where, groupBy)
                           + QLatin1Char(')')};
}

Clause clauseOf(const IndexedKeysJoin& form, const PosKeySource& source, int number)
{
    const QString list = listName(number);
    return leftJoin(source.select(form.posKey + QStringLiteral(" AS PosKey"), whereClause(source),
                                  keysGroupedBy(form.posKey, source)),
                    list, list + QStringLiteral(".PosKey=") + form.cacheKey);
}

Clause clauseOf(const KeyListJoin& form, const PosKeySource& source, int number)
{
    const QString list = listName(number);
    return leftJoin(source.select(QStringLiteral("DISTINCT ") + form.posKey + QStringLiteral(" AS PosKey"),
                                  whereClause(source), keysGroupedBy(form.posKey, source)),
                    list, form.cacheKeyText + QLatin1Char('=') + list + QStringLiteral(".PosKey"));
}

Clause clauseOf(const PosKeySource& source, int number)
{
    return std::visit([&](const auto& form) { return clauseOf(form, source, number); }, source.antiJoin);
}

}  // namespace

RemoveStatement::RemoveStatement(const QString& remoteKey, const QString& cacheTable)
    : m_select(QStringLiteral("SELECT CheckSumID as ") + remoteKey + QStringLiteral(" FROM ") + cacheTable)
{
}

void RemoveStatement::add(const PosKeySource& source)
{
    const Clause clause = clauseOf(source, m_sources++);
    m_joins += clause.join;
    m_conditions.append(clause.condition);
}

QString RemoveStatement::text() const
{
    return m_select + m_joins + QStringLiteral(" WHERE ") + m_conditions.join(QStringLiteral(" AND "));
}

QString RemoveStatement::amongKeys(const QString& text, qsizetype keys)
{
    QStringList places;
    for (qsizetype place = 0; place < keys; ++place)
        places.append(QStringLiteral(":Key%1").arg(place));
    return text + QStringLiteral(" AND QmxCache.CheckSumID IN (") + places.join(QLatin1Char(',')) + QLatin1Char(')');
}

QString RemoveStatement::sourceClause(const PosKeySource& source)
{
    const Clause clause = clauseOf(source, 0);
    return clause.join.isEmpty() ? clause.condition : clause.join;
}

}  // namespace qmx

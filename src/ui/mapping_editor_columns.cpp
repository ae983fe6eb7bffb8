/*
 * Reads the column catalogue of the database to list what a mapping source can name.
 * relatedColumns starts from a table definition and yields quoted references under the names the
 * definition uses, while kexFields lists the columns of one fixed table. Nothing is cached, so
 * each call queries the session again.
 */
#include "ui/mapping_editor_columns.h"

#include "common/sync_funcs.h"
#include "dao/dao_base.h"
#include "dao/sql_session.h"
#include "sync/sync_sql_fragments.h"

#include <algorithm>

namespace qmx {

// Both objects are kept by reference and must outlive the catalogue.
MappingColumnCatalogue::MappingColumnCatalogue(TQuillSyncDAOBase& dao, SqlSession& session)
    : m_dao(dao), m_session(session)
{
}

QString MappingColumnCatalogue::kexTable()
{
    return QStringLiteral("quillbay_kextable");
}

// tables and aliases run in parallel: the alias at a position belongs to the table at the same
// position. A definition without related tables gives an empty list without a query.
QList<SourceColumn> MappingColumnCatalogue::relatedColumns(const QDomElement& table) const
{
    QStringList tables;
    QStringList aliases;
    SyncSqlFragments(m_dao).GetRelatedTables(tables, aliases, table);
    if (tables.isEmpty())
        return {};
    const QString sql = expandFilterTokens(m_dao.getTablesColumnsSQL(tables), table.ownerDocument().documentElement());
    const SqlRows rows = m_session.open(sql, {});
    QList<SourceColumn> columns;
    for (qsizetype row = 0; row < rows.size(); ++row) {
        const QString tableName = rows.field(row, QStringLiteral("table_name")).asString();
        // A table joined under an alias is read by the alias only, so that is what a source names.
        for (qsizetype related = 0; related < tables.size(); ++related) {
            if (tables[related].compare(tableName, Qt::CaseInsensitive) != 0)
                continue;
            // One catalogue row yields a column for each name its table is read by. If Item is
            // joined as a and as b, its ID row gives both a.ID and b.ID.
            SourceColumn column{tableName,
                                aliases[related],
                                rows.field(row, QStringLiteral("name")).asString(),
                                rows.field(row, QStringLiteral("xtype")).asString(),
                                rows.field(row, QStringLiteral("type")).asString(),
                                {}};
            column.reference = m_dao.escapeTableName(column.qualifier) + QLatin1Char('.')
                + m_dao.escapeColumnName(column.name);
            // The same table listed twice under one name would repeat its columns, so a reference
            // already in the list is skipped.
            if (std::none_of(columns.cbegin(), columns.cend(),
                             [&column](const SourceColumn& listed) { return listed.reference == column.reference; }))
                columns.append(column);
        }
    }
    return columns;
}

// The names are joined as plain text, without the dialect quoting that relatedColumns applies.
QStringList MappingColumnCatalogue::kexFields() const
{
    const SqlRows rows = m_session.open(m_dao.getTableColumnsSQL(kexTable()), {});
    QStringList fields;
    for (qsizetype row = 0; row < rows.size(); ++row)
        fields.append(kexTable() + QLatin1Char('.') + rows.field(row, QStringLiteral("name")).asString());
    return fields;
}

}  // namespace qmx

/*
 * Compares the columns a table has with those wanted and runs the statement of each one missing,
 * in list order.
 */
#include "dao/plugins/dao_plugin_columns.h"

#include "dao/dao_plugin_base.h"
#include "dao/sql_session.h"
#include "platform/exception.h"

#include <QStringList>

namespace qmx {

void addMissingColumns(TQuillSyncDAOPluginBase& plugin, SqlSession& session, const QString& tableName,
                       const QList<ColumnAddition>& additions)
{
    // Stays empty when the query throws, so each addition below counts as missing and is tried.
    // Names are trimmed here and compared without regard to case.
    QStringList present;
    try {
        const SqlRows columns = session.open(plugin.getTableColumnsSQL(tableName), {});
        for (qsizetype row = 0; row < columns.size(); ++row)
            present.append(columns.field(row, QStringLiteral("name")).asString().trimmed());
    } catch (const QmxException& e) {
        plugin.Debug(QStringLiteral("Could not read the columns of %s: %s"), {tableName, e.message()}, 1);
    }
    for (const ColumnAddition& addition : additions) {
        if (!present.contains(addition.column, Qt::CaseInsensitive))
            plugin.tryExecute(addition.statement, true);
    }
}

}  // namespace qmx

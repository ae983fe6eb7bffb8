/*
 * Stands in for a real plugin so that the facade has an object to call even without a back end.
 * Steps that would change the database go through refuse, which logs the step with the stored
 * reason and returns false. Quoting needs no connection and still works, while the column listing
 * throws. The reason is set at construction and does not change afterwards.
 */
#include "dao/dao_plugin_unavailable.h"

#include "dao/sql_text.h"
#include "platform/db/database_error.h"

namespace qmx {

TQuillSyncDAOPluginUnavailable::TQuillSyncDAOPluginUnavailable(SqlSession& session, TqmAppDebugger& debugger,
                                                               TQuillSyncDAOFuncExists tableExists, QString reason)
    : TQuillSyncDAOPluginBase(session, debugger, std::move(tableExists)), m_reason(std::move(reason))
{
}

bool TQuillSyncDAOPluginUnavailable::refuse(const QString& step)
{
    // Both values go in with one call, so a "%1" inside the step name or the reason is left as
    // text. With the step "addIndex Item" the line starts "addIndex Item cannot run: ".
    const QString message = QStringLiteral("%1 cannot run: %2").arg(step, m_reason);
    // The message is passed as an argument and not as the format, so percent signs in it are not
    // read as placeholders.
    Debug(QStringLiteral("%s"), {message}, 1);
    LogNew(message, LogColor::Red);
    return false;
}

QString TQuillSyncDAOPluginUnavailable::myName() const
{
    return QStringLiteral("NoBackEnd");
}

bool TQuillSyncDAOPluginUnavailable::CreateKexTable()
{
    return refuse(QStringLiteral("CreateKexTable"));
}

bool TQuillSyncDAOPluginUnavailable::ExecuteDatabaseUninstall()
{
    return refuse(QStringLiteral("ExecuteDatabaseUninstall"));
}

bool TQuillSyncDAOPluginUnavailable::CreateSyncDatabaseTables(const QString&, const QString&, bool, bool)
{
    return refuse(QStringLiteral("CreateSyncDatabaseTables"));
}

bool TQuillSyncDAOPluginUnavailable::CreateCacheTable(const QString& tableName, const QString&, const QString&,
                                                      const QString&, const std::optional<CacheKeyColumn>&)
{
    return refuse(QStringLiteral("CreateCacheTable ") + tableName);
}

QString TQuillSyncDAOPluginUnavailable::escapeTableName(const QString& tableName) const
{
    return quoteBracketed(tableName);
}

QString TQuillSyncDAOPluginUnavailable::escapeColumnName(const QString& columnName) const
{
    return quoteBracketed(columnName);
}

bool TQuillSyncDAOPluginUnavailable::addPrimaryKey(const QString& tableName, const QString&)
{
    return refuse(QStringLiteral("addPrimaryKey ") + tableName);
}

bool TQuillSyncDAOPluginUnavailable::addIndex(const QString& tableName, const QString&, const QString&, bool)
{
    return refuse(QStringLiteral("addIndex ") + tableName);
}

QString TQuillSyncDAOPluginUnavailable::getTablesColumnsSQL(const QStringList& tableNames)
{
    // The method returns SQL text and has no false to give, so it throws; an empty string could be
    // mistaken for a statement to run.
    throw db::EDatabaseError(QStringLiteral("The columns of %1 cannot be listed: %2")
                                 .arg(tableNames.join(QStringLiteral(", ")), m_reason));
}

QString TQuillSyncDAOPluginUnavailable::escapeString(const QString& text) const
{
    return quoteStringLiteral(text);
}

bool TQuillSyncDAOPluginUnavailable::dropColumn(const QString& tableName, const QString&)
{
    return refuse(QStringLiteral("dropColumn ") + tableName);
}

TQuillDAOAttributeTypes TQuillSyncDAOPluginUnavailable::getAttributeTypes() const
{
    // An empty list: no column types can be offered without a back end.
    return {};
}

bool TQuillSyncDAOPluginUnavailable::addColumn(const QString& tableName, const QString&, const QString&, bool)
{
    return refuse(QStringLiteral("addColumn ") + tableName);
}

}  // namespace qmx

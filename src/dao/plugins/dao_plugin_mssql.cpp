/*
 * Supplies the name this SQL Server plugin reports and an uninstall that runs two guarded
 * statements in turn, turning a raised failure into logged lines and a false result.
 */
#include "dao/plugins/dao_plugin_mssql.h"

#include "foundation/log_types.h"
#include "platform/exception.h"

namespace qmx {

QString TQuillSyncDAOPluginMSSQL::myName() const
{
    return QStringLiteral("MSSQL");
}

bool TQuillSyncDAOPluginMSSQL::ExecuteDatabaseUninstall()
{
    try {
        execute(QStringLiteral("if exists (select * from sysobjects where id = object_id('tr_QuillmartWeboRderCommitted')"
                               "and (type = 'TR')) \n drop trigger tr_QuillmartWeboRderCommitted "));
        // The sysobjects test keeps the DELETE from running in a database without CustomButtons,
        // where it would raise and make the uninstall return false.
        execute(QStringLiteral("IF exists (select * from dbo.sysobjects where id = object_id(N'[CustomButtons]') and "
                               "OBJECTPROPERTY(id, N'IsUserTable') = 1)\n DELETE FROM CustomButtons WHERE "
                               "Command='JXQ40.WebOrder' OR Command='JXQ40.Crateward'"));
        return true;
    } catch (const QmxException& e) {
        Debug(QStringLiteral("ExecuteDatabaseUninstall failed: %s"), {e.message()}, 1);
        LogNew(QStringLiteral("The uninstall could not remove everything: ") + e.message(), LogColor::Red);
        return false;
    }
}

}  // namespace qmx

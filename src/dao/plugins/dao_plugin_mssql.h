#pragma once

#include "dao/plugins/dao_plugin_mssql_base.h"

namespace qmx {

// Microsoft Retail Management System, and every SQL Server database that no other plugin
// claims. The PACRE, LS One and Navision plugins derive from it.
class TQuillSyncDAOPluginMSSQL : public TQuillSyncDAOPluginBaseMSSQL {
public:
    using TQuillSyncDAOPluginBaseMSSQL::TQuillSyncDAOPluginBaseMSSQL;

    QString myName() const override;
    // Drops the program's trigger and removes its POS buttons; the tables stay. False, with
    // the failure logged, when a statement fails (the rest is then skipped).
    bool ExecuteDatabaseUninstall() override;
};

}  // namespace qmx

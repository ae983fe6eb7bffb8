#pragma once

#include "dao/plugins/dao_plugin_mssql.h"

namespace qmx
{

// LS One keeps its data in a SQL Server database of its own layout. Its items and many other
// rows are keyed by GUIDs and texts, so the installer adds maps that give each such key a
// small integer id, one product-attribute row per retail item, and the customers' web fields.
class TQuillSyncDAOPluginLSONE : public TQuillSyncDAOPluginMSSQL
{
public:
    using TQuillSyncDAOPluginMSSQL::TQuillSyncDAOPluginMSSQL;

    // The SQL Server steps, then the LS One steps; a failed LS One step is logged and the
    // next one runs.
    bool CreateKexTable() override;
    // The attribute table keyed by the item's master id.
    QString GetKexTableCreationSQL() const override;
    // The address, phone and e-mail of the store named by the setting STOREID; empty texts
    // for a phone or e-mail the settings lack.
    QString GetQmxMailStoreSQL() const override;

private:
    // Creates the procedure unless one of the name exists (an existing one stays as it is).
    void addStoredProcedure(const QString& name, const QString& body);
};

}  // namespace qmx

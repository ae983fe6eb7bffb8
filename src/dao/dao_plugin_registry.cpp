#include "dao/dao_plugin_registry.h"

#include "dao/plugins/dao_plugin_mssql.h"
#include "dao/plugins/dao_plugin_mysql.h"
#include "dao/plugins/dao_plugin_sqlite.h"

namespace qmx {

void DAOPluginRegistry::add(DAOPluginKind kind, DAOPluginFactory factory)
{
    m_factories.insert(kind, std::move(factory));
}

const DAOPluginFactory* DAOPluginRegistry::find(DAOPluginKind kind) const
{
    const auto it = m_factories.constFind(kind);
    return it == m_factories.constEnd() ? nullptr : &it.value();
}

const DAOPluginRegistry& builtInDAOPlugins()
{
    static const DAOPluginRegistry registry = [] {
        DAOPluginRegistry plugins;
        // Each back-end plugin adds its line: plugins.add<TQuillSyncDAOPlugin...>(DAOPluginKind::...);
        plugins.add<TQuillSyncDAOPluginMSSQL>(DAOPluginKind::MSSQL);
        plugins.add<TQuillSyncDAOPluginSQLiteReproV9>(DAOPluginKind::SQLiteReproV9);
        plugins.add<TQuillSyncDAOPluginSQLiteReproV8>(DAOPluginKind::SQLiteReproV8);
        plugins.add<TQuillSyncDAOPluginOrdorite>(DAOPluginKind::Ordorite);
        return plugins;
    }();
    return registry;
}

}  // namespace qmx

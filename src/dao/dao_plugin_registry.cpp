/*
 * Keeps a map from plugin kind to factory and fills one shared instance with the built-in plugins.
 * A caller looks up the kind it has chosen, then calls the factory it gets to make the plugin; no
 * plugin is created here. The template form of add wraps a plugin class in a factory and passes it
 * to the plain form.
 */
#include "dao/dao_plugin_registry.h"

#include "dao/plugins/dao_plugin_lsone.h"
#include "dao/plugins/dao_plugin_mssql.h"
#include "dao/plugins/dao_plugin_mssql_mirror.h"
#include "dao/plugins/dao_plugin_mysql.h"
#include "dao/plugins/dao_plugin_navision.h"
#include "dao/plugins/dao_plugin_openedge.h"
#include "dao/plugins/dao_plugin_pacre.h"
#include "dao/plugins/dao_plugin_pervasive.h"
#include "dao/plugins/dao_plugin_sqlite.h"

namespace qmx {

void DAOPluginRegistry::add(DAOPluginKind kind, DAOPluginFactory factory)
{
    m_factories.insert(kind, std::move(factory));
}

const DAOPluginFactory* DAOPluginRegistry::find(DAOPluginKind kind) const
{
    // A failed lookup leaves the map as it was. The pointer returned refers into the map, so it
    // must not be kept across a later add.
    const auto it = m_factories.constFind(kind);
    return it == m_factories.constEnd() ? nullptr : &it.value();
}

const DAOPluginRegistry& builtInDAOPlugins()
{
    // Built on the first call and const from then on, so pointers that find returns from it stay
    // good until program exit.
    static const DAOPluginRegistry registry = [] {
        DAOPluginRegistry plugins;
        // Each back-end plugin adds its line: plugins.add<TQuillSyncDAOPlugin...>(DAOPluginKind::...);
        plugins.add<TQuillSyncDAOPluginMSSQL>(DAOPluginKind::MSSQL);
        plugins.add<TQuillSyncDAOPluginMSSQLQBPOS>(DAOPluginKind::MSSQLQBPOS);
        plugins.add<TQuillSyncDAOPluginMSSQLReproV9>(DAOPluginKind::MSSQLReproV9);
        plugins.add<TQuillSyncDAOPluginNAVISION>(DAOPluginKind::NAVISION);
        plugins.add<TQuillSyncDAOPluginPACRE>(DAOPluginKind::PACRE);
        plugins.add<TQuillSyncDAOPluginLSONE>(DAOPluginKind::LSONE);
        plugins.add<TQuillSyncDAOPluginSQLiteReproV9>(DAOPluginKind::SQLiteReproV9);
        plugins.add<TQuillSyncDAOPluginSQLiteReproV8>(DAOPluginKind::SQLiteReproV8);
        plugins.add<TQuillSyncDAOPluginBaseMYSQL>(DAOPluginKind::MYSQL);
        plugins.add<TQuillSyncDAOPluginOrdorite>(DAOPluginKind::Ordorite);
        plugins.add<TQuillSyncDAOPluginOpenProgress>(DAOPluginKind::OpenProgress);
        plugins.add<TQuillSyncDAOPluginWindWardS5Pervasive>(DAOPluginKind::WindWardS5Pervasive);
        plugins.add<TQuillSyncDAOPluginTGSPervasive>(DAOPluginKind::TGSPervasive);
        return plugins;
    }();
    return registry;
}

}  // namespace qmx

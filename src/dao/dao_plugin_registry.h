#pragma once

#include "dao/dao_plugin_base.h"
#include "dao/dao_plugin_kind.h"

#include <QMap>
#include <functional>
#include <memory>

namespace qmx {

// Makes one plugin on the session with the debug log, the facade's table-exists test and the
// program's built-in keys.
using DAOPluginFactory = std::function<std::unique_ptr<TQuillSyncDAOPluginBase>(
    SqlSession& session, TqmAppDebugger& debugger, TQuillSyncDAOFuncExists tableExists, const Keys& keys)>;

// The plugins the facade can create, one factory per kind.
class DAOPluginRegistry {
public:
    // Replaces the factory a kind had.
    void add(DAOPluginKind kind, DAOPluginFactory factory);
    template <class Plugin>
    void add(DAOPluginKind kind)
    {
        add(kind, [](SqlSession& session, TqmAppDebugger& debugger, TQuillSyncDAOFuncExists tableExists,
                     const Keys& keys) {
            return std::make_unique<Plugin>(session, debugger, std::move(tableExists), keys);
        });
    }
    // Nothing when no plugin of that kind is built in.
    const DAOPluginFactory* find(DAOPluginKind kind) const;

private:
    QMap<DAOPluginKind, DAOPluginFactory> m_factories;
};

// The plugins built into the program.
const DAOPluginRegistry& builtInDAOPlugins();

}  // namespace qmx

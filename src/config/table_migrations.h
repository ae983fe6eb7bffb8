#pragma once

#include "foundation/log_types.h"

#include <QDomElement>
#include <functional>

namespace qmx {

class ProfileDocumentStore;
class TableDefinitions;

// Applies the action of a migration element to the target: without an ACTION the migration's
// first child element addresses the target's first child element of the same tag, and so on
// down. "REMOVE" removes the target, "HIDE" and "SHOW" set HIDDEN, "ENABLE" and "DISABLE" set
// HIDDEN and ENABLED. True when an action was applied; false when the chain names an element
// the target lacks or the action is unknown.
bool migrateNode(QDomElement target, QDomElement migration);

// The numbered migrations the web store sends in the account document (MIGRATION/TABLEUPDATE),
// applied to the current table definitions once per number.
class TableMigrations {
public:
    // tablesChanged runs after a migration changed the definitions. An empty log logs nothing.
    TableMigrations(ProfileDocumentStore& store, TableDefinitions& tables, std::function<void()> tablesChanged,
                    TQuillLogFunction log);

    // Before a new number changes anything, the definitions are kept as
    // "Tables_premigration_<number>.xml" in the profile folder; when that copy cannot be saved
    // the migration waits for the next login. True when an action was applied; the definitions
    // are then saved (a failed save is logged in red).
    bool migrateTables(const QDomElement& migration);

private:
    ProfileDocumentStore& m_store;
    TableDefinitions& m_tables;
    std::function<void()> m_tablesChanged;
    TQuillLogFunction m_log;
};

}  // namespace qmx

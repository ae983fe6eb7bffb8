#pragma once

#include "foundation/log_types.h"

#include <QString>

namespace qmx {

class TQuillSyncDAOBase;
class TqmAppDebugger;
namespace db {
class Connection;
}

// Records the template files of the folder in the template table: rows of files that are gone
// are deleted, every "*.xml" file gets its row with its title, manual flag and modification
// time. A file that does not parse is recorded all the same, titled by its name. Returns the
// table's row count afterwards; raises what the database raises.
int updateQmxMailTemplateDatabase(db::Connection& connection, TQuillSyncDAOBase& dao, const QString& templateDir,
                                  const TQuillLogFunction& log, TqmAppDebugger& debugger);

}  // namespace qmx

#pragma once

#include "sync/remote_statements.h"

#include <QDomDocument>
#include <QHash>
#include <functional>
#include <optional>

namespace qmx {

namespace db {
class Connection;
}
class SyncSqlBuilder;

// The department and category lookups of the item pass: the names the product keywords gain,
// read through the two tables' own sync statements. The tables are small, so they are held in
// memory for the run.
class ItemLookupTables {
public:
    // Reads both lookups again. A table the definitions lack, or whose rows cannot be read,
    // leaves its lookup closed; status gets the sub-line texts.
    void open(const QDomDocument& tableXML, SyncSqlBuilder& sql, db::Connection& connection,
              const std::function<void(const QString&)>& status);
    // Lookups that read these tables while they live.
    ItemLookups lookups() const;

private:
    using Names = std::optional<QHash<qint64, QString>>;
    static Names read(const QDomDocument& tableXML, const QString& table, const QString& idColumn,
                      const QString& nameColumn, SyncSqlBuilder& sql, db::Connection& connection);

    Names m_departments;
    Names m_categories;
};

}  // namespace qmx

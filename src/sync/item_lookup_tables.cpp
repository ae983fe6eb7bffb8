#include "sync/item_lookup_tables.h"

#include "common/sync_funcs.h"
#include "platform/db/dataset.h"
#include "sync/sync_sql.h"

namespace qmx {

void ItemLookupTables::open(const QDomDocument& tableXML, SyncSqlBuilder& sql, db::Connection& connection,
                            const std::function<void(const QString&)>& status)
{
    status(QStringLiteral("Initializing item dependencies part 1 of 2"));
    m_departments = read(tableXML, QStringLiteral("Department"), QStringLiteral("id"), QStringLiteral("name"), sql,
                         connection);
    if (m_departments)
        status(QStringLiteral("Initialized OK"));
    status(QStringLiteral("Initializing item dependencies part 2 of 2"));
    m_categories = read(tableXML, QStringLiteral("Category"), QStringLiteral("category_id"),
                        QStringLiteral("category_name"), sql, connection);
    if (m_categories)
        status(QStringLiteral("Initialized OK"));
    status(QString());
}

ItemLookupTables::Names ItemLookupTables::read(const QDomDocument& tableXML, const QString& table,
                                              const QString& idColumn, const QString& nameColumn, SyncSqlBuilder& sql,
                                              db::Connection& connection)
{
    const QDomElement element = findTableElement(tableXML.documentElement(), table);
    QString statement;
    if (element.isNull() || !sql.getTableSyncSQL(element, TsyncCallbackType::tableSyncAddUpdate, statement, QString()))
        return std::nullopt;
    // A lookup that cannot be read is left closed: the keywords go without its names.
    try {
        db::Dataset rows(connection);
        rows.setCursorLocation(db::CursorLocation::Server);
        rows.setCommandText(statement);
        rows.open();
        QHash<qint64, QString> names;
        for (; !rows.eof(); rows.next())
            names.insert(rows.field(idColumn).asInt64(), rows.field(nameColumn).asString());
        return names;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

ItemLookups ItemLookupTables::lookups() const
{
    const auto lookup = [](const Names& names) -> std::function<std::optional<QString>(qint64)> {
        if (!names)
            return {};
        return [&names](qint64 id) -> std::optional<QString> {
            const auto found = names->constFind(id);
            return found == names->constEnd() ? std::nullopt : std::optional<QString>(*found);
        };
    };
    return {.departmentName = lookup(m_departments), .categoryName = lookup(m_categories)};
}

}  // namespace qmx

/*
 * Applies a numbered set of changes from a migration element to the held table definitions.
 * migrateTables compares the numbers, saves a copy, stamps the new number, and lets migrateNode
 * walk down to each target and applyAction change it. The work is done on a shared handle of the
 * document in TableDefinitions, so SaveTableFile writes these same changes. The listener runs
 * after the save attempt.
 */
#include "config/table_migrations.h"

#include "common/xml_helpers.h"
#include "config/profile_document_store.h"
#include "config/table_definitions.h"
#include "config/table_document.h"
#include "platform/exception.h"

namespace qmx {
namespace {

const QString kAction = QStringLiteral("ACTION");
const QString kMigration = QStringLiteral("MIGRATION");
constexpr qint64 kLastMigration = 5000;

qint64 migrationNumber(const QDomElement& element)
{
    // A missing number reads as 0, so an update without one equals definitions that were never
    // migrated and is skipped.
    return XMLAttribAsInteger(element, kMigration, 0, 0, kLastMigration);
}

bool applyAction(QDomElement target, const QString& action)
{
    const QString hidden = QStringLiteral("HIDDEN");
    const QString enabled = QStringLiteral("ENABLED");
    if (action == u"REMOVE") {
        target.parentNode().removeChild(target);
    } else if (action == u"HIDE") {
        SetXMLAttribAsBool(target, hidden, true);
    } else if (action == u"SHOW") {
        SetXMLAttribAsBool(target, hidden, false);
    } else if (action == u"ENABLE") {
        // HIDDEN is cleared as well, so an enabled element also becomes visible; "DISABLE" sets
        // both the other way.
        SetXMLAttribAsBool(target, hidden, false);
        SetXMLAttribAsBool(target, enabled, true);
    } else if (action == u"DISABLE") {
        SetXMLAttribAsBool(target, hidden, true);
        SetXMLAttribAsBool(target, enabled, false);
    } else {
        return false;
    }
    return true;
}

QString stepError(const QString& step, const QString& message)
{
    return QStringLiteral("%1 : %2").arg(step, message);
}

}  // namespace

bool migrateNode(QDomElement target, QDomElement migration)
{
    // Both sides step down together: a TABLE without ACTION whose first child is MAPPINGS with
    // ACTION "REMOVE" removes the MAPPINGS of the target table. Only first children are followed,
    // so one migration element leads to at most one action.
    while (!migration.hasAttribute(kAction)) {
        migration = migration.firstChildElement();
        if (migration.isNull())
            return false;
        target = target.firstChildElement(migration.tagName());
        if (target.isNull())
            return false;
    }
    return applyAction(target, XMLAttribAsString(migration, kAction, QString()));
}

TableMigrations::TableMigrations(ProfileDocumentStore& store, TableDefinitions& tables,
                                 std::function<void()> tablesChanged, TQuillLogFunction log)
    : m_store(store)
    , m_tables(tables)
    , m_tablesChanged(tablesChanged ? std::move(tablesChanged) : std::function<void()>([] {}))
    , m_log(log ? std::move(log) : TQuillLogFunction([](const QString&, quint32) {}))
{
}

bool TableMigrations::migrateTables(const QDomElement& migration)
{
    const QDomElement update = migration.firstChildElement(QStringLiteral("TABLEUPDATE"));
    // A shared handle: the changes below are made in the held definitions.
    QDomDocument tableXML = m_tables.TableXML();
    QDomElement root = tableXML.documentElement();
    if (update.isNull() || root.isNull())
        return false;
    const qint64 number = migrationNumber(update);
    // Only equality is tested, not order: with 5 stored, an update numbered 3 is applied too.
    if (number == migrationNumber(root))
        return false;

    const QString step = QStringLiteral("Migrating the table definitions");
    try {
        // The copy is saved before the number is set, so it still holds the old number. Returning
        // on failure leaves the definitions untouched, and the next call with this update tries
        // again.
        m_store.SaveXML(tableXML, true, true, QStringLiteral("Tables_premigration_%1.xml").arg(number));
    } catch (const QmxException& e) {
        m_log(stepError(step, e.message()), LogColor::Red);
        return false;
    }
    // The number is set in memory even when no action applies below; in that case this method
    // neither saves it nor tells the listener.
    SetXMLAttribAsInt(root, kMigration, number);

    bool applied = false;
    for (QDomElement table = update.firstChildElement(QStringLiteral("TABLE")); !table.isNull();
         table = table.nextSiblingElement(QStringLiteral("TABLE"))) {
        const QString name = XMLAttribAsStringLiteral(table, QStringLiteral("NAME"), QString());
        const QDomElement target = name.isEmpty() ? QDomElement() : getTableDefinition(tableXML, name);
        // A table that has no name, is not found or has no usable action is skipped, and the
        // others are still applied. One applied action is enough for the save.
        if (!target.isNull() && migrateNode(target, table))
            applied = true;
    }
    if (!applied)
        return false;

    bool saved = true;
    try {
        // MTIME is not stamped here, so the migrated document keeps the time it had.
        m_tables.SaveTableFile(false, true);
    } catch (const QmxException& e) {
        m_log(stepError(step, e.message()), LogColor::Red);
        saved = false;
    }
    // The held definitions have changed, saved or not.
    m_tablesChanged();
    if (saved)
        m_log(QStringLiteral("FIELD MAPPING MIGRATION COMPLETE!!"), LogColor::Green);
    return true;
}

}  // namespace qmx
